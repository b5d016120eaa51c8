/*
 * Runs Synchronize from end to end on sandboxed drives and checks what the user would see and find
 * afterwards. Most tests write files, fill in a configuration, let Save pack the set, alter the
 * files or the archives, and then compare messages, status texts and file contents after
 * Synchronize. The user interface object collects what it is told, so it is replaced between runs
 * to keep one run's messages out of the next check. The last test needs no sandbox: it passes
 * lists of server names to ChooseListedMembers and compares the choice.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/FetchSet.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "platform/Error.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "support/BytesRead.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::kWorkspace;
using Names = std::vector<std::string>;

// Ends with a backslash so that relative names can be appended directly. Entries of dirmydoc begin
// with one of their own, and the two are expected to join as one: "\Proj" is reported as this path
// followed by "Proj".
const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
// The whole message of a run with nothing to report. When files were not restored, further lines
// follow the same words, so comparing the complete list also shows that none were left out.
constexpr char kDone[] = "Все синхронизировано";

class SynchronizeTest : public FlowTest {
protected:
    // The recorder is set through a free function and outlives the test object, while the launch
    // test's recorder refers to a local vector. Left in place, it would write to a vector that no
    // longer exists.
    void TearDown() override { platform::SetLaunchRecorderForTesting({}); }

    // Saves the configuration as it stands (ending with `saved`), then changes what the test
    // changes, with a fresh screen for the Synchronize that follows.
    void SaveThenChange(const std::function<void()>& change, const std::string& saved = "all ok") {
        Save(state, ui);
        // A failed ASSERT returns only from this helper: `change` is then not run and the screen
        // is not cleared, but the calling test goes on. The first failure reported is the one to
        // look at.
        ASSERT_EQ(ui.messages, Names{saved});
        change();
        ui = {};
    }

    std::string MyDoc(const std::string& relative) const {
        return sandbox.ReadFile(kMyDocuments + relative);
    }
};

TEST_F(SynchronizeTest, RestoresEveryKindOverTheFilesThereInItsOrder) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план");
    sandbox.WriteFile(kMyDocuments + "Проект\\общий.doc", "из DirMyDoc");
    sandbox.WriteFile("C:\\Work\\a.txt", "a");
    sandbox.WriteFile("D:\\Проекты\\b.doc", "b");
    sandbox.WriteFile("E:\\один.txt", "один");
    // One field for each kind of archive, so that the order of unpacking shows in the statuses.
    // The drive letter of a single file is kept as typed: "e:\один.txt" is packed into
    // Files_e.zip, while "C:\Work" gives DirAll_C.zip.
    state.configuration = Fields({{&Configuration::dirmydoc, "\\Проект"},
                                  {&Configuration::filemydoc, "*.*"},
                                  {&Configuration::mask, "*.doc"},
                                  {&Configuration::dirdr, "C:\\Work"},
                                  {&Configuration::filedr, "D:\\Проекты"},
                                  {&Configuration::files, "e:\\один.txt"}});
    SaveThenChange([&] {
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён");
        // In no archive, and dirdel is not set, so unpacking over the folder must leave it there.
        sandbox.WriteFile(kMyDocuments + "Проект\\лишний.txt", "остаётся");
        ::unlink(sandbox.Host("C:\\Work\\a.txt").c_str());
        // Written first and made read-only afterwards; Synchronize has to replace even a file
        // whose mode forbids writing.
        sandbox.WriteFile("D:\\Проекты\\b.doc", "изменён");
        ::chmod(sandbox.Host("D:\\Проекты\\b.doc").c_str(), 0444);
        ::unlink(sandbox.Host("E:\\один.txt").c_str());
    });

    Synchronize(state, ui);

    EXPECT_EQ(ui.messages, Names{kDone});
    EXPECT_EQ(MyDoc("Проект\\план.txt"), "план");
    EXPECT_EQ(MyDoc("Проект\\лишний.txt"), "остаётся");
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\a.txt"), "a");
    EXPECT_EQ(sandbox.ReadFile("D:\\Проекты\\b.doc"), "b");
    EXPECT_EQ(sandbox.ReadFile("E:\\один.txt"), "один");
    // Compared exactly, including the space that ends the first status and the one for
    // FilesMyDoc.zip.
    EXPECT_EQ(ui.statuses,
              (Names{"Проверяю есть ли новая версия ", "Извлекаю файлы из DirMyDoc.zip",
                     "Извлекаю файлы из FilesMyDoc.zip ", "Извлекаю файлы из DirAll_C.zip",
                     "Извлекаю файлы из FilesAll_D.zip", "Извлекаю файлы из Files_e.zip",
                     "Жду нажатия клавиши"}));
    // One bar serves all five archives: it may not start again for each of them, and it must end
    // at its full range.
    EXPECT_TRUE(ui.OneBarMovingForward()) << ::testing::PrintToString(ui.progressPositions);
    EXPECT_EQ(ui.LastProgressPosition(), ui.LastProgressRange());
    EXPECT_EQ(ui.hideToTrayCalls, 0);
}

TEST_F(SynchronizeTest, AFileSavedPrivateComesBackPrivate) {
    const std::string host = sandbox.WriteFile(kMyDocuments + "Проект\\пароли.txt", "тайна");
    ::chmod(host.c_str(), 0600);
    state.configuration = Fields({{&Configuration::dirmydoc, "\\Проект"}});
    SaveThenChange([&] {
        sandbox.WriteFile(kMyDocuments + "Проект\\пароли.txt", "изменён");
        ::chmod(host.c_str(), 0644);
    });

    // With this mask a file created with 0666 comes out as 0644, so 0600 below can only come from
    // the saved mode. The mask belongs to the whole process and is put back before the first
    // check, so a failure cannot carry it into other tests.
    const mode_t saved = ::umask(022);
    Synchronize(state, ui);
    ::umask(saved);

    EXPECT_EQ(ui.messages, Names{kDone});
    EXPECT_EQ(MyDoc("Проект\\пароли.txt"), "тайна");
    struct stat info {};
    ASSERT_EQ(::stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SynchronizeTest, AfterASynchronizeTheNextReadsOnlyTheFilesChangedSince) {
    // 2097152 bytes. Random bytes hardly compress, so the archive is about as large as the file,
    // and reading either one through stands out in the count. The fixed seed gives the same bytes
    // on each run.
    constexpr std::size_t kBig = 2 << 20;
    std::mt19937 random(7);
    std::string noise(kBig, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const std::string big = sandbox.WriteFile("D:\\Данные\\шум.bin", noise);
    sandbox.WriteFile("D:\\Данные\\a.txt", "a");
    state.configuration = Fields({{&Configuration::dirdr, "D:\\Данные"}});
    SaveThenChange([] {});
    // The files as the first Synchronize finds them hold their entries: read, and recorded
    // once the file system's clock has moved on past their last change.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The counter only grows, so each measurement is the difference from a value taken just before
    // the run.
    std::uint64_t read = test::BytesReadSoFar();
    Synchronize(state, ui);
    EXPECT_GE(test::BytesReadSoFar() - read, kBig);
    EXPECT_TRUE(std::filesystem::exists(sandbox.Host("C:\\home\\user\\.cache\\kortel\\restored")));

    ui = {};
    read = test::BytesReadSoFar();
    Synchronize(state, ui);
    EXPECT_EQ(ui.messages, Names{kDone});
    // 524288 bytes leave room for small files and archive directories, but not for reading the big
    // file or its archive through.
    EXPECT_LT(test::BytesReadSoFar() - read, kBig / 4);

    // One byte changed in place, its time put back: read, found changed, and restored.
    struct stat before {};
    ASSERT_EQ(::stat(big.c_str(), &before), 0);
    // Flips one bit, which keeps the size. With the modification time put back as well, size and
    // time alone would call the file unchanged.
    noise[kBig / 2] ^= 1;
    sandbox.WriteFile("D:\\Данные\\шум.bin", noise);
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
    ui = {};
    Synchronize(state, ui);
    EXPECT_EQ(ui.messages, Names{kDone});
    // The same flip again returns the buffer to the bytes that were saved, ready for the
    // comparison.
    noise[kBig / 2] ^= 1;
    EXPECT_TRUE(sandbox.ReadFile("D:\\Данные\\шум.bin") == noise);
}

TEST_F(SynchronizeTest, WithoutAWorkspaceFolderAndOfflineThereIsNothingToUnpack) {
    // An empty folder setting is no error here: the run ends with the same message as a complete
    // one.
    state.settings.dirsave = "";
    Synchronize(state, ui);
    EXPECT_EQ(ui.messages, Names{kDone});
}

TEST_F(SynchronizeTest, AManifestLineThatIsNoDriveLetterStopsBeforeAnythingIsTouched) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план");
    state.configuration = Fields({{&Configuration::dirmydoc, "*.*"}});
    // Deletion is on and the set holds DirMyDoc.zip, so a file that keeps its changed text shows
    // that the manifest is checked before both deleting and unpacking.
    state.configuration.dirdel = true;
    SaveThenChange([&] {
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён");
        // Without an index the altered manifest reaches the check of its lines; with one it would
        // already be refused as a changed member.
        AsOlderInstallationsSet();
    });
    // Lines as the file holds them (Windows-1251) and as the message shows them.
    const std::pair<std::string, std::string> lines[] = {
        {"CD", "CD"}, {"1", "1"}, {"\\", "\\"}, {"..", ".."}, {"\xC4", "Д"}};
    for (const auto& [bytes, shown] : lines) {
        SCOPED_TRACE(shown);
        // A valid line comes first, so one good drive must not let the bad line after it through.
        // The file is rewritten whole for each case, so earlier bad lines do not pile up.
        sandbox.WriteFile(Member("FilesAll.ini"), "C\r\n" + bytes + "\r\n");
        ui = {};
        Synchronize(state, ui);
        EXPECT_EQ(ui.messages,
                  Names{"Неверная строка в файле " + Member("FilesAll.ini") + ": " + shown});
        EXPECT_EQ(MyDoc("Проект\\план.txt"), "изменён");
    }
}

TEST_F(SynchronizeTest, AMissingDamagedOrUnmappedArchiveIsToldAndTheOthersComeBack) {
    sandbox.WriteFile("C:\\Work\\a.txt", "a");
    sandbox.WriteFile("D:\\Data\\d.txt", "d");
    sandbox.WriteFile("E:\\Фото\\e.jpg", "e");
    sandbox.WriteFile("C:\\one.txt", "1");
    state.configuration = Fields({{&Configuration::dirdr, "C:\\Work;D:\\Data;E:\\Фото"},
                                  {&Configuration::files, "C:\\one.txt"}});
    std::string dirAllE;
    SaveThenChange([&] {
        sandbox.WriteFile("C:\\one.txt", "изменён");
        sandbox.WriteFile("C:\\Work\\a.txt", "изменён");
        AsOlderInstallationsSet();
        std::string damaged = sandbox.ReadFile(Member("DirAll_D.zip"));
        // The end record of a ZIP file without a comment takes 22 bytes, so cutting 30 removes it
        // and also the last 8 bytes of the directory before it.
        damaged.resize(damaged.size() - 30); // the end of its directory is gone
        sandbox.WriteFile(Member("DirAll_D.zip"), damaged);
        dirAllE = sandbox.ReadFile(Member("DirAll_E.zip"));
        ::unlink(sandbox.Host(Member("DirAll_E.zip")).c_str());
    });

    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& told = ui.messages[0];
    // Only the start is compared, because the reason that follows the archive's name is left open
    // here.
    EXPECT_EQ(told.rfind("Синхронизировано не всё:\nDirAll_D.zip: ", 0), 0u) << told;
    EXPECT_NE(told.find("\nDirAll_E.zip: архив не найден"), std::string::npos) << told;
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\a.txt"), "a");
    // Files_C.zip is unpacked after the DirAll archives, so this file shows that the run went on
    // past both failures.
    EXPECT_EQ(sandbox.ReadFile("C:\\one.txt"), "1");
    EXPECT_FALSE(state.busy);

    // A drive that this computer does not map is named; the rest still comes back.
    std::vector<platform::DriveMapping> drives = platform::DriveMap();
    // The archive of E is put back below, so the missing drive is now the only thing wrong with
    // it. DirAll_D.zip stays damaged, which is why the run still fails and E is not on the first
    // line of the list.
    std::erase_if(drives, [](const platform::DriveMapping& d) { return d.letter == 'E'; });
    platform::SetDriveMap(drives);
    sandbox.WriteFile(Member("DirAll_E.zip"), dirAllE);
    sandbox.WriteFile("C:\\one.txt", "снова");
    ui = {};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("\nDirAll_E.zip: диск E: не подключён на этом компьютере"),
              std::string::npos)
        << ui.messages[0];
    EXPECT_EQ(sandbox.ReadFile("C:\\one.txt"), "1");
}

TEST_F(SynchronizeTest, DeletesTheConfiguredMyDocumentsFoldersBeforeUnpacking) {
    sandbox.WriteFile(kMyDocuments + "Proj\\a.txt", "a");
    sandbox.WriteFile(kMyDocuments + "Mail\\m.txt", "m");
    sandbox.WriteFile(kMyDocuments + "Другое\\d.txt", "d");
    state.configuration = Fields({{&Configuration::dirmydoc, "\\Proj;*.*;\\Mail"}});
    state.configuration.dirdel = true;
    SaveThenChange([&] {
        // Unpacking alone leaves extra files where they are, so their absence afterwards proves
        // that the folders were really deleted first.
        sandbox.WriteFile(kMyDocuments + "Proj\\лишний.txt", "x");
        sandbox.WriteFile(kMyDocuments + "Mail\\лишний.txt", "x");
    });

    Synchronize(state, ui);

    EXPECT_EQ(ui.messages, Names{kDone});
    EXPECT_EQ(FilesIn(kMyDocuments + "Proj\\"), Names{"a.txt"});
    EXPECT_EQ(FilesIn(kMyDocuments + "Mail\\"), Names{"m.txt"});
    EXPECT_EQ(MyDoc("Другое\\d.txt"), "d");
    // Status 0 is the check for a new version; 1 and 2 are the deletions, in the order of the
    // configuration and ahead of any unpacking.
    EXPECT_EQ(Names(ui.statuses.begin() + 1, ui.statuses.begin() + 3),
              (Names{"Удаляю файлы из " + kMyDocuments + "Proj",
                     "Удаляю файлы из " + kMyDocuments + "Mail"}));

    // "*.*" alone: the whole of My Documents, without a status text.
    state.configuration.dirmydoc = "*.*";
    Save(state, ui);
    sandbox.WriteFile(kMyDocuments + "лишний.txt", "x");
    ui = {};
    Synchronize(state, ui);
    EXPECT_EQ(ui.messages, Names{kDone});
    EXPECT_EQ(FilesIn(kMyDocuments), (Names{"Mail", "Proj", "Другое"}));
    EXPECT_EQ(ui.statuses[1], "Извлекаю файлы из DirMyDoc.zip");

    // Without DirMyDoc.zip nothing is deleted.
    ::unlink(sandbox.Host(Member("DirMyDoc.zip")).c_str());
    // With the archive gone, nothing could bring back what a deletion took, so this file has to
    // survive.
    sandbox.WriteFile(kMyDocuments + "лишний.txt", "x");
    ui = {};
    Synchronize(state, ui);
    EXPECT_EQ(MyDoc("лишний.txt"), "x");
}

TEST_F(SynchronizeTest, DeletesNothingUnlessDirMyDocReadsThroughWithThePassword) {
    sandbox.WriteFile(kMyDocuments + "Proj\\a.txt", test::TextBytes(200000, 1));
    sandbox.WriteFile(kMyDocuments + "Proj\\b.txt", "b");
    state.session.Password = "секрет";
    state.configuration = Fields({{&Configuration::dirmydoc, "\\Proj"}});
    state.configuration.dirdel = true;
    SaveThenChange([&] {
        sandbox.WriteFile(kMyDocuments + "Proj\\лишний.txt", "x");
        AsOlderInstallationsSet(); // no index: the archives' own password check is what is met
    });

    // Another password at the session: the one typed at the check's prompt serves the
    // unpacking too, without a second prompt.
    state.session.Password = "другой";
    // Exactly one answer is supplied, so a second prompt during unpacking would find none.
    ui.passwordAnswers = {"секрет"};
    Synchronize(state, ui);
    EXPECT_EQ(ui.messages, Names{kDone});
    EXPECT_EQ(ui.passwordPrompts.size(), 1u);
    EXPECT_EQ(FilesIn(kMyDocuments + "Proj\\"), (Names{"a.txt", "b.txt"}));

    // The prompts cancelled: nothing is deleted, nothing restored, and the end says so.
    sandbox.WriteFile(kMyDocuments + "Proj\\лишний.txt", "x");
    sandbox.WriteFile(kMyDocuments + "Proj\\b.txt", "изменён");
    // The fresh screen has no answers, which makes the prompts count as cancelled. The password
    // typed in the run before was not kept for the session, or this run would succeed.
    ui = {};
    Synchronize(state, ui);
    // The 2 counts both entries of the archive, a.txt as well, although that file still holds its
    // saved text.
    EXPECT_EQ(ui.messages,
              (Names{"Архив DirMyDoc.zip повреждён или пароль неверен: папки не удалены",
                     "Все синхронизировано\nНе восстановлено файлов: 2\n"
                     "DirMyDoc.zip: 2 — пароль не введён"}));
    EXPECT_EQ(MyDoc("Proj\\лишний.txt"), "x");
    EXPECT_EQ(MyDoc("Proj\\b.txt"), "изменён");

    // Damaged data: nothing is deleted, and the unpacking tells the archive's error (of the
    // entry of a file changed here: one that holds its entry already is not read again).
    sandbox.WriteFile(kMyDocuments + "Proj\\a.txt", "изменён");
    std::string bytes = sandbox.ReadFile(Member("DirMyDoc.zip"));
    for (size_t i = 2000; i < 2100; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    sandbox.WriteFile(Member("DirMyDoc.zip"), bytes);
    // The right password again, so that only the damaged bytes can stop this run.
    state.session.Password = "секрет";
    ui = {};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], "Архив DirMyDoc.zip повреждён или пароль неверен: папки не удалены");
    EXPECT_EQ(ui.messages[1].rfind("Синхронизировано не всё:\nDirMyDoc.zip: ", 0), 0u)
        << ui.messages[1];
    EXPECT_EQ(MyDoc("Proj\\лишний.txt"), "x");
}

TEST_F(SynchronizeTest, NeverDeletesAFolderHoldingTheWorkspaceOrReachedThroughALink) {
    sandbox.WriteFile(kMyDocuments + "Обмен\\a.txt", "a");
    sandbox.WriteFile(kMyDocuments + "Ссылка\\b.txt", "b");
    sandbox.WriteFile("E:\\Цель\\c.txt", "c");
    sandbox.WriteFile(kMyDocuments + "Верх\\d.txt", "d");
    state.settings.dirsave = kMyDocuments + "Обмен\\Архивы";
    // Each entry meets a different refusal: the first holds the workspace folder, the second is a
    // link, and the third contains "..", which is refused although the path leads back to a folder
    // inside My Documents.
    state.configuration = Fields({{&Configuration::dirmydoc, "\\Обмен;\\Связь;\\Верх\\..\\Верх"}});
    state.configuration.dirdel = true;
    SaveThenChange(
        [&] {
            // Made only after Save, which therefore found no such folder and ended with the
            // message passed below as the expected one.
            ASSERT_EQ(::symlink(sandbox.Host("E:\\Цель").c_str(),
                                sandbox.Host(kMyDocuments + "Связь").c_str()),
                      0);
        },
        "Сохранено не всё: на этом компьютере нет\nпапка " + kMyDocuments + "Связь");

    Synchronize(state, ui);

    const std::string& folder = kMyDocuments;
    // The refusals come in the order of the configuration, and none of them stops the run: it
    // still unpacks and ends as complete.
    EXPECT_EQ(
        ui.messages,
        (Names{"Папка " + folder + "Обмен не удалена: в ней лежит папка программы или сохранения",
               "Папка " + folder + "Связь не удалена: на пути к ней символическая ссылка",
               "Папка " + folder + "Верх\\..\\Верх не удалена: она вне папки «Мои документы»",
               kDone}));
    EXPECT_EQ(sandbox.ReadFile("E:\\Цель\\c.txt"), "c");
    EXPECT_TRUE(test::HostExists(sandbox.Host(kMyDocuments + "Связь")));
    EXPECT_EQ(MyDoc("Обмен\\a.txt"), "a");
}

TEST_F(SynchronizeTest, AtTheEndOpensTheLaunchFileAndHidesWhenAsked) {
    std::vector<std::string> opened;
    // Takes the place of really opening the file and reports success; the last argument of the
    // request is the path on the host.
    platform::SetLaunchRecorderForTesting([&](const platform::LaunchRequest& request) {
        opened.push_back(request.arguments.back());
        return true;
    });
    sandbox.WriteFile("C:\\Work\\start.txt", "go");
    state.configuration = Fields({{&Configuration::exec, "C:\\Work\\start.txt"}});

    Synchronize(state, ui);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ui.hideToTrayCalls, 0);

    // This flag governs both steps: without it the run above neither opened the launch file nor
    // hid the window.
    state.configuration.exectray = true;
    ui = {};
    ui.questionAnswers = {true}; // "Открывать" (flows/LaunchConfirmation.h)
    Synchronize(state, ui);
    EXPECT_EQ(opened, Names{sandbox.Host("C:\\Work\\start.txt")});
    EXPECT_EQ(ui.hideToTrayCalls, 1);
    // Hiding has to be the last thing logged, after the messages and the question about opening.
    EXPECT_EQ(ui.log.back(), "HideToTray");

    // Nothing to open: it still hides.
    state.configuration.exec = "";
    ui = {};
    Synchronize(state, ui);
    // The list is not cleared between runs, so 1 means that only the run before opened anything.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(ui.hideToTrayCalls, 1);
}

TEST_F(SynchronizeTest, IsRefusedWhileAnotherLongCommandRuns) {
    // Holds the busy state until the end of the test. The refusal is shown as a status text, not
    // as a message.
    const LongCommand running(state);
    Synchronize(state, ui);
    EXPECT_EQ(ui.statuses, Names{"Подождите: уже идёт другая операция"});
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ChooseListedMembersTest, TakesTheSetsOwnSafeNamesAndPrefersTheFormSaveWrites) {
    // "Работа_Иван_" escaped, as Save stores it on the server.
    const std::string escaped = "#H!F!e!J!q!F_#N!D!F!Y_";
    // In order: the escaped form wins over the plain one, whichever is listed first; exact
    // capitals win over "dirmydoc.zip"; names differing only in case count as one member; and
    // nothing is taken from a longer user name, the configuration file, a partial upload or
    // another configuration.
    const struct {
        Names listed;
        Names chosen; // server names
    } cases[] = {
        {{escaped + "DirMyDoc.zip", "Работа_Иван_DirMyDoc.zip"}, {escaped + "DirMyDoc.zip"}},
        {{"Работа_Иван_DirMyDoc.zip", escaped + "DirMyDoc.zip"}, {escaped + "DirMyDoc.zip"}},
        {{escaped + "dirmydoc.zip", escaped + "DirMyDoc.zip", escaped + "DirAll.ini"},
         {escaped + "DirMyDoc.zip", escaped + "DirAll.ini"}},
        {{escaped + "Files_C.zip", escaped + "Files_c.zip"}, {escaped + "Files_C.zip"}},
        {{escaped + "Петров_DirMyDoc.zip", "Работа.conf", escaped + "DirMyDoc~dzip.kortel-part",
          "Другая_Иван_DirMyDoc.zip"},
         {}},
    };
    for (const auto& c : cases) {
        Names chosen;
        for (const ListedMember& member : ChooseListedMembers(c.listed, "Работа_Иван_"))
            chosen.push_back(member.serverName);
        // Compares the order too: members come out as the server listed them.
        EXPECT_EQ(chosen, c.chosen);
    }

    // Names that could lead outside the workspace folder are passed over.
    for (const std::string prefix : {"a:b_Иван_", "a..b_Иван_",
                                     "a\x01"
                                     "b_Иван_"})
        EXPECT_TRUE(ChooseListedMembers({prefix + "DirMyDoc.zip"}, prefix).empty()) << prefix;
    // A plain name with no escaped twin is accepted, and its local name is the same text.
    EXPECT_EQ(ChooseListedMembers({"Работа_Иван_DirMyDoc.zip"}, "Работа_Иван_")[0].localName,
              "Работа_Иван_DirMyDoc.zip");
}

} // namespace
} // namespace kortel
