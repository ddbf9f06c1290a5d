#include "app/run/RunStop.h"

#include "clipcheck/ScreeningFacts.h"
#include "copy/LocalCopyEngine.h"

namespace tolvane::app {

RunStop::RunStop(Ports ports, Deck deck, std::shared_ptr<CopyEngine> localEngine)
    : s_(ports), d_(deck), localEngine_(std::move(localEngine))
{
}

void RunStop::cancelEngineRun()
{
    d_.handoffs.hardStopRun();
    if (localEngine_)
        localEngine_->cancel();
}

void RunStop::stopRun()
{
    // A start still waiting on its drives' answers is called off.
    d_.road.stopPressed.tell();
    // Between runs STOP also ends the clip checks still reading the drives;
    // each one still files what it got through.
    if (d_.go.state() != GoState::running && s_.clipCheck.activity().count() > 0) {
        s_.clipCheck.activity().cancelAll();
        s_.notices.post(QString::fromUtf16(ScreeningWords::deepWord) + QStringLiteral(" STOPPED"), Tone::amber(), 4.0);
        s_.journal.line(QStringLiteral("SCANWISE · stopped by STOP"));
    }
    if (d_.handoffs.endChainByStop() && d_.go.state() != GoState::running) {
        s_.notices.post(QStringLiteral("AUTO STOPPED"), Tone::amber(), 1.5);
        return;
    }
    if (d_.go.state() == GoState::running && d_.go.phaseWord() == u"PLANNING") {
        d_.go.reset();
        if (d_.seats.card)
            d_.go.arm();
        return;
    }
    // A rewrap pass ends at once: its staging copy, its rewraps and its
    // landings stop, and what already lies on the drives is recorded.
    const bool rewrapping = d_.handoffs.stopRewrap();
    const bool hard = d_.go.state() != GoState::running || !d_.run.stopKeepsLanded() || d_.run.stopRequested()
                      || rewrapping;
    if (hard) {
        cancelEngineRun();
    } else {
        d_.run.softStopAsked();
        if (auto* local = dynamic_cast<LocalCopyEngine*>(localEngine_.get()))
            local->softStop();
    }
    s_.rewrap.stopAll();
    switch (d_.go.state()) {
    case GoState::error: break;
    case GoState::done: d_.settle.afterRun(); break;
    case GoState::running: d_.go.setPhaseWord(QStringLiteral("STOPPING")); break;
    case GoState::rest:
    case GoState::armed: d_.go.reset(); break;
    }
}

} // namespace tolvane::app
