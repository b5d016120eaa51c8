// The program's end through the real event loop: the two ways out end
// QApplication::exec(), and only closing the main window writes start.ini.
#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "windows/Unit1.h"
#include "windows/Unit3.h"

using namespace kortel;
using namespace kortel::test;

class ProgramEndTest : public QObject {
    Q_OBJECT
private slots:
    void closingTheLoginWindowEndsTheEventLoop();
    void closingTheMainWindowEndsTheEventLoop();
};

namespace {

// Runs the event loop until the program ends it; 2 when it did not end within 20 s.
int RunEventLoop() {
    QuietOffscreenWarnings();
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(2); });
    return QApplication::exec();
}

} // namespace

void ProgramEndTest::closingTheLoginWindowEndsTheEventLoop() {
    Sandbox sandbox;
    InstallFixture(sandbox);
    QtProgram program;
    WhenReady(
        [&] { return program.Form3()->isVisible() && program.State().loginName == "Default"; },
        [&] {
            program.Form1()->CheckBox2->click();
            program.Form3()->close();
        });
    QCOMPARE(RunEventLoop(), 0);
    QVERIFY(program.Ending());
    QVERIFY(!program.Form1()->isVisible());
    QCOMPARE(sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"),
             std::string("save 1\r\nkortel 1\r\n"));
}

void ProgramEndTest::closingTheMainWindowEndsTheEventLoop() {
    Sandbox sandbox;
    InstallFixture(sandbox);
    QtProgram program;
    WhenReady(
        [&] { return program.Form3()->isVisible() && program.State().loginName == "Default"; },
        [&] { program.Form3()->Button1->click(); });
    WhenReady([&] { return program.Form1()->isVisible(); },
              [&] {
                  program.Form1()->CheckBox1->click();
                  program.Form1()->close();
              });
    QCOMPARE(RunEventLoop(), 0);
    QCOMPARE(sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"),
             std::string("save 0\r\nkortel 0\r\n"));
    QCOMPARE(program.State().session.UserName, std::string("Default"));
}

KORTEL_QTEST_MAIN(ProgramEndTest)
#include "program_end_qtest.moc"
