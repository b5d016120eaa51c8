/*
 * Checks the text helpers of settings/mystr.h with tables of input and expected output: trimming,
 * splitting into words or separated items, upper-casing and path values. The tests share no state,
 * and a mismatch prints its input so that the row can be found. Words and items are counted from
 * 1, and a position outside the text gives an empty string, not an error.
 */
#include <gtest/gtest.h>

#include "settings/mystr.h"

namespace kortel {
namespace {

TEST(Mystr, TrimText) {
    // The row with an embedded NUL passes its length, 8, because a plain literal would end at that
    // first byte and the row would test empty text.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a  ", "a"},
        {std::string("\0\x01 a b\x1F ", 8), "a b"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}, // a no-break space is no blank
        {" ёж ", "ёж"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimText(c.text), c.expected) << c.text;
}

// A run of spaces parts two words, and the tail runs from the start of word n to the end of the
// trimmed line with its inner spaces kept. For word 2 of line that gives C:\A and the tail C:\A B.
TEST(Mystr, WordsOfAKeyValueLine) {
    const std::string line = "  dirsave   C:\\A B  ";
    struct Case {
        int n;
        std::string text, word, tail;
    } cases[] = {
        {1, line, "dirsave", "dirsave   C:\\A B"},
        {2, line, "C:\\A", "C:\\A B"},
        {3, line, "B", "B"},
        {4, line, "", ""},
        {0, line, "", ""},
        {-1, line, "", ""},
        {3, "a b", "", ""},
        {1, " a  b ", "a", "a  b"},
        {1, "", "", ""},
        {1, "   ", "", ""},
        {1, "server\tx y", "server\tx", "server\tx y"}, // a tab belongs to the word
        {2, "server\tx y", "y", "y"},
        {2, "key\x01 value\x02", "value", "value"}, // trimmed before it is split
        {2, "avtor Иван  Петров", "Иван", "Иван  Петров"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordAt(c.n, c.text), c.word) << c.n << " " << c.text;
        EXPECT_EQ(TailFromWord(c.n, c.text), c.tail) << c.n << " " << c.text;
    }
}

// Unlike words, items are not merged over neighbouring separators: a;;b has an empty second item
// and b as its third.
TEST(Mystr, ItemsOfAList) {
    struct Case {
        int n;
        std::string text;
        char separator;
        std::string item;
    } cases[] = {
        {1, "a;;b", ';', "a"}, {2, "a;;b", ';', ""},       {3, "a;;b", ';', "b"},
        {4, "a;;b", ';', ""},  {0, "a", ';', ""},          {-3, "a", ';', ""},
        {1, "a", ';', "a"},    {2, "a;", ';', ""},         {1, ";", ';', ""},
        {1, "", ';', ""},      {2, " x ; y ", ';', " y "}, {1, "a|b", ';', "a|b"},
        {2, "a|b", '|', "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemAt(c.n, c.text, c.separator), c.item) << c.n << " " << c.text;

    // The count is the separators plus one, except that empty text has no items. ItemAt returns an
    // empty string both for an empty item and past the end, so only the count tells them apart.
    struct Count {
        std::string text;
        int count;
    } counts[] = {{"", 0}, {";", 2}, {"a", 1}, {"a;", 2}, {"a;;b", 3}, {";;;", 4}};
    for (const auto& c : counts)
        EXPECT_EQ(ItemCount(c.text, ';'), c.count) << c.text;
}

// A line without a bar and one that ends in it both give an empty second item.
TEST(Mystr, BarItemsOfAUserLine) {
    EXPECT_EQ(BarItemAt(1, "user1"), "user1");
    EXPECT_EQ(BarItemAt(2, "user1"), "");
    EXPECT_EQ(BarItemAt(2, "user1|"), "");
    EXPECT_EQ(BarItemAt(2, "u|p|x"), "p");
    EXPECT_EQ(BarItemAt(1, "|p"), "");
    EXPECT_EQ(BarItemCount("u|p|x"), 3);
    EXPECT_EQ(BarItemCount(""), 0);
}

TEST(Mystr, UpperCase) {
    struct Char {
        char32_t c, expected;
    } chars[] = {
        {U'a', U'A'}, {U'z', U'Z'}, {U'A', U'A'}, {U'`', U'`'}, {U'{', U'{'},
        {U'а', U'А'}, {U'я', U'Я'}, {U'п', U'П'}, {U'ё', U'ё'}, {U'Ё', U'Ё'},
        {U'ä', U'ä'}, {U'ß', U'ß'}, {U'1', U'1'}, {U'ѐ', U'ѐ'},
    };
    for (const auto& c : chars)
        EXPECT_EQ(UpCaseChar(c.c), c.expected) << static_cast<uint32_t>(c.c);

    struct Text {
        std::string text, expected;
    } texts[] = {
        {"ёж", "ёЖ"},
        {"c:\\docs", "C:\\DOCS"},
        {"d:\\мои документы\\", "D:\\МОИ ДОКУМЕНТЫ\\"},
        {"straße äб", "STRAßE äБ"},
        {"", ""},
        {"a\xFF"
         "b",
         "A\xFF"
         "B"}, // a malformed byte stays as it is
        {"\xD0", "\xD0"},
    };
    // The size check holds because each letter that changes has an upper-case form of the same
    // UTF-8 length.
    for (const auto& t : texts) {
        EXPECT_EQ(UpperText(t.text), t.expected) << t.text;
        EXPECT_EQ(UpperText(t.text).size(), t.text.size()) << t.text;
    }
}

TEST(Mystr, PathValues) {
    struct Case {
        std::string path, stripped, withOne;
    } cases[] = {
        {"", "", ""},
        {"\\", "", "\\"},
        {"\\\\\\", "", "\\"},
        {"C:", "C:", "C:\\"},
        {"C:\\", "C:", "C:\\"},
        {"C:\\Work\\\\", "C:\\Work", "C:\\Work\\"},
        {"D:\\Мои файлы", "D:\\Мои файлы", "D:\\Мои файлы\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripTrailingBackslashes(c.path), c.stripped) << c.path;
        EXPECT_EQ(WithTrailingBackslash(c.path), c.withOne) << c.path;
    }

    // The extension starts at the last dot of the file name, so the dot in the folder a.b does not
    // cut anything.
    struct Title {
        std::string path, title;
    } titles[] = {
        {"C:\\Work\\Work.conf", "Work"},
        {"a.b.conf", "a.b"},
        {"C:\\Work\\noext", "noext"},
        {".conf", ""},
        {"C:\\x\\.conf", ""},
        {"C:name.txt", "name"},
        {"C:\\a.b\\file", "file"},
        {"Работа.CONF", "Работа"},
        {"", ""},
    };
    for (const auto& t : titles)
        EXPECT_EQ(FileTitle(t.path), t.title) << t.path;
}

} // namespace
} // namespace kortel
