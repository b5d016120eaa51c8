/*
 * Drives the program's nine windows with Qt's test framework and compares what the controls show
 * with the program's state and with files in a sandbox. Tests start a fresh program, wait for the
 * login window and then act through key presses, clicks, signals or direct calls on the
 * UserInterface. Results are read back from the widgets, from State() and from start.ini, so a
 * test can follow a value from file to control to state and back to file. Modal boxes hold up the
 * call that opens them, so a MessageBoxAnswerer or a WhenReady callback has to be in place before
 * that call.
 */
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include "QtTestSupport.h"
#include "settings/SettingsFiles.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/Unit4.h"
#include "windows/Unit5.h"
#include "windows/Unit7.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

using namespace kortel;
using namespace kortel::test;

namespace {

// fromStdString reads the bytes as UTF-8, as QString does with a plain literal, so Cyrillic names
// from the state compare equal to the expected texts.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Collects the entries in index order, duplicates included, so a comparison with a list checks
// order and count too. Text typed into the edit line is not an entry and does not appear here.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The list widget counterpart of the function above; item(i) is not null here because i stays
// below count().
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Keeps the order in which ListConfigurationNames returns the names and does not sort. Tests take
// their expected order from here instead of assuming one.
QStringList Listed(const std::string& folder) {
    QStringList names;
    for (const std::string& name : ListConfigurationNames(folder))
        names << Q(name);
    return names;
}

// An object whose event handler fails the way an unexpected error does.
class FailingObject : public QObject {
public:
    // Throws for QEvent::User alone; other events take QObject's normal path, so the object can be
    // created and destroyed without failing. The text of the exception is what the last test looks
    // for in the message box.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Сбой в обработчике");
        return QObject::event(event);
    }
};

} // namespace

// Qt Test runs the private slots one after another. Since they share no members and start their
// own programs, a slot can be added, moved or run alone without affecting the others.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void allWindowsExistHiddenWithTheirCaptionsAndControls();
    void startupFillsTheControlsFromTheSettingsFiles();
    void choosingAConfigurationLoadsItIntoTheEditor();
    void editsOfTheControlsGoIntoTheState();
    void closingTheMainWindowWritesTheStartFlags();
    void aFailedStartFlagsWriteKeepsTheMainWindowOpen();
    void hideToTrayAndBack();
    void statusLineProgressBarAndLists();
    void messageAndInputBoxesAnswer();
    void unexpectedErrorsAreShownInAMessageBox();
};

// Checks the windows as they are built, before startup shows the login window. That is why
// WaitForLogin comes at the very end here, while the other tests call it first.
void MainWindowTest::allWindowsExistHiddenWithTheirCaptionsAndControls() {
    RunningProgram run;
    QtProgram& p = *run.program;
    // Storing the forms as QWidget pointers lets nine different classes go through one loop.
    const QList<QPair<QWidget*, QString>> windows = {
        {p.Form1(), "Тарвик файлов 2.0"},  {p.Form2(), "Установки"},
        {p.Form3(), "Вход в программу"},   {p.Form4(), "Введите пароль"},
        {p.Form5(), "Пользователи"},       {p.Form6(), "Введите пароль"},
        {p.Form7(), "Новая конфигурация"}, {p.Form8(), "Выбор конфигурации"},
        {p.Form9(), "Выбор конфигурации"}};
    for (const auto& [window, caption] : windows) {
        // QCOMPARE and QVERIFY return from the test function when they fail, so the first wrong
        // window ends the test.
        QCOMPARE(window->windowTitle(), caption);
        QVERIFY(!window->isVisible());
    }

    TForm1* main = p.Form1();
    // Looking a control up by class and object name checks the name as well, which reading the
    // member directly would not.
    QCOMPARE(Caption(main->findChild<QLabel*>("StaticText1")->text()), QString("Пользователь"));
    QCOMPARE(Caption(main->findChild<QLabel*>("StaticText4")->text()), QString("Конфигурация"));
    QCOMPARE(Caption(main->findChild<QLabel*>("StaticText7")->text()),
             QString("Кто создал конфигурацию"));
    QCOMPARE(main->findChild<QLabel*>("StaticText3")->text(), QString("Ожидает нажатия кнопки"));
    // "Default" is the text before startup has run; the next test finds the first listed
    // configuration in its place.
    QCOMPARE(main->findChild<QComboBox*>("ComboBox2")->currentText(), QString("Default"));
    QCOMPARE(Caption(main->findChild<QGroupBox*>("GroupBox1")->title()), QString("Синхронизация"));
    QCOMPARE(Caption(main->findChild<QGroupBox*>("GroupBox2")->title()), QString("Сохранить"));
    QCOMPARE(main->findChild<QGroupBox*>("GroupBox3")->title(),
             QString("Что сейчас делает программа"));
    QCOMPARE(Caption(main->findChild<QCheckBox*>("CheckBox1")->text()), QString("В интернете"));
    QCOMPARE(Caption(main->findChild<QCheckBox*>("CheckBox2")->text()), QString("Из интернета"));
    QCOMPARE(Caption(main->findChild<QPushButton*>("Button1")->text()),
             QString("Синхронизировать"));
    QCOMPARE(Caption(main->findChild<QPushButton*>("Button2")->text()), QString("Сохранить"));
    QCOMPARE(Caption(main->findChild<QPushButton*>("Button3")->text()), QString("Свернуть в tray"));
    QCOMPARE(main->findChild<QProgressBar*>("ProgressBar1")->minimum(), 0);
    QCOMPARE(main->findChild<QProgressBar*>("ProgressBar1")->maximum(), 100);
    QVERIFY(main->findChild<QLabel*>("Image1"));
    QVERIFY(main->findChild<QSystemTrayIcon*>("JvTrayIcon1"));
    QVERIFY(!main->JvTrayIcon1->isVisible());
    QCOMPARE(Caption(main->findChild<QAction*>("N1")->text()), QString("Установки"));
    // The trailing space belongs to the expected title.
    QCOMPARE(Caption(main->findChild<QMenu*>("N2")->title()), QString("Система "));
    QCOMPARE(Caption(main->findChild<QAction*>("N5")->text()),
             QString("Отправить ярлык на рабочий стол"));
    QCOMPARE(Caption(main->findChild<QMenu*>("N6")->title()), QString("конфигурации"));
    QCOMPARE(Caption(main->findChild<QAction*>("N7")->text()), QString("Создать"));
    QCOMPARE(Caption(main->findChild<QMenu*>("N3")->title()), QString("Помощь"));
    QVERIFY(main->findChild<QAction*>("N4")->text().isEmpty());
    // "Помощь" stands apart, at the right edge of the menu bar.
    QCOMPARE(main->MainMenu1->cornerWidget(Qt::TopRightCorner), main->N3->parentWidget());
    // The startup timer: 100 ms, once.
    auto* timer = main->findChild<QTimer*>("Timer1");
    // Ends the test if there is no such timer, because the next two checks read through the
    // pointer.
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isSingleShot());
    // A fixed-size main window.
    QCOMPARE(main->minimumSize(), main->maximumSize());

    TForm2* settings = p.Form2();
    // QVERIFY2 prints the name of the control that is missing; a plain QVERIFY in a loop would not
    // tell which one it was.
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8",
                             "Edit9", "Edit10", "JvDirectoryEdit1", "JvFilenameEdit1"})
        QVERIFY2(settings->findChild<QLineEdit*>(name), name);
    QCOMPARE(settings->Edit9->echoMode(), QLineEdit::Password);
    for (const char* name : {"ListBox1", "ListBox2", "ListBox3"})
        QVERIFY2(settings->findChild<QListWidget*>(name), name);
    QCOMPARE(Caption(settings->CheckBox1->text()), QString("Перед синхронизацией удалять папки"));
    QCOMPARE(Caption(settings->CheckBox3->text()),
             QString("После синхронизации сворачивать программу в "
                     "Tray и запускать запускающий файл"));
    QStringList pages;
    // The tab texts are gathered first and compared as one list, so a page that is added, lost or
    // moved fails the check.
    for (int i = 0; i < settings->PageControl1->count(); ++i)
        pages << Caption(settings->PageControl1->tabText(i));
    QCOMPARE(pages, QStringList({"Конфигурации", "Интернет", "Разное", "Диски", "О программе"}));
    QCOMPARE(p.Form5()->Edit2->echoMode(), QLineEdit::Password);
    QCOMPARE(p.Form4()->Edit1->echoMode(), QLineEdit::Password);
    QCOMPARE(Caption(p.Form7()->Button1->text()), QString("Добавить"));
    QCOMPARE(Caption(p.Form8()->StaticText1->text()),
             QString("Выберите конфигурацию и нажмите OK"));
    QCOMPARE(Caption(p.Form9()->Button1->text()), QString("OK"));
    // The two choice windows: the same controls, their own names and borders.
    QCOMPARE(p.Form8()->objectName(), QString("Form8"));
    QCOMPARE(p.Form9()->objectName(), QString("Form9"));
    // Different minimum and maximum sizes leave Form8 resizable, while equal ones fix the size of
    // Form9.
    QVERIFY(p.Form8()->minimumSize() != p.Form8()->maximumSize());
    QCOMPARE(p.Form9()->minimumSize(), p.Form9()->maximumSize());
    QVERIFY(run.WaitForLogin());
}

// Follows the fixture's files into the controls of three windows. Expected configuration values
// depend on which of the two configurations the folder listing gives first.
void MainWindowTest::startupFillsTheControlsFromTheSettingsFiles() {
    RunningProgram run;
    QtProgram& p = *run.program;
    // Constructing the program does not show the login window yet; that happens while WaitForLogin
    // waits. The main window stays hidden even then, until the login button is pressed.
    QVERIFY(!p.Form3()->isVisible());
    QVERIFY(run.WaitForLogin());
    QVERIFY(!p.Form1()->isVisible());

    TForm1* main = p.Form1();
    QCOMPARE(Caption(main->StaticText5->text()), QString());
    QVERIFY(main->CheckBox1->isChecked());
    QVERIFY(!main->CheckBox2->isChecked()); // start.ini "kortel 1", config.ini "all 0"

    const QStringList listed = Listed(kFixtureWorkspace);
    // Two names are required before front() is used below, which must not be called on an empty
    // list.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(Items(main->ComboBox2), listed);
    QCOMPARE(main->ComboBox2->currentText(), listed.front());

    TForm2* settings = p.Form2();
    QCOMPARE(settings->Edit6->text(), QString("127.0.0.1:2121"));
    QCOMPARE(settings->Edit7->text(), QString("kortel"));
    QCOMPARE(settings->Edit8->text(), QString("ivan"));
    QCOMPARE(settings->Edit9->text(), QString());
    // Paths show in this computer's form; the files keep the logical one.
    QCOMPARE(settings->JvDirectoryEdit1->text(), Q(run.sandbox.Host("D:\\Рабочая папка")));
    // The state keeps the trailing backslash, while the field is expected to show the host form of
    // the path without it.
    QCOMPARE(p.State().settings.dirsave, std::string("D:\\Рабочая папка\\"));
    // "Иван" is there twice on purpose: equal user names are neither merged nor sorted. The login
    // window's list must show the same three names after "Default".
    QCOMPARE(Items(settings->ListBox1), QStringList({"Иван", "Пётр", "Иван"}));
    QCOMPARE(Items(settings->ListBox2), listed);
    QCOMPARE(settings->ListBox2->currentRow(), 0);
    QCOMPARE(Items(settings->ListBox3), QStringList({"Версия 2.0", "Синхронизация через FTP"}));

    // The first configuration is loaded into the editor and shown in the main window.
    const bool workFirst = listed.front() == "Работа";
    // When "Работа" is listed first the expected folders are "Отчёты;Письма", otherwise "Фото".
    // The checks below choose between their two expected values in the same way.
    QCOMPARE(settings->Edit1->text(), workFirst ? QString("Отчёты;Письма") : "Фото");
    QCOMPARE(settings->Edit5->text(), workFirst ? QString("*.doc;*.txt") : "*.*");
    QCOMPARE(settings->CheckBox1->isChecked(), workFirst);
    QCOMPARE(settings->CheckBox3->isChecked(), !workFirst);
    QCOMPARE(settings->Edit10->text(), QString());
    QCOMPARE(Caption(main->StaticText8->text()), workFirst ? QString("Пётр Петров") : QString());
    // isVisibleTo() tells whether the picture would show if the main window did. isVisible() would
    // be false in both cases, since the main window is still hidden.
    QCOMPARE(main->Image1->isVisibleTo(main), workFirst);

    TForm3* login = p.Form3();
    QCOMPARE(Items(login->ComboBox1), QStringList({"Default", "Иван", "Пётр", "Иван"}));
    QCOMPARE(login->ComboBox1->currentText(), QString("Default"));
    // QCOMPARE needs both sides to have the same type, hence the cast to QWidget*. With the focus
    // on Button1, the user can log in at once from the keyboard.
    QCOMPARE(login->focusWidget(), static_cast<QWidget*>(login->Button1));
}

// Switches from one configuration to the other and then to a name that does not exist, checking
// session, editor and main window after every switch.
void MainWindowTest::choosingAConfigurationLoadsItIntoTheEditor() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    TForm2* settings = p.Form2();
    QComboBox* choice = main->ComboBox2;

    // The checks follow without a wait, so loading has to be complete when setCurrentIndex
    // returns. If "Работа" is already current, the index does not change and no signal is sent;
    // the values then come from startup.
    choice->setCurrentIndex(choice->findText("Работа"));
    QCOMPARE(Q(p.State().session.ConfigurationName), QString("Работа"));
    QCOMPARE(Caption(settings->ListBox2->currentItem()->text()), QString("Работа"));
    QCOMPARE(settings->Edit1->text(), QString("Отчёты;Письма"));
    QCOMPARE(settings->Edit2->text(), Q(run.sandbox.Host("D:\\Проекты")));
    QCOMPARE(settings->JvFilenameEdit1->text(),
             Q(run.sandbox.Host("D:\\Рабочая папка\\запуск.txt")));
    QCOMPARE(Caption(settings->StaticText17->text()), QString("Пётр Петров"));
    QVERIFY(settings->CheckBox1->isChecked());
    QVERIFY(!settings->CheckBox3->isChecked());
    QCOMPARE(Caption(main->StaticText8->text()), QString("Пётр Петров"));
    QVERIFY(main->Image1->isVisibleTo(main));
    // A visible label could still be empty, so the picture itself is checked as well.
    QVERIFY(!main->Image1->pixmap().isNull());

    // No "avtor" line: no creator is shown (the previous one's is not kept); the missing
    // launch file hides the picture.
    choice->setCurrentIndex(choice->findText("Дом"));
    QCOMPARE(settings->Edit1->text(), QString("Фото"));
    QCOMPARE(settings->Edit2->text(), QString());
    QVERIFY(!settings->CheckBox1->isChecked());
    QVERIFY(settings->CheckBox3->isChecked());
    // "Работа" has just shown "Пётр Петров" here, so an empty text proves that the label was
    // cleared and not merely left alone.
    QCOMPARE(Caption(main->StaticText8->text()), QString());
    QVERIFY(!main->Image1->isVisibleTo(main));

    // A typed name that matches nothing is still the session's configuration, and the
    // editor keeps what it showed.
    choice->lineEdit()->selectAll();
    // With the old text selected, typing replaces it; otherwise the new name would be added to
    // "Дом".
    TypeText(choice->lineEdit(), "Дача");
    QCOMPARE(choice->currentText(), QString("Дача"));
    QCOMPARE(Q(p.State().session.ConfigurationName), QString("Дача"));
    QCOMPARE(settings->Edit1->text(), QString("Фото"));
    // The session and the selected row now differ: the name has become "Дача" while the list still
    // marks "Дом", the configuration whose values are in the editor.
    QCOMPARE(Caption(settings->ListBox2->currentItem()->text()), QString("Дом"));
}

// Types and clicks in the controls and reads the state directly afterwards, with no save or close
// in between.
void MainWindowTest::editsOfTheControlsGoIntoTheState() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm2* settings = p.Form2();
    // A reference to the live state, not a copy, so the checks below see every edit as it is made.
    const AppState& state = p.State();

    TypeText(settings->Edit6, ":21");
    QCOMPARE(Q(state.settings.server), QString("127.0.0.1:2121:21"));
    settings->JvDirectoryEdit1->clear();
    TypeText(settings->JvDirectoryEdit1, "E:\\Другая");
    // No backslash is added to typed text: dirsave is exactly "E:\Другая", although the folder
    // loaded at startup ended in one.
    QCOMPARE(Q(state.settings.dirsave), QString("E:\\Другая"));
    TypeText(settings->Edit10, "C:\\a.txt");
    QCOMPARE(Q(state.configuration.files), QString("C:\\a.txt"));
    // The starting value depends on which configuration was listed first, so the test remembers it
    // and checks that the click reverses it.
    const bool dirdel = state.configuration.dirdel;
    settings->CheckBox1->click();
    QCOMPARE(state.configuration.dirdel, !dirdel);

    TForm1* main = p.Form1();
    // CheckBox2 starts cleared and sets startFlags.kortel; CheckBox1 starts checked and clears
    // startFlags.save. Together the two clicks cover both directions.
    main->CheckBox2->click();
    QVERIFY(state.startFlags.kortel);
    main->CheckBox1->click();
    QVERIFY(!state.startFlags.save);

    // Startup selected row 0, so moving to row 1, the last of the two, is a real change and sends
    // the signal.
    settings->ListBox2->setCurrentRow(1);
    QCOMPARE(state.selectedConfiguration, 1);
}

// Closes the main window with the two possible mixed settings of its boxes, so that swapped flags
// could not pass unnoticed.
void MainWindowTest::closingTheMainWindowWritesTheStartFlags() {
    {
        // The inner block destroys this program and its sandbox before the second run is created.
        RunningProgram run;
        QVERIFY(run.WaitForLogin());
        QtProgram& p = *run.program;
        QTest::keyClick(p.Form3()->Button1, Qt::Key_Return);
        // QTRY_VERIFY keeps processing events until the condition holds or its time runs out, so
        // the window may appear a little after the key press.
        QTRY_VERIFY(p.Form1()->isVisible());

        // "В интернете" checked, "Из интернета" unchecked.
        QVERIFY(p.Form1()->CheckBox1->isChecked());
        QVERIFY(!p.Form1()->CheckBox2->isChecked());
        QVERIFY(p.Form1()->close());
        // CheckBox1 gives the "save" line and CheckBox2 the "kortel" line, so checked and cleared
        // become 1 and 0. Lines end in CR LF, and the comparison covers every byte.
        QCOMPARE(run.sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"),
                 std::string("save 1\r\nkortel 0\r\n"));
        // A close that succeeds counts as one end of the program; the next test sees the count
        // stay at 0 when the close is refused.
        QCOMPARE(run.ends, 1);
    }

    // And the other way round.
    RunningProgram second;
    // Nobody presses the login button in this run: the main window is closed without having been
    // shown, and its flags still have to reach the file.
    QVERIFY(second.WaitForLogin());
    second.program->Form1()->CheckBox1->click();
    second.program->Form1()->CheckBox2->click();
    QVERIFY(second.program->Form1()->close());
    QCOMPARE(second.sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"),
             std::string("save 0\r\nkortel 1\r\n"));
}

void MainWindowTest::aFailedStartFlagsWriteKeepsTheMainWindowOpen() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    QTest::mouseClick(p.Form3()->Button1, Qt::LeftButton);
    QTRY_VERIFY(p.Form1()->isVisible());

    // A folder in the place of start.ini cannot be replaced by a file.
    const std::string startIni = run.sandbox.Host(Sandbox::ProgramFolder() + "start.ini");
    // remove() returns true only if there was something to delete, so this also proves that
    // start.ini existed. In the same way create_directory() returns true only for a new folder.
    QVERIFY(std::filesystem::remove(startIni));
    QVERIFY(std::filesystem::create_directory(startIni));

    MessageBoxAnswerer boxes;
    // The error box opens inside close(), so the answerer is created first. A false result means
    // that the window refused the close event.
    QVERIFY(!p.Form1()->close());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.front().contains("start.ini"), qPrintable(boxes.texts.front()));
    QCOMPARE(boxes.icons.front(), QMessageBox::Critical);
    QVERIFY(p.Form1()->isVisible());
    QCOMPARE(run.ends, 0);

    // Once the way is free, the next close succeeds.
    QVERIFY(std::filesystem::remove(startIni));
    QVERIFY(p.Form1()->close());
    QCOMPARE(run.ends, 1);
}

// Hides the main window and brings it back, whether or not the desktop running the test has a
// notification area.
void MainWindowTest::hideToTrayAndBack() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    QTest::mouseClick(p.Form3()->Button1, Qt::LeftButton);
    QTRY_VERIFY(main->isVisible());

    MessageBoxAnswerer boxes; // the launch file's question: "Не открывать"
    boxes.answers = {QMessageBox::Cancel};
    // The question opens inside this click, so its answer was queued beforehand.
    main->Button3->click();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QVERIFY(!main->isVisible());
        QVERIFY(main->JvTrayIcon1->isVisible());
    } else {
        // No notification area: the window is minimised, so its taskbar button stays.
        QVERIFY(main->isVisible());
        QVERIFY(main->isMinimized());
    }

    // There is no real icon to click, so the test sends its signal itself; Trigger stands for a
    // plain click. The same handler has to bring back a hidden window and a minimised one.
    emit main->JvTrayIcon1->activated(QSystemTrayIcon::Trigger);
    QVERIFY(main->isVisible());
    QVERIFY(!main->isMinimized());
    QVERIFY(!main->JvTrayIcon1->isVisible());
}

void MainWindowTest::statusLineProgressBarAndLists() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    // The interface through which running operations report. The test calls it directly, so no
    // operation has to run.
    UserInterface& ui = p.Ui();
    TForm1* main = p.Form1();

    ui.ShowStatus("Упаковываю DirMyDoc");
    QCOMPARE(main->StaticText3->text(), QString("Упаковываю DirMyDoc"));
    // The maximum was 100 when the window was built. A range of 7 replaces it, so position 3 means
    // three steps of seven and not three percent.
    ui.SetProgressRange(7);
    ui.SetProgressPosition(3);
    QCOMPARE(main->ProgressBar1->minimum(), 0);
    QCOMPARE(main->ProgressBar1->maximum(), 7);
    QCOMPARE(main->ProgressBar1->value(), 3);

    // One call has to update two controls, the main window's choice and the list in the settings,
    // and must leave the current choice as it was.
    ui.NameAdded(NameList::Configurations, "С сервера");
    QCOMPARE(Items(main->ComboBox2).last(), QString("С сервера"));
    QCOMPARE(Items(p.Form2()->ListBox2).last(), QString("С сервера"));
    QCOMPARE(main->ComboBox2->currentText(), Q(p.State().session.ConfigurationName));
    ui.NameRemoved(NameList::Configurations, "С сервера");
    QVERIFY(!Items(main->ComboBox2).contains("С сервера"));
    QVERIFY(!Items(p.Form2()->ListBox2).contains("С сервера"));
    ui.NameAdded(NameList::Users, "Ольга");
    QCOMPARE(Items(p.Form2()->ListBox1).last(), QString("Ольга"));
    // Removes one entry, not every equal one: "Иван", "Пётр", "Иван", "Ольга" loses its first
    // "Иван" and keeps the second.
    ui.NameRemoved(NameList::Users, "Иван");
    QCOMPARE(Items(p.Form2()->ListBox1), QStringList({"Пётр", "Иван", "Ольга"}));
}

void MainWindowTest::messageAndInputBoxesAnswer() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    UserInterface& ui = run.program->Ui();

    MessageBoxAnswerer boxes;
    // Used in order by the first three boxes: Ok makes Question true, Cancel makes it false, and
    // Retry becomes FileErrorChoice::Retry.
    boxes.answers = {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Retry};
    QVERIFY(ui.Question("Удалить выбранную конфигурацию?"));
    QVERIFY(!ui.Question("Удалить все файлы связанные с этой конфигурацией?"));
    QCOMPARE(ui.FileError("C:\\a.txt"), FileErrorChoice::Retry);
    ui.Message("all ok");
    // Names from files and servers are shown as they are, never read as markup.
    ui.Message("<b>x.conf</b>");
    // Five boxes have been shown by now: two questions, one file error and two messages. The
    // indexes used below follow that order.
    QCOMPARE(boxes.formats, QList<Qt::TextFormat>(5, Qt::PlainText));
    ui.ShowStatus("Копирую файл <i>a</i>");
    QCOMPARE(run.program->Form1()->StaticText3->textFormat(), Qt::PlainText);
    QCOMPARE(boxes.captions.mid(0, 2), QStringList({"Вопрос", "Вопрос"}));
    QCOMPARE(boxes.icons.front(), QMessageBox::Warning);
    QCOMPARE(boxes.texts.at(2), QString("C:\\a.txt. File processing error, possibly disk is full"));
    QCOMPARE(boxes.texts.at(3), QString("all ok"));

    // The input box: typed text for OK, nothing for Cancel; the archive password box takes
    // at most 255 characters and masks them.
    auto inputBox = [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); };
    // Starts as Normal, so the check for Password can pass only if the callback really looked at
    // the field.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // Registered before InputText, because that call does not return until the box is closed; the
    // callback types and accepts while it waits.
    WhenReady([&] { return inputBox() != nullptr; },
              [&] {
                  QDialog* box = inputBox();
                  auto* edit = box->findChild<QLineEdit*>("InputEdit");
                  echo = edit->echoMode();
                  TypeText(edit, "старый");
                  box->accept();
              });
    QCOMPARE(ui.InputText("Введите старый пароль", "Введите старый пароль", true),
             std::optional<std::string>("старый"));
    QCOMPARE(echo, QLineEdit::Password);
    QString caption;
    QStringList buttons;
    int maxLength = 0;
    WhenReady([&] { return inputBox() != nullptr; },
              [&] {
                  QDialog* box = inputBox();
                  caption = box->windowTitle();
                  maxLength = box->findChild<QLineEdit*>("InputEdit")->maxLength();
                  for (const auto* button : box->findChildren<QPushButton*>())
                      buttons << button->text();
                  box->reject();
              });
    // A rejected box gives nullopt, which a caller can tell apart from an empty password that was
    // confirmed.
    QCOMPARE(ui.ArchivePassword("a.txt"), std::nullopt);
    QCOMPARE(caption, QString("Password for \"a.txt\""));
    QCOMPARE(maxLength, 255);
    // English throughout, as the caption and the label are.
    buttons.sort();
    // findChildren does not promise the order in which buttons are seen on screen, so the texts
    // are sorted before they are compared.
    QCOMPARE(buttons, QStringList({"Cancel", "OK"}));
}

void MainWindowTest::unexpectedErrorsAreShownInAMessageBox() {
    // A user file that cannot be read ends the startup step with the error's own text;
    // the login window is already shown.
    MessageBoxAnswerer boxes;
    {
        // The sandbox is built by hand because user.ini has to be replaced after the fixture is
        // installed and before the program starts. Declared first, it is also destroyed after the
        // program.
        Sandbox sandbox;
        InstallFixture(sandbox);
        const std::string userFile = sandbox.Host(kFixtureWorkspace + "user.ini");
        QVERIFY(std::filesystem::remove(userFile));
        // A FIFO exists under the right name but is not a regular file. An ordinary blocking open
        // for reading would wait for a writer, so the program has to report an error instead of
        // hanging.
        QCOMPARE(::mkfifo(userFile.c_str(), 0600), 0);
        QtProgram program;
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.front().contains("user.ini"), qPrintable(boxes.texts.front()));
        QCOMPARE(boxes.icons.front(), QMessageBox::Critical);
        QVERIFY(program.Form3()->isVisible());
        // Shows how far startup got: the server address was filled in before user.ini was reached,
        // while the configuration list was not filled at all.
        QCOMPARE(program.Form2()->Edit6->text(), QString("127.0.0.1:2121"));
        QCOMPARE(program.Form2()->ListBox2->count(), 0);
        // hide() and not close(), because closing the login window is one of the ways to end the
        // program.
        program.Form3()->hide();
    }

    // An exception that an event handler lets through reaches the application's handler.
    FailingObject failing;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the box has been shown and answered when it returns. The
    // program was destroyed at the end of the block above, so the handler must work without it.
    QCoreApplication::sendEvent(&failing, &event);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.at(1), QString("Сбой в обработчике"));
    QCOMPARE(boxes.formats, QList<Qt::TextFormat>(2, Qt::PlainText));
}

// The class with Q_OBJECT is declared in a .cpp file, so the .moc file has to be included here to
// bring in its meta-object code.
KORTEL_QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
