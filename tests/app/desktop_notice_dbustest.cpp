// A command-line run that fails tells the desktop: run on a session bus of its own
// (dbus-run-session), with this program standing in for the desktop's notification server.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/KortelProcess.h"
#include "support/Sandbox.h"

namespace {

struct Notice {
    QString application, icon, summary, body;
};

// Takes the notices as the desktop's notification server would.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<Notice> notices;

public slots:
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        notices.push_back({application, icon, summary, body});
        return static_cast<uint>(notices.size());
    }
};

kortel::test::KortelRun RunWhileListening(const kortel::test::KortelComputer& computer,
                                          const std::vector<std::string>& arguments) {
    return computer.Run(
        arguments,
        {std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS")},
        std::nullopt, [] {
            QCoreApplication::processEvents();
            return false;
        });
}

TEST(DesktopNotice, AFailedRunPostsItsFirstErrorLine) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    if (std::filesystem::exists("/etc/kortel"))
        GTEST_SKIP() << "/etc/kortel exists on this computer";
    kortel::test::Sandbox sandbox;
    kortel::test::KortelComputer computer(sandbox, "first", KORTEL_BINARY);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    // Nobody listens yet: the run fails as it would anyway, without waiting for a desktop.
    const auto unheard = RunWhileListening(computer, {"save"});
    EXPECT_EQ(unheard.status, 1) << unheard.err;

    StandInNotifications server;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &server,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

    // No workspace folder: Save refuses, and says why on the desktop as on standard error.
    const auto failed = RunWhileListening(computer, {"save"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("Не указан путь сохранения на локальном компьютере"),
              std::string::npos)
        << failed.err;
    ASSERT_EQ(server.notices.size(), 1u);
    EXPECT_EQ(server.notices[0].application, "Тарвик файлов");
    EXPECT_EQ(server.notices[0].icon, "ru.kelvo.kortel");
    EXPECT_EQ(server.notices[0].summary, "Команда kortel save не выполнена");
    EXPECT_EQ(server.notices[0].body, "Не указан путь сохранения на локальном компьютере");

    // Bad usage and --version run no command and post nothing.
    EXPECT_EQ(RunWhileListening(computer, {"--bogus"}).status, 2);
    EXPECT_EQ(RunWhileListening(computer, {"--version"}).status, 0);
    EXPECT_EQ(server.notices.size(), 1u);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "desktop_notice_dbustest.moc"
