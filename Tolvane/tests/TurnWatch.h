#pragma once
// The longest time the window's thread went without turning its event loop
// since the watch began: a thread held by a device that does not answer
// shows as one long gap, however busy the machine is otherwise.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tolvane::app::testapp {

class TurnWatch {
public:
    TurnWatch()
    {
        clock_.start();
        tick_.setInterval(20);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        tick_.start();
    }
    // Also a gap the last turn has not closed yet.
    qint64 longestGap() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace tolvane::app::testapp
