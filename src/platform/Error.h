#pragma once

#include <stdexcept>
#include <string>

namespace kortel {

// An error that an operation does not expect (a file that cannot be opened, damaged
// archive data, a lost connection). It ends the operation; the windows' general handler
// shows what() in a message box. The text never holds a password.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cause of errno as a message tells it: in Russian for the errors users meet (no
// space, no permission, no such file, connection refused, ...), else the system's text.
std::string SystemCauseText(int errorNumber);

// The same for a failed name look-up (getaddrinfo's result; EAI_SYSTEM takes errno).
std::string ResolverCauseText(int resolverError, int errorNumber);

// The text of errno for a message: "<what>: <cause>".
std::string SystemErrorText(const std::string& what, int errorNumber);

// A name in double quotes, as messages show file and entry names.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace kortel
