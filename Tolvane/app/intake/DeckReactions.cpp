/*
 * Notices when the seated card or the copy slots differ from the last look and renews what the
 * deck derives from them. sync compares two Seen snapshots and calls cardChanged, copiesChanged,
 * both or neither. These send the slow lookups to Background and take the answers back through the
 * main queue, where an answer is dropped if this object is gone or if the card or walk number it
 * was asked for no longer holds.
 */
#include "app/intake/DeckReactions.h"

#include "app/seats/DeckSeats.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace tolvane::app {

// ---- folder map --------------------------------------------------------------

namespace MapRoom {

std::map<QString, bool> standingTemplates(const DriveEntry& drive, const std::vector<Template>& templates)
{
    std::map<QString, bool> out;
    for (const Template& t : templates) {
        // Starts as true, so a template that lists no folders stands on every drive.
        bool stands = true;
        for (const QString& folder : t.folders) {
            // base and folder are joined as plain text, so a non-empty base has to bring the slash
            // between them.
            if (!QFileInfo(PathText::appending(drive.drive, drive.base + folder)).isDir()) {
                stands = false;
                break;
            }
        }
        out[t.key] = stands;
    }
    return out;
}

std::map<QString, bool> walk(const std::vector<DriveEntry>& drives, const std::vector<Template>& templates)
{
    std::map<QString, bool> merged;
    for (const DriveEntry& d : drives) {
        for (const auto& [key, stands] : standingTemplates(d, templates)) {
            const auto it = merged.find(key);
            // The first drive's answer is stored as it is; a default entry would start at false,
            // which no later AND could raise.
            if (it == merged.end())
                merged.emplace(key, stands);
            else
                it->second = it->second && stands;
        }
    }
    return merged;
}

} // namespace MapRoom

// ---- reactions ---------------------------------------------------------------------

DeckReactions::DeckReactions(DeckSeats& seats, SeatedDriveReview& review, MainQueue& main, Background& background,
                             FileLedger* ledger)
    : seats_(seats)
    , review_(review)
    , main_(main)
    , background_(background)
    , ledger_(ledger)
    , seen_(now())
    , alive_(std::make_shared<DeckReactions*>(this))
{
}

DeckReactions::~DeckReactions() = default;

// Empty slots stay in the list as nullopt, so moving a drive to another slot counts as a change.
// The constructor takes the first snapshot, so what is seated by then causes no reaction.
DeckReactions::Seen DeckReactions::now() const
{
    Seen s;
    if (seats_.card)
        s.card = seats_.card->id;
    for (const auto& slot : seats_.copies) {
        if (slot)
            s.copies.push_back(std::make_pair(slot->id, slot->volumeURL.value_or(QString())));
        else
            s.copies.push_back(std::nullopt);
    }
    return s;
}

void DeckReactions::tell()
{
    if (changed)
        changed();
}

void DeckReactions::noteChanged()
{
    if (syncPosted_)
        return;
    // Lowered again just before sync runs, so a change noted from inside a reaction posts another
    // sync and is not lost.
    syncPosted_ = true;
    std::weak_ptr<DeckReactions*> weak = alive_;
    main_.post([weak] {
        if (const auto self = weak.lock()) {
            (*self)->syncPosted_ = false;
            (*self)->sync();
        }
    });
}

void DeckReactions::sync()
{
    const Seen current = now();
    const bool cardMoved = current.card != seen_.card;
    const bool copiesMoved = current.copies != seen_.copies;
    // Moved on before the reactions run, so a hook that calls sync again compares with the new
    // state and does not start the same reaction twice.
    seen_ = current;
    if (cardMoved)
        cardChanged();
    if (copiesMoved)
        copiesChanged();
}

QString DeckReactions::cardBase(const QString& root, const std::optional<QString>& volume)
{
    const QString rootPath = PathText::resolvingSymlinks(root);
    const QString volumePath = volume ? PathText::resolvingSymlinks(*volume) : rootPath;
    // With root /media/CARD/DCIM on volume /media/CARD the base is /media/CARD, so the entries
    // keep their DCIM part. With no known volume the root is its own base.
    return rootPath.startsWith(volumePath) ? volumePath : rootPath;
}

std::optional<std::pair<QString, qint64>> DeckReactions::cardFileEntry(const QString& file, const QString& base)
{
    const QString path = PathText::resolvingSymlinks(file);
    struct stat st {};
    if (::stat(PathText::native(path).constData(), &st) != 0)
        return std::nullopt;
    // The closing slash keeps a base /media/CARD from matching a file below /media/CARD2. A file
    // outside the base is entered under its bare name.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    const QString rel = path.startsWith(prefix) ? path.mid(prefix.size()) : PathText::lastComponent(file);
    return std::make_pair(rel, qint64(st.st_size));
}

void DeckReactions::cardChanged()
{
    const auto& card = seats_.card;
    if (card && clearProveVerdict)
        clearProveVerdict();
    if (cardProfile)
        cardProfile();
    // Reset before the early return below, so an emptied seat or a card without an id does not go
    // on showing the last card's history.
    ledgerMatch.reset();
    cardRewrapStory.reset();
    ledgerPickup.reset();
    review_.start();
    tell();
    if (!card || !card->cardID || card->cardID->isEmpty() || !card->rootURL || !ledger_)
        return;

    QStringList files;
    if (card->sourceFiles) {
        files = *card->sourceFiles;
    } else {
        for (const auto* list : {&card->clips, &card->audioClips, &card->imageClips})
            for (const MediaClip& c : *list)
                if (c.sourceURL)
                    files << *c.sourceURL;
    }
    const QString root = *card->rootURL;
    const QString cardID = *card->cardID;
    // Counts the listed paths, including those cardFileEntry drops later: 120 paths with 2
    // unreadable give 118 entries against a total of 120.
    const qint64 total = files.size();
    std::weak_ptr<DeckReactions*> weak = alive_;
    MainQueue& main = main_;
    FileLedger* ledger = ledger_;
    background_.start([weak, &main, ledger, root, files, cardID, total] {
        std::optional<QString> volume;
        if (const auto mount = VolumeFactsReader::system().mountFor(root))
            volume = mount->mountPoint;
        const QString base = cardBase(root, volume);
        std::vector<std::pair<QString, qint64>> entries;
        for (const QString& f : files)
            if (auto e = cardFileEntry(f, base))
                entries.push_back(*e);
        const qint64 have = ledger->verifiedFiles(cardID, entries);
        const auto recall = ledger->recall(cardID);
        const auto story = ledger->rewrapStory(cardID);
        main.post([weak, cardID, have, total, recall, story] {
            const auto self = weak.lock();
            if (!self)
                return;
            DeckReactions& r = **self;
            // Another card on the deck by now: the answer is its predecessor's.
            if (!r.seats_.card || r.seats_.card->cardID.value_or(QString()) != cardID)
                return;
            // The match stays unset when nothing is verified, while the pickup is filled in either
            // way, with 0 sessions if the ledger recalls nothing.
            if (have > 0)
                r.ledgerMatch = LedgerMatch{have, total};
            r.ledgerPickup = LedgerPickup{have, recall ? recall->sessions : 0,
                                          recall ? recall->lastSeen : std::nullopt};
            r.cardRewrapStory = story;
            r.tell();
        });
    });
}

void DeckReactions::copiesChanged()
{
    review_.start();
    refreshMapRoomStatus();

    lookUpPatrolKeys();

    if (proveRunningDrive && proveDriveLeft) {
        if (const auto running = proveRunningDrive()) {
            // Looked up by id across all slots, so a drive that merely moved to another slot does
            // not count as having left.
            bool seated = false;
            for (const auto& slot : seats_.copies)
                seated = seated || (slot && slot->id == *running);
            if (!seated)
                proveDriveLeft();
        }
    }
    tell();
}

void DeckReactions::lookUpPatrolKeys()
{
    QStringList volumes;
    for (const auto& slot : seats_.copies)
        if (slot && slot->volumeURL && volumeUUID)
            volumes << *slot->volumeURL;
    // Raised before the early return too, so an answer still on its way when the last drive leaves
    // is dropped.
    const quint64 walk = ++patrolWalk_;
    if (volumes.isEmpty()) {
        patrolKeysFound({});
        return;
    }
    // A volume's identity comes from udev, which a busy machine can keep
    // waiting for tens of milliseconds: never on the deck's thread.
    std::weak_ptr<DeckReactions*> weak = alive_;
    MainQueue& main = main_;
    // The hook is copied and called on Background, so it must not touch deck state.
    background_.start([weak, &main, volumes, lookUp = volumeUUID, walk] {
        std::set<QString> keys;
        for (const QString& volume : volumes)
            if (const auto uuid = lookUp(volume); uuid && !uuid->isEmpty())
                keys.insert(*uuid);
        main.post([weak, walk, keys = std::move(keys)] {
            const auto self = weak.lock();
            // The slots changed while it looked: the newer look holds.
            if (!self || (*self)->patrolWalk_ != walk)
                return;
            // Every change of the slots asks again, and most answers name the
            // drives the last one named: the deck redraws only for news.
            if ((*self)->patrolKeysFound(keys))
                (*self)->tell();
        });
    });
}

bool DeckReactions::patrolKeysFound(const std::set<QString>& keys)
{
    bool changed = keys != patrolSeen;
    // With A and B seen before and B and C found now, A is forgotten and C is just recorded. The
    // hook must not change patrolSeen during this loop.
    for (const QString& key : patrolSeen) {
        if (!keys.count(key) && patrolForgetDrive)
            patrolForgetDrive(key);
    }
    patrolSeen = keys;
    if (patrolRunningDrive && patrolCancel) {
        // Tested against the new keys whether or not the drive was in patrolSeen; a cancelled
        // patrol counts as news even when the keys are the same.
        if (const auto running = patrolRunningDrive(); running && !keys.count(*running)) {
            patrolCancel();
            changed = true;
        }
    }
    return changed;
}

void DeckReactions::refreshMapRoomStatus()
{
    std::vector<QString> drives;
    for (const auto& slot : seats_.copies)
        if (slot && slot->volumeURL)
            drives.push_back(*slot->volumeURL);
    const quint64 walk = ++mapWalk_;
    // The cleared status is not announced here: copiesChanged tells afterwards, and another caller
    // has to do so itself.
    if (drives.empty() || !folderWordsKnown || !folderWordsKnown() || !folderMapTemplates) {
        mapRoomStatus.clear();
        return;
    }
    // Templates and base paths come from hooks, so they are collected on the deck thread;
    // Background gets plain copies and does the disk checks.
    const auto templates = folderMapTemplates();
    std::vector<MapRoom::DriveEntry> entries;
    for (const QString& d : drives)
        entries.push_back({d, mapBasePath ? mapBasePath(d) : QString()});
    std::weak_ptr<DeckReactions*> weak = alive_;
    MainQueue& main = main_;
    background_.start([weak, &main, entries, templates, walk] {
        auto status = MapRoom::walk(entries, templates);
        main.post([weak, walk, status = std::move(status)] {
            const auto self = weak.lock();
            // A walk of slots that have changed since is dropped: the newer
            // walk's answer is the one that holds.
            if (!self || (*self)->mapWalk_ != walk)
                return;
            (*self)->mapRoomStatus = status;
            (*self)->tell();
        });
    });
}

} // namespace tolvane::app
