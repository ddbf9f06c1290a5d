#include "foundation/TPLog.h"

#include "foundation/DateText.h"
#include "foundation/JournalLifetime.h"
#include "foundation/SerialQueue.h"
#include "foundation/SupportFolder.h"

#include <QDir>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace tolvane::TPLog {

namespace {

constexpr auto journalName = "run-journal.log";

// The journal's writer and its lifetime. The writer thread is made on the
// first entry and ends at close(): every entry queued by then is written and
// the thread joined, before the program's static objects go. The holder
// itself is never destroyed, so a late entry (from a thread still running as
// the program exits) finds it.
struct Diary {
    // Guards the fields below. Held while the queue drains (tests, quit) or
    // closes, so the queue is never destroyed under a drain.
    std::mutex lock;
    std::unique_ptr<SerialQueue> queue;
    pid_t owner = 0; // the process whose thread the queue runs
    bool closed = false;
    QString closedFolder; // the journal's folder as it was when closed
};

Diary& diary()
{
    static Diary* const d = new Diary;
    return *d;
}

// Appends one entry to the journal file in folder. The writer thread calls it
// with the folder its caller named, so it never reads anything of the
// program's but the entry it was handed.
void appendLine(const QString& folder, const QByteArray& bytes)
{
    const QByteArray path = (folder + QLatin1Char('/') + QLatin1String(journalName)).toLocal8Bit();
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT && QDir().mkpath(folder))
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // best effort: the journal never fails its caller
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

std::mutex sinkLock;
SystemLogSink& systemLogSink()
{
    static SystemLogSink sink;
    return sink;
}

void toSyslog(const char* category, const QString& message, Level level)
{
    SystemLogSink sink;
    {
        std::lock_guard guard(sinkLock);
        sink = systemLogSink();
    }
    if (sink) {
        sink(level, QString::fromLatin1(category), message);
        return;
    }
    static const bool opened = [] {
        openlog("com.orvexlabs.TolvanePro", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    const int priority = level == Level::error ? LOG_ERR : LOG_INFO;
    syslog(priority, "[%s] %s", category, escapeControls(message).toUtf8().constData());
}

} // namespace

QString escapeControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && u != 0x2028 && u != 0x2029) {
            out.append(c);
            continue;
        }
        switch (u) {
        case u'\n': out.append(QLatin1String("\\n")); break;
        case u'\r': out.append(QLatin1String("\\r")); break;
        case u'\t': out.append(QLatin1String("\\t")); break;
        default: out.append(QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'))); break;
        }
    }
    return out;
}

void journal(const QString& message)
{
    // The stamp and the folder are taken on the caller's thread, at the
    // moment of the call.
    QByteArray entry = DateText::iso8601Now().toUtf8();
    entry.append(' ');
    entry.append(escapeControls(message).toUtf8());
    entry.append('\n');
    Diary& d = diary();
    std::unique_lock guard(d.lock);
    if (d.closed) {
        // No writer any more: the entry is written here and now, to the
        // journal that was closed.
        const QString folder = d.closedFolder;
        guard.unlock();
        appendLine(folder, entry);
        return;
    }
    if (!d.queue) {
        d.queue = std::make_unique<SerialQueue>(QStringLiteral("com.orvexlabs.tolvanepro.diary"));
        d.owner = ::getpid();
        // Made once (a closed journal makes no other): a program that
        // never closes the journal has it closed as it exits, before the
        // static objects made before this line go.
        (void)std::atexit([] { TPLog::close(); });
    }
    d.queue->async([folder = SupportFolder::path(), entry = std::move(entry)] { appendLine(folder, entry); });
}

void drain()
{
    Diary& d = diary();
    std::lock_guard guard(d.lock);
    if (d.queue)
        d.queue->drain();
}

void close()
{
    Diary& d = diary();
    // Held to the end: an entry that comes meanwhile waits, and is written
    // after every entry queued before it.
    std::lock_guard guard(d.lock);
    if (d.closed)
        return;
    d.closed = true;
    d.closedFolder = SupportFolder::path();
    if (!d.queue)
        return;
    if (d.owner != ::getpid()) {
        // A child forked from this process has a copy of the queue but not
        // its thread: there is nothing of its own to wait for.
        (void)d.queue.release();
        return;
    }
    // Every entry queued before the close is written, then the thread ends.
    d.queue.reset();
}

QString journalPath()
{
    return SupportFolder::path() + QLatin1Char('/') + QLatin1String(journalName);
}

void run(const QString& message) { toSyslog("run", message, Level::info); }
void runError(const QString& message) { toSyslog("run", message, Level::error); }
void engine(const QString& message) { toSyslog("engine", message, Level::info); }
void engineError(const QString& message) { toSyslog("engine", message, Level::error); }

void setSystemLogSink(SystemLogSink sink)
{
    std::lock_guard guard(sinkLock);
    systemLogSink() = std::move(sink);
}

} // namespace tolvane::TPLog
