#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Sandbox.h"
#include "support/TestPaths.h"

namespace kortel::test {

// The workspace folder that the startup fixture's config.ini names (its "dirsave" line has
// blanks around the value).
inline const std::string kFixtureWorkspace = "D:\\Рабочая папка\\";

// Copies tests/fixtures/<name>/program into the program folder and
// tests/fixtures/<name>/workspace into the workspace folder.
inline void InstallFixture(const Sandbox& sandbox, const std::string& name = "startup") {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(kFixturesDir) / name;
    const std::pair<const char*, std::string> parts[] = {{"program", Sandbox::ProgramFolder()},
                                                         {"workspace", kFixtureWorkspace}};
    for (const auto& [folder, logical] : parts) {
        sandbox.MakeFolder(logical);
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.')
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            sandbox.WriteFile(logical + entry.path().filename().string(), bytes.str());
        }
    }
}

} // namespace kortel::test
