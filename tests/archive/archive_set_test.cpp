// The archive sets: names of members, drive keys, manifests, entry names, and packing and
// unpacking whole kinds the way Save and Synchronize use them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "archive/ZipReader.h"
#include "platform/Paths.h"
#include "settings/mystr.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;

// Entry names and contents of an archive (logical path), read with our reader.
std::map<std::string, std::string> ArchiveContents(const std::string& logical,
                                                   const std::string& password = "") {
    const std::string host = *platform::HostPath(logical);
    zip::ZipReader reader(zip::OpenFileSource(host, logical), logical);
    std::map<std::string, std::string> contents;
    zip::ZipEntry entry;
    while (reader.Next(entry)) {
        // The map holds one content per name, so a second entry of the same name would silently
        // replace the first; the count is checked before that can happen.
        EXPECT_EQ(contents.count(entry.name), 0u) << "stored twice: " << entry.name;
        const auto offset = reader.DataOffset(entry);
        // Stays empty for a plain entry, and Extract is handed the empty optional then.
        std::optional<zip::EntryCipher> cipher;
        if (entry.IsEncrypted())
            cipher = reader.TryPassword(entry, offset, password);
        std::string content;
        // The content may come in several pieces, so each is appended rather than assigned.
        reader.Extract(entry, offset, cipher, [&](const unsigned char* data, std::size_t size) {
            content.append(reinterpret_cast<const char*>(data), size);
        });
        contents[entry.name] = content;
    }
    return contents;
}

// The names come out in the map's byte order, not in the order they were stored. Expected lists
// must be written that way: "Proj/Old/b.txt" comes before "Proj/a.txt" because a capital O sorts
// below a small a.
std::vector<std::string> Names(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> names;
    for (const auto& [name, content] : contents)
        names.push_back(name);
    return names;
}

// Backslashes at the end of the folder are reduced to a single separator, and an empty folder adds
// none, so the prefix then stands alone.
TEST(ArchiveSetNamesTest, SetPrefixAndLocalPrefix) {
    EXPECT_EQ(SetPrefix("Work", "Ivan"), "Work_Ivan_");
    EXPECT_EQ(SetPrefix("Работа", "Default"), "Работа_Default_");
    EXPECT_EQ(LocalSetPrefix("C:\\Save", "Work_Ivan_"), "C:\\Save\\Work_Ivan_");
    EXPECT_EQ(LocalSetPrefix("C:\\Save\\\\\\", "Work_Ivan_"), "C:\\Save\\Work_Ivan_");
    EXPECT_EQ(LocalSetPrefix("", "Work_Ivan_"), "Work_Ivan_");
}

// A member is the prefix followed by one of the known endings and nothing more, compared without
// regard to letter case and after any folder is dropped. The prefix alone is not enough:
// "Work_John_Smith_DirMyDoc.zip" begins with "Work_John_", but what remains, "Smith_DirMyDoc.zip",
// is no known ending.
TEST(ArchiveSetNamesTest, MemberTest) {
    const std::string john = SetPrefix("Work", "John");
    struct Case {
        const char* name;
        bool member;
    };
    const std::vector<Case> cases = {
        {"Work_John_DirMyDoc.zip", true},
        {"work_john_dirmydoc.ZIP", true},
        {"C:\\Save\\Work_John_FilesMyDoc.zip", true},
        {"Work_John_DirAll.ini", true},
        {"Work_John_FilesAll.ini", true},
        {"Work_John_Files.ini", true},
        {"Work_John_DirAll_c.zip", true},
        {"Work_John_FilesAll_D.zip", true},
        {"Work_John_Files_Д.zip", true},   // a key is one character, Cyrillic too
        {"Work_John_Files_\\.zip", false}, // the name after the last backslash is ".zip"
        {"Work_John_Files_cd.zip", false},
        {"Work_John_Files_.zip", false},
        {"Work_John_Smith_DirMyDoc.zip", false}, // John_Smith's set, not John's
        {"Work_John_DirMyDoc.zip.bak", false},
        {"Work.conf", false},
        {"Other_John_DirMyDoc.zip", false},
        {"Work_John_", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSetMember(c.name, john), c.member) << c.name;
    // The name refused for John above belongs here, and ignoring letter case has to work for
    // Cyrillic in the prefix too.
    EXPECT_TRUE(IsSetMember("Work_John_Smith_DirMyDoc.zip", SetPrefix("Work", "John_Smith")));
    EXPECT_TRUE(IsSetMember("РАБОТА_ИВАН_DIRMYDOC.ZIP", SetPrefix("Работа", "Иван")));
}

// A key is the first character of an item. Empty items are skipped, and a key that differs from an
// earlier one only in letter case is dropped, so the first spelling wins: ";;d:\x;;E:\y;D:\z;"
// gives d and E. A network path gives the backslash as its key.
TEST(ArchiveSetNamesTest, DriveKeys) {
    struct Case {
        const char* list;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"c:\\Data;C:\\Work;D:\\Photo", {"c", "D"}},
        {"c:\\A;D:\\B;C:\\C", {"c", "D"}},
        {";;d:\\x;;E:\\y;D:\\z;", {"d", "E"}},
        {"", {}},
        {"я:\\папка;Я:\\другая;\\\\server\\share", {"я", "\\"}},
        {"ё:\\a;Ё:\\b", {"ё", "Ё"}}, // ё is not upper-cased by the rule
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveKeys(c.list), c.keys) << c.list;
    EXPECT_EQ(ArchiveMemberName(ArchiveSet::DirAll, "c"), "DirAll_c.zip");
    EXPECT_EQ(ArchiveMemberName(ArchiveSet::FilesMyDoc), "FilesMyDoc.zip");
    EXPECT_EQ(ManifestMemberName(ArchiveSet::Files), "Files.ini");
    // This set has no keys to list, so the result is empty rather than a name.
    EXPECT_FALSE(ManifestMemberName(ArchiveSet::DirMyDoc));
}

// A file below the root loses the root, matched without regard to letter case. Any other file
// loses just its drive or its server and share, so no entry name climbs out with "..". Backslashes
// become slashes, and doubled ones become one.
TEST(ArchiveSetNamesTest, EntryNames) {
    test::Sandbox sandbox;
    const std::string docs = "C:\\home\\user\\Мои документы\\";
    struct Case {
        std::string file;
        std::string root;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {docs + "Отчёты\\a.xls", docs, "Отчёты/a.xls"},
        {"c:\\HOME\\user\\мои документы\\b.txt", docs, "b.txt"}, // the root in another case
        {"D:\\Work\\Plan.doc", docs, "Work/Plan.doc"},           // another drive
        {"C:\\home\\other\\x.txt", docs, "home/other/x.txt"},    // would need ".."
        {"D:\\Work\\Plan.doc", "", "Work/Plan.doc"},             // the file's own drive root
        {"D:\\Work\\Plan.doc", "D:\\", "Work/Plan.doc"},
        {"\\\\server\\share\\dir\\f.txt", "", "dir/f.txt"}, // a network path
        {"C:/Data/slash.txt", "C:\\", "Data/slash.txt"},
        {"C:\\Data\\\\double.txt", "", "Data/double.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryName(c.file, c.root), c.entry) << c.file << " below " << c.root;
}

TEST(ArchiveSetNamesTest, ManifestsAreWindows1251WithCrLfAndReadAnyLineEnd) {
    test::Sandbox sandbox;
    sandbox.MakeFolder("C:\\Save");
    WriteManifest("C:\\Save\\W_U_DirAll.ini", {"c", "D", "Я"});
    // The letter Я takes two bytes in the program's own strings but the single byte DF in
    // Windows-1251, so this line proves the conversion as well as the line ends.
    EXPECT_EQ(sandbox.ReadFile("C:\\Save\\W_U_DirAll.ini"), "c\r\nD\r\n\xDF\r\n");
    EXPECT_EQ(ReadManifest("C:\\Save\\W_U_DirAll.ini"), (std::vector<std::string>{"c", "D", "Я"}));
    // Mixes a bare LF, a bare CR and CRLF with blank lines between and after the keys; the blank
    // lines must not come back as empty keys.
    sandbox.WriteFile("C:\\Save\\mixed.ini", "c\n\r\nD\rE\r\n\r\n");
    EXPECT_EQ(ReadManifest("C:\\Save\\mixed.ini"), (std::vector<std::string>{"c", "D", "E"}));
}

// Each test gets a fresh sandbox and a fresh scripted interface, so the counters and recorded
// questions start empty. The documents root ends in a backslash, which lets the tests append
// relative paths to it directly.
class ArchiveSetPackTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string docs = "C:\\home\\user\\Мои документы\\";

    void SetUp() override { sandbox.MakeFolder("C:\\Save"); }
};

TEST_F(ArchiveSetPackTest, OverlappingItemsAreStoredOnceAndTheirBytesToldOnce) {
    sandbox.WriteFile(docs + "Proj\\a.txt", "a");
    sandbox.WriteFile(docs + "Proj\\Old\\b.txt", "b");
    sandbox.WriteFile(docs + "Proj\\Old\\c.txt", "c");
    std::vector<std::string> files;
    FindFiles("*.*", docs + "Proj", true, files);
    FindFiles("*.*", docs + "Proj\\Old", true, files);
    // The first search finds all three files and the second finds the two in Old again, so the
    // list holds 3 + 2 = 5 paths for three files.
    ASSERT_EQ(files.size(), 5u);
    std::uint64_t bytes = 0;
    PackArchive("C:\\Save\\W_U_DirMyDoc.zip", "", files, docs, ui,
                zip::EncryptionMethod::Traditional, [&](std::uint64_t more) { bytes += more; });
    const auto contents = ArchiveContents("C:\\Save\\W_U_DirMyDoc.zip");
    EXPECT_EQ(Names(contents),
              (std::vector<std::string>{"Proj/Old/b.txt", "Proj/Old/c.txt", "Proj/a.txt"}));
    // Each file is one byte long, so a repeated path that was reported again would raise this to
    // 5.
    EXPECT_EQ(bytes, 3u);
    EXPECT_TRUE(ui.progressPositions.empty()); // the bar is the caller's
    // The interface has to stay responsive throughout: at least as many calls as there are paths
    // in the list, though just three files are stored.
    EXPECT_GE(ui.processMessagesCalls, 5);
}

TEST_F(ArchiveSetPackTest, TheBytesOfALargeFileAreToldPieceByPieceAndReadBackTheSame) {
    const std::string big = test::NoiseBytes(3 * 1024 * 1024 + 5000, 11);
    sandbox.WriteFile(docs + "big.bin", big);
    sandbox.WriteFile(docs + "small.txt", "small");
    std::vector<std::uint64_t> packed;
    PackArchive("C:\\Save\\x.zip", "pw", {docs + "big.bin", docs + "small.txt"}, docs, ui,
                zip::EncryptionMethod::Traditional,
                [&](std::uint64_t more) { packed.push_back(more); });
    // The reports come per piece of at most 1 MiB and in list order: 3,150,728 bytes make three
    // full pieces and a rest of 5000, and then small.txt adds its 5. A piece never spans two
    // files.
    EXPECT_EQ(packed, (std::vector<std::uint64_t>{1u << 20, 1u << 20, 1u << 20, 5000, 5}));

    std::uint64_t unpacked = 0, checked = 0;
    UnpackOptions options;
    options.onBytes = [&](std::uint64_t more) { unpacked += more; };
    UnpackArchive("C:\\Save\\x.zip", "pw", "E:\\out\\", ui, options);
    // Unpacking and checking are held to the total alone, not to the size of their pieces. It must
    // equal what packing reported, or a bar scaled to the total would not end at its end.
    EXPECT_EQ(unpacked, big.size() + 5);
    EXPECT_EQ(sandbox.ReadFile("E:\\out\\big.bin"), big);
    EXPECT_TRUE(CheckArchive("C:\\Save\\x.zip", "pw", ui, [&](std::uint64_t more) {
                    checked += more;
                }).intact);
    EXPECT_EQ(checked, big.size() + 5);
}

TEST_F(ArchiveSetPackTest, KeyedArchivesHoldPathsBelowTheirDriveRoots) {
    // dirdr = c:\Data;C:\Work;D:\Photo: two archives, keys c and D.
    sandbox.WriteFile("C:\\Data\\d.txt", "data");
    sandbox.WriteFile("C:\\Work\\Отчёт.doc", "work");
    sandbox.WriteFile("D:\\Photo\\p.jpg", "photo");
    const std::string dirdr = "c:\\Data;C:\\Work;D:\\Photo";
    const auto keys = DriveKeys(dirdr);
    // The manifest lists the keys in the spelling that also goes into the archive names, here c
    // and D, so a reader can find each archive from it.
    WriteManifest("C:\\Save\\W_U_DirAll.ini", keys);
    for (const auto& key : keys) {
        ArchivePacker packer("C:\\Save\\W_U_" + ArchiveMemberName(ArchiveSet::DirAll, key), "pw",
                             ui);
        // Items are counted from 1, and the whole list is walked again for each key.
        for (int i = 1; i <= ItemCount(dirdr, ';'); ++i) {
            const std::string item = ItemAt(i, dirdr, ';');
            // Keys are compared without regard to letter case: for key c both c:\Data and C:\Work
            // pass and D:\Photo is skipped. A plain comparison would leave C:\Work out of every
            // archive.
            if (!SameDriveKey(DriveKeyOf(item), key))
                continue;
            std::vector<std::string> found;
            FindFiles("*.*", item, true, found);
            // The empty root makes each entry name start below the file's own drive root, which is
            // what lets the archive be unpacked onto another drive.
            packer.Add(found, "");
        }
        // Closed before the next key's packer is made, and before the archives are read back
        // below.
        packer.Close();
    }
    EXPECT_EQ(ReadManifest("C:\\Save\\W_U_DirAll.ini"), (std::vector<std::string>{"c", "D"}));
    EXPECT_EQ(Names(ArchiveContents("C:\\Save\\W_U_DirAll_c.zip", "pw")),
              (std::vector<std::string>{"Data/d.txt", "Work/Отчёт.doc"}));
    EXPECT_EQ(Names(ArchiveContents("C:\\Save\\W_U_DirAll_D.zip", "pw")),
              (std::vector<std::string>{"Photo/p.jpg"}));

    // Restored on another computer into the key's drive (here E: stands in for it).
    UnpackArchive("C:\\Save\\W_U_DirAll_c.zip", "pw", "E:\\", ui);
    EXPECT_EQ(sandbox.ReadFile("E:\\Work\\Отчёт.doc"), "work");
    EXPECT_EQ(sandbox.ReadFile("E:\\Data\\d.txt"), "data");
    // The given password was accepted as it stood, without the user being asked.
    EXPECT_TRUE(ui.passwordPrompts.empty());
}

// The entry name keeps no trace of drive D, so unpacking such an archive would put the photo below
// the documents folder.
TEST_F(ArchiveSetPackTest, FilesOfAnotherDriveInAMyDocumentsArchiveLoseTheirDrive) {
    sandbox.WriteFile("D:\\Photo\\p.jpg", "photo");
    sandbox.WriteFile(docs + "in.txt", "in");
    PackArchive("C:\\Save\\x.zip", "", {"D:\\Photo\\p.jpg", docs + "in.txt"}, docs, ui);
    EXPECT_EQ(Names(ArchiveContents("C:\\Save\\x.zip")),
              (std::vector<std::string>{"Photo/p.jpg", "in.txt"}));
}

TEST_F(ArchiveSetPackTest, FoldersThatDifferOnlyInLetterCaseKeepTheirOwnFiles) {
    // This host tells Work and work apart: each named file is read from its own folder.
    const std::string drive = sandbox.DriveHost('C');
    fs::create_directories(drive + "/Work");
    fs::create_directories(drive + "/work");
    test::WriteHost(drive + "/Work/x.txt", "Work x");
    test::WriteHost(drive + "/Work/y.txt", "Work y");
    test::WriteHost(drive + "/work/y.txt", "work y");
    // The second path differs from the first folder only in case, and y.txt exists in both
    // folders. A lookup that settled on the first folder for both would store "Work y" under the
    // second name.
    PackArchive("C:\\Save\\x.zip", "", {"C:\\Work\\x.txt", "C:\\work\\y.txt"}, "", ui);
    const auto contents = ArchiveContents("C:\\Save\\x.zip");
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"Work/x.txt", "Work x"},
                                                            {"work/y.txt", "work y"}}));
}

TEST_F(ArchiveSetPackTest, ArchiveIsCreatedAfreshEvenWithoutFilesAndOverAReadOnlyOne) {
    // The old file is neither a valid archive nor writable, so packing can't add to it and has to
    // replace it.
    const std::string old = sandbox.WriteFile("C:\\Save\\x.zip", "not an archive");
    chmod(old.c_str(), 0444);
    PackArchive("C:\\Save\\x.zip", "", {}, docs, ui);
    // An archive without files must still be one the reader can open, with no entries in it.
    EXPECT_TRUE(ArchiveContents("C:\\Save\\x.zip").empty());
    UnpackArchive("C:\\Save\\x.zip", "", "E:\\empty\\", ui);
    EXPECT_TRUE(ui.progressPositions.empty());
}

TEST_F(ArchiveSetPackTest, UnreadableFileAsksAndLinksToFoldersNeverLoop) {
    sandbox.WriteFile(docs + "a.txt", "a");
    sandbox.MakeFolder(docs + "Sub");
    // A folder that holds a link to itself, and a link to that folder in the list.
    const std::string sub = sandbox.Host(docs + "Sub");
    ASSERT_EQ(symlink(sub.c_str(), (sub + "/loop").c_str()), 0);
    ASSERT_EQ(symlink(sub.c_str(), (sandbox.Host(docs) + "/link").c_str()), 0);
    const std::vector<std::string> files = {docs + "a.txt", docs + "gone.txt", docs + "link",
                                            docs + "Sub\\loop"};
    // Retry makes the packer try gone.txt a second time, and Ignore then drops it and goes on.
    // That is why the same path is recorded twice below.
    ui.fileErrorAnswers = {FileErrorChoice::Retry, FileErrorChoice::Ignore};
    PackArchive("C:\\Save\\x.zip", "", files, docs, ui);
    EXPECT_EQ(ui.fileErrors, (std::vector<std::string>{docs + "gone.txt", docs + "gone.txt"}));
    // The two links lead to folders, so they are passed over without an entry and without a
    // question.
    EXPECT_EQ(Names(ArchiveContents("C:\\Save\\x.zip")), std::vector<std::string>{"a.txt"});

    // The search over the same tree ends too, and packs what it found.
    std::vector<std::string> found;
    // Sub/loop leads back to Sub, so a search that followed links would go round through the same
    // folder again and again.
    FindFiles("*.*", docs, true, found);
    PackArchive("C:\\Save\\y.zip", "", found, docs, ui);
    EXPECT_EQ(Names(ArchiveContents("C:\\Save\\y.zip")), std::vector<std::string>{"a.txt"});

    ui.fileErrorAnswers = {FileErrorChoice::Abort};
    EXPECT_THROW(PackArchive("C:\\Save\\x.zip", "", files, docs, ui), Error);
    // x.zip was there from the first packing, so its absence shows that a packing given up part
    // way leaves neither the old archive nor a half-written one.
    EXPECT_FALSE(platform::FileExists("C:\\Save\\x.zip"));
    EXPECT_TRUE(ui.unscripted.empty());
}

// The names go through a search, an archive with a Cyrillic password, and unpacking into a
// different root. The pattern "*.*" has to find the file whose name starts with a dot as well.
TEST_F(ArchiveSetPackTest, CyrillicNamesAndHiddenFilesComeBackUnchanged) {
    sandbox.WriteFile(docs + "Отчёты\\Ёлка № 5.txt", "ёлка");
    sandbox.WriteFile(docs + ".скрытый", "hidden");
    std::vector<std::string> files;
    FindFiles("*.*", docs, true, files);
    PackArchive("C:\\Save\\W_U_DirMyDoc.zip", "Пароль", files, docs, ui);
    const std::string other = "E:\\Documents\\";
    UnpackArchive("C:\\Save\\W_U_DirMyDoc.zip", "Пароль", other, ui);
    EXPECT_EQ(sandbox.ReadFile(other + "Отчёты\\Ёлка № 5.txt"), "ёлка");
    EXPECT_EQ(sandbox.ReadFile(other + ".скрытый"), "hidden");
    EXPECT_TRUE(ui.passwordPrompts.empty());
}

} // namespace
} // namespace kortel
