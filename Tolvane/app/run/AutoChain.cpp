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

AutoChain::AutoChain(AutoChainDeck deck, AutoChainServices services, AutoChainHands hands)
    : d_(deck), s_(services), hands_(std::move(hands)), alive_(std::make_shared<AutoChain*>(this))
{
}

AutoChain::~AutoChain()
{
    alive_.reset();
}

void AutoChain::notice(const QString& line)
{
    hands_.notice(line);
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
        if (d_.autoLastCard) {
            d_.autoLastCard = false;
            d_.autoChain = true;
            s_.journal.line(QStringLiteral("AUTO · back on mid-run — the chain continues"));
        }
        return;
    }
    if (!d_.autoChain)
        return;
    d_.autoChain = false;
    fileSessionReportWhenReady();
    if (d_.go.state() == GoState::running) {
        d_.autoLastCard = true;
        s_.journal.line(QStringLiteral(
            "AUTO · switched off mid-run — this is the last card: it ejects if 100% verified, nothing starts after it"));
        notice(QStringLiteral("AUTO OFF AFTER THIS CARD"));
    } else {
        s_.journal.line(QStringLiteral("AUTO · chain ended — AUTO switched off"));
    }
}

void AutoChain::cardArmed()
{
    d_.go.arm();
    scheduleAutoStart();
}

void AutoChain::scheduleAutoStart()
{
    if (!autoOn() || !d_.autoChain || !d_.card || hands_.seatedCopies().empty())
        return;
    if (d_.card->cardID && d_.copiedCardIDs.count(*d_.card->cardID))
        return;
    d_.autoStartPending = true;
    const std::optional<QUuid> noted = d_.card->id;
    std::weak_ptr<AutoChain*> weak = alive_;
    oneShots_.push_back(s_.scheduler.after(2000, [weak, noted] {
        if (const auto view = weak.lock())
            (*view)->autoStartNextCard(noted);
    }));
}

void AutoChain::autoStartNextCard(std::optional<QUuid> cardID)
{
    d_.autoStartPending = false;
    const std::optional<QUuid> seated = d_.card ? std::optional<QUuid>(d_.card->id) : std::nullopt;
    if (!d_.autoChain || !autoOn() || d_.go.state() != GoState::armed || seated != cardID)
        return;
    s_.journal.line(QStringLiteral("AUTO · next card started by the chain — ") + d_.card->name
                    + QStringLiteral(" as reel ") + s_.renamer.cardLabel());
    hands_.pressGo();
}

void AutoChain::autoAfterRun(int polls)
{
    Q_UNUSED(polls); // nothing here leaves the verdict pending
    if (d_.go.state() != GoState::done)
        return;
    const bool last = d_.autoLastCard;
    d_.autoLastCard = false;
    if (!((autoOn() && (last || d_.autoChain)) || (!autoOn() && last)))
        return;
    const auto& result = d_.run.result.get();
    const bool safe = d_.go.state() != GoState::error && (!result || (result->isClean() && !result->sourceUnstable));
    const bool clear = safe && d_.run.verdict.get() == RunVerdict::safeToFormat && d_.card && d_.card->isCameraMedia
                       && d_.card->rootURL;
    if (clear) {
        const QString name = d_.card ? d_.card->name : QStringLiteral("the card");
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
    d_.autoChain = false;
    fileSessionReportWhenReady();
    s_.journal.line(
        QStringLiteral("AUTO · chain ended — the run did not clear the card; nothing ejected, GO is needed again"));
    // Said only while AUTO is lit for this card: with AUTO switched off for
    // this last card, or dark for a source that is no camera card, there is
    // nothing of AUTO to pause, and the deck's own words say how the card
    // stands.
    if (autoOn() && DeckRules::autoApplies(d_.card.has_value(), d_.card && d_.card->isCameraMedia))
        notice(QStringLiteral("AUTO PAUSED — CHECK THIS CARD"));
}

void AutoChain::noteSessionRun(const std::optional<SessionRun>& sessionRun)
{
    if (d_.runInChain && sessionRun && !sessionRun->pdfs.empty())
        d_.sessionLog.push_back(*sessionRun);
    if (d_.runInChain)
        d_.awaitingSessionEntry = false;
    if (d_.sessionPending) {
        d_.sessionPending = false;
        fileSessionReport(2, false);
    }
}

void AutoChain::fileSessionReportWhenReady()
{
    if (!d_.awaitingSessionEntry && (d_.go.state() != GoState::running || !d_.runInChain))
        fileSessionReport(2, false);
    else
        d_.sessionPending = true;
}

void AutoChain::fileSessionReport(qint64 minimum, bool keep)
{
    const std::vector<SessionRun> runs = d_.sessionLog;
    if (!keep)
        d_.sessionLog.clear();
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

// ---- eject -----------------------------------------------------------------------------

void AutoChain::ejectCard()
{
    ejectCard(EjectRequest{});
}

void AutoChain::ejectCard(EjectRequest request)
{
    if (request.attempt > 0 || request.outcome)
        d_.ejectRetrying = false;
    if (d_.go.state() == GoState::running) {
        notice(QStringLiteral("CAN'T EJECT — RUN STILL ACTIVE"));
        return;
    }
    if (d_.go.state() == GoState::done || d_.go.state() == GoState::error)
        request.settle = true;
    if (request.attempt == 0 && !request.outcome && d_.ejectRetrying) {
        notice(QStringLiteral("EJECTING…"));
        return;
    }
    const std::optional<QString> slot = d_.card ? d_.card->rootURL : std::nullopt;
    // The card the request is for, when the slot still holds it.
    const std::optional<QString> target = agreedURL(request.target, slot);
    if (!target && request.target && slot) {
        d_.ejectRetrying = false;
        s_.journal.line(QStringLiteral("EJECT · retries stopped — the slot no longer holds ")
                        + PathText::lastComponent(*request.target));
        return;
    }
    const std::optional<QString> volume = target ? s_.volumes.volumeUUID(*target) : std::nullopt;
    if (request.attempt >= 1 && request.expectedVolume && volume && *volume != *request.expectedVolume) {
        s_.journal.line(QStringLiteral("EJECT · retries stopped — a different volume is mounted at ")
                        + (target ? PathText::lastComponent(*target) : QStringLiteral("?")));
        return;
    }
    if (!d_.card && !target)
        return;
    const auto ejectedLine = [&] {
        return QStringLiteral("EJECT · ") + (target ? PathText::lastComponent(*target) : QString())
               + QStringLiteral(" ejected")
               + (request.attempt >= 1 ? QStringLiteral(" (attempt %1)").arg(request.attempt + 1) : QString());
    };
    if (target && QFileInfo::exists(*target)) {
        if (request.outcome && request.ejected) {
            d_.ejectRetrying = false;
            s_.journal.line(ejectedLine());
            hands_.clearDeck(request.settle, request.fromChain);
            return;
        }
        if (request.outcome) {
            s_.journal.line(QStringLiteral("EJECT · attempt %1 refused — ").arg(request.attempt + 1) + *request.outcome);
            if (!request.inUse) {
                // Waiting mends only a card something still holds open; any
                // other refusal is said in the system's words, and not retried.
                d_.ejectRetrying = false;
                s_.journal.line(QStringLiteral("EJECT · not retried — the card is not in use, the system refused it"));
                notice(RunPhrases::ejectRefused(*request.outcome));
                return;
            }
            if (request.attempt <= 4) {
                notice(QStringLiteral("EJECTING…"));
                d_.ejectRetrying = true;
                EjectRequest retry;
                retry.attempt = request.attempt + 1;
                retry.target = target;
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
            const bool papersPending = d_.run.result.get() && d_.awaitingReportBanner;
            notice(papersPending ? QStringLiteral("CARD IN USE — RETRY IN A MOMENT")
                                 : QStringLiteral("CARD STILL IN USE — CLOSE OTHER APPS AND RETRY"));
            d_.ejectRetrying = false;
            s_.journal.line(QStringLiteral("EJECT · gave up after %1 attempts").arg(request.attempt + 1)
                            + (papersPending ? QStringLiteral(" — the papers were still being written") : QString()));
            return;
        }
        d_.ejectRetrying = true;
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
    hands_.clearDeck(request.settle, request.fromChain);
}

} // namespace tolvane::app
