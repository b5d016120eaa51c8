#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zip_test_helpers.h"
#include "flows/AppState.h"
#include "flows/SetCheck.h"
#include "flows/SynchronizeOptions.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "remote/FtpOptions.h"
#include "remote/NameForms.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "support/FtpServer.h"
#include "support/KortelProcess.h"
#include "support/Sandbox.h"

// The command line as a timer or a script meets it: the real kortel binary, run as a child
// process on computers of the sandbox, against the loopback FTP server.
namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::KortelComputer;
using test::KortelRun;
using Tree = std::map<std::string, std::string>; // relative path -> bytes
using Arguments = std::vector<std::string>;

const std::string kWorkspace = "D:\\Обмен\\";
const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
const std::string kPassword = "пароль Ивана 7";
const std::string kPasswordVariable = "KORTEL_PASSWORD=" + kPassword;

Tree ReadTree(const std::string& host) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(host))
        if (entry.is_regular_file())
            tree[fs::relative(entry.path(), host).string()] = test::ReadHost(entry.path());
    return tree;
}

// Writes a file, making its folders.
void Put(const std::string& host, const std::string& bytes) {
    fs::create_directories(fs::path(host).parent_path());
    test::WriteHost(host, bytes);
}

// A loopback port that nothing listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The "Max core file size" line of /proc/<pid>/limits: "0 0" for no core dumps at all.
std::string CoreLimit(const std::string& limits) {
    const size_t line = limits.find("Max core file size");
    if (line == std::string::npos)
        return "";
    std::istringstream words(limits.substr(line + 18, limits.find('\n', line) - line - 18));
    std::string soft, hard;
    words >> soft >> hard;
    return soft + " " + hard;
}

// Lets the programs this test starts make core dumps, as far as the system allows, for as
// long as it lives, so that a limit of 0 in them is their own doing.
class CoreDumpsAllowed {
public:
    CoreDumpsAllowed() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        rlimit raised = saved_;
        raised.rlim_cur = raised.rlim_max;
        ::setrlimit(RLIMIT_CORE, &raised);
    }
    ~CoreDumpsAllowed() { ::setrlimit(RLIMIT_CORE, &saved_); }
    CoreDumpsAllowed(const CoreDumpsAllowed&) = delete;
    CoreDumpsAllowed& operator=(const CoreDumpsAllowed&) = delete;
    bool Allowed() const { return saved_.rlim_max != 0; }

private:
    rlimit saved_{};
};

// What /proc shows of a process that took a secret from its environment: the secret is not
// in its environment block, and it makes no core dump (a hard limit of 0; the soft one is
// also 0 under AddressSanitizer, whatever the program does). To another process of its
// account the block cannot be read at all, as the process may not be dumped; root can.
void ExpectNoTrail(const std::string& environment, int environmentError, const std::string& limits,
                   const std::string& secret, bool coreDumpsAllowed) {
    if (::geteuid() == 0) {
        EXPECT_EQ(environmentError, 0);
        EXPECT_EQ(environment.find(secret), std::string::npos);
        EXPECT_EQ(environment.find("KORTEL_PASSWORD"), std::string::npos);
        EXPECT_NE(environment.find("HOME="), std::string::npos) << "the rest is still there";
    } else {
        EXPECT_TRUE(environmentError == EACCES || environmentError == EPERM) << environmentError;
    }
    if (coreDumpsAllowed) {
        EXPECT_EQ(CoreLimit(limits), "0 0") << limits;
    }
}

// The lines of a text, without the empty ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// What a run without a terminal leaves in a journal: plain lines (no carriage return, no
// escape sequence, nothing of a bar), each status once, no status of the windows' waiting,
// and the result last.
void ExpectPlainLines(const std::string& err, const std::string& result) {
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    EXPECT_EQ(err.find('\033'), std::string::npos) << err;
    EXPECT_EQ(err.find("Жду нажатия"), std::string::npos) << err;
    const std::vector<std::string> lines = Lines(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), result) << err;
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << err;
}

// The lines a text written on a terminal leaves on its screen, without the empty ones: a
// carriage return goes back to the start of the line, "\033[K" clears it from there.
std::vector<std::string> ScreenLines(const std::string& written) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        std::string& line = lines.back();
        if (written[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (written[i] == '\r') {
            column = 0;
        } else if (written.compare(i, 3, "\033[K") == 0) {
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size())
                line[column] = written[i];
            else
                line += written[i];
            ++column;
        }
    }
    std::erase(lines, "");
    return lines;
}

void ExpectNoPassword(const KortelRun& run, const std::string& password) {
    EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    EXPECT_EQ(run.terminal.find(password), std::string::npos) << run.terminal;
    EXPECT_FALSE(run.commandLines.empty());
    for (const std::string& line : run.commandLines)
        EXPECT_EQ(line.find(password), std::string::npos) << line;
}

class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest() { server.AddUser(kFtpLogin, ""); }

    void SetUp() override {
        // The child, run as root, would read this computer's machine store.
        if (fs::exists("/etc/kortel"))
            GTEST_SKIP() << "/etc/kortel exists on this computer";
    }

    // The program folder and workspace of a computer as the settings window and the
    // configuration editor leave them: the server, the check boxes of start.ini, config.ini
    // lines beyond the five, user Иван with `userPassword`, and the configurations.
    void SetUpProgram(const KortelComputer& computer, const ProgramSettings& settings,
                      const StartFlags& flags, const std::vector<std::string>& extraConfigLines,
                      const std::string& userPassword,
                      const std::map<std::string, Configuration>& configurations) {
        computer.Use();
        WriteProgramSettings(ProgramFolder(), settings);
        std::vector<std::string> lines = ReadLineFile(ProgramFolder() + "config.ini");
        lines.insert(lines.end(), extraConfigLines.begin(), extraConfigLines.end());
        WriteLineFile(ProgramFolder() + "config.ini", lines);
        WriteStartFlags(ProgramFolder(), flags);
        platform::CreateMissingFolders(kWorkspace);
        WriteUserFile(kWorkspace, {SetUserPassword({"Иван", ""}, userPassword)});
        for (const auto& [name, configuration] : configurations)
            WriteConfigurationFile(kWorkspace, name, configuration);
    }

    ProgramSettings ServerSettings() const {
        ProgramSettings settings = server.Settings("Тарвик");
        settings.login = kFtpLogin;
        settings.paswd = "";
        settings.dirsave = kWorkspace;
        return settings;
    }

    static Configuration Work() {
        Configuration work;
        work.dirmydoc = "\\Проект";
        work.dirdr = "C:\\Work";
        work.files = "E:\\один.txt";
        return work;
    }

    // The folders and the file Work() names, so that a Save finds all of it.
    static void PutWork(const KortelComputer& computer) {
        const std::string c = computer.Machine().DriveHost('C');
        fs::create_directories(c + "/home/user/Documents/Проект");
        fs::create_directories(c + "/Work");
        Put(computer.Machine().DriveHost('E') + "/один.txt", "один");
    }

    static constexpr const char* kFtpLogin = "cli";
    test::Sandbox sandbox;
    test::FtpServer server;
};

TEST_F(CommandLineTest, SaveOnOneComputerAndSyncOnAnotherRestoreTheTreeByteForByte) {
    KortelComputer first(sandbox, "first", KORTEL_BINARY);
    KortelComputer second(sandbox, "second", KORTEL_BINARY);
    const std::string firstC = first.Machine().DriveHost('C');
    const std::string secondC = second.Machine().DriveHost('C');
    const std::string documents = "/home/user/Documents/Проект";

    // "В интернете" from start.ini; --config chooses "Работа" over the other configuration.
    Configuration home;
    home.files = "E:\\один.txt";
    SetUpProgram(first, ServerSettings(), {true, false}, {}, kPassword,
                 {{"Работа", Work()}, {"Дом", home}});
    Put(firstC + documents + "/план.txt", "план");
    Put(firstC + documents + "/пустой.txt", "");
    Put(firstC + documents + "/данные/шум.bin", test::NoiseBytes(3 * 1024 * 1024 + 300000, 7));
    Put(firstC + "/Work/a b.txt", test::TextBytes(70000, 3));
    Put(first.Machine().DriveHost('E') + "/один.txt", "один");

    const KortelRun save =
        first.Run({"save", "--config", "Работа", "--user", "Иван"}, {kPasswordVariable});
    EXPECT_EQ(save.status, 0) << save.err;
    ExpectPlainLines(save.err, "all ok");
    EXPECT_NE(save.err.find("\nСохранение файла Работа_Иван_DirMyDoc.zip на сервере\n"),
              std::string::npos)
        << save.err;
    EXPECT_FALSE(fs::is_empty(server.HostPathOf("/Тарвик")));
    ExpectNoPassword(save, kPassword);

    // start.ini leaves "Из интернета" off, config.ini's "all" line turns it on; the only
    // configuration is the first. What is there already is overwritten.
    SetUpProgram(second, ServerSettings(), {false, false}, {"all 1"}, kPassword,
                 {{"Работа", Work()}});
    Put(secondC + documents + "/план.txt", "старый план");
    const KortelRun sync = second.Run({"sync", "--user", "Иван"}, {kPasswordVariable});
    EXPECT_EQ(sync.status, 0) << sync.err;
    ExpectPlainLines(sync.err, "Все синхронизировано");
    ExpectNoPassword(sync, kPassword);

    EXPECT_EQ(ReadTree(secondC + documents), ReadTree(firstC + documents));
    EXPECT_EQ(ReadTree(secondC + "/Work"), ReadTree(firstC + "/Work"));
    EXPECT_EQ(test::ReadHost(second.Machine().DriveHost('E') + "/один.txt"), "один");
    EXPECT_EQ(ReadTree(firstC + documents).size(), 3u);
}

TEST_F(CommandLineTest, ExitStatusTellsSuccessFailureAndBadUsage) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);

    const struct {
        const char* what;
        Arguments arguments;
        std::vector<std::string> environment;
        int status;
        std::string said; // on standard error ("" for none to check)
    } cases[] = {
        {"saved offline",
         {"save", "--user", "Иван", "--offline"},
         {kPasswordVariable},
         0,
         "all ok"},
        {"wrong password",
         {"save", "--user=Иван"},
         {"KORTEL_PASSWORD=пароль Ивана 8"},
         1,
         "Неверный пароль"},
        {"no password and no terminal",
         {"sync", "--user", "Иван"},
         {},
         1,
         "Не введён пароль пользователя Иван"},
        {"no such user", {"save", "--user", "Пётр"}, {}, 2, "Пользователь Пётр не найден"},
        {"no such configuration",
         {"save", "--config", "Нет"},
         {},
         2,
         "Конфигурация Нет не найдена в папке D:\\Обмен\\"},
        {"no command", {"--user", "Иван"}, {}, 2, "не указана команда"},
        {"unknown command", {"sve"}, {}, 2, "неизвестная команда"},
        {"unknown option", {"save", "--force"}, {}, 2, "неизвестный параметр --force"},
        {"two commands", {"save", "sync"}, {}, 2, "лишний аргумент"},
        {"missing value", {"save", "--config"}, {}, 2, "после --config нужно"},
        {"both boxes", {"sync", "--online", "--offline"}, {}, 2, "--online и --offline"},
        {"password argument", {"save", "--password=секрет"}, {}, 2, "KORTEL_PASSWORD"},
        {"accepting a set when saving",
         {"save", "--accept-changed-set"},
         {},
         2,
         "--accept-changed-set не нужен"},
        {"saved afresh",
         {"save", "--user", "Иван", "--offline", "--full"},
         {kPasswordVariable},
         0,
         "all ok"},
        {"packing afresh when synchronizing", {"sync", "--full"}, {}, 2, "--full не нужен"},
        {"help", {"save", "--help"}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KortelRun run = computer.Run(c.arguments, c.environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("секрет"), std::string::npos) << run.err;
    }
    EXPECT_NE(computer.Run({"save", "--force"}).err.find("Справка: kortel --help"),
              std::string::npos);
    const KortelRun help = computer.Run({"--help"});
    EXPECT_NE(help.out.find("Использование: kortel"), std::string::npos) << help.out;
    EXPECT_NE(computer.Run({"--version"}).out.find("2.0"), std::string::npos);
}

TEST_F(CommandLineTest, AnUnreachableServerFailsBothCommands) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    ProgramSettings settings = ServerSettings();
    settings.server = "127.0.0.1:" + std::to_string(ClosedPort());
    SetUpProgram(computer, settings, {false, false}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);

    const KortelRun save =
        computer.Run({"save", "--user", "Иван", "--online"}, {kPasswordVariable});
    EXPECT_EQ(save.status, 1) << save.err;
    EXPECT_NE(save.err.find("Не могу соединится с сервером"), std::string::npos) << save.err;
    EXPECT_EQ(save.err.find("all ok"), std::string::npos) << save.err;

    const KortelRun sync =
        computer.Run({"sync", "--user", "Иван", "--online"}, {kPasswordVariable});
    EXPECT_EQ(sync.status, 1) << sync.err;
    EXPECT_NE(sync.err.find("(err100)"), std::string::npos) << sync.err;
}

TEST_F(CommandLineTest, WaitsForNoOneWhileTheWindowsRunALongCommand) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);
    const Arguments save = {"save", "--user", "Иван"};
    {
        AppState windows; // a Save running in the main window of the same user
        const LongCommand running(windows);
        ASSERT_TRUE(running.Started());
        const KortelRun refused = computer.Run(save, {kPasswordVariable});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find(kBusyStatus), std::string::npos) << refused.err;
        EXPECT_FALSE(
            fs::exists(computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_Files.ini"));
    }
    const KortelRun ran = computer.Run(save, {kPasswordVariable});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::exists(computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_Files.ini"));
}

TEST_F(CommandLineTest, AsksOnTheTerminalWithoutEchoAndCancelsPromptsWithoutOne) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    const std::string c = computer.Machine().DriveHost('C');
    Put(c + "/home/user/Documents/Проект/план.txt", "план");
    Put(c + "/Work/a.txt", "a");
    PutWork(computer);

    // The password typed on the terminal: asked there, never shown.
    const KortelRun save = computer.Run({"save", "--user", "Иван"}, {}, kPassword);
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_NE(save.terminal.find("Пароль пользователя Иван: "), std::string::npos) << save.terminal;
    ExpectNoPassword(save, kPassword);

    // Another password now: the set's index refuses it before anything is unpacked.
    Put(c + "/home/user/Documents/Проект/план.txt", "изменён");
    computer.Use();
    WriteUserFile(kWorkspace, {SetUserPassword({"Иван", ""}, "другой")});
    const KortelRun refused = computer.Run({"sync", "--user", "Иван"}, {"KORTEL_PASSWORD=другой"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("Неверный пароль: он не подходит к описи набора"), std::string::npos)
        << refused.err;

    // A set without an index (an older installation's): the archives ask for their
    // password, and without a terminal every prompt is cancelled, said so, and the files
    // not restored fail the run.
    computer.Use();
    fs::remove(computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_SetIndex.idx");
    ForgetIndexedSet("Работа_Иван_");
    const KortelRun sync = computer.Run({"sync", "--user", "Иван"}, {"KORTEL_PASSWORD=другой"});
    EXPECT_EQ(sync.status, 1) << sync.err;
    EXPECT_NE(sync.err.find("Password for \""), std::string::npos) << sync.err;
    EXPECT_NE(sync.err.find("Нет терминала: ответ «Отмена»"), std::string::npos) << sync.err;
    EXPECT_NE(sync.err.find("Не восстановлено файлов: 3"), std::string::npos) << sync.err;
    EXPECT_EQ(test::ReadHost(c + "/home/user/Documents/Проект/план.txt"), "изменён");
}

TEST_F(CommandLineTest, OnATerminalTheProgressLineIsRedrawnAndTakenAwayAtTheEnd) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {true, true}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);
    const std::string c = computer.Machine().DriveHost('C');
    Put(c + "/home/user/Documents/Проект/большой.bin", test::NoiseBytes(3 * 1024 * 1024, 3));

    // Through the server both ways: the packing and sending, the fetching and unpacking.
    for (const auto& [command, result] : {std::pair<std::string, std::string>{"save", "all ok"},
                                          {"sync", "Все синхронизировано"}}) {
        SCOPED_TRACE(command);
        const KortelRun run =
            computer.Run({command, "--user", "Иван"}, {}, kPassword, {}, /*errorsOnTerminal=*/true);
        EXPECT_EQ(run.status, 0) << run.terminal;
        const std::string& screen = run.terminal;
        // The line was drawn with its bar and redrawn; what stays on the screen is the
        // prompt and the result, nothing of the bar nor of the windows' waiting.
        EXPECT_NE(screen.find("%\r\033[K"), std::string::npos) << screen;
        EXPECT_EQ(ScreenLines(screen),
                  (std::vector<std::string>{"Пароль пользователя Иван: ", result}))
            << screen;
        EXPECT_EQ(screen.find("Жду нажатия"), std::string::npos) << screen;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

TEST_F(CommandLineTest,
       UndoPutsBackWhatTheLastSyncReplacedAndTheQuestionIsCancelledWithoutATerminal) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    const std::string c = computer.Machine().DriveHost('C');
    const std::string plan = c + "/home/user/Documents/Проект/план.txt";
    Put(plan, "план");
    Put(c + "/Work/a.txt", "a");
    PutWork(computer);
    ASSERT_EQ(computer.Run({"save", "--user", "Иван"}, {kPasswordVariable}).status, 0);
    Put(plan, "изменён здесь");
    fs::remove(c + "/Work/a.txt");

    const KortelRun sync = computer.Run({"sync", "--user", "Иван"}, {kPasswordVariable});
    ASSERT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(test::ReadHost(plan), "план");
    const KortelRun undo = computer.Run({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    // план.txt came back; один.txt, as it was at the Save, was never replaced.
    EXPECT_NE(undo.err.find("Возвращено прежних файлов: 1\nУдалено новых файлов: 1"),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(test::ReadHost(plan), "изменён здесь");
    EXPECT_FALSE(fs::exists(c + "/Work/a.txt"));
    const KortelRun nothing = computer.Run({"undo"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("Нет синхронизации, которую можно отменить"), std::string::npos);
    EXPECT_EQ(computer.Run({"undo", "--config", "Работа"}).status, 2);

    // With the question on, a newer file on disk is asked about; no terminal cancels.
    computer.Use();
    ASSERT_TRUE(WriteSynchronizeOptions({.backups = true, .askBeforeNewer = true}));
    test::SetModified(plan, test::Modified(plan) + 3600);
    const KortelRun asked = computer.Run({"sync", "--user", "Иван"}, {kPasswordVariable});
    EXPECT_EQ(asked.status, 1) << asked.err;
    EXPECT_NE(asked.err.find("новее, чем в архивах: 1"), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find("Нет терминала: ответ «Отмена»"), std::string::npos) << asked.err;
    EXPECT_EQ(test::ReadHost(plan), "изменён здесь");
}

TEST_F(CommandLineTest, ASetThatDiffersFromItsIndexIsRefusedUnlessTheCommandTakesIt) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);
    const std::string one = computer.Machine().DriveHost('E') + "/один.txt";
    const std::string index = computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_SetIndex.idx";
    ASSERT_EQ(computer.Run({"save", "--user", "Иван"}, {kPasswordVariable}).status, 0);
    const std::string firstIndex = test::ReadHost(index);
    // An older installation saves over the set and leaves the first index behind.
    Put(one, "из старой версии");
    ASSERT_EQ(computer.Run({"save", "--user", "Иван"}, {kPasswordVariable}).status, 0);
    test::WriteHost(index, firstIndex);
    Put(one, "здесь");

    Arguments sync = {"sync", "--user", "Иван"};
    const KortelRun refused = computer.Run(sync, {kPasswordVariable});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("Набор на этом компьютере неполон или изменён: "
                               "Работа_Иван_Files_E.zip"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(test::ReadHost(one), "здесь");

    sync.push_back("--accept-changed-set");
    const KortelRun taken = computer.Run(sync, {kPasswordVariable});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(test::ReadHost(one), "из старой версии");
}

TEST_F(CommandLineTest, AsksBeforeTrustingACertificateAndCancelsWithoutATerminal) {
    test::FtpServer tlsServer(test::FtpServer::Family::IPv4, test::FtpServer::Tls::Loopback);
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    tlsServer.AddUser(kFtpLogin, "");
    ProgramSettings settings = ServerSettings();
    settings.server = tlsServer.Address();
    SetUpProgram(computer, settings, {true, false}, {}, kPassword, {{"Работа", Work()}});
    PutWork(computer);
    ASSERT_TRUE(WriteFtpOptions({.tls = true}));
    const Arguments save = {"save", "--user", "Иван"};

    const KortelRun cancelled = computer.Run(save, {kPasswordVariable});
    EXPECT_EQ(cancelled.status, 1) << cancelled.err;
    for (const std::string& said :
         {"Сертификат FTP-сервера " + tlsServer.Address() + " не подтверждён",
          std::string("Доверять этому сертификату?"), std::string("Нет терминала: ответ «Отмена»"),
          std::string("Не могу соединится с сервером\nСертификат FTP-сервера")})
        EXPECT_NE(cancelled.err.find(said), std::string::npos) << said << "\n" << cancelled.err;
    computer.Use();
    EXPECT_EQ(TrustedFtpCertificate(tlsServer.Address()), std::nullopt);

    // Answered on the terminal: remembered, and the set goes to the server.
    const KortelRun trusted = computer.Run(save, {kPasswordVariable}, "д");
    EXPECT_EQ(trusted.status, 0) << trusted.err << trusted.terminal;
    EXPECT_NE(trusted.terminal.find("OK — д, Отмена — н: "), std::string::npos) << trusted.terminal;
    computer.Use();
    EXPECT_NE(TrustedFtpCertificate(tlsServer.Address()), std::nullopt);
    EXPECT_TRUE(tlsServer.Exists("/Тарвик/" + ServerFormOfName("Работа_Иван_Files.ini")));
}

TEST_F(CommandLineTest, ThePasswordLeavesTheEnvironmentAndTheRunMakesNoCoreDump) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    const std::string environmentPassword = "секрет-из-окружения-42";
    Configuration single; // one archive, so one password prompt
    single.files = "E:\\один.txt";
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", single}});
    Put(computer.Machine().DriveHost('E') + "/один.txt", "один");
    ASSERT_EQ(computer.Run({"save", "--user", "Иван"}, {kPasswordVariable}).status, 0);
    computer.Use();
    WriteUserFile(kWorkspace, {SetUserPassword({"Иван", ""}, environmentPassword)});
    // An older installation's set (no index), so that the archive itself asks.
    fs::remove(computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_SetIndex.idx");
    ForgetIndexedSet("Работа_Иван_");

    // The archive asks for its own password on the terminal: the program waits there,
    // long after it took the user's password from the environment.
    const CoreDumpsAllowed dumps;
    const KortelRun sync = computer.Run({"sync", "--user", "Иван"},
                                        {"KORTEL_PASSWORD=" + environmentPassword}, kPassword);
    EXPECT_EQ(sync.status, 0) << sync.err << sync.terminal;
    EXPECT_NE(sync.terminal.find("Enter password: "), std::string::npos) << sync.terminal;
    ExpectNoTrail(sync.environmentAtPrompt, sync.environmentErrorAtPrompt, sync.limitsAtPrompt,
                  environmentPassword, dumps.Allowed());
    ExpectNoPassword(sync, environmentPassword);
}

TEST_F(CommandLineTest, TheWindowsTooTakeThePasswordOutOfTheEnvironmentAndMakeNoCoreDump) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    const std::string c = computer.Machine().DriveHost('C');
    const std::string secret = "секрет-окон-17";
    std::vector<std::string> environment = {"HOME=" + c + "/home/user",
                                            "XDG_CONFIG_HOME=" + c + "/home/user/.config",
                                            "TMPDIR=" + c + "/tmp",
                                            "QT_QPA_PLATFORM=offscreen",
                                            "LANG=C.UTF-8",
                                            "KORTEL_PASSWORD=" + secret};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(passed))
            environment.push_back(std::string(passed) + "=" + value);
    std::string binary = c + "/Program/kortel";
    std::vector<char*> argv = {binary.data(), nullptr}, envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const CoreDumpsAllowed dumps;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(null);
    ASSERT_GT(pid, 0);

    // The login window waits for the user; what /proc shows once the program is past its
    // first steps (a minute at most).
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string environ, limits;
    int environError = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        limits = test::ReadHost(proc + "/limits");
        const int fd = ::open((proc + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
        environError = fd < 0 ? errno : 0;
        if (fd >= 0) {
            environ = test::ReadHost(proc + "/environ");
            ::close(fd);
        }
        const bool taken = environError != 0 || environ.find(secret) == std::string::npos;
        if (taken && (!dumps.Allowed() || CoreLimit(limits) == "0 0"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ExpectNoTrail(environ, environError, limits, secret, dumps.Allowed());
}

TEST_F(CommandLineTest, NamesFromAnArchiveReachTheTerminalWithTheirControlCharactersShown) {
    KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    SetUpProgram(computer, ServerSettings(), {false, false}, {}, kPassword, {{"Работа", Work()}});
    // A set's archive whose entries lead out of My Documents, named with an escape sequence
    // (a window title and a bell) and the C1 control CSI.
    const std::string archive =
        computer.Machine().DriveHost('D') + "/Обмен/Работа_Иван_DirMyDoc.zip";
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    z.writestr('../\\x1b]0;pwned\\x07a.txt', 'a')\n"
                               "    z.writestr('../\\u009b31mb.txt', 'b')\n";
    const test::CommandResult made = test::RunCommand(
        "/usr/bin/python3 -c " + test::ShellQuote(script) + " " + test::ShellQuote(archive));
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const KortelRun sync = computer.Run({"sync", "--user", "Иван"}, {kPasswordVariable});
    EXPECT_NE(sync.err.find("\\x1B]0;pwned\\x07a.txt"), std::string::npos) << sync.err;
    EXPECT_NE(sync.err.find("\\xC2\\x9B31mb.txt"), std::string::npos) << sync.err;
    // Nothing a terminal would act on: no control character but the line ends, no C1, and
    // well-formed UTF-8 throughout.
    for (const std::string* output : {&sync.err, &sync.out}) {
        const auto control = std::find_if(output->begin(), output->end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
        });
        EXPECT_EQ(control - output->begin(), output->end() - output->begin()) << *output;
        EXPECT_EQ(output->find("\xC2\x9B"), std::string::npos);
        EXPECT_TRUE(platform::IsValidUtf8(*output));
    }
}

} // namespace
} // namespace kortel
