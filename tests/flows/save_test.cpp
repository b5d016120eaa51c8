/*
 * Runs Save on a sandbox of Windows-style drives and judges it by what it leaves: the files in the
 * workspace, the entries in each archive and what the user was told. Each test puts files and a
 * configuration in place, calls Save, and compares complete lists, so an extra file fails as
 * surely as a missing one. Set files are named by configuration, user and kind, with a drive key
 * where the kind has one. Several tests call Save again in the same workspace, where the set from
 * the earlier run must be replaced or, after a refusal, left alone.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/Save.h"
#include "platform/Paths.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::kWorkspace;
using Names = std::vector<std::string>;

class SaveTest : public FlowTest {
protected:
    // An old set of this configuration and user, and a file of another user's set that
    // begins with the same prefix.
    void OldSet() {
        sandbox.WriteFile(Member("DirMyDoc.zip"), "old");
        sandbox.WriteFile(Member("DirAll_Q.zip"), "old");
        // "Работа_Иван_" is also the beginning of this name, so a cleanup that went by the prefix
        // alone would delete another user's archive.
        sandbox.WriteFile(kWorkspace + "Работа_Иван_Петров_DirMyDoc.zip", "other");
    }
};

TEST_F(SaveTest, StopsBeforeDeletingAnythingWhenTheConfigurationCannotBeSaved) {
    // Each row must be refused with its own message. A mask of blanks counts as none. In
    // "C:\\a.txt;;1:\\b.txt" the empty item is passed over, and the complaint is about "1:", which
    // is a digit and not a drive letter.
    const struct {
        Configuration configuration;
        const char* message;
    } cases[] = {
        {Fields({{&Configuration::filemydoc, "\\Отчёты"}}),
         "Не указана маска файлов для синхронизации"},
        {Fields({{&Configuration::filedr, "D:\\Проекты"}, {&Configuration::mask, "  "}}),
         "Не указана маска файлов для синхронизации"},
        {Fields({{&Configuration::dirdr, "C:\\Work;\\\\server\\share\\Папка"}}),
         "Путь \\\\server\\share\\Папка нельзя сохранить: нужна буква диска"},
        {Fields({{&Configuration::filedr, "Проекты"}, {&Configuration::mask, "*.doc"}}),
         "Путь Проекты нельзя сохранить: нужна буква диска"},
        {Fields({{&Configuration::files, "C:\\a.txt;;1:\\b.txt"}}),
         "Путь 1:\\b.txt нельзя сохранить: нужна буква диска"},
        {Fields({{&Configuration::dirdr, "C:\\Work;q:\\Данные"}}),
         "Путь q:\\Данные нельзя сохранить: диск q: не подключён на этом компьютере"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Written anew for every row, so each refusal is tested against the same three files.
        OldSet();
        state.configuration = c.configuration;
        ui = {};
        Save(state, ui);
        EXPECT_EQ(ui.messages, Names{c.message});
        EXPECT_EQ(FilesIn(kWorkspace),
                  (Names{"Работа_Иван_DirAll_Q.zip", "Работа_Иван_DirMyDoc.zip",
                         "Работа_Иван_Петров_DirMyDoc.zip"}));
    }

    // The configuration is still that of the last row, with its unconnected drive q:, yet only the
    // missing path may be reported. This pins the order: the save path is checked before the
    // drives.
    state.settings.dirsave = "";
    ui = {};
    Save(state, ui);
    EXPECT_EQ(ui.messages, Names{"Не указан путь сохранения на локальном компьютере"});
}

TEST_F(SaveTest, WritesEachKindWithItsManifestAndStatus) {
    sandbox.WriteFile("C:\\home\\user\\Documents\\Отчёты\\март.txt", "март");
    sandbox.WriteFile("C:\\home\\user\\Documents\\Отчёты\\Старые\\январь.doc", "январь");
    sandbox.WriteFile("C:\\home\\user\\Documents\\Письма\\письмо.doc", "письмо");
    sandbox.WriteFile("C:\\Data\\a.txt", "a");
    sandbox.WriteFile("C:\\Work\\b.txt", "b");
    sandbox.WriteFile("D:\\Фото\\лето.jpg", "jpg");
    sandbox.WriteFile("D:\\Проекты\\план.doc", "план");
    sandbox.WriteFile("D:\\Проекты\\план.txt", "не нужен");
    sandbox.WriteFile("C:\\a.txt", "1");
    sandbox.WriteFile("C:\\b.txt", "2");
    sandbox.WriteFile("D:\\c.txt", "3");
    // The first item on a drive sets the spelling of its key: "c:\\Data" comes before "C:\\Work",
    // so both go into DirAll_c.zip. The mask applies to filemydoc and filedr but not to the folder
    // kinds, which take every file.
    state.configuration =
        Fields({{&Configuration::dirmydoc, "\\Отчёты;\\Отчёты\\Старые;\\Нет такой"},
                {&Configuration::dirdr, "c:\\Data;D:\\Фото;C:\\Work"},
                {&Configuration::filemydoc, "*.*"},
                {&Configuration::filedr, "D:\\Проекты"},
                {&Configuration::mask, "*.doc"},
                {&Configuration::files, "c:\\a.txt;c:\\b.txt;d:\\c.txt"}});
    OldSet();

    // One missing folder is enough for Failed, even though all the archives below are written.
    EXPECT_EQ(Save(state, ui), CommandOutcome::Failed);

    // A folder this computer lacks is named; everything else is saved.
    EXPECT_EQ(ui.messages, Names{"Сохранено не всё: на этом компьютере нет\n"
                                 "папка C:\\home\\user\\Documents\\Нет такой"});
    // The old DirAll_Q.zip is gone, since no item names that drive, while the other user's file
    // stays. The names are in byte order: "." sorts before "_", and "D" before "c".
    EXPECT_EQ(
        FilesIn(kWorkspace),
        (Names{"Работа_Иван_DirAll.ini", "Работа_Иван_DirAll_D.zip", "Работа_Иван_DirAll_c.zip",
               "Работа_Иван_DirMyDoc.zip", "Работа_Иван_Files.ini", "Работа_Иван_FilesAll.ini",
               "Работа_Иван_FilesAll_D.zip", "Работа_Иван_FilesMyDoc.zip",
               "Работа_Иван_Files_c.zip", "Работа_Иван_Files_d.zip", "Работа_Иван_SetIndex.idx",
               "Работа_Иван_Петров_DirMyDoc.zip"}));
    // Overlapping items store a file once; a missing folder adds nothing.
    EXPECT_EQ(Entries(Member("DirMyDoc.zip")),
              (Names{"Отчёты/Старые/январь.doc", "Отчёты/март.txt"}));
    // Entry names leave out the drive, which is known only from the archive's key.
    EXPECT_EQ(Entries(Member("DirAll_c.zip")), (Names{"Data/a.txt", "Work/b.txt"}));
    EXPECT_EQ(Entries(Member("DirAll_D.zip")), Names{"Фото/лето.jpg"});
    // "*.*" takes in the whole of My Documents, and the mask "*.doc" then drops март.txt.
    EXPECT_EQ(Entries(Member("FilesMyDoc.zip")),
              (Names{"Отчёты/Старые/январь.doc", "Письма/письмо.doc"}));
    EXPECT_EQ(Entries(Member("FilesAll_D.zip")), Names{"Проекты/план.doc"});
    EXPECT_EQ(Entries(Member("Files_c.zip")), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(Entries(Member("Files_d.zip")), Names{"c.txt"});
    // One key per line with CRLF ends, in the order the configuration first names the drives: c
    // comes before D here, unlike in the file listing above.
    EXPECT_EQ(sandbox.ReadFile(Member("DirAll.ini")), "c\r\nD\r\n");
    EXPECT_EQ(sandbox.ReadFile(Member("Files.ini")), "c\r\nd\r\n");

    // The kinds are packed in a fixed order, and drives within a kind in configuration order. The
    // two My Documents kinds are announced without ".zip".
    EXPECT_EQ(ui.statuses, (Names{"Проверяю есть ли новая версия ", "Составляю список файлов",
                                  "Архивация файла DirMyDoc", "Архивация файла DirAll_c.zip",
                                  "Архивация файла DirAll_D.zip", "Архивация файла FilesMyDoc",
                                  "Архивация файла FilesAll_D.zip", "Архивация файла Files_c.zip",
                                  "Архивация файла Files_d.zip", "Жду нажатия клавиши"}));
    // One bar for all the archives, full at the end.
    EXPECT_TRUE(ui.OneBarMovingForward()) << ::testing::PrintToString(ui.progressPositions);
    EXPECT_EQ(ui.LastProgressPosition(), ui.LastProgressRange());
    EXPECT_TRUE(ui.unscripted.empty());
    // The busy state has to be released after a Failed outcome too, or every later long command
    // would be refused.
    EXPECT_FALSE(state.busy);
}

TEST_F(SaveTest, CreatesTheWorkspaceFolderAndNeedsNoMaskForSingleFiles) {
    // Neither folder level exists yet and the path has no closing backslash; Save must cope with
    // both.
    state.settings.dirsave = "E:\\Новая\\Папка";
    sandbox.WriteFile("C:\\a.txt", "1");
    state.configuration = Fields({{&Configuration::files, "C:\\a.txt"}});

    Save(state, ui);

    EXPECT_EQ(ui.messages, Names{"all ok"});
    EXPECT_EQ(
        FilesIn("E:\\Новая\\Папка\\"),
        (Names{"Работа_Иван_Files.ini", "Работа_Иван_Files_C.zip", "Работа_Иван_SetIndex.idx"}));
}

TEST_F(SaveTest, ADroppedDriveKeyLeavesNoArchiveOfIt) {
    sandbox.WriteFile("C:\\Work\\a.txt", "a");
    sandbox.WriteFile("D:\\Photo\\b.jpg", "b");
    state.configuration = Fields({{&Configuration::dirdr, "C:\\Work;D:\\Photo"}});
    Save(state, ui);
    // Asserted so that the archive's absence after the next Save proves a removal, not that it was
    // never written.
    ASSERT_TRUE(platform::FileExists(Member("DirAll_D.zip")));

    state.configuration.dirdr = "C:\\Work";
    Save(state, ui);
    EXPECT_EQ(FilesIn(kWorkspace), (Names{"Работа_Иван_DirAll.ini", "Работа_Иван_DirAll_C.zip",
                                          "Работа_Иван_SetIndex.idx"}));

    // A kind whose field is now blank leaves nothing either, but the index of an empty set.
    state.configuration.dirdr = " ";
    // A field of blanks counts as no items, so the manifest DirAll.ini has to go along with the
    // last archive.
    Save(state, ui);
    EXPECT_EQ(FilesIn(kWorkspace), Names{"Работа_Иван_SetIndex.idx"});
}

TEST_F(SaveTest, TheUserDefaultGetsArchivesWithoutPasswordAndASetOfItsOwn) {
    state.session = {"Default", "", "Работа"};
    sandbox.WriteFile("C:\\home\\user\\Documents\\a.txt", "a");
    state.configuration = Fields({{&Configuration::dirmydoc, "*.*"}});
    Save(state, ui);
    EXPECT_EQ(FilesIn(kWorkspace),
              (Names{"Работа_Default_DirMyDoc.zip", "Работа_Default_SetIndex.idx"}));
    // No password is passed to unzip, so an encrypted entry could not be tested and the exit code
    // would not be zero.
    const auto tested = test::RunCommand(
        "unzip -tqq " + test::ShellQuote(sandbox.Host(kWorkspace + "Работа_Default_DirMyDoc.zip")));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

TEST_F(SaveTest, FoldersReachedThroughLinksAreSavedAndALinkBackIsNotFollowed) {
    const std::string docs = "C:\\home\\user\\Documents\\";
    sandbox.WriteFile("E:\\Проекты\\план.txt", "план");
    sandbox.WriteFile(docs + "свой.txt", "свой");
    // ASSERT_EQ returns from the lambda only, so after a failed link the test itself still runs on
    // to Save.
    const auto link = [&](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(sandbox.Host(target).c_str(), sandbox.Host(at).c_str()), 0) << at;
    };
    link("E:\\Проекты", docs + "Проекты");
    link("E:\\Проекты", docs + "Ещё раз"); // two links to one folder: both count
    link(docs, "E:\\Проекты\\назад");      // back to a folder the search is already in
    state.configuration = Fields({{&Configuration::dirmydoc, "*.*"}});

    Save(state, ui);

    EXPECT_EQ(ui.messages, Names{"all ok"});
    // No entry lies under "назад". Had that link been followed, the search would run
    // Проекты/назад/Проекты and so on without end.
    EXPECT_EQ(Entries(Member("DirMyDoc.zip")),
              (Names{"Ещё раз/план.txt", "Проекты/план.txt", "свой.txt"}));
}

TEST_F(SaveTest, IsRefusedWhileAnotherLongCommandRuns) {
    state.configuration = Fields({{&Configuration::files, "C:\\a.txt"}});
    // Keeps the state busy for the rest of the test.
    const LongCommand running(state);
    Save(state, ui);
    EXPECT_EQ(ui.statuses, Names{"Подождите: уже идёт другая операция"});
    EXPECT_TRUE(ui.messages.empty());
    // The refusal comes before any work on disk: even the workspace folder has not been created.
    EXPECT_FALSE(platform::FolderExists(kWorkspace));
}

} // namespace
} // namespace kortel
