#include "foundation/TPLog.h"

#include "foundation/DateText.h"
#include "foundation/SerialQueue.h"
#include "foundation/SupportFolder.h"

#include <fcntl.h>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace tolvane::TPLog {

namespace {

constexpr auto journalName = "run-journal.log";

SerialQueue& diaryQueue()
{
    // Never destroyed: entries may arrive from threads that outlive statics.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.orvexlabs.tolvanepro.diary"));
    return *queue;
}

void appendLine(const QByteArray& bytes)
{
    const QByteArray path = SupportFolder::fileInside(QString::fromLatin1(journalName)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
    // The stamp is taken on the caller's thread, at the moment of the call.
    QByteArray entry = DateText::iso8601Now().toUtf8();
    entry.append(' ');
    entry.append(escapeControls(message).toUtf8());
    entry.append('\n');
    diaryQueue().async([entry = std::move(entry)] { appendLine(entry); });
}

void drain()
{
    diaryQueue().drain();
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
