#include "flows/Undo.h"

#include <ctime>

#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFolders.h"
#include "platform/MovePaths.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

// The lists in the message show this many names at most.
constexpr std::size_t kNamesShown = 5;

std::string ParentOf(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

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

// Moves a backup back to its place, making the folders on the way where they went since.
int PutBack(const std::string& backup, const std::string& host, bool tree) {
    const auto move = [&] {
        int error = 0;
        const auto from = platform::OpenFolderPath(ParentOf(backup), error);
        const auto to = from ? platform::OpenFolderPath(ParentOf(host), error) : nullptr;
        if (!to)
            return error;
        const platform::PathAt source{*from, backup.substr(backup.rfind('/') + 1)};
        const platform::PathAt target{*to, host.substr(host.rfind('/') + 1)};
        return tree ? platform::MoveTree(source, target) : platform::MoveFileOver(source, target);
    };
    int error = move();
    if (error == ENOENT && platform::CreateHostFolders(ParentOf(host)) == 0)
        error = move();
    return error;
}

class RunUndoer {
public:
    explicit RunUndoer(const std::string& runHost) : run_(runHost) {}

    void Undo(const UndoRecord& record) {
        switch (record.kind) {
        case UndoRecord::Kind::Created:
            RemoveMade(record);
            break;
        case UndoRecord::Kind::Replaced:
            PutBackFile(record);
            break;
        case UndoRecord::Kind::FolderMade:
            platform::RemoveFolder(record.host); // only while empty
            break;
        case UndoRecord::Kind::FolderKept:
            PutBackFolder(record);
            break;
        }
    }

    UndoReport report;

private:
    // The file the run put there, untouched since.
    static bool StillPlaced(const UndoRecord& record, bool& present) {
        const auto now = StampOf(record.host);
        present = now.has_value();
        return now && *now == record.placed;
    }

    void RemoveMade(const UndoRecord& record) {
        bool present = false;
        if (StillPlaced(record, present)) {
            if (const int error = platform::RemoveFile(record.host))
                report.failed.push_back(SystemErrorText(Shown(record.host), error));
            else
                ++report.filesRemoved;
        } else if (present) {
            report.changed.push_back(record.host);
        }
    }

    void PutBackFile(const UndoRecord& record) {
        const std::string backup = run_ + "/" + record.backup;
        if (!StampOf(backup))
            return; // put back already, or the run never replaced it
        bool present = false;
        if (!StillPlaced(record, present) && present) {
            report.changed.push_back(record.host);
            return;
        }
        if (const int error = PutBack(backup, record.host, false))
            report.failed.push_back(SystemErrorText(Shown(record.host), error));
        else
            ++report.filesRestored;
    }

    void PutBackFolder(const UndoRecord& record) {
        const std::string backup = run_ + "/" + record.backup;
        if (!StampOf(backup))
            return;
        const int error = PutBack(backup, record.host, true);
        if (error == 0)
            ++report.foldersRestored;
        else if (error == EEXIST)
            report.changed.push_back(record.host);
        else
            report.failed.push_back(SystemErrorText(Shown(record.host), error));
    }

    std::string run_;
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
    if (!report.Complete())
        text += "\nПрежние версии остались в папке " + Shown(run.host);
    return text;
}

} // namespace

UndoReport UndoRun(const UndoRunFolder& run, const std::function<void()>& tick) {
    RunUndoer undoer(run.host);
    if (const auto journal = ReadUndoJournal(JournalOf(run.host))) {
        for (auto record = journal->records.rbegin(); record != journal->records.rend(); ++record) {
            undoer.Undo(*record);
            if (tick)
                tick();
        }
    } else {
        undoer.report.failed.push_back("Не удаётся прочитать журнал " +
                                       Quoted(Shown(JournalOf(run.host))));
    }
    if (undoer.report.Complete())
        RemoveUndoRun(run.host, tick);
    return undoer.report;
}

CommandOutcome UndoLastSynchronize(AppState& state, UserInterface& ui) {
    LongCommand command(state, ui);
    if (!command.Started())
        return CommandOutcome::Failed;
    const std::vector<UndoRunFolder> runs = ListUndoRuns(UndoRoots());
    if (runs.empty()) {
        ui.Message("Нет синхронизации, которую можно отменить");
        return CommandOutcome::Failed;
    }
    const UndoRunFolder& last = runs.back();
    ui.ShowStatus("Отменяю синхронизацию от " + ShownTime(last.header.started));
    ui.ProcessMessages();
    const UndoReport report = UndoRun(last, [&ui] { ui.ProcessMessages(); });
    command.WorkDone();
    ui.ShowStatus("Жду нажатия клавиши");
    ui.ProcessMessages();
    ui.Message(ReportText(last, report));
    return report.Complete() ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

} // namespace kortel
