/*
 * A key shows the naming date and opens a hand-painted month calendar in a popover. The calendar
 * keeps no date of its own: it reads and writes through the functions it is given. Painting and
 * click tests share the same rectangle methods, so a day is hit where it is drawn. A pick writes
 * the date first and then emits picked, on which the key reads the model again and closes the
 * popover.
 */
#include "ui/renamer/NamingDateKey.h"

#include "app/renamer/RenamerEditor.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "naming/RenamerModel.h"
#include "ui/DeckPopover.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolvane::ui::renamer {

using namespace tolvane::look;

namespace {
// These measures fill the fixed height of 400 given by sizeHint: 94 down to the first week, 248
// for six weeks with their gaps, 12 of gap, 28 for TODAY and 18 of padding. A change to one of
// them needs sizeHint changed with it.
constexpr double padding = 18;
constexpr double rowGap = 12;
constexpr double headerHeight = 36;
constexpr double lettersHeight = 16;
constexpr double cellHeight = 38;
constexpr double gridGap = 4;
constexpr double todayHeight = 28;

QFont tracked(const QString& face, double size, double tracking)
{
    QFont f = bundledFont(face, size);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}
} // namespace

// cal_ is built by calling the member date_, as the parameter has been moved from. This relies on
// date_ being declared before cal_ in the class, since members initialise in declaration order.
GlassCalendar::GlassCalendar(std::function<QDateTime()> date, std::function<void(QDateTime)> setDate,
                             std::function<QDateTime()> now, QLocale locale, QWidget* parent)
    : QWidget(parent)
    , date_(std::move(date))
    , setDate_(std::move(setDate))
    , now_(std::move(now))
    , cal_(date_(), locale.firstDayOfWeek(), locale)
{
    setObjectName(QStringLiteral("glassCalendar"));
    setFixedSize(sizeHint());
}

QRectF GlassCalendar::arrowRect(int direction) const
{
    return direction < 0 ? QRectF(padding, padding, 36, 36) : QRectF(width() - padding - 36, padding, 36, 36);
}

// Cells run row by row from 0 to 41, with 2 between columns and 4 between rows. At width 320 a
// cell is about 38.86 wide, so cell 8 (row 1, column 1) starts near x 58.86 and y 136.
QRectF GlassCalendar::dayRect(int cell) const
{
    const double top = padding + headerHeight + rowGap + lettersHeight + rowGap;
    const double w = (width() - 2 * padding - 6 * 2) / 7;
    const int row = cell / 7, col = cell % 7;
    return QRectF(padding + col * (w + 2), top + row * (cellHeight + gridGap), w, cellHeight);
}

QRectF GlassCalendar::todayRect() const
{
    // Cell 41 ends the sixth week, so TODAY keeps its place however many weeks the month fills.
    const double top = dayRect(41).bottom() + rowGap;
    return QRectF(padding, top, width() - 2 * padding, todayHeight);
}

void GlassCalendar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(Palette::keyFace()));
    // Header: arrows and the month.
    p.setPen(QPen(QColor(Palette::inkDim()), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int dir : {-1, 1}) {
        const QPointF c = arrowRect(dir).center();
        QPainterPath chevron;
        // Multiplying by the direction mirrors the shape: for -1 the ends lie 2.5 to the right of
        // centre and the tip 2.5 to the left.
        chevron.moveTo(c + QPointF(2.5 * dir * -1, -5));
        chevron.lineTo(c + QPointF(2.5 * dir, 0));
        chevron.lineTo(c + QPointF(2.5 * dir * -1, 5));
        p.drawPath(chevron);
    }
    p.setFont(tracked(QStringLiteral("Archivo-Medium"), 13, 0.5));
    p.setPen(QColor(Palette::ink()));
    p.drawText(QRectF(padding + 36, padding, width() - 2 * padding - 72, headerHeight), Qt::AlignCenter, cal_.title());
    // Weekday letters.
    const QStringList letters = cal_.weekdayLetters();
    p.setPen(QColor(Palette::inkFaint()));
    const double lettersTop = padding + headerHeight + rowGap;
    for (int i = 0; i < letters.size(); ++i) {
        // The first week's cells lend only their left edge and width, which keeps each letter over
        // its column.
        const QRectF cell = dayRect(i);
        p.drawText(QRectF(cell.left(), lettersTop, cell.width(), lettersHeight), Qt::AlignCenter, letters[i]);
    }
    // Days.
    const auto days = cal_.days();
    const QDateTime date = date_();
    // Converting to local time first makes the ring mark the local day even when now_ answers in
    // another zone.
    const QDate today = now_().toLocalTime().date();
    p.setFont(plexMonoFont(13, Weight::regular));
    for (int i = 0; i < int(days.size()); ++i) {
        // A cell without a day is skipped but still counts, so i stays the place in the grid.
        if (!days[size_t(i)])
            continue;
        const QDate day = *days[size_t(i)];
        const QRectF r = dayRect(i);
        const QRectF disc(r.center() - QPointF(19, 19), QSizeF(38, 38));
        const bool selected = cal_.isSelected(day, date);
        // Selection wins over today: when both fall on one day, the filled disc is drawn and the
        // ring is not.
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::moss());
            p.drawEllipse(disc);
        } else if (day == today) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Palette::moss(), 1.5));
            // The inset is half the 1.5 pen width, so the ring's outer edge matches the filled
            // disc.
            p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        p.setPen(selected ? QColor(Qt::white) : QColor(Palette::ink()));
        p.drawText(r, Qt::AlignCenter, QString::number(day.day()));
    }
    p.setFont(tracked(QStringLiteral("Archivo-Medium"), 13, 1));
    p.setPen(Palette::signalGreen());
    p.drawText(todayRect(), Qt::AlignCenter, QStringLiteral("TODAY"));
}

void GlassCalendar::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    for (int dir : {-1, 1}) {
        if (arrowRect(dir).contains(pos)) {
            // An arrow turns only the month on show; the date stays and picked isn't emitted, so
            // the popover remains open.
            cal_.stepMonth(dir);
            update();
            return;
        }
    }
    if (todayRect().contains(pos)) {
        setDate_(now_());
        update();
        emit picked();
        return;
    }
    const auto days = cal_.days();
    for (int i = 0; i < int(days.size()); ++i) {
        if (days[size_t(i)] && dayRect(i).contains(pos)) {
            // The date must be written before picked goes out, because the key's handler reads it
            // back from the model.
            setDate_(app::renamer::MonthCalendar::pickDay(*days[size_t(i)]));
            update();
            emit picked();
            return;
        }
    }
}

NamingDateKey::NamingDateKey(RenamerModel& model, std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , now_(std::move(now))
{
    setObjectName(QStringLiteral("namingDateKey"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    key_ = new SpineButton(QString(), this);
    key_->setObjectName(QStringLiteral("namingDate"));
    key_->setFixedSize(128, 42);
    key_->setOnColor(Palette::signalGreen());
    key_->setLabelTint(QColor(Palette::ink()));
    key_->setHelp(QStringLiteral("The naming date — click to pick another"));
    v->addWidget(key_);
    connect(key_, &QAbstractButton::clicked, this, &NamingDateKey::toggle);
    refresh();
}

void NamingDateKey::refresh()
{
    const QString text = app::renamer::RenamerEditor::dateKeyText(model_.date());
    if (key_->text() != text)
        key_->setText(text);
}

void NamingDateKey::toggle()
{
    // The guarded pointer turns null if the popover is destroyed elsewhere, so the next press
    // opens a new one. Clearing it here makes showDate false at once.
    if (popover_) {
        popover_->close();
        popover_ = nullptr;
        return;
    }
    auto* pop = new DeckPopover(key_);
    pop->setObjectName(QStringLiteral("namingDatePopover"));
    // The calendar asks the model for its date at each paint, so it doesn't show a copy taken when
    // it opened.
    auto* cal = new GlassCalendar([this] { return model_.date(); }, [this](QDateTime d) { model_.setDate(d); }, now_);
    connect(cal, &GlassCalendar::picked, this, [this] {
        refresh();
        if (popover_)
            popover_->close();
        popover_ = nullptr;
    });
    pop->setContent(cal);
    popover_ = pop;
    calendar_ = cal;
    pop->open();
}

} // namespace tolvane::ui::renamer
