#include "archive/MaskMatcher.h"

#include <limits>

#include "platform/Utf8.h"

namespace kortel {

namespace {

// More runs of "*" than this make a mask invalid.
constexpr int kMaxStarRuns = 30;

// Latin letters compare without regard to case; nothing else is folded.
char32_t UpLatin(char32_t c) {
    return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

// The code point at name[pos], advancing pos; plain ASCII without a call.
inline char32_t NextChar(std::string_view name, size_t& pos) {
    const auto byte = static_cast<unsigned char>(name[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    return platform::NextCodePoint(name, pos);
}

} // namespace

MaskError::MaskError(std::string mask, int position)
    : Error("'" + mask + "' — неверная маска в позиции " + std::to_string(position)),
      mask_(std::move(mask)), position_(position) {}

MaskMatcher::MaskMatcher(std::string_view mask) : mask_(mask) {
    const std::u32string text = platform::ToCodePoints(mask);
    const size_t size = text.size();
    bool afterStar = false;
    int starRuns = 0;
    // Positions are 1-based character positions; the end of the mask is size + 1.
    const auto fail = [&](size_t index) {
        errorPosition_ = static_cast<int>(index) + 1;
        tokens_.clear();
        ranges_.clear();
    };
    const auto write = [&](Token token, size_t index) {
        token.afterStar = afterStar;
        if (afterStar && ++starRuns > kMaxStarRuns) {
            fail(index);
            return false;
        }
        tokens_.push_back(token);
        afterStar = false;
        return true;
    };

    for (size_t i = 0; i < size; ++i) {
        const char32_t c = text[i];
        if (c == U'*') {
            afterStar = true;
        } else if (c == U'?') {
            // After a "*" a "?" adds nothing: the run of "*" already takes any character.
            if (!afterStar && !write({Kind::Any, false, false, 0, 0, 0}, i))
                return;
        } else if (c == U'[') {
            size_t j = i + 1;
            bool negate = false;
            if (j < size && text[j] == U'!') {
                negate = true;
                ++j;
            }
            const auto first = static_cast<std::uint32_t>(ranges_.size());
            bool haveLast = false;
            char32_t last = 0;
            while (j < size && text[j] != U']') {
                if (text[j] == U'-') {
                    if (!haveLast) {
                        fail(j);
                        return;
                    }
                    // The character after "-" ends the range, whatever it is; the range
                    // starts at the last single character of the set.
                    if (++j >= size) {
                        fail(j);
                        return;
                    }
                    ranges_.push_back({last, UpLatin(text[j])});
                } else {
                    last = UpLatin(text[j]);
                    haveLast = true;
                    ranges_.push_back({last, last});
                }
                ++j;
            }
            if (j >= size || ranges_.size() == first) {
                fail(j);
                return;
            }
            const auto end = static_cast<std::uint32_t>(ranges_.size());
            if (!write({Kind::Set, false, negate, 0, first, end}, j))
                return;
            i = j;
        } else {
            if (!write({Kind::Literal, false, false, UpLatin(c), 0, 0}, i))
                return;
        }
    }
    write({Kind::End, false, false, 0, 0, 0}, size);
}

void MaskMatcher::ThrowIfInvalid() const {
    if (!IsValid())
        throw MaskError(mask_, errorPosition_);
}

bool MaskMatcher::TokenMatches(const Token& token, char32_t c) const {
    switch (token.kind) {
    case Kind::Literal:
        return UpLatin(c) == token.literal;
    case Kind::Any:
        return true;
    case Kind::Set: {
        const char32_t up = UpLatin(c);
        bool in = false;
        for (std::uint32_t r = token.firstRange; r < token.lastRange && !in; ++r)
            in = up >= ranges_[r].low && up <= ranges_[r].high;
        return in != token.negate;
    }
    case Kind::End:
        break;
    }
    return false;
}

bool MaskMatcher::Matches(std::string_view name) const {
    ThrowIfInvalid();
    // Every token but "*" takes exactly one character, so remembering the last "*" and
    // letting it take one more character on a mismatch finds every match there is.
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    size_t token = 0;
    size_t pos = 0;
    size_t starToken = kNone;
    size_t starPos = 0;
    for (;;) {
        const Token& t = tokens_[token];
        if (t.afterStar) {
            starToken = token;
            starPos = pos;
        }
        if (t.kind == Kind::End) {
            if (t.afterStar || pos == name.size())
                return true;
        } else if (pos < name.size()) {
            size_t next = pos;
            if (TokenMatches(t, NextChar(name, next))) {
                pos = next;
                ++token;
                continue;
            }
        }
        if (starToken == kNone || starPos >= name.size())
            return false;
        NextChar(name, starPos);
        pos = starPos;
        token = starToken;
    }
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    return MaskMatcher(mask).Matches(name);
}

} // namespace kortel
