#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "remote/NameForms.h"

namespace {

using kortel::EscapeName;
using kortel::LocalFormOfName;
using kortel::ServerFormOfName;
using kortel::UnescapeName;

const std::u32string kLatinKeys = U"QWERTYUIOP[]ASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm";
const std::u32string kUpper = U"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЯЧСМИТЬБЮ";
const std::u32string kLower = U"йцукенгшщзхъфывапролджэячсмитьбю!Ёё#$+";

TEST(EscapeName, TurnsTableCharactersIntoMarkerPairs) {
    struct Case {
        std::string text, escaped;
    };
    const std::vector<Case> cases = {
        {"Конфигурация", "#R!J!Y!A!M!U!E!H!F!W!M!C"},
        {"#", "!i"},
        {"!", "!t"},
        {"$+", "!o!p"},
        {"Ёё", "!y!u"},
        {"Default", "Default"},
        {"Э", "Э"},
        {"Экран", "Э!R!H!F!Y"},
        // From position 23 on the two Cyrillic tables pair differently.
        {"Яя", "#X!C"},
        {"Юю", "#e!r"},
        {"Работа_Иван_DirMyDoc.zip", "#H!F!e!J!q!F_#N!D!F!Y_DirMyDoc.zip"},
        {"a_1-b.zip", "a_1-b.zip"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeName(c.text), c.escaped);
        EXPECT_EQ(UnescapeName(c.escaped), c.text);
    }
}

TEST(EscapeName, EveryTableCharacterRoundTripsAloneAndInAText) {
    std::string all;
    for (const std::u32string* table : {&kUpper, &kLower}) {
        for (size_t k = 0; k < table->size(); ++k) {
            std::string one;
            kortel::platform::AppendCodePoint(one, (*table)[k]);
            const std::string escaped = EscapeName(one);
            std::string expected(1, table == &kUpper ? '#' : '!');
            kortel::platform::AppendCodePoint(expected, kLatinKeys[k]);
            EXPECT_EQ(escaped, expected) << one;
            EXPECT_EQ(UnescapeName(escaped), one) << one;
            all += one + "x";
        }
    }
    // Latin keys, markers and characters of no table mixed in.
    all += "QWERTY[]qwerty!#!!##Э€ 9_.";
    EXPECT_EQ(UnescapeName(EscapeName(all)), all);
    // In an escaped text "#" and "!" are markers only, each followed by its key.
    const std::string escaped = EscapeName(all);
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '#' || escaped[i] == '!') {
            ASSERT_LT(i + 1, escaped.size());
            EXPECT_NE(kLatinKeys.find(static_cast<char32_t>(escaped[i + 1])), std::u32string::npos);
        }
    }
}

TEST(UnescapeName, LeavesMarkersThatStandForNothingAsTheyAre) {
    struct Case {
        std::string text, unescaped;
    };
    const std::vector<Case> cases = {
        {"a!", "a!"},                      // a marker at the end
        {"#", "#"},         {"!1", "!1"},  // followed by no key
        {"#!", "#!"},       {"!!t", "!!"}, // the first "!" stands alone, the second pair is "!"
        {"#Э", "#Э"},                      // followed by a character of no table
        {"!a", "!a"},                      // "a" is key 39: beyond the lower table's 38
        {"!p", "+"},                       // key 38: the last of the lower table
        {"#e", "Ю"},                       // key 31: the last of the upper table
        {"#r", "#r"},                      // key 32: beyond the upper table's 31
        {"!\xFF", "!\xFF"},                // bytes that are no UTF-8 pass through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnescapeName(c.text), c.unescaped);
    }
}

TEST(NameForms, ServerAndLocalFormsOfArchiveAndConfigurationNames) {
    // What lies on the server for configuration "Работа" and user "Иван", and what comes back.
    const std::vector<std::string> names = {"Работа_Иван_DirMyDoc.zip", "Работа.conf",
                                            "Proekt_Default_Files.zip", "Отчёт $1 + #2!.zip"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string server = ServerFormOfName(name);
        for (const unsigned char c : server)
            EXPECT_LT(c, 0x80) << "server names of these texts are plain ASCII";
        EXPECT_EQ(LocalFormOfName(server), name);
    }
    EXPECT_EQ(ServerFormOfName("Proekt_Default_Files.zip"), "Proekt_Default_Files.zip");
    EXPECT_EQ(LocalFormOfName("Proekt_Default_Files.zip"), "Proekt_Default_Files.zip");
}

} // namespace
