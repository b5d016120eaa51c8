// The undo of Synchronize: the backups a run keeps in the XDG data home, putting a run back
// (after a whole run, a run cut short and `dirdel`), the five runs kept, the settings, and
// the question before replacing files that are newer on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "flows/SynchronizeOptions.h"
#include "flows/Undo.h"
#include "flows/UndoJournal.h"
#include "flows/UndoRuns.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "support/OtherAccount.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::Fields;
using test::FlowTest;
using Names = std::vector<std::string>;

const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
constexpr char kDone[] = "Все синхронизировано";

// Every file (with its bytes) and folder below a host folder, by relative path.
using Tree = std::map<std::string, std::string>;
// Folders get a trailing slash in their key, so an empty folder left behind or lost shows up as a
// difference. File modes are not recorded; a test that cares about them has to call stat itself. A
// missing root ends the loop at once and gives an empty tree.
Tree Snapshot(const std::string& root) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_directory())
            tree[relative + "/"] = "";
        else
            tree[relative] = test::ReadHost(it->path().string());
    }
    return tree;
}

// Equal inode numbers before and after show that a file was moved or left alone, while a copy made
// beside it would have its own. lstat looks at a link itself, not its target. On failure the test
// is marked failed and 0 comes back from the zeroed struct.
ino_t Inode(const std::string& host) {
    struct stat info {};
    EXPECT_EQ(::lstat(host.c_str(), &info), 0) << host;
    return info.st_ino;
}

// Fixture for the cycle these tests share: SaveSet packs the configured folders, the test then
// changes the files on disk, Synchronize replaces them from the archives and keeps a run, and Undo
// puts the run back. Runs, UndoRoot and Kept look at what lies in the undo folder between the
// steps.
class UndoTest : public FlowTest {
protected:
    UndoTest() { state.configuration = Fields({{&Configuration::dirmydoc, "\\Проект"}}); }

    // ASSERT_EQ leaves only this helper when it fails; the calling test goes on. Clearing ui drops
    // the messages of Save, so that later checks see those of Synchronize alone.
    void SaveSet() {
        ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded);
        ui = {};
    }

    // The run folders kept, oldest first.
    std::vector<UndoRunFolder> Runs() const { return ListUndoRuns(UndoRoots()); }

    std::string UndoRoot() const {
        return sandbox.Root() + "/c/home/user/.local/share/kortel/undo";
    }

    std::string Host(const std::string& logical) const { return sandbox.Host(logical); }

    // Where a run keeps the old version of a file of drive C: below its logical path.
    std::string Kept(const UndoRunFolder& run, const std::string& logical) const {
        // Swaps the host folder of the drive for the drive letter. With C: at ROOT/c, the file
        // ROOT/c/home/user/Documents/Проект/план.txt is kept as
        // RUN/C/home/user/Documents/Проект/план.txt.
        return run.host + "/C" + Host(logical).substr(sandbox.DriveHost('C').size());
    }

    // Starts from a fresh ui, so after the call ui.messages holds what the undo said and nothing
    // from the run before. Answers scripted earlier are dropped as well.
    CommandOutcome Undo() {
        ui = {};
        return UndoLastSynchronize(state, ui);
    }
};

TEST_F(UndoTest, UndoAfterSynchronizeBringsBackEveryReplacedFileAndRemovesTheNewOnes) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\Старое\\отчёт.doc", "отчёт из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\Новое\\Глубже\\n.txt", "новый файл");
    // The explicit length is needed because the content starts with a zero byte, at which a plain
    // literal would end.
    sandbox.WriteFile("D:\\Work\\data.bin", std::string("\0\1\2архив", 11));
    state.configuration.dirdr = "D:\\Work";
    SaveSet();
    // This computer's files, as they stand before the run: changed, read-only, missing.
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    sandbox.WriteFile(kMyDocuments + "Проект\\Старое\\отчёт.doc", "отчёт, изменённый здесь");
    ::chmod(Host(kMyDocuments + "Проект\\Старое\\отчёт.doc").c_str(), 0444);
    sandbox.WriteFile(kMyDocuments + "Проект\\лишний.txt", "не из архива");
    // The run has to make both folders again, and undo has to remove them with the file, or the
    // snapshots would differ by "Проект/Новое/" and "Проект/Новое/Глубже/".
    fs::remove_all(Host(kMyDocuments + "Проект\\Новое"));
    sandbox.WriteFile("D:\\Work\\data.bin", "здешние данные");
    const Tree myDocumentsBefore = Snapshot(Host(kMyDocuments));
    const Tree workBefore = Snapshot(Host("D:\\Work"));
    const ino_t planInode = Inode(Host(kMyDocuments + "Проект\\план.txt"));

    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план из архива");
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\Новое\\Глубже\\n.txt"), "новый файл");
    // The old file moved into the run's folder below its logical path, as the same file.
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(fs::path(runs[0].host).parent_path(), UndoRoot());
    const std::string kept = Kept(runs[0], kMyDocuments + "Проект\\план.txt");
    EXPECT_EQ(test::ReadHost(kept), "план, изменённый здесь");
    EXPECT_EQ(Inode(kept), planInode);
    // Each drive has its own folder in the run, named by its letter, so equal paths on C: and D:
    // do not collide.
    EXPECT_TRUE(fs::exists(runs[0].host + "/D/Work/data.bin"));

    EXPECT_EQ(Undo(), CommandOutcome::Succeeded);

    EXPECT_EQ(Snapshot(Host(kMyDocuments)), myDocumentsBefore);
    EXPECT_EQ(Snapshot(Host("D:\\Work")), workBefore);
    // Snapshot holds no modes, so the read-only file is checked here: the undo must bring back
    // 0444 along with the bytes.
    struct stat info {};
    ASSERT_EQ(::stat(Host(kMyDocuments + "Проект\\Старое\\отчёт.doc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The three put back are план.txt, отчёт.doc and data.bin; the one removed is n.txt. The
    // folders made for it are not in the count.
    EXPECT_NE(
        ui.messages[0].find(" отменена.\nВозвращено прежних файлов: 3\nУдалено новых файлов: 1"),
        std::string::npos)
        << ui.messages[0];
    EXPECT_TRUE(Runs().empty()); // all went back: nothing is left to undo
    EXPECT_EQ(Undo(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Нет синхронизации, которую можно отменить"});
}

class DirdelUndoTest : public UndoTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DirdelUndoTest, FoldersThatDirdelDeletedComeBackWithTheFilesTheArchiveLacked) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Почта\\письмо.eml", "письмо из архива");
    state.configuration = Fields({{&Configuration::dirmydoc, GetParam()}});
    state.configuration.dirdel = true;
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    // Written after SaveSet, so no archive holds it: once dirdel has deleted the folder, the run's
    // backup is the only place it can come from.
    sandbox.WriteFile(kMyDocuments + "Проект\\Черновики\\новый.txt", "только здесь");
    sandbox.WriteFile(kMyDocuments + "Почта\\письмо.eml", "письмо, изменённое здесь");
    const Tree before = Snapshot(Host(kMyDocuments));

    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_FALSE(fs::exists(Host(kMyDocuments + "Проект\\Черновики")));
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Почта\\письмо.eml"), "письмо из архива");

    EXPECT_EQ(Undo(), CommandOutcome::Succeeded);
    EXPECT_EQ(Snapshot(Host(kMyDocuments)), before);
    EXPECT_TRUE(Runs().empty());
}

INSTANTIATE_TEST_SUITE_P(Items, DirdelUndoTest, ::testing::Values("\\Проект;\\Почта", "*.*"));

TEST_F(UndoTest, ARunCutShortByAnArchiveErrorIsUndoneAsFarAsItGot) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    AsOlderInstallationsSet();
    sandbox.WriteFile(Member("DirAll.ini"), "C\r\n"); // names an archive that is missing
    state.configuration.dirdr = "C:\\Work";
    const Tree before = Snapshot(Host(kMyDocuments));

    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    // My Documents had been unpacked before the run failed, so there is a replaced file for undo
    // to put back.
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план из архива");

    EXPECT_EQ(Undo(), CommandOutcome::Succeeded);
    EXPECT_EQ(Snapshot(Host(kMyDocuments)), before);
}

TEST_F(UndoTest, FilesChangedAfterTheRunStayAsTheyAreAndTheirOldVersionsStayKept) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\новый.txt", "новый из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\третий.txt", "третий из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план до синхронизации");
    sandbox.WriteFile(kMyDocuments + "Проект\\третий.txt", "третий до синхронизации");
    fs::remove(Host(kMyDocuments + "Проект\\новый.txt"));
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    // The user works on after the run.
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, правленый после");
    sandbox.WriteFile(kMyDocuments + "Проект\\новый.txt", "новый, правленый после");

    // Failed even though one file goes back: files left as they are keep the undo from being
    // complete.
    EXPECT_EQ(Undo(), CommandOutcome::Failed);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план, правленый после");
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\новый.txt"), "новый, правленый после");
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\третий.txt"), "третий до синхронизации");
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0];
    // третий.txt is untouched since the run and goes back (1); новый.txt was edited and so is not
    // removed (0); it and план.txt are the two left alone.
    EXPECT_NE(text.find("Возвращено прежних файлов: 1\nУдалено новых файлов: 0\nОставлены как "
                        "есть, потому что изменены после синхронизации: 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(kMyDocuments + "Проект\\план.txt"), std::string::npos) << text;
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u); // kept, with the old version of план.txt
    EXPECT_NE(text.find("\nПрежние версии остались в папке "), std::string::npos);
    EXPECT_EQ(test::ReadHost(Kept(runs[0], kMyDocuments + "Проект\\план.txt")),
              "план до синхронизации");
}

TEST_F(UndoTest, AFileWhoseOldVersionCannotBeKeptIsNotReplaced) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\второй.txt", "второй из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    sandbox.WriteFile(kMyDocuments + "Проект\\второй.txt", "второй, изменённый здесь");
    // The journal takes its header (one write), then the disk is full.
    std::atomic<int> journalWrites{0};
    // A non-zero result makes the operation fail with that errno, and 0 lets it go ahead. The hook
    // stays in force after this call and captures journalWrites by reference, so it must be
    // cleared before the test ends.
    platform::SetFileFaultForTesting(
        [&](platform::FileOperation operation, const std::string& host) {
            // The && chain counts only writes to journal.txt: the first gives 1 > 1, which is
            // false, and passes; from the second on the comparison holds, as in 2 > 1, and the
            // write fails with ENOSPC.
            return operation == platform::FileOperation::Write && host.ends_with("/journal.txt") &&
                           ++journalWrites > 1
                       ? ENOSPC
                       : 0;
        });
    // One answer for each of the two files: Ignore skips the file and lets the run go on to the
    // next.
    ui.fileErrorAnswers = {FileErrorChoice::Ignore, FileErrorChoice::Ignore};
    Synchronize(state, ui);
    platform::SetFileFaultForTesting({});

    EXPECT_EQ(ui.fileErrors.size(), 2u);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план, изменённый здесь");
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\второй.txt"), "второй, изменённый здесь");
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // With no journal record, undo could not find a backup again, so the old file must not end up
    // in the run folder; it stays in its place.
    EXPECT_FALSE(fs::exists(Kept(runs[0], kMyDocuments + "Проект\\план.txt")));
}

TEST_F(UndoTest, ARunKeepsNoBackupOfAFileThatHoldsItsEntryAlready) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\отчёт.doc", "отчёт из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    const ino_t report = Inode(Host(kMyDocuments + "Проект\\отчёт.doc"));

    // The values are the records expected from each run: the first replaces план.txt alone; the
    // second replaces no file but still leaves a run behind, with a journal that holds no records.
    for (const std::size_t replaced : {1u, 0u}) { // the second run finds nothing to do
        ui = {};
        ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
        EXPECT_EQ(ui.messages, Names{kDone});
        const auto runs = Runs();
        ASSERT_FALSE(runs.empty());
        const auto journal = ReadUndoJournal(JournalOf(runs.back().host));
        ASSERT_TRUE(journal);
        ASSERT_EQ(journal->records.size(), replaced);
        if (replaced) {
            EXPECT_EQ(journal->records[0].host, Host(kMyDocuments + "Проект\\план.txt"));
        }
        EXPECT_FALSE(fs::exists(Kept(runs.back(), kMyDocuments + "Проект\\отчёт.doc")));
        EXPECT_EQ(Inode(Host(kMyDocuments + "Проект\\отчёт.doc")), report);
    }
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план из архива");
}

TEST_F(UndoTest, TheSixthRunDropsTheOldestAndUndoGoesBackOneRunAtATime) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    SaveSet();
    for (int run = 1; run <= 6; ++run) {
        // Each round writes a new local version for the run to replace, so run N keeps "версия N"
        // and leaves the archive's text on disk.
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "версия " + std::to_string(run));
        ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    }
    auto runs = Runs();
    ASSERT_EQ(runs.size(), kUndoRunsKept);
    // Six runs with five kept leave the numbers 2 to 6: run 1 is dropped and the others keep their
    // numbers.
    EXPECT_EQ(runs.front().header.run, 2u);
    EXPECT_EQ(runs.back().header.run, 6u);
    // Counted on disk as well, because the list alone would not show whether the folder of the
    // dropped run was really deleted.
    size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(UndoRoot()))
        ++folders;
    EXPECT_EQ(folders, kUndoRunsKept);

    EXPECT_EQ(Undo(), CommandOutcome::Succeeded);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "версия 6");
    EXPECT_EQ(Runs().size(), 4u);
    // What run 5 put there was replaced before run 6 ("версия 6"): that file stays.
    EXPECT_EQ(Undo(), CommandOutcome::Failed);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "версия 6");
    EXPECT_EQ(Runs().size(), 4u);
}

TEST_F(UndoTest, WithBackupsOffARunKeepsNothing) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    SaveSet();
    ASSERT_TRUE(WriteSynchronizeOptions({.backups = false, .askBeforeNewer = false}));
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_TRUE(Runs().empty());
    // Not even the root is made when no backup is to be kept.
    EXPECT_FALSE(fs::exists(UndoRoot()));
}

TEST_F(UndoTest, TheBackupsLeaveTheDataHomeWhenAConfigurationPacksIt) {
    const std::string home = sandbox.Root() + "/c/home/user";
    const std::string stateHome = sandbox.Root() + "/c/state";
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    fs::create_directories(sandbox.Root() + "/c/link");
    fs::create_directory_symlink(home, sandbox.Root() + "/c/link/home");
    // The order is the order of preference: data home, state home, cache, and the temporary folder
    // last, with the user id in its name because accounts share it.
    const auto roots = UndoRoots();
    ASSERT_GE(roots.size(), 3u);
    EXPECT_EQ(roots[0].host, home + "/.local/share/kortel/undo");
    EXPECT_EQ(roots[1].host, stateHome + "/kortel/undo");
    EXPECT_EQ(roots[2].host, home + "/.cache/kortel/undo");
    EXPECT_EQ(roots.back().host,
              sandbox.Root() + "/c/tmp/kortel-" + std::to_string(getuid()) + "/undo");

    struct Case {
        std::vector<std::string> packed;
        std::string chosen;
    } cases[] = {
        {{}, roots[0].host},
        {{sandbox.Root() + "/c/home/user/Documents"}, roots[0].host},
        {{home}, roots[1].host},
        {{sandbox.Root() + "/c/link/home/.local"}, roots[1].host}, // through a link
        {{home, stateHome}, roots[3].host},
        {{sandbox.Root() + "/c"}, ""},
    };
    // The first root outside all packed folders wins. Packing home rules out roots 0 and 2, which
    // lie below it, so the state home is next; packing that too moves the choice to root 3. The
    // link case names .local by another path, so links must be resolved before paths are compared.
    // Packing all of /c covers each root, and none is chosen.
    for (const Case& c : cases) {
        const auto chosen = ChooseUndoRoot(roots, c.packed);
        EXPECT_EQ(chosen ? chosen->host : "", c.chosen);
    }
    ::unsetenv("XDG_STATE_HOME");

    // A configuration that packs the whole drive keeps no backups, and says so.
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    SaveSet();
    // Drive C: holds the home and the temporary folder, so no root is left outside the packed
    // folders. The run is not refused for that: it succeeds and only gives a warning first.
    state.configuration.dirdr = "C:\\";
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(ui.messages,
              (Names{"Резервные копии этой синхронизации не сохраняются, отменить её будет нельзя: "
                     "все папки для них входят в папки, которые сохраняет конфигурация",
                     kDone}));
    EXPECT_TRUE(Runs().empty());
}

TEST_F(UndoTest, TheQuestionBeforeReplacingNewerFilesNamesThemAndCancelStopsTheRun) {
    const std::int64_t archived = 1700000000; // an even second, as the DOS time keeps
    const auto file = [&](int i) {
        return Host(kMyDocuments + "Проект\\ф" + std::to_string(i) + ".txt");
    };
    for (int i = 1; i <= 7; ++i) {
        sandbox.WriteFile(kMyDocuments + "Проект\\ф" + std::to_string(i) + ".txt", "из архива");
        test::SetModified(file(i), archived);
    }
    SaveSet();
    // The time is set after the write, because writing sets it to now. later is in seconds: with
    // 3, the file is dated 1700000003.
    const auto change = [&](int i, std::int64_t later) {
        test::WriteHost(file(i), "изменён здесь");
        test::SetModified(file(i), archived + later);
    };
    // Newer by more than the two seconds of the zip time: six of them; by two: not.
    for (int i = 1; i <= 6; ++i)
        change(i, 3);
    change(7, 2);

    Synchronize(state, ui); // the question is off by default
    EXPECT_TRUE(ui.questions.empty());

    ASSERT_TRUE(WriteSynchronizeOptions({.backups = true, .askBeforeNewer = true}));
    // The run above put the archive's files back, so six files are made newer once more for the
    // question to find.
    for (int i = 1; i <= 6; ++i)
        change(i, 60);
    ui = {};
    ui.questionAnswers = {false};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    ASSERT_EQ(ui.questions.size(), 1u);
    const std::string& question = ui.questions[0];
    EXPECT_EQ(question.rfind("Синхронизация заменит файлы, которые на этом компьютере новее, "
                             "чем в архивах: 6\n",
                             0),
              0u)
        << question;
    // One newline ends the heading and one follows each of the five names, 1 + 5 = 6; the sixth
    // file is covered by the "…".
    EXPECT_EQ(std::count(question.begin(), question.end(), '\n'), 6); // five names and "…"
    EXPECT_TRUE(question.ends_with("\n…"));
    EXPECT_NE(question.find(kMyDocuments + "Проект\\ф"), std::string::npos);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\ф1.txt"), "изменён здесь");
    EXPECT_EQ(Runs().size(), 1u); // the run before; this one made none

    ui = {};
    ui.questionAnswers = {true};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\ф1.txt"), "из архива");
}

// A run as another account could plant it in a root: a journal whose places cover the whole
// home, that would remove one of the user's files and put a file of its own where the user
// has none.
void PlantRun(const std::string& runHost, const std::string& home, const std::string& victim) {
    // The run folder is private to its owner and the journal well formed, so a caller decides what
    // is wrong by changing an owner, a mode or a link around it.
    fs::create_directories(runHost);
    fs::permissions(runHost, fs::perms::owner_all);
    test::WriteHost(runHost + "/evil", "чужой файл");
    UndoJournalWriter journal;
    ASSERT_TRUE(journal.Create(runHost + "/journal.txt", {1, 1765867703}, {home}));
    // The stamp of the file as it stands makes the record match, as if nobody had touched the file
    // since the run; otherwise undo would leave it alone as changed.
    ASSERT_TRUE(journal.Append({UndoRecord::Kind::Created, victim, "", *StampOf(victim)}));
    ASSERT_TRUE(journal.Append({UndoRecord::Kind::Replaced, home + "/.bash_login", "evil", {}}));
    ASSERT_TRUE(journal.End());
}

TEST_F(UndoTest, RunsAndRootsThatAreNotTheUsersAloneArePassedOverAndSaidSoOnce) {
    const std::string home = Host("C:\\home\\user");
    const std::string victim = sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "мой план");
    const std::string own = sandbox.Root() + "/c/tmp/kortel-" + std::to_string(getuid());
    const std::string elsewhere = sandbox.Root() + "/c/elsewhere";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string passedOver; // logical
    } cases[] = {
        {"another account's root",
         [&] {
             PlantRun(own + "/undo/run", home, victim);
             // Modes are narrowed so that the foreign owner is the only thing wrong here.
             fs::permissions(own, fs::perms::owner_all);
             fs::permissions(own + "/undo", fs::perms::owner_all);
             for (const char* path : {"", "/undo", "/undo/run", "/undo/run/journal.txt"})
                 test::OtherAccount::Owns(own + path);
         },
         "C:\\tmp\\kortel-" + std::to_string(getuid())},
        {"a root open to all",
         [&] {
             PlantRun(own + "/undo/run", home, victim);
             fs::permissions(own, fs::perms::all);
             fs::permissions(own + "/undo", fs::perms::owner_all);
         },
         "C:\\tmp\\kortel-" + std::to_string(getuid())},
        {"a link as the root",
         [&] {
             // The folder behind the link is private and the user's own; only the link in place of
             // the root counts against it.
             PlantRun(elsewhere + "/undo/run", home, victim);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::permissions(elsewhere + "/undo", fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, own);
         },
         "C:\\tmp\\kortel-" + std::to_string(getuid())},
        {"a run open to all",
         [&] {
             PlantRun(own + "/undo/run", home, victim);
             fs::permissions(own, fs::perms::owner_all);
             fs::permissions(own + "/undo", fs::perms::owner_all);
             fs::permissions(own + "/undo/run", fs::perms::all);
         },
         // As a user the test's own root counts as another's too.
         "C:\\tmp\\kortel-" + std::to_string(getuid()) +
             (test::OtherAccount::AsRoot() ? "\\undo\\run" : "")},
    };
    for (const Case& c : cases) {
        // remove_all deletes a link itself and not what it points to, so the folder behind it
        // needs a call of its own. Without both, one case's run would still be there in the next.
        fs::remove_all(own);
        fs::remove_all(elsewhere);
        c.plant();
        {
            const test::OtherAccount other; // files of the stranger count as another's
            EXPECT_EQ(Undo(), CommandOutcome::Failed) << c.what;
        }
        EXPECT_EQ(test::ReadHost(victim), "мой план") << c.what;
        EXPECT_FALSE(fs::exists(home + "/.bash_login")) << c.what;
        ASSERT_EQ(ui.messages.size(), 2u) << c.what;
        EXPECT_EQ(ui.messages[0],
                  "Пропущены папки резервных копий, которые принадлежат не только вам (другой "
                  "владелец, доступ для других или символическая ссылка):\n" +
                      c.passedOver)
            << c.what;
        EXPECT_EQ(ui.messages[1], "Нет синхронизации, которую можно отменить");
    }
    // The same run in a root of the user's alone is one: it would be undone. A root others
    // could only read (as an older version made them) is narrowed first.
    fs::remove_all(own);
    // The counterpart to the cases above: the same journal, under folders that undo accepts, is
    // carried out in full. This shows that they were refused for the folder and not for what the
    // journal holds.
    PlantRun(own + "/undo/run", home, victim);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    fs::permissions(own + "/undo", fs::perms::owner_all);
    EXPECT_EQ(Undo(), CommandOutcome::Succeeded);
    struct stat info {};
    ASSERT_EQ(::stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(test::ReadHost(home + "/.bash_login"), "чужой файл");
}

TEST_F(UndoTest, AJournalActsOnlyInsideItsPlacesAndTakesBackupsOnlyFromItsRunFolder) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::string project = Host(kMyDocuments + "Проект");
    const std::string profile = sandbox.WriteFile("C:\\home\\user\\.profile", "мой профиль");
    const std::string outside = sandbox.WriteFile("C:\\home\\user\\outside.txt", "мой");
    fs::create_directories(sandbox.Root() + "/c/secret");
    test::WriteHost(sandbox.Root() + "/c/secret/key", "ключ");
    fs::create_directory_symlink(sandbox.Root() + "/c/secret", runs[0].host + "/out");
    test::WriteHost(runs[0].host + "/stolen", "из резервной копии");
    // Lines a journal of this run must never hold, appended before its end line.
    const std::string journalPath = JournalOf(runs[0].host);
    std::string journal = test::ReadHost(journalPath);
    ASSERT_TRUE(journal.ends_with("end\n"));
    // Drops the four bytes of "end\n", so the new lines land before the end mark and the journal
    // still counts as complete.
    journal.resize(journal.size() - 4);
    // Formats a stamp as the journal does: device, inode, size and time, with blanks between. The
    // real stamps of the two files keep a mismatch from being the reason for refusal.
    const auto stamp = [](const std::string& host) {
        const FileStamp s = *StampOf(host);
        return std::to_string(s.device) + " " + std::to_string(s.inode) + " " +
               std::to_string(s.size) + " " + std::to_string(s.modifiedNs);
    };
    // Each line breaks a rule, in order: a path that climbs out with "..", one outside the places,
    // a relative one; then a backup path that climbs out, an absolute one, and one through the
    // link; last, a folder outside the places. The count of 7 in the message is these seven lines.
    for (const std::string& line : std::vector<std::string>{
             "created\t" + project + "/../../../.profile\t" + stamp(profile),
             "created\t" + outside + "\t" + stamp(outside),
             "created\tоднако/relative.txt\t1 2 3 4",
             "replaced\t" + project + "/новый.txt\t../../../../secret/key\t1 2 3 4",
             "replaced\t" + project + "/второй.txt\t/c/secret/key\t1 2 3 4",
             "replaced\t" + project + "/третий.txt\tout/key\t1 2 3 4",
             "folder-kept\t" + Host("C:\\home\\user") + "\tstolen",
         })
        journal += line + "\n";
    test::WriteHost(journalPath, journal + "end\n");

    // Failed because of the refused lines, while the genuine record in the same journal is still
    // carried out.
    EXPECT_EQ(Undo(), CommandOutcome::Failed);
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план, изменённый здесь");
    EXPECT_EQ(test::ReadHost(profile), "мой профиль");
    EXPECT_EQ(test::ReadHost(outside), "мой");
    EXPECT_EQ(test::ReadHost(sandbox.Root() + "/c/secret/key"), "ключ");
    for (const char* name : {"новый.txt", "второй.txt", "третий.txt"})
        EXPECT_FALSE(fs::exists(project + "/" + name)) << name;
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("\nНе тронуты, потому что ведут за пределы папок конфигурации "
                                  "или папки резервных копий: 7\n"),
              std::string::npos)
        << ui.messages[0];
    EXPECT_EQ(Runs().size(), 1u); // kept, with what it holds
}

TEST_F(UndoTest, ARunWithoutItsEndLineIsUndoneAsFarAsItsJournalGoesAndToldAsCut) {
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план из архива");
    sandbox.WriteFile(kMyDocuments + "Проект\\Новое\\новый.txt", "новый");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план, изменённый здесь");
    fs::remove_all(Host(kMyDocuments + "Проект\\Новое"));
    const Tree before = Snapshot(Host(kMyDocuments));
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    const std::string journalPath = JournalOf(Runs()[0].host);
    std::string journal = test::ReadHost(journalPath);
    ASSERT_TRUE(journal.ends_with("\nend\n"));
    // Four bytes go, the end line with its newline; the newline before it stays, so the last
    // record is still whole.
    test::WriteHost(journalPath, journal.substr(0, journal.size() - 4));

    // A missing end line alone turns the outcome to Failed, even though each recorded change was
    // put back.
    EXPECT_EQ(Undo(), CommandOutcome::Failed);
    EXPECT_EQ(Snapshot(Host(kMyDocuments)), before);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Возвращено прежних файлов: 1\nУдалено новых файлов: 1\nЭта "
                                  "синхронизация была прервана, не дойдя до конца"),
              std::string::npos)
        << ui.messages[0];
    EXPECT_TRUE(Runs().empty()); // everything went back: the run before is next
}

TEST_F(UndoTest, UndoDoesNotFollowALinkAnotherAccountPlantedOnTheWayToAFile) {
    if (!test::OtherAccount::AsRoot())
        GTEST_SKIP() << "a user cannot give a link away and keep the backups as own";
    sandbox.WriteFile(kMyDocuments + "Проект\\Общая\\план.txt", "план из архива");
    SaveSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\Общая\\план.txt", "план, изменённый здесь");
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    // Then another account swaps the folder for a link to one of the user's own.
    const std::string shared = Host(kMyDocuments + "Проект\\Общая");
    const std::string mine = sandbox.WriteFile("C:\\home\\user\\Мои\\план.txt", "не трогать");
    // The new target holds a file of the same name, so an undo that followed the link would work
    // on the user's own план.txt in Мои.
    fs::rename(shared, sandbox.Root() + "/c/moved");
    fs::create_directory_symlink(fs::path(mine).parent_path(), shared);
    test::OtherAccount::Owns(shared);
    {
        const test::OtherAccount other;
        EXPECT_EQ(Undo(), CommandOutcome::Failed);
    }
    EXPECT_EQ(test::ReadHost(mine), "не трогать");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Не удалось вернуть: 1\n" + kMyDocuments +
                                  "Проект\\Общая\\план.txt: на пути к нему символическая ссылка "
                                  "другой учётной записи \"" +
                                  kMyDocuments + "Проект\\Общая\""),
              std::string::npos)
        << ui.messages[0];
}

TEST(UndoJournal, RecordsComeBackAsWrittenWhateverTheNamesAndALineCutShortIsLeftOut) {
    test::Sandbox sandbox;
    const std::string path = sandbox.Root() + "/journal.txt";
    // The first names hold tab, backslash, newline and carriage return, which would break a
    // tab-separated file of lines if written as they are. The stamps cover a negative time, a size
    // of 0, a time in nanoseconds and a size above 32 bits: 5368709121 is 5 GiB plus 1. Folder
    // records carry no stamp, and FolderMade no backup either.
    const std::vector<UndoRecord> records = {
        {UndoRecord::Kind::Replaced, "/a\tb\\c\nd\re", "C/a\tb\\c\nd\re", {1, 2, 3, -4}},
        {UndoRecord::Kind::Created, "/новый файл", "", {5, 6, 0, 1700000000123456789}},
        {UndoRecord::Kind::Replaced, "/видео.mkv", "C/видео.mkv", {7, 8, 5368709121, 1}}, // 5 GiB
        {UndoRecord::Kind::FolderMade, "/папка", "", {}},
        {UndoRecord::Kind::FolderKept, "/Мои документы", "C/Мои документы", {}},
    };
    {
        // The inner scope destroys the writer before the file is read. End() is not called, so the
        // text below has no end line.
        UndoJournalWriter writer;
        ASSERT_TRUE(writer.Create(path, {7, 1765867703}, {"/дом/Мои документы", "/x\ty"}));
        for (const UndoRecord& record : records)
            ASSERT_TRUE(writer.Append(record));
    }
    std::string text = test::ReadHost(path);
    // The last line stops in the middle of a record, with neither stamp nor newline, as after a
    // crash in mid-write.
    test::WriteHost(path, text + "created\t/cut");

    auto journal = ReadUndoJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->header.run, 7u);
    EXPECT_EQ(journal->header.started, 1765867703);
    EXPECT_EQ(journal->places, (Names{"/дом/Мои документы", "/x\ty"}));
    EXPECT_EQ(journal->records, records);
    EXPECT_FALSE(journal->ended); // cut short: no end line
    test::WriteHost(path, text + "end\n");
    journal = ReadUndoJournal(path);
    EXPECT_TRUE(journal->ended);
    EXPECT_EQ(journal->records, records);
    EXPECT_TRUE(ReadUndoJournal(path, true)->records.empty());
    test::WriteHost(path, "something else\n");
    // A first line that is not the journal's own header gives no journal at all, rather than one
    // without records.
    EXPECT_FALSE(ReadUndoJournal(path));
}

} // namespace
} // namespace kortel
