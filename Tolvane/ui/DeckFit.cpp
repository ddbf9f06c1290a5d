#include "ui/DeckFit.h"

#include "app/shell/DeckSizer.h"
#include "look/ShippedFonts.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>
#include <cmath>

namespace tolvane::ui {

namespace {

const char* const naturalMin = "tolvaneNaturalMin";
const char* const naturalMax = "tolvaneNaturalMax";
const char* const naturalFont = "tolvaneNaturalFont";
const char* const naturalMargins = "tolvaneNaturalMargins";
const char* const naturalSpacing = "tolvaneNaturalSpacing";
const char* const naturalSpacers = "tolvaneNaturalSpacers";

int scaled(int points, double scale)
{
    if (points <= 0 || points >= QWIDGETSIZE_MAX)
        return points;
    return std::max(1, int(std::lround(points * scale)));
}

QSize scaled(const QSize& s, double scale) { return {scaled(s.width(), scale), scaled(s.height(), scale)}; }

void scaleLayout(QLayout* layout, double to)
{
    if (!layout)
        return;
    if (!layout->property(naturalMargins).isValid()) {
        const QMargins m = layout->contentsMargins();
        layout->setProperty(naturalMargins, QVariantList{m.left(), m.top(), m.right(), m.bottom()});
        layout->setProperty(naturalSpacing, layout->spacing());
    }
    const QVariantList m = layout->property(naturalMargins).toList();
    auto px = [to](const QVariant& v) { return int(std::lround(v.toInt() * to)); };
    layout->setContentsMargins(px(m[0]), px(m[1]), px(m[2]), px(m[3]));
    if (const int spacing = layout->property(naturalSpacing).toInt(); spacing > 0)
        layout->setSpacing(px(spacing));
    // Spacers made by addSpacing: their points, kept by where they stand.
    QVariantMap spacers = layout->property(naturalSpacers).toMap();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QSpacerItem* spacer = item->spacerItem()) {
            const QString key = QString::number(quintptr(spacer));
            if (!spacers.contains(key))
                spacers.insert(key, spacer->sizeHint());
            const QSize n = spacers.value(key).toSize();
            const QSizePolicy sp = spacer->sizePolicy();
            spacer->changeSize(int(std::lround(n.width() * to)), int(std::lround(n.height() * to)), sp.horizontalPolicy(),
                               sp.verticalPolicy());
        } else if (QLayout* inner = item->layout()) {
            scaleLayout(inner, to);
        }
    }
    layout->setProperty(naturalSpacers, spacers);
    layout->invalidate();
}

void scaleWidget(QWidget* w, double from, double to)
{
    if (!w->property(naturalMin).isValid()) {
        w->setProperty(naturalMin, w->minimumSize());
        w->setProperty(naturalMax, w->maximumSize());
        if (w->testAttribute(Qt::WA_SetFont) && w->font().pointSizeF() > 0)
            w->setProperty(naturalFont, w->font().pointSizeF() / from);
    }
    // A window's layout sets its least size from what it holds; set here,
    // it would stay the full deck's and the mini band could never shrink
    // the window to a strip.
    if (!(w->isWindow() && w->layout())) {
        w->setMinimumSize(scaled(w->property(naturalMin).toSize(), to));
        w->setMaximumSize(scaled(w->property(naturalMax).toSize(), to));
    }
    if (const QVariant f = w->property(naturalFont); f.isValid()) {
        QFont font = w->font();
        font.setPointSizeF(f.toDouble() * to);
        w->setFont(font);
    }
    scaleLayout(w->layout(), to);
}

} // namespace

void scaleWidgetTree(QWidget* root, double from, double to)
{
    if (!root || from <= 0 || to <= 0)
        return;
    scaleWidget(root, from, to);
    for (QWidget* w : root->findChildren<QWidget*>())
        if (!w->isWindow())
            scaleWidget(w, from, to);
}

DeckFit::DeckFit(QWidget* window, app::DeckSizer& sizer)
    : QObject(window)
    , window_(window)
    , sizer_(sizer)
{
    window->installEventFilter(this);
    // A place shown later (a popover's row, a new lane face) takes the
    // deck's scale as it first shows.
    qApp->installEventFilter(this);
    connect(&sizer_, &app::DeckSizer::scaleChanged, this, &DeckFit::apply);
}

QSize DeckFit::room() const
{
    if (!window_)
        return {};
    QScreen* screen = window_->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
    return screen->availableGeometry().size() - frame;
}

void DeckFit::fit()
{
    // A window drawn only into memory stands on no screen a person sees:
    // its nominal screen says nothing of the room, and it keeps scale 1.
    if (!window_ || fitting_ || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    watchScreen();
    if (!natural_.isValid()) {
        // The deck's own size at scale 1: as wide as it opens, as tall as
        // its layout needs.
        if (window_->layout())
            window_->layout()->activate();
        const QSize least = window_->minimumSizeHint();
        natural_ = QSize(std::max(least.width(), window_->width()), least.height()) / look::deckScale();
        opening_ = window_->size().expandedTo(least) / look::deckScale();
    }
    sizer_.fitTo(QSizeF(natural_), QSizeF(room()));
    settle(false);
}

void DeckFit::settle(bool rescaled)
{
    if (!window_)
        return;
    if (window_->layout())
        window_->layout()->activate();
    // After a change of scale the full deck opens again at its opening size
    // times the scale; otherwise (and in the mini deck) the window keeps
    // the size it has. Never more than the room.
    const QSize room = this->room();
    // The scale came from the deck as it first measured itself; what shows
    // after (a lane, a panel's rows) or type that does not shrink in step
    // can leave the full deck needing more than the room at that scale. It
    // is fitted again from what it needs now, never left off the screen.
    // Only once a new scale has been laid out: until then the layouts
    // still answer with the sizes of the scale before.
    if (rescaled && sizer_.size() == app::DeckSizer::Size::full && room.isValid()) {
        const QSize least = window_->minimumSizeHint();
        if (least.width() > room.width() || least.height() > room.height()) {
            const double scale = look::deckScale();
            const QSize needs(int(std::ceil(least.width() / scale)), int(std::ceil(least.height() / scale)));
            if (!natural_.isValid() || needs.width() > natural_.width() || needs.height() > natural_.height()) {
                natural_ = natural_.expandedTo(needs);
                sizer_.fitTo(QSizeF(natural_), QSizeF(room));
                if (look::deckScale() != scale)
                    return; // the new scale settles the window again
            }
        }
    }
    QSize want = rescaled && sizer_.size() == app::DeckSizer::Size::full ? scaled(opening_, look::deckScale()) : window_->size();
    if (room.isValid())
        want = want.boundedTo(room);
    want = want.expandedTo(window_->minimumSizeHint());
    if (want != window_->size())
        window_->resize(want);
    // Whatever the scale, the window stands inside the free area.
    QScreen* screen = window_->screen();
    if (!screen || !window_->isVisible())
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    if (!free.contains(frame)) {
        const int x = std::clamp(frame.x(), free.left(), std::max(free.left(), free.right() + 1 - frame.width()));
        const int y = std::clamp(frame.y(), free.top(), std::max(free.top(), free.bottom() + 1 - frame.height()));
        window_->move(x, y);
    }
}

void DeckFit::apply(double scale)
{
    if (!window_)
        return;
    fitting_ = true;
    const double from = look::deckScale();
    // The new scale first: places that lay out their parts as they are
    // resized read it.
    look::setDeckScale(scale);
    scaleWidgetTree(window_, from, scale);
    // The layouts take the new sizes on their next pass; the window is
    // sized after it.
    QMetaObject::invokeMethod(this, [this] { settle(true); }, Qt::QueuedConnection);
    // Painters ask for their faces as they draw: all of it again.
    for (QWidget* w : window_->findChildren<QWidget*>())
        w->update();
    window_->update();
    fitting_ = false;
}

void DeckFit::watchScreen()
{
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (!handle || screenGeometry_)
        return;
    connect(handle, &QWindow::screenChanged, this, [this](QScreen*) {
        disconnect(screenGeometry_);
        screenGeometry_ = {};
        fit();
    });
    if (QScreen* screen = handle->screen())
        screenGeometry_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit(); });
}

bool DeckFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Show) {
        fit();
    } else if (event->type() == QEvent::Show && watched->isWidgetType() && look::deckScale() != 1) {
        auto* w = static_cast<QWidget*>(watched);
        if (window_ && w != window_ && !w->isWindow() && w->window() == window_ && !w->property(naturalMin).isValid())
        {
            scaleWidgetTree(w, look::deckScale(), look::deckScale());
            QMetaObject::invokeMethod(this, [this] { settle(false); }, Qt::QueuedConnection);
        }
    }
    return false;
}

} // namespace tolvane::ui
