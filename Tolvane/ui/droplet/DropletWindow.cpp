/*
 * Draws the droplet's small window and turns clicks, drops and typing into calls on the droplet
 * session. The session's phase decides nearly everything shown: the status text and its colour,
 * the main key's title and whether it can be pressed, and which fields can be edited. Changes in
 * the session or in the mirrored GO face lead to refresh, which sets up the child widgets again
 * and schedules a repaint; paintEvent draws the rest straight from session and mirror. Widgets and
 * painted text share one set of layout constants, so a change to one side has to be matched on the
 * other.
 */
#include "ui/droplet/DropletWindow.h"

#include "app/shell/ArcMirror.h"
#include "app/deck/KnobController.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "ui/instruments/GoKnobFace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>

namespace tolvane::ui {

using app::DropletSession;
using Kind = DropletSession::Phase::Kind;
using NameField = app::DropletNaming::NameField;

namespace {

// The window is always dark: the second value of each pair is the one drawn.
QColor windowFill() { return QColor(0x0E, 0x0E, 0x0E); }
QColor inkColor() { return QColor(0xEB, 0xEB, 0xEB); }
QColor quietInk() { return QColor(0xA4, 0xA4, 0xA4); }
QColor amber() { return QColor(255, 138, 46); }
QColor red() { return QColor(225, 0, 15); }

// Tracking is extra space between letters in pixels; at 0 the font's own spacing is left alone.
QFont face(const char* name, double size, double tracking = 0)
{
    QFont f = look::bundledFont(QString::fromLatin1(name), size);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// Web addresses and other remote URLs are dropped, so an empty list means the drag holds nothing
// usable, and the drop handlers test for just that.
QStringList localPaths(const QMimeData* data)
{
    QStringList out;
    if (!data)
        return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            out << url.toLocalFile();
    return out;
}

// Layout in points, top to bottom.
constexpr int headerTop = 26;
// The sum follows the header as painted: top margin 26, the 14 high caption, a gap of 3, the 20
// high name and a gap of 14, which gives 77. paintEvent places the name at headerTop + 17 to
// match.
constexpr int knobTop = 26 + 14 + 3 + 20 + 14;
constexpr int statusTop = knobTop + DropletWindow::knobSide + 12;
constexpr int rowHeight = 24;
constexpr int rowGap = 4;
// Two destination rows of 24, each with a gap of 4, put this 56 below statusTop.
constexpr int statusLineTop = statusTop + 2 * (rowHeight + rowGap);
constexpr int noteTop = statusLineTop + 50 + rowGap;
constexpr int namesTop = noteTop + 28 + rowGap;
constexpr int side = 22;

} // namespace

// Without a focus policy a click on a key leaves the keyboard focus where it was, for instance in
// a name field.
DropletKey::DropletKey(const QString& title, QColor color, QWidget* parent) : QAbstractButton(parent), color_(color)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void DropletKey::setColor(QColor c)
{
    color_ = c;
    update();
}

void DropletKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), 8, 8);
    // The body is a faint white veil over the window's dark fill, fainter still when disabled.
    p.fillPath(body, QColor(255, 255, 255, isEnabled() ? 26 : 10));
    QColor ink = color_;
    if (!isEnabled()) {
        ink = quietInk();
        ink.setAlphaF(0.5);
    }
    p.setPen(ink);
    p.setFont(face("Archivo-SemiBold", 13, 1));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// A well stands in for the text of a row that lacks its drive. It takes a drop through the dropped
// callback and a click through the ordinary button signal.
DropletWell::DropletWell(QWidget* parent) : QAbstractButton(parent)
{
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void DropletWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor edge = amber();
    edge.setAlphaF(0.6);
    QPen pen(edge, 1);
    pen.setDashPattern({3, 3});
    p.setPen(pen);
    // The half pixel inset centres the 1 wide pen on whole pixels and keeps the outline inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(amber());
    p.setFont(face("Archivo-Medium", 13));
    const QRect inner = rect().adjusted(8, 0, -8, 0);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, inner.width()));
}

// Qt delivers a drop only to a widget that accepted the drag on entry, so without this dropEvent
// would not run.
void DropletWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DropletWell::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Two drives dropped at once: the first is the one.
    if (dropped)
        dropped(paths.front());
    event->acceptProposedAction();
}

// Session and mirror are held by reference and must outlive the window. The child widgets are
// owned by the window as their Qt parent. refresh comes last because it touches every key, well
// and field made before it.
DropletWindow::DropletWindow(DropletSession& session, app::ArcMirror& mirror, std::function<void()> quit,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), mirror_(mirror), quit_fn_(std::move(quit))
{
    setObjectName(QStringLiteral("qv-droplet"));
    setWindowTitle(QStringLiteral("Tolvane Droplet"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Lets the corners outside the rounded body painted in paintEvent show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    setFixedSize(windowWidth, baseHeight);

    primary_ = new DropletKey(QStringLiteral("START"), inkColor(), this);
    quit_ = new DropletKey(QStringLiteral("QUIT"), amber(), this);
    openMain_ = new DropletKey(QStringLiteral("OPEN TOLVANE"), inkColor(), this);
    connect(primary_, &QAbstractButton::clicked, this, [this] { pressPrimary(); });
    connect(quit_, &QAbstractButton::clicked, this, [this] {
        if (quit_fn_)
            quit_fn_();
    });
    connect(openMain_, &QAbstractButton::clicked, this, [this] { session_.openMain(); });
    for (int i = 0; i < 2; ++i) {
        auto* well = new DropletWell(this);
        // The index is captured by value, so each well keeps its own lane after the loop has moved
        // on.
        well->dropped = [this, i](const QString& path) { session_.dropDrive(path, i); };
        connect(well, &QAbstractButton::clicked, this, [this, i] { session_.chooseDrive(i); });
        wells_[size_t(i)] = well;
        auto* field = new QLineEdit(this);
        field->setFont(face("Archivo-Medium", 13));
        field->setStyleSheet(QStringLiteral("QLineEdit{background:rgba(255,255,255,18);color:#EBEBEB;border:1px solid "
                                            "rgba(255,255,255,40);border-radius:6px;padding:2px 6px}"
                                            "QLineEdit:disabled{color:#7F7F7F}"));
        // Slot 0 is the client and slot 1 the project; nameField and refresh count on the same
        // order.
        const NameField f = i == 0 ? NameField::client : NameField::project;
        // textEdited fires for the user's typing but not for setText, so when refresh writes an
        // answer into the field it isn't sent back to the session.
        connect(field, &QLineEdit::textEdited, this, [this, f](const QString& t) { session_.answer(f, t); });
        names_[size_t(i)] = field;
    }
    connect(&session_, &DropletSession::changed, this, [this] { refresh(); });
    connect(&mirror_, &app::ArcMirror::faceChanged, this, [this] { refresh(); });
    refresh();
}

// Centres the window only when it is not on screen yet; one already showing keeps the place the
// user gave it and is just brought to the front.
void DropletWindow::showForward()
{
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(QWidget::width() / 2, this->height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

// Makes the window taller by perName for each name the session asks for, so two names add twice
// that. An unchanged height returns early and spares the move and repaint.
void DropletWindow::fit()
{
    const int h = baseHeight + perName * int(session_.askedNames().size());
    if (h == height())
        return;
    // The corner is noted before the resize and restored after it, so the window grows downwards
    // from the same spot.
    const QPoint topLeft = pos();
    setFixedSize(windowWidth, h);
    move(topLeft);
    // The keys are placed from the bottom edge and must be laid out again for the new height.
    layoutChildren();
    repaint();
}

QRectF DropletWindow::knobRect() const { return QRectF((windowWidth - knobSide) / 2.0, knobTop, knobSide, knobSide); }

// A line break in the returned text splits headline from hint; the status box in paintEvent is 50
// high and wraps long lines.
QString DropletWindow::statusText() const
{
    const auto& phase = session_.phase();
    switch (phase.kind) {
    case Kind::stopped:
    case Kind::finished:
        return phase.text;
    case Kind::needsDrive: {
        const auto& d = session_.droplet();
        const int n = phase.index;
        // The phase's index counts from 0 and is checked against the destinations before use. With
        // a name at hand, index 0 and a drive called Shuttle give "COPY 1 · SHUTTLE NOT FOUND";
        // without one the general texts below are used.
        if (d && n >= 0 && n < int(d->destinations.size()) && !d->destinations[size_t(n)].name.isEmpty()) {
            // The number is filled in before the name is joined on, so a drive name containing %1
            // is left as it is.
            const QString name = QStringLiteral("COPY %1 · ").arg(n + 1) + d->destinations[size_t(n)].name.toUpper();
            if (session_.notAnswering(n))
                return name + QStringLiteral(" NOT ANSWERING\nCheck its cable, or choose the drive this droplet should use for it");
            return name + QStringLiteral(" NOT FOUND\nChoose the drive this droplet should use for it");
        }
        if (session_.notAnswering(n))
            return QStringLiteral("COPY %1 · NOT ANSWERING\nCheck its cable, or choose the drive this droplet should use for it").arg(n + 1);
        return QStringLiteral("COPY %1 · CHOOSE A DRIVE\nThis computer remembers it for this droplet").arg(n + 1);
    }
    case Kind::checkPlaces:
        return QStringLiteral("MADE ON ANOTHER COMPUTER\nIt writes to the folders above — use them?");
    case Kind::idle:
        return session_.lookingForDrives() ? QStringLiteral("LOOKING FOR ITS DRIVES") : QString();
    case Kind::waitingForCard:
        return QStringLiteral("WAITING FOR CARD\nOr drop a card, folder or files here");
    case Kind::readingCard:
        return QStringLiteral("READING CARD");
    case Kind::confirm:
        // With a sample this shows the card, its file count and one file's name before and after,
        // on two lines; without one it is just READY.
        if (const auto& s = session_.sample())
            return s->card + QStringLiteral(" · %1 FILES\n").arg(s->files) + s->original + QStringLiteral(" → ") +
                   s->delivered;
        return QStringLiteral("READY");
    case Kind::running:
        // During a run the words come from the same face the knob is painted from, so the two
        // agree.
        return mirror_.face().label;
    }
    return {};
}

QColor DropletWindow::statusColor() const
{
    switch (session_.phase().kind) {
    case Kind::stopped:
        return red();
    case Kind::needsDrive:
    case Kind::checkPlaces:
        return amber();
    default:
        return inkColor();
    }
}

QString DropletWindow::primaryTitle() const
{
    switch (session_.phase().kind) {
    case Kind::stopped:
        return QStringLiteral("TRY AGAIN");
    case Kind::needsDrive:
        return QStringLiteral("CHOOSE DRIVE…");
    case Kind::checkPlaces:
        return QStringLiteral("USE FOLDERS");
    default:
        return QStringLiteral("START");
    }
}

// pressPrimary and refresh both ask here, so the key's look and its effect can't drift apart.
// START can be pressed only in the confirm phase, once the names are complete; while waiting,
// reading or running it is greyed.
bool DropletWindow::primaryEnabled() const
{
    switch (session_.phase().kind) {
    case Kind::stopped:
    case Kind::needsDrive:
    case Kind::checkPlaces:
        return true;
    case Kind::confirm:
        return session_.namesComplete();
    default:
        return false;
    }
}

bool DropletWindow::openMainEnabled() const { return session_.canOpenMain(); }

// Serves both the well and the painted row. The wells show the first branch; the painted rows use
// the later ones, since paintEvent skips a row whose well is visible.
QString DropletWindow::rowText(int index) const
{
    // While the drives are looked for, each row names its drive.
    if (session_.lacksDrive(index) && !session_.lookingForDrives()) {
        const QString label = session_.destinationLabel(index);
        return label.isEmpty() ? QStringLiteral("Drop a drive, or click") : label + QStringLiteral(" · drop or click");
    }
    // A droplet from elsewhere shows where it would write, not only its names.
    if (session_.phase().kind == Kind::checkPlaces) {
        // A lane with no located folder falls through to its plain label.
        if (const auto it = session_.located().find(index); it != session_.located().end())
            return it->second;
    }
    const QString label = session_.destinationLabel(index);
    return label.isEmpty() ? QStringLiteral("—") : label;
}

QLineEdit* DropletWindow::nameField(NameField field) const
{
    return names_[field == NameField::client ? 0 : 1];
}

void DropletWindow::pressPrimary()
{
    if (!primaryEnabled())
        return;
    switch (session_.phase().kind) {
    case Kind::stopped:
        // TRY AGAIN opens the same source afresh; when the session has none, the press does
        // nothing.
        if (const auto& source = session_.sourceURL())
            session_.open(*source);
        break;
    case Kind::needsDrive:
        // No lane is passed here, unlike a click on a well, which names its own.
        session_.chooseDrive(std::nullopt);
        break;
    case Kind::checkPlaces:
        session_.acceptPlaces();
        break;
    case Kind::confirm:
        session_.start();
        break;
    default:
        break;
    }
}

// Safe to call repeatedly: it derives every widget's state from the session and keeps nothing of
// its own.
void DropletWindow::refresh()
{
    primary_->setText(primaryTitle());
    primary_->setEnabled(primaryEnabled());
    openMain_->setEnabled(openMainEnabled());
    const Kind kind = session_.phase().kind;
    // Names can be changed from the wait for a card until the run starts; in other phases the
    // fields show their answers but are disabled.
    const bool editable = kind == Kind::waitingForCard || kind == Kind::readingCard || kind == Kind::confirm;
    for (int i = 0; i < 2; ++i) {
        wells_[size_t(i)]->setVisible(session_.lacksDrive(i) && !session_.lookingForDrives());
        wells_[size_t(i)]->setText(rowText(i));
        wells_[size_t(i)]->update();
        const NameField f = i == 0 ? NameField::client : NameField::project;
        const auto& asked = session_.askedNames();
        QLineEdit* field = names_[size_t(i)];
        field->setVisible(std::find(asked.begin(), asked.end(), f) != asked.end());
        field->setEnabled(editable);
        const auto answer = session_.answers().find(f);
        const QString shown = answer == session_.answers().end() ? QString() : answer->second;
        // setText moves the cursor to the end, so writing only a differing text keeps the cursor
        // in place while someone types in the middle of a name.
        if (field->text() != shown)
            field->setText(shown);
    }
    layoutChildren();
    update();
}

void DropletWindow::layoutChildren()
{
    const int inner = windowWidth - 2 * side;
    // The wells start 60 right of the margin, past the 52 wide COPY label and a gap of 8, right
    // where paintEvent puts the text of a row that has its drive.
    for (int i = 0; i < 2; ++i)
        wells_[size_t(i)]->setGeometry(side + 52 + 8, statusTop + i * (rowHeight + rowGap), inner - 60, rowHeight);
    int y = namesTop;
    // Each asked name takes 46: its label in the first 14, the field from 16 to 40, then a gap of
    // 6. paintEvent steps by the same 46 in the same order, which keeps label and field together.
    for (NameField f : session_.askedNames()) {
        nameField(f)->setGeometry(side, y + 16, inner, 24);
        y += 40 + 6;
    }
    const int h = height();
    const int keyWidth = (inner - 10) / 2;
    // The keys hang from the bottom edge: START and QUIT share a row 100 above it, OPEN TOLVANE
    // sits 56 above it.
    primary_->setGeometry(side, h - 20 - 36 - 8 - 36, keyWidth, 36);
    quit_->setGeometry(side + keyWidth + 10, h - 20 - 36 - 8 - 36, keyWidth, 36);
    openMain_->setGeometry(side, h - 20 - 36, keyWidth, 36);
}

void DropletWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), 18, 18);
    p.fillPath(body, windowFill());
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    // Header.
    p.setPen(quietInk());
    p.setFont(face("Archivo-SemiBold", 11, 2));
    p.drawText(QRect(20, headerTop, windowWidth - 40, 14), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("DROPLET"));
    const auto& d = session_.droplet();
    const QString name = d && !d->name.isEmpty() ? d->name : QStringLiteral("Tolvane");
    p.setPen(inkColor());
    p.setFont(face("Archivo-SemiBold", 16));
    const QRect nameBox(20, headerTop + 17, windowWidth - 40, 20);
    p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(name, Qt::ElideRight, nameBox.width()));

    // The run's GO face, as the deck shows it.
    const app::ArcFace& f = mirror_.face();
    app::KnobFaceValues knob;
    knob.state = f.state;
    // The mark is optional; without one the knob keeps its default of no verdict.
    if (f.mark)
        knob.verdictMark = app::verdictMarkNamed(*f.mark);
    knob.progress = f.progress;
    knob.runColor = f.runColor;
    knob.label = f.label;
    knob.pressed = pressed_;
    knob.serviceGold = f.serviceGold;
    // Being static, the cache lasts from one paint to the next and is shared by all windows of
    // this class.
    static KnobLayerCache cache;
    paintGoKnob(p, knobRect(), knob, KnobMotion::settled(knob), {}, &cache);

    // Destination rows.
    for (int i = 0; i < 2; ++i) {
        const int y = statusTop + i * (rowHeight + rowGap);
        p.setPen(quietInk());
        p.setFont(face("Archivo-SemiBold", 11, 1));
        p.drawText(QRect(side, y, 52, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("COPY %1").arg(i + 1));
        // The well covers this row and shows its text, so only the COPY label is painted.
        if (session_.lacksDrive(i) && !session_.lookingForDrives())
            continue;
        p.setPen(inkColor());
        p.setFont(face("Archivo-Medium", 13));
        const QRect box(side + 60, y, windowWidth - 2 * side - 60, rowHeight);
        // In this phase the row can be a folder path; cutting it in the middle keeps both the
        // beginning and the last folder readable.
        const Qt::TextElideMode elide = session_.phase().kind == Kind::checkPlaces ? Qt::ElideMiddle : Qt::ElideRight;
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(rowText(i), elide, box.width()));
    }
    // Status line and note.
    p.setPen(statusColor());
    p.setFont(face("Archivo-SemiBold", 13));
    p.drawText(QRect(side, statusLineTop, windowWidth - 2 * side, 50), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               statusText());
    p.setPen(quietInk());
    p.setFont(face("Archivo-Regular", 11));
    p.drawText(QRect(side, noteTop, windowWidth - 2 * side, 28), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, session_.note());
    // Name labels.
    int y = namesTop;
    for (NameField nf : session_.askedNames()) {
        p.setPen(amber());
        p.setFont(face("Archivo-SemiBold", 11, 1));
        p.drawText(QRect(side, y, windowWidth - 2 * side, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   nf == NameField::client ? QStringLiteral("CLIENT") : QStringLiteral("PROJECT"));
        y += 46;
    }
}

void DropletWindow::closeEvent(QCloseEvent* event)
{
    // The window stays; the program ends.
    event->ignore();
    if (quit_fn_)
        quit_fn_();
}

// The phase is tested again at the drop itself, since the session may have moved on after the drag
// entered. The return value tells dropEvent whether to accept.
bool DropletWindow::dropOnWindow(const QStringList& paths)
{
    if (session_.phase().kind != Kind::waitingForCard || paths.isEmpty())
        return false;
    session_.dropSources(paths);
    return true;
}

// Drags over a visible well go to the well first, which takes a drive; elsewhere on the window a
// drop means a card, folder or files.
void DropletWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (session_.phase().kind == Kind::waitingForCard && !localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DropletWindow::dropEvent(QDropEvent* event)
{
    if (dropOnWindow(localPaths(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropletWindow::mousePressEvent(QMouseEvent* event)
{
    const QPointF c = knobRect().center();
    const QPointF d = event->position() - c;
    // Only a circle of 0.3 times knobSide around the centre counts as the knob, which would be a
    // radius of 60 for a side of 200. Comparing squares avoids a square root.
    if (d.x() * d.x() + d.y() * d.y() <= (0.3 * knobSide) * (0.3 * knobSide)) {
        pressed_ = true;
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DropletWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that began on the knob ends here. The knob shows itself pressed in every phase, but
    // the release starts a run only in the confirm phase.
    if (pressed_) {
        pressed_ = false;
        update();
        if (session_.phase().kind == Kind::confirm)
            session_.start();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tolvane::ui
