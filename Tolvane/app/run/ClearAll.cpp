#include "app/run/ClearAll.h"

#include "foundation/VolumeFacts.h"
#include "naming/RenamerModel.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tolvane::app {

std::optional<QString> MachineDrivePresence::identity(const QString& path) const
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    QString key = QStringLiteral("dev %1:%2").arg(qulonglong(major(st.st_dev))).arg(qulonglong(minor(st.st_dev)));
    // A device number is handed out again to the next drive plugged in; the
    // mount's source and the file system's own identity tell them apart.
    if (const auto facts = VolumeFactsReader::system().facts(path)) {
        key += QStringLiteral(" · ") + facts->mount.source + QStringLiteral(" · ") + facts->mount.mountPoint;
        if (facts->uuid)
            key += QStringLiteral(" · ") + *facts->uuid;
    }
    return key;
}

ClearAll::ClearAll(Services services, Deck deck, DeckUndo* undo, const void* target)
    : s_(services)
    , deck_(deck)
    , seats_(deck.seats)
    , view_(deck.view)
    , renamer_(deck.renamer)
    , undo_(undo)
    , target_(target)
    , alive_(std::make_shared<ClearAll*>(this))
{
}

ClearAll::~ClearAll() = default;

ClearAllSnapshot ClearAll::takeSnapshot() const
{
    ClearAllSnapshot snapshot;
    snapshot.card = seats_.card;
    snapshot.copies = seats_.copies.drives();
    snapshot.client = renamer_.client();
    snapshot.project = renamer_.project();
    snapshot.date = renamer_.date();
    snapshot.alpha = renamer_.alpha();
    snapshot.reelUsed = renamer_.reelUsed();
    snapshot.startNumber = renamer_.startNumber();
    snapshot.sessionCards = seats_.sessionCards;
    snapshot.copiedCardIDs = seats_.copiedCardIDs;
    snapshot.unwrap = seats_.unwrap.flags();
    if (seats_.card && seats_.card->rootURL)
        snapshot.cardIdentity = s_.drives.identity(*seats_.card->rootURL);
    for (size_t slot = 0; slot < seats_.copies.size(); ++slot) {
        if (seats_.copies[slot])
            snapshot.copyIdentity[slot] = s_.drives.identity(seats_.copies[slot]->path);
    }
    return snapshot;
}

void ClearAll::clearAll()
{
    const ClearAllSnapshot snapshot = takeSnapshot();
    clearDeck();
    if (!undo_)
        return;
    std::weak_ptr<ClearAll*> weak = alive_;
    MainQueue& main = s_.main;
    undo_->push({QStringLiteral("Clear All"), target_, [weak, snapshot, &main] {
                     // The undo manager's call returns at once; the restore runs
                     // on a later turn, where the knob is looked at afresh.
                     main.post([weak, snapshot] {
                         if (const auto self = weak.lock())
                             (*self)->undoClearAll(snapshot);
                     });
                 }});
}

void ClearAll::newSession()
{
    if (deck_.go.state() == GoState::running) {
        s_.notices.post(QStringLiteral("CARD STILL COPYING — STOP FIRST"), Tone::amber(), 4.0);
        return;
    }
    clearDeck();
}

void ClearAll::clearDeck()
{
    if (clearing)
        clearing();
    deck_.run.startOver(RunSession::Scope::run);
    deck_.road.cleared.tell();
    seats_.unwrap.clear();
    view_.speedNote.reset();
    seats_.copies.clear();
    renamer_.setClient(QString());
    renamer_.setProject(QString());
    renamer_.setDate(s_.clock.now());
    renamer_.resetCard();
    seats_.sessionCards = 0;
    seats_.copiedCardIDs.clear();
    if (view_.presetKind) {
        QString line = QStringLiteral("CARD TYPE · preset ") + *view_.presetKind;
        if (!view_.presetWord.isEmpty())
            line += QStringLiteral(" · ROLE ") + view_.presetWord;
        s_.journal.line(line + QStringLiteral(" cleared by CLEAR ALL"));
    }
    view_.presetKind.reset();
    view_.presetWord.clear();
    seats_.card.reset();
    view_.cardIdentity.reset();
    view_.cardHistoryLine.reset();
    view_.topsSteppedAside.clear();
    view_.cardHistoryKey = QStringLiteral("COPIED");
    view_.cardHistoryAlarm = false;
    view_.insertReadMBs.reset();
    view_.insertFingerprints.clear();
    view_.insertReadBenching = false;
    view_.historyCheck->cancel();
    view_.deepCheckFlag->cancel();
    view_.destDeepProgress.reset();
    view_.destReviewing = false;
    view_.destSampleCount.reset();
    deck_.go.reset();
}

bool ClearAll::hasClearAllWork() const
{
    for (const auto& slot : seats_.copies) {
        if (slot)
            return true;
    }
    return !renamer_.client().isEmpty() || !renamer_.project().isEmpty() || renamer_.alpha() != u"A"
           || deck_.run.result.get().has_value() || seats_.sessionCards > 0;
}

void ClearAll::undoClearAll(const ClearAllSnapshot& snapshot)
{
    if (deck_.go.state() == GoState::running) {
        s_.notices.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
    } else {
        restoreClearAllSnapshot(snapshot);
        if (seats_.card)
            applyLoadedCard();
        else
            deck_.go.reset();
        if (restored)
            restored();
    }
    undone.tell();
}

void ClearAll::restoreClearAllSnapshot(const ClearAllSnapshot& snapshot)
{
    // A drive comes back only when it is still mounted at its place and is
    // the same device; a slot whose drive has gone stays empty, so no run can
    // be planned onto a folder that is no longer that drive.
    std::array<std::optional<DestinationDrive>, 3> copies;
    QStringList gone;
    for (size_t slot = 0; slot < copies.size(); ++slot) {
        if (!snapshot.copies[slot])
            continue;
        DestinationDrive drive = *snapshot.copies[slot];
        const auto now = s_.drives.identity(drive.path);
        if (!now || !snapshot.copyIdentity[slot] || *now != *snapshot.copyIdentity[slot]) {
            gone << drive.name;
            continue;
        }
        // A write-speed test that ran at the CLEAR ALL was stopped by it.
        drive.speedTesting = false;
        // A seat's read cut off by the CLEAR ALL never lands on the drive
        // brought back: GO refuses it as a drive its seat never read.
        drive.seatReading = false;
        copies[slot] = std::move(drive);
    }
    seats_.copies = copies;

    std::optional<SourceCard> card = snapshot.card;
    if (card && card->rootURL) {
        const auto now = s_.drives.identity(*card->rootURL);
        if (!now || !snapshot.cardIdentity || *now != *snapshot.cardIdentity) {
            gone << card->name;
            card.reset();
        }
    }
    // UNWRAP as it was, before the card that comes back is profiled again:
    // that card keeps it, and without a card nothing is rewrapped.
    seats_.unwrap.restore(snapshot.unwrap, card ? std::optional(card->id) : std::nullopt);
    seats_.card = std::move(card);

    renamer_.setClient(snapshot.client);
    renamer_.setProject(snapshot.project);
    renamer_.setDate(snapshot.date);
    renamer_.setAlpha(snapshot.alpha);
    renamer_.setReelUsed(snapshot.reelUsed);
    renamer_.setStartNumber(snapshot.startNumber);
    seats_.sessionCards = snapshot.sessionCards;
    seats_.copiedCardIDs = snapshot.copiedCardIDs;

    for (const QString& name : gone) {
        s_.journal.line(QStringLiteral("UNDO CLEAR ALL · %1 is no longer mounted as it was; not put back").arg(name));
        s_.notices.post(QStringLiteral("%1 GONE · NOT PUT BACK").arg(name.toUpper()), Tone::amber(), 4.0);
    }
}

void ClearAll::applyLoadedCard()
{
    deck_.run.forgetDoneCard();
    view_.cardHistoryKey = QStringLiteral("COPIED");
    view_.cardHistoryAlarm = false;
    view_.historyCheck = std::make_shared<ScanFlag>();
    deck_.run.reportURL.set(std::nullopt);
    const GoState state = deck_.go.state();
    if (state != GoState::rest && state != GoState::armed)
        return;
    if (seats_.seatedCopies().empty() || !seats_.card)
        return;
    if (seats_.card->clipCount() == 0 && seats_.card->imageCount == 0)
        return;
    seats_.sessionCards = std::max<qint64>(seats_.sessionCards, 1);
    deck_.go.arm();
}

} // namespace tolvane::app
