#pragma once

#include <optional>
#include <string>
#include <string_view>

// Names of the set's files on their way between the workspace folder and the server.
namespace kortel {

// True when a name that came from outside (a name the server listed, in its local form) can
// be a file name directly in the workspace folder: valid UTF-8, not empty or ".", and
// without a path separator, "..", a colon (a drive) or a control character (C0 or C1). Any
// other name is passed over, so that nothing is ever written outside the workspace folder.
bool IsSafeFileName(std::string_view name);

// The name under which a file travels until it is complete (an upload on the server, a
// download in the workspace folder): the name with "~" written "~~" and "." written "~d",
// followed by ".kortel-part". It is no member of any set, and ".conf" never occurs in it,
// so that it never passes for a configuration file.
std::string PartialName(std::string_view name);

// The name a partial name stands for; nothing when the name is no partial name.
std::optional<std::string> CompleteName(std::string_view partialName);

} // namespace kortel
