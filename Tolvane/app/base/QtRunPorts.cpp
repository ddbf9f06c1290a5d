/*
 * Moves closures between threads: background work runs on a private thread pool, and posted work
 * runs from the event loop of the target object's thread.
 */
#include "app/base/QtRunPorts.h"

#include <QMetaObject>
#include <QThreadPool>

namespace tolvane::app {

QtMainQueue::QtMainQueue(QObject* deckThreadObject)
    : target_(deckThreadObject)
{
}

void QtMainQueue::post(std::function<void()> work)
{
    // Queued even when the caller is already on the target's thread, so the work never runs inside
    // post().
    QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

PoolBackground::PoolBackground()
    : pool_(new QThreadPool)
{
    // A 65th task waits in the pool's queue until a thread is free.
    pool_->setMaxThreadCount(maxThreads);
    pool_->setObjectName(QStringLiteral("deck-work"));
}

PoolBackground::~PoolBackground()
{
    if (pool_->waitForDone(5000))
        delete pool_;
    // Otherwise the pool stays: deleting it would wait for the hung thread.
}

void PoolBackground::start(std::function<void()> work)
{
    pool_->start(std::move(work));
}

int PoolBackground::busy() const
{
    return pool_->activeThreadCount();
}

bool PoolBackground::waitForDone(int msecs)
{
    return pool_->waitForDone(msecs);
}

} // namespace tolvane::app
