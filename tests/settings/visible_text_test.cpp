/*
 * Checks that VisibleText turns control characters and bytes that are not valid UTF-8 into \xNN
 * escapes and leaves other text alone. Each row runs twice, once for one-line output and once with
 * line breaks kept.
 */
#include <string>

#include <gtest/gtest.h>

#include "settings/VisibleText.h"

namespace kortel {
namespace {

TEST(VisibleText, ControlCharactersAndStrayBytesAreShownEscaped) {
    const struct {
        std::string text;
        std::string shown;      // one line
        std::string withBreaks; // line breaks kept
    } cases[] = {
        {"план.txt", "план.txt", "план.txt"},
        {"a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z", "a\\x1B]0;title\\x07z"},
        {"a\x1b[2Jz", "a\\x1B[2Jz", "a\\x1B[2Jz"},
        {std::string("a\0z", 3), "a\\x00z", "a\\x00z"},
        {"a\r\n\tz\x7F", "a\\x0D\\x0A\\x09z\\x7F", "a\\x0D\n\\x09z\\x7F"},
        {"a\xC2\x9B"
         "31mz",
         "a\\xC2\\x9B31mz", "a\\xC2\\x9B31mz"},                                 // C1 CSI
        {"a\xC2\x85z\xC2\xA0", "a\\xC2\\x85z\xC2\xA0", "a\\xC2\\x85z\xC2\xA0"}, // NEL; NBSP stays
        {"\xFF\xFE", "\\xFF\\xFE", "\\xFF\\xFE"},
        {"\xC0\x80", "\\xC0\\x80", "\\xC0\\x80"},                     // overlong NUL
        {"a\x80z\xE2\x82", "a\\x80z\\xE2\\x82", "a\\x80z\\xE2\\x82"}, // stray, cut
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},             // U+FFFD itself
    };
    // Keeping line breaks spares the line feed only: carriage return and tab are still escaped. A
    // genuine U+FFFD must pass unchanged, so it cannot double as the sign of a decoding error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VisibleText(c.text), c.shown);
        EXPECT_EQ(VisibleText(c.text, true), c.withBreaks);
    }
}

} // namespace
} // namespace kortel
