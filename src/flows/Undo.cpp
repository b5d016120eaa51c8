#include "flows/Undo.h"

#include <cerrno>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/FolderWalk.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/MovePaths.h"
#include "platform/OwnFolder.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace kortel {

namespace {

// The lists in the message show this many names at most.
constexpr std::size_t kNamesShown = 5;

using Levels = std::vector<std::string>;

// How the user knows a path of this computer: its logical form where it has one.
std::string Shown(const std::string& host) {
    return platform::LogicalPath(host).value_or(host);
}

std::string ShownTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// The levels of a path, absolute or relative as asked; nothing when it is not plainly
// that: an empty, "." or ".." level, a NUL, a doubled or trailing "/".
std::optional<Levels> LevelsOf(std::string_view path, bool absolute) {
    if (path.empty() || (path[0] == '/') != absolute || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (absolute)
        path.remove_prefix(1);
    Levels levels;
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view level = path.substr(0, slash);
        if (level.empty() || level == "." || level == "..")
            return std::nullopt;
        levels.emplace_back(level);
        if (slash == std::string_view::npos)
            return levels;
        path.remove_prefix(slash + 1);
    }
}

// Whether `inner` is `outer` or lies below it, letter case aside (as names on this computer
// are looked up).
bool Holds(const Levels& outer, const Levels& inner) {
    if (inner.size() < outer.size())
        return false;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (outer[i] != inner[i] && platform::FoldCase(outer[i]) != platform::FoldCase(inner[i]))
            return false;
    return true;
}

std::string HostOfLevels(const Levels& levels, std::size_t count) {
    std::string host;
    for (std::size_t i = 0; i < count; ++i)
        host += "/" + levels[i];
    return host.empty() ? "/" : host;
}

// Where a journal path is found: its folder, opened level by level, and its name there.
struct Spot {
    platform::FolderHandle folder;
    std::string name;
};

enum class Found { Yes, Missing, Refused };

class RunUndoer {
public:
    RunUndoer(platform::FolderHandle run, const std::vector<std::string>& places)
        : run_(std::move(run)) {
        for (const std::string& place : places)
            if (auto levels = LevelsOf(place, true))
                places_.push_back(std::move(*levels));
    }

    void Undo(const UndoRecord& record) {
        switch (record.kind) {
        case UndoRecord::Kind::Created:
            RemoveMade(record);
            break;
        case UndoRecord::Kind::Replaced:
            PutBackFile(record);
            break;
        case UndoRecord::Kind::FolderMade:
            RemoveMadeFolder(record);
            break;
        case UndoRecord::Kind::FolderKept:
            PutBackFolder(record);
            break;
        }
    }

    UndoReport report;

private:
    void Refuse(const std::string& line) { report.refused.push_back(line); }
    void Fail(const std::string& host, int error) {
        report.failed.push_back(SystemErrorText(Shown(host), error));
    }

    // The folder of a path of this computer that the run acted on and its name there: the
    // path must lie in one of the places (or, for a folder the run made, be one of their
    // parents). The place (or the parent) is opened as the configuration names it; below
    // it each level from the one before, never through another account's link, made where
    // missing when `make` is set.
    Found Locate(const std::string& host, bool parentOfPlace, bool make, Spot& spot) {
        const auto levels = LevelsOf(host, true);
        std::optional<std::size_t> start;
        for (const Levels& place : places_) {
            if (levels && Holds(place, *levels))
                start = std::min(place.size(), levels->size() - 1);
            else if (levels && parentOfPlace && Holds(*levels, place))
                start = levels->size() - 1;
            if (start)
                break;
        }
        if (!start) {
            Refuse(Shown(host));
            return Found::Refused;
        }
        const std::string startHost = HostOfLevels(*levels, *start);
        int error = 0;
        platform::FolderHandle folder = platform::OpenFolderPath(startHost, error);
        if (!folder && error == ENOENT && make && platform::CreateHostFolders(startHost) == 0)
            folder = platform::OpenFolderPath(startHost, error);
        if (!folder)
            return Stopped(host, {error, ""}, make);
        platform::WalkOptions options;
        options.make = make;
        platform::WalkStop stop;
        spot.folder = platform::WalkLevels(
            folder, std::span(*levels).subspan(*start, levels->size() - 1 - *start), options, stop);
        if (!spot.folder)
            return Stopped(host, stop, make);
        spot.name = levels->back();
        return Found::Yes;
    }

    // A backup of the run: inside the run's folder, no link on the way.
    Found LocateBackup(const std::string& relative, Spot& spot) {
        const auto levels = LevelsOf(relative, false);
        if (!levels) {
            Refuse(Shown(run_->HostOf(relative)));
            return Found::Refused;
        }
        platform::WalkOptions options;
        options.links = platform::LinkRule::None;
        platform::WalkStop stop;
        spot.folder =
            platform::WalkLevels(run_, std::span(*levels).first(levels->size() - 1), options, stop);
        if (!spot.folder) {
            if (stop.AtUntrustedLink())
                Refuse(Shown(run_->HostOf(relative)));
            return stop.AtUntrustedLink() ? Found::Refused : Found::Missing;
        }
        spot.name = levels->back();
        return platform::InspectIn(spot.folder->Fd(), spot.name) ? Found::Yes : Found::Missing;
    }

    // A walk that stopped: a missing folder is no failure where nothing was to be made.
    Found Stopped(const std::string& host, const platform::WalkStop& stop, bool make) {
        if (stop.AtUntrustedLink()) {
            report.failed.push_back(Shown(host) +
                                    ": на пути к нему символическая ссылка другой учётной записи " +
                                    Quoted(Shown(stop.link)));
            return Found::Refused;
        }
        if (stop.error == ENOENT && !make)
            return Found::Missing;
        Fail(host, stop.error);
        return Found::Refused;
    }

    // The file the run put there, untouched since.
    static bool StillPlaced(const UndoRecord& record, const std::optional<FileStamp>& now) {
        return now && *now == record.placed;
    }

    // The file at a target is the one kept in the backup: one file with two names, or a
    // copy with its size and time to the nanosecond.
    static bool IsKeptFile(const FileStamp& now, const FileStamp& kept) {
        const bool sameFile = now.device == kept.device && now.inode == kept.inode;
        return sameFile || (now.size == kept.size && now.modifiedNs == kept.modifiedNs);
    }

    // The temporary files a killed run left in a folder the undo puts back, once each.
    void RemoveLeftovers(const platform::OpenFolder& folder) {
        if (swept_.insert(folder.Host()).second)
            platform::RemoveLeftovers(folder);
    }

    void RemoveMade(const UndoRecord& record) {
        Spot spot;
        if (Locate(record.host, false, false, spot) != Found::Yes)
            return;
        RemoveLeftovers(*spot.folder);
        const auto now = StampIn(*spot.folder, spot.name);
        if (StillPlaced(record, now)) {
            if (const int error = platform::RemoveFileIn(spot.folder->Fd(), spot.name,
                                                         spot.folder->HostOf(spot.name)))
                Fail(record.host, error);
            else
                ++report.filesRemoved;
        } else if (now) {
            report.changed.push_back(record.host);
        }
    }

    void PutBackFile(const UndoRecord& record) {
        Spot backup;
        if (LocateBackup(record.backup, backup) != Found::Yes)
            return; // put back already, or the run never replaced it
        Spot target;
        if (Locate(record.host, false, true, target) != Found::Yes)
            return;
        RemoveLeftovers(*target.folder);
        const auto now = StampIn(*target.folder, target.name);
        const auto kept = StampIn(*backup.folder, backup.name);
        if (now && kept && IsKeptFile(*now, *kept) && !StillPlaced(record, now)) {
            // The run was cut before it replaced the file: the old one is still there.
            platform::RemoveFileIn(backup.folder->Fd(), backup.name,
                                   backup.folder->HostOf(backup.name));
            return;
        }
        if (now && !StillPlaced(record, now)) {
            report.changed.push_back(record.host);
            return;
        }
        if (const int error = platform::MoveFileOver({*backup.folder, backup.name},
                                                     {*target.folder, target.name}))
            Fail(record.host, error);
        else
            ++report.filesRestored;
    }

    void RemoveMadeFolder(const UndoRecord& record) {
        Spot spot;
        if (Locate(record.host, true, false, spot) != Found::Yes)
            return;
        platform::WalkOptions options;
        options.links = platform::LinkRule::None;
        platform::WalkStop stop;
        if (const auto made = platform::OpenLevel(spot.folder, spot.name, options, stop))
            RemoveLeftovers(*made);
        platform::RemoveFolderIn(spot.folder->Fd(), spot.name,
                                 spot.folder->HostOf(spot.name)); // only while empty
    }

    void PutBackFolder(const UndoRecord& record) {
        Spot backup;
        if (LocateBackup(record.backup, backup) != Found::Yes)
            return;
        Spot target;
        if (Locate(record.host, false, true, target) != Found::Yes)
            return;
        const int error =
            platform::MoveTree({*backup.folder, backup.name}, {*target.folder, target.name});
        if (error == 0)
            ++report.foldersRestored;
        else if (error == EEXIST)
            report.changed.push_back(record.host);
        else
            Fail(record.host, error);
    }

    platform::FolderHandle run_;
    std::vector<Levels> places_;
    std::unordered_set<std::string> swept_; // folders whose leftovers are gone
};

void AddList(std::string& text, const std::string& title, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    text += "\n" + title + ": " + std::to_string(lines.size());
    for (std::size_t i = 0; i < lines.size() && i < kNamesShown; ++i)
        text += "\n" + lines[i];
    if (lines.size() > kNamesShown)
        text += "\n…";
}

std::string ReportText(const UndoRunFolder& run, const UndoReport& report) {
    std::string text = "Синхронизация от " + ShownTime(run.header.started) + " отменена." +
                       "\nВозвращено прежних файлов: " + std::to_string(report.filesRestored);
    if (report.foldersRestored > 0)
        text += "\nВозвращено удалённых папок: " + std::to_string(report.foldersRestored);
    text += "\nУдалено новых файлов: " + std::to_string(report.filesRemoved);
    std::vector<std::string> changed;
    for (const std::string& host : report.changed)
        changed.push_back(Shown(host));
    AddList(text, "Оставлены как есть, потому что изменены после синхронизации", changed);
    AddList(text, "Не удалось вернуть", report.failed);
    AddList(text,
            "Не тронуты, потому что ведут за пределы папок конфигурации или папки резервных "
            "копий",
            report.refused);
    if (!report.AllBack())
        text += "\nПрежние версии остались в папке " + Shown(run.host);
    if (report.cut)
        text += "\nЭта синхронизация была прервана, не дойдя до конца: возвращено всё, что "
                "записано в её журнале. Рядом с файлами, которые она восстанавливала, могли "
                "остаться её временные файлы «.<имя>.tmp-…»; их удалит следующая синхронизация.";
    return text;
}

} // namespace

UndoReport UndoRun(const UndoRunFolder& run, const std::function<void()>& tick) {
    int error = 0;
    const platform::FolderHandle folder =
        run.folder ? run.folder : platform::OpenOwnFolder(run.host, error);
    const auto journal = folder ? ReadUndoJournal(*folder) : std::nullopt;
    if (!journal) {
        UndoReport report;
        report.failed.push_back("Не удаётся прочитать журнал " +
                                Quoted(Shown(JournalOf(run.host))));
        return report;
    }
    RunUndoer undoer(folder, journal->places);
    undoer.report.cut = !journal->ended;
    for (auto record = journal->records.rbegin(); record != journal->records.rend(); ++record) {
        undoer.Undo(*record);
        if (tick)
            tick();
    }
    if (undoer.report.AllBack())
        RemoveUndoRun(run.host, tick);
    return undoer.report;
}

CommandOutcome UndoLastSynchronize(AppState& state, UserInterface& ui) {
    LongCommand command(state, ui);
    if (!command.Started())
        return CommandOutcome::Failed;
    std::vector<std::string> passedOver;
    const std::vector<UndoRunFolder> runs = ListUndoRuns(UndoRoots(), &passedOver);
    if (!passedOver.empty())
        ui.Message(PassedOverText(passedOver));
    if (runs.empty()) {
        ui.Message("Нет синхронизации, которую можно отменить");
        return CommandOutcome::Failed;
    }
    const UndoRunFolder& last = runs.back();
    ui.ShowStatus("Отменяю синхронизацию от " + ShownTime(last.header.started));
    ui.ProcessMessages();
    const UndoReport report = [&] {
        const StopHold whole(ui); // a run is not left half put back
        return UndoRun(last, [&ui] { ui.ProcessMessages(); });
    }();
    command.WorkDone();
    ui.ShowIdleStatus("Жду нажатия клавиши");
    ui.ProcessMessages();
    ui.Message(ReportText(last, report));
    return report.Complete() ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

} // namespace kortel
