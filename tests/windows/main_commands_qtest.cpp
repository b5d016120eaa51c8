// The main window's smaller commands as the user meets them: "Свернуть в tray" and the
// icon, the desktop shortcut and "Помощь"; nothing is really started (launch recorder).
#include <filesystem>
#include <vector>

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include "QtTestSupport.h"
#include "platform/Paths.h"
#include "platform/ProgramFolders.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit8.h"

using namespace kortel;
using namespace kortel::test;
using platform::LaunchRequest;

namespace {

// Whether the program sits in the notification area (or, without one, is minimised).
bool HiddenToTray(TForm1* main) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return !main->isVisible() && main->JvTrayIcon1->isVisible();
    return main->isVisible() && main->isMinimized();
}

// The question box on the screen, if one is there.
QMessageBox* VisibleQuestionBox() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window);
            box && box->isVisible() && box->objectName() == "QuestionBox")
            return box;
    return nullptr;
}

} // namespace

class MainCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void trayHidesEveryWindowAndOpensTheLaunchFile();
    void aSecondShortcutIsNotMade();
    void helpOpensTheDocumentBesideTheProgram();
};

void MainCommandsTest::trayHidesEveryWindowAndOpensTheLaunchFile() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    QVERIFY(main->isVisible());

    // Open windows go with the main window; an empty launch file opens nothing.
    main->N1->trigger();
    p.Form2()->Button8->click();
    QVERIFY(p.Form2()->isVisible() && p.Form8()->isVisible());
    p.Form2()->JvFilenameEdit1->setText("   ");
    main->Button3->click();
    QVERIFY(HiddenToTray(main));
    QVERIFY(!p.Form2()->isVisible());
    QVERIFY(!p.Form8()->isVisible());
    QVERIFY(run.launched.empty());

    // One click on the icon brings back the main window alone, and the icon goes.
    emit main->JvTrayIcon1->activated(QSystemTrayIcon::Trigger);
    QVERIFY(main->isVisible() && !main->isMinimized());
    QVERIFY(!main->JvTrayIcon1->isVisible());
    QVERIFY(!p.Form2()->isVisible());

    // The launch file, trimmed, is opened in its own folder once the user allowed it: the
    // question's default is "Не открывать", and the answer holds the next time.
    p.Form2()->JvFilenameEdit1->setText("  D:\\Рабочая папка\\запуск.txt ");
    QStringList buttons;
    QString defaultButton;
    WhenReady([] { return VisibleQuestionBox() != nullptr; },
              [&] {
                  QMessageBox* box = VisibleQuestionBox();
                  for (QAbstractButton* button : box->buttons())
                      buttons << button->text();
                  defaultButton = box->defaultButton()->text();
                  box->button(QMessageBox::Ok)->click();
              });
    main->Button3->click();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Не открывать", "Открывать"}));
    QCOMPARE(defaultButton, QString("Не открывать"));
    QVERIFY(HiddenToTray(main));
    QCOMPARE(run.launched.size(), size_t(1));
    const LaunchRequest& request = run.launched.front();
    QCOMPARE(request.arguments.back(), run.sandbox.Host("D:\\Рабочая папка\\запуск.txt"));
    QCOMPARE(request.workingFolder, run.sandbox.Host("D:\\Рабочая папка"));
    emit main->JvTrayIcon1->activated(QSystemTrayIcon::Trigger);
    MessageBoxAnswerer boxes;
    main->Button3->click();
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(run.launched.size(), size_t(2));
    emit main->JvTrayIcon1->activated(QSystemTrayIcon::Trigger);
}

void MainCommandsTest::aSecondShortcutIsNotMade() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    TForm1* main = run.program->Form1();
    run.sandbox.MakeFolder("C:\\home\\user\\Desktop");
    const std::string desktop = run.sandbox.Host("C:\\home\\user\\Desktop");

    main->N5->trigger();
    const std::string first = run.sandbox.ReadFile("C:\\home\\user\\Desktop\\Тарвик.desktop");
    QVERIFY2(first.find("Exec=\"" + run.sandbox.Host("C:\\Program\\kortel") + "\"") !=
                 std::string::npos,
             first.c_str());
    QVERIFY(first.find("Path=" + run.sandbox.Host("C:\\Program")) != std::string::npos);

    run.sandbox.WriteFile("C:\\home\\user\\Desktop\\Тарвик.desktop", "made by the first click");
    main->N5->trigger();
    QCOMPARE(run.sandbox.ReadFile("C:\\home\\user\\Desktop\\Тарвик.desktop"),
             std::string("made by the first click"));
    QCOMPARE(std::distance(std::filesystem::directory_iterator(desktop),
                           std::filesystem::directory_iterator()),
             1);
}

void MainCommandsTest::helpOpensTheDocumentBesideTheProgram() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    TForm1* main = run.program->Form1();
    MessageBoxAnswerer boxes;
    auto* helpBar = qobject_cast<QMenuBar*>(main->N3->parentWidget());
    QVERIFY(helpBar);
    const auto openHelpMenu = [&] {
        QTest::mouseClick(helpBar, Qt::LeftButton, {},
                          helpBar->actionGeometry(main->N3->menuAction()).center());
        QTRY_VERIFY(main->N3->isVisible());
        main->N3->hide();
    };

    // Without the document: nothing is opened, and the message says where it should be (the
    // installed data folder, where a program without help beside it looks).
    const std::string installed = platform::ProgramDataFolder() + "kortel.html";
    const QString help = QString::fromStdString(platform::HostPath(installed).value_or(installed));
    openHelpMenu();
    QVERIFY(run.launched.empty());
    QTRY_COMPARE(boxes.texts, QStringList({"Файл помощи не найден: " + help}));

    run.sandbox.WriteFile("C:\\Program\\kortel.html", "<html></html>");
    openHelpMenu();
    const std::string beside = run.sandbox.Host("C:\\Program\\kortel.html");
    QCOMPARE(run.launched.size(), size_t(1));
    QCOMPARE(run.launched.front().arguments.back(), beside);
    QCOMPARE(run.launched.front().workingFolder, run.sandbox.Host("C:\\Program"));
    QTest::qWait(60);
    QCOMPARE(boxes.texts.size(), qsizetype(1));

    // No opener works: said, with the document's place.
    platform::SetLaunchRecorderForTesting([](const platform::LaunchRequest&) { return false; });
    openHelpMenu();
    QTRY_COMPARE(boxes.texts.size(), qsizetype(2));
    QCOMPARE(boxes.texts.last(),
             "Не удалось открыть помощь: нет программы для просмотра. Файл помощи: " +
                 QString::fromStdString(beside));
}

KORTEL_QTEST_MAIN(MainCommandsTest)
#include "main_commands_qtest.moc"
