// Sends or fetches one file with UploadFile or DownloadFile, the way Save and Synchronize
// do, for bench/ftp_transfer.sh. The server and the login come from the environment
// (KORTEL_BENCH_FTP_SERVER "host:port", KORTEL_BENCH_FTP_LOGIN, KORTEL_BENCH_FTP_PASSWORD,
// and the server folder KORTEL_BENCH_FTP_FOLDER, the root when empty), never from the
// command line; the settings store is the folder KORTEL_BENCH_STORE.
//
//   kortel_ftp_bench upload   <host file> <remote name>
//   kortel_ftp_bench download <remote name> <host file>
//
// Uses only what every version of the transfers offers, so that the script can build it
// against an older source tree too.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "remote/Transfers.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Logical(const std::string& host) {
    auto logical = kortel::platform::LogicalPath(host);
    if (!logical)
        throw std::runtime_error("no logical form for " + host);
    return *logical;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s upload <file> <name> | download <name> <file>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string store = Environment("KORTEL_BENCH_STORE");
    kortel::platform::SetStoreRoots(store + "/machine", store + "/user");
    kortel::ProgramSettings settings;
    settings.server = Environment("KORTEL_BENCH_FTP_SERVER");
    settings.login = Environment("KORTEL_BENCH_FTP_LOGIN");
    settings.paswd = Environment("KORTEL_BENCH_FTP_PASSWORD");
    settings.serverdir = Environment("KORTEL_BENCH_FTP_FOLDER");
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    try {
        if (mode == "upload")
            ok = kortel::UploadFile(settings, Logical(argv[2]), argv[3]);
        else if (mode == "download")
            ok = kortel::DownloadFile(settings, argv[2], Logical(argv[3]));
        else
            return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", mode.c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %.3f s, peak %ld KiB\n", mode.c_str(), seconds, usage.ru_maxrss);
    return 0;
}
