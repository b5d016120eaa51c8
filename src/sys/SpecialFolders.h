#pragma once

#include <string>

// The folders the desktop knows for the user, as logical paths with one trailing
// backslash, or the empty text when unknown. They come from the settings store's "Shell
// Folders" values; where the store holds no value, from the XDG user directories.
namespace kortel {

// "Personal" of the user's "Shell Folders" key, else XDG_DOCUMENTS_DIR.
std::string GetMyDocumentsFolder();

// "Desktop" of the user's "Shell Folders" key, else XDG_DESKTOP_DIR.
std::string GetDesktopFolder();

// "Common Desktop" of the machine's "Shell Folders" key, else GetDesktopFolder().
std::string GetCommonDesktopFolder();

// The system's temporary folder ($TMPDIR, else /tmp) in logical form with a trailing
// backslash; the empty text when it has no logical form or is 256 bytes or longer.
std::string GetTempFolder();

// GetTempFolder(), else "C:\TMP"; created when missing (a failure is ignored); with one
// trailing backslash.
std::string GetWorkTempFolder();

} // namespace kortel
