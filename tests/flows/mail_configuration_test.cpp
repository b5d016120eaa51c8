// The mail archive: one configuration file, no password, opened by the real unzip and
// Python's zipfile; written in one step wherever it lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_test_helpers.h"
#include "flows/AppState.h"
#include "flows/MailConfiguration.h"
#include "platform/SettingsStore.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::Sandbox;
using test::ScriptedUserInterface;
using test::ShellQuote;
using Names = std::vector<std::string>;

// Both extraction checks compare the unpacked output with these exact bytes, so any change of the
// Cyrillic text or of the CRLF line ends on the way into the archive would fail them.
const std::string kConfiguration = "avtor Пётр\r\ndirmydoc \\Отчёты\r\n";

// The names of a host folder's entries.
Names Entries(const std::string& host) {
    Names names;
    // directory_iterator gives entries in no fixed order, so comparing the result with a list is
    // reliable only where at most one name is expected, as here.
    for (const auto& entry : fs::directory_iterator(host))
        names.push_back(entry.path().filename().string());
    return names;
}

// Notes what lies in a folder while a message is shown.
class FolderAtMessage : public ScriptedUserInterface {
public:
    // While this is empty, nothing is noted, so a test that doesn't care about the folder leaves
    // it alone.
    std::string folder; // host path
    std::vector<Names> seen;
    void Message(const std::string& text) override {
        // The existence check comes first because directory_iterator throws on a missing folder.
        // Listing before the base class records the text gives one snapshot for each message shown
        // while the folder exists.
        if (!folder.empty() && fs::exists(folder))
            seen.push_back(Entries(folder));
        ScriptedUserInterface::Message(text);
    }
};

class MailConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.settings.dirsave = "D:\\ws\\";
        sandbox.WriteFile("D:\\ws\\Работа.conf", kConfiguration);
        // The stored address ends in a line feed, yet the expected messages go straight on with a
        // space after it. They therefore also check that the stray line end is dropped.
        platform::WriteStoreValue(platform::StoreRoot::Machine, "Software\\Kelvo\\kortel",
                                  "AuthorEmail", "author@example.org\n");
    }

    void Mail(const std::string& name) {
        // The callback only leaves a mark, so windows tells whether the command got as far as
        // hiding the choice: one entry after a successful run, none after a refusal.
        MailConfiguration(state, ui, name, [this] { windows.push_back("hide choice"); });
    }

    // Declared first, so it is built before state and ui and destroyed after them.
    Sandbox sandbox;
    AppState state;
    FolderAtMessage ui;
    Names windows;
};

TEST_F(MailConfigurationTest, OneEntryWithoutPasswordThatUnzipAndPythonOpen) {
    state.session.Password = "пароль пользователя"; // not the archive's
    ui.folder = sandbox.Host("C:\\TEMP");
    Mail("Работа");
    EXPECT_EQ(ui.messages, Names{"Пришлите мне на author@example.org файл C:\\TEMP\\1.zip .\n\r "
                                 "Опишите краткое и подробное описание конфигурации"});
    EXPECT_EQ(windows, Names{"hide choice"});
    EXPECT_FALSE(state.busy);
    const std::string archive = sandbox.Host("C:\\TEMP\\1.zip");
    // The work folder is gone by the time the user is told where the archive is.
    EXPECT_EQ(ui.seen, std::vector<Names>{Names{"1.zip"}});

    // -Z1 prints one bare name per line, so this equality also shows that the archive holds a
    // single entry.
    auto result = RunCommand("unzip -Z1 " + ShellQuote(archive));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "Работа.conf\n");
    result = RunCommand("unzip -p " + ShellQuote(archive)); // would ask for a password
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, kConfiguration);

    // Names without the UTF-8 flag read as code page 437 in Python; they are 866.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "[i] = z.infolist()\n"
                               "assert not i.flag_bits & 1, 'encrypted'\n"
                               "name = i.filename.encode('cp437').decode('cp866')\n"
                               "sys.stdout.buffer.write(name.encode() + b'|')\n"
                               "sys.stdout.buffer.write(z.read(i))\n";
    // Unpacking infolist() into [i] raises unless there is exactly one entry, and bit 0 of
    // flag_bits marks encryption. Either failure ends the script with a nonzero exit code, and its
    // traceback then shows in the failure message.
    test::WriteHost(sandbox.Root() + "/check.py", script);
    result = RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/check.py") + " " +
                        ShellQuote(archive));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "Работа.conf|" + kConfiguration);
}

TEST_F(MailConfigurationTest, APlantedLinkIsReplacedNotFollowed) {
    const std::string victim = sandbox.WriteFile("E:\\victim.txt", "keep me");
    sandbox.MakeFolder("C:\\TEMP");
    // The link sits exactly where the archive is to be written; opening that path for writing
    // would go through it and overwrite victim.txt.
    fs::create_symlink(victim, sandbox.Host("C:\\TEMP") + "/1.zip");
    Mail("Работа");
    EXPECT_EQ(test::ReadHost(victim), "keep me");
    const std::string archive = sandbox.Host("C:\\TEMP\\1.zip");
    // symlink_status looks at the link itself. Plain status would follow it and report a regular
    // file even if the link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(archive)));
    EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(archive)).exitCode, 0);
}

TEST_F(MailConfigurationTest, WhereCTempCannotBeMadeTheArchiveGoesToMyDocuments) {
    // A regular file already holds the name TEMP, so a folder of that name cannot be created and
    // the fallback has to be taken.
    sandbox.WriteFile("C:\\TEMP", "a file in the folder's place");
    sandbox.MakeFolder("C:\\home\\user\\Documents");
    Mail("Работа");
    EXPECT_EQ(ui.messages, Names{"Пришлите мне на author@example.org файл "
                                 "C:\\home\\user\\Documents\\1.zip .\n\r "
                                 "Опишите краткое и подробное описание конфигурации"});
    EXPECT_EQ(
        RunCommand("unzip -tq " + ShellQuote(sandbox.Host("C:\\home\\user\\Documents\\1.zip")))
            .exitCode,
        0);

    // And where neither can be written, that is told and nothing is packed.
    fs::remove_all(sandbox.Host("C:\\home\\user\\Documents"));
    // A new interface drops the message of the first run, so the next comparison sees only the
    // second one.
    ui = FolderAtMessage();
    windows.clear();
    Mail("Работа");
    EXPECT_EQ(ui.messages, Names{"Не удаётся записать архив ни в папку C:\\TEMP\\, ни в папку "
                                 "\"Мои документы\""});
    EXPECT_TRUE(windows.empty());
}

TEST_F(MailConfigurationTest, NothingIsPackedWithoutTheConfigurationFileOrWhileBusy) {
    Mail("Дом");
    EXPECT_EQ(ui.messages, Names{"Нет файла конфигурации D:\\ws\\Дом.conf"});
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(fs::exists(sandbox.Host("C:\\TEMP\\1.zip")));

    ui = FolderAtMessage();
    // Holds the state busy until the end of the test, so the call below meets a running command.
    const LongCommand synchronize(state);
    Mail("Работа");
    // The whole log is compared, not just the messages: the busy status must be the only thing the
    // user is told.
    EXPECT_EQ(ui.log, Names{std::string("Status: ") + kBusyStatus});
    EXPECT_FALSE(fs::exists(sandbox.Host("C:\\TEMP\\1.zip")));
}

} // namespace
} // namespace kortel
