#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

// File-name masks as the file search uses them. A mask is matched against a name alone:
//   "*"      any run of characters, the empty run included; "**" acts as one "*";
//   "?"      exactly one character; a "?" after a "*" (with only "*" and "?" between)
//            has no effect, so "*?" matches every name;
//   "[...]"  one character of a set of single characters and ranges ("a-z"); "[!...]" is
//            its complement; a set never matches the end of the name;
//   others   the character itself.
// Latin letters compare without regard to case (in sets and ranges too); every other
// character, Cyrillic letters included, compares exactly, one Unicode code point at a time.
// Invalid: an empty set, a set without "]", a "-" with nothing before it in a set, and
// more than 30 separate runs of "*".
namespace kortel {

// The error of an invalid mask; the text names the mask and the position (1-based, in
// characters) where it went wrong.
class MaskError : public Error {
public:
    MaskError(std::string mask, int position);
    const std::string& Mask() const { return mask_; }
    int Position() const { return position_; }

private:
    std::string mask_;
    int position_;
};

// A mask compiled once and matched against many names without allocating.
class MaskMatcher {
public:
    // Compiles the mask; never throws. An invalid mask is remembered and reported by
    // ThrowIfInvalid, so that a caller can report it at the moment it first needs it.
    explicit MaskMatcher(std::string_view mask);

    bool IsValid() const { return errorPosition_ == 0; }
    // Throws MaskError for an invalid mask.
    void ThrowIfInvalid() const;

    // True when the whole name matches the whole mask. Throws MaskError for an invalid mask.
    bool Matches(std::string_view name) const;

private:
    enum class Kind : std::uint8_t { Literal, Any, Set, End };
    struct Token {
        Kind kind;
        bool afterStar; // a run of "*" stands before this token
        bool negate;    // sets: "[!...]"
        char32_t literal;
        std::uint32_t firstRange; // sets: ranges_[firstRange, lastRange)
        std::uint32_t lastRange;
    };
    struct Range {
        char32_t low;
        char32_t high;
    };

    bool TokenMatches(const Token& token, char32_t c) const;

    std::string mask_;
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
    int errorPosition_ = 0;
};

// One-off check of one name; throws MaskError for an invalid mask.
bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace kortel
