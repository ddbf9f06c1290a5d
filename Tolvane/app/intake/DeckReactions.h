#pragma once

#include "app/intake/SeatedDriveReview.h"
#include "app/base/RunPorts.h"
#include "history/FileLedger.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane::app {

class DeckSeats;

// Whether the folder-map templates of a project already stand on the seated
// drives: a template stands on a drive when each of its folders exists as a
// folder below the drive's base path; the deck's status is true for a key
// only when the template stands on every seated drive.
namespace MapRoom {
struct Template {
    QString key;
    QStringList folders; // relative to the base path
};
struct DriveEntry {
    QString drive; // the seated drive's folder
    QString base;  // the card's folder below it, as the folder scheme names it
};
std::map<QString, bool> standingTemplates(const DriveEntry& drive, const std::vector<Template>& templates);
// Every drive's answer merged key by key with AND; empty without drives.
std::map<QString, bool> walk(const std::vector<DriveEntry>& drives, const std::vector<Template>& templates);
} // namespace MapRoom

// The deck's reactions to a new card and to a change of the copy slots. Each
// first clears what the change made stale, then starts the background work
// that finds it again: the card's files looked up in the card history, the
// review of the seated drives (with the drive's claim), the folder-map status
// and the patrol's and the proof's bookkeeping of which drives are seated.
// The deck tells it with sync() after each of its steps (or noteChanged()
// from anywhere on the deck thread); the card is compared by its identity,
// the slots by their drives' identities and folders, and only a change
// reacts. Deck thread; the history match, the folder walk and the drives'
// volume identities run on Background and come back only while the same card
// (or the same slots) is on the deck.
class DeckReactions {
public:
    struct LedgerMatch {
        qint64 have = 0;
        qint64 total = 0;
        bool operator==(const LedgerMatch&) const = default;
    };
    struct LedgerPickup {
        qint64 have = 0;
        qint64 sessions = 0;
        std::optional<QDateTime> lastSeen;
        bool operator==(const LedgerPickup&) const = default;
    };

    // ledger may be null: no history match then.
    DeckReactions(DeckSeats& seats, SeatedDriveReview& review, MainQueue& main, Background& background,
                  FileLedger* ledger);
    ~DeckReactions();
    DeckReactions(const DeckReactions&) = delete;
    DeckReactions& operator=(const DeckReactions&) = delete;

    // ---- hooks to other parts of the deck; each may stay empty ----------------
    std::function<void()> clearProveVerdict;                 // a new card clears the proof's verdict
    std::function<void()> cardProfile;                       // profile, kind, drop grouping, format check
    std::function<bool()> folderWordsKnown;                  // the folder-word bank holds a word
    std::function<std::vector<MapRoom::Template>()> folderMapTemplates;
    std::function<QString(const QString& drive)> mapBasePath;
    std::function<void(const QString& key)> patrolForgetDrive;
    std::function<std::optional<QString>()> patrolRunningDrive;
    std::function<void()> patrolCancel;
    std::function<std::optional<QUuid>()> proveRunningDrive; // while the proof is proving
    std::function<void()> proveDriveLeft; // the proof records its drive as the one that left and stops, keeping its verdict
    std::function<std::optional<QString>(const QString& folder)> volumeUUID;
    std::function<void()> changed;                           // readouts moved

    // Reacts to whatever changed since the last call.
    void sync();
    // Posts one sync to the deck thread; several notes before it runs make one.
    void noteChanged();

    void cardChanged();
    void copiesChanged();
    void refreshMapRoomStatus();

    // ---- derived state --------------------------------------------------------------
    std::optional<LedgerMatch> ledgerMatch;
    std::optional<LedgerPickup> ledgerPickup;
    std::optional<FileLedger::RewrapStory> cardRewrapStory;
    std::map<QString, bool> mapRoomStatus;
    std::set<QString> patrolSeen;

    // The card history's entries of the card's files: relative to the top of
    // the card's volume (links resolved), with their sizes; a file whose size
    // cannot be read has none.
    static std::optional<std::pair<QString, qint64>> cardFileEntry(const QString& file, const QString& base);
    static QString cardBase(const QString& root, const std::optional<QString>& volume);

private:
    struct Seen {
        std::optional<QUuid> card;
        std::vector<std::optional<std::pair<QUuid, QString>>> copies;
        bool operator==(const Seen&) const = default;
    };
    Seen now() const;
    void tell();
    // The seated drives' volume identities, looked up on Background; the
    // patrol forgets a drive that left once the answer is in.
    void lookUpPatrolKeys();
    // Whether the answer changed anything the deck shows.
    bool patrolKeysFound(const std::set<QString>& keys);

    DeckSeats& seats_;
    SeatedDriveReview& review_;
    MainQueue& main_;
    Background& background_;
    FileLedger* ledger_;
    Seen seen_;
    bool syncPosted_ = false;
    quint64 mapWalk_ = 0;
    quint64 patrolWalk_ = 0;
    std::shared_ptr<DeckReactions*> alive_;
};

} // namespace tolvane::app
