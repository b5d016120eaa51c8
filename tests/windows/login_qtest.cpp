/*
 * Drives the login window with clicks and keys, then checks which windows are showing and what the
 * session holds. Each test starts its own RunningProgram and waits for the login window before
 * touching anything, so no state passes between tests. Where a password is involved, the user file
 * is rewritten after that wait, and the reply to the prompt is arranged before "Вход" is pressed,
 * because the press returns only when the prompt is gone. A refused or abandoned attempt shows as
 * a hidden main window and an empty user name.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "settings/SettingsFiles.h"
#include "windows/Unit1.h"
#include "windows/Unit3.h"
#include "windows/Unit6.h"

using namespace kortel;
using namespace kortel::test;

namespace {

// The session holds its texts as std::string, while QCOMPARE wants the same type on both sides.
// The bytes are read as UTF-8, which the Cyrillic names need.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The fixture's start.ini, which closing the login window must leave as it is.
const std::string kFixtureStartIni = "save 1\r\nkortel 1\r\n";

// Selecting everything first makes the typed name replace the one already in the box; without it
// the characters would be added to the old text.
void TypeName(TForm3* login, const QString& name) {
    login->ComboBox1->lineEdit()->selectAll();
    TypeText(login->ComboBox1->lineEdit(), name);
}

} // namespace

// Qt Test runs each private slot as a test of its own, in the order declared here.
class LoginWindowTest : public QObject {
    Q_OBJECT
private slots:
    void enterLogsInDefault();
    void aPasswordIsAskedAndAWrongOneRefused();
    void aUserWithoutPasswordLogsInAtOnce();
    void aNameWithoutAnEntryDoesNothing();
    void closingThePromptGivesUpTheAttempt();
    void thePictureShowsItsMessage();
    void closingTheLoginWindowEndsWithoutWritingStartIni();
    void closingTheLoginWindowWhileThePromptWaits();
};

void LoginWindowTest::enterLogsInDefault() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm3* login = p.Form3();
    QCOMPARE(login->windowTitle(), QString("Вход в программу"));
    QCOMPARE(Caption(login->StaticText1->text()), QString("Пользователь"));
    QCOMPARE(Caption(login->Button1->text()), QString("Вход"));
    // The cast is there because QCOMPARE needs both pointers to have the same type.
    QCOMPARE(login->focusWidget(), static_cast<QWidget*>(login->Button1));
    // "Вход" comes first in the tab order, the name box after it.
    QTest::keyClick(login->Button1, Qt::Key_Tab);
    QVERIFY(login->ComboBox1->hasFocus());
    // The second Tab wraps round from the name box to the button, which shows that these two are
    // the only stops.
    QTest::keyClick(login->focusWidget(), Qt::Key_Tab);
    QVERIFY(login->Button1->hasFocus());

    // Set up before the key press, so that an unexpected message would be recorded and fail the
    // check for empty texts below.
    MessageBoxAnswerer boxes;
    QTest::keyClick(login->focusWidget(), Qt::Key_Return);
    QVERIFY(p.Form1()->isVisible());
    QVERIFY(!login->isVisible());
    QCOMPARE(Caption(p.Form1()->StaticText5->text()), QString("Default"));
    QCOMPARE(Q(p.State().session.UserName), QString("Default"));
    QCOMPARE(Q(p.State().session.Password), QString());
    QVERIFY(!p.Form6()->isVisible());
    QVERIFY(boxes.texts.isEmpty());
    // A successful login hides the login window without ending the program; closing that window by
    // hand counts one end instead.
    QCOMPARE(run.ends, 0);
}

void LoginWindowTest::aPasswordIsAskedAndAWrongOneRefused() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    WriteUserFile(kFixtureWorkspace, {{"Иван", ""}, SetUserPassword({"Мария", ""}, "тайна 7")});
    TForm3* login = p.Form3();
    TForm6* prompt = p.Form6();
    QCOMPARE(prompt->windowTitle(), QString("Введите пароль"));
    QCOMPARE(prompt->Edit1->echoMode(), QLineEdit::Password);
    QCOMPARE(Caption(prompt->Button1->text()), QString("OK"));

    // The name need not be in the list: it is looked up in user.ini afresh.
    TypeName(login, "Мария");
    MessageBoxAnswerer boxes;
    // Differs from the stored "тайна 7" only in its capital first letter, so a comparison that
    // ignored case would log in and fail the test.
    run.AnswerPrompt("Тайна 7");
    QTest::mouseClick(login->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Неверный пароль"});
    QVERIFY(login->isVisible());
    QVERIFY(!p.Form1()->isVisible());
    QVERIFY(!prompt->isVisible());
    QCOMPARE(Q(p.State().session.UserName), QString());
    QCOMPARE(Q(p.State().session.Password), QString());
    QCOMPARE(Caption(p.Form1()->StaticText5->text()), QString());

    // The next "Вход" with the right password logs in; the prompt keeps no password.
    run.AnswerPrompt("тайна 7");
    QTest::mouseClick(login->Button1, Qt::LeftButton);
    // The list is not cleared between the attempts: the one text is still the refusal from the
    // first, so the second added none.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(prompt->PromptConfirmed);
    QVERIFY(p.Form1()->isVisible());
    QVERIFY(!login->isVisible());
    QCOMPARE(Caption(p.Form1()->StaticText5->text()), QString("Мария"));
    QCOMPARE(Q(p.State().session.UserName), QString("Мария"));
    QCOMPARE(Q(p.State().session.Password), QString("тайна 7"));
    QCOMPARE(prompt->Edit1->text(), QString());
    // Nor can an undo bring it back: the box's history of typed characters is gone too.
    prompt->Edit1->setEchoMode(QLineEdit::Normal);
    // QLineEdit does not restore text by undo in a password mode, so the check would prove nothing
    // without the switch to Normal just before.
    prompt->Edit1->undo();
    QCOMPARE(prompt->Edit1->text(), QString());
    prompt->Edit1->setEchoMode(QLineEdit::Password);
}

void LoginWindowTest::aUserWithoutPasswordLogsInAtOnce() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm3* login = p.Form3();
    // The name has to be in the list here: findText gives -1 for a missing one, which would leave
    // no user selected.
    login->ComboBox1->setCurrentIndex(login->ComboBox1->findText("Пётр"));
    QTest::mouseClick(login->Button1, Qt::LeftButton);
    QVERIFY(p.Form1()->isVisible());
    QVERIFY(!p.Form6()->isVisible());
    QCOMPARE(Caption(p.Form1()->StaticText5->text()), QString("Пётр"));
    QCOMPARE(Q(p.State().session.Password), QString());
}

void LoginWindowTest::aNameWithoutAnEntryDoesNothing() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    TForm3* login = p.Form3();
    MessageBoxAnswerer boxes;
    // An unknown name, a wrong case and a trailing space: an entry matches only exactly, so
    // "Default " is neither trimmed nor taken for "Default".
    for (const QString name : {"Никто", "default", "Default "}) {
        TypeName(login, name);
        QTest::mouseClick(login->Button1, Qt::LeftButton);
        QVERIFY(login->isVisible());
        QVERIFY(!p.Form1()->isVisible());
        QVERIFY(!p.Form6()->isVisible());
    }
    // Lets the event loop run for a moment, so that a message shown late would still be caught by
    // the next check.
    QTest::qWait(100);
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(Q(p.State().session.UserName), QString());
}

void LoginWindowTest::closingThePromptGivesUpTheAttempt() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    WriteUserFile(kFixtureWorkspace, {SetUserPassword({"Мария", ""}, "1")});
    TForm3* login = p.Form3();
    TypeName(login, "Мария");

    MessageBoxAnswerer boxes;
    int extraClicks = 0;
    // The right password is typed but the prompt is closed instead of confirmed, so typing alone
    // must not log in. The counter shows that this step ran exactly once.
    WhenReady([&] { return p.Form6()->isVisible(); },
              [&] {
                  // While the prompt waits, "Вход" starts no second attempt.
                  login->Button1->click();
                  ++extraClicks;
                  TypeText(p.Form6()->Edit1, "1");
                  p.Form6()->close();
              });
    QTest::mouseClick(login->Button1, Qt::LeftButton);
    QCOMPARE(extraClicks, 1);
    QVERIFY(!p.Form6()->isVisible());
    QVERIFY(login->isVisible());
    QVERIFY(!p.Form1()->isVisible());
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(Q(p.State().session.UserName), QString());
    QCOMPARE(run.ends, 0);

    // A new attempt asks again.
    run.AnswerPrompt("1");
    QTest::mouseClick(login->Button1, Qt::LeftButton);
    QVERIFY(p.Form1()->isVisible());
}

// The click must have no effect beyond the message: the login window stays and nobody is logged
// in.
void LoginWindowTest::thePictureShowsItsMessage() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    MessageBoxAnswerer boxes;
    QTest::mouseClick(p.Form3()->Image1, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Не прикасайтесь к моей жене"});
    QVERIFY(p.Form3()->isVisible());
    QVERIFY(!p.Form1()->isVisible());
    QCOMPARE(Q(p.State().session.UserName), QString());
}

void LoginWindowTest::closingTheLoginWindowEndsWithoutWritingStartIni() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    // The main window is still hidden at this point; click() works on the box directly and needs
    // no visible target.
    p.Form1()->CheckBox2->click(); // would change start.ini if it were written
    QVERIFY(p.Form3()->close());
    QCOMPARE(run.ends, 1);
    QVERIFY(!p.Form1()->isVisible());
    // Compared as a whole, CRLF line ends included, so even rewriting the same settings in another
    // form would fail.
    QCOMPARE(run.sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"), kFixtureStartIni);
}

// The login window is closed from inside the attempt it started. The prompt has to go with it, and
// the attempt, resuming afterwards, must not log in with the password already typed.
void LoginWindowTest::closingTheLoginWindowWhileThePromptWaits() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    WriteUserFile(kFixtureWorkspace, {SetUserPassword({"Мария", ""}, "1")});
    TypeName(p.Form3(), "Мария");
    WhenReady([&] { return p.Form6()->isVisible(); },
              [&] {
                  TypeText(p.Form6()->Edit1, "1");
                  p.Form3()->close();
              });
    QTest::mouseClick(p.Form3()->Button1, Qt::LeftButton);
    // Exactly one end: the attempt that unwinds after the close must not report a second.
    QCOMPARE(run.ends, 1);
    QVERIFY(!p.Form6()->isVisible());
    QVERIFY(!p.Form1()->isVisible());
    QCOMPARE(Q(p.State().session.UserName), QString());
    QCOMPARE(run.sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"), kFixtureStartIni);
}

KORTEL_QTEST_MAIN(LoginWindowTest)
#include "login_qtest.moc"
