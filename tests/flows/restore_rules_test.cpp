/*
 * Checks which archives and which of their entries a restore may write, given the configuration on
 * this computer. RestoreRules is built from a configuration, the My Documents path and a password
 * flag, then asked about a kind of archive, its drive key and an entry name split into parts. A
 * refusal comes back as a reason, and no value means the entry may be written. The first test runs
 * a table of names against one configuration; the second covers blank kinds and the password flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowFixture.h"
#include "flows/RestoreRules.h"

namespace kortel {
namespace {

using test::Fields;

// Splits an entry name at each slash, so "Фото/Лето/b.jpg" gives three parts. A name without a
// slash gives one part, and empty parts are kept rather than skipped.
std::vector<std::string> Parts(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(name.substr(start, slash - start));
    parts.push_back(name.substr(start));
    return parts;
}

TEST(RestoreRulesTest, OnlyWhatTheConfigurationHereNamesIsWritten) {
    test::Sandbox sandbox;
    // The drive letters are in mixed case on purpose: "d:\\Фото\\Лето" must serve key "D", and
    // "c:\\boot.ini" must serve key "c" as well as its capital.
    const Configuration configuration =
        Fields({{&Configuration::dirmydoc, "\\Проект;\\Почта\\Входящие\\"},
                {&Configuration::filemydoc, "*.*"},
                {&Configuration::mask, "*.doc;отчёт?.txt"},
                {&Configuration::dirdr, "D:\\Данные;d:\\Фото\\Лето;E:\\"},
                {&Configuration::filedr, "C:\\Work"},
                {&Configuration::files, "C:\\Users\\plan.txt;c:\\boot.ini"}});
    const RestoreRules rules(configuration, "C:\\home\\user\\Documents\\", false);
    // The key is a drive letter, left empty for the two My Documents kinds, and the entry is the
    // path below that drive or folder. Key "d" with "Фото/Лето/b.jpg", for example, stands for
    // d:\Фото\Лето\b.jpg, which lies in a dirdr item and may be written.
    const struct {
        ArchiveSet kind;
        const char* key;
        const char* entry;
        bool written;
    } cases[] = {
        {ArchiveSet::DirMyDoc, "", "Проект/план.txt", true},
        {ArchiveSet::DirMyDoc, "", "проект/Глубже/план.txt", true}, // letter case ignored
        {ArchiveSet::DirMyDoc, "", "Почта/Входящие/1.eml", true},
        {ArchiveSet::DirMyDoc, "", "Почта/Исходящие/1.eml", false},
        {ArchiveSet::DirMyDoc, "", "Проекты/план.txt", false}, // only a folder, not a prefix
        {ArchiveSet::DirMyDoc, "", "Проект", false},
        {ArchiveSet::DirMyDoc, "", ".bashrc", false},
        {ArchiveSet::FilesMyDoc, "", "где-то/Глубоко/письмо.DOC",
         true}, // "*.*": all of My Documents
        {ArchiveSet::FilesMyDoc, "", "отчёт1.txt", true},
        {ArchiveSet::FilesMyDoc, "", "отчёт12.txt", false},
        {ArchiveSet::FilesMyDoc, "", "план.txt", false},
        {ArchiveSet::DirAll, "D", "Данные/a.txt", true},
        {ArchiveSet::DirAll, "d", "Фото/Лето/b.jpg", true},
        {ArchiveSet::DirAll, "D", "Фото/Зима/b.jpg", false},
        {ArchiveSet::DirAll, "D", "home/user/.bashrc", false},
        {ArchiveSet::DirAll, "E", "что/угодно.txt", true}, // the whole drive
        {ArchiveSet::DirAll, "C", "Данные/a.txt", false},  // no dirdr item on C:
        {ArchiveSet::FilesAll, "C", "Work/Отчёт/a.doc", true},
        {ArchiveSet::FilesAll, "C", "Work/a.txt", false},
        {ArchiveSet::FilesAll, "D", "Work/a.doc", false},
        {ArchiveSet::Files, "C", "Users/plan.txt", true},
        {ArchiveSet::Files, "c", "boot.ini", true},
        {ArchiveSet::Files, "C", "Users/plan.txt.bak", false},
        {ArchiveSet::Files, "C", "Users/other.txt", false},
        {ArchiveSet::Files, "E", "boot.ini", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.entry);
        // The last argument says whether the entry is encrypted. Unencrypted ones pass here
        // because these rules were built with the password flag off.
        const auto refusal = rules.EntryRefusal(c.kind, c.key, Parts(c.entry), false);
        EXPECT_EQ(!refusal.has_value(), c.written) << refusal.value_or("");
    }

    // The dirdr items lie on D: and E: and the files items on C: only, so the lower-case "d" is
    // accepted while the other two are refused as whole archives.
    EXPECT_FALSE(rules.ArchiveRefusal(ArchiveSet::DirAll, "d"));
    EXPECT_EQ(rules.ArchiveRefusal(ArchiveSet::DirAll, "C"), kArchiveNotInConfiguration);
    EXPECT_EQ(rules.ArchiveRefusal(ArchiveSet::Files, "D"), kArchiveNotInConfiguration);
}

TEST(RestoreRulesTest, KindsThatAreBlankAndUnencryptedEntriesOfAPasswordSetAreRefused) {
    test::Sandbox sandbox;
    // The flag is now on, and filemydoc is filled in while mask is not, which leaves that kind
    // naming nothing.
    const RestoreRules rules(
        Fields({{&Configuration::dirmydoc, "*.*"}, {&Configuration::filemydoc, "\\Проект"}}),
        "C:\\home\\user\\Documents\\", true);
    // These two calls differ only in the encryption argument, so the second refusal can come from
    // nothing else.
    EXPECT_EQ(rules.EntryRefusal(ArchiveSet::DirMyDoc, "", {"a.txt"}, true), std::nullopt);
    EXPECT_EQ(rules.EntryRefusal(ArchiveSet::DirMyDoc, "", {"a.txt"}, false), kNotEncrypted);
    // FilesMyDoc without masks, and keyed kinds without items, name no archive.
    for (const ArchiveSet kind :
         {ArchiveSet::FilesMyDoc, ArchiveSet::DirAll, ArchiveSet::FilesAll, ArchiveSet::Files})
        EXPECT_EQ(rules.ArchiveRefusal(kind, "C"), kArchiveNotInConfiguration);
}

} // namespace
} // namespace kortel
