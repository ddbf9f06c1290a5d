/*
 * Passes closures on to Qt's event queue or its global thread pool.
 */
#include "app/run/QtRunPorts.h"

#include <QMetaObject>
#include <QThreadPool>

namespace tolvane::app {

QtMainQueue::QtMainQueue(QObject* deckThreadObject)
    : target_(deckThreadObject)
{
}

void QtMainQueue::post(std::function<void()> work)
{
    // Queued, so a post from the target's own thread returns before the work runs.
    QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

void PoolBackground::start(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace tolvane::app
