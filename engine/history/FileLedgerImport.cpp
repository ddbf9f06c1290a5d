/*
 * Copies run records and reliability entries from older files into the ledger and leaves those
 * files where they are. importLegacyFiles picks the paths and calls one importer for each kind;
 * both take job ID and start time from the JSON, skip jobs the ledger already holds, and pass the
 * document's bytes to putBody. A repeated import therefore adds only what is still absent. Without
 * explicit paths the import runs once for a ledger object and is skipped in a self-test launch.
 */
#include "history/FileLedger.h"

#include "foundation/JsonDepth.h"
#include "foundation/KeptFile.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "history/LedgerBodyCodec.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <map>

namespace tolvane {

namespace {

// These names tell the two kinds of body apart in hasBody and putBody. Changing one would hide the
// bodies already stored under it and import them again.
const QString runRecords = QStringLiteral("run_records");
const QString reliabilityEntries = QStringLiteral("reliability_entries");

// What the import needs of an old run record or reliability entry: its job ID
// and its start. The document itself is stored as it was written.
struct LegacyKey {
    QString jobID;
    QDateTime started;
};

// Returns the time in UTC: 2024-05-01T12:00:00+02:00 becomes 10:00 UTC. A bare date has no 'T' and
// is refused, because Qt would otherwise accept it as midnight.
std::optional<QDateTime> isoDate(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    // A full date and time with its zone, as the old files were written.
    if (!text.contains(QLatin1Char('T')))
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Gives nullopt unless the bytes are a JSON object with a string "jobID" and a readable "started".
// Other fields are not looked at, so they cannot block an import.
std::optional<LegacyKey> decodeKey(const QByteArray& bytes)
{
    const auto doc = JsonDepth::parseWhole(bytes);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto job = doc.find("jobID");
    const auto started = doc.find("started");
    if (job == doc.end() || !job->is_string() || started == doc.end())
        return std::nullopt;
    const std::optional<QDateTime> date = isoDate(*started);
    if (!date)
        return std::nullopt;
    return LegacyKey{QString::fromStdString(job->get<std::string>()), *date};
}

struct RunFileName {
    QString jobID;
    bool compressed = false;
};

// "J1.json.lzfse" gives J1 and compressed, "J1.json" gives J1 and plain. Other names give nullopt,
// and a file called just ".json" gives an empty ID, which the importer skips.
std::optional<RunFileName> runFileName(const QString& name)
{
    static const QString packedEnd = QStringLiteral(".json.lzfse");
    static const QString plainEnd = QStringLiteral(".json");
    if (name.endsWith(packedEnd))
        return RunFileName{name.chopped(packedEnd.size()), true};
    if (name.endsWith(plainEnd))
        return RunFileName{name.chopped(plainEnd.size()), false};
    return std::nullopt;
}

qint64 importRunRecords(FileLedger& ledger, const QString& folder)
{
    // Regular files only: a link or a device named like a record is never
    // followed or opened.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    // Counts only bodies that putBody stored. A record it refused stays absent from the ledger, so
    // a later import tries it again.
    qint64 imported = 0;
    for (const QString& name : names) {
        const std::optional<RunFileName> parsed = runFileName(name);
        // The ID in the file name serves as a quick test that saves reading the file. Names are
        // sorted, so J1.json comes before J1.json.lzfse, and once the first has stored job J1 the
        // second is skipped here.
        if (!parsed || parsed->jobID.isEmpty() || ledger.hasBody(runRecords, parsed->jobID))
            continue;
        // What cannot be taken as a record's file is said as it is met.
        std::optional<QByteArray> read =
            KeptFile::read(folder + QLatin1Char('/') + name, {QStringLiteral("MEMORA"), QStringLiteral("run record")}).bytes;
        if (!read)
            continue;
        QByteArray bytes = std::move(*read);
        // A compressed name may still hold plain JSON.
        if (parsed->compressed)
            bytes = LedgerBodyCodec::unpack(bytes);
        const std::optional<LegacyKey> key = decodeKey(bytes);
        if (!key) {
            TPLog::journal(QStringLiteral("MEMORA · old run record %1 is damaged — not imported, left in place").arg(name));
            continue;
        }
        // A record is keyed by the job inside it, not by its file's name: a
        // copy under another name never replaces what the store holds.
        if (ledger.hasBody(runRecords, key->jobID))
            continue;
        if (ledger.putBody(runRecords, key->jobID, key->started, bytes))
            ++imported;
    }
    return imported;
}

qint64 importReliabilityEntries(FileLedger& ledger, const QString& path)
{
    const std::optional<QByteArray> read =
        KeptFile::read(path, {QStringLiteral("MEMORA"), QStringLiteral("reliability journal")}).bytes;
    if (!read)
        return 0;
    const QByteArray& all = *read;
    // order holds each job once, by its first valid line, and latest holds the line to import.
    // Lines for jobs A, B, A give the order A, B, and A is stored with its second line.
    std::vector<QString> order;
    std::map<QString, std::pair<QDateTime, QByteArray>> latest;
    qint64 damaged = 0;
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<LegacyKey> key = decodeKey(line);
        // One bad line is counted and passed over, so the lines around it are still imported. The
        // total is logged once after the loop.
        if (!key || key->jobID.isEmpty()) {
            ++damaged;
            continue;
        }
        if (!latest.contains(key->jobID))
            order.push_back(key->jobID);
        // A later line of the same run supersedes the earlier one.
        latest[key->jobID] = {key->started, line};
    }
    if (damaged > 0)
        TPLog::journal(QStringLiteral("MEMORA · %1 damaged line%2 in the old reliability ledger — not imported, the file stays in place")
                           .arg(damaged)
                           .arg(damaged == 1 ? QString() : QStringLiteral("s")));
    qint64 imported = 0;
    for (const QString& jobID : order) {
        // A job already in the ledger keeps its body even if the file holds a newer line for it;
        // superseding works only among the lines of this file.
        if (ledger.hasBody(reliabilityEntries, jobID))
            continue;
        const auto& [started, bytes] = latest.at(jobID);
        if (ledger.putBody(reliabilityEntries, jobID, started, bytes))
            ++imported;
    }
    return imported;
}

} // namespace

// The reference is to a single static value for the whole process. Assigning to it replaces what
// launchArguments returns, and resetting it brings back the real command line. Access is not
// synchronised.
std::optional<QStringList>& FileLedger::launchArgumentsOverride()
{
    static std::optional<QStringList> arguments;
    return arguments;
}

QStringList FileLedger::launchArguments()
{
    if (launchArgumentsOverride())
        return *launchArgumentsOverride();
    QStringList out;
    // Linux lists the arguments here separated by NUL bytes, with the program name first. The
    // closing NUL yields an empty last part, which is dropped along with any empty argument.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& part : cmdline.readAll().split('\0'))
        if (!part.isEmpty())
            out << QString::fromLocal8Bit(part);
    return out;
}

void FileLedger::importLegacyFiles(const std::optional<QString>& runsFolder, const std::optional<QString>& ledgerFile)
{
    // Only the call without paths is limited to one run. Giving either path skips both tests, and
    // the path not given falls back to its default in the support folder.
    if (!runsFolder && !ledgerFile) {
        if (launchArguments().contains(QStringLiteral("--engine-selftest")))
            return;
        // The flag is set before the import starts, so a second caller returns at once, possibly
        // while the first is still importing. The lock ends with this block and is not held while
        // files are read.
        std::lock_guard guard(lock_);
        const bool done = legacyImported_;
        legacyImported_ = true;
        if (done)
            return;
    }
    const QString support = SupportFolder::path();
    const QString runs = runsFolder.value_or(support + QStringLiteral("/runs"));
    const QString entriesFile = ledgerFile.value_or(support + QStringLiteral("/ledger/ledger.jsonl"));

    const qint64 records = importRunRecords(*this, runs);
    const qint64 entries = importReliabilityEntries(*this, entriesFile);
    // Nothing new means no journal line, so ordinary starts after the first import stay quiet.
    if (records + entries == 0)
        return;
    TPLog::journal(QStringLiteral("MEMORA · imported %1 run record%2 and %3 reliability entr%4 from the old files (left in place)")
                       .arg(records)
                       .arg(records == 1 ? QString() : QStringLiteral("s"))
                       .arg(entries)
                       .arg(entries == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
}

} // namespace tolvane
