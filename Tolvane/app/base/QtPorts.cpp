#include "app/base/QtPorts.h"
#include "foundation/TPLog.h"
#include <QTimer>

namespace tolvane::app {

namespace {
Scheduler::Token start(int milliseconds, bool repeat, std::function<void()> work) {
    auto* timer = new QTimer;
    timer->setSingleShot(!repeat);
    timer->setInterval(milliseconds);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [w = std::move(work)] { w(); });
    timer->start();
    // Dropping the token stops the timer; deleteLater keeps a timer that is
    // dropped from inside its own tick alive until the tick has returned.
    return Scheduler::Token(timer, [](void* t) {
        auto* qt = static_cast<QTimer*>(t);
        qt->stop();
        qt->deleteLater();
    });
}
} // namespace

Scheduler::Token QtScheduler::after(int ms, std::function<void()> work) { return start(ms, false, std::move(work)); }
Scheduler::Token QtScheduler::every(int ms, std::function<void()> work) { return start(ms, true, std::move(work)); }

void EngineJournal::line(const QString& text) { TPLog::journal(text); }
void EngineJournal::drain() { TPLog::drain(); }

} // namespace tolvane::app
