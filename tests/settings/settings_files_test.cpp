/*
 * Checks how program settings, start flags, configurations and user lists go to their files and
 * come back. config.ini and start.ini live in the program folder, user.ini and the .conf files in
 * the workspace folder. Tests write through the settings functions and compare the raw
 * Windows-1251 bytes, or plant bytes and compare what is read. The fixture gives each test its own
 * sandbox, but several tests also change process-wide platform state, such as the machine id, the
 * file fault hook or the current folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "settings/SettingsFiles.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

const std::string kProgram = Sandbox::ProgramFolder(); // C:\Program\ .
// The Cyrillic name takes the workspace tests through non-ASCII paths as well. The trailing
// backslash is needed, since file names are appended to it directly.
const std::string kWork = "D:\\Синхро\\";

// GoogleTest builds a new fixture, and with it a new sandbox, for each test, so files do not carry
// over from one test to the next. The constructor body can use sandbox although it is declared
// last, because members are initialized before the body runs.
class SettingsFiles : public ::testing::Test {
protected:
    SettingsFiles() { sandbox.MakeFolder(kWork); }
    // Returns the bytes unconverted, which is why expectations spell Cyrillic text as Windows-1251
    // escapes.
    std::string Config() const { return sandbox.ReadFile(kProgram + "config.ini"); }
    void SetConfig(const std::string& bytes) const {
        sandbox.WriteFile(kProgram + "config.ini", bytes);
    }
    Sandbox sandbox;
};

TEST_F(SettingsFiles, ProgramSettingsWriteFiveLinesAndReadBack) {
    // The initializer goes by position: server, serverdir, login, paswd, dirsave. The file has
    // another order, with dirsave before paswd.
    ProgramSettings s{" ftp.example.ru:2121", "/архив ", "иван", "", "D:\\Синхро"};
    WriteProgramSettings(kProgram, s);
    // Values are written untrimmed: the leading blank of the server follows the blank after the
    // key, which makes two. Reading takes the blanks off again.
    EXPECT_EQ(Config(), "server  ftp.example.ru:2121\r\n"
                        "serverdir /\xE0\xF0\xF5\xE8\xE2 \r\n"
                        "login \xE8\xE2\xE0\xED\r\n"
                        "dirsave D:\\\xD1\xE8\xED\xF5\xF0\xEE\r\n"
                        "paswd \r\n");
    const ProgramSettingsFile read = ReadProgramSettings(kProgram, ProgramSettings{});
    EXPECT_EQ(read.settings.server, "ftp.example.ru:2121"); // trimmed on reading
    EXPECT_EQ(read.settings.serverdir, "/архив");
    EXPECT_EQ(read.settings.login, "иван");
    EXPECT_EQ(read.settings.paswd, "");
    EXPECT_EQ(read.settings.dirsave, "D:\\Синхро");
    // dirdel is an optional, and an optional that holds false still counts as true here. For it
    // the check therefore proves that no line was found, not that a line said 0.
    EXPECT_FALSE(read.dirdel || read.exectray || read.all);
}

TEST_F(SettingsFiles, TheFtpPasswordIsStoredProtectedForThisComputerOnly) {
    ProgramSettings s{"h", "d", "u", "Pa ss 1", ""};
    WriteProgramSettings(kProgram, s);
    // A named string is needed because match keeps iterators into it, and match[1] is read again
    // further down.
    const std::string config = Config();
    EXPECT_EQ(config.find("Pa ss"), std::string::npos);
    std::smatch match;
    // The pattern also fixes the place and form of the value: the last line of the file, in
    // upper-case hex digits.
    ASSERT_TRUE(std::regex_search(config, match, std::regex("\r\npaswd ([0-9A-F]+)\r\n$")))
        << config;
    EXPECT_EQ(ReadProgramSettings(kProgram, {}).settings.paswd, "Pa ss 1");
    EXPECT_EQ(DecodeFtpPassword(match[1]), "Pa ss 1");
    EXPECT_EQ(DecodeFtpPassword(EncodeFtpPassword("x")), "x");
    // An empty password is stored as an empty value, not as protected empty text, so the paswd
    // line shows that none is set.
    EXPECT_EQ(EncodeFtpPassword(""), "");
    EXPECT_EQ(DecodeFtpPassword(""), "");

    // A copy of config.ini on another computer gives no password.
    platform::SetMachineIdForTesting("another computer");
    // The file has not changed since the last read, so the empty result comes from the machine id
    // alone.
    EXPECT_EQ(ReadProgramSettings(kProgram, {}).settings.paswd, "");
    EXPECT_EQ(DecodeFtpPassword(match[1]), "");

    // In turn: no hex digits, an odd number of digits, one bad digit, and well-formed hex for 48
    // bytes that EncodeFtpPassword did not make. Each gives an empty password instead of an
    // exception.
    for (const std::string& value :
         {std::string("xyz"), std::string("ABC"), std::string("0G"), std::string(96, '0')})
        EXPECT_EQ(DecodeFtpPassword(value), "") << value;
}

TEST_F(SettingsFiles, ReadingConfigIniTakesKnownKeysInFileOrder) {
    const ProgramSettings current{"cur-server", "cur-dir", "cur-login", "cur-pass", "cur-save"};
    // A field without a line keeps the caller's value, while a key without a value sets the field
    // to empty. Of two dirsave lines the later wins. Keys are matched by exact case and end at a
    // space, so Server x and server, tab, x change nothing. A paswd value that cannot be decoded
    // gives an empty password, not the current one.
    struct Case {
        std::string bytes;
        ProgramSettings expected;
    } cases[] = {
        {"dirsave C:\\A\r\ndirsave C:\\B\r\n",
         {"cur-server", "cur-dir", "cur-login", "cur-pass", "C:\\B"}},
        {"server\r\n", {"", "cur-dir", "cur-login", "cur-pass", "cur-save"}},
        {"Server x\r\nserver\tx\r\nsrv y\r\n\r\n", current},
        {"dirsave C:\\My Files\r\n",
         {"cur-server", "cur-dir", "cur-login", "cur-pass", "C:\\My Files"}},
        {"  dirsave   C:\\My  Files \t\r\n",
         {"cur-server", "cur-dir", "cur-login", "cur-pass", "C:\\My  Files"}},
        {"paswd\r\nlogin a b\r\n", {"cur-server", "cur-dir", "a b", "", "cur-save"}},
        {"paswd not-hex\r\n", {"cur-server", "cur-dir", "cur-login", "", "cur-save"}},
    };
    for (const auto& c : cases) {
        SetConfig(c.bytes);
        const ProgramSettings s = ReadProgramSettings(kProgram, current).settings;
        EXPECT_EQ(s.server, c.expected.server) << c.bytes;
        EXPECT_EQ(s.serverdir, c.expected.serverdir) << c.bytes;
        EXPECT_EQ(s.login, c.expected.login) << c.bytes;
        EXPECT_EQ(s.paswd, c.expected.paswd) << c.bytes;
        EXPECT_EQ(s.dirsave, c.expected.dirsave) << c.bytes;
    }
    // A missing config.ini is no error: the caller's value comes back.
    fs::remove(sandbox.Host(kProgram + "config.ini"));
    EXPECT_EQ(ReadProgramSettings(kProgram, current).settings.dirsave, "cur-save");
}

TEST_F(SettingsFiles, StartFlagsThenTheAllLineOfConfigIni) {
    WriteStartFlags(kProgram, {true, false});
    EXPECT_EQ(sandbox.ReadFile(kProgram + "start.ini"), "save 1\r\nkortel 0\r\n");
    WriteStartFlags(kProgram, {false, true});
    EXPECT_EQ(sandbox.ReadFile(kProgram + "start.ini"), "save 0\r\nkortel 1\r\n");

    // Only the value 1, after trimming, means true, so yes, 10 and an empty value all turn a flag
    // off. A line whose key does not match exactly leaves the flag as the caller passed it.
    struct Case {
        std::string bytes;
        StartFlags current, expected;
    } cases[] = {
        {"save yes\r\nkortel 1\r\n", {true, false}, {false, true}},
        {"save 1   \r\n", {false, true}, {true, true}},
        {"save\r\nkortel 10\r\n", {true, true}, {false, false}},
        {"Save 1\r\nkortel\t1\r\n", {false, false}, {false, false}},
        {"", {true, true}, {true, true}},
    };
    for (const auto& c : cases) {
        sandbox.WriteFile(kProgram + "start.ini", c.bytes);
        const StartFlags f = ReadStartFlags(kProgram, c.current);
        EXPECT_EQ(f.save, c.expected.save) << c.bytes;
        EXPECT_EQ(f.kortel, c.expected.kortel) << c.bytes;
    }

    // config.ini is read after start.ini; its "all" line decides StartFlags.kortel, and
    // "dirdel" and "exectray" preset the editor's flags.
    sandbox.WriteFile(kProgram + "start.ini", "save 1\r\nkortel 0\r\n");
    SetConfig("server h\r\nall 1\r\ndirdel 1\r\nexectray 0\r\n");
    // The two readers do not combine their results. With kortel 0 in start.ini and all 1 in
    // config.ini, ReadStartFlags still returns false for kortel and the other reader returns all
    // as true, so applying one to the other is up to the caller.
    const StartFlags flags = ReadStartFlags(kProgram, {});
    const ProgramSettingsFile config = ReadProgramSettings(kProgram, {});
    EXPECT_TRUE(flags.save);
    EXPECT_FALSE(flags.kortel);
    EXPECT_EQ(config.all, true);
    EXPECT_EQ(config.dirdel, true);
    EXPECT_EQ(config.exectray, false);
    SetConfig("all 0\r\n");
    EXPECT_EQ(ReadProgramSettings(kProgram, {}).all, false);
    // nullopt tells a missing dirdel line from one that says 0.
    EXPECT_EQ(ReadProgramSettings(kProgram, {}).dirdel, std::nullopt);
}

TEST_F(SettingsFiles, SavingTheWorkspaceFolderTwiceLeavesOneDirsaveLineAtTheEnd) {
    // The first call has no config.ini to start from and creates one with the single line.
    WriteWorkspaceFolder(kProgram, "C:\\First");
    EXPECT_EQ(Config(), "dirsave C:\\First\r\n");
    // The old dirsave line sits in the middle here. It is dropped and the new one goes to the end,
    // while unknown lines, the empty line and odd spacing must survive byte for byte.
    SetConfig("server h\r\ndirsave C:\\Old\r\n  login  u \r\nextra\r\n\r\nall 1\r\n");
    WriteWorkspaceFolder(kProgram, "D:\\Синхро");
    WriteWorkspaceFolder(kProgram, "E:\\Новая папка");
    EXPECT_EQ(Config(), "server h\r\n  login  u \r\nextra\r\n\r\nall 1\r\n"
                        "dirsave E:\\\xCD\xEE\xE2\xE0\xFF \xEF\xE0\xEF\xEA\xE0\r\n");
    EXPECT_EQ(ReadProgramSettings(kProgram, {}).settings.dirsave, "E:\\Новая папка");
}

TEST_F(SettingsFiles, AConfigurationFileHoldsElevenLinesAndReadsBack) {
    // The fields go by position in the order of the lines written below. The value of avtor is
    // written twice, as the first and the ninth line, which brings ten fields to eleven lines.
    const Configuration c{
        "  Иван Петров",      "\\Документы;\\Проекты", "C:\\Data;D:\\Книги", "*.*", "E:\\Work",
        "*.doc;*.xls;;*.txt", "C:\\app\\run.exe",      "C:\\boot.ini",       true,  false};
    WriteConfigurationFile(kWork, "Работа", c);
    const std::string bytes = sandbox.ReadFile(kWork + "Работа.conf");
    EXPECT_EQ(bytes,
              "avtor   \xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
              "dirmydoc \\\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB;\\\xCF\xF0\xEE\xE5\xEA\xF2\xFB\r\n"
              "dirdr C:\\Data;D:\\\xCA\xED\xE8\xE3\xE8\r\n"
              "filemydoc *.*\r\n"
              "filedr E:\\Work\r\n"
              "mask *.doc;*.xls;;*.txt\r\n"
              "exec C:\\app\\run.exe\r\n"
              "files C:\\boot.ini\r\n"
              "avtor   \xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
              "dirdel 1\r\n"
              "exectray 0\r\n");

    // The name is given in lower case although the file was written as Работа.conf, so the lookup
    // must ignore case for Cyrillic letters too.
    const ConfigurationFile read = ReadConfigurationFile(kWork, "работа", Configuration{});
    Configuration expected = c;
    expected.avtor = "Иван Петров"; // leading blanks do not come back
    EXPECT_EQ(read.configuration, expected);
    // The present flags tell which fields had a line, something the values alone cannot show when
    // a line repeats the value already there.
    const ConfigurationFieldsRead& p = read.present;
    EXPECT_TRUE(p.avtor && p.dirmydoc && p.dirdr && p.filemydoc && p.filedr && p.mask && p.exec &&
                p.files && p.dirdel && p.exectray);
}

TEST_F(SettingsFiles, AConfigurationFileSetsOnlyTheFieldsItHasLinesFor) {
    Configuration current;
    current.avtor = "old";
    current.mask = "*.old";
    current.dirdel = true;
    // Avtor with a capital is not the key avtor, so that field keeps its old value and is not
    // marked present.
    sandbox.WriteFile(kWork + "Part.conf", "mask *.new\r\nexectray 1\r\nAvtor x\r\n");
    ConfigurationFile read = ReadConfigurationFile(kWork, "Part", current);
    EXPECT_EQ(read.configuration.avtor, "old");
    EXPECT_EQ(read.configuration.mask, "*.new");
    EXPECT_TRUE(read.configuration.dirdel);
    EXPECT_TRUE(read.configuration.exectray);
    EXPECT_FALSE(read.present.avtor);
    EXPECT_TRUE(read.present.mask);
    EXPECT_TRUE(read.present.exectray);
    EXPECT_FALSE(read.present.dirdel);

    // A missing file returns the passed configuration unchanged, and the fields checked here are
    // not marked present, so a caller can see that nothing was read.
    read = ReadConfigurationFile(kWork, "Missing", current);
    EXPECT_EQ(read.configuration, current);
    EXPECT_FALSE(read.present.avtor || read.present.mask || read.present.exectray);
    // Folder and name are simply joined, so the folder must already end in a backslash. An empty
    // folder gives a bare file name.
    EXPECT_EQ(ConfigurationFilePath(kWork, "Part"), kWork + "Part.conf");
    EXPECT_EQ(ConfigurationFilePath("", "Part"), "Part.conf");
}

TEST_F(SettingsFiles, AValueWithoutAWindows1251FormLeavesTheOldFileAsItWas) {
    Configuration c;
    c.avtor = "Автор €"; // the euro sign has a Windows-1251 form
    WriteConfigurationFile(kWork, "Work", c);
    const std::string old = sandbox.ReadFile(kWork + "Work.conf");
    // avtor still converts and comes earlier in the file than exec, so the failure arises partway
    // through the values. The old file must not have been touched by then.
    c.exec = "C:\\漢字\\run.exe";
    try {
        WriteConfigurationFile(kWork, "Work", c);
        // Reached only if the write did not throw. FAIL records the failure and returns from the
        // test.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("C:\\漢字\\run.exe"), std::string::npos) << e.what();
    }
    EXPECT_EQ(sandbox.ReadFile(kWork + "Work.conf"), old);
    EXPECT_EQ(ReadConfigurationFile(kWork, "Work", {}).configuration.avtor, "Автор €");
}

TEST_F(SettingsFiles, UserIniLines) {
    sandbox.WriteFile(kWork + "user.ini",
                      "user1\r\nuser1|\r\n|\r\n\r\nu2|AB:CD|extra\r\n u3 | p \r\nuser1|X\r\n");
    // Each line gives one entry, in file order and with duplicates kept. Names and password fields
    // are not trimmed, an empty line gives an empty entry, and items after the second are dropped,
    // so u2|AB:CD|extra keeps just AB:CD.
    const std::vector<UserEntry> expected = {
        {"user1", ""},   {"user1", ""},   {"", ""},       {"", ""},
        {"u2", "AB:CD"}, {" u3 ", " p "}, {"user1", "X"},
    };
    EXPECT_EQ(ReadUserFile(kWork), expected);

    // The writer puts the bar even after a name without a password.
    WriteUserFile(kWork, {{"Иван", ""}, {"user1", "AB:CD"}});
    EXPECT_EQ(sandbox.ReadFile(kWork + "user.ini"), "\xC8\xE2\xE0\xED|\r\nuser1|AB:CD\r\n");
    fs::remove(sandbox.Host(kWork + "user.ini"));
    EXPECT_EQ(ReadUserFile(kWork), std::vector<UserEntry>{});
}

TEST_F(SettingsFiles, AUserNameWithABarIsRefusedAndTheOldFileStays) {
    // "bob|" with a password would be written "bob||SALT:DIGEST" and read back as "bob"
    // without a password.
    const std::string old = "ann|\r\n";
    sandbox.WriteFile(kWork + "user.ini", old);
    // SetUserPassword takes the name as it is. The refusal comes from WriteUserFile.
    const UserEntry bob = SetUserPassword({"bob|", ""}, "secret");
    try {
        // The valid entry ann comes first, so the check also shows that a refused list is not
        // written in part.
        WriteUserFile(kWork, {{"ann", ""}, bob});
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("bob|"), std::string::npos) << text;
        // The message may name the user but must not carry the stored password field, since error
        // texts can end up on screen or in logs.
        EXPECT_EQ(text.find(bob.passwordField), std::string::npos) << text;
    }
    EXPECT_EQ(sandbox.ReadFile(kWork + "user.ini"), old);
}

TEST_F(SettingsFiles, UserPasswordsAreKeptOneWay) {
    const UserEntry none{"user1", ""};
    // An entry without a password accepts empty text only. The typed text is not trimmed, so a
    // single blank is refused.
    EXPECT_TRUE(CheckUserPassword(none, ""));
    EXPECT_FALSE(CheckUserPassword(none, " "));
    EXPECT_FALSE(CheckUserPassword(none, "x"));

    const UserEntry withPassword = SetUserPassword(none, "Пароль");
    EXPECT_EQ(withPassword.name, "user1");
    // The field is 32 hex digits, 16 bytes, then a colon and 64 hex digits, 32 bytes.
    EXPECT_TRUE(
        std::regex_match(withPassword.passwordField, std::regex("[0-9A-F]{32}:[0-9A-F]{64}")));
    WriteUserFile(kWork, {withPassword});
    // The plain password is looked for both in Windows-1251, the encoding of the file, and in
    // UTF-8, the encoding of the program's strings.
    const std::string file = sandbox.ReadFile(kWork + "user.ini");
    EXPECT_EQ(file.find("\xCF\xE0\xF0\xEE\xEB\xFC"), std::string::npos); // "Пароль" in 1251
    EXPECT_EQ(file.find("Пароль"), std::string::npos);

    const UserEntry read = ReadUserFile(kWork).at(0);
    EXPECT_TRUE(CheckUserPassword(read, "Пароль"));
    for (const char* typed : {"пароль", "ПАРОЛЬ", "Пароль ", "", "Парол"})
        EXPECT_FALSE(CheckUserPassword(read, typed)) << typed;
    // A field of the wrong form matches nothing, not even the same text, so a password put into
    // the file by hand in plain form does not work.
    EXPECT_FALSE(CheckUserPassword({"user1", "not a hash"}, "not a hash"));
    // Setting an empty password clears the field, which brings the entry back to the state of
    // none.
    EXPECT_EQ(SetUserPassword(withPassword, "").passwordField, "");
}

TEST_F(SettingsFiles, FilesWithPasswordsAreTheirOwnersAloneAndTheOthersKeepTheirMode) {
    // The temporary file of each write, as the bytes go into it.
    std::vector<mode_t> temporaryModes;
    // The fault hook serves as an observer: during each write it looks for the temporary file of
    // config.ini in the program folder and notes its mode. It returns 0, which lets the write go
    // on.
    platform::SetFileFaultForTesting([&](platform::FileOperation operation, const std::string&) {
        if (operation == platform::FileOperation::Write)
            for (const auto& entry : fs::directory_iterator(sandbox.Host(kProgram)))
                if (entry.path().filename().string().starts_with(".config.ini.tmp-"))
                    temporaryModes.push_back(static_cast<mode_t>(entry.status().permissions()));
        return 0;
    });
    const auto mode = [&](const std::string& logical) {
        return static_cast<mode_t>(fs::status(sandbox.Host(logical)).permissions());
    };
    const struct {
        const char* what;
        std::string file;
        std::function<void()> write;
        mode_t written; // the mode of the file written over a 0644 one
    } cases[] = {
        {"config.ini", kProgram + "config.ini",
         [] {
             WriteProgramSettings(kProgram, {"h", "d", "u", "секрет", ""});
         },
         0600},
        {"config.ini's dirsave", kProgram + "config.ini",
         [] { WriteWorkspaceFolder(kProgram, kWork); }, 0600},
        {"user.ini", kWork + "user.ini",
         [] {
             WriteUserFile(kWork, {SetUserPassword({"Иван", ""}, "секрет")});
         },
         0600},
        {"start.ini", kProgram + "start.ini",
         [] {
             WriteStartFlags(kProgram, {true, false});
         },
         0644},
        {"a configuration", kWork + "Work.conf", [] { WriteConfigurationFile(kWork, "Work", {}); },
         0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first makes the next write create it. Two of the cases share
        // config.ini, so the second would otherwise find the file of the first.
        fs::remove(sandbox.Host(c.file));
        c.write();
        // The mode of a new file is checked only for the files that must be private. For the
        // others only the overwrite below counts.
        if (c.written == 0600) {
            EXPECT_EQ(mode(c.file), 0600u) << "a new file";
        }
        // Opens the file to other users, so that the second write has to narrow the mode of a
        // private file and keep that of an ordinary one.
        fs::permissions(sandbox.Host(c.file), fs::perms(0644));
        c.write(); // over one that others could read
        EXPECT_EQ(mode(c.file), c.written);
    }
    // The hook holds references to locals of this test and must be gone before they are.
    platform::SetFileFaultForTesting({});
    // Without this check the loop below would pass even if no temporary file had been seen.
    ASSERT_FALSE(temporaryModes.empty());
    for (const mode_t temporary : temporaryModes)
        EXPECT_EQ(temporary & 077, 0u) << std::oct << temporary;
}

TEST_F(SettingsFiles, WorkspaceFilesWithoutAWorkspaceFolderLandInTheCurrentFolder) {
    // A set folder comes back with exactly one trailing backslash, but an empty one stays empty. A
    // lone backslash would mean a root folder instead of no folder.
    EXPECT_EQ(WorkspaceFolder(ProgramSettings{}), "");
    EXPECT_EQ(WorkspaceFolder({"", "", "", "", "D:\\Синхро\\\\"}), kWork);
    EXPECT_EQ(WorkspaceFolder({"", "", "", "", "D:"}), "D:\\");

    // With an empty folder the paths are bare file names, so the current folder decides where the
    // files land.
    ASSERT_TRUE(platform::SetCurrentFolder(kWork));
    WriteUserFile("", {{"a", ""}});
    WriteConfigurationFile("", "Bare", {});
    EXPECT_EQ(sandbox.ReadFile(kWork + "user.ini"), "a|\r\n");
    EXPECT_TRUE(fs::is_regular_file(sandbox.Host(kWork + "Bare.conf")));
}

TEST_F(SettingsFiles, ListConfigurationNamesInListingOrder) {
    for (const char* name : {"Work.conf", "WORK2.CONF", ".hidden.conf", "a.b.conf", "Дом.Conf",
                             "notes.txt", "conf", "x.conf.bak", ".conf"})
        sandbox.WriteFile(kWork + name, "");
    // A folder whose name ends in .conf must not be listed.
    sandbox.MakeFolder(kWork + "sub.conf");
    sandbox.MakeFolder("C:\\Other");
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Other"));

    // Lower case and no trailing backslash: the folder is still found. A successful listing also
    // moves the current folder there, as the next line checks.
    const std::vector<std::string> names = ListConfigurationNames("d:\\синхро");
    EXPECT_EQ(platform::CurrentFolder(), kWork);

    // The order is the one the system lists, unsorted.
    std::vector<std::string> listed;
    // The host folder is walked in the same way to get the expected order, because
    // directory_iterator promises none. Names that are not in kTitles, such as notes.txt and
    // sub.conf, are skipped.
    for (const auto& entry : fs::directory_iterator(sandbox.Host(kWork))) {
        const std::string name = entry.path().filename().string();
        static const std::map<std::string, std::string> kTitles = {
            {"Work.conf", "Work"}, {"WORK2.CONF", "WORK2"}, {".hidden.conf", ".hidden"},
            {"a.b.conf", "a.b"},   {"Дом.Conf", "Дом"},     {".conf", ""}};
        if (kTitles.count(name))
            listed.push_back(kTitles.at(name));
    }
    EXPECT_EQ(names, listed);
    // Six of the ten entries count. The fixed number also keeps two empty lists from passing as
    // equal.
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(SettingsFiles, ListConfigurationNamesOfNoFolderIsEmptyAndSilent) {
    sandbox.MakeFolder("C:\\Other");
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Other"));
    // An empty path, a missing folder and a path to a file all give an empty list, and none of
    // them moves the current folder, unlike a successful listing.
    EXPECT_TRUE(ListConfigurationNames("").empty());
    EXPECT_TRUE(ListConfigurationNames("C:\\Missing\\").empty());
    sandbox.WriteFile("C:\\file.conf", "");
    EXPECT_TRUE(ListConfigurationNames("C:\\file.conf").empty());
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Other\\");
}

TEST_F(SettingsFiles, ProgramFolderIsTheExecutablesFolder) {
    // Must come before ProgramFolder is asked, the same order Computer::Use keeps.
    InitProgramFolder();
    EXPECT_EQ(ProgramFolder(), kProgram);
}

} // namespace
} // namespace kortel
