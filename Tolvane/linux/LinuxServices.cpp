#include "linux/LinuxServices.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

namespace tolvane::linuxdesk {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString showReport = QStringLiteral("QV_SHOW_REPORT");
} // namespace

DBusNotifier::DBusNotifier(app::UrlOpener& opener, QObject* parent) : QObject(parent), opener_(opener) {
    auto bus = QDBusConnection::sessionBus();
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(onAction(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DBusNotifier::post(const Note& note) {
    QDBusInterface iface(service, path, service, QDBusConnection::sessionBus());
    if (!iface.isValid())
        return; // no notification server: the run's end shows on the deck all the same
    QStringList actions;
    if (note.reportPath)
        actions << showReport << QStringLiteral("Show Report");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    QDBusReply<uint> reply = iface.call(QStringLiteral("Notify"), QStringLiteral("Tolvane"), uint(0), QStringLiteral("tolvane"),
                                        note.title, note.body, actions, hints, int(-1));
    if (reply.isValid() && note.reportPath)
        reports_.insert(reply.value(), *note.reportPath);
}

void DBusNotifier::onAction(uint id, const QString& actionKey) {
    if (actionKey != showReport)
        return; // a click on the notification itself opens nothing
    const QString report = reports_.value(id);
    if (!report.isEmpty())
        opener_.open(QUrl::fromLocalFile(report));
}

void DBusNotifier::onClosed(uint id, uint) { reports_.remove(id); }

bool LogindInhibitor::hold(const QString& why) {
    if (fd_.isValid())
        return true;
    QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!login.isValid())
        return false;
    QDBusReply<QDBusUnixFileDescriptor> reply =
        login.call(QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"), QStringLiteral("Tolvane"), why, QStringLiteral("block"));
    if (!reply.isValid())
        return false;
    fd_ = reply.value();
    return fd_.isValid();
}

void LogindInhibitor::release() { fd_ = QDBusUnixFileDescriptor(); } // closing our copy ends the hold

bool XdgOpener::open(const QUrl& url) {
    // A file link must name a file that exists; other schemes go to the
    // user's browser or mail program.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

bool XdgMail::compose(const QString& to, const QString& subject, const QString& body, const QStringList& attachments) {
    QStringList args;
    if (!subject.isEmpty())
        args << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        args << QStringLiteral("--body") << body;
    for (const QString& a : attachments)
        args << QStringLiteral("--attach") << a;
    args << to;
    return QProcess::startDetached(QStringLiteral("xdg-email"), args);
}

QString NoCrashReporter::statusText() const {
    return QStringLiteral("Crash reports: this build has no crash-report service, so nothing is ever sent, whatever you choose.");
}

QString NoUpdater::statusText() const {
    return QStringLiteral("Updates come through your system's package manager; Tolvane does not check for them itself.");
}

} // namespace tolvane::linuxdesk
