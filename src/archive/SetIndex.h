#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BlockDigest.h"

// The index of a set: the last file a Save writes, listing every member it wrote with its
// size and digest (platform/BlockDigest.h) under a generation id of its own. With a
// password the index carries a code keyed by that password (platform/PasswordCode.h), so
// that nobody without the password can make an index the other computer accepts. Its name
// is no member name of any set, so older installations neither fetch nor delete it.
//
// The text, UTF-8 with LF line ends:
//   kortel set index 1
//   generation <32 hexadecimal digits>
//   member <size> <64 hexadecimal digits> <file name>     (one line a member)
//   salt <32 hexadecimal digits>                          (with a password)
//   code <64 hexadecimal digits>                          (with a password: of all above)
namespace kortel {

// The index's file name in the workspace folder: the set prefix and "SetIndex.idx".
std::string SetIndexName(const std::string& setPrefix);
// True when the file name (its folder, if any, is ignored) is the index of the set,
// letter case ignored.
bool IsSetIndexName(std::string_view fileName, std::string_view setPrefix);

struct IndexedMember {
    std::string name; // the local file name, with the set prefix
    std::uint64_t size = 0;
    platform::Digest digest{};
    bool operator==(const IndexedMember&) const = default;
};

struct SetIndex {
    std::string generation; // 32 hexadecimal digits, new with each Save
    std::vector<IndexedMember> members;
};

// A fresh generation id.
std::string NewGeneration();

// The text of an index; with a password (non-empty), a salt and the code.
std::string FormatSetIndex(const SetIndex& index, const std::string& password);

// The largest index text accepted.
inline constexpr std::size_t kMaxSetIndexSize = 256 * 1024;

struct ParsedSetIndex {
    enum class Verdict {
        Valid,         // well formed, and its code checks out with the password (or neither
                       // has one)
        WrongPassword, // its code does not check out with the password, or one of the two
                       // is missing its password: the set was saved with another password
        Malformed,     // not an index of this set, or without the code a password needs
    };
    Verdict verdict = Verdict::Malformed;
    SetIndex index;      // when Valid
    std::string problem; // when Malformed: what is wrong, for the user
};

// Reads and checks an index of the set: the members must be members of the set (file names
// without a folder, each once), and with a password the code must check out. The code is
// checked before anything else is trusted.
ParsedSetIndex ParseSetIndex(std::string_view text, const std::string& setPrefix,
                             const std::string& password);

// The members whose files differ from the index, in the index's order, then the files the
// index does not name: missing, another size or digest, or extra. Names compare without
// regard to letter case, as the workspace folder's do.
std::vector<std::string> DifferingMembers(const SetIndex& index,
                                          const std::vector<IndexedMember>& files);

} // namespace kortel
