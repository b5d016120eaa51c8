#pragma once

#include <string>

// A notice on the desktop of this account (org.freedesktop.Notifications over the session
// bus), for a command-line run that nobody watches: a timer or cron job that failed.
namespace kortel {

// True when this account has a desktop session to tell: the session bus that
// DBUS_SESSION_BUS_ADDRESS names, else the one at $XDG_RUNTIME_DIR/bus (a timer of the
// account's service manager or a cron job starts without the variable).
bool HasDesktopSession();

// Posts the notice with the program's name and icon and waits a few seconds at most for the
// desktop to take it. False when there is no desktop session or nothing took the notice;
// the failure itself is already on standard error.
bool PostDesktopNotice(const std::string& summary, const std::string& body);

// The first line of a message, for a notice that has room for one.
std::string FirstLine(const std::string& text);

} // namespace kortel
