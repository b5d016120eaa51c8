/*
 * Sends a notification over the session bus and reports whether the desktop answered it. The bus
 * address comes from the environment, else from a socket in the runtime folder, and without either
 * nothing is attempted. The connection is private to one call: it is opened under its own name,
 * used once and dropped.
 */
#include "windows/DesktopNotice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <memory>

namespace kortel {

namespace {

constexpr int kNoticeTimeoutMs = 5000;

// $XDG_RUNTIME_DIR/bus when it is a socket this account owns.
std::string OwnBusSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    // The socket's owner must be the effective user, so a bus that belongs to another account is
    // not used.
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return path;
}

} // namespace

bool HasDesktopSession() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty variable is enough here; whether a bus answers there shows only when
    // PostDesktopNotice connects.
    return (address && address[0]) || !OwnBusSocket().empty();
}

bool PostDesktopNotice(const std::string& summary, const std::string& body) {
    if (!HasDesktopSession())
        return false; // no bus of our own: none is started for the notice
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const QString busAddress = address && address[0]
                                   ? QString::fromLocal8Bit(address)
                                   : "unix:path=" + QString::fromStdString(OwnBusSocket());

    // Qt's bus connections want an application object; the command line has none.
    std::unique_ptr<QCoreApplication> application;
    // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
    // ensures that.
    static int argc = 1;
    static char name[] = "kortel";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    bool posted = false;
    {
        const QString connectionName = "kortel-notice";
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
        if (bus.isConnected()) {
            QDBusMessage notify = QDBusMessage::createMethodCall(
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "Notify");
            // The order and types are fixed by Notify: program name, 0 for a new notice that
            // replaces none, icon, summary, body, no actions, no hints, and -1 for the server's
            // own display time.
            notify << QString("Тарвик файлов") << 0u << QString("ru.kelvo.kortel")
                   << QString::fromStdString(summary) << QString::fromStdString(body)
                   << QStringList() << QVariantMap() << -1;
            // An error or a timeout also comes back as a message, but of another type, so only a
            // real reply counts as posted.
            const QDBusMessage reply = bus.call(notify, QDBus::Block, kNoticeTimeoutMs);
            posted = reply.type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }
    return posted;
}

std::string FirstLine(const std::string& text) {
    // Either character ends the line, so "a\r\nb" gives "a"; a text that begins with a line break
    // gives an empty line.
    const size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace kortel
