// The "Интернет" page's configuration buttons and the two choice windows, against a real
// FTP server on loopback.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "flows/MailConfiguration.h"
#include "flows/ServerConfigurations.h"
#include "remote/NameForms.h"
#include "support/FtpServer.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

using namespace kortel;
using namespace kortel::test;

namespace {

// The two overloads give the same plain list, so a list box can be compared with a combo box
// directly.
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

// Logs in as "Default" and opens the settings window on the "Интернет" page, pointing
// at the server.
bool OpenInternetPage(RunningProgram& run, const FtpServer& server) {
    if (!run.LogIn())
        return false;
    run.program->Form1()->N1->trigger();
    TForm2* settings = run.program->Form2();
    settings->PageControl1->setCurrentIndex(1);
    // The tests press the page's buttons right after this without saving first, so the buttons
    // have to work from what the fields hold now.
    settings->Edit6->setText(QString::fromStdString(server.Address()));
    settings->Edit8->setText(FtpServer::kLogin);
    settings->Edit9->setText(FtpServer::kPassword);
    return settings->isVisible();
}

} // namespace

// Each slot declares its server before its program, so the server is destroyed last and is there
// for as long as the program runs. The class needs the .moc include at the end because Q_OBJECT
// stands in a .cpp file.
class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void fetchAConfigurationFromTheServer();
    void aListingFailureLeavesTheSettingsWindowHidden();
    void mailAConfiguration();
};

void ExchangeTest::fetchAConfigurationFromTheServer() {
    FtpServer server;
    server.WriteFile("/kortel/" + EscapeName("Отпуск") + ".conf", "avtor Ольга\r\n");
    // Listed as "x.conf": only the last extension is dropped, and a name need not end in .conf to
    // be shown.
    server.WriteFile("/kortel/x.conf.bak", "x");
    RunningProgram run;
    QVERIFY(OpenInternetPage(run, server));
    QtProgram& p = *run.program;
    TForm9* choice = p.Form9();
    // Its timer fires inside a message box's own event loop and presses OK, so the clicks below do
    // not wait for a person.
    MessageBoxAnswerer boxes;

    p.Form2()->Button4->click();
    QVERIFY(!p.Form2()->isVisible());
    QVERIFY(choice->isVisible());
    QCOMPARE(Items(choice->ListBox1), QStringList({"Отпуск", "x.conf"}));
    QCOMPARE(p.Form1()->StaticText3->text(), QString("Жду нажатия кнопки"));

    // The first line is chosen when the window opens; OK without a chosen entry does nothing.
    QCOMPARE(choice->ListBox1->currentRow(), 0);
    // Clearing the selection leaves row 0 as the current row, so OK has to go by the selected
    // entries; going by currentRow would start the copy here.
    choice->ListBox1->clearSelection();
    choice->Button1->click();
    QVERIFY(choice->isVisible());
    QVERIFY(boxes.texts.isEmpty());

    // Taken before the copy, so the check below proves that the new name was added at the end and
    // nothing else changed.
    const QStringList before = Items(p.Form1()->ComboBox2);
    choice->ListBox1->setCurrentRow(0);
    choice->Button1->click();
    QVERIFY(!choice->isVisible());
    QCOMPARE(boxes.texts, QStringList{"Конфигурация скопирована"});
    QCOMPARE(Items(p.Form1()->ComboBox2), before + QStringList{"Отпуск"});
    QCOMPARE(Items(p.Form2()->ListBox2).last(), QString("Отпуск"));
    // The local file has the readable name, not the escaped one used on the server, and its line
    // ending is kept.
    QCOMPARE(run.sandbox.ReadFile(kFixtureWorkspace + "Отпуск.conf"),
             std::string("avtor Ольга\r\n"));
    // Differs from the earlier status in its lower-case first letter, so it cannot be the old text
    // left standing.
    QCOMPARE(p.Form1()->StaticText3->text(), QString("жду нажатия кнопки"));

    // The button of the other group only says that it does not work yet.
    p.Form2()->Button6->click();
    QCOMPARE(boxes.texts.last(), QString(kMyServerNotWorking));
}

void ExchangeTest::aListingFailureLeavesTheSettingsWindowHidden() {
    FtpServer server;
    RunningProgram run;
    QVERIFY(OpenInternetPage(run, server));
    QtProgram& p = *run.program;
    MessageBoxAnswerer boxes;
    // The address and login stay valid, so the failure comes from this field alone.
    p.Form2()->Edit7->setText("missing");
    p.Form2()->Button4->click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].startsWith("Не могу соединится с сервером\nFTP-сервер "),
             qPrintable(boxes.texts[0])); // and the server's answer
    QVERIFY(!p.Form2()->isVisible());
    QVERIFY(!p.Form9()->isVisible());
    // The status is not set back after a failure; it still shows the connecting step.
    QCOMPARE(p.Form1()->StaticText3->text(), QString("Соединяюсь с сервером"));
}

void ExchangeTest::mailAConfiguration() {
    FtpServer server;
    RunningProgram run;
    QVERIFY(OpenInternetPage(run, server));
    QtProgram& p = *run.program;
    TForm8* choice = p.Form8();
    MessageBoxAnswerer boxes;

    p.Form2()->Button8->click();
    QVERIFY(choice->isVisible());
    // Unlike fetching, mailing keeps the settings window open behind the choice.
    QVERIFY(p.Form2()->isVisible());
    QCOMPARE(Items(choice->ListBox1), Items(p.Form1()->ComboBox2));

    QCOMPARE(choice->ListBox1->currentRow(), 0); // the first line, chosen when opened
    choice->ListBox1->clearSelection();
    choice->Button1->click(); // nothing chosen
    QVERIFY(choice->isVisible());
    QVERIFY(boxes.texts.isEmpty());

    // Looked up by name, as its position depends on the fixture. If it were missing, indexOf would
    // give -1, nothing would be selected and the window would stay open, failing the next check.
    choice->ListBox1->setCurrentRow(Items(choice->ListBox1).indexOf("Работа"));
    choice->Button1->click();
    QVERIFY(!choice->isVisible());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.front().startsWith("Пришлите мне на "), qPrintable(boxes.texts.front()));
    // Nothing is sent: the box asks the user to mail the archive and names it by its drive-letter
    // path.
    QVERIFY(boxes.texts.front().contains(" файл C:\\TEMP\\1.zip ."));
    QVERIFY(!run.sandbox.ReadFile("C:\\TEMP\\1.zip").empty());
}

// Sets the Russian locale before the application object is built, then runs the slots in the order
// they are declared.
KORTEL_QTEST_MAIN(ExchangeTest)
#include "exchange_qtest.moc"
