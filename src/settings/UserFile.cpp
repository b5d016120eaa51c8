#include "platform/Error.h"
#include "platform/PasswordHash.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

// user.ini in the workspace folder: one "name|passwordField" line per user.
namespace kortel {

namespace {

std::string UserFilePath(const std::string& workspaceFolder) {
    return workspaceFolder + "user.ini";
}

} // namespace

std::vector<UserEntry> ReadUserFile(const std::string& workspaceFolder) {
    std::vector<UserEntry> entries;
    for (const std::string& line : ReadLineFile(UserFilePath(workspaceFolder)))
        entries.push_back({BarItemAt(1, line), BarItemAt(2, line)});
    return entries;
}

void WriteUserFile(const std::string& workspaceFolder, const std::vector<UserEntry>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const UserEntry& entry : entries) {
        // The name ends at the first "|": "bob|" would read back as "bob", and with the
        // password field of "bob|" lost, as a user without a password.
        if (entry.name.find('|') != std::string::npos)
            throw Error("Имя пользователя «" + entry.name + "» нельзя записать в файл " +
                        UserFilePath(workspaceFolder) + ": в нем есть символ «|»");
        lines.push_back(entry.name + "|" + entry.passwordField);
    }
    // The password fields are salted hashes, still open to guessing: for the owner's eyes.
    WriteLineFile(UserFilePath(workspaceFolder), lines, LineFileReaders::OwnerOnly);
}

bool CheckUserPassword(const UserEntry& entry, const std::string& typed) {
    if (entry.passwordField.empty())
        return typed.empty();
    return platform::VerifyPassword(entry.passwordField, typed);
}

UserEntry SetUserPassword(UserEntry entry, const std::string& typed) {
    entry.passwordField = typed.empty() ? std::string() : platform::HashPassword(typed);
    return entry;
}

} // namespace kortel
