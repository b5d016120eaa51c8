/*
 * Adds and deletes users and changes their passwords, in the user file of the workspace folder.
 * Each operation makes its checks first, then reads the whole file, changes one entry in memory
 * and writes all of it back; a refusal returns before the write. The file, not the list in
 * AppState, decides whether a name exists and whether a password fits. Only DeleteUser also
 * changes the list in AppState, and only ChangePassword touches the session.
 */
#include "flows/Users.h"

#include <algorithm>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Utf8.h"
#include "settings/SettingsFiles.h"

namespace kortel {

namespace {

// A name that can stand in user.ini and in the names of archives and server files.
bool IsValidUserName(const std::string& name) {
    // The names must survive conversion to Windows-1251, so a character that code page lacks
    // refuses the whole name.
    if (!platform::FromUtf8(name, platform::CodePage::Windows1251))
        return false;
    // Walks code points rather than bytes, so that the bytes of a multi-byte letter are not taken
    // for the control range 0x80 to 0x9F.
    for (size_t pos = 0; pos < name.size();) {
        const char32_t c = platform::NextCodePoint(name, pos);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control || c == '|' || c == '\\' || c == '/' || c == ':')
            return false;
    }
    return true;
}

// The comparison is exact, so "Ivan" and "ivan" are two users. Of entries with the same name the
// first one counts.
std::vector<UserEntry>::iterator FirstEntryOf(std::vector<UserEntry>& entries,
                                              const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const UserEntry& entry) { return entry.name == name; });
}

// A password question: caption and prompt are the same text; Cancel gives "".
std::string AskPassword(UserInterface& ui, const std::string& text) {
    return ui.InputText(text, text, true).value_or(std::string());
}

} // namespace

bool AddUser(const AppState& state, UserInterface& ui, const std::string& name,
             const std::string& password) {
    if (!IsValidUserName(name)) {
        ui.Message("Недопустимые символы в имени");
        return false;
    }
    const std::string workspace = WorkspaceFolder(state.settings);
    std::vector<UserEntry> entries = ReadUserFile(workspace);
    if (FirstEntryOf(entries, name) != entries.end()) {
        // A new password for a user goes through "Сменить пароль", which asks the old one.
        ui.Message("Пользователь " + name + " уже есть. Пароль меняет \"Сменить пароль\"");
        return false;
    }
    // The entry starts with an empty password field and SetUserPassword fills it, as it does for a
    // changed password.
    entries.push_back(SetUserPassword({name, ""}, password));
    WriteUserFile(workspace, entries);
    return true;
}

void DeleteUser(AppState& state, UserInterface& ui) {
    const std::optional<std::string> name = state.SelectedUserName();
    if (!name) {
        ui.Message("Не знаю кого удалять");
        return;
    }
    // Checked before the question, so the user is not asked to confirm something that will be
    // refused.
    if (*name == state.session.UserName) {
        ui.Message("Пользователь " + *name + " сейчас вошёл в программу: его удалить нельзя");
        return;
    }
    if (!ui.Question("Удалить пользователя " + *name + "?"))
        return;
    // `name` is a copy, so it stays usable for the messages and the file after the line is gone.
    // The selection is cleared because its index would now point at the next user or past the end.
    state.users.erase(state.users.begin() + state.selectedUser);
    state.selectedUser = -1;
    state.Changed(kUsersPart);

    const std::string workspace = WorkspaceFolder(state.settings);
    std::vector<UserEntry> entries = ReadUserFile(workspace);
    const auto entry = FirstEntryOf(entries, *name);
    // The entry may already be gone from the file; then only the list changes and the file is
    // written back with the same entries.
    if (entry != entries.end())
        entries.erase(entry);
    WriteUserFile(workspace, entries);
}

void ChangePassword(AppState& state, UserInterface& ui) {
    const std::optional<std::string> name = state.SelectedUserName();
    if (!name) {
        ui.Message("Не знаю у кого менять пароль");
        return;
    }
    const std::string oldPassword = AskPassword(ui, "Введите старый пароль");
    const std::string workspace = WorkspaceFolder(state.settings);
    // Read after the question, so the password is checked against the file as it is once the user
    // has answered.
    std::vector<UserEntry> entries = ReadUserFile(workspace);
    const auto entry = FirstEntryOf(entries, *name);
    if (entry == entries.end()) {
        ui.Message("Пользователя " + *name + " нет в файле пользователей");
        return;
    }
    if (!CheckUserPassword(*entry, oldPassword)) {
        ui.Message("Неверный пароль");
        return;
    }
    // `entry` points into the local vector, which must not grow or shrink between the search and
    // this assignment.
    const std::string newPassword = AskPassword(ui, "Введите новый пароль");
    *entry = SetUserPassword(*entry, newPassword);
    WriteUserFile(workspace, entries);
    // "Default" is the built-in user, never an entry of the file.
    if (*name == state.session.UserName && *name != "Default")
        state.session.Password = newPassword;
}

} // namespace kortel
