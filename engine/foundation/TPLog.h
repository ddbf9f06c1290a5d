#pragma once

#include <QString>

#include <functional>

// The engine's voice: the run journal (run-journal.log in the support folder)
// and the diagnostic loggers.
namespace tolvane::TPLog {

// Appends "<UTC stamp> <message>\n" to the journal on the journal's own
// queue. Returns at once, never fails, never blocks on the disk. Control
// characters inside the message are escaped (\n, \r, \t, \uXXXX) so one entry
// is always exactly one line, whatever a file name holds.
void journal(const QString& message);

// Waits until every entry submitted so far is on disk (tests, quit).
void drain();

// The journal file's path.
QString journalPath();

// How much a system-log line matters: info for the course of a run, error
// for a failure someone should look at (a paper not written or not flushed,
// a folder flush that failed, a store that cannot be read).
enum class Level { info, error };

// Diagnostics for the system log (syslog, ident com.orvexlabs.TolvanePro,
// the category leading the message). "run" is the engine's category. The
// plain forms log at info level (LOG_INFO), the error forms at error level
// (LOG_ERR).
void run(const QString& message);
void runError(const QString& message);
void engine(const QString& message);
void engineError(const QString& message);

// Test seam: receives every system-log line in place of syslog(3), with its
// level and category. An empty sink sends the lines to syslog again.
using SystemLogSink = std::function<void(Level level, const QString& category, const QString& message)>;
void setSystemLogSink(SystemLogSink sink);

// The escaping journal() applies, for callers that build lines elsewhere.
QString escapeControls(const QString& text);

} // namespace tolvane::TPLog
