#pragma once

#include <string>
#include <string_view>

#include "settings/mystr.h"

// Key-value lines of config.ini, start.ini and the configuration files: the key, one blank
// and the value. The key is the first word; keys compare exactly.
namespace kortel {

inline std::string LineKey(std::string_view line) {
    return WordAt(1, line);
}

// A text value: the trimmed rest from the second word on ("" when there is none).
inline std::string LineText(std::string_view line) {
    return TailFromWord(2, line);
}

// A flag: on exactly when the second word is "1".
inline bool LineFlag(std::string_view line) {
    return WordAt(2, line) == "1";
}

inline std::string FlagLine(std::string_view key, bool on) {
    return std::string(key) + (on ? " 1" : " 0");
}

inline std::string TextLine(std::string_view key, std::string_view value) {
    return std::string(key) + " " + std::string(value);
}

} // namespace kortel
