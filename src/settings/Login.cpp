/*
 * Decides whether a name and password open a session, and fills the session only when they do. The
 * built-in name passes without touching the disk; any other is matched against the entries read
 * from user.ini, and the prompt appears only for an entry with a password field.
 */
#include "settings/Login.h"

#include <vector>

#include "platform/SecretBox.h"
#include "settings/SettingsFiles.h"

namespace kortel {

LoginResult Login(Session& session, const std::string& workspaceFolder, const std::string& name,
                  UserInterface& ui,
                  const std::function<std::optional<std::string>()>& askPassword) {
    if (name == "Default") {
        session.UserName = name;
        return LoginResult::LoggedIn;
    }

    const std::vector<UserEntry> entries = ReadUserFile(workspaceFolder);
    // Points into entries, which must stay alive and unchanged while found is used.
    const UserEntry* found = nullptr;
    for (const UserEntry& entry : entries) {
        if (entry.name == name) {
            found = &entry;
            break;
        }
    }
    if (!found)
        return LoginResult::NoSuchUser;

    if (found->passwordField.empty()) {
        session.UserName = found->name;
        platform::WipeSecret(session.Password);
        return LoginResult::LoggedIn;
    }

    std::optional<std::string> typed = askPassword();
    if (!typed)
        return LoginResult::Cancelled;
    // Kept in a variable so that the typed text is wiped on both outcomes before the message box
    // opens.
    const bool right = CheckUserPassword(*found, *typed);
    if (right) {
        session.UserName = found->name;
        platform::WipeSecret(session.Password); // the old one, before the buffer is reused
        session.Password = *typed;
    }
    platform::WipeSecret(*typed); // the session's copy is the only one kept
    if (!right) {
        ui.Message("Неверный пароль");
        return LoginResult::WrongPassword;
    }
    return LoginResult::LoggedIn;
}

} // namespace kortel
