/*
 * Checks two rules for archive file names through tables of literals: the conversion to a partial
 * name must reverse exactly and hide what kind of file it is, and names unfit for a plain file in
 * a folder must be refused.
 */
#include <string>

#include <gtest/gtest.h>

#include "archive/ArchiveSet.h"
#include "flows/TransferNames.h"

namespace kortel {
namespace {

TEST(TransferNamesTest, PartialNamesComeBackAndAreNeverMembersOrConfigurations) {
    for (const std::string name : {"Работа_Иван_DirMyDoc.zip", "a.conf_Иван_Files_C.zip",
                                   "#H!F.conf", "x~d.y~~z", "~", "."}) {
        const std::string partial = PartialName(name);
        EXPECT_EQ(CompleteName(partial), name) << partial;
        EXPECT_EQ(partial.find(".conf"), std::string::npos) << partial;
        EXPECT_FALSE(IsSetMember(partial, "a.conf_Иван_")) << partial;
    }
    for (const std::string other :
         {"a.zip", ".kortel-part", "a.b.kortel-part", "a~x.kortel-part", "a~.kortel-part"})
        EXPECT_FALSE(CompleteName(other)) << other;
}

TEST(TransferNamesTest, SafeFileNamesStayInTheirFolder) {
    for (const char* safe : {"Работа_Иван_DirMyDoc.zip", "a b", "Э#$+!", "x.y"})
        EXPECT_TRUE(IsSafeFileName(safe)) << safe;
    // The last three hold DEL, U+0098 (a control character in UTF-8) and a byte that UTF-8 never
    // uses.
    for (const char* unsafe : {"", ".", "..", "a..b", "../x", "a/b", "a\\b", "C:x", "a\tb", "a\nb",
                               "a\x7f", "a\xc2\x98", "a\xff"})
        EXPECT_FALSE(IsSafeFileName(unsafe)) << unsafe;
}

} // namespace
} // namespace kortel
