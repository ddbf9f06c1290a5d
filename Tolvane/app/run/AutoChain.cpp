/*
 * Carries a run of cards from one to the next while AUTO is lit: it presses GO for a newly armed
 * card, ejects a card whose run verified, and files one session report for the chain. Events from
 * the road and the knob's state drive it, and they meet in the flags of st_, chiefly autoChain,
 * autoLastCard and the session log. Delayed and posted steps hold a weak handle and test the state
 * again when they fire, since the deck may have changed meanwhile. Ejecting is one method that
 * calls itself again with each answer or retry.
 */
#include "app/run/AutoChain.h"

#include "app/run/DeckRules.h"
#include "app/words/RunPhrases.h"
#include "foundation/PathText.h"
#include "foundation/PlaceAgreement.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QFileInfo>

namespace tolvane::app {

AutoChain::AutoChain(AutoChainDeck deck, AutoChainServices services)
    : d_(deck), s_(services), alive_(std::make_shared<AutoChain*>(this))
{
    // AUTO is sampled at launch, so switching it mid-run does not change whether this run counts
    // as part of the chain.
    d_.road.runLaunched.connect([this] { runLaunched(autoOn()); });
    d_.road.runSettled.connect([this](const RunSettled& settled) { runSettled(settled); });
    d_.road.papersFiled.connect([this](const SessionRun& sessionRun) { noteSessionRun(sessionRun); });
    d_.road.stopPressed.connect([this] { stopPressed(); });
    d_.road.cleared.connect([this] { cleared(); });
    // The knob became armed (a card was scanned and seated with a drive, by
    // whichever road): a chain that is on starts the card 2 s later.
    d_.go.observe([weak = std::weak_ptr<AutoChain*>(alive_), seen = d_.go.state()]() mutable {
        const auto chain = weak.lock();
        if (!chain)
            return;
        const GoState now = (*chain)->d_.go.state();
        // An observer call that brings no change of state is dropped, so a knob that stays armed
        // does not schedule a second start.
        if (now == seen)
            return;
        seen = now;
        if (now == GoState::armed)
            (*chain)->scheduleAutoStart();
    });
}

AutoChain::~AutoChain()
{
    // Callbacks hold weak handles to alive_; once it is reset their lock fails and they return
    // without touching this object.
    alive_.reset();
}

void AutoChain::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

// ---- AUTO ------------------------------------------------------------------------------

bool AutoChain::autoOn() const
{
    return SettingsKeys::flag(s_.settings, QStringLiteral("autoLoadCards"));
}

void AutoChain::toggleAuto()
{
    const bool on = !autoOn();
    s_.settings.set(QStringLiteral("autoLoadCards"), on);
    if (on) {
        // Switched off and on again within one run: the last-card mark turns back into a live
        // chain, and autoStartNextCard will accept the next card.
        if (st_.autoLastCard) {
            st_.autoLastCard = false;
            st_.autoChain = true;
            s_.journal.line(QStringLiteral("AUTO · back on mid-run — the chain continues"));
        }
        return;
    }
    if (!st_.autoChain)
        return;
    st_.autoChain = false;
    // Mid-run this usually just marks the report as pending, because the running card's papers
    // still have to join the log.
    fileSessionReportWhenReady();
    if (d_.go.state() == GoState::running) {
        // autoChain is already false here, so this mark alone is what lets autoAfterRun still
        // eject the card when its run ends.
        st_.autoLastCard = true;
        s_.journal.line(QStringLiteral(
            "AUTO · switched off mid-run — this is the last card: it ejects if 100% verified, nothing starts after it"));
        notice(QStringLiteral("AUTO OFF AFTER THIS CARD"));
    } else {
        s_.journal.line(QStringLiteral("AUTO · chain ended — AUTO switched off"));
    }
}

void AutoChain::cardArmed()
{
    // Arming is what starts a chained card: the knob's watch above hears it.
    d_.go.arm();
}

void AutoChain::scheduleAutoStart()
{
    if (!autoOn() || !st_.autoChain || !d_.seats.card || d_.seats.seatedCopies().empty())
        return;
    // A card whose ID is among those already copied is not started by the chain, even though it is
    // armed; GO has to be pressed for it.
    if (d_.seats.card->cardID && d_.seats.copiedCardIDs.count(*d_.seats.card->cardID))
        return;
    st_.autoStartPending = true;
    // The card's id is noted now and compared after the 2 s, so a card swapped in during the wait
    // is not started on the earlier card's timer.
    const std::optional<QUuid> noted = d_.seats.card->id;
    std::weak_ptr<AutoChain*> weak = alive_;
    oneShots_.push_back(s_.scheduler.after(2000, [weak, noted] {
        if (const auto view = weak.lock())
            (*view)->autoStartNextCard(noted);
    }));
}

void AutoChain::autoStartNextCard(std::optional<QUuid> cardID)
{
    st_.autoStartPending = false;
    // Everything is tested again because AUTO, the knob or the slot may have changed during the
    // wait. The noted id came from a seated card, so a match also proves the slot is filled before
    // its name is read below.
    const std::optional<QUuid> seated = d_.seats.card ? std::optional<QUuid>(d_.seats.card->id) : std::nullopt;
    if (!st_.autoChain || !autoOn() || d_.go.state() != GoState::armed || seated != cardID)
        return;
    s_.journal.line(QStringLiteral("AUTO · next card started by the chain — ") + d_.seats.card->name
                    + QStringLiteral(" as reel ") + s_.renamer.cardLabel());
    d_.handoffs.pressGo();
}

void AutoChain::autoAfterRun(int polls)
{
    Q_UNUSED(polls); // nothing here leaves the verdict pending
    if (d_.go.state() != GoState::done)
        return;
    // Read and cleared in one go, so the mark serves a single run whichever way the method leaves.
    const bool last = st_.autoLastCard;
    st_.autoLastCard = false;
    // This comes down to: a last card always goes on, and any other card needs both AUTO lit and a
    // live chain. AUTO off with last set passes; AUTO on with neither flag set returns.
    if (!((autoOn() && (last || st_.autoChain)) || (!autoOn() && last)))
        return;
    const auto& result = d_.run.result.get();
    const bool safe = DeckRules::runSafe(d_.go.state(), result.has_value(), result && result->clearsCard());
    // A good result is not enough to eject: the verdict must be safeToFormat and the slot must
    // hold camera media with a root path.
    const bool clear = safe && d_.run.verdict.get() == RunVerdict::safeToFormat && d_.seats.card && d_.seats.card->isCameraMedia
                       && d_.seats.card->rootURL;
    if (clear) {
        const QString name = d_.seats.card ? d_.seats.card->name : QStringLiteral("the card");
        s_.journal.line(last ? QStringLiteral("AUTO · last card 100% verified — ejecting ") + name
                                   + QStringLiteral("; the chain is ended")
                             : QStringLiteral("AUTO · 100% verified — ejecting ") + name
                                   + QStringLiteral("; the next card starts on insert"));
        // The deck is cleared for the next card once the eject succeeded.
        EjectRequest request;
        request.fromChain = true;
        ejectCard(request);
        return;
    }
    st_.autoChain = false;
    fileSessionReportWhenReady();
    s_.journal.line(
        QStringLiteral("AUTO · chain ended — the run did not clear the card; nothing ejected, GO is needed again"));
    // Said only while AUTO is lit for this card: with AUTO switched off for
    // this last card, or dark for a source that is no camera card, there is
    // nothing of AUTO to pause, and the deck's own words say how the card
    // stands.
    if (autoOn() && DeckRules::autoApplies(d_.seats.card.has_value(), d_.seats.card && d_.seats.card->isCameraMedia))
        notice(QStringLiteral("AUTO PAUSED — CHECK THIS CARD"));
}

void AutoChain::noteSessionRun(const SessionRun& sessionRun)
{
    // A run without PDFs adds nothing to the log, but it still ends the wait below; otherwise a
    // pending report would stay held back by it.
    if (st_.runInChain && !sessionRun.pdfs.empty())
        st_.sessionLog.push_back(sessionRun);
    if (st_.runInChain)
        st_.awaitingSessionEntry = false;
    if (st_.sessionPending) {
        st_.sessionPending = false;
        fileSessionReport(2, false);
    }
}

void AutoChain::fileSessionReportWhenReady()
{
    // Files at once when no entry is awaited and no chained run is in progress; otherwise
    // noteSessionRun files it once the papers arrive. For example, with AUTO switched off during
    // the third card, the report waits and then covers all three if each had PDFs.
    if (!st_.awaitingSessionEntry && (d_.go.state() != GoState::running || !st_.runInChain))
        fileSessionReport(2, false);
    else
        st_.sessionPending = true;
}

void AutoChain::fileSessionReport(qint64 minimum, bool keep)
{
    const std::vector<SessionRun> runs = st_.sessionLog;
    // The log is emptied even when too few runs are in it: with a minimum of 2, a chain of one
    // card loses its entry and no report is written. The copy above is what the worker gets.
    if (!keep)
        st_.sessionLog.clear();
    if (qint64(runs.size()) < minimum)
        return;
    // The report is written on every drive holding the chain's papers: a
    // worker does it and the deck hears how it went.
    std::weak_ptr<AutoChain*> weak = alive_;
    MainQueue* main = &s_.main;
    SessionReportWriter* writer = &s_.sessionReport;
    s_.background.start([weak, main, writer, runs] {
        const bool filed = writer->file(runs).has_value();
        const qint64 cards = qint64(runs.size());
        // The worker does not touch the chain itself; the result goes back through the main queue,
        // where the handle is checked before the notice.
        main->post([weak, filed, cards] {
            const auto view = weak.lock();
            if (!view)
                return;
            if (!filed) {
                (*view)->notice(QStringLiteral("SESSION REPORT NOT FILED"));
                return;
            }
            (*view)->notice(QStringLiteral("SESSION REPORT FILED · %1 CARD").arg(cards) + (cards == 1 ? "" : "S"));
        });
    });
}

// ---- the road's events --------------------------------------------------------------

void AutoChain::runLaunched(bool inChain)
{
    if (inChain) {
        // The first run of a new chain starts with an empty log. A later one finds autoChain still
        // true and keeps the entries gathered so far.
        if (!st_.autoChain) {
            st_.sessionLog.clear();
            st_.sessionPending = false;
        }
        st_.autoChain = true;
    }
    st_.runInChain = inChain;
    // Set until noteSessionRun hears of this run's papers, which holds back a report that would
    // miss its entry.
    st_.awaitingSessionEntry = st_.runInChain;
    st_.autoLastCard = false;
}

void AutoChain::runSettled(const RunSettled& settled)
{
    // A run the knob took to done is looked at a while later, if the knob
    // still stands at done then (autoAfterRun).
    if (settled.done) {
        std::weak_ptr<AutoChain*> weak = alive_;
        oneShots_.push_back(s_.scheduler.after(6000, [weak] {
            if (const auto chain = weak.lock(); chain && (*chain)->d_.go.state() == GoState::done)
                (*chain)->autoAfterRun(0);
        }));
        return;
    }
    st_.autoLastCard = false;
    if (st_.autoChain) {
        st_.autoChain = false;
        fileSessionReportWhenReady();
        s_.journal.line(QStringLiteral("AUTO · chain ended — the run did not verify; the card stays, GO is needed again"));
    }
}

void AutoChain::cleared()
{
    if (st_.autoChain)
        fileSessionReportWhenReady();
    st_.autoChain = false;
    st_.autoLastCard = false;
}

void AutoChain::stopPressed()
{
    // Without the mark, a stopped last card is not ejected by autoAfterRun. The chain flag is left
    // for endedByStop.
    st_.autoLastCard = false;
}

bool AutoChain::endedByStop()
{
    // Returns true just when a live chain was ended here, so a second call returns false and
    // writes no second journal line.
    if (!st_.autoChain)
        return false;
    st_.autoChain = false;
    fileSessionReportWhenReady();
    s_.journal.line(QStringLiteral("AUTO · chain ended by STOP"));
    return true;
}

// ---- eject -----------------------------------------------------------------------------

void AutoChain::ejectCard()
{
    ejectCard(EjectRequest{});
}

void AutoChain::ejectCard(EjectRequest request)
{
    // An answer or a retry is the sequence's own next step, so it lifts the busy flag that would
    // turn it away below. It is lifted before the running check, so a sequence cut short there
    // does not block a later press.
    if (request.attempt > 0 || request.outcome)
        st_.ejectRetrying = false;
    if (d_.go.state() == GoState::running) {
        notice(QStringLiteral("CAN'T EJECT — RUN STILL ACTIVE"));
        return;
    }
    if (d_.go.state() == GoState::done || d_.go.state() == GoState::error)
        request.settle = true;
    // A fresh request while an attempt or retry is outstanding gets the notice and starts no
    // second sequence.
    if (request.attempt == 0 && !request.outcome && st_.ejectRetrying) {
        notice(QStringLiteral("EJECTING…"));
        return;
    }
    const std::optional<QString> slot = d_.seats.card ? d_.seats.card->rootURL : std::nullopt;
    // The card the request is for, when the slot still holds it.
    const std::optional<QString> target = agreedURL(request.target, slot);
    if (!target && request.target && slot) {
        st_.ejectRetrying = false;
        s_.journal.line(QStringLiteral("EJECT · retries stopped — the slot no longer holds ")
                        + PathText::lastComponent(*request.target));
        return;
    }
    const std::optional<QString> volume = target ? s_.volumes.volumeUUID(*target) : std::nullopt;
    // A path can be the same while the disk behind it is not, so retries compare the volume's UUID
    // with the one noted earlier. If either is unknown, the check is skipped.
    if (request.attempt >= 1 && request.expectedVolume && volume && *volume != *request.expectedVolume) {
        s_.journal.line(QStringLiteral("EJECT · retries stopped — a different volume is mounted at ")
                        + (target ? PathText::lastComponent(*target) : QStringLiteral("?")));
        return;
    }
    if (!d_.seats.card && !target)
        return;
    // Attempts count from 0, so attempt 2 is written as "(attempt 3)", and a first try carries no
    // number.
    const auto ejectedLine = [&] {
        return QStringLiteral("EJECT · ") + (target ? PathText::lastComponent(*target) : QString())
               + QStringLiteral(" ejected")
               + (request.attempt >= 1 ? QStringLiteral(" (attempt %1)").arg(request.attempt + 1) : QString());
    };
    if (target && QFileInfo::exists(*target)) {
        if (request.outcome && request.ejected) {
            st_.ejectRetrying = false;
            s_.journal.line(ejectedLine());
            d_.settle.cardGone(request.settle, request.fromChain);
            return;
        }
        if (request.outcome) {
            s_.journal.line(QStringLiteral("EJECT · attempt %1 refused — ").arg(request.attempt + 1) + *request.outcome);
            if (!request.inUse) {
                // Waiting mends only a card something still holds open; any
                // other refusal is said in the system's words, and not retried.
                st_.ejectRetrying = false;
                s_.journal.line(QStringLiteral("EJECT · not retried — the card is not in use, the system refused it"));
                notice(RunPhrases::ejectRefused(*request.outcome));
                return;
            }
            // Attempts 0 to 4 each lead to another one 600 ms later. A refusal of attempt 5 falls
            // through, and the journal says it gave up after 6 attempts.
            if (request.attempt <= 4) {
                notice(QStringLiteral("EJECTING…"));
                st_.ejectRetrying = true;
                EjectRequest retry;
                retry.attempt = request.attempt + 1;
                retry.target = target;
                // The UUID noted first is carried along, so a disk swapped between attempts is not
                // taken as the new reference.
                retry.expectedVolume = request.expectedVolume ? request.expectedVolume : volume;
                retry.settle = request.settle;
                retry.fromChain = request.fromChain;
                std::weak_ptr<AutoChain*> weak = alive_;
                oneShots_.push_back(s_.scheduler.after(600, [weak, retry] {
                    if (const auto view = weak.lock())
                        (*view)->ejectCard(retry);
                }));
                return;
            }
            const bool papersPending = d_.run.result.get() && d_.run.awaitingReportBanner();
            notice(papersPending ? QStringLiteral("CARD IN USE — RETRY IN A MOMENT")
                                 : QStringLiteral("CARD STILL IN USE — CLOSE OTHER APPS AND RETRY"));
            st_.ejectRetrying = false;
            s_.journal.line(QStringLiteral("EJECT · gave up after %1 attempts").arg(request.attempt + 1)
                            + (papersPending ? QStringLiteral(" — the papers were still being written") : QString()));
            return;
        }
        // Set before the call, because the answer comes back later through the main queue and a
        // press in between must find the eject busy.
        st_.ejectRetrying = true;
        EjectRequest report = request;
        report.target = target;
        report.expectedVolume = request.expectedVolume ? request.expectedVolume : volume;
        std::weak_ptr<AutoChain*> weak = alive_;
        MainQueue* main = &s_.main;
        s_.eject.eject(*target, [weak, main, report](EjectOutcome outcome) mutable {
            report.ejected = outcome.ejected();
            report.outcome = outcome.refusal;
            report.inUse = outcome.inUse;
            main->post([weak, report] {
                if (const auto view = weak.lock())
                    (*view)->ejectCard(report);
            });
        });
        return;
    }
    if (request.outcome && request.ejected)
        s_.journal.line(ejectedLine());
    // Reached when there is no target or its path no longer exists: the card counts as gone
    // without an eject call, for instance when it was pulled between two attempts.
    d_.settle.cardGone(request.settle, request.fromChain);
}

} // namespace tolvane::app
