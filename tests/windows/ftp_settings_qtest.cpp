// The FTP settings that live in the settings store ("Пассивный режим", "Шифрование TLS" on
// the "Интернет" page), and the question about a server's certificate as the windows ask it.
#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "QtTestSupport.h"
#include "platform/SettingsStore.h"
#include "remote/FtpOptions.h"
#include "remote/NameForms.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "support/FtpServer.h"
#include "windows/FtpOptionsBox.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

using namespace kortel;
using namespace kortel::test;

class FtpSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void theTwoBoxesShowAndWriteTheSettingsStore();
    void saveAsksInAQuestionBoxBeforeTrustingACertificate();
};

void FtpSettingsTest::theTwoBoxesShowAndWriteTheSettingsStore() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    TForm2* settings = p.Form2();
    QCheckBox* passive = settings->findChild<QCheckBox*>("FtpPassiveBox");
    QCheckBox* tls = settings->findChild<QCheckBox*>("FtpTlsBox");
    QVERIFY(passive && tls);
    QCOMPARE(Caption(passive->text()), QString("Пассивный режим"));
    QCOMPARE(Caption(tls->text()), QString("Шифрование TLS"));

    // Set elsewhere (an earlier run): the page shows the store as it is when it appears.
    QVERIFY(WriteFtpOptions({.passive = true}));
    p.Form1()->N1->trigger();
    settings->PageControl1->setCurrentIndex(1);
    QVERIFY(passive->isVisible());
    QVERIFY(passive->isChecked());
    QVERIFY(!tls->isChecked());

    // Each click is stored at once; the next connection reads it.
    QTest::mouseClick(tls, Qt::LeftButton);
    QCOMPARE(ReadFtpOptions(), (FtpOptions{true, true}));
    QTest::mouseClick(passive, Qt::LeftButton);
    QCOMPARE(ReadFtpOptions(), (FtpOptions{false, true}));

    // config.ini keeps its five lines for the program's other installations.
    MessageBoxAnswerer boxes;
    QTest::mouseClick(settings->Button1, Qt::LeftButton);
    const auto lines = ReadLineFile(ProgramFolder() + "config.ini");
    QCOMPARE(lines.size(), size_t(5));
    for (const std::string& line : lines)
        QVERIFY2(line.find("Ftp") == std::string::npos, line.c_str());

    // A store that cannot be written: the error is shown and the boxes show what the
    // connections will use.
    const std::string value =
        platform::StoreRootFolder(platform::StoreRoot::User) + "/Software/Kelvo/kortel/FtpPassive";
    std::filesystem::remove(value);
    std::filesystem::create_directory(value); // no file can be written there
    QTest::mouseClick(tls, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].startsWith("Не удаётся записать настройку в хранилище настроек "),
             qPrintable(boxes.texts[0]));
    QVERIFY(tls->isChecked());
    QVERIFY(ReadFtpOptions().tls);
}

void FtpSettingsTest::saveAsksInAQuestionBoxBeforeTrustingACertificate() {
    FtpServer server(FtpServer::Family::IPv4, FtpServer::Tls::Loopback);
    RunningProgram run(false);
    QVERIFY(WriteFtpOptions({.tls = true}));
    run.sandbox.WriteFile("C:\\one.txt", "1");
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    QTest::mouseClick(p.Form3()->Button1, Qt::LeftButton);
    AppState& state = p.State();
    state.settings = server.Settings("kortel");
    state.settings.dirsave = "D:\\Обмен\\";
    state.session.ConfigurationName = "Работа";
    state.configuration.files = "C:\\one.txt";
    TForm1* main = p.Form1();
    QTRY_VERIFY(main->isVisible());
    main->CheckBox1->setChecked(true); // "В интернете"
    MessageBoxAnswerer boxes;

    boxes.answers = {QMessageBox::Cancel};
    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.captions[0], QString("Вопрос"));
    QCOMPARE(boxes.icons[0], QMessageBox::Warning);
    const QString question = boxes.texts[0];
    QVERIFY2(question.contains(QString::fromStdString(server.Address())), qPrintable(question));
    QVERIFY2(question.contains("Отпечаток SHA-256: "), qPrintable(question));
    QVERIFY2(boxes.texts[1].startsWith("Не могу соединится с сервером\nСертификат FTP-сервера"),
             qPrintable(boxes.texts[1]));
    QVERIFY(!TrustedFtpCertificate(server.Address()));

    boxes.texts.clear();
    boxes.answers = {QMessageBox::Ok};
    QTest::mouseClick(main->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts, (QStringList{question, "all ok"}));
    QVERIFY(TrustedFtpCertificate(server.Address()));
    QVERIFY(server.Exists("/kortel/" + ServerFormOfName("Работа_Default_Files.ini")));
    QVERIFY(!state.busy);
}

KORTEL_QTEST_MAIN(FtpSettingsTest)
#include "ftp_settings_qtest.moc"
