#include "archive/RestoredFiles.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kortel::zip {

namespace {

constexpr std::string_view kHeader = "kortel restored files 1";

// Files placed wait this long for their stamp (a step of the file system's clock and a
// little more), from at most so many folders: each keeps its folder open meanwhile.
constexpr std::int64_t kStampDelayNs = platform::FileStamp::kClockStepNs + 1'000'000;
constexpr std::size_t kMaxPendingFolders = 256;

void AppendLine(std::string& text, std::string_view path, const platform::FileStamp& stamp,
                std::uint32_t crc) {
    platform::AppendStampFields(text, stamp);
    text += std::to_string(crc);
    text += ' ';
    text += path;
    text += '\n';
}

} // namespace

RestoredFiles RestoredFiles::Parse(std::string text) {
    RestoredFiles files;
    files.text_ = std::move(text);
    std::string_view rest = files.text_;
    if (platform::TakeLine(rest) != kHeader)
        return {};
    files.lines_.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')));
    while (const auto line = platform::TakeLine(rest)) { // a last line cut short is left out
        platform::RecordFields fields(*line);
        Line parsed;
        parsed.fact.stamp = platform::ReadStampFields(fields);
        parsed.fact.crc = fields.Num<std::uint32_t>();
        const std::string_view path = fields.Rest();
        if (fields.Ok() && !path.empty() && path.front() == '/') {
            parsed.pathAt = static_cast<std::size_t>(path.data() - files.text_.data());
            parsed.pathSize = path.size();
            files.lines_.push_back(parsed);
        }
    }
    // Format writes the lines in order; a record put together otherwise is ordered here, and
    // of lines for one path none is trusted.
    const auto byPath = [&files](const Line& a, const Line& b) {
        return files.PathOf(a) < files.PathOf(b);
    };
    std::vector<Line>& lines = files.lines_;
    if (!std::is_sorted(lines.begin(), lines.end(), byPath))
        std::sort(lines.begin(), lines.end(), byPath);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (files.PathOf(lines[i]) == files.PathOf(lines[i - 1]))
            lines[i].fact.stamp.seenNs = lines[i - 1].fact.stamp.seenNs = 0;
    return files;
}

std::string RestoredFiles::Format() const {
    std::string text(kHeader);
    text += '\n';
    // The confirmed lines and the files found, merged in the order of their paths.
    auto found = found_.begin();
    for (const Line& line : lines_) {
        if (!line.confirmed)
            continue;
        const std::string_view path = PathOf(line);
        for (; found != found_.end() && found->first < path; ++found)
            AppendLine(text, found->first, found->second.stamp, found->second.crc);
        if (found != found_.end() && found->first == path)
            continue; // found again since (Forget leaves no such line confirmed)
        AppendLine(text, path, line.fact.stamp, line.fact.crc);
    }
    for (; found != found_.end(); ++found)
        AppendLine(text, found->first, found->second.stamp, found->second.crc);
    return text;
}

bool RestoredFiles::Changed() const {
    return !found_.empty() || !pending_.empty() ||
           std::any_of(lines_.begin(), lines_.end(), [](const Line& l) { return !l.confirmed; });
}

std::optional<std::size_t> RestoredFiles::LineOf(std::string_view hostPath) {
    // Entries come mostly in the order of their paths: the line after the last one found is
    // tried first.
    if (lastFound_ + 1 < lines_.size() && PathOf(lines_[lastFound_ + 1]) == hostPath)
        return ++lastFound_;
    const auto at =
        std::lower_bound(lines_.begin(), lines_.end(), hostPath,
                         [this](const Line& l, std::string_view p) { return PathOf(l) < p; });
    if (at == lines_.end() || PathOf(*at) != hostPath)
        return std::nullopt;
    lastFound_ = static_cast<std::size_t>(at - lines_.begin());
    return lastFound_;
}

std::optional<RestoredFiles::Recorded> RestoredFiles::Find(std::string_view hostPath,
                                                           const platform::FileStamp& now) {
    const auto line = LineOf(hostPath);
    if (!line)
        return std::nullopt;
    const Fact& fact = lines_[*line].fact;
    if (!fact.stamp.SeenSettled() || !fact.stamp.SameFileAs(now) || !now.OwnAndPrivate())
        return std::nullopt;
    return Recorded{*line, fact.crc};
}

void RestoredFiles::Confirm(std::size_t line) {
    if (line < lines_.size())
        lines_[line].confirmed = true;
}

void RestoredFiles::Forget(const std::string& hostPath) {
    found_.erase(hostPath);
    if (const auto line = LineOf(hostPath))
        lines_[*line].confirmed = false;
}

void RestoredFiles::Held(const std::string& hostPath, const platform::FileStamp& stamp,
                         std::uint32_t crc) {
    // A later entry of the same name may have replaced the file meanwhile: what is not known
    // for sure is forgotten rather than kept from before.
    Forget(hostPath);
    if (stamp.SeenSettled() && hostPath.find('\n') == std::string::npos)
        found_[hostPath] = {stamp, crc};
}

void RestoredFiles::Placed(platform::FolderHandle folder, std::string name, std::uint32_t crc) {
    const std::int64_t now = platform::NowNs();
    while (!pending_.empty() && pending_.front().placedNs + kStampDelayNs <= now)
        StampOldest();
    // Too many folders open: the oldest file waits out its step here (a run that places
    // one file a folder does so now and then, for a few milliseconds).
    while (!pending_.empty() && !pendingFolders_.contains(folder.get()) &&
           pendingFolders_.size() >= kMaxPendingFolders) {
        const std::int64_t wait = pending_.front().placedNs + kStampDelayNs - platform::NowNs();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        StampOldest();
    }
    // Until it is stamped, what was known of the file before no longer holds.
    std::string path = folder->HostOf(name);
    Forget(path);
    ++pendingFolders_[folder.get()];
    pending_.push_back({std::move(folder), std::move(name), std::move(path), crc, now});
}

void RestoredFiles::StampPlaced() {
    if (pending_.empty())
        return;
    const std::int64_t wait = pending_.back().placedNs + kStampDelayNs - platform::NowNs();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    while (!pending_.empty())
        StampOldest();
}

void RestoredFiles::StampOldest() {
    const Pending placed = std::move(pending_.front());
    pending_.pop_front();
    if (const auto counted = pendingFolders_.find(placed.folder.get());
        counted != pendingFolders_.end() && --counted->second == 0)
        pendingFolders_.erase(counted);
    if (const auto stamp = platform::StampIn(placed.folder->Fd(), placed.name))
        Held(placed.path, *stamp, placed.crc);
    else
        Forget(placed.path);
}

} // namespace kortel::zip
