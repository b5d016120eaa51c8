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

// The text of errno for a message: "<what>: <strerror>".
std::string SystemErrorText(const std::string& what, int errorNumber);

// A name in double quotes, as messages show file and entry names.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace kortel
