// The windows against this computer and the program's state: the path boxes speak host
// paths and keep logical ones, the main window follows deleted, chosen and new
// configurations, the archive password is asked once per run, closing during a run, and a
// launch file kept relative to My Documents.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include "QtTestSupport.h"
#include "archive/ArchiveSet.h"
#include "archive/SetIndex.h"
#include "flows/SetCheck.h"
#include "settings/SettingsFiles.h"
#include "sys/SpecialFolders.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit7.h"

using namespace kortel;
using namespace kortel::test;

namespace {

namespace fs = std::filesystem;

// Reads the bytes as UTF-8, the form in which the paths and texts of these tests are kept.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void ClickItem(QListWidget* list, const QString& text) {
    // Takes the first entry whose whole text matches; a name that is not listed fails with that
    // name as the message.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.front()).center());
}

// Like any change of index, this signals the program when the index really changes. Choosing the
// entry that is already current does nothing, so a reload needs a detour through another entry.
void Choose(QComboBox* box, const QString& name) {
    const int index = box->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    box->setCurrentIndex(index);
}

// A paste into a box: one edit replacing the whole text.
void Paste(QLineEdit* edit, const QString& text) {
    // With everything selected, insert replaces the old text. Typed key by key, a path would pass
    // through half-written forms such as "~", and a refused path could no longer be checked
    // against an untouched field.
    edit->selectAll();
    edit->insert(text);
}

// The names in a workspace folder.
QStringList FilesIn(const std::string& hostFolder) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(hostFolder))
        names << Q(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets two listings be compared directly.
    // Subfolders are named but not entered.
    names.sort();
    return names;
}

// Logical form with a closing backslash, so that names can be appended. It relies on the home
// folder the sandbox sets up, which pathBoxesTakeHostPathsAndKeepLogicalOnes confirms.
const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
const std::string kWorkspace = "D:\\Обмен\\";

// A logged-in program without the fixture: the configuration "Работа" saves all of My
// Documents and two folders of other drives into D:\Обмен.
struct LoggedIn {
    // Each of the three source folders gets filesPerFolder small files whose text names their
    // number, so a restored file can be told from a changed one.
    explicit LoggedIn(int filesPerFolder = 3) : run(false) {
        for (int i = 1; i <= filesPerFolder; ++i) {
            const std::string n = std::to_string(i);
            run.sandbox.WriteFile(kMyDocuments + "Папка\\файл" + n + ".txt", "мои " + n);
            run.sandbox.WriteFile("D:\\Проекты\\п" + n + ".txt", "проект " + n);
            run.sandbox.WriteFile("E:\\Книги\\к" + n + ".txt", "книга " + n);
        }
        run.sandbox.MakeFolder(kWorkspace);
        // An exception ends the test, whereas a QVERIFY would merely return from this constructor
        // and let the test go on with a program that is not logged in.
        if (!run.WaitForLogin())
            throw std::runtime_error("no login window");
        QTest::mouseClick(run.program->Form3()->Button1, Qt::LeftButton);
        AppState& state = run.program->State();
        // Settings and configuration go straight into the state after the login, so no
        // configuration file has to be written or loaded first.
        state.settings.dirsave = kWorkspace;
        state.session.ConfigurationName = "Работа";
        state.configuration.dirmydoc = "*.*";
        state.configuration.dirdr = "D:\\Проекты;E:\\Книги";
    }
    AppState& State() { return run.program->State(); }
    TForm1* Main() { return run.program->Form1(); }

    RunningProgram run;
};

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT
private slots:
    void pathBoxesTakeHostPathsAndKeepLogicalOnes();
    void theMainWindowFollowsDeletedChosenAndNewConfigurations();
    void theArchivePasswordIsTypedOncePerRun();
    // Qt Test finds this slot by its _data suffix, calls it first and then runs
    // closingDuringARunAsks once for each row it adds.
    void closingDuringARunAsks_data();
    void closingDuringARunAsks();
    void aStopNeverLeavesDeletedFoldersUnrestored();
    void aLaunchFileInMyDocumentsOpensWhereverHomeIs();
    void aLongStatusLineCutsTheNameNotTheFigures();
};

void WindowStateTest::pathBoxesTakeHostPathsAndKeepLogicalOnes() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    TForm2* form = run.program->Form2();
    AppState& state = run.program->State();
    run.program->Form1()->N1->trigger();
    ClickItem(form->ListBox2, "Работа");
    const Sandbox& box = run.sandbox;
    // The expected values below spell out this folder, so a different home would make them all
    // wrong; this check says so first.
    QCOMPARE(GetMyDocumentsFolder(), kMyDocuments);
    MessageBoxAnswerer boxes;
    // The header names My Documents as this computer spells it, like the boxes below it.
    QVERIFY2(form->StaticText3->text().startsWith(Q(box.Host(kMyDocuments))),
             qPrintable(form->StaticText3->text()));

    using Field = std::string& (*)(AppState&);
    // Each of these returns a reference to one field of the state, which lets the table name the
    // field that a box writes. Lambdas without captures convert to the plain function pointer
    // Field.
    const Field dirdr = [](AppState& s) -> std::string& { return s.configuration.dirdr; };
    const Field dirmydoc = [](AppState& s) -> std::string& { return s.configuration.dirmydoc; };
    const Field files = [](AppState& s) -> std::string& { return s.configuration.files; };
    const Field exec = [](AppState& s) -> std::string& { return s.configuration.exec; };
    const Field dirsave = [](AppState& s) -> std::string& { return s.settings.dirsave; };
    // The cases share one state and run in order, so a refused case must preserve what the last
    // accepted one for that field stored.
    struct Case {
        QLineEdit* edit;
        Field field;
        QString typed;
        std::optional<std::string> logical; // nothing: refused, the field keeps its value
    };
    // Each part of a list is converted by itself. For Edit1, "~/Documents/Письма;Фото/2020"
    // becomes "\Письма;\Фото\2020": the My Documents part goes, each folder gets a leading
    // backslash and slashes turn round. A launch file in My Documents is kept relative too, but
    // without the leading backslash. A path such as /usr/share/doc has no logical form here and is
    // refused.
    const Case cases[] = {
        {form->Edit2, dirdr, Q(box.Host("E:\\Книги")), "E:\\Книги"},
        {form->Edit2, dirdr, "~/Проекты", "C:\\home\\user\\Проекты"},
        {form->Edit2, dirdr, Q(box.Host("E:\\Книги")) + ";~/Проекты",
         "E:\\Книги;C:\\home\\user\\Проекты"},
        {form->Edit2, dirdr, "/usr/share/doc", std::nullopt},
        {form->Edit2, dirdr, "D:\\Архив", "D:\\Архив"}, // the logical form, as typed
        {form->Edit1, dirmydoc, Q(box.Host(kMyDocuments + "Отчёты\\2009")), "\\Отчёты\\2009"},
        {form->Edit1, dirmydoc, "~/Documents/Письма;Фото/2020", "\\Письма;\\Фото\\2020"},
        {form->Edit1, dirmydoc, Q(box.Host("E:\\Книги")), std::nullopt}, // not in My Documents
        {form->Edit10, files, "/etc/hostname", std::nullopt},
        {form->Edit10, files, "~/план.txt", "C:\\home\\user\\план.txt"},
        {form->JvFilenameEdit1, exec, "~/Documents/Проекты/план.odt", "Проекты\\план.odt"},
        {form->JvFilenameEdit1, exec, Q(box.Host("D:\\x\\запуск.txt")), "D:\\x\\запуск.txt"},
        {form->JvDirectoryEdit1, dirsave, "/usr/share", std::nullopt},
        {form->JvDirectoryEdit1, dirsave, Q(box.Host("D:\\Рабочая папка")), "D:\\Рабочая папка"},
    };
    for (const Case& c : cases) {
        // A copy, since field returns a reference that would follow the change.
        const std::string before = c.field(state);
        Paste(c.edit, c.typed);
        const QByteArray where = c.edit->objectName().toUtf8() + ": " + c.typed.toUtf8();
        QCOMPARE(c.edit->text(), c.typed); // the box keeps what was typed
        if (c.logical) {
            QVERIFY2(c.field(state) == *c.logical, where + " -> " + c.field(state).c_str());
            // An accepted path also has to take away the note of an earlier refusal, as "D:\Архив"
            // does right after "/usr/share/doc".
            QVERIFY2(!form->PathNote->isVisibleTo(form), where);
            continue;
        }
        QVERIFY2(c.field(state) == before, where);
        QVERIFY2(form->PathNote->isVisibleTo(form), where);
        QVERIFY2(form->PathNote->text().contains(c.typed), qPrintable(form->PathNote->text()));
        // The refusal is told twice in the same words, in the note and as the tool tip of the box
        // concerned.
        QCOMPARE(c.edit->toolTip(), form->PathNote->text());
    }

    // The file keeps the logical form; loaded again, the boxes show host paths.
    Paste(form->Edit2, Q(box.Host("E:\\Книги")) + ";~/Проекты");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    const Configuration saved =
        ReadConfigurationFile(kFixtureWorkspace, "Работа", {}).configuration;
    QCOMPARE(saved.dirdr, std::string("E:\\Книги;C:\\home\\user\\Проекты"));
    // From the "~/Documents/Письма" case: the refused folder on drive E that came after it left no
    // trace in the saved file.
    QCOMPARE(saved.dirmydoc, std::string("\\Письма;\\Фото\\2020"));
    QCOMPARE(saved.exec, std::string("D:\\x\\запуск.txt"));
    // Refused paths are reported in the note alone, so neither the pastes nor the save may have
    // opened a message box.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('|')));
    run.program->Form1()->N1->trigger();
    // Loading another configuration in between makes sure that the boxes are filled from the file
    // and do not just keep the pasted text.
    ClickItem(form->ListBox2, "Дом");
    ClickItem(form->ListBox2, "Работа");
    // "~/Проекты" comes back as a full host path, because the file keeps the folder and not the
    // way it was typed.
    QCOMPARE(form->Edit2->text(),
             Q(box.Host("E:\\Книги")) + ";" + Q(box.Host("C:\\home\\user\\Проекты")));
    QCOMPARE(form->Edit1->text(), QString("Письма;Фото/2020"));
}

// Two parts: a new configuration survives switching away and back before it is saved, and deleting
// the chosen one moves the main window to another.
void WindowStateTest::theMainWindowFollowsDeletedChosenAndNewConfigurations() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    TForm2* form = p.Form2();
    QComboBox* choice = main->ComboBox2;
    MessageBoxAnswerer boxes;

    // A new configuration keeps its creator and what was typed into it, away and back.
    main->N1->trigger();
    form->N4->trigger();
    TForm7* create = p.Form7();
    TypeText(create->Edit1, "Дача_2");
    TypeText(create->Edit2, "Ольга");
    // Return in the second box creates the configuration, as a click on the window's button does.
    QTest::keyClick(create->Edit2, Qt::Key_Return);
    QVERIFY(!create->isVisible());
    TypeText(form->Edit5, "*.odt");
    // The new name is in the main window's box already. Choosing it must keep the creator and the
    // mask, although Button3 has not been clicked yet.
    Choose(choice, "Дача_2");
    QCOMPARE(Caption(main->StaticText8->text()), QString("Ольга"));
    QCOMPARE(form->Edit5->text(), QString("*.odt"));
    Choose(choice, "Работа");
    QCOMPARE(Caption(main->StaticText8->text()), QString("Пётр Петров"));
    QCOMPARE(form->Edit5->text(), QString("*.doc;*.txt"));
    Choose(choice, "Дом"); // no creator of its own: none shown
    QCOMPARE(Caption(main->StaticText8->text()), QString());
    Choose(choice, "Дача_2");
    QCOMPARE(Caption(main->StaticText8->text()), QString("Ольга"));
    QCOMPARE(Caption(form->StaticText17->text()), QString("Ольга"));
    // Two other configurations were loaded into the same boxes in between, so the mask typed
    // before had to be kept somewhere else.
    QCOMPARE(form->Edit5->text(), QString("*.odt"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    const Configuration saved =
        ReadConfigurationFile(kFixtureWorkspace, "Дача_2", {}).configuration;
    QCOMPARE(saved.avtor, std::string("Ольга"));
    QCOMPARE(saved.mask, std::string("*.odt"));

    // The configuration the main window has chosen is deleted: it leaves the box, the
    // choice moves on, and Save never packs it.
    Choose(choice, "Дом");
    main->N1->trigger();
    ClickItem(form->ListBox2, "Дом");
    // One OK for deleting the configuration and one for deleting the files that belong to it.
    boxes.answers = {QMessageBox::Ok, QMessageBox::Ok};
    form->N5->trigger();
    QVERIFY(choice->findText("Дом") < 0);
    QVERIFY(choice->currentText() != "Дом");
    // The box, the session and the loaded configuration must agree on the new choice; otherwise
    // the next Save could pack one configuration under the name of another.
    QCOMPARE(Q(p.State().session.ConfigurationName), choice->currentText());
    QCOMPARE(Q(p.State().loadedConfiguration), choice->currentText());
    form->hide();
    main->Button2->click();
    QVERIFY(!p.State().busy);
    // Both the .conf file and the archives begin with the configuration's name, so one prefix
    // check covers them.
    for (const QString& name : FilesIn(run.sandbox.Host(kFixtureWorkspace)))
        QVERIFY2(!name.startsWith("Дом"), qPrintable(name));
}

void WindowStateTest::theArchivePasswordIsTypedOncePerRun() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    MessageBoxAnswerer boxes;
    // The password the set is packed with; it is changed below so that it no longer opens the
    // archives.
    program.State().session.Password = "общий";
    main->Button2->click();
    QCOMPARE(boxes.texts, QStringList{"all ok"});
    // One archive for My Documents and one for each of the two folders on other drives.
    QCOMPARE(FilesIn(program.run.sandbox.Host(kWorkspace)).filter(".zip").size(), 3);

    // The set came without an index (another installation's, copied here) from a user
    // whose password differs from this one's: its password is typed once, at the first
    // archive, and opens the other two.
    Sandbox& box = program.run.sandbox;
    const std::string prefix = SetPrefix("Работа", program.State().session.UserName);
    QVERIFY(fs::remove(box.Host(kWorkspace + SetIndexName(prefix))));
    ForgetIndexedSet(prefix);
    program.State().session.Password = "свой";
    // One file in each source folder is changed, so finding the old text again proves that all
    // three archives were opened.
    for (const std::string& file :
         {kMyDocuments + "Папка\\файл1.txt", std::string("D:\\Проекты\\п2.txt"),
          std::string("E:\\Книги\\к3.txt")})
        box.WriteFile(file, "изменён");
    QStringList prompts;
    // A std::function, because the lambda has to name itself to get ready again. It is captured by
    // reference and must outlive the run below.
    std::function<void()> answer = [&] {
        WhenReady(
            [] {
                // Checked by object name, since a message box can be the active modal window too;
                // those are answered by boxes.
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->objectName() == "InputBox";
            },
            [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                prompts << dialog->windowTitle();
                TypeText(dialog->findChild<QLineEdit*>("InputEdit"), "общий");
                answer(); // ready for another prompt, which should not come
                dialog->accept();
            });
    };
    // Armed before the click, which does not return until the run is over.
    answer();
    main->Button1->click();
    // On failure the message lists the boxes and prompts that did appear, which shows how often
    // the password was asked for.
    QVERIFY2(prompts.size() == 1, qPrintable(boxes.texts.join('|') + " " + prompts.join('|')));
    QCOMPARE(boxes.texts.last(), QString("Все синхронизировано"));
    QCOMPARE(box.ReadFile(kMyDocuments + "Папка\\файл1.txt"), std::string("мои 1"));
    QCOMPARE(box.ReadFile("D:\\Проекты\\п2.txt"), std::string("проект 2"));
    QCOMPARE(box.ReadFile("E:\\Книги\\к3.txt"), std::string("книга 3"));
}

void WindowStateTest::closingDuringARunAsks_data() {
    // true answers OK, which stops the run; false answers Cancel, which lets it finish in the
    // tray.
    QTest::addColumn<bool>("stop");
    QTest::newRow("Остановить") << true;
    QTest::newRow("Закончить в tray") << false;
}

void WindowStateTest::closingDuringARunAsks() {
    QFETCH(bool, stop);
    LoggedIn program(40);
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    Sandbox& box = program.run.sandbox;
    const std::string archive = kWorkspace + "Работа_Default_DirMyDoc.zip";
    MessageBoxAnswerer boxes;
    // A first complete Save gives the set that a stopped run must leave untouched.
    main->Button2->click();
    const std::string previous = box.ReadFile(archive);
    QVERIFY(!previous.empty());
    const QStringList before = FilesIn(box.Host(kWorkspace));

    // The window is closed while the next Save packs its first file.
    box.WriteFile(kMyDocuments + "Папка\\файл1.txt", "изменён");
    // Cleared so that the first text afterwards is the question about closing and not the "all ok"
    // of the first Save.
    boxes.texts.clear();
    boxes.answers = {stop ? QMessageBox::Ok : QMessageBox::Cancel};
    QTimer watch; // runs whenever the run lets window messages run
    // closed belongs to the lambda and keeps it from closing twice: the question runs an event
    // loop of its own, in which this timer goes on firing while the status is unchanged.
    connect(&watch, &QTimer::timeout, main, [main, closed = false]() mutable {
        if (!closed && main->StaticText3->text() == "Архивация файла DirMyDoc") {
            closed = true;
            main->close();
        }
    });
    // An interval of zero fires whenever the event loop has nothing else to do, so a status that
    // shows briefly is less likely to be missed.
    watch.start(0);
    main->Button2->click();
    watch.stop();
    QVERIFY(!program.State().busy);
    QVERIFY(boxes.texts.size() >= 1);
    // If the status never appeared, the window was not closed and the first text would be "all
    // ok", so this check also proves that the close fell within the run.
    QVERIFY2(boxes.texts.front().startsWith("Команда ещё выполняется"),
             qPrintable(boxes.texts.front()));
    if (stop) {
        // Stopped: the previous set stays whole, nothing partial is left, the program ends.
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(main->StaticText3->text(), QString("Остановлено"));
        QCOMPARE(box.ReadFile(archive), previous);
        // The same names as before the run, so no temporary or half-written archive stayed behind.
        QCOMPARE(FilesIn(box.Host(kWorkspace)), before);
        // The program may end a little after the click returns, so the check waits for it.
        QTRY_COMPARE(program.run.ends, 1);
    } else {
        // Finished in the tray: the new set is there, the program goes on.
        QCOMPARE(boxes.texts.mid(1), QStringList{"all ok"});
        // Without a system tray there would be nothing to bring the window back with, so it is
        // minimized instead of hidden.
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable()
                    ? !main->isVisible() && main->JvTrayIcon1->isVisible()
                    : main->isMinimized());
        QVERIFY(box.ReadFile(archive) != previous);
        // Events run for a moment, so that an ending that was merely delayed would be counted
        // before the check for zero.
        QTest::qWait(50);
        QCOMPARE(program.run.ends, 0);
    }
}

void WindowStateTest::aStopNeverLeavesDeletedFoldersUnrestored() {
    LoggedIn program;
    TForm1* main = program.Main();
    QTRY_VERIFY(main->isVisible());
    Sandbox& box = program.run.sandbox;
    AppState& state = program.State();
    state.configuration.dirmydoc = "Папка";
    // With this set, Synchronize deletes the folder before unpacking its archive, which opens the
    // gap this test aims at.
    state.configuration.dirdel = true;
    MessageBoxAnswerer boxes;
    main->Button2->click();
    QCOMPARE(boxes.texts, QStringList{"all ok"});
    box.WriteFile(kMyDocuments + "Папка\\файл1.txt", "изменён");

    // "Остановить" is answered just after the folder was deleted, before its archive
    // restored it: the stop waits for the restore.
    boxes.texts.clear();
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, main, [&] {
        const QString status = main->StaticText3->text();
        // This status marks the moment for the DirMyDoc archive: its folder is gone and its files
        // are about to come back.
        if (status.startsWith("Извлекаю файлы из") && status.contains("DirMyDoc")) {
            // Stopped before close(), because the question's event loop would otherwise call this
            // lambda again.
            watch.stop();
            main->close();
        }
    });
    watch.start();
    main->Button1->click();
    // An inactive timer proves that the moment was met. Had the status never shown, the files
    // would be whole without any stop having been tested.
    QVERIFY(!watch.isActive());
    QCOMPARE(boxes.texts.size(), 1); // the question only
    QCOMPARE(main->StaticText3->text(), QString("Остановлено"));
    // All three files are back, the changed first one with its archived text "мои 1".
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(box.ReadFile(kMyDocuments + "Папка\\файл" + std::to_string(i) + ".txt"),
                 "мои " + std::to_string(i));
    QTRY_COMPARE(program.run.ends, 1);
}

void WindowStateTest::aLaunchFileInMyDocumentsOpensWhereverHomeIs() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    TForm2* form = p.Form2();
    main->N1->trigger();
    ClickItem(form->ListBox2, "Работа");
    Paste(form->JvFilenameEdit1, "~/Documents/Проекты/план.odt");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    // The file keeps no trace of the home folder, which is what lets the next part work.
    QCOMPARE(ReadConfigurationFile(kFixtureWorkspace, "Работа", {}).configuration.exec,
             std::string("Проекты\\план.odt"));

    // The same configuration on a computer whose home is elsewhere.
    const std::string otherHome = run.sandbox.Host("C:\\home\\olga");
    fs::create_directories(otherHome);
    // Changes the environment of the whole test process. The check below shows that My Documents
    // is worked out from HOME again and not remembered from the start.
    setenv("HOME", otherHome.c_str(), 1);
    QCOMPARE(GetMyDocumentsFolder(), std::string("C:\\home\\olga\\Documents\\"));
    const std::string plan = "C:\\home\\olga\\Documents\\Проекты\\план.odt";
    run.sandbox.WriteFile(plan, "план");
    // Away and back, so that the configuration is loaded again under the new home even if it was
    // the current choice.
    Choose(main->ComboBox2, "Дом");
    Choose(main->ComboBox2, "Работа");
    // The relative "Проекты\план.odt" is now resolved against olga's My Documents, and the icon
    // appears for the file just written there.
    QCOMPARE(form->JvFilenameEdit1->text(), Q(run.sandbox.Host(plan)));
    QVERIFY(main->Image1->isVisibleTo(main));

    MessageBoxAnswerer boxes; // "Открывать"
    main->Button3->click();
    QCOMPARE(run.launched.size(), size_t(1));
    // The launched program gets the host path, as a logical one would mean nothing outside this
    // program.
    QCOMPARE(run.launched.front().arguments.back(), run.sandbox.Host(plan));
    emit main->JvTrayIcon1->activated(QSystemTrayIcon::Trigger);
}

void WindowStateTest::aLongStatusLineCutsTheNameNotTheFigures() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    ElidedLabel* status = run.program->Form1()->StaticText3;
    const std::string detail = "0,5 из 20,0 МиБ, 1,6 МиБ/с, осталось 0:11";
    // The figures are passed apart from the name, so the label knows which part it must not cut.
    run.program->Ui().ShowStatusDetail("Копирую файл Работа_Иван_" + std::string(40, 'x') +
                                           "_DirMyDoc_с_очень_длинным_именем.zip",
                                       detail);
    // Twice the width of the figures leaves them whole and gives the name too little room,
    // whatever font the computer uses.
    status->setFixedWidth(status->fontMetrics().horizontalAdvance(Q(detail)) * 2);
    QVERIFY(status->IsElided());
    const QString shown = status->ShownText();
    // 0x2026 is the ellipsis character. It has to stand before ": " and the figures, so the cut
    // falls within the name.
    QVERIFY2(shown.endsWith(": " + Q(detail)) && shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith("Копирую"));

    // A plain status is cut in the middle again.
    run.program->Ui().ShowStatus(std::string(300, 'y') + " конец");
    // The figures must not linger: a status without a detail ends with its own last word.
    QVERIFY(!status->ShownText().endsWith(": " + Q(detail)));
    QVERIFY(status->ShownText().endsWith("конец"));
}

KORTEL_QTEST_MAIN(WindowStateTest)
#include "window_state_qtest.moc"
