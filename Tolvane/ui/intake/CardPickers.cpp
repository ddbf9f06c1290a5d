/*
 * Builds the two lists that choose a card's kind and its role word. Both stack PickerRows, which
 * paint themselves and report clicks; the pickers hand a click on through the pick callback and
 * move no check mark, since a row's current_ is set only in its constructor. The word list also
 * works with the store: refill reads the words and has rebuild replace the rows, while removeWord
 * writes first and then refills. The widgets belong to their Qt parents; rows_ only points at
 * them.
 */
#include "ui/intake/CardPickers.h"

#include "app/intake/CardWords.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane::ui {

namespace {

QFont rowFont(bool spaced)
{
    QFont font = look::bundledFont(QStringLiteral("Archivo-Medium"), 13);
    if (spaced)
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    return font;
}

QWidget* headerOf(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(14, 10, 14, 10);
    // The layout gives the text its parent, and the stretch after it keeps it at the left.
    layout->addWidget(look::makeText(text, QStringLiteral("Archivo-Regular"), 13, look::Palette::inkLabel(), 1.04));
    layout->addStretch(1);
    return box;
}

// The names cross over: CardKind::camera gets the video glyph, while Glyph::camera belongs to
// photo. The return after the switch covers a value that is none of the enumerators.
PickerRow::Glyph glyphOf(CardKind kind)
{
    switch (kind) {
    case CardKind::camera: return PickerRow::Glyph::video;
    case CardKind::audio: return PickerRow::Glyph::mic;
    case CardKind::multitrack: return PickerRow::Glyph::waveform;
    case CardKind::drone: return PickerRow::Glyph::plane;
    case CardKind::photo: return PickerRow::Glyph::camera;
    case CardKind::generic: return PickerRow::Glyph::unknown;
    }
    return PickerRow::Glyph::unknown;
}

// The pictograms stand in for the platform's symbol set, drawn in a box of
// 18 points around its centre.
void drawGlyph(QPainter& p, PickerRow::Glyph glyph, const QPointF& c, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (glyph) {
    case PickerRow::Glyph::none: break;
    case PickerRow::Glyph::video: {
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 5, 11, 10), 2, 2);
        QPolygonF lens{{c.x() + 4, c.y() - 1.5}, {c.x() + 8.5, c.y() - 4.5}, {c.x() + 8.5, c.y() + 4.5}, {c.x() + 4, c.y() + 1.5}};
        p.drawPolygon(lens);
        break;
    }
    case PickerRow::Glyph::mic: {
        p.drawRoundedRect(QRectF(c.x() - 3, c.y() - 8, 6, 10), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. 180°
        // onwards for 180° is the lower half, and its lowest point, c.y() + 5, is where the stand
        // begins.
        p.drawArc(QRectF(c.x() - 5.5, c.y() - 4, 11, 9), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x(), c.y() + 5), QPointF(c.x(), c.y() + 8));
        break;
    }
    case PickerRow::Glyph::waveform: {
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {3, 7, 11, 6, 13, 8, 4};
        for (int i = 0; i < 7; ++i) {
            // Seven bars 2.5 apart run from -7.5 to +7.5, which centres them on c.
            const double x = c.x() - 7.5 + i * 2.5;
            p.drawLine(QPointF(x, c.y() - heights[i] / 2), QPointF(x, c.y() + heights[i] / 2));
        }
        break;
    }
    case PickerRow::Glyph::plane: {
        QPolygonF wing{{c.x() - 8, c.y() + 0.5}, {c.x() + 8, c.y() - 7}, {c.x() + 2, c.y() + 7.5}, {c.x() - 1, c.y() + 2}};
        p.drawPolygon(wing);
        break;
    }
    case PickerRow::Glyph::camera: {
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - 8, c.y() - 5, 16, 11), 2.5, 2.5);
        body.addRect(QRectF(c.x() - 3, c.y() - 7, 6, 2.5));
        QPainterPath lens;
        lens.addEllipse(c + QPointF(0, 0.5), 3.2, 3.2);
        // The lens is cut out rather than painted over, so the row's background shows through it,
        // hovered or not.
        p.drawPath(body.subtracted(lens));
        break;
    }
    case PickerRow::Glyph::unknown: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.2, Qt::DashLine));
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 7, 14, 14), 2.5, 2.5);
        p.setPen(ink);
        QFont f = look::bundledFont(QStringLiteral("Archivo-Medium"), 10);
        p.setFont(f);
        p.drawText(QRectF(c.x() - 7, c.y() - 7, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    p.restore();
}

void drawCheck(QPainter& p, const QPointF& c, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{c.x() - 5, c.y()}, {c.x() - 1.5, c.y() + 3.5}, {c.x() + 5, c.y() - 4}});
    p.restore();
}

} // namespace

PickerRow::PickerRow(const QString& label, Glyph glyph, const QColor& ink, bool checked, bool spacedLabel, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), ink_(ink), current_(checked)
{
    setText(label);
    setFont(rowFont(spacedLabel));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(CardLabelPicker::rowHeight);
    setAttribute(Qt::WA_Hover);
}

QSize PickerRow::sizeHint() const
{
    return {200, CardLabelPicker::rowHeight};
}

void PickerRow::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void PickerRow::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

void PickerRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (hover_ || isDown())
        p.fillRect(rect(), look::Palette::wash());
    const double mid = height() / 2.0;
    // No ink of its own: the default text colour, as the palette has it now.
    const QColor ink = ink_.isValid() ? ink_ : palette().color(QPalette::WindowText);
    double x = 14;
    if (glyph_ != Glyph::none) {
        // With a glyph the label starts at 14 + 18 + 10 = 42, without one at 14.
        drawGlyph(p, glyph_, QPointF(x + 9, mid), ink);
        x += 18 + 10;
    }
    p.setFont(font());
    p.setPen(ink);
    // Right margin, check mark and gap, kept free on unchecked rows too, so that the check mark
    // doesn't change where a label is cut. In a row 220 wide with a glyph the text gets 220 - 42 -
    // 36 = 142.
    const double checkRoom = 14 + 12 + 10;
    p.drawText(QRectF(x, 0, width() - x - checkRoom, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(width() - x - checkRoom)));
    if (current_)
        drawCheck(p, QPointF(width() - 14 - 6, mid), look::Palette::ink());
}

CardTypePicker::CardTypePicker(std::optional<CardKind> current, std::function<void(CardKind)> pick, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(headerOf(QStringLiteral("CARD TYPE"), this));
    // The labels and pictograms keep the default text colour.
    const QColor text;
    for (CardKind kind : CardKinds::all()) {
        // An empty current equals no kind, so no row is checked then. Each click handler holds its
        // own copy of pick.
        auto* row = new PickerRow(CardKinds::raw(kind).toUpper(), glyphOf(kind), text, current == kind, true, this);
        QObject::connect(row, &QAbstractButton::clicked, this, [pick, kind] {
            if (pick)
                pick(kind);
        });
        layout->addWidget(row);
        rows_.push_back(row);
    }
}

// settings is kept by reference and read again on every refill, so it has to outlive the picker.
CardLabelPicker::CardLabelPicker(CardKind kind, QString current, UserDefaults& settings,
                                 std::function<void(const QString&)> pick, QWidget* parent)
    : QWidget(parent), kind_(kind), current_(std::move(current)), settings_(settings), pick_(std::move(pick))
{
    setFixedWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerOf(header(kind_), this));

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->viewport()->setAutoFillBackground(false);
    listBody_ = new QWidget(list_);
    listBody_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(listBody_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // The scroll area takes ownership of listBody_ here; the body's layout has to be set before
    // this call.
    list_->setWidget(listBody_);
    layout->addWidget(list_);

    layout->addWidget(look::makeHairline(this));

    auto* add = new QWidget(this);
    auto* addLayout = new QHBoxLayout(add);
    addLayout->setContentsMargins(14, 10, 14, 10);
    addLayout->setSpacing(8);
    auto* plus = look::makeText(QStringLiteral("+"), QStringLiteral("Archivo-Medium"), 13, look::Palette::inkDim());
    plus->setTextInteractionFlags(Qt::NoTextInteraction);
    addLayout->addWidget(plus);
    field_ = new QLineEdit(add);
    field_->setFrame(false);
    field_->setFont(rowFont(false));
    field_->setPlaceholderText(QStringLiteral("your word — LAV PRIEST, PODIUM…"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldColours = field_->palette();
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    fieldColours.setColor(QPalette::Text, look::Palette::ink());
    fieldColours.setColor(QPalette::PlaceholderText, look::Palette::inkPrompt());
    field_->setPalette(fieldColours);
    // Return picks the cleaned word; the field neither stores nor clears it.
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Text that cleans down to nothing is not passed on, because an empty word is what the
        // no-word row sends.
        const QString word = app::CardWords::clean(field_->text());
        if (!word.isEmpty() && pick_)
            pick_(word);
    });
    addLayout->addWidget(field_, 1);
    layout->addWidget(add);

    // Comes last, because rebuild needs list_, listBody_ and listLayout_.
    refill();
}

QString CardLabelPicker::header(CardKind kind)
{
    return CardKinds::raw(kind).toUpper() + QStringLiteral(" · ROLE");
}

QString CardLabelPicker::removeTitle(const QString& word)
{
    return QStringLiteral("Remove \"") + word + QStringLiteral("\" from your words");
}

// The + 1 is the no-word row. Six words give 7 × 34 = 238; seven would give 272, so the cap holds
// the list at 260 and it scrolls.
int CardLabelPicker::listHeight(int words)
{
    return std::min((words + 1) * rowHeight, listCap);
}

// Reads the store again on each show, so words changed while the picker was hidden turn up. Row
// pointers taken from rows() before that are no longer valid afterwards.
void CardLabelPicker::showEvent(QShowEvent* event)
{
    refill();
    QWidget::showEvent(event);
}

void CardLabelPicker::refill()
{
    words_ = app::CardWords::visible(settings_, kind_);
    rebuild();
}

// refill has to follow the removal, as it reads the store afresh. current_ stays as it is: if its
// word has left the list, no row is checked.
void CardLabelPicker::removeWord(const QString& word)
{
    app::CardWords::remove(settings_, word, kind_);
    refill();
}

void CardLabelPicker::rebuild()
{
    // Not a plain delete: removeWord runs inside a row's own menu handler, where the QMenu on the
    // stack is still a child of that row. The row has to outlive the handler.
    for (PickerRow* row : rows_)
        row->deleteLater();
    rows_.clear();
    // Takes out the old stretch along with the row items; left in, it would sit above the new
    // rows. Deleting an item doesn't delete its widget.
    while (QLayoutItem* item = listLayout_->takeAt(0))
        delete item;

    auto* none = new PickerRow(QStringLiteral("No word — just ") + CardKinds::raw(kind_).toUpper(), PickerRow::Glyph::none,
                               look::Palette::inkDim(), current_.isEmpty(), true, listBody_);
    QObject::connect(none, &QAbstractButton::clicked, this, [this] {
        if (pick_)
            pick_(QString());
    });
    listLayout_->addWidget(none);
    rows_.push_back(none);
    for (const QString& word : words_) {
        auto* row = new PickerRow(word, PickerRow::Glyph::none, look::Palette::ink(), word == current_, true, listBody_);
        // word is captured by value, because refill replaces words_ while the handlers live on
        // with their rows.
        QObject::connect(row, &QAbstractButton::clicked, this, [this, word] {
            if (pick_)
                pick_(word);
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(row, &QWidget::customContextMenuRequested, this, [this, row, word](const QPoint& at) {
            QMenu menu(row);
            QAction* remove = menu.addAction(removeTitle(word));
            // exec returns null when the menu is dismissed, which never equals remove, so the word
            // then stays. The position arrives in the row's coordinates and has to be mapped to
            // the screen.
            if (menu.exec(row->mapToGlobal(at)) == remove)
                removeWord(word);
        });
        listLayout_->addWidget(row);
        rows_.push_back(row);
    }
    // Takes up spare height, so the rows stay together at the top.
    listLayout_->addStretch(1);
    // words_ doesn't count the no-word row; listHeight adds it. Set on each rebuild, so the list
    // shrinks after a removal once it is under the cap.
    list_->setFixedHeight(listHeight(int(words_.size())));
}

} // namespace tolvane::ui
