#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {
class FileLedger;
}

// The card-facing face of the card history, keyed by card key (the card
// identity text of the card intake and run control): visits of a card,
// the run open on it, and the cards read back.
//
// Every operation first brings in, once per launch and store, what the card
// index of older builds kept in JSON files beside the reliability ledger
// (card-index.json, open-runs.json); an imported file is moved aside under a
// ".migrated.json" name. Visits already stored are never stored again, so a
// retried import cannot double them. Operations are serialised by the index
// lock, always taken before the store's own lock.
namespace tolvane::CardIndex {

// A destination drive seen with a visit.
struct DriveSeen {
    QString label;
    std::optional<QString> uuid;
    std::optional<double> capacityGB;
    std::optional<QString> filesystem;
    std::optional<QString> kind;
    bool operator==(const DriveSeen&) const = default;
};

// One visit of a card: a run that copied from it.
struct Session {
    QString jobID;
    QDateTime date;
    std::vector<QString> destinations;
    qint64 files = 0;
    qint64 bytes = 0;
    bool complete = false;
    std::optional<QString> client;
    std::optional<QString> project;
    std::optional<std::vector<DriveSeen>> drives;
    std::optional<QString> machine;
    bool operator==(const Session&) const = default;
};

struct Card {
    QString label;
    QString kind;
    std::vector<Session> sessions;
    bool operator==(const Card&) const = default;
};

// An unfinished run of a card, offered for resume.
struct OpenRun {
    QString jobID;
    QString mediaKey;
    QString label;
    QDateTime started;
    std::vector<QString> destinations;
    qint64 files = 0;
    bool operator==(const OpenRun&) const = default;
};

// An absent or empty card key makes recordVisit, markRunOpen, openRun and
// card do nothing (and answer absent) without running the import.
void recordVisit(const std::optional<QString>& cardKey, const QString& label, const QString& kind, const QString& jobID,
                 const QDateTime& date, qint64 files, qint64 bytes, bool complete, const QString& client,
                 const QString& project, const std::vector<QString>& destinations, const std::vector<DriveSeen>& drives,
                 const QString& machine);
// A card has at most one open run: a new one replaces the previous one.
void markRunOpen(const QString& jobID, const std::optional<QString>& cardKey, const QString& label,
                 const std::vector<QString>& destinations, qint64 files);
void clearOpenRun(const QString& jobID, const std::optional<QString>& cardKey);
std::optional<OpenRun> openRun(const std::optional<QString>& cardKey);
std::optional<Card> card(const std::optional<QString>& cardKey);
std::map<QString, Card> allCards();
// The next operation runs the import again.
void forgetImport();

// Where the old JSON files are looked up instead of the ledger folder, and
// the store used instead of FileLedger::shared(); absent restores the
// default. The store must outlive its use here.
void setDirectoryOverride(const std::optional<QString>& folder);
void setLedgerOverride(FileLedger* store);

// The old file of that name: in the directory override when set, else in
// <support folder>/ledger (made when missing).
QString legacyFileURL(const QString& name);

} // namespace tolvane::CardIndex
