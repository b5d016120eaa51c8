// The undo of Synchronize in the windows: the main window's menu item, the question before
// replacing newer files with its "Продолжить" and "Отмена", and the two settings on the
// settings window's "Разное" page.
#include <string>

#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "QtTestSupport.h"
#include "archive/zip_test_helpers.h"
#include "flows/SynchronizeOptions.h"
#include "windows/SynchronizeOptionsBox.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

using namespace kortel;
using namespace kortel::test;

namespace {

const std::string kPlan = "C:\\home\\user\\Documents\\Проект\\план.txt";

// A logged-in program whose configuration "Работа" saves all of My Documents into the
// workspace folder D:\Обмен.
struct LoggedIn {
    LoggedIn() : run(false) {
        run.sandbox.WriteFile(kPlan, "план из архива");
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

    RunningProgram run;
};

// Answers every message box as it appears, as MessageBoxAnswerer does, and notes the texts
// of the buttons of each question box too.
struct BoxesSeen {
    BoxesSeen() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }
    void Poll() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible())
                continue;
            texts << box->text();
            if (box->windowTitle() == "Вопрос")
                questionButtons << box->button(QMessageBox::Ok)->text() + "|" +
                                       box->button(QMessageBox::Cancel)->text();
            QMessageBox::StandardButton answer = QMessageBox::Ok;
            if (box->button(QMessageBox::Cancel) && !answers.empty())
                answer = answers.takeFirst();
            box->button(answer)->click();
        }
    }
    QTimer timer;
    QStringList texts, questionButtons;
    QList<QMessageBox::StandardButton> answers; // for the questions, in turn
};

} // namespace

class UndoWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theQuestionAsksAndTheMenuItemUndoesTheRun();
    void theSettingsPageShowsAndStoresTheTwoSettings();
};

void UndoWindowTest::theQuestionAsksAndTheMenuItemUndoesTheRun() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    QCOMPARE(Caption(main->N8->text()), QString("Отменить последнюю синхронизацию"));
    QVERIFY(main->N2->actions().contains(main->N8));
    BoxesSeen boxes;
    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"all ok"});

    Sandbox& sandbox = program.run.sandbox;
    sandbox.WriteFile(kPlan, "план, изменённый здесь");
    SetModified(sandbox.Host(kPlan), Modified(sandbox.Host(kPlan)) + 3600);
    QVERIFY(WriteSynchronizeOptions({.backups = true, .askBeforeNewer = true}));

    boxes.answers = {QMessageBox::Cancel, QMessageBox::Ok};
    QTest::mouseClick(main->Button1, Qt::LeftButton);
    QCOMPARE(boxes.questionButtons, QStringList{"Продолжить|Отмена"});
    QVERIFY(boxes.texts.last().contains(
        "новее, чем в архивах: 1\nC:\\home\\user\\Documents\\Проект\\план.txt"));
    QCOMPARE(sandbox.ReadFile(kPlan), std::string("план, изменённый здесь"));

    QTest::mouseClick(main->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("Все синхронизировано"));
    QCOMPARE(sandbox.ReadFile(kPlan), std::string("план из архива"));

    main->N8->trigger();
    QVERIFY(boxes.texts.last().contains(" отменена.\nВозвращено прежних файлов: 1"));
    QCOMPARE(sandbox.ReadFile(kPlan), std::string("план, изменённый здесь"));
    main->N8->trigger();
    QCOMPARE(boxes.texts.last(), QString("Нет синхронизации, которую можно отменить"));
    QVERIFY(!program.p().State().busy);
}

void UndoWindowTest::theSettingsPageShowsAndStoresTheTwoSettings() {
    LoggedIn program;
    TForm2* settings = program.p().Form2();
    SynchronizeOptionsBox* box = settings->SynchronizeOptions1;
    // On the "Разное" page, whose content scrolls on a small screen.
    QWidget* page = settings->findChild<QWidget*>("TabSheet3Scroll");
    QCOMPARE(box->parentWidget(), settings->findChild<QWidget*>("TabSheet3"));
    QVERIFY(settings->PageControl1->indexOf(page) >= 0);
    QVERIFY(box->UndoBackupsBox->isChecked()); // the defaults: backups on, no question
    QVERIFY(!box->AskBeforeNewerBox->isChecked());

    settings->show();
    settings->PageControl1->setCurrentWidget(page);
    QTRY_VERIFY(box->isVisible());
    box->UndoBackupsBox->click();
    box->AskBeforeNewerBox->click();
    QCOMPARE(ReadSynchronizeOptions(), (SynchronizeOptions{false, true}));

    // Stored elsewhere (the command line, another window): shown when the page appears.
    settings->PageControl1->setCurrentIndex(0);
    QVERIFY(WriteSynchronizeOptions({true, false}));
    settings->PageControl1->setCurrentWidget(page);
    QTRY_VERIFY(box->UndoBackupsBox->isChecked());
    QVERIFY(!box->AskBeforeNewerBox->isChecked());
    settings->hide();
}

KORTEL_QTEST_MAIN(UndoWindowTest)
#include "undo_qtest.moc"
