// Runs the whole Save or the whole Synchronize of the program, as the buttons do, for
// bench/flows.sh: the configuration saves all of My Documents (dirmydoc "*.*"), without
// the server and without dirdel; the update check finds no update server.
//
//   kortel_flows_bench save <my documents> <workspace> <store>   packs the folder
//   kortel_flows_bench sync <my documents> <workspace> <store>   unpacks into the folder
//   kortel_flows_bench index <my documents> <workspace> <store>  the index's own work
//
// "index" measures, on the set a Save left in the workspace, the check of the set against
// its index that a Synchronize makes before it unpacks (as it finds the set after a Save),
// and for comparison the digests of all members read from the files (what that check costs
// where this computer knows nothing of the set).
//
// Paths are host paths; the driver maps them to logical ones (C: is "/"). <store> is an
// empty folder for the settings store, so the real one is never touched. The password,
// when there is one, comes from KORTEL_BENCH_PASSWORD, never from the command line.
// With KORTEL_BENCH_FTP_SERVER ("host:port"), KORTEL_BENCH_FTP_LOGIN and
// KORTEL_BENCH_FTP_PASSWORD, Save also sends the set to that server's root folder and
// Synchronize fetches it from there first ("В интернете", "Из интернета").
// KORTEL_BENCH_BACKUPS=0 turns off the backups that let a Synchronize be undone (they go
// to $XDG_DATA_HOME/kortel/undo); without it they are on, as by default.
// Prints the time, the peak memory and the longest time between two window-message passes
// (from the start to the first, and from the last to the end, included).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "archive/ArchiveSet.h"
#include "flows/AppState.h"
#include "flows/ArchiveEncryption.h"
#include "flows/Save.h"
#include "flows/SetCheck.h"
#include "flows/SetFiles.h"
#include "flows/Startup.h"
#include "flows/Synchronize.h"
#include "flows/SynchronizeOptions.h"
#include "platform/BlockDigest.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shows nothing; a file error aborts and a password prompt is cancelled. Measures the
// gaps between window-message passes, and follows the progress bar.
class TimingUserInterface : public kortel::UserInterface {
public:
    void Message(const std::string& text) override { messages += text + "\n"; }
    bool Question(const std::string&) override { return false; }
    std::optional<std::string> InputText(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    std::optional<std::string> ArchivePassword(const std::string&) override { return std::nullopt; }
    kortel::FileErrorChoice FileError(const std::string&) override {
        return kortel::FileErrorChoice::Abort;
    }
    void ShowStatus(const std::string& text) override { status = text; }
    void SetProgressRange(int maximum) override { range = maximum; }
    void SetProgressPosition(int position) override {
        percent = range > 0 ? position * 100 / range : 0;
    }
    void ProcessMessages() override { Pass(); }
    void HideToTray() override {}
    void ShowFromTray() override {}
    void EndProgram() override {}
    void NameAdded(kortel::NameList, const std::string&) override {}
    void NameRemoved(kortel::NameList, const std::string&) override {}

    void Pass() {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        if (gap > longestGapMs) {
            longestGapMs = gap;
            longestGapStatus = status;
            longestGapPercent = percent;
        }
        last = now;
        ++passes;
    }

    Clock::time_point last = Clock::now();
    double longestGapMs = 0;
    std::string status;           // the status text shown last
    std::string longestGapStatus; // the status text when the longest gap ended
    int longestGapPercent = 0;    // and how far the bar was
    long passes = 0;
    int range = 0;
    int percent = 0;
    std::string messages;
};

// The files of the tree that was packed or unpacked.
std::size_t FilesIn(const std::string& folder) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    return files;
}

std::string Logical(const std::string& host) {
    auto logical = kortel::platform::LogicalPath(host);
    if (!logical)
        throw kortel::Error("no logical form for " + host);
    return kortel::WithTrailingBackslash(*logical);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The index's own work on the set in the workspace folder; prints its times.
void MeasureIndex(const kortel::AppState& state, kortel::UserInterface& ui) {
    const std::string workspace = kortel::WorkspaceFolder(state.settings);
    const std::string setPrefix =
        kortel::SetPrefix(state.session.ConfigurationName, state.session.UserName);
    auto start = Clock::now();
    for (const std::string& member : kortel::LocalSetMembers(workspace, setPrefix))
        if (!kortel::platform::DigestOfFile(kortel::platform::HostPath(member).value()))
            throw kortel::Error("cannot read " + member);
    const double digests = SecondsSince(start);
    start = Clock::now();
    if (!kortel::CheckLocalSet(workspace, setPrefix, state.session.Password,
                               kortel::ChangedSetChoice::Refuse, ui))
        throw kortel::Error("the set does not match its index");
    std::printf("index digests %.3f s, check %.3f s\n", digests, SecondsSince(start));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s save|sync|index <my documents> <workspace> <store>\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char* password = std::getenv("KORTEL_BENCH_PASSWORD");
    TimingUserInterface ui;
    const auto start = Clock::now();
    try {
        kortel::platform::SetStoreRoots(std::string(argv[4]) + "/machine",
                                        std::string(argv[4]) + "/user");
        kortel::platform::WriteStoreValue(
            kortel::platform::StoreRoot::User,
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Personal",
            Logical(argv[2]));
        if (const char* encryption = std::getenv("KORTEL_BENCH_ENCRYPTION"))
            kortel::WriteArchiveEncryption(std::string(encryption) == "aes"
                                               ? kortel::ArchiveEncryption::Aes256
                                               : kortel::ArchiveEncryption::Traditional);
        if (const char* backups = std::getenv("KORTEL_BENCH_BACKUPS"))
            kortel::WriteSynchronizeOptions({std::string(backups) != "0", false});
        kortel::AppState state;
        kortel::MainWindowCreated(state);
        state.session = {"Bench", password ? password : "", "Flows"};
        state.settings.dirsave = Logical(argv[3]);
        state.configuration.dirmydoc = "*.*";
        if (const char* server = std::getenv("KORTEL_BENCH_FTP_SERVER")) {
            state.settings.server = server;
            const char* login = std::getenv("KORTEL_BENCH_FTP_LOGIN");
            const char* ftpPassword = std::getenv("KORTEL_BENCH_FTP_PASSWORD");
            state.settings.login = login ? login : "";
            state.settings.paswd = ftpPassword ? ftpPassword : "";
            state.startFlags.save = true;
            state.startFlags.kortel = true;
        }
        ui.last = Clock::now();
        if (mode == "save")
            kortel::Save(state, ui);
        else if (mode == "sync")
            kortel::Synchronize(state, ui);
        else if (mode == "index") {
            MeasureIndex(state, ui);
            return 0;
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        ui.Pass(); // the end counts as a pass: the event loop runs again from here
        const char* expected = mode == "save" ? "all ok\n" : "Все синхронизировано\n";
        if (ui.messages != expected) {
            std::fprintf(stderr, "unexpected messages: %s", ui.messages.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %zu files %.3f s, peak %ld KiB, %ld passes, longest gap %.1f ms (at \"%s\", "
                "bar at %d%%)\n",
                mode.c_str(), FilesIn(argv[2]), seconds, usage.ru_maxrss, ui.passes,
                ui.longestGapMs, ui.longestGapStatus.c_str(), ui.longestGapPercent);
    return 0;
}
