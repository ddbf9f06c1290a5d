#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The outside world of the application's models. Each model takes the ports
// it needs, so a test drives it with fakes and virtual time and the program
// hands it the real services (Qt timers, the journal, D-Bus, xdg tools).
namespace tolvane::app {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// Timers. A token stops its timer when it is destroyed.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    using Token = std::shared_ptr<void>;
    [[nodiscard]] virtual Token after(int milliseconds, std::function<void()> work) = 0;
    [[nodiscard]] virtual Token every(int milliseconds, std::function<void()> work) = 0;
};

class Journal {
public:
    virtual ~Journal() = default;
    virtual void line(const QString& text) = 0;
    // Waits until every line so far is on disk.
    virtual void drain() = 0;
};

// Keeps the machine from idle-sleeping while held.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // False when the system refused; the copy goes on all the same.
    virtual bool hold(const QString& why) = 0;
    virtual void release() = 0;
};

// Desktop notifications. The action of a posted notification is kept in the
// process under the id returned here; nothing the bus sends back is trusted
// as a path.
class Notifier {
public:
    virtual ~Notifier() = default;
    struct Note {
        QString title;
        QString body;
        std::optional<QString> reportPath; // adds the "Show Report" action
    };
    virtual void post(const Note& note) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// Shows a file or folder selected in the user's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual bool reveal(const QString& path) = 0;
};

class MailComposer {
public:
    virtual ~MailComposer() = default;
    virtual bool compose(const QString& to, const QString& subject, const QString& body,
                         const QStringList& attachments) = 0;
    // The same draft; done hears, once and on the main thread, whether a
    // mail program really took it (a program that started and then failed
    // did not). The plain compose answers at once.
    virtual void composeThen(const QString& to, const QString& subject, const QString& body,
                             const QStringList& attachments, std::function<void(bool taken)> done) {
        const bool taken = compose(to, subject, body, attachments);
        if (done)
            done(taken);
    }
};

// Services the platform does not offer here. Their Linux stand-ins do nothing
// and say so in statusText(), which the windows show where the user looks.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start() = 0;
    virtual void close() = 0;
    virtual QString statusText() const = 0;
    // Whether this build has a crash-report service at all.
    virtual bool available() const { return true; }
};

class Updater {
public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
    virtual QString statusText() const = 0;
    // Whether this build checks for updates itself.
    virtual bool available() const { return true; }
};

} // namespace tolvane::app
