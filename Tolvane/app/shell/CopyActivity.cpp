/*
 * Decides whether clip-check reads may go on beside a running copy, and keeps the computer awake
 * for that copy. Changes in the copy, its volumes or the reads lead to updateSideReader, which
 * gives the host a single answer for all reads. noteCopySpeed watches the measured speed and can
 * trip a guard that forces waiting until the copy ends. Setting the card's speed weighs nothing by
 * itself; the new value counts from the next weighing.
 */
#include "app/shell/CopyActivity.h"

#include "clipcheck/ScreeningSchedule.h"

#include <set>

namespace tolvane::app {

CopyActivity::CopyActivity(Clock& clock, Journal& journal, SleepInhibitor& inhibitor, SideReaderHost* sideReads)
    : clock_(clock), journal_(journal), inhibitor_(inhibitor), side_(sideReads) {
    if (side_)
        side_->followReads([this] { updateSideReader(); });
}

CopyActivity::~CopyActivity() {
    // The callback holds this object's address, so the host must let go of it first.
    if (side_)
        side_->followReads({});
}

void CopyActivity::setCopying(bool copying) {
    const bool was = copying_;
    copying_ = copying;
    // awake_ keeps whether the hold was granted: only a granted one is released, and a repeated
    // call with true tries a refused one again.
    if (copying && !awake_)
        awake_ = inhibitor_.hold(QString::fromLatin1(sleepReason));
    if (!copying && awake_) {
        inhibitor_.release();
        awake_ = false;
    }
    // Only a start from idle sets the moment, so a repeated true does not renew the grace period
    // in noteCopySpeed.
    if (copying && !was)
        copyStart_ = clock_.now();
    if (!copying) {
        guardTripped_ = false;
        slowStreak_ = 0;
    }
    updateSideReader();
}

bool CopyActivity::mayRead(const std::optional<ReadDrive>& drive, const QString& volume) const {
    // The clip check's own rule: a drive the copy writes is shared only when
    // it is solid-state and at least twice as fast as the card.
    std::optional<ScreeningSchedule::Drive> asChecked;
    if (drive)
        asChecked = ScreeningSchedule::Drive(QUuid(), drive->solidState, drive->mbs);
    const std::set<QString> busy(dests_.begin(), dests_.end());
    return ScreeningSchedule::mayRead(asChecked, volume.isEmpty() ? std::nullopt : std::make_optional(volume), busy,
                                      cardMBs_);
}

void CopyActivity::setCopyDests(QSet<QString> volumes) {
    if (volumes == dests_)
        return;
    dests_ = std::move(volumes);
    if (copying_)
        updateSideReader();
}

QString CopyActivity::word() const {
    return side_ && side_->deep() ? QStringLiteral("SCANWISE") : QStringLiteral("QC");
}

void CopyActivity::updateSideReader() {
    if (!side_)
        return;
    bool wait = false;
    const auto live = side_->liveReads();
    for (const SideRead& read : live)
        if (!mayRead(read.drive, read.volume)) {
            wait = true;
            break;
        }
    if (!copying_) {
        wait = false;
    } else if (guardTripped_) {
        // The guard outranks the drive rule: even reads that mayRead allows must wait.
        wait = true;
    } else if (live.empty()) {
        // With no live read, the one on show is weighed instead; with neither, the answer is wait.
        const auto shown = side_->readOnShow();
        wait = !shown || !mayRead(shown->drive, shown->volume);
    }
    // Compared before applyWaiting hands over the new answer; a repeated answer adds no journal
    // line once one is logged.
    if (side_->count() > 0 && copying_ && (wait != side_->waiting() || !side_->decisionLogged())) {
        if (wait) {
            journal_.line(word() + QStringLiteral(" waits for the copy \u00b7 ") + waitReason());
        } else {
            const auto shown = side_->readOnShow();
            journal_.line(word() + QStringLiteral(" runs beside the copy \u00b7 reads ") + (shown ? shown->name : QString()) +
                          QStringLiteral(" \u00b7 card ") + QString::number(cardMBs_) + QStringLiteral(" MB/s"));
        }
        side_->setDecisionLogged(true);
    }
    side_->applyWaiting(wait);
    side_->setHeld(wait);
}

QString CopyActivity::waitReason() const {
    if (guardTripped_)
        return QStringLiteral("the copy slowed");
    const auto shown = side_ ? side_->readOnShow() : std::nullopt;
    if (!shown || shown->volume.isEmpty() || !dests_.contains(shown->volume))
        return QStringLiteral("no drive to read");
    // Each test clears the way for the next, so the last text needs no checks: a 150 MB/s drive
    // with a 100 MB/s card falls short of 200.
    if (!shown->drive || !shown->drive->solidState)
        return shown->name + QStringLiteral("'s type is unknown and the copy is writing it");
    if (!*shown->drive->solidState)
        return shown->name + QStringLiteral(" is a spinning drive the copy is writing");
    if (cardMBs_ <= 0)
        return QStringLiteral("the card's speed isn't known");
    return shown->name + QStringLiteral(" (") + QString::number(shown->drive->mbs) + QStringLiteral(" MB/s) is under 2\u00d7 the card's ") +
           QString::number(cardMBs_) + QStringLiteral(" MB/s");
}

void CopyActivity::noteCopySpeed(qint64 mbs) {
    // A slowdown counts only while a read runs beside the copy.
    if (!copying_ || guardTripped_ || !side_ || side_->count() < 1 || side_->waiting()) {
        slowStreak_ = 0;
        return;
    }
    if (copyStart_.msecsTo(clock_.now()) <= 4000) {
        slowStreak_ = 0;
        return;
    }
    if (!ScreeningSchedule::isCopySlowed(mbs, cardMBs_)) {
        slowStreak_ = 0;
        return;
    }
    // The slow readings must be consecutive: slow, slow, normal, slow leaves the streak at 1.
    if (++slowStreak_ < 3)
        return;
    // Set before updateSideReader, which turns it into wait.
    guardTripped_ = true;
    journal_.line(word() + QStringLiteral(" stands down \u00b7 the copy fell to ") + QString::number(mbs) +
                  QStringLiteral(" MB/s (card ") + QString::number(cardMBs_) + QStringLiteral(") while both ran"));
    updateSideReader();
}

} // namespace tolvane::app
