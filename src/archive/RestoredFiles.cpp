#include "archive/RestoredFiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace kortel::zip {

namespace {

constexpr std::string_view kHeader = "kortel restored files 1";

// Files placed wait this long for their stamp (a step of the file system's clock and a
// little more), from at most so many folders: each keeps its folder open meanwhile.
constexpr std::int64_t kStampDelayNs = platform::FileStamp::kClockStepNs + 1'000'000;
constexpr std::size_t kMaxPendingFolders = 256;

// Reads one number and the space after it from the front of `line`.
template <typename Number> bool TakeNumber(std::string_view& line, Number& number) {
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ')
        return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
    return true;
}

void AppendLine(std::string& text, std::string_view path, const platform::FileStamp& s,
                std::uint32_t crc) {
    for (const std::string& number :
         {std::to_string(s.device), std::to_string(s.inode), std::to_string(s.size),
          std::to_string(s.modifiedNs), std::to_string(s.changedNs), std::to_string(s.owner),
          std::to_string(s.permissions), std::to_string(s.seenNs), std::to_string(crc)}) {
        text += number;
        text += ' ';
    }
    text += path;
    text += '\n';
}

} // namespace

RestoredFiles RestoredFiles::Parse(std::string text) {
    RestoredFiles files;
    files.text_ = std::move(text);
    std::string_view rest = files.text_;
    const std::size_t headerEnd = rest.find('\n');
    if (headerEnd == std::string_view::npos || rest.substr(0, headerEnd) != kHeader)
        return {};
    rest.remove_prefix(headerEnd + 1);
    files.lines_.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')));
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // a last line cut short
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        Line parsed;
        platform::FileStamp& s = parsed.fact.stamp;
        if (TakeNumber(line, s.device) && TakeNumber(line, s.inode) && TakeNumber(line, s.size) &&
            TakeNumber(line, s.modifiedNs) && TakeNumber(line, s.changedNs) &&
            TakeNumber(line, s.owner) && TakeNumber(line, s.permissions) &&
            TakeNumber(line, s.seenNs) && TakeNumber(line, parsed.fact.crc) && !line.empty() &&
            line.front() == '/') {
            parsed.pathAt = static_cast<std::size_t>(line.data() - files.text_.data());
            parsed.pathSize = line.size();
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
    Forget(folder->HostOf(name));
    ++pendingFolders_[folder.get()];
    pending_.push_back({std::move(folder), std::move(name), crc, now});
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
    const std::string path = placed.folder->HostOf(placed.name);
    if (const auto stamp = platform::StampIn(placed.folder->Fd(), placed.name))
        Held(path, *stamp, placed.crc);
    else
        Forget(path);
}

} // namespace kortel::zip
