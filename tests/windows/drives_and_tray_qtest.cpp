#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include <QComboBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "QtTestSupport.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "windows/DrivesPage.h"
#include "windows/HostPathText.h"
#include "windows/PathPicker.h"
#include "windows/QtUserInterface.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

using namespace kortel;
using namespace kortel::test;

namespace {

namespace fs = std::filesystem;

// Answers the folder dialogs with queued host paths and records where each one started.
class QueuedPicker final : public PathPicker {
public:
    std::deque<std::string> answers;
    std::vector<std::string> starts;

    std::optional<std::string> PickFolder(QWidget*, const std::string& start) override {
        starts.push_back(start);
        if (answers.empty())
            return std::nullopt;
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> PickFile(QWidget* parent, const std::string& start) override {
        return PickFolder(parent, start);
    }
};

QStringList Rows(const QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
    return rows;
}

void Select(QTreeWidget* list, const QString& letter) {
    const QList<QTreeWidgetItem*> found = list->findItems(letter, Qt::MatchExactly, 0);
    QVERIFY2(!found.isEmpty(), qPrintable(letter));
    list->setCurrentItem(found.front());
}

} // namespace

class DrivesAndTrayTest : public QObject {
    Q_OBJECT
private slots:
    void aDriveMappedOnTheDrivesPageIsUsedAtOnceAndCanBeRemoved();
    void theEndOfACommandHiddenInTheTrayShowsThere();
};

void DrivesAndTrayTest::aDriveMappedOnTheDrivesPageIsUsedAtOnceAndCanBeRemoved() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    auto owned = std::make_unique<QueuedPicker>();
    QueuedPicker& picker = *owned;
    run.program->SetPathPicker(std::move(owned));
    TForm2* settings = run.program->Form2();
    run.program->Form1()->N1->trigger();
    auto* page = settings->findChild<DrivesPage*>("DrivesPage");
    QVERIFY(page);
    settings->PageControl1->setCurrentWidget(page);
    const std::string root = run.sandbox.Root();
    QCOMPARE(Rows(page->DriveList), QStringList({"C: " + QString::fromStdString(root) + "/c",
                                                 "D: " + QString::fromStdString(root) + "/d",
                                                 "E: " + QString::fromStdString(root) + "/e"}));
    // C: stays the root: it can be neither moved nor removed.
    Select(page->DriveList, "C:");
    QVERIFY(!page->ChangeDrive->isEnabled());
    QVERIFY(!page->RemoveDrive->isEnabled());
    QCOMPARE(page->DriveLetter->findText("C:"), -1);
    QCOMPARE(page->DriveLetter->findText("D:"), -1);

    // F: added: kept in the store and in the map at once.
    fs::create_directories(root + "/data/Проект");
    fs::create_directories(root + "/other");
    page->DriveLetter->setCurrentIndex(page->DriveLetter->findText("F:"));
    picker.answers = {root + "/data"};
    page->AddDrive->click();
    QVERIFY(Rows(page->DriveList).contains("F: " + QString::fromStdString(root) + "/data"));
    QVERIFY(platform::ReadStoreLine(platform::StoreRoot::User, "Drives", "F") == root + "/data");
    QCOMPARE(page->DriveLetter->findText("F:"), -1);

    // The configuration editor's picker names a folder there by the new letter.
    picker.answers = {root + "/data/Проект"};
    settings->Edit2->clear();
    settings->SpeedButton2->click();
    QCOMPARE(settings->Edit2->text(), QString::fromStdString(root + "/data/Проект"));
    QCOMPARE(TypedPathText(PathBoxKind::Paths, settings->Edit2->text(), "").logical,
             std::string("F:\\Проект"));

    // Moved to another folder: the picker starts in the old one.
    Select(page->DriveList, "F:");
    QVERIFY(page->ChangeDrive->isEnabled());
    picker.answers = {root + "/other"};
    page->ChangeDrive->click();
    QCOMPARE(picker.starts.back(), root + "/data");
    QVERIFY(platform::HostPath("F:\\a.txt") == root + "/other/a.txt");

    // Removed: gone from the store and from the map.
    Select(page->DriveList, "F:");
    page->RemoveDrive->click();
    QVERIFY(!Rows(page->DriveList).join(";").contains("F:"));
    QVERIFY(!platform::ReadStoreValue(platform::StoreRoot::User, "Drives", "F"));
    QVERIFY(!platform::HostPath("F:\\a.txt"));
    QVERIFY(!platform::LogicalPath(root + "/other"));
}

void DrivesAndTrayTest::theEndOfACommandHiddenInTheTrayShowsThere() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    TForm1* main = run.program->Form1();
    MessageBoxAnswerer boxes;
    // On screen, a message is a box.
    run.program->Ui().Message("all ok");
    QTRY_COMPARE(boxes.texts, QStringList({"all ok"}));

    // In the notification area (shown by hand: the offscreen platform has none of its own),
    // it goes to the tray icon's message (which this platform cannot draw), and no box
    // waits for a click.
    main->hide();
    auto* tray = main->findChild<QSystemTrayIcon*>("JvTrayIcon1");
    tray->show();
    run.program->Ui().Message("Все синхронизировано");
    QTest::qWait(100);
    QCOMPARE(boxes.texts, QStringList({"all ok"}));

    // Back on screen, messages are boxes again.
    main->ShowFromTray();
    run.program->Ui().Message("all ok");
    QTRY_COMPARE(boxes.texts, QStringList({"all ok", "all ok"}));
}

KORTEL_QTEST_MAIN(DrivesAndTrayTest)
#include "drives_and_tray_qtest.moc"
