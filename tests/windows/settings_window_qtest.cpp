/*
 * Drives the settings window of a started program by typing, clicking and triggering actions, then
 * compares the widgets, the program's state and the files in the sandbox. Each test builds its own
 * SettingsWindow, whose constructor waits for the login, hands a ScriptedPicker to the program and
 * opens the window from the main window. Dialogs are modal and hold up the click or trigger that
 * opens them, so their answers have to be queued or scheduled beforehand. Edits reach the state at
 * once, while the files change when a save button is clicked, and the tests check the two
 * separately.
 */
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "settings/SettingsFiles.h"
#include "sys/SpecialFolders.h"
#include "windows/PathPicker.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit5.h"
#include "windows/Unit7.h"

using namespace kortel;
using namespace kortel::test;

namespace {

namespace fs = std::filesystem;

// A logical path with a drive letter. The sandbox's ReadFile and WriteFile take it as it is, while
// std::filesystem and the file fault hook need Host(kConfig).
const std::string kConfig = Sandbox::ProgramFolder() + "config.ini";

// Keeps display order and repeated names, so a comparison with a QStringList checks order and
// count too.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Answers the folder and file dialogs with queued host paths (nothing: Cancel) and
// records where each one started.
class ScriptedPicker final : public PathPicker {
public:
    // Folder and file dialogs draw from this one queue, so the answers must stand in the order in
    // which the test opens the dialogs.
    std::deque<std::optional<std::string>> answers;
    // Grows by one with every dialog and is not emptied when new answers are assigned, so an index
    // counts from the start of the test.
    std::vector<std::string> starts;

    std::optional<std::string> PickFolder(QWidget*, const std::string& start) override {
        return Next(start);
    }
    std::optional<std::string> PickFile(QWidget*, const std::string& start) override {
        return Next(start);
    }

private:
    // The start is recorded before the queue is looked at, so a cancelled dialog also takes up a
    // place in starts.
    std::optional<std::string> Next(const std::string& start) {
        starts.push_back(start);
        // A dialog the test did not plan for ends as Cancel; front() on an empty deque would be
        // undefined behaviour.
        if (answers.empty())
            return std::nullopt;
        // Copied out first, because pop_front destroys the element that front() refers to.
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Clicks an entry of a list as the mouse does.
void ClickItem(QListWidget* list, const QString& text) {
    // An exact match keeps "Дача" from finding "Дача_2". When a name is listed twice, the first
    // entry is the one clicked.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    // The click goes to the viewport, because visualItemRect gives viewport coordinates and an
    // item view takes its mouse events there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.front()).center());
}

// Types the answer into the next input box as soon as it appears (nothing: Cancel).
void AnswerInputBox(const std::optional<QString>& answer, QStringList* captions) {
    // Looks the dialog up afresh on each call: when AnswerInputBox runs, the box does not exist
    // yet.
    auto inputBox = [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); };
    // Must be scheduled before the action that opens the box, since that action does not return
    // until the box is closed. The captions list is reached through a pointer later on and has to
    // live that long.
    WhenReady([inputBox] { return inputBox() != nullptr; },
              [inputBox, answer, captions] {
                  QDialog* box = inputBox();
                  *captions << box->windowTitle();
                  // No value and an empty string differ here: nullopt presses Cancel, while
                  // QString() accepts the box with an empty text, as the test does for a user
                  // without a password.
                  if (!answer) {
                      box->reject();
                      return;
                  }
                  TypeText(box->findChild<QLineEdit*>("InputEdit"), *answer);
                  box->accept();
              });
}

// A settings window of a started program, shown, with its dialogs answered by a script.
struct SettingsWindow {
    SettingsWindow() {
        QVERIFY(run.WaitForLogin());
        auto owned = std::make_unique<ScriptedPicker>();
        // Taken before the move below, which leaves owned empty. The program owns the picker from
        // then on, and this pointer serves to load answers and read starts.
        picker = owned.get();
        run.program->SetPathPicker(std::move(owned));
        form = run.program->Form2();
        // Opens the window the way a user does, through the main window's own N1. The settings
        // window has a different action that is also called N1.
        run.program->Form1()->N1->trigger();
    }

    QtProgram& Program() { return *run.program; }
    AppState& State() { return run.program->State(); }

    // Holds the program and the sandbox; picker and form point at objects that belong to the
    // program, so they are of use only while run lives.
    RunningProgram run;
    ScriptedPicker* picker = nullptr;
    TForm2* form = nullptr;
};

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowShowsItsPagesAndOnlyHidesWhenClosed();
    void savingTheProgramSettingsWritesConfigIni();
    void savingTheWorkspaceFolderReplacesOnlyItsLine();
    void aConfigIniThatCannotBeWrittenIsShownAndNothingChanges();
    void aClickInTheListLoadsAndSaveWritesTheSelectedConfiguration();
    void addAndDeleteConfigurationsThroughTheMenu();
    void thePickersAppendWhatTheDialogsGive();
    void theUsersPageAddsDeletesAndChangesPasswords();
    void theAuthorPageButtonOpensTheStoredAddress();
};

// Checks the fixed texts and pictures, then that closing hides the window without ending the
// program or losing what the boxes held.
void SettingsWindowTest::theWindowShowsItsPagesAndOnlyHidesWhenClosed() {
    SettingsWindow w;
    TForm2* form = w.form;
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QString("Установки"));
    QCOMPARE(form->PageControl1->currentIndex(), 0);
    QCOMPARE(Caption(form->StaticText6->text()), QString("Путь к папке \"Мои документы\""));
    // My Documents as this computer spells it.
    QCOMPARE(form->StaticText3->text(),
             QString::fromStdString(*platform::HostPath(GetMyDocumentsFolder())));
    // The comparison above would also pass with two empty strings, so the folder must be shown to
    // have a name.
    QVERIFY(!form->StaticText3->text().isEmpty());
    QCOMPARE(Caption(form->Button1->text()), QString("Сохранить установки"));
    QCOMPARE(Caption(form->Button3->text()), QString("Сохранить"));
    QCOMPARE(Caption(form->Button9->text()), QString("Сохранить"));
    QCOMPARE(Caption(form->Button2->text()), QString("Скачать новую версию программы"));
    QVERIFY(!form->Image1->pixmap().isNull() && !form->Image2->pixmap().isNull());
    QStringList menu;
    // N4 and N5 act on configurations, N1 to N3 on users, which is why "Добавить" and "Удалить"
    // both come up twice in the expected list.
    for (QAction* action : {form->N4, form->N5, form->N1, form->N2, form->N3})
        menu << Caption(action->text());
    QCOMPARE(menu, QStringList({"Добавить", "Удалить", "Добавить", "Удалить", "Сменить пароль"}));
    for (QToolButton* picker : {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3,
                                form->SpeedButton4, form->SpeedButton6})
        QVERIFY(picker->isVisible());

    form->close();
    QVERIFY(!form->isVisible());
    // ends counts the program's endings; closing this window must leave it at zero.
    QCOMPARE(w.run.ends, 0);
    w.Program().Form1()->N1->trigger(); // the same window again, with what it held
    QVERIFY(form->isVisible());
    QCOMPARE(form->Edit6->text(), QString("127.0.0.1:2121"));
}

void SettingsWindowTest::savingTheProgramSettingsWritesConfigIni() {
    SettingsWindow w;
    TForm2* form = w.form;
    for (QLineEdit* edit : {form->Edit6, form->Edit7, form->Edit8, form->Edit9})
        edit->clear();
    // The space in front here and the one behind "/архив " are deliberate: neither the state nor
    // the file may trim them.
    TypeText(form->Edit6, " ftp.пример.рф:2121");
    TypeText(form->Edit7, "/архив ");
    TypeText(form->Edit8, "иван");
    TypeText(form->Edit9, "Пароль 1");
    QCOMPARE(form->Edit9->echoMode(), QLineEdit::Password);
    // The values take effect at once, saved or not.
    QCOMPARE(w.State().settings.server, std::string(" ftp.пример.рф:2121"));
    QCOMPARE(w.State().settings.paswd, std::string("Пароль 1"));

    for (int i = 0; i < 2; ++i) { // twice: the same five lines, whatever the file held
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // Raw bytes: the file holds one byte for each Cyrillic letter, while the strings in the
        // state are UTF-8. That is why the expected text is spelled in hex escapes.
        const std::string bytes = w.run.sandbox.ReadFile(kConfig);
        std::smatch match;
        // "server" is followed by two spaces, the separator and the one that was typed. The
        // dirsave line was not typed here; it comes from the loaded settings. The password is
        // written as hex digits, so the pattern captures it and leaves the value to the next
        // check.
        QVERIFY2(
            std::regex_match(bytes, match,
                             std::regex("server  ftp.\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4:2121\r\n"
                                        "serverdir /\xE0\xF0\xF5\xE8\xE2 \r\n"
                                        "login \xE8\xE2\xE0\xED\r\n"
                                        "dirsave D:\\\\\xD0\xE0\xE1\xEE\xF7\xE0\xFF "
                                        "\xEF\xE0\xEF\xEA\xE0\\\\\r\n"
                                        "paswd ([0-9A-F]+)\r\n")),
            bytes.c_str());
        // match refers into bytes, so bytes must stay unchanged until the captured digits have
        // been decoded.
        QCOMPARE(DecodeFtpPassword(match[1]), std::string("Пароль 1"));
    }
    QVERIFY(form->isVisible()); // saving does not close the window
}

void SettingsWindowTest::savingTheWorkspaceFolderReplacesOnlyItsLine() {
    SettingsWindow w;
    TForm2* form = w.form;
    // Two "dirsave" lines: the first goes, the new one is appended; dirsave2 stays.
    w.run.sandbox.WriteFile(kConfig, "dirsave C:\\A\r\nserver h\r\ndirsave2 C:\\B\r\n"
                                     "dirsave C:\\C\r\n");
    // This box and Button9 deal with the workspace folder alone; the test above saves all five
    // settings with Button1.
    form->JvDirectoryEdit1->clear();
    TypeText(form->JvDirectoryEdit1, "E:\\Новая");
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    // Of the four lines, "dirsave C:\A" is gone and the other three keep their order. "dirsave
    // C:\C" stays, and the new folder follows as the last line.
    QCOMPARE(w.run.sandbox.ReadFile(kConfig),
             std::string("server h\r\ndirsave2 C:\\B\r\ndirsave C:\\C\r\n"
                         "dirsave E:\\\xCD\xEE\xE2\xE0\xFF\r\n"));
    // Two dirsave lines are left in the file, and reading it back gives the later one, so the new
    // line has to stand at the end.
    QCOMPARE(ReadProgramSettings(Sandbox::ProgramFolder(), {}).settings.dirsave,
             std::string("E:\\Новая"));

    // No config.ini: one line; an empty folder is saved as it is.
    fs::remove(w.run.sandbox.Host(kConfig));
    form->JvDirectoryEdit1->clear();
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    // The key is written with its separating space even when there is no value.
    QCOMPARE(w.run.sandbox.ReadFile(kConfig), std::string("dirsave \r\n"));
    // An empty setting stays an empty workspace folder and is not replaced by a default one.
    QCOMPARE(WorkspaceFolder(w.State().settings), std::string());
}

void SettingsWindowTest::aConfigIniThatCannotBeWrittenIsShownAndNothingChanges() {
    SettingsWindow w;
    const std::string before = w.run.sandbox.ReadFile(kConfig);
    const std::string host = w.run.sandbox.Host(kConfig);
    // The hook returns an errno value to make an operation fail and 0 to let it through. It fails
    // nothing but writes to config.ini, and it compares host paths, the form in which the file
    // operations hand it the path. host is captured by value, so the hook does not depend on this
    // function's locals.
    platform::SetFileFaultForTesting(
        [host](platform::FileOperation operation, const std::string& path) {
            return operation == platform::FileOperation::Write && path == host ? ENOSPC : 0;
        });
    MessageBoxAnswerer boxes;
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    QTest::mouseClick(w.form->Button9, Qt::LeftButton);
    // Removed before the checks, so that a failing check cannot leave the fault in place for the
    // tests that follow.
    platform::SetFileFaultForTesting({});
    const QString expected = QString("Не удалось записать файл C:\\Program\\config.ini: ") +
                             QString::fromStdString(kortel::SystemCauseText(ENOSPC));
    // One message for each button, both naming the logical path and not the host path where the
    // write failed.
    QCOMPARE(boxes.texts, QStringList({expected, expected}));
    QCOMPARE(w.run.sandbox.ReadFile(kConfig), before);
    QVERIFY(w.form->isVisible());
}

// Follows one configuration from the click that loads it, through edits dropped by a reload, to
// the exact bytes that Save writes.
void SettingsWindowTest::aClickInTheListLoadsAndSaveWritesTheSelectedConfiguration() {
    SettingsWindow w;
    TForm2* form = w.form;
    TForm1* main = w.Program().Form1();
    ClickItem(form->ListBox2, "Дом");
    QCOMPARE(form->Edit1->text(), QString("Фото"));
    // isVisibleTo asks whether the icon would show if the main window did, so the answer does not
    // depend on whether that window is on screen.
    QVERIFY(!main->Image1->isVisibleTo(main));
    ClickItem(form->ListBox2, "Работа");
    // The file keeps these folders as "\Отчёты;\Письма"; the box shows them without the leading
    // backslash.
    QCOMPARE(form->Edit1->text(), QString("Отчёты;Письма"));
    QCOMPARE(Caption(form->StaticText17->text()), QString("Пётр Петров"));
    QVERIFY(main->Image1->isVisibleTo(main)); // the launch file's icon follows the load

    // Unsaved edits go when the same entry is clicked again.
    TypeText(form->Edit5, ";*.pdf");
    // A click on the entry that is already current must load it again, or ";*.pdf" would still be
    // in the box.
    ClickItem(form->ListBox2, "Работа");
    QCOMPARE(form->Edit5->text(), QString("*.doc;*.txt"));

    form->Edit2->clear();
    TypeText(form->Edit2, "E:\\Книги");
    form->CheckBox3->click();
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QVERIFY(!form->isVisible()); // saved: the window hides
    // The format repeats the avtor line near the end and writes keys without a value as the name
    // and a space. Edit2's new folder appears under dirdr, and the mask is the reloaded one
    // without "*.pdf".
    QCOMPARE(w.run.sandbox.ReadFile(kFixtureWorkspace + "Работа.conf"),
             std::string("avtor \xCF\xB8\xF2\xF0 \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
                         "dirmydoc \\\xCE\xF2\xF7\xB8\xF2\xFB;\\\xCF\xE8\xF1\xFC\xEC\xE0\r\n"
                         "dirdr E:\\\xCA\xED\xE8\xE3\xE8\r\n"
                         "filemydoc \r\n"
                         "filedr \r\n"
                         "mask *.doc;*.txt\r\n"
                         "exec D:\\\xD0\xE0\xE1\xEE\xF7\xE0\xFF \xEF\xE0\xEF\xEA\xE0\\"
                         "\xE7\xE0\xEF\xF3\xF1\xEA.txt\r\n"
                         "files \r\n"
                         "avtor \xCF\xB8\xF2\xF0 \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
                         "dirdel 1\r\n"
                         "exectray 1\r\n"));

    // Nothing selected: the error, nothing written, the window stays.
    w.Program().Form1()->N1->trigger();
    w.form->ListBox2->setCurrentRow(-1);
    // The state keeps its own index beside the list's current row, so both are cleared before Save
    // is tried with nothing chosen.
    w.State().selectedConfiguration = -1;
    MessageBoxAnswerer boxes;
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList({"Не выбрана конфигурация"}));
    QVERIFY(form->isVisible());
}

void SettingsWindowTest::addAndDeleteConfigurationsThroughTheMenu() {
    SettingsWindow w;
    TForm2* form = w.form;
    TForm7* create = w.Program().Form7();
    TForm1* main = w.Program().Form1();
    // Remembered to show that adding a configuration does not change what the main window has
    // chosen.
    const QString choice = main->ComboBox2->currentText();
    // Leftover text, so that the empty boxes below prove that the menu item clears them on
    // opening.
    create->Edit1->setText("старое");
    form->N4->trigger(); // "Добавить": an empty window
    QVERIFY(create->isVisible());
    QCOMPARE(create->Edit1->text(), QString());
    QCOMPARE(create->Edit2->text(), QString());

    MessageBoxAnswerer boxes;
    // The dot is what gets refused: the same name with an underscore is accepted below. After the
    // refusal the window stays open for a correction.
    TypeText(create->Edit1, "Дача.2");
    QTest::mouseClick(create->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList({"Недопустимые символы в названии"}));
    QVERIFY(create->isVisible());

    create->Edit1->clear();
    TypeText(create->Edit1, "Дача_2");
    TypeText(create->Edit2, "Ольга");
    QTest::mouseClick(create->Button1, Qt::LeftButton);
    QVERIFY(!create->isVisible());
    // The new name is added at the end of both lists, but it becomes current in the settings
    // window alone.
    QCOMPARE(Items(form->ListBox2).last(), QString("Дача_2"));
    QCOMPARE(Items(main->ComboBox2).last(), QString("Дача_2"));
    QCOMPARE(Caption(form->ListBox2->currentItem()->text()), QString("Дача_2"));
    QCOMPARE(main->ComboBox2->currentText(), choice);
    QCOMPARE(Caption(form->StaticText17->text()), QString("Ольга"));
    QCOMPARE(form->Edit1->text(), QString());
    // Adding a configuration creates no file; that happens with the click on Button3.
    QVERIFY(!fs::exists(w.run.sandbox.Host(kFixtureWorkspace + "Дача_2.conf")));
    TypeText(form->Edit5, "*.odt");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    const ConfigurationFile saved = ReadConfigurationFile(kFixtureWorkspace, "Дача_2", {});
    QCOMPARE(saved.configuration.avtor, std::string("Ольга"));
    QCOMPARE(saved.configuration.mask, std::string("*.odt"));

    // "Удалить" with both questions answered OK: the file and both list entries go.
    w.run.sandbox.WriteFile(kFixtureWorkspace + "Дача_2_Default_DirMyDoc.zip", "x");
    // The save above hid the window, so it is opened again before the deletion.
    w.Program().Form1()->N1->trigger();
    boxes.answers = {QMessageBox::Ok, QMessageBox::Ok};
    form->N5->trigger();
    // mid(1) skips the first box, the refused name from earlier in this test.
    QCOMPARE(boxes.captions.mid(1), QStringList({"Вопрос", "Вопрос"}));
    QCOMPARE(boxes.texts.mid(1),
             QStringList({"Удалить выбранную конфигурацию?",
                          "Удалить все файлы связанные с этой конфигурацией?"}));
    QVERIFY(!Items(form->ListBox2).contains("Дача_2"));
    QVERIFY(!Items(main->ComboBox2).contains("Дача_2"));
    // No neighbour is selected after a deletion, so a second "Удалить" cannot hit another
    // configuration by accident.
    QCOMPARE(form->ListBox2->currentRow(), -1);
    QVERIFY(!fs::exists(w.run.sandbox.Host(kFixtureWorkspace + "Дача_2.conf")));
    QVERIFY(!fs::exists(w.run.sandbox.Host(kFixtureWorkspace + "Дача_2_Default_DirMyDoc.zip")));
    QVERIFY(fs::exists(w.run.sandbox.Host(kFixtureWorkspace + "Дом.conf")));

    // Cancel at the first question keeps everything.
    ClickItem(form->ListBox2, "Дом");
    boxes.answers = {QMessageBox::Cancel};
    form->N5->trigger();
    QVERIFY(Items(form->ListBox2).contains("Дом"));
    QVERIFY(fs::exists(w.run.sandbox.Host(kFixtureWorkspace + "Дом.conf")));
}

void SettingsWindowTest::thePickersAppendWhatTheDialogsGive() {
    SettingsWindow w;
    TForm2* form = w.form;
    Sandbox& sandbox = w.run.sandbox;
    // Ends with a backslash, so folder names can be appended to it directly.
    const std::string docs = GetMyDocumentsFolder();
    ClickItem(form->ListBox2, "Работа"); // its launch file: D:\Рабочая папка\запуск.txt
    sandbox.MakeFolder(docs + "Отчёты\\2009");
    sandbox.MakeFolder("E:\\Архив");
    sandbox.WriteFile("E:\\Архив\\план.txt", "x");
    // Starting from empty boxes, a first pick shows without a ";" and a second one with it.
    for (QLineEdit* edit : {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit10})
        edit->clear();

    MessageBoxAnswerer boxes;
    ScriptedPicker& picker = *w.picker;
    // One answer for each of the four clicks below: a nested folder, its parent, a folder outside
    // My Documents, and Cancel.
    picker.answers = {sandbox.Host(docs + "Отчёты\\2009"), sandbox.Host(docs + "Отчёты"),
                      sandbox.Host("E:\\Архив"), std::nullopt};
    form->SpeedButton1->click();
    form->SpeedButton1->click();
    form->SpeedButton3->click(); // outside My Documents
    form->SpeedButton3->click(); // cancelled
    QCOMPARE(form->Edit1->text(), QString("Отчёты/2009;Отчёты"));
    QCOMPARE(form->Edit4->text(), QString());
    // The folder outside My Documents gives the one message; the cancelled dialog gives none and
    // leaves Edit4 empty.
    QCOMPARE(boxes.texts,
             QStringList({"Вы указали папку которая находится не в папке \"Мои документы\""}));
    // The My Documents pickers start in My Documents.
    QCOMPARE(picker.starts.front(), *platform::HostPath(docs));
    // The box shows "Отчёты/2009;Отчёты", while the state gives each folder a leading backslash
    // and uses backslashes inside it.
    QCOMPARE(w.State().configuration.dirmydoc, std::string("\\Отчёты\\2009;\\Отчёты"));

    // Again in click order, folder and file answers mixed: folder, folder, file, file, folder.
    picker.answers = {sandbox.Host("E:\\Архив"), sandbox.Host("E:\\Архив"),
                      sandbox.Host("E:\\Архив\\план.txt"), sandbox.Host("E:\\Архив\\план.txt"),
                      sandbox.Host("E:\\Архив")};
    form->SpeedButton2->click();
    form->SpeedButton4->click();
    form->SpeedButton6->click();
    // The eighth dialog of the test: four came before this round and three in it, so its start is
    // found at index 7.
    form->JvFilenameEdit1Browse->trigger();
    form->JvDirectoryEdit1Browse->trigger();
    const QString archive = QString::fromStdString(sandbox.Host("E:\\Архив"));
    const QString plan = QString::fromStdString(sandbox.Host("E:\\Архив\\план.txt"));
    QCOMPARE(form->Edit2->text(), archive);
    QCOMPARE(form->Edit3->text(), archive);
    QCOMPARE(form->Edit10->text(), plan);
    QCOMPARE(form->JvFilenameEdit1->text(), plan); // replaced
    QCOMPARE(form->JvDirectoryEdit1->text(), archive);
    // The box holds the host path and the state the logical one, converted as soon as the pick is
    // made.
    QCOMPARE(w.State().settings.dirsave, std::string("E:\\Архив"));
    QCOMPARE(w.State().configuration.files, std::string("E:\\Архив\\план.txt"));
    // The launch file's dialog started in the folder of the file the box named.
    QCOMPARE(picker.starts.at(7), *platform::HostPath(kFixtureWorkspace));
    picker.answers = {sandbox.Host("E:\\Архив")};
    form->SpeedButton2->click(); // a second pick of the same folder lists it twice
    QCOMPARE(form->Edit2->text(), archive + ";" + archive);
    // Still the one message from the first round, so a folder picked twice is accepted without
    // complaint.
    QCOMPARE(boxes.texts.size(), qsizetype(1));
}

void SettingsWindowTest::theUsersPageAddsDeletesAndChangesPasswords() {
    SettingsWindow w;
    TForm2* form = w.form;
    TForm5* add = w.Program().Form5();
    const std::string userFile = kFixtureWorkspace + "user.ini";
    // Old text and another caption, so that the checks below prove that opening the window resets
    // both.
    add->Edit1->setText("старое");
    add->Button1->setText("Другое");
    form->N1->trigger();
    QVERIFY(add->isVisible());
    QCOMPARE(add->Edit1->text(), QString());
    QCOMPARE(add->Button1->text(), QString("&Добавить"));

    MessageBoxAnswerer boxes;
    // The "|" makes the name invalid, and the window has to stay open for a second try.
    TypeText(add->Edit1, "Ольга|1");
    QTest::mouseClick(add->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("Недопустимые символы в имени"));
    QVERIFY(add->isVisible());
    add->Edit1->clear();
    TypeText(add->Edit1, "Ольга");
    TypeText(add->Edit2, "тайна");
    QTest::mouseClick(add->Button1, Qt::LeftButton);
    QVERIFY(!add->isVisible());
    std::vector<UserEntry> users = ReadUserFile(kFixtureWorkspace);
    // Three users come from the fixture and Ольга is the fourth, added at the end of the file.
    QCOMPARE(users.size(), size_t(4));
    QCOMPARE(users.back().name, std::string("Ольга"));
    QVERIFY(CheckUserPassword(users.back(), "тайна"));
    QCOMPARE(Items(form->ListBox1), QStringList({"Иван", "Пётр", "Иван"})); // from next start

    // "Сменить пароль" for Пётр (no password): the old answer empty, then the new one.
    QStringList captions;
    form->ListBox1->setCurrentRow(1);
    AnswerInputBox(QString(), &captions);
    // The second answer is scheduled once the first caption has been noted. Scheduled together,
    // both could go to the first box, which satisfies the same condition.
    WhenReady([&] { return captions.size() == 1; },
              [&] { AnswerInputBox(QString("новый"), &captions); });
    form->N3->trigger();
    QCOMPARE(captions, QStringList({"Введите старый пароль", "Введите новый пароль"}));
    // Index 1 is Пётр in the file as well as in the list, since nothing has been deleted yet.
    QVERIFY(CheckUserPassword(ReadUserFile(kFixtureWorkspace)[1], "новый"));
    // A wrong old one: "Неверный пароль", and the new one is not asked for.
    AnswerInputBox(QString("не тот"), &captions);
    form->N3->trigger();
    // Two captions from the change above and one from this attempt; a fourth would mean that the
    // new password had been asked for.
    QCOMPARE(captions.size(), qsizetype(3));
    QCOMPARE(boxes.texts.last(), QString("Неверный пароль"));

    // "Удалить" the second "Иван" line: the first entry of the name goes.
    form->ListBox1->setCurrentRow(2);
    form->N2->trigger();
    QCOMPARE(Items(form->ListBox1), QStringList({"Иван", "Пётр"}));
    users = ReadUserFile(kFixtureWorkspace);
    // The file held Иван, Пётр, Иван, Ольга and now holds Пётр, Иван, Ольга. The list dropped its
    // selected third row instead, so its order now differs from the file's.
    QCOMPARE(users.size(), size_t(3));
    QCOMPARE(users[0].name, std::string("Пётр"));
    QCOMPARE(users[1].name, std::string("Иван"));
    // With no row selected each action shows its own message. No input box is answered here, so
    // "Сменить пароль" must stop before it asks for a password.
    form->ListBox1->setCurrentRow(-1);
    form->N2->trigger();
    form->N3->trigger();
    QCOMPARE(boxes.texts.mid(boxes.texts.size() - 2),
             QStringList({"Не знаю кого удалять", "Не знаю у кого менять пароль"}));
}

void SettingsWindowTest::theAuthorPageButtonOpensTheStoredAddress() {
    SettingsWindow w;
    std::vector<std::vector<std::string>> opened;
    // Takes the place of real launches, and returning true reports success. It writes to opened by
    // reference, so it has to be removed before that vector goes out of scope.
    platform::SetLaunchRecorderForTesting([&](const platform::LaunchRequest& request) {
        opened.push_back(request.arguments);
        return true;
    });
    QTest::mouseClick(w.form->Button2, Qt::LeftButton); // no address yet: nothing
    QVERIFY(opened.empty());
    // The stored value ends in a line break that the launched address must not have.
    QVERIFY(platform::WriteStoreValue(platform::StoreRoot::Machine, "Software\\Kelvo\\kortel",
                                      "AuthorPage", "https://example.org/kortel\n"));
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    platform::SetLaunchRecorderForTesting({});
    // One launch from two clicks: the first, without a stored address, did nothing.
    QCOMPARE(opened.size(), size_t(1));
    QCOMPARE(opened.front().back(), std::string("https://example.org/kortel"));
}

KORTEL_QTEST_MAIN(SettingsWindowTest)
#include "settings_window_qtest.moc"
