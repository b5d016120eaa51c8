#pragma once

#include <string>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// The users page of the settings window: the users of user.ini in the workspace folder.
// Every operation reads the file afresh and writes it whole at its end.
namespace kortel {

// Appends a new user with this password. A name that user.ini already holds (compared
// exactly) is refused with a message that points to "Сменить пароль", which asks for the
// old password first: nobody takes over a user by adding it again. A
// name holding "|", "\", "/", ":", a control character or a character without a
// Windows-1251 form is refused with "Недопустимые символы в имени" before anything is
// written: user names become part of archive and server names. False when refused (the
// window stays open). The users list does not change until the next start.
bool AddUser(const AppState& state, UserInterface& ui, const std::string& name,
             const std::string& password);

// Removes the selected line of the users list and the first entry of its name from the
// user file once the user agrees ("Не знаю кого удалять" when no line is selected). The
// logged-in user is not deleted: the message says why.
void DeleteUser(AppState& state, UserInterface& ui);

// Asks for the selected user's old password and, when it fits the first entry of the name,
// for the new one, and stores it ("Не знаю у кого менять пароль" without a selected line,
// "Неверный пароль" for a wrong old one). A Cancel answers the empty text. A name with no
// entry in the user file (it changed, or the workspace folder moved, since the list was
// filled) gives "Пользователя <name> нет в файле пользователей" and nothing is written.
// The session's password follows when the changed user is the logged-in one.
void ChangePassword(AppState& state, UserInterface& ui);

} // namespace kortel
