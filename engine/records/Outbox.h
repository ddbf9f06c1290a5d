#pragma once

#include "records/OutboxRow.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

class UserDefaults;

// The statistics outbox: with the user's consent ("shareAnonymousData"), one
// anonymous row per recorded run in outbox.jsonl, beside the secret key that
// turns a card's identity into its hash (outbox-key.bin, readable by the
// owner only) and the count of rows already taken away
// (outbox-watermark.json), all in <support folder>/ledger or the folder the
// caller names. Nothing in the application sends the rows anywhere.
namespace Outbox {

inline constexpr qint64 batchLimit = 50;

// Records the run's row when the consent and the job allow it, journals one
// "OUTBOX1 job=… consent=… wrote=… why=… rows=… mark=… bytes=…" line and
// returns it.
QString record(const LedgerEntry& entry, const RunRecord& run, const std::optional<QString>& folderOverride);

bool isSharing();
// The settings store the consent is read from; none restores the standard
// one. The store must outlive its use.
void setDefaults(UserDefaults* defaults);

// The folder (made when missing); none when there is no support folder.
std::optional<QString> folder(const std::optional<QString>& folderOverride);

std::optional<OutboxRow> project(const LedgerEntry& entry, const RunRecord& run,
                                 const std::optional<QString>& folderOverride);

// The 32-byte key, made from the system's secure random source when the file
// is missing or of another length. The new file is readable by its owner
// only from its first byte. None when it cannot be written.
std::optional<QByteArray> loadOrCreateKey(const std::optional<QString>& folderOverride);

// HMAC-SHA256 of text's UTF-8 under key, as lower-case hex, cut to 32 digits.
QString cardHash(const QString& text, const QByteArray& key);

// The row as one line of compact JSON (keys ascending, "/" as "\/"), without
// its line feed; none when a number in it is not finite.
std::optional<QByteArray> encodeLine(const OutboxRow& row);

// The rows of outbox.jsonl in file order; lines that do not decode are
// passed over.
std::vector<OutboxRow> readRows(const std::optional<QString>& folderOverride);

// Appends the row's line and a line feed and answers the bytes written; 0
// when nothing could be prepared or the disk refused the write (nothing of a
// refused line stays behind). A file whose last line was cut short gets its
// line ended first.
qint64 append(const OutboxRow& row, const std::optional<QString>& folderOverride);

qint64 sentWatermark(const std::optional<QString>& folderOverride);
void markSent(qint64 count, const std::optional<QString>& folderOverride);
std::vector<OutboxRow> pendingBatch(const std::optional<QString>& folderOverride);

} // namespace Outbox

} // namespace tolvane
