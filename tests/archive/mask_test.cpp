#include <gtest/gtest.h>

#include <string>

#include "archive/MaskMatcher.h"

namespace kortel {
namespace {

TEST(MaskMatcher, FollowsTheMaskRules) {
    struct Row {
        const char* mask;
        const char* name;
        bool match;
    } rows[] = {
        // The whole name against the whole mask.
        {"abc", "abc", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "README", false},
        {"*.*", "README", false}, // only the search takes "*.*" as every file
        {"*.*", "a.b", true},
        {"*.gz", "a.tar.gz", true},
        {"*.tar", "a.tar.gz", false},
        // "*": any run, the empty one included; several act as one.
        {"*", "x", true},
        {"a*", "a", true},
        {"**a", "a", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "acb", false},
        {"*a*a*a", "aaa", true},
        {"*a*a*a", "aa", false},
        {"*ab", "aab", true},
        // "?": exactly one character, never the end of the name.
        {"a?", "a", false},
        {"a?", "ab", true},
        {"a?", "abc", false},
        {"?", "ж", true}, // one character of two bytes
        {"??", "ж", false},
        // A "?" after "*" (only "*" and "?" between) has no effect.
        {"*?", "a", true},
        {"*?", "ab", true},
        {"*??", "a", true},
        {"*?b", "b", true},
        {"*?b", "ab", true},
        {"a*?*b", "ab", true},
        {"?*", "a", true},
        {"a*b?c", "abc", false},
        {"a*b?c", "aXbYc", true},
        // Sets, ranges and their complement.
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[z-a]", "z", true}, // a range backwards takes nothing; "z" stays
        {"[z-a]", "m", false},
        {"[a-c-e]", "d", true}, // the second range starts at the last single character too
        {"[a-]]", "z", true},   // the character after "-" ends the range, "]" included
        {"[[]", "[", true},
        {"a[!b]", "a", false}, // a set never takes the end of the name
        {"*[!a]", "a", false},
        {"*[!a]", "ab", true},
        // Outside a set "]", "!" and "-" are plain characters.
        {"]", "]", true},
        {"!", "!", true},
        {"a-b", "a-b", true},
        // Latin letters without regard to case, in sets and ranges too.
        {"*.TXT", "a.txt", true},
        {"*.txt", "A.TXT", true},
        {"[A-C]", "b", true},
        {"[a-c]", "B", true},
        {"[!a-c]", "B", false},
        {"[A-z]", "_", false}, // the range is A..Z once its letters are folded
        // Every other character exactly, Cyrillic included.
        {"Д*", "д.txt", false},
        {"Д*", "Д.txt", true},
        {"д*", "д.txt", true},
        {"[а-я]", "ж", true},
        {"[а-я]", "Ж", false},
        {"[а-я]", "ё", false},
        {"Ä*", "ä", false},
        {"отчёт.*", "Отчёт.doc", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MatchesMask(row.name, row.mask), row.match)
            << "mask '" << row.mask << "', name '" << row.name << "'";
}

TEST(MaskMatcher, RejectsInvalidMasksNamingMaskAndPosition) {
    std::string thirtyRuns;
    for (int i = 0; i < 30; ++i)
        thirtyRuns += "*a";
    struct Row {
        std::string mask;
        int position;
    } rows[] = {
        {"a[b", 4},             // a set without "]"
        {"x[", 3},              //
        {"[a-", 4},             // the range's end is missing
        {"[]", 2},              // an empty set
        {"[!]", 3},             //
        {"[-a]", 2},            // "-" with nothing before it
        {"[!-a]", 3},           //
        {"ж[", 3},              // positions count characters, not bytes
        {thirtyRuns + "*", 62}, // the 31st run of "*" (at the end of the mask)
        {thirtyRuns + "*b", 62},
    };
    for (const Row& row : rows) {
        const MaskMatcher matcher(row.mask);
        EXPECT_FALSE(matcher.IsValid()) << row.mask;
        try {
            matcher.Matches("name");
            ADD_FAILURE() << "no error for " << row.mask;
        } catch (const MaskError& error) {
            EXPECT_EQ(error.Mask(), row.mask);
            EXPECT_EQ(error.Position(), row.position) << row.mask;
            EXPECT_EQ(std::string(error.what()), "'" + row.mask + "' — неверная маска в позиции " +
                                                     std::to_string(row.position));
        }
    }
    // Thirty runs are allowed, and a run of several "*" counts once.
    EXPECT_TRUE(MaskMatcher(thirtyRuns).IsValid());
    EXPECT_TRUE(MatchesMask(std::string(60, 'a'), thirtyRuns));
    std::string doubled;
    for (int i = 0; i < 30; ++i)
        doubled += "**?a";
    EXPECT_TRUE(MaskMatcher(doubled).IsValid());
}

} // namespace
} // namespace kortel
