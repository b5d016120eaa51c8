// Runs FindFiles with the mask "*.*" and recursion over one host folder and prints how many
// files it found; bench/find_files.sh times it against `find FOLDER -type f`.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/FileSearch.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: %s /absolute/host/folder\n", argv[0]);
        return 2;
    }
    kortel::platform::SetDriveMap({{'C', "/"}});
    const auto logical = kortel::platform::LogicalPath(argv[1]);
    if (!logical) {
        std::fprintf(stderr, "no logical form for %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> list;
    kortel::FindFiles("*.*", *logical, true, list);
    std::printf("%zu\n", list.size());
    return 0;
}
