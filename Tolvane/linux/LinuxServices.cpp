/*
 * Connects the application's ports to the desktop through D-Bus calls, xdg programs and POSIX
 * signals. The D-Bus calls wait for their reply, while the xdg programs are started without
 * waiting. Three classes keep state between calls: DBusNotifier maps notification ids to report
 * paths until the server closes them, LogindInhibitor keeps the descriptor that is its lock, and
 * TerminationSignals relies on one pipe shared by the whole process.
 */
#include "linux/LinuxServices.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QVariantMap>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::linuxdesk {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString showReport = QStringLiteral("QV_SHOW_REPORT");
// The installed desktop entry (app.tolvane.Tolvane.desktop) and icon share this name.
const QString desktopEntry = QStringLiteral("app.tolvane.Tolvane");
} // namespace

// The opener is kept by reference and must outlive this object. The signals are connected by the
// slots' text signatures, so a change to onAction or onClosed must be made here as well.
DBusNotifier::DBusNotifier(app::UrlOpener& opener, QObject* parent) : QObject(parent), opener_(opener) {
    auto bus = QDBusConnection::sessionBus();
    // Matched on the server's name: the bus passes on only what the name's
    // owner sends, so another program cannot press "Show Report".
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(onAction(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DBusNotifier::post(const Note& note) {
    QDBusInterface iface(service, path, service, QDBusConnection::sessionBus());
    if (!iface.isValid())
        return; // no notification server: the run's end shows on the deck all the same
    QStringList actions;
    // The list alternates key and label. The key comes back in ActionInvoked, so it must be the
    // one onAction compares with.
    if (note.reportPath)
        actions << showReport << QStringLiteral("Show Report");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // The server finds the application (its name, icon and settings) by its
    // desktop entry, named without ".desktop"; the icon is the installed one.
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // D-Bus takes the argument types from the C++ types, hence the explicit uint and int. Id 0
    // asks for a new notification instead of replacing one, and -1 leaves the display time to the
    // server.
    QDBusReply<uint> reply = iface.call(QStringLiteral("Notify"), QStringLiteral("Tolvane"), uint(0), desktopEntry,
                                        note.title, note.body, actions, hints, int(-1));
    if (reply.isValid() && note.reportPath)
        reports_.insert(reply.value(), *note.reportPath);
}

void DBusNotifier::onAction(uint id, const QString& actionKey) {
    if (actionKey != showReport)
        return; // a click on the notification itself opens nothing
    // An id with no stored report gives an empty path and opens nothing, as for a notification
    // this object did not post.
    const QString report = reports_.value(id);
    if (!report.isEmpty())
        opener_.open(QUrl::fromLocalFile(report));
}

void DBusNotifier::onClosed(uint id, uint) { reports_.remove(id); }

bool LogindInhibitor::hold(const QString& why) {
    // A second hold keeps the lock already taken, along with its first reason.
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
    // The lock lasts while the descriptor is open, so it also ends when this object is destroyed
    // or the process exits.
    fd_ = reply.value();
    return fd_.isValid();
}

void LogindInhibitor::release() { fd_ = QDBusUnixFileDescriptor(); } // closing our copy ends the hold

bool XdgOpener::open(const QUrl& url) {
    // A file link must name a file that exists; other schemes go to the
    // user's browser or mail program.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    // True means that xdg-open was started, not that it managed to open the link.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

bool FileManagerRevealer::reveal(const QString& path) {
    QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                      QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    if (fm.isValid()) {
        const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"),
                                           QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}, QString());
        // An error reply or a timeout falls through to the folder. absolutePath is the parent, so
        // "/media/A/clip.mov" opens "/media/A".
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QString folder = QFileInfo(path).absolutePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
}

namespace {
// The pipe is global because a signal handler gets no object to work with; -1 marks it as not made
// yet.
int signalPipe[2] = {-1, -1};
void onTerminationSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Little more than write is allowed in a signal handler: no allocation, no Qt signal. SIGTERM
    // travels as the byte 15 and comes out as received(15).
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A later object reuses the pipe. Non-blocking ends let the read loop below stop when the pipe
    // is empty and keep the handler from waiting; close-on-exec keeps the pipe out of started
    // programs. If it cannot be made, the signals keep their earlier handling.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            emit received(byte);
    });
    // The handlers go in last, when the pipe they write to exists. SA_RESTART lets restartable
    // system calls carry on after the signal instead of failing with EINTR.
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// Default handling returns before the notifier goes with its parent; otherwise signals would land
// in a pipe that nobody reads.
TerminationSignals::~TerminationSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

QStringList XdgMail::arguments(const QString& to, const QString& subject, const QString& body, const QStringList& attachments) {
    QStringList args;
    if (!subject.isEmpty())
        args << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        args << QStringLiteral("--body") << body;
    for (const QString& a : attachments)
        args << QStringLiteral("--attach") << a;
    // The address follows the options. Arguments go to the program as a list without a shell, so
    // spaces and quotes need no escaping.
    args << to;
    return args;
}

bool XdgMail::compose(const QString& to, const QString& subject, const QString& body, const QStringList& attachments) {
    return QProcess::startDetached(program_, arguments(to, subject, body, attachments));
}

void XdgMail::composeThen(const QString& to, const QString& subject, const QString& body, const QStringList& attachments,
                          std::function<void(bool taken)> done) {
    // The process has no parent and outlives this call; answer disposes of it. It uses deleteLater
    // because it runs inside one of the process's own signals.
    auto* process = new QProcess;
    process->setProgram(program_);
    process->setArguments(arguments(to, subject, body, attachments));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // One answer, whichever comes first: the exit, or the start that failed.
    auto answered = std::make_shared<bool>(false);
    auto answer = [process, answered, done](bool taken) {
        if (*answered)
            return;
        *answered = true;
        process->deleteLater();
        if (done)
            done(taken);
    };
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && code == 0);
        Q_UNUSED(process);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
        // A failed start brings no finished signal, so it is answered here. A crash does bring
        // one, with CrashExit, and is answered false there.
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    // Started after both connections, so a start that fails at once is still heard.
    process->start();
}

QString NoCrashReporter::statusText() const {
    return QStringLiteral("Crash reports: this build has no crash-report service, so nothing is ever sent, whatever you choose.");
}

// Goes with available() answering false and a checkForUpdates that does nothing.
QString NoUpdater::statusText() const {
    return QStringLiteral("Updates come through your system's package manager; Tolvane does not check for them itself.");
}

} // namespace tolvane::linuxdesk
