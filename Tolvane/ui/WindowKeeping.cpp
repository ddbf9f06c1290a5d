#include "ui/WindowKeeping.h"

#include "foundation/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tolvane::ui {

namespace {

// How long a window rests after a move or resize before its frame is written:
// a drag writes once, not on every step.
constexpr int settleMs = 400;

class FrameKeeper final : public QObject {
public:
    FrameKeeper(QWidget* window, UserDefaults& store, std::function<bool()> keepWhile)
        : QObject(window), window_(window), store_(store), keepWhile_(std::move(keepWhile))
    {
        settle_.setSingleShot(true);
        settle_.setInterval(settleMs);
        connect(&settle_, &QTimer::timeout, this, [this] { save(); });
        restore();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible() && restored_)
                settle_.start();
            break;
        case QEvent::Show:
            // Sizes set after the frame was put back (a fixed height worked
            // out when the content is laid) are the window's own from here on.
            restored_ = true;
            break;
        case QEvent::Close:
        case QEvent::Hide:
            settle_.stop();
            if (restored_)
                save();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void restore()
    {
        const auto frame = store_.data(frameKey(window_));
        if (!frame || frame->isEmpty())
            return;
        // restoreGeometry brings a frame that lies off every screen back onto one.
        window_->restoreGeometry(*frame);
    }

    void save()
    {
        if (!window_ || window_->isMinimized())
            return;
        if (keepWhile_ && !keepWhile_())
            return;
        const QByteArray frame = window_->saveGeometry();
        if (store_.data(frameKey(window_)) != frame)
            store_.set(frameKey(window_), frame);
    }

    QPointer<QWidget> window_;
    UserDefaults& store_;
    std::function<bool()> keepWhile_;
    QTimer settle_;
    bool restored_ = false;
};

} // namespace

QString frameKey(const QWidget* window)
{
    return QStringLiteral("windowFrame.") + window->objectName();
}

void rememberFrame(QWidget* window, UserDefaults& store, std::function<bool()> keepWhile)
{
    if (!window || window->objectName().isEmpty())
        return;
    new FrameKeeper(window, store, std::move(keepWhile));
}

void keepSecondaryWindow(QWidget* window, UserDefaults* store)
{
    if (!window)
        return;
    // Window-wide: the keys close it wherever the focus is inside it. A key
    // the window already answers itself is left to it (two shortcuts on one
    // key would cancel each other out).
    const auto own = window->findChildren<QShortcut*>();
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        if (std::any_of(own.begin(), own.end(), [&](const QShortcut* s) { return s->key() == keys; }))
            continue;
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
    if (store)
        rememberFrame(window, *store);
}

} // namespace tolvane::ui
