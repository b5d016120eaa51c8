// Packs a folder tree with PackArchive, or unpacks an archive with UnpackArchive, the way
// Save and Synchronize do, for bench/pack_unpack.sh. The password, when there is one,
// comes from the environment variable KORTEL_BENCH_PASSWORD, never from the command line.
//
//   kortel_pack_bench pack   <archive> <folder>    every file below the folder
//   kortel_pack_bench unpack <archive> <folder>    into the folder
//   kortel_pack_bench list   <archive> <folder>    the file search alone
//
// Paths are host paths; the driver maps them to logical ones (C: is "/").
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

namespace {

// Answers nothing and shows nothing: a file error aborts, a password prompt is cancelled.
class QuietUserInterface : public kortel::UserInterface {
public:
    void Message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool Question(const std::string&) override { return false; }
    std::optional<std::string> InputText(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    std::optional<std::string> ArchivePassword(const std::string&) override { return std::nullopt; }
    kortel::FileErrorChoice FileError(const std::string&) override {
        return kortel::FileErrorChoice::Abort;
    }
    void ShowStatus(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessMessages() override { Pass(); }

    // The longest time between two window-message passes (the start and the end count as
    // passes), in milliseconds.
    void Pass() {
        const auto now = std::chrono::steady_clock::now();
        longestGap =
            std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longestGap = 0;
    void HideToTray() override {}
    void ShowFromTray() override {}
    void EndProgram() override {}
    void NameAdded(kortel::NameList, const std::string&) override {}
    void NameRemoved(kortel::NameList, const std::string&) override {}
};

std::string Logical(const std::string& host) {
    auto logical = kortel::platform::LogicalPath(host);
    if (!logical)
        throw kortel::Error("no logical form for " + host);
    return *logical;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s pack|unpack|list <archive> <folder>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char* password = std::getenv("KORTEL_BENCH_PASSWORD");
    QuietUserInterface ui;
    const auto start = std::chrono::steady_clock::now();
    ui.last = start;
    std::size_t files = 0;
    try {
        const std::string archive = Logical(argv[2]);
        const std::string folder = kortel::WithTrailingBackslash(Logical(argv[3]));
        if (mode == "pack") {
            std::vector<std::string> list;
            kortel::FindFiles("*.*", folder, true, list);
            files = list.size();
            kortel::PackArchive(archive, password ? password : "", list, folder, ui);
        } else if (mode == "list") { // the file search alone, for comparison
            std::vector<std::string> list;
            kortel::FindFiles("*.*", folder, true, list);
            files = list.size();
        } else if (mode == "unpack") {
            kortel::UnpackOptions options;
            options.progress = [&](int n) { files = static_cast<std::size_t>(n); };
            kortel::UnpackArchive(archive, password ? password : "", folder, ui, options);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ui.Pass();
    // The longest gap goes to a file the script names, beside the time of the run.
    if (const char* gaps = std::getenv("KORTEL_BENCH_GAPS")) {
        if (FILE* out = std::fopen(gaps, "a")) {
            std::fprintf(out, "%s %.1f\n", mode.c_str(), ui.longestGap);
            std::fclose(out);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %zu files %.3f s, peak %ld KiB\n", mode.c_str(), files, seconds,
                usage.ru_maxrss);
    return 0;
}
