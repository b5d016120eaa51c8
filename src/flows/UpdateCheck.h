#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// The update check that begins every Save and Synchronize, and the author's addresses.
// Its settings are values of the settings store's machine root under the key
// "Software\Kelvo\kortel": "strob" (the cut-off), "UpdateServer" (host or host:port whose
// "/kortel/download/" holds version.txt and watsnew.txt, over HTTP, or over HTTPS when the
// value begins with "https://"), "AuthorPage" (the web page for downloading a new version)
// and "AuthorEmail". None has a built-in value.
namespace kortel {

// The most the update check takes of version.txt and of watsnew.txt: a larger answer is
// refused unread, as a server that sends one is not the author's.
inline constexpr std::uint64_t kLargestUpdateFile = 64 * 1024;

// This program's own version number.
inline constexpr double kProgramVersion = 2.0;

// The store key of the update settings.
inline constexpr std::string_view kUpdateKey = "Software\\Kelvo\\kortel";

// The values of the update settings, trimmed; "" when not set.
std::string UpdateServer();
std::string AuthorPage();
std::string AuthorEmail();

// A version or cut-off text read as a number: digits with "." as the decimal separator,
// whatever the locale ("2", "2.5", "-1.0"); nothing for any other text ("2,5", "2.5a",
// "1e3", "").
std::optional<double> ReadDecimal(std::string_view text);

// The check: when the stored cut-off is above this version, tells the user, ends the
// program and returns false (the caller stops at once). Otherwise shows its status text,
// fetches the server's version file into a private temporary file (no request at all while
// "UpdateServer" is empty), stores a "strob" line of it as the new cut-off, announces a
// newer version once (recorded in version.ini of the program folder) with its what's-new
// lines fetched into watsnew.txt and shown, and returns true. Download failures are
// silent, and so is an answer larger than kLargestUpdateFile or a redirect away from the
// update server: the file is then not fetched. A cut-off that cannot be stored throws Error.
bool CheckForUpdate(AppState& state, UserInterface& ui);

} // namespace kortel
