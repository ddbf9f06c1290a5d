#pragma once
#include "app/base/Ports.h"
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>

// The application's ports on the Linux desktop's own interfaces.
namespace tolvane::linuxdesk {

// org.freedesktop.Notifications on the session bus. "Show Report" opens the
// report kept here under the notification's id; the bus sends back only the
// id and the action key, never a path we would trust.
class DBusNotifier : public QObject, public app::Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(app::UrlOpener& opener, QObject* parent = nullptr);
    void post(const Note& note) override;
    // The report path kept for a notification id; empty when none.
    QString reportFor(uint id) const { return reports_.value(id); }

private slots:
    void onAction(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    app::UrlOpener& opener_;
    QHash<uint, QString> reports_;
};

// logind's Inhibit("idle:sleep", …, "block"): held while the descriptor is open.
class LogindInhibitor final : public app::SleepInhibitor {
public:
    bool hold(const QString& why) override;
    void release() override;
    bool holding() const { return fd_.isValid(); }

private:
    QDBusUnixFileDescriptor fd_;
};

class XdgOpener final : public app::UrlOpener {
public:
    bool open(const QUrl& url) override;
};

// org.freedesktop.FileManager1.ShowItems, else the folder opened with xdg-open.
class FileManagerRevealer final : public app::FileRevealer {
public:
    bool reveal(const QString& path) override;
};

// SIGTERM and SIGINT become a Qt signal on the main thread (a pipe written
// from the handler, read by a socket notifier), so they go through the same
// quit guard as the Quit command instead of ending a copy mid-file.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

// xdg-email. compose only starts it; composeThen waits for its exit,
// away from the event loop's blocking, and counts only a clean exit as taken
// (xdg-email exits 3 when no mail program is set up, 4 when it failed).
class XdgMail final : public app::MailComposer {
public:
    explicit XdgMail(QString program = QStringLiteral("xdg-email")) : program_(std::move(program)) {}
    bool compose(const QString& to, const QString& subject, const QString& body, const QStringList& attachments) override;
    void composeThen(const QString& to, const QString& subject, const QString& body, const QStringList& attachments,
                     std::function<void(bool taken)> done) override;
    static QStringList arguments(const QString& to, const QString& subject, const QString& body,
                                 const QStringList& attachments);

private:
    QString program_;
};

class NoCrashReporter final : public app::CrashReporter {
public:
    void start() override {}
    void close() override {}
    QString statusText() const override;
    bool available() const override { return false; }
};

class NoUpdater final : public app::Updater {
public:
    void checkForUpdates() override {}
    QString statusText() const override;
    bool available() const override { return false; }
};

} // namespace tolvane::linuxdesk
