/*
 * Exercises the configuration editor against a sandboxed workspace folder: saving, adding and
 * deleting configurations, deciding which files belong to one, and recording folders below My
 * Documents. The fixture gives the commands an AppState and a scripted screen; a test scripts the
 * answers, runs a command, then checks the state, the folder's contents and the messages or
 * questions. Two selections are kept apart throughout: the editor's, an index into
 * configurationNames, and the main window's, a name in session.ConfigurationName with its own
 * list, configurationChoices. List must run before Select, which searches the names that List
 * stored.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flows/AppState.h"
#include "flows/ConfigurationEditor.h"
#include "flows/Startup.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;
using test::ScriptedUserInterface;
using Names = std::vector<std::string>;

const std::string kWork = "D:\\Синхро\\";

class ConfigurationEditorTest : public ::testing::Test {
protected:
    // The workspace path is set after MainWindowCreated, so this folder stands whatever startup
    // put in the settings. It is given without the trailing backslash that kWork has, which leaves
    // the commands to join folder and file name.
    ConfigurationEditorTest() {
        MainWindowCreated(state);
        sandbox.MakeFolder(kWork);
        state.settings.dirsave = "D:\\Синхро";
    }

    // Fills both lists alike but leaves the selected index as it was, so a test has to call Select
    // or set the index itself.
    void List(const Names& names) {
        state.configurationNames = names;
        state.configurationChoices = names;
    }

    // Takes the first of equal names. A name that is not listed gives the index one past the end,
    // not the -1 that stands for no selection.
    void Select(const std::string& name) {
        const auto& names = state.configurationNames;
        state.selectedConfiguration =
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    // The files directly in the workspace folder, sorted.
    Names Files() const {
        Names names;
        // Not recursive, but a subfolder's own name is listed along with the files.
        for (const auto& entry : fs::directory_iterator(sandbox.Host(kWork)))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order. The sort is by bytes, so "Work2.conf" comes
        // before "Work_A.conf" and "user.ini" after both.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are built in this order and destroyed in reverse, so the sandbox exists before the
    // state and outlives it.
    Sandbox sandbox;
    AppState state;
    ScriptedUserInterface ui;
};

TEST_F(ConfigurationEditorTest, SaveWritesTheEditorsSelectedEntryNotTheMainWindowsChoice) {
    List({"Дом", "Работа"});
    Select("Работа");
    state.session.ConfigurationName = "Дом";
    state.configuration = {"Иван", "\\Документы", "E:\\Проекты", "", "", "*.doc", "",
                           "",     true,          false};
    ASSERT_TRUE(SaveConfiguration(state, ui));
    EXPECT_EQ(Files(), Names{"Работа.conf"});
    // Reading the file back and comparing the whole configuration covers the empty fields and both
    // flags too, not just the filled texts.
    const ConfigurationFile read = ReadConfigurationFile(kWork, "Работа", {});
    EXPECT_EQ(read.configuration, state.configuration);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ConfigurationEditorTest, SaveWithoutASelectedEntryOrAWritableFolderWritesNothing) {
    List({"Работа"});
    state.selectedConfiguration = -1;
    EXPECT_FALSE(SaveConfiguration(state, ui));
    EXPECT_EQ(ui.messages, Names{"Не выбрана конфигурация"});
    EXPECT_EQ(Files(), Names{});

    // A workspace folder that does not exist: the system's reason, with the file's path.
    Select("Работа");
    state.settings.dirsave = "D:\\Нет такой";
    // This failure arrives as an exception, not as false with a message. FAIL covers the case
    // where nothing is thrown; the handler then checks the whole text, including the path joined
    // from the folder and "Работа.conf".
    try {
        SaveConfiguration(state, ui);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось записать файл D:\\Нет такой\\Работа.conf: " +
                                             std::string(kortel::SystemCauseText(ENOENT)));
    }
}

TEST_F(ConfigurationEditorTest, AddConfigurationChecksTheNameAndLoadsTheNewEntry) {
    sandbox.WriteFile(kWork + "Дом.conf", "avtor Пётр\r\nmask *.txt\r\ndirdel 1\r\n");
    List({"Дом"});
    Select("Дом");
    state.session.ConfigurationName = "Дом";
    state.configuration.mask = "*.txt";

    for (const std::string& bad :
         Names{"a:b", "a.b", "a;b", "a+b", "a\\b", "a/b", "a@b", "a^b", "a?b", "漢字"}) {
        EXPECT_FALSE(AddConfiguration(state, ui, bad, "x")) << bad;
        EXPECT_EQ(ui.messages.back(), "Недопустимые символы в названии");
    }
    // Ten refusals in a row must leave the list and the selection exactly as they were.
    EXPECT_EQ(state.configurationNames, Names{"Дом"});
    EXPECT_EQ(state.selectedConfiguration, 0);

    // Allowed: "_", "-", the empty name, a name listed already (it then stands twice).
    for (const std::string& good : Names{"Новая_1-2", "", "Дом"}) {
        ASSERT_TRUE(AddConfiguration(state, ui, good, "Иван")) << good;
        EXPECT_EQ(state.configurationNames.back(), good);
        EXPECT_EQ(state.configurationChoices.back(), good);
        EXPECT_EQ(state.SelectedConfigurationName(), good);
        // The selection goes by position, not by name: after the second "Дом" it must be 3, where
        // a search by name would stop at 0.
        EXPECT_EQ(state.selectedConfiguration,
                  static_cast<int>(state.configurationNames.size()) - 1);
        // The author passed in wins over the file: Дом.conf says "Пётр", yet "Иван" is expected
        // for "Дом" as well.
        EXPECT_EQ(state.configuration.avtor, "Иван");
    }
    // The new names had no file: empty fields. The second "Дом" loaded its file.
    EXPECT_EQ(state.configuration.mask, "*.txt");
    // This flag is the firmer proof that the file was loaded, since the mask had already been set
    // to the same "*.txt" by hand above.
    EXPECT_TRUE(state.configuration.dirdel);
    EXPECT_EQ(state.session.ConfigurationName, "Дом"); // the main window's choice stays
    EXPECT_EQ(Files(), Names{"Дом.conf"});             // nothing written
}

TEST_F(ConfigurationEditorTest, AConfigurationTakesOnlyFilesThatNoOtherOneExplains) {
    const Names files = {
        "Work.conf",                  // Work
        "work.CONF",                  // Work, any letter case
        "Work_A.conf",                // Work_A
        "Work2.conf",                 // Work2
        "Work_Default_DirMyDoc.zip",  // Work, user Default
        "Work_B_DirAll_C.zip",        // Work, user B
        "WORK_b_dirall.ini",          // Work, user B
        "Work_A_B_DirMyDoc.zip",      // Work with user A_B, or Work_A with user B
        "Work_A_Default_Files_D.zip", // Work_A, user Default
        "Work_A_B_FilesMyDoc.zip",    // Work with user A_B, or Work_A with user B
        "Work2_Default_Files.ini",    // Work2
        "Work_C_DirMyDoc.zip",        // C is no user
        "Work_Default_DirAll_CD.zip", // a key of two characters is no member
        "Work_Default_Other.zip",     // no member name
    };
    const Names users = {"A_B", "B"};
    // The list includes the configuration being sorted. Its own name must not count as a rival, or
    // Work.conf could never be Work's own.
    const Names others = {"Work_A", "Work2", "Work"};

    const ConfigurationFiles work = SortConfigurationFiles(files, "Work", users, others);
    // Results keep the order and letter case of the input. "Default" counts as a user although the
    // users list does not name it.
    EXPECT_EQ(work.own, (Names{"Work.conf", "work.CONF", "Work_Default_DirMyDoc.zip",
                               "Work_B_DirAll_C.zip", "WORK_b_dirall.ini"}));
    EXPECT_EQ(work.shared, (Names{"Work_A_B_DirMyDoc.zip", "Work_A_B_FilesMyDoc.zip"}));

    const ConfigurationFiles workA = SortConfigurationFiles(files, "Work_A", users, others);
    EXPECT_EQ(workA.own, (Names{"Work_A.conf", "Work_A_Default_Files_D.zip"}));
    EXPECT_EQ(workA.shared, (Names{"Work_A_B_DirMyDoc.zip", "Work_A_B_FilesMyDoc.zip"}));

    // Without the other configuration, nothing else claims them.
    const ConfigurationFiles alone = SortConfigurationFiles(files, "Work", users, {"Work"});
    // The five files owned before plus the two that were shared with Work_A.
    // Work_A_Default_Files_D.zip still stays out, because A_Default is no user.
    EXPECT_EQ(alone.own.size(), 7u);
    EXPECT_TRUE(alone.shared.empty());
    // Without the user A_B, Work has no reading of Work_A_B_...
    const ConfigurationFiles noAB = SortConfigurationFiles(files, "Work", {"B"}, others);
    // Work_A_B_DirMyDoc.zip now reads only as Work_A with user B, so for Work it is neither own
    // nor shared.
    EXPECT_TRUE(noAB.shared.empty());
}

TEST_F(ConfigurationEditorTest, DeleteAsksTwiceAndDeletesOnlyTheConfigurationsOwnFiles) {
    for (const std::string& file :
         Names{"Work.conf", "Work_A.conf", "Work2.conf", "Work_Default_DirMyDoc.zip",
               "Work_B_DirAll_C.zip", "Work_A_B_DirMyDoc.zip", "Work2_Default_DirMyDoc.zip",
               "Work_A_Default_DirMyDoc.zip"})
        sandbox.WriteFile(kWork + file, "x");
    // These two users give Work_A_B_DirMyDoc.zip its two readings: Work with A_B, or Work_A with
    // B.
    sandbox.WriteFile(kWork + "user.ini", "A_B|\r\nB|\r\n");
    sandbox.WriteFile(kWork + "Sub\\Work_Default_DirMyDoc.zip", "x"); // a subfolder: not searched
    // A read-only file has to be deleted like the others.
    fs::permissions(sandbox.Host(kWork + "Work_Default_DirMyDoc.zip"), fs::perms::owner_read);
    List({"Work", "Work_A", "Work2", "Work"});
    // Work_A is missing from the main window's list, yet its claim must still protect the shared
    // file.
    state.configurationChoices = {"Work", "Work2", "Work"};
    state.session.ConfigurationName = "Work";
    Select("Work");
    state.configuration.mask = "*.doc";

    ui.questionAnswers = {true, true};
    DeleteConfiguration(state, ui);
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0], "Удалить выбранную конфигурацию?");
    // The second question names the files that will be kept before the user agrees to the
    // deletion.
    EXPECT_EQ(ui.questions[1], "Удалить все файлы связанные с этой конфигурацией?\n\n"
                               "Не удалены, так как могут принадлежать другой конфигурации: "
                               "Work_A_B_DirMyDoc.zip");
    EXPECT_EQ(Files(), (Names{"Sub", "Work2.conf", "Work2_Default_DirMyDoc.zip", "Work_A.conf",
                              "Work_A_B_DirMyDoc.zip", "Work_A_Default_DirMyDoc.zip", "user.ini"}));
    EXPECT_TRUE(fs::exists(sandbox.Host(kWork + "Sub\\Work_Default_DirMyDoc.zip")));
    // Only the selected entry leaves the editor's list, so the second "Work" stays, while the main
    // window's list loses both of its "Work" entries.
    EXPECT_EQ(state.configurationNames, (Names{"Work_A", "Work2", "Work"}));
    EXPECT_EQ(state.configurationChoices, Names{"Work2"});
    // The main window had chosen it: its choice moves to the first one left, which is
    // loaded, so that Save cannot pack the deleted configuration.
    EXPECT_EQ(state.session.ConfigurationName, "Work2");
    EXPECT_EQ(state.SelectedConfigurationName(), "Work2");
    // Work2.conf holds just "x", so an empty mask shows that the deleted configuration's "*.doc"
    // was replaced.
    EXPECT_EQ(state.configuration.mask, "");
}

TEST_F(ConfigurationEditorTest, DeleteStopsAtCancelAndWhenTheConfigurationHasNoFiles) {
    sandbox.WriteFile(kWork + "Дом.conf", "x");
    List({"Дом", "Пусто"});
    const Names before = Files();

    state.selectedConfiguration = -1; // nothing selected: nothing asked
    DeleteConfiguration(state, ui);
    EXPECT_TRUE(ui.questions.empty());

    Select("Дом");
    ui.questionAnswers = {false}; // Cancel at the first question
    DeleteConfiguration(state, ui);
    ui.questionAnswers = {true, false}; // Cancel at the second
    DeleteConfiguration(state, ui);
    // Questions add up over the calls: none without a selection, one for the first Cancel, two for
    // the second run. The fourth, below, is the single question about "Пусто".
    EXPECT_EQ(ui.questions.size(), 3u);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(state.configurationNames, (Names{"Дом", "Пусто"}));

    Select("Пусто"); // no file: no second question, the entry stays
    ui.questionAnswers = {true};
    DeleteConfiguration(state, ui);
    EXPECT_EQ(ui.questions.size(), 4u);
    EXPECT_EQ(state.configurationNames, (Names{"Дом", "Пусто"}));
    EXPECT_TRUE(ui.unscripted.empty());
}

// An accepted pick is stored without the My Documents prefix but with its leading backslash, and
// joined to earlier ones by ";". Letter case is ignored in the comparison, Cyrillic included, but
// the rest keeps the case picked: "\A" plus "\Проект" gives "\A;\Проект". The prefix must end at a
// folder boundary, so "Мои документы2" is refused, and an empty My Documents path accepts nothing.
TEST_F(ConfigurationEditorTest, MyDocumentsPicksAreKeptBelowMyDocuments) {
    const std::string docs = "C:\\Users\\Иван\\Мои документы\\";
    const std::string refused = "Вы указали папку которая находится не в папке \"Мои документы\"";
    struct Case {
        std::string list, picked, myDocuments, result;
        bool accepted;
    } cases[] = {
        {"", "C:\\Users\\Иван\\Мои документы\\Work\\2009", docs, "\\Work\\2009", true},
        {"\\A", "c:\\users\\ИВАН\\мои ДОКУМЕНТЫ\\Проект", docs, "\\A;\\Проект", true},
        {"\\A", "C:\\Users\\Иван\\Мои документы\\A", docs, "\\A;\\A", true}, // twice
        {"", "C:\\Users\\Иван\\Мои документы", docs, "", false},             // itself
        {"", "D:\\Другое\\Мои документы\\x", docs, "", false},
        {"", "C:\\Users\\Иван\\Мои документы2\\x", docs, "", false},
        {"\\A", "C:\\Users\\x", "", "\\A", false}, // no My Documents path
    };
    for (const Case& c : cases) {
        // Hides the fixture's screen, so messages from one case cannot be counted in the next.
        ScriptedUserInterface ui;
        std::string list = c.list;
        AddMyDocumentsFolder(list, c.picked, c.myDocuments, ui);
        EXPECT_EQ(list, c.result) << c.picked;
        EXPECT_EQ(ui.messages, c.accepted ? Names{} : Names{refused}) << c.picked;
    }
}

} // namespace
} // namespace kortel
