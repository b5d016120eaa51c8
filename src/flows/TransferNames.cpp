/*
 * Screens file names and turns them into a reversible temporary form: PartialName escapes and
 * appends the ending, CompleteName strips it and accepts only what PartialName could have written.
 */
#include "flows/TransferNames.h"

#include "platform/Utf8.h"

namespace kortel {

namespace {

constexpr std::string_view kPartialEnding = ".kortel-part";

} // namespace

bool IsSafeFileName(std::string_view name) {
    // Refuses ".." even inside a name, as in "a..b"; UTF-8 is checked before the loop decodes it.
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
        !platform::IsValidUtf8(name))
        return false;
    for (const char32_t c : platform::ToCodePoints(name))
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    return true;
}

std::string PartialName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // Doubling "~" keeps a literal "~d" apart from a coded dot: "a~d.zip" becomes
        // "a~~d~dzip.kortel-part".
        if (c == '~')
            out += "~~";
        else if (c == '.')
            out += "~d";
        else
            out += c;
    }
    return out += kPartialEnding;
}

std::optional<std::string> CompleteName(std::string_view partialName) {
    // With <=, the bare ending is refused too, so an empty name is never returned.
    if (partialName.size() <= kPartialEnding.size() ||
        partialName.substr(partialName.size() - kPartialEnding.size()) != kPartialEnding)
        return std::nullopt;
    const std::string_view coded =
        partialName.substr(0, partialName.size() - kPartialEnding.size());
    std::string name;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] == '.')
            return std::nullopt;
        if (coded[i] != '~') {
            name += coded[i];
            continue;
        }
        // Steps to the character after "~"; a "~" at the very end is a broken escape.
        if (++i == coded.size())
            return std::nullopt;
        if (coded[i] == '~')
            name += '~';
        else if (coded[i] == 'd')
            name += '.';
        else
            return std::nullopt;
    }
    return name;
}

} // namespace kortel
