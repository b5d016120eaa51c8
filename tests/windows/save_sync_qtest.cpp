/*
 * Presses Save and Synchronize in the main window and checks the messages, the status line, the
 * progress bar and the files that result. LoggedIn prepares a sandbox and a logged-in program;
 * BarValues then records the bar during a press, and two predicates judge the recorded values. The
 * button handlers run a whole command before the click returns, so helpers that answer boxes or
 * act in mid-run are set up first. The last two tests check that a command is refused while
 * another one runs, in this process or under the user's lock.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "archive/zip_test_helpers.h"
#include "platform/Paths.h"
#include "platform/UserLock.h"
#include "support/FtpServer.h"
#include "windows/Unit1.h"
#include "windows/Unit3.h"

using namespace kortel;
using namespace kortel::test;

namespace {

const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
// The name is put together from the configuration, the user logged in and the kind of folder:
// "Работа", "Default" and "DirMyDoc".
const std::string kArchive = "D:\\Обмен\\Работа_Default_DirMyDoc.zip";

// A logged-in program whose configuration "Работа" saves all of My Documents (five files)
// into the workspace folder D:\Обмен.
struct LoggedIn {
    // The files hold 1000 to 5000 bytes of 'x', so their expected content can be rebuilt from
    // their number alone. They are written before the wait for the login window.
    LoggedIn() : run(false) {
        for (int i = 1; i <= 5; ++i)
            run.sandbox.WriteFile(kMyDocuments + "Папка\\файл" + std::to_string(i) + ".txt",
                                  std::string(1000 * i, 'x'));
        // QVERIFY would only return from the constructor and let the test go on without a login,
        // so this throws.
        if (!run.WaitForLogin())
            throw std::runtime_error("no login window");
        // Logs in as the preselected user "Default"; the state is changed afterwards, directly and
        // not through the settings window.
        QTest::mouseClick(p().Form3()->Button1, Qt::LeftButton);
        AppState& state = p().State();
        state.settings.dirsave = "D:\\Обмен\\";
        state.session.ConfigurationName = "Работа";
        state.configuration.dirmydoc = "*.*";
    }
    QtProgram& p() { return *run.program; }
    TForm1* Main() { return run.program->Form1(); }
    QString Status() { return Main()->StaticText3->text(); }

    RunningProgram run;
};

} // namespace

class SaveSyncWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theTwoButtonsSaveAndSynchronize();
    void oneBarForARunThroughTheServerWithALargeFile();
    void aSecondCommandIsRefusedWhileOneRuns();
    void aCommandOfAnotherProcessRefusesTheButtons();
};

// Every value the main window's progress bar takes while `run` runs.
static QList<int> BarValues(QProgressBar* bar, const std::function<void()>& run) {
    // valueChanged is sent only when the value differs from the last, so a repeated position
    // leaves no entry. The lambda refers to this local list, which is why it is disconnected
    // before the function returns.
    QList<int> values;
    const auto connection =
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { values << value; });
    run();
    QObject::disconnect(connection);
    return values;
}

// The values of one run's bar never went back (the first may be the reset of the bar for
// the run), and it ended full.
static bool OnlyForwardToFull(const QList<int>& values, const QProgressBar* bar) {
    // With a maximum of 100, the values 0, 20, 100 pass and 0, 60, 40, 100 fail. An empty list
    // fails too, and testing for it first keeps last() from being called on it.
    if (values.isEmpty() || !std::is_sorted(values.begin(), values.end()) ||
        values.last() != bar->maximum() || bar->value() != bar->maximum()) {
        qWarning() << "bar values" << values << "maximum" << bar->maximum();
        return false;
    }
    return true;
}

// Somewhere between empty and full, as where one phase of a run ends and the next begins.
static bool PassedThroughTheMiddle(const QList<int>& values, const QProgressBar* bar) {
    // Both limits are strict: with a maximum of 100, the values 0, 100 give false and 0, 40, 100
    // give true.
    return std::any_of(values.begin(), values.end(),
                       [&](int value) { return value > 0 && value < bar->maximum(); });
}

void SaveSyncWindowTest::theTwoButtonsSaveAndSynchronize() {
    LoggedIn program;
    TForm1* main = program.Main();
    QProgressBar* bar = main->ProgressBar1;
    QTRY_VERIFY(main->isVisible());
    MessageBoxAnswerer boxes;

    QVERIFY(OnlyForwardToFull(
        BarValues(bar, [&] { QTest::mouseClick(main->Button2, Qt::LeftButton); }), bar));
    QCOMPARE(boxes.texts, QStringList{"all ok"});
    QCOMPARE(program.Status(), QString("Жду нажатия клавиши"));
    QVERIFY(platform::FileExists(kArchive));

    // The file is changed after saving, so finding 1000 'x' in it again proves that Synchronize
    // restored it from the archive.
    program.run.sandbox.WriteFile(kMyDocuments + "Папка\\файл1.txt", "изменён");
    QVERIFY(OnlyForwardToFull(
        BarValues(bar, [&] { QTest::mouseClick(main->Button1, Qt::LeftButton); }), bar));
    QCOMPARE(boxes.texts, (QStringList{"all ok", "Все синхронизировано"}));
    QCOMPARE(program.Status(), QString("Жду нажатия клавиши"));
    QCOMPARE(program.run.sandbox.ReadFile(kMyDocuments + "Папка\\файл1.txt"),
             std::string(1000, 'x'));
    QVERIFY(!program.p().State().busy);
}

void SaveSyncWindowTest::oneBarForARunThroughTheServerWithALargeFile() {
    FtpServer server;
    LoggedIn program;
    // 6303801 bytes. The size is odd, so a transfer in blocks of any even size ends with a partial
    // block.
    const std::string large = NoiseBytes(6 * 1024 * 1024 + 12345, 5);
    program.run.sandbox.WriteFile(kMyDocuments + "Папка\\большой.bin", large);
    AppState& state = program.p().State();
    // Three fields are copied and not the whole structure, so the dirsave set by LoggedIn stays in
    // force.
    const ProgramSettings remote = server.Settings();
    state.settings.server = remote.server;
    state.settings.login = remote.login;
    state.settings.paswd = remote.paswd;
    state.startFlags.save = true;   // Save sends the set
    state.startFlags.kortel = true; // Synchronize fetches it
    TForm1* main = program.Main();
    QProgressBar* bar = main->ProgressBar1;
    QTRY_VERIFY(main->isVisible());
    MessageBoxAnswerer boxes;

    // Packing, then sending, on one bar.
    const QList<int> saving =
        BarValues(bar, [&] { QTest::mouseClick(main->Button2, Qt::LeftButton); });
    QCOMPARE(boxes.texts, QStringList{"all ok"});
    QVERIFY(OnlyForwardToFull(saving, bar));
    QVERIFY(PassedThroughTheMiddle(saving, bar));

    // Fetching all of the set (none of it is left here), then unpacking, on one bar that
    // starts again from nothing.
    for (const auto& entry :
         std::filesystem::directory_iterator(program.run.sandbox.Host("D:\\Обмен\\")))
        std::filesystem::remove(entry.path());
    // Neither the archive folder nor this file now holds the large content, so the final
    // comparison can succeed only with the copy from the server.
    program.run.sandbox.WriteFile(kMyDocuments + "Папка\\большой.bin", "изменён");
    const QList<int> synchronizing =
        BarValues(bar, [&] { QTest::mouseClick(main->Button1, Qt::LeftButton); });
    QCOMPARE(boxes.texts, (QStringList{"all ok", "Все синхронизировано"}));
    QVERIFY(OnlyForwardToFull(synchronizing, bar));
    // Save left the bar full, so the reset for the new run is itself a change and is recorded as
    // 0.
    QCOMPARE(synchronizing.first(), 0);
    QVERIFY(PassedThroughTheMiddle(synchronizing, bar));
    QCOMPARE(program.Status(), QString("Жду нажатия клавиши"));
    // QVERIFY on == keeps megabytes of content out of a failure report.
    QVERIFY(program.run.sandbox.ReadFile(kMyDocuments + "Папка\\большой.bin") == large);
}

void SaveSyncWindowTest::aSecondCommandIsRefusedWhileOneRuns() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());

    // While Save waits on its final message, Synchronize and a second Save are pressed.
    QStringList refusals;
    bool answered = false;
    // Registered before the click on Save, which does not return until its message box is closed.
    // The callback runs inside that wait.
    WhenReady(
        [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                    return true;
            return false;
        },
        [&] {
            // The condition has just found a visible box, so this search finds one as well.
            QMessageBox* box = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
                    box = found;
            QCOMPARE(box->text(), QString("all ok"));
            // click() calls the button directly, so the open modal box does not hold back the
            // press. Save still counts as running, because its final message has not been
            // answered.
            main->Button1->click();
            refusals << program.Status();
            main->Button2->click();
            refusals << program.Status();
            answered = true;
            box->button(QMessageBox::Ok)->click();
        });
    QTest::mouseClick(main->Button2, Qt::LeftButton);

    // Proves that the callback ran; the refusals would otherwise be an empty list.
    QVERIFY(answered);
    QCOMPARE(refusals, (QStringList{"Подождите: уже идёт другая операция",
                                    "Подождите: уже идёт другая операция"}));
    QVERIFY(!program.p().State().busy);

    // Once it has ended, the next command runs.
    MessageBoxAnswerer boxes;
    // The answerer is created only now: during the first Save it could have closed "all ok" before
    // the two presses were made.
    QTest::mouseClick(main->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Все синхронизировано"});
}

void SaveSyncWindowTest::aCommandOfAnotherProcessRefusesTheButtons() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    MessageBoxAnswerer boxes;
    {
        // Held until the end of the inner block. The refusal has to appear in the status line
        // alone, without a message box and before an archive is written.
        const platform::UserLock commandLine; // "kortel sync" of the same user, from a timer
        QTest::mouseClick(main->Button2, Qt::LeftButton);
        QCOMPARE(program.Status(), QString("Подождите: уже идёт другая операция"));
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!platform::FileExists(kArchive));
    }
    // The lock was released with the block, and the same press now runs to its end.
    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"all ok"});
}

KORTEL_QTEST_MAIN(SaveSyncWindowTest)
#include "save_sync_qtest.moc"
