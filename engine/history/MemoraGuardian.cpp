/*
 * Checks the card-history store at launch, replaces a damaged one from a snapshot and takes the
 * daily snapshot. checkAtLaunch first looks for a restore that was cut short, else asks the store
 * for its integrity, and in either bad case runs restoreNewestBackup while the store is closed.
 * Unless that left the damaged store unreplaced, a snapshot follows and old ones are pruned. The
 * steps report through one shared Outcome, which banner turns into a single line for people.
 */
#include "history/MemoraGuardian.h"

#include "foundation/DateText.h"
#include "foundation/FileDate.h"
#include "foundation/TPLog.h"
#include "history/SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>

namespace tolvane::MemoraGuardian {

namespace {

const QString storeName = QStringLiteral("ledger.sqlite");
// The empty ending stands for the store file itself. SQLite finds the other two by the store's
// name, so all three have to move together, or an old log would lie beside a restored file.
const QStringList companionEndings = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
constexpr qint64 day = 86400;
constexpr int kept = 7;

QString join(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// A snapshot that SQLite itself calls sound; a damaged one is never restored.
bool isSound(const QString& file)
{
    // Tested first, so a snapshot folder without a store file is passed over before SQLite is
    // involved.
    if (!QFileInfo(file).isFile())
        return false;
    SqlDatabase db;
    if (db.openReadOnly(file) != SQLITE_OK)
        return false;
    SqlStatement st = db.prepare(QStringLiteral("PRAGMA quick_check"));
    return st.isValid() && st.step() == SQLITE_ROW && st.text(0) == QLatin1String("ok");
}

// Whether a snapshot file remembers anything worth keeping.
bool holdsHistory(const QString& file)
{
    // A file that cannot be opened counts as holding nothing, and a table it lacks is skipped, so
    // a snapshot with fewer tables is still judged by those it has.
    SqlDatabase db;
    if (db.openReadOnly(file) != SQLITE_OK)
        return false;
    static const char* const tables[] = {"sessions", "card_sessions", "sightings", "patrols", "screenings",
                                         "run_records", "reliability_entries", "content_prints"};
    for (const char* table : tables) {
        SqlStatement st = db.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(QLatin1String(table)));
        if (st.isValid() && st.step() == SQLITE_ROW && st.integer(0) == 1)
            return true;
    }
    return false;
}

std::vector<Snapshot> newestFirst(std::vector<Snapshot> list)
{
    // The stable sort keeps listing order among equal dates, which agrees with the tie rule of
    // newestSnapshot.
    std::stable_sort(list.begin(), list.end(), [](const Snapshot& a, const Snapshot& b) { return a.date > b.date; });
    return list;
}

void takeDailySnapshot(FileLedger& store, const QString& support, const QString& backups, const QDateTime& now,
                       Outcome& outcome)
{
    const auto newest = newestSnapshot(backups);
    // A snapshot 86399 seconds old still holds off the next one; at 86400 a new one is taken.
    if (newest && newest->date.secsTo(now) < day)
        return;

    const QString folder = join(backups, stamp(now));
    QDir().mkpath(folder);
    const QString copy = join(folder, storeName);
    const bool written = store.snapshot(copy);

    const QString ledgerFolder = join(support, QStringLiteral("ledger"));
    const QFileInfoList items = QDir(ledgerFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // These copies are extras: whether they succeed is not looked at, and only the store's own
    // copy decides if the snapshot counts.
    for (const QFileInfo& item : items)
        QFile::copy(item.absoluteFilePath(), join(folder, item.fileName()));

    if (!written) {
        // The folder's name is a valid stamp, so if it stayed it would count as the newest
        // snapshot and hold off another try for a day.
        QDir(folder).removeRecursively();
        return;
    }
    outcome.snapshotted = true;

    // Keep seven. A snapshot of an empty store (a history that just started
    // over) never pushes out snapshots that still remember something: then
    // only empty or incomplete ones beyond the seventh go.
    const bool newHolds = holdsHistory(copy);
    const std::vector<Snapshot> ordered = newestFirst(snapshots(backups));
    // The new snapshot is already in the list. With nine folders, indexes 7 and 8 are up for
    // removal; if the new copy is empty, those that still hold history stay, and the total may
    // exceed seven.
    for (std::size_t k = kept; k < ordered.size(); ++k) {
        const QString file = join(ordered[k].folder, storeName);
        if (!newHolds && QFileInfo(file).isFile() && holdsHistory(file))
            continue;
        QDir(ordered[k].folder).removeRecursively();
    }
}

} // namespace

QString stamp(const QDateTime& moment)
{
    return DateText::format(moment, QStringLiteral("yyMMdd-HHmmss"), QTimeZone::systemTimeZone());
}

std::optional<QString> banner(const Outcome& outcome)
{
    // restoreNewestBackup sets one of these four results at most, so the order of the tests does
    // not hide one behind another.
    if (outcome.restoredFromBackup) {
        const QString when = DateText::format(*outcome.restoredFromBackup, QStringLiteral("MMM d"),
                                              QTimeZone::systemTimeZone()).toUpper();
        return QStringLiteral("CARD HISTORY WAS DAMAGED — RESTORED FROM THE %1 BACKUP").arg(when);
    }
    if (outcome.couldNotSetAside)
        return QStringLiteral("CARD HISTORY IS DAMAGED — COULDN'T SET IT ASIDE · CHECK THE MAC'S FREE SPACE, THEN RELAUNCH");
    if (outcome.restoreFailed)
        return QStringLiteral("CARD HISTORY WAS DAMAGED — DAMAGED FILE KEPT · THE BACKUP COULDN'T BE RESTORED · CHECK THE MAC'S FREE SPACE, THEN RELAUNCH");
    if (outcome.damagedButNoBackup)
        return QStringLiteral("CARD HISTORY WAS DAMAGED — DAMAGED FILE KEPT, STARTING FRESH");
    return std::nullopt;
}

std::vector<Snapshot> snapshots(const QString& backupsFolder)
{
    std::vector<Snapshot> out;
    const QFileInfoList entries = QDir(backupsFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // Links are left out, so a folder elsewhere is neither restored from nor pruned as a
        // snapshot.
        if (entry.isSymLink())
            continue;
        std::optional<QDateTime> date = DateText::parse(entry.fileName(), QStringLiteral("yyMMdd-HHmmss"),
                                                        QTimeZone::systemTimeZone());
        if (!date || !date->isValid())
            date = readFileDate(entry.absoluteFilePath());
        // A folder without a usable date cannot be ordered, so it is left out of the list and
        // therefore never pruned.
        if (!date || !date->isValid())
            continue;
        out.push_back({entry.absoluteFilePath(), *date});
    }
    return out;
}

std::optional<Snapshot> newestSnapshot(const QString& backupsFolder)
{
    std::optional<Snapshot> best;
    for (const Snapshot& s : snapshots(backupsFolder))
        if (!best || s.date > best->date)
            best = s;
    return best;
}

void restoreNewestBackup(const QDateTime& now, const QString& support, const QString& backups, Outcome& outcome)
{
    // Gives names such as "damaged-250304-101500-ledger.sqlite-wal", so the set-aside files of one
    // damage share a stamp and stay recognisable as a set.
    const QString setAsidePrefix = QStringLiteral("damaged-%1-%2").arg(stamp(now), storeName);
    std::vector<std::pair<QString, QString>> moved; // (original, set-aside)

    // Undoes the moves in reverse order. A file that cannot go back stays under its set-aside name
    // and is named in the journal, and the rest are still tried.
    auto putBack = [&](const QString& lineStart, const QString& lineEnd) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            QFile f(it->second);
            if (!f.rename(it->first))
                TPLog::journal(QStringLiteral("MEMORA guardian · couldn't put %1%2%3")
                                   .arg(QFileInfo(it->second).fileName(), lineStart, lineEnd.arg(f.errorString())));
        }
    };

    // The snapshot is chosen and copied next to the store before the damaged
    // file moves: a launch stopped part way then leaves either the damaged
    // file in place or a whole temporary for the next launch to finish with.
    std::optional<Snapshot> chosen;
    for (const Snapshot& s : newestFirst(snapshots(backups))) {
        // Stops at the first sound one, so a damaged newest snapshot gives way to the next older
        // one.
        if (isSound(join(s.folder, storeName))) {
            chosen = s;
            break;
        }
    }

    // Lies in the same folder as the store, so the last step is a rename and the store's name
    // never shows a half-copied file.
    const QString restoring = join(support, storeName + QStringLiteral(".restoring"));
    const QString target = join(support, storeName);
    // A temporary left behind with no store beside it would make the next launch take the
    // interrupted-restore path.
    auto dropTemporary = [&] {
        if (QFileInfo::exists(restoring) && !QFile::remove(restoring))
            TPLog::journal(QStringLiteral("MEMORA guardian · partial restore left at %1").arg(storeName + QStringLiteral(".restoring")));
    };
    auto failed = [&](const QString& error) {
        dropTemporary();
        // Reads the chosen date, so this may be called only once a snapshot has been chosen; both
        // calls below keep to that.
        outcome.restoreFailed = chosen->date;
        TPLog::journal(QStringLiteral("MEMORA guardian · backup restore failed: %1").arg(error));
    };

    if (chosen) {
        QFile source(join(chosen->folder, storeName));
        // Nothing has moved yet at this point, so a failed copy leaves the damaged store where it
        // was and there is nothing to put back.
        if (!source.copy(restoring)) {
            failed(source.errorString());
            return;
        }
    }

    for (const QString& ending : companionEndings) {
        const QString original = join(support, storeName + ending);
        if (!QFileInfo::exists(original))
            continue;
        const QString aside = join(support, setAsidePrefix + ending);
        QFile f(original);
        if (!f.rename(aside)) {
            // Files already moved go back, so the store is not parted from its companions by a
            // set-aside that stopped half way.
            putBack(QStringLiteral(" back"), QStringLiteral(": %1"));
            dropTemporary();
            outcome.couldNotSetAside = true;
            TPLog::journal(QStringLiteral("MEMORA guardian · damaged ledger couldn't be set aside — left in place, nothing replaced"));
            return;
        }
        moved.emplace_back(original, aside);
    }

    // The damaged files keep their set-aside names, and no store is left under the live name.
    if (!chosen) {
        outcome.damagedButNoBackup = true;
        return;
    }

    QFile temp(restoring);
    // QFile's rename does not overwrite, so it depends on the loop above having cleared the
    // store's name.
    if (temp.rename(target)) {
        outcome.restoredFromBackup = chosen->date;
        return;
    }
    failed(temp.errorString());
    putBack(QStringLiteral(" back after the failed restore"), QStringLiteral(": %1"));
}

Outcome checkAtLaunch(FileLedger& store, const QString& supportFolder, const QDateTime& now)
{
    Outcome outcome;
    const QString backups = join(supportFolder, QStringLiteral("backups"));
    QDir().mkpath(backups);

    // No store but a restore's temporary: the last launch had set the damaged
    // file aside and was stopped while it copied the snapshot back. Opening
    // would start an empty history in silence; the restore is finished instead.
    const QString live = join(supportFolder, storeName);
    const QString restoring = live + QStringLiteral(".restoring");
    // A -wal file alone is enough to rule out this case, since it may still hold history; the
    // integrity check below then decides.
    if (!QFileInfo::exists(live) && !QFileInfo::exists(live + QStringLiteral("-wal")) && QFileInfo::exists(restoring)) {
        store.withStoreClosed([&] {
            // The temporary may be only part of a copy, so it is not reused. It also has to go
            // because QFile's copy refuses a name that exists.
            if (!QFile::remove(restoring))
                TPLog::journal(QStringLiteral("MEMORA guardian · an interrupted restore's temporary couldn't be removed"));
            restoreNewestBackup(now, supportFolder, backups, outcome);
        });
    } else if (store.quickCheck().kind == FileLedger::Integrity::Kind::damaged) {
        store.withStoreClosed([&] { restoreNewestBackup(now, supportFolder, backups, outcome); });
    }

    // In both cases the damaged store was not replaced, and a snapshot of it would take the newest
    // place and could push out a good one. After a restore or a fresh start the snapshot goes
    // ahead.
    if (outcome.restoreFailed || outcome.couldNotSetAside)
        return outcome;

    takeDailySnapshot(store, supportFolder, backups, now, outcome);
    return outcome;
}

} // namespace tolvane::MemoraGuardian
