#pragma once

#include <string>

// Starting files with the desktop, and desktop shortcuts.
namespace kortel {

// A web address or another URI ("http://...", "mailto:...", "file:..."): a scheme of two or
// more characters before ":". "C:..." is a drive.
bool IsAddress(const std::string& text);

// Asks the desktop to open a file (logical path), program or web address, without waiting
// for it. An empty working folder means the file's own folder. The request goes to the
// desktop's opener as one argument, never through a command shell, so no name can become
// a command. True when the opener was started. The opener takes a single file or address:
// `parameters` are not passed on (every caller gives none).
bool LaunchFile(const std::string& file, const std::string& parameters, const std::string& folder);

// The file name under which a shortcut named `name` is written on this host: desktops
// here recognise launchers by the ending ".desktop", so "Тарвик.LNK" becomes
// "Тарвик.desktop".
std::string ShortcutFileName(const std::string& name);

// Writes a shortcut (a desktop launcher) at `shortcut` (logical path; its ending is
// mapped by ShortcutFileName) that starts `target` with `arguments` in the target's own
// folder, shown with the image file `icon` (logical path) when there is one. Reports
// nothing; a shortcut that cannot be written is simply absent.
void CreateShellLink(const std::string& shortcut, const std::string& arguments,
                     const std::string& target, const std::string& icon = {});

// Puts a shortcut named `name` on the all-users desktop when it can be written there,
// else on the user's desktop; nothing is made when the user's desktop already has one.
void CreateDesktopShortcut(const std::string& name, const std::string& arguments,
                           const std::string& target, const std::string& icon = {});

} // namespace kortel
