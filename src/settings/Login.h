#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/Records.h"
#include "settings/UserInterface.h"

// The login decision of the login window's "Вход" button.
namespace kortel {

enum class LoginResult {
    LoggedIn,      // session.UserName (and Password) set; the main window is to be shown
    NoSuchUser,    // the name has no entry in user.ini: nothing happens
    WrongPassword, // "Неверный пароль" was shown; the session is unchanged
    Cancelled,     // the password prompt was closed without an answer
};

// Logs in the user of this name (taken exactly, untrimmed). "Default" is the built-in
// user without a password and leaves session.Password as it is; any other name is looked
// up in user.ini of the workspace folder (read afresh, first entry of the name). A user
// with a password is asked for it through askPassword, which shows the prompt and waits
// for its answer (nothing when the prompt is closed without one).
LoginResult Login(Session& session, const std::string& workspaceFolder, const std::string& name,
                  UserInterface& ui,
                  const std::function<std::optional<std::string>()>& askPassword);

} // namespace kortel
