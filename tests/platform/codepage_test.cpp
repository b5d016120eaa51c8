/*
 * Checks conversion between UTF-8 and two Cyrillic code pages. Pairs of text and bytes are
 * compared in both directions, then each of the 256 byte values makes the round trip. The last
 * table holds UTF-8 input for which FromUtf8 must return nullopt.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"

namespace kortel::platform {
namespace {

TEST(CodePage, ConvertsBothWays) {
    // A letter has a different byte in each page, ё being B8 in Windows-1251 and F1 in Dos866, so
    // mixing up the pages fails a row.
    struct Case {
        CodePage page;
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {CodePage::Windows1251, "", ""},
        {CodePage::Windows1251, "dirsave C:\\A B", "dirsave C:\\A B"},
        {CodePage::Windows1251, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {CodePage::Windows1251, "ёЁ", "\xB8\xA8"},
        {CodePage::Windows1251, "€№«»", "\x88\xB9\xAB\xBB"},
        {CodePage::Windows1251, "яЯ\t\x01", "\xFF\xDF\t\x01"},
        {CodePage::Dos866, "Привет", "\x8F\xE0\xA8\xA2\xA5\xE2"},
        {CodePage::Dos866, "ёЁ", "\xF1\xF0"},
        {CodePage::Dos866, "╬", "\xCE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8, c.page), c.bytes) << c.utf8;
        EXPECT_EQ(ToUtf8(c.bytes, c.page), c.utf8) << c.utf8;
    }
}

TEST(CodePage, EveryByteReadsAndWritesBackUnchanged) {
    for (CodePage page : {CodePage::Windows1251, CodePage::Dos866}) {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        const std::string utf8 = ToUtf8(all, page);
        // Bytes read as U+FFFD could not be told apart when written back.
        EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD";
        EXPECT_EQ(FromUtf8(utf8, page), all);
    }
    // The one byte Windows-1251 leaves unassigned stands for the C1 control U+0098.
    EXPECT_EQ(ToUtf8("\x98", CodePage::Windows1251), "\xC2\x98");
}

TEST(CodePage, RefusesWhatHasNoFormInsteadOfAQuestionMark) {
    struct Case {
        CodePage page;
        const char* utf8;
    } cases[] = {
        {CodePage::Windows1251, "漢"},
        {CodePage::Windows1251, "abc漢def"},
        {CodePage::Windows1251, "Ä"},                // Latin-1, not in 1251
        {CodePage::Dos866, "€"},                     // in 1251, not in 866
        {CodePage::Windows1251, "\xF0\x9F\x98\x80"}, // an emoji
        {CodePage::Windows1251, "\xEF\xBF\xBD"},     // U+FFFD itself
        {CodePage::Windows1251, "a\xFF"},            // malformed UTF-8
        {CodePage::Windows1251, "\xD0"},             // truncated sequence
        {CodePage::Windows1251, "\xC0\x8A"},         // overlong line feed
    };
    // One character without a form refuses the whole text: "abc漢def" yields nullopt, not "abcdef".
    for (const auto& c : cases)
        EXPECT_EQ(FromUtf8(c.utf8, c.page), std::nullopt) << c.utf8;
}

} // namespace
} // namespace kortel::platform
