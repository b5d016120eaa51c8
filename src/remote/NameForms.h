#pragma once

#include <string>
#include <string_view>

// Names of files on the FTP server. Cyrillic letters and the marker characters are stored
// there as marker pairs of plain Latin text ("Конфигурация" is "#R!J!Y!A!M!U!E!H!F!W!M!C"),
// so that any server keeps them whatever code page it has.
namespace kortel {

// Each letter of the upper Cyrillic table becomes "#" and the Latin key at its position,
// each character of the lower table (lower Cyrillic letters, "Ё", "ё", "!", "#", "$" and
// "+") becomes "!" and its key. Everything else ("Э", Latin letters, digits) stays. In the
// result "#" and "!" occur only as markers.
std::string EscapeName(std::string_view text);

// Turns the marker pairs back into the characters they stand for. A marker at the end of
// the text, or followed by a character that is no key of its table, stays as it stands.
// UnescapeName(EscapeName(t)) == t for every text t.
std::string UnescapeName(std::string_view text);

// The name under which a local file (an archive, a configuration file) is stored on the
// server: EscapeName. Names without Cyrillic letters and without "!", "#", "$" and "+"
// stay as they are.
std::string ServerFormOfName(std::string_view localName);

// The name under which a server file is stored locally or shown to the user, and by which
// it is judged a member of an archive set: UnescapeName. It gives back the local name of
// every file the program stored on the server.
std::string LocalFormOfName(std::string_view serverName);

} // namespace kortel
