#include <string>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "platform/Paths.h"
#include "platform/UserLock.h"
#include "windows/Unit1.h"
#include "windows/Unit3.h"

using namespace kortel;
using namespace kortel::test;

namespace {

const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
const std::string kArchive = "D:\\Обмен\\Работа_Default_DirMyDoc.zip";

// A logged-in program whose configuration "Работа" saves all of My Documents (five files)
// into the workspace folder D:\Обмен.
struct LoggedIn {
    LoggedIn() : run(false) {
        for (int i = 1; i <= 5; ++i)
            run.sandbox.WriteFile(kMyDocuments + "Папка\\файл" + std::to_string(i) + ".txt",
                                  std::string(1000 * i, 'x'));
        if (!run.WaitForLogin())
            throw std::runtime_error("no login window");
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
    void aSecondCommandIsRefusedWhileOneRuns();
    void aCommandOfAnotherProcessRefusesTheButtons();
};

void SaveSyncWindowTest::theTwoButtonsSaveAndSynchronize() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    QList<int> positions;
    connect(main->ProgressBar1, &QProgressBar::valueChanged,
            [&](int value) { positions << value; });
    MessageBoxAnswerer boxes;

    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"all ok"});
    QCOMPARE(program.Status(), QString("Жду нажатия клавиши"));
    QCOMPARE(main->ProgressBar1->maximum(), 5);
    QCOMPARE(positions, (QList<int>{1, 2, 3, 4, 5, 0}));
    QVERIFY(platform::FileExists(kArchive));

    program.run.sandbox.WriteFile(kMyDocuments + "Папка\\файл1.txt", "изменён");
    QTest::mouseClick(main->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts, (QStringList{"all ok", "Все синхронизировано"}));
    QCOMPARE(program.Status(), QString("Жду нажатия клавиши"));
    QCOMPARE(program.run.sandbox.ReadFile(kMyDocuments + "Папка\\файл1.txt"),
             std::string(1000, 'x'));
    QVERIFY(!program.p().State().busy);
}

void SaveSyncWindowTest::aSecondCommandIsRefusedWhileOneRuns() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());

    // While Save waits on its final message, Synchronize and a second Save are pressed.
    QStringList refusals;
    bool answered = false;
    WhenReady(
        [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                    return true;
            return false;
        },
        [&] {
            QMessageBox* box = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
                    box = found;
            QCOMPARE(box->text(), QString("all ok"));
            main->Button1->click();
            refusals << program.Status();
            main->Button2->click();
            refusals << program.Status();
            answered = true;
            box->button(QMessageBox::Ok)->click();
        });
    QTest::mouseClick(main->Button2, Qt::LeftButton);

    QVERIFY(answered);
    QCOMPARE(refusals, (QStringList{"Подождите: уже идёт другая операция",
                                    "Подождите: уже идёт другая операция"}));
    QVERIFY(!program.p().State().busy);

    // Once it has ended, the next command runs.
    MessageBoxAnswerer boxes;
    QTest::mouseClick(main->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Все синхронизировано"});
}

void SaveSyncWindowTest::aCommandOfAnotherProcessRefusesTheButtons() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    MessageBoxAnswerer boxes;
    {
        const platform::UserLock commandLine; // "kortel sync" of the same user, from a timer
        QTest::mouseClick(main->Button2, Qt::LeftButton);
        QCOMPARE(program.Status(), QString("Подождите: уже идёт другая операция"));
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!platform::FileExists(kArchive));
    }
    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"all ok"});
}

KORTEL_QTEST_MAIN(SaveSyncWindowTest)
#include "save_sync_qtest.moc"
