#pragma once

#include <QString>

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

// Diagnostics for the system log (syslog, ident com.orvexlabs.TolvanePro,
// the category leading the message). "run" is the engine's category.
void run(const QString& message);
void engine(const QString& message);

// The escaping journal() applies, for callers that build lines elsewhere.
QString escapeControls(const QString& text);

} // namespace tolvane::TPLog
