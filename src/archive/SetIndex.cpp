/*
 * Builds and reads the text that lists a set's members, and compares such a list with the files at
 * hand. Formatting writes the generation and the member lines first, then, if there is a password,
 * a salt and a code computed over everything above the code. Parsing goes the other way: it peels
 * off the code and the salt from the end, checks them, and only then reads the remaining lines
 * from the top. The functions share no state, and each way of refusing a text comes back as a
 * verdict in the result. Names are matched by their folded form throughout.
 */
#include "archive/SetIndex.h"

#include <charconv>

#include "archive/ArchiveSet.h"
#include "platform/PasswordCode.h"
#include "platform/Sodium.h"
#include "platform/Utf8.h"

namespace kortel {

namespace {

// Compared as a whole line when parsed, so a text ending in another number here is refused.
constexpr std::string_view kFirstLine = "kortel set index 1";
constexpr std::string_view kIndexMemberName = "SetIndex.idx";

// Cuts after the last separator of either kind: "a\b/c.idx" gives "c.idx", and a path ending in a
// separator gives an empty name.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The digits A to F are lowered here, so the result does not depend on the letter case ToHex uses.
std::string LowerHex(std::string_view bytes) {
    std::string hex = platform::ToHex(bytes);
    for (char& c : hex)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return hex;
}

// A member name as an index may carry it: one file name of the set, nothing that could
// lead elsewhere or act on a screen.
bool IsMemberName(std::string_view name, std::string_view setPrefix) {
    if (name.empty() || !platform::IsValidUtf8(name))
        return false;
    // Besides separators and the colon, this refuses the control characters below 0x20 and from
    // 0x7F to 0x9F. Validity is checked before, so the code points are those of well-formed UTF-8.
    for (const char32_t c : platform::ToCodePoints(name))
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    return IsSetMember(name, setPrefix);
}

// Splits off the first word of a line.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view line) {
    // Only one blank is consumed: a doubled blank leaves the next word empty, which the parser
    // then refuses as a size or a digest.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return {line, {}};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

// Exactly `size` bytes or nothing: for 16 bytes the text must have 32 digits. The parser relies on
// this length to notice anything extra on a line.
std::optional<std::string> HexBytes(std::string_view hex, size_t size) {
    if (hex.size() != 2 * size)
        return std::nullopt;
    return platform::FromHex(hex);
}

ParsedSetIndex Malformed(std::string problem) {
    ParsedSetIndex parsed;
    parsed.verdict = ParsedSetIndex::Verdict::Malformed;
    parsed.problem = std::move(problem);
    return parsed;
}

ParsedSetIndex WrongPassword() {
    ParsedSetIndex parsed;
    parsed.verdict = ParsedSetIndex::Verdict::WrongPassword;
    return parsed;
}

} // namespace

std::string SetIndexName(const std::string& setPrefix) {
    return setPrefix + std::string(kIndexMemberName);
}

bool IsSetIndexName(std::string_view fileName, std::string_view setPrefix) {
    return platform::FoldCase(BaseName(fileName)) ==
           platform::FoldCase(std::string(setPrefix) + std::string(kIndexMemberName));
}

// 16 random bytes become the 32 digits that the parser demands on the second line.
std::string NewGeneration() {
    std::string bytes(16, '\0');
    platform::RandomBytes(bytes.data(), bytes.size());
    return LowerHex(bytes);
}

std::string FormatSetIndex(const SetIndex& index, const std::string& password) {
    std::string text(kFirstLine);
    text += "\ngeneration " + index.generation + "\n";
    for (const IndexedMember& member : index.members)
        text += "member " + std::to_string(member.size) + " " + platform::DigestHex(member.digest) +
                " " + member.name + "\n";
    if (!password.empty()) {
        const std::string salt = platform::NewPasswordCodeSalt();
        text += "salt " + LowerHex(salt) + "\n";
        // The code is computed before this line is appended, so it covers the text up to and
        // including the line end of the salt.
        text += "code " + LowerHex(platform::PasswordCode(password, salt, text)) + "\n";
    }
    return text;
}

ParsedSetIndex ParseSetIndex(std::string_view text, const std::string& setPrefix,
                             const std::string& password) {
    if (text.size() > kMaxSetIndexSize)
        return Malformed("опись слишком велика");
    // Every later search for a line end relies on this last LF, and so do the lengths below that
    // leave it out.
    if (text.empty() || text.back() != '\n')
        return Malformed("опись обрывается");

    // The code first: nothing in a text whose code does not check out is looked at.
    std::string_view signedText = text;
    std::optional<std::string> salt, code;
    const size_t codeLine = text.rfind("\ncode ", text.size() - 1);
    if (codeLine != std::string_view::npos) {
        signedText = text.substr(0, codeLine + 1);
        // Takes the digits without the final LF: with the match at 100 in a text of 171 bytes,
        // they start at 106 and number 171 - 100 - 7 = 64. Anything after the code line would make
        // them too long, so it has to be the last line; likewise the salt has to stand directly
        // above it.
        code = HexBytes(text.substr(codeLine + 6, text.size() - codeLine - 7),
                        platform::kPasswordCodeSize);
        const size_t saltLine = signedText.rfind("\nsalt ", signedText.size() - 1);
        if (saltLine != std::string_view::npos)
            salt = HexBytes(signedText.substr(saltLine + 6, signedText.size() - saltLine - 7),
                            platform::kPasswordCodeSaltSize);
        if (!code || !salt)
            return Malformed("код подлинности описи испорчен");
        if (password.empty() || !platform::PasswordCodeMatches(password, *salt, signedText, *code))
            return WrongPassword();
        // Keeps the LF before the salt line, so the loop sees only complete lines.
        signedText = signedText.substr(0, saltLine + 1);
    } else if (!password.empty()) {
        return Malformed("у описи нет кода подлинности, а у пользователя есть пароль");
    }

    ParsedSetIndex parsed;
    std::vector<std::string> seen;
    size_t lineNumber = 0;
    for (size_t start = 0; start < signedText.size();) {
        const size_t end = signedText.find('\n', start);
        const std::string_view line = signedText.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kFirstLine)
                return Malformed("это не опись набора");
            continue;
        }
        const auto [word, rest] = FirstWord(line);
        if (lineNumber == 2) {
            // Decoded only as a check; the id is kept as the text spells it.
            if (word != "generation" || !HexBytes(rest, 16))
                return Malformed("в описи нет номера сохранения");
            parsed.index.generation = std::string(rest);
            continue;
        }
        if (word != "member")
            return Malformed("неверная строка описи");
        // The name is all that follows the second blank, so it may contain blanks itself.
        const auto [sizeText, afterSize] = FirstWord(rest);
        const auto [digestText, name] = FirstWord(afterSize);
        IndexedMember member;
        // A sign, a number beyond 64 bits or trailing characters ("12x" stops at the x) all fail
        // the test below.
        const auto [end1, error] =
            std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), member.size);
        const auto digest = platform::DigestFromHex(std::string(digestText));
        if (sizeText.empty() || error != std::errc() || end1 != sizeText.data() + sizeText.size() ||
            !digest)
            return Malformed("неверная строка описи");
        if (!IsMemberName(name, setPrefix))
            return Malformed("в описи чужое имя файла");
        // "A.zip" and "a.zip" count as one name, because DifferingMembers would only ever find the
        // first of them.
        const std::string folded = platform::FoldCase(name);
        if (std::find(seen.begin(), seen.end(), folded) != seen.end())
            return Malformed("файл назван в описи дважды");
        seen.push_back(folded);
        member.name = std::string(name);
        member.digest = *digest;
        parsed.index.members.push_back(std::move(member));
    }
    // Reached with a header line alone; an index without members passes.
    if (lineNumber < 2)
        return Malformed("в описи нет номера сохранения");
    parsed.verdict = ParsedSetIndex::Verdict::Valid;
    return parsed;
}

std::vector<std::string> DifferingMembers(const SetIndex& index,
                                          const std::vector<IndexedMember>& files) {
    // The iterator belongs to the list passed in, so it must be compared with that list's end.
    const auto find = [](const std::vector<IndexedMember>& list, const std::string& name) {
        const std::string folded = platform::FoldCase(name);
        return std::find_if(list.begin(), list.end(), [&](const IndexedMember& member) {
            return platform::FoldCase(member.name) == folded;
        });
    };
    std::vector<std::string> differing;
    for (const IndexedMember& member : index.members) {
        const auto file = find(files, member.name);
        if (file == files.end() || file->size != member.size || file->digest != member.digest)
            differing.push_back(member.name);
    }
    // Changed and missing members were listed above; this pass adds only names the index lacks.
    for (const IndexedMember& file : files)
        if (find(index.members, file.name) == index.members.end())
            differing.push_back(file.name);
    return differing;
}

} // namespace kortel
