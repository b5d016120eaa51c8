#include "settings/Login.h"

#include <vector>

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
        session.Password.clear();
        return LoginResult::LoggedIn;
    }

    const std::optional<std::string> typed = askPassword();
    if (!typed)
        return LoginResult::Cancelled;
    if (!CheckUserPassword(*found, *typed)) {
        ui.Message("Неверный пароль");
        return LoginResult::WrongPassword;
    }
    session.UserName = found->name;
    session.Password = *typed;
    return LoginResult::LoggedIn;
}

} // namespace kortel
