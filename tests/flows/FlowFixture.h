#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zip_test_helpers.h"
#include "flows/AppState.h"
#include "flows/SetCheck.h"
#include "flows/Startup.h"
#include "flows/UpdateCheck.h"
#include "platform/SettingsStore.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

// What the tests of Save, Synchronize and the update check share: a sandbox, the program
// state as the main window's creation leaves it, configuration "Работа" of user "Иван"
// with the workspace folder D:\Обмен, and a scripted screen.
namespace kortel::test {

inline const std::string kWorkspace = "D:\\Обмен\\";
inline const std::string kSetPrefix = "Работа_Иван_";

// A configuration with the text fields given ({{&Configuration::files, "C:\\a.txt"}}).
using ConfigurationField = std::string Configuration::*;
inline Configuration
Fields(std::initializer_list<std::pair<ConfigurationField, std::string>> values) {
    Configuration configuration;
    for (const auto& [field, value] : values)
        configuration.*field = value;
    return configuration;
}

class FlowTest : public ::testing::Test {
protected:
    FlowTest() {
        MainWindowCreated(state);
        state.settings.dirsave = kWorkspace;
        state.session = {"Иван", "", "Работа"};
    }

    // A member of the set in the workspace folder ("DirMyDoc.zip" ...).
    static std::string Member(const std::string& name) { return kWorkspace + kSetPrefix + name; }

    // The names in a folder (logical), sorted; hidden ones too.
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.Host(folder), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The entry names of an archive, as Info-ZIP's unzip lists them, sorted.
    std::vector<std::string> Entries(const std::string& archive) const {
        const CommandResult listed = RunCommand("unzip -Z1 " + ShellQuote(sandbox.Host(archive)));
        std::vector<std::string> names;
        size_t start = 0;
        while (start < listed.output.size()) {
            const size_t end = listed.output.find('\n', start);
            names.push_back(listed.output.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::erase(names, "");
        std::sort(names.begin(), names.end());
        return names;
    }

    // Makes the local set one an older installation wrote: without an index, on a computer
    // that never had one for it, so that what follows meets the archives as they are.
    void AsOlderInstallationsSet() const {
        std::filesystem::remove(sandbox.Host(Member("SetIndex.idx")));
        ForgetIndexedSet(kSetPrefix);
    }

    static void SetUpdateSetting(const std::string& name, const std::string& value) {
        platform::WriteStoreValue(platform::StoreRoot::Machine, kUpdateKey, name, value);
    }

    Sandbox sandbox;
    AppState state;
    ScriptedUserInterface ui;
};

} // namespace kortel::test
