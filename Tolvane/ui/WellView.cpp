/*
 * Paints the source well and turns mouse, key and drag input into selection, sorting, scrolling
 * and callbacks. Input handlers change the sorter, the selection or the open items and then call
 * relist(), which rebuilds the cached rows that painting, hit testing and the preview read.
 * Setters that change only the look skip that and ask for a repaint. A card of dropped files with
 * groups has its own rows, and showsDropList() picks between the two lists throughout. Painting
 * and hit testing walk the rows with the same heights, so a height changed in one has to change in
 * the other.
 */
#include "ui/WellView.h"

#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "papers/SizeText.h"
#include "app/well/Lockups.h"
#include "app/well/MediaInfoRequest.h"
#include "ui/Lockups.h"
#include "ui/ReadSpeedGlyph.h"
#include "ui/WellPreview.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QWheelEvent>

#include <cmath>

namespace tolvane::ui {

using namespace app::well;

namespace {
const QColor headerInk(0xBA, 0xBA, 0xBA);
const QColor headerTop(0x3E, 0x3E, 0x3E);
const QColor bannerGround(0x2E, 0x2E, 0x2E);
const QColor hairline = QColor::fromRgbF(1, 1, 1, 0.09f);
const QColor primaryInk(0xEB, 0xEB, 0xEB);
const QColor secondaryInk(0xC5, 0xC5, 0xC5);
const QColor dimInk(0x90, 0x90, 0x90);
const QColor mutedInk(0xA4, 0xA4, 0xA4);
const QColor activeAccent(0x7B, 0x7B, 0x7B);
const QColor selectionFill(0x15, 0x48, 0x36);
const QColor verifiedGreen(0x3D, 0xAE, 0x3A);
const QColor flaggedRed(0xE1, 0x00, 0x0F);
const QColor dropRing(0x1F, 0x7A, 0x55);
const QColor lockupInk = QColor::fromRgbF(1, 1, 1, 0.3f);

constexpr double radius = 8;
constexpr double headerHeight = 30;
constexpr double bannerHeight = 30;
constexpr double topPad = 6;
// Counted into contentHeight(), so a long list scrolled to its end leaves 58 units free below its
// last row, where the read-speed glyph sits in the corner.
constexpr double bottomPad = 58;
constexpr double moreLineHeight = 36;

// Takes the font by value, so the caller's copy keeps its spacing. The amount is absolute, not a
// percentage of the letter width.
QFont tracked(QFont f, double t)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, t);
    return f;
}

void paintCheck(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(verifiedGreen);
    p.drawEllipse(c, 6.5, 6.5);
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{c + QPointF(-3, 0.2), c + QPointF(-0.8, 2.5), c + QPointF(3.2, -2.4)});
    p.restore();
}

void paintTriangle(QPainter& p, const QPointF& c)
{
    p.save();
    QPainterPath t;
    t.moveTo(c + QPointF(0, -6.5));
    t.lineTo(c + QPointF(7, 5.5));
    t.lineTo(c + QPointF(-7, 5.5));
    t.closeSubpath();
    p.setPen(QPen(flaggedRed, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(flaggedRed);
    p.drawPath(t);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(0, -2.5), c + QPointF(0, 1.2));
    // With a round cap a single point draws as a dot as wide as the pen, 1.6, which makes the foot
    // of the exclamation mark.
    p.drawPoint(c + QPointF(0, 3.5));
    p.restore();
}

void paintQDot(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(flaggedRed);
    p.drawEllipse(c, 6, 6);
    QFont f = look::bundledFont(QStringLiteral("Archivo-Bold"), 8);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(c.x() - 6, c.y() - 6, 12, 12), Qt::AlignCenter, QStringLiteral("Q"));
    p.restore();
}
// Shared by the painted lockup and its tooltip, so both name the same things. The list is built on
// the first call and returned by reference.
const QStringList& lockupNouns()
{
    static const QStringList nouns{QStringLiteral("CARD"), QStringLiteral("FOLDER"), QStringLiteral("FILES")};
    return nouns;
}
} // namespace

WellView::WellView(UserDefaults& defaults, const app::Clock& clock, QWidget* parent)
    : QWidget(parent), defaults_(defaults), clock_(clock), sizeColumn_(defaults), follow_(clock)
    , preview_(std::make_unique<WellPreview>(this))
{
    // The closure holds a bare this, which is fine because preview_ belongs to the well and goes
    // with it.
    preview_->onStep = [this](int step) { stepSelection(step); };
    readGlyph_ = new ReadSpeedGlyph(this);
    readGlyph_->hide();
    preview_->frames = &defaults_;
    glintFrame_.setInterval(app::well::Glint::frameMs);
    connect(&glintFrame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAcceptDrops(true);
    setMouseTracking(true);
    // Focus by click and by Tab; without focus the arrow and space keys would not reach
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(200);
    // Not a mere reset: this call creates selection_, which painting and the input handlers use
    // without a null check.
    setCallbacks({});
}

WellView::~WellView() = default;

// Replaces the selection object along with the callbacks, so whatever was selected is dropped. The
// event closures look into callbacks_ when they fire, and an unset callback is skipped.
void WellView::setCallbacks(WellCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    SelectionEvents events;
    events.selectionChanged = [this](int n) {
        if (callbacks_.selectionChanged)
            callbacks_.selectionChanged(n);
    };
    events.hoverClip = [this](const std::optional<MediaClip>& c) {
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(c);
    };
    events.focusList = [this] { setFocus(Qt::MouseFocusReason); };
    selection_ = std::make_unique<WellSelection>(std::move(events));
    // The new selection brings its own toggle counter. The preview has to learn it before relist()
    // passes it on, or the difference from the old counter could read as a request to open or
    // close.
    preview_->restart(selection_->quickLookToggle());
    relist();
}

// Returns the held pointer when the card has equal content, and a new one otherwise. Keeping the
// pointer matters because listingStands() compares addresses, not content; no card gives null.
std::shared_ptr<const SourceCard> WellView::shared(const std::optional<SourceCard>& card,
                                                   const std::shared_ptr<const SourceCard>& held)
{
    if (!card)
        return nullptr;
    if (held && *held == *card)
        return held;
    return std::make_shared<const SourceCard>(*card);
}

void WellView::setSource(std::optional<SourceCard> card)
{
    setSource(card ? std::make_shared<const SourceCard>(std::move(*card)) : nullptr);
}

void WellView::setSource(std::shared_ptr<const SourceCard> card)
{
    // The card is set first because everything after it, from the glyph's visibility to the rows
    // and the glint, is worked out from card_.
    card_ = std::move(card);
    readGlyph_->setVisible(card_ != nullptr);
    relist();
    updateGlintTimer();
}

void WellView::setCardsCopied(std::optional<qint64> count)
{
    // The deck hands the well its state on every change of a run: the same
    // again repaints nothing.
    if (count == cardsCopied_)
        return;
    cardsCopied_ = count;
    // The count can turn the lockup compact, and a compact lockup has no glint, so the need for
    // frames is decided anew.
    updateGlintTimer();
    update();
}

void WellView::setReduceMotion(bool on)
{
    if (on == reduceMotion_)
        return;
    reduceMotion_ = on;
    updateGlintTimer();
    update();
}

// Gives a value only when the glint may play: no card, attention on, motion allowed, and the
// full-size lockup showing. The painter and updateGlintTimer() both ask here, so frames and
// drawing follow the same conditions.
std::optional<double> WellView::glintProgress() const
{
    if (card_ || !attention_ || reduceMotion_ || app::well::lockupCompact(cardsCopied_)
        || wellFace(false, dropLabel_) != WellFace::lockup)
        return std::nullopt;
    return app::well::Glint::progress(app::well::Glint::phase(referenceSeconds()));
}

double WellView::referenceSeconds() const
{
    // Every glint and glow on screen runs in step: the phase comes from the clock alone.
    return look::AttentionGlow::secondsOf(clock_.now());
}

// Under reduced motion this still gives an opacity, so the glow stays visible; updateGlintTimer()
// just doesn't ask for frames on its account.
std::optional<double> WellView::glowOpacity() const
{
    if (!attention_)
        return std::nullopt;
    return look::AttentionGlow::opacity(referenceSeconds(), reduceMotion_);
}

// Has to run after each change to the card, the copied count, the label, attention or reduced
// motion, since any of them can start or end an animation. One timer serves both effects.
void WellView::updateGlintTimer()
{
    const bool glint = glintProgress().has_value();
    const bool glow = attention_ && !reduceMotion_;
    if (!glint && !glow) {
        glintFrame_.stop();
        return;
    }
    // When glint and glow run together the glint's interval is used, and the glow is repainted at
    // that pace too.
    const int interval = glint ? app::well::Glint::frameMs : look::AttentionGlow::frameMs;
    // A running timer with the right interval is left alone: start() would begin its wait again,
    // and setters called in quick succession could keep putting off the next frame.
    if (!glintFrame_.isActive() || glintFrame_.interval() != interval)
        glintFrame_.start(interval);
}

void WellView::setDropGroups(std::optional<std::vector<DropGroup>> groups)
{
    dropGroups_ = std::move(groups);
    // Rows refer to groups by index, so they must be rebuilt as soon as the groups are replaced;
    // old rows could point past the end of a shorter list.
    relist();
}

void WellView::setDropNaming(app::well::DropNaming naming)
{
    // clipFileName is only tested for being set. If either naming has one, the two count as
    // different and the well repaints, even when all the other fields match.
    const bool same = naming.renameOn == dropNaming_.renameOn && naming.plannedNames == dropNaming_.plannedNames
        && naming.previewNames == dropNaming_.previewNames && naming.shotNumbers == dropNaming_.shotNumbers
        && !naming.clipFileName && !dropNaming_.clipFileName;
    if (same)
        return;
    dropNaming_ = std::move(naming);
    update();
}

// Gate for the drop path: code that finds this true goes on to dereference card_ and dropGroups_
// without further checks, so it must not hold when either is missing.
bool WellView::showsDropList() const
{
    return card_
           && wellFace(true, dropLabel_, card_->shape == SourceShape::files, dropGroups_.has_value(), false)
                  == WellFace::dropGroups;
}

void WellView::relistDrops()
{
    // Forgets that the list was on screen but keeps the source and item ids, so the same items
    // shown again take the appeared() branch below and not the one for a new source.
    if (!showsDropList()) {
        dropRows_.clear();
        dropAppeared_ = false;
        return;
    }
    // Built again on each pass because it depends on the selection, which decides the preview
    // index.
    dropData_ = app::well::dropListData(*card_, selection_ ? selection_->selected() : QSet<QUuid>());
    QStringList ids;
    for (const auto& g : *dropGroups_)
        ids << g.id;
    // At most one branch runs. A card first shown with items a and b takes sourceChanged(); adding
    // c takes itemsChanged(); groups taken away and set again unchanged take appeared(). A relist
    // after a click on a header matches none of them, so what the user opened stays open.
    if (dropSourceId_ != card_->id) {
        openItems_.sourceChanged(ids, renameOn_);
        dropSourceId_ = card_->id;
    } else if (ids != dropIds_) {
        openItems_.itemsChanged(ids, renameOn_);
    } else if (!dropAppeared_) {
        openItems_.appeared(ids, renameOn_);
    }
    dropIds_ = ids;
    dropAppeared_ = true;
    dropRows_ = app::well::dropRows(card_->id, *dropGroups_, openItems_, dropMemo_, &sorter_);
}

void WellView::toggleItem(const QString& id)
{
    openItems_.toggle(id);
    // The open state decides which file rows exist, so a repaint alone would not do. This replaces
    // dropRows_, and references into it held by a caller are dead afterwards.
    relist();
}

// The drop list gives video, then audio, then image clips in the card's own order. The plain list
// gives all rows of the listing, including those past listedCount that are not drawn.
std::vector<MediaClip> WellView::clipsInListOrder() const
{
    std::vector<MediaClip> out;
    if (!card_)
        return out;
    if (showsDropList()) {
        for (const auto* list : {&card_->clips, &card_->audioClips, &card_->imageClips})
            out.insert(out.end(), list->begin(), list->end());
        return out;
    }
    for (const auto& row : listing_.rows)
        out.push_back(row.clip);
    return out;
}

bool WellView::requestMediaInfo(app::well::MediaInfoRequest& request, bool runGoing) const
{
    return request.request(clipsInListOrder(), selection_->selected(), runGoing);
}

QString WellView::bannerText() const
{
    // The drop list counts flagged paths from the marks, while the plain list carries a banner
    // made with its listing. Whether the text is empty also moves the rows, through listTop().
    if (showsDropList())
        return marks_.flaggedPaths.isEmpty() ? QString() : app::well::flaggedDropBanner(marks_.flaggedPaths.size(), marks_.reportFiled);
    return listing_.banner;
}

// The one source of row heights for the drop list. Painting, hit testing, dropRowRect() and
// contentHeight() all add these up, so clicks land on the row that is drawn there.
double WellView::dropRowHeight(const app::well::DropRow& row) const
{
    switch (row.kind) {
    case app::well::DropRow::Kind::header: return 40;
    case app::well::DropRow::Kind::file: return rowHeight;
    case app::well::DropRow::Kind::more: return moreLineHeight;
    }
    return rowHeight;
}

// Works the header out from the same inputs as paintDropRows(), so it matches what is on screen. A
// bad index or a row of another kind gives nothing.
std::optional<app::well::ItemHeader> WellView::dropHeader(int index) const
{
    if (!showsDropList() || index < 0 || index >= int(dropRows_.size())
        || dropRows_[size_t(index)].kind != app::well::DropRow::Kind::header)
        return std::nullopt;
    const DropGroup& group = (*dropGroups_)[size_t(dropRows_[size_t(index)].group)];
    return app::well::itemHeader(group, openItems_.isOpen(group.id), marks_.verifiedPaths, marks_.flaggedPaths,
                                 marks_.activeHighlight);
}

QRectF WellView::dropRowRect(int index) const
{
    if (!showsDropList() || index < 0 || index >= int(dropRows_.size()))
        return {};
    // Without a banner and unscrolled, row 0 starts at 30 + 6 = 36, and after a header of 40 the
    // next row starts at 76.
    double y = listTop() + topPad - scroll_;
    for (int i = 0; i < index; ++i)
        y += dropRowHeight(dropRows_[size_t(i)]);
    const QRectF row(0, y, width(), dropRowHeight(dropRows_[size_t(index)]));
    // Only a row in full view has a rectangle. Scrolled by 10, row 0 would start at 26, partly
    // under the 30-high column header, and the result is empty.
    return row.top() >= listTop() && row.bottom() <= height() ? row : QRectF();
}

void WellView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    readGlyph_->move(width() - 6 - ReadSpeedGlyph::side, height() - 4 - ReadSpeedGlyph::side);
}

int WellView::dropRowAt(QPointF at) const
{
    // Rows scrolled up lie beneath the column header and banner, so a point there must not reach
    // them.
    if (at.y() < listTop())
        return -1;
    double y = listTop() + topPad - scroll_;
    for (size_t i = 0; i < dropRows_.size(); ++i) {
        const double h = dropRowHeight(dropRows_[i]);
        // The lower bound is inside and the upper one outside, so a point on the border of two
        // rows belongs to the lower row alone.
        if (at.y() >= y && at.y() < y + h)
            return int(i);
        y += h;
        if (y > height())
            break;
    }
    return -1;
}

void WellView::setDropLabel(const QString& label)
{
    dropLabel_ = label;
    // The label can switch the empty well between scanning and lockup, and the glint plays on the
    // lockup only.
    updateGlintTimer();
    update();
}

// Folds the result for takes into the marks: the rows are replaced, the id sets are united, and a
// take's name overwrites a planned name already held for the same id.
void WellMarks::showTakes(app::well::TakeRows takes)
{
    takeRows = std::move(takes.rows);
    verified.unite(takes.verified);
    flagged.unite(takes.flagged);
    clipCheck.unite(takes.clipCheck);
    for (auto it = takes.names.cbegin(); it != takes.names.cend(); ++it)
        plannedNames.insert(it.key(), it.value());
    // Comes after the sets are united, so an id listed among the movies loses its flag whether it
    // was in these marks before or came with the takes. Its loose flagged row goes as well.
    if (!takes.movies.isEmpty()) {
        std::erase_if(flaggedLoose, [&](const MediaClip& row) { return takes.movies.contains(row.id); });
        for (const QUuid& movie : takes.movies)
            if (flagged.contains(movie)) // a set shared with the marks shown stays shared
                flagged.remove(movie);
    }
}

void WellView::setMarks(WellMarks marks)
{
    // Has to be compared before the next line moves the new marks over the old ones.
    const bool rowsMoved = marks.flaggedLoose != marks_.flaggedLoose || marks.takeRows != marks_.takeRows;
    marks_ = std::move(marks);
    if (rowsMoved || !listingStands()) {
        relist();
        return;
    }
    // Only the marks moved: a run moves them with every file that lands, and
    // the rows of a big card stand as listed.
    const std::optional<int> previous = listing_.activeIndex;
    // Updates the marks of the standing listing without rebuilding its rows. The drop list needs
    // nothing here, since its painting reads the path marks directly.
    app::well::markListing(listing_, inputs());
    listingMoved(previous);
}

void WellView::setRenameOn(bool on)
{
    const bool switched = on != renameOn_;
    renameOn_ = on;
    if (switched && showsDropList()) {
        // The open items must hear of the switch before relist(), which builds the rows from them.
        // renameOn_ is already new by then, because relistDrops() passes it on.
        openItems_.renamingSwitched(dropIds_, on);
        relist();
    }
    if (switched)
        update();
}

void WellView::setAttention(bool on)
{
    attention_ = on;
    updateGlintTimer();
    update();
}

double WellView::sizeWidth() const
{
    // The stored width, but never narrower than a size in the tens of
    // gigabytes in the well's own type: a narrower column cut the leading
    // digit off "12.8 GB".
    static const double widest =
        std::ceil(QFontMetricsF(look::plexMonoFont(13, look::Weight::regular)).horizontalAdvance(QStringLiteral("88.8 GB"))) + 4;
    // The floor applies to what is drawn and hit only; a narrower stored width is not overwritten
    // here.
    return std::max(sizeColumn_.width(), widest);
}

// Bundles what a listing is made from. The card, sorter, take rows and loose rows go in as
// pointers to members, so the result must be used before any of those change.
WellInputs WellView::inputs()
{
    WellInputs in;
    in.card = card_ ? &*card_ : nullptr;
    in.sorter = &sorter_;
    // Left unset when there are no take rows, so the listing sees no list instead of an empty one.
    if (!marks_.takeRows.empty())
        in.takeRows = &marks_.takeRows;
    in.verifiedIDs = marks_.verified;
    in.flaggedIDs = marks_.flagged;
    in.flaggedLoose = &marks_.flaggedLoose;
    in.refusedIDs = marks_.refused;
    in.refusedTakes = marks_.refusedTakes;
    in.reportFiled = marks_.reportFiled;
    in.qcLine = marks_.clipCheckLine;
    in.activeHighlight = marks_.activeHighlight;
    if (selection_)
        in.selectedIDs = selection_->selected();
    return in;
}

// Tells whether the rows still match the card, sort order and selection they were built from. The
// count guards the start, when no listing has been made yet. A setter that changes another input
// of the rows has to call relist() itself.
bool WellView::listingStands() const
{
    return listingsMade_ > 0 && listedCard_ == card_.get()
           && listedOrder_ == std::pair(sorter_.key(), sorter_.ascending())
           && listedSelection_ == (selection_ ? selection_->selected() : QSet<QUuid>());
}

void WellView::relist()
{
    // Taken before the listing is replaced, so that listingMoved() can tell whether the active row
    // changed.
    const std::optional<int> previous = listing_.activeIndex;
    const WellInputs in = inputs();
    listing_ = listClips(in);
    ++listingsMade_;
    // These three record what the rows were built from, for listingStands() to compare. They have
    // to be updated with each new listing, or setMarks() would keep stale rows or rebuild on every
    // call.
    listedCard_ = card_.get();
    listedOrder_ = {sorter_.key(), sorter_.ascending()};
    listedSelection_ = in.selectedIDs;
    // Before listingMoved(), because clamping needs the new drop rows' heights and the preview
    // needs their file list.
    relistDrops();
    listingMoved(previous);
}

void WellView::listingMoved(std::optional<int> previous)
{
    // Scrolls only when the active row is another one than before, so marks that change during the
    // same file leave the user's scroll position alone.
    if (!showsDropList() && listing_.activeIndex && listing_.activeIndex != previous)
        followActive(previous);
    // The list may have become shorter or the banner may have come or gone, so the old offset can
    // lie beyond the new end.
    clampScroll();
    update();
    followPreview();
}

void WellView::followPreview()
{
    if (!selection_)
        return;
    const bool drops = showsDropList();
    // The current toggle counter goes along on every call, and the bridge behind follow() decides
    // from it whether to open, close or just follow.
    preview_->follow(drops ? dropData_.previewFiles : listing_.previewFiles,
                     drops ? dropData_.previewIndex : listing_.previewIndex, selection_->quickLookToggle());
}

PreviewWindow* WellView::previewWindow() const
{
    return preview_->window();
}

void WellView::stepSelection(int step)
{
    // Arrow keys pressed in the preview window arrive here, and the drop list ignores them just as
    // it does in keyPressEvent().
    if (!card_ || showsDropList())
        return;
    if (selection_->step(step, listing_.rows))
        relist();
}

double WellView::listTop() const
{
    // 30 without a banner, 60 with one. Everything that places rows starts here, so a banner
    // pushes them all down together.
    return headerHeight + (bannerText().isEmpty() ? 0 : bannerHeight);
}

double WellView::contentHeight() const
{
    double h = topPad + bottomPad;
    if (showsDropList()) {
        for (const auto& row : dropRows_)
            h += dropRowHeight(row);
        return h;
    }
    // Only the first listedCount rows are drawn; the "more" line stands in for the rest. A row
    // that opens a group is 22 higher for the group's title.
    for (int i = 0; i < listing_.listedCount; ++i)
        h += rowHeight + (listing_.rows[size_t(i)].groupHeader ? 22 : 0);
    if (!listing_.moreLine.isEmpty())
        h += moreLineHeight;
    return h;
}

void WellView::clampScroll()
{
    const double room = height() - listTop();
    // With 900 of content in a well 430 high and no banner, room is 400 and the offset may run
    // from 0 to 500. If the content fits, the inner max makes the upper bound 0, which also keeps
    // it from falling below the lower bound, as std::clamp requires.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentHeight() - room));
}

// Gives the top of the row itself, below its own group title. Unscrolled and without a banner, a
// first row that opens a group starts at 30 + 6 + 22 = 58.
double WellView::rowY(int index) const
{
    double y = listTop() + topPad - scroll_;
    for (int i = 0; i < index && i < listing_.listedCount; ++i)
        y += rowHeight + (listing_.rows[size_t(i)].groupHeader ? 22 : 0);
    if (index < listing_.listedCount && listing_.rows[size_t(index)].groupHeader)
        y += 22;
    return y;
}

int WellView::rowAt(QPointF at) const
{
    if (at.y() < listTop())
        return -1;
    double y = listTop() + topPad - scroll_;
    for (int i = 0; i < listing_.listedCount; ++i) {
        // The title's height is skipped before the test, so a point on a group title matches no
        // row and the result is -1.
        if (listing_.rows[size_t(i)].groupHeader)
            y += 22;
        if (at.y() >= y && at.y() < y + rowHeight)
            return i;
        y += rowHeight;
        if (y > height())
            break;
    }
    return -1;
}

// Scrolls the active row to the middle of the list. The caller must have checked that there is an
// active index, since it is dereferenced at once.
void WellView::followActive(std::optional<int>)
{
    const int i = *listing_.activeIndex;
    if (i >= listing_.listedCount)
        return; // past the cap: nothing to scroll to
    if (!follow_.shouldFollow(listHovered_))
        return;
    const double room = height() - listTop();
    // Turns the position on screen into one within the content: a row at y 330, with offset 100
    // and list top 30, lies 400 down the content. The new offset can then be worked out without
    // the old one.
    const double rowTop = rowY(i) + scroll_ - listTop();
    // Half the free room goes above the row. Near either end this falls outside the allowed range,
    // and clampScroll() brings it back.
    scroll_ = rowTop - (room - rowHeight) / 2;
    clampScroll();
}

// The strip that can be grabbed is 9 wide though only 1 is painted. At width 500 with a size
// column of 80 it starts at 500 - 48 - 80 = 372. It overlaps the SIZE header, so mouse handlers
// must test it before sorting.
QRectF WellView::sizeDividerRect() const
{
    const double sizeLeft = width() - 8 - 40 - sizeWidth();
    return QRectF(sizeLeft, 0, 9, headerHeight);
}

// Paints from the back forward: ground, rows, column header, banner, then the edge, glow and drop
// ring. It reads the cached rows and rebuilds nothing, so a change to the rows needs relist()
// before update().
void WellView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    look::Glass::wellGround(p, r, radius);
    p.save();
    // Keeps rows, header and banner inside the rounded corners. The matching restore() lifts it
    // again for the edge, glow and ring.
    p.setClipPath(shape);

    if (!card_) {
        if (wellFace(false, dropLabel_) == WellFace::scanning) {
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 18), 1));
            p.setPen(lockupInk);
            p.drawText(r.adjusted(12, 0, -12, 0), Qt::AlignCenter, dropLabel_);
        } else {
            paintDropLockup(p, r, {dropLabel_, lockupNouns(), app::well::lockupCompact(cardsCopied_), glintProgress()});
        }
    } else {
        const double W = r.width();
        const double sizeW = sizeWidth();
        const bool anyQc = !marks_.clipCheck.isEmpty();
        // The wider column makes room for the Q dot beside the check mark. It applies to all rows
        // as soon as one clip has a clip check, so the names stay in line.
        const double markW = anyQc ? 36 : 22;
        auto nameColumns = [&](double markWidth) {
            const double left = 8 + markWidth + 6;
            // At width 500 with a size column of 80 and a mark column of 22, names run from 36 to
            // 364, ending 8 short of the size column.
            const double right = W - 8 - 40 - sizeW - 8;
            return std::pair{left, right};
        };

        // Rows.
        const QFont mono = look::plexMonoFont(13, look::Weight::regular);
        const QFontMetricsF mm(mono);
        p.save();
        // Keeps rows scrolled upward out of the header and banner area. Intersecting preserves the
        // rounded clip set before.
        p.setClipRect(QRectF(0, listTop(), W, r.height() - listTop()), Qt::IntersectClip);
        double y = listTop() + topPad - scroll_;
        const bool drops = showsDropList();
        if (drops)
            paintDropRows(p, W, 22, sizeW);
        for (int i = 0; !drops && i < listing_.listedCount && y < r.height(); ++i) {
            const WellRow& row = listing_.rows[size_t(i)];
            if (row.groupHeader) {
                if (y + 22 > listTop()) {
                    p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 13), 1.04));
                    p.setPen(headerInk);
                    p.drawText(QRectF(8, y + 4, W - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, row.group);
                    p.fillRect(QRectF(0, y + 21, W, 1), hairline);
                }
                // Advanced whether or not the title was drawn, as in rowAt(); otherwise the rows
                // below would shift while scrolling.
                y += 22;
            }
            if (y + rowHeight < listTop()) {
                y += rowHeight;
                continue;
            }
            const QRectF rowRect(0, y, W, rowHeight);
            const QUuid& id = row.clip.id;
            // Stripes follow the row's index and not its place on screen, so they move with the
            // rows when scrolling.
            if (i % 2 == 1)
                p.fillRect(rowRect, QColor::fromRgbF(1, 1, 1, 0.03f));
            if (selection_->selected().contains(id)) {
                p.setPen(Qt::NoPen);
                p.setBrush(selectionFill);
                p.drawRoundedRect(rowRect.adjusted(4, 0, -4, 0), 6, 6);
            }
            // Without an active row the optional is empty and equals no index. The faint fill goes
            // over the selection fill, so a row that is both still shows its selection.
            const bool active = listing_.activeIndex == i;
            if (active) {
                const QRectF hl = rowRect.adjusted(4, 0, -4, 0);
                p.setPen(Qt::NoPen);
                QColor a = activeAccent;
                a.setAlphaF(0.13f);
                p.setBrush(a);
                p.drawRoundedRect(hl, 6, 6);
                p.setBrush(activeAccent);
                p.drawRoundedRect(QRectF(hl.left(), hl.top(), 2, hl.height()), 1, 1);
            }
            // Mark, right-aligned in its column.
            const QPointF markAt(8 + markW - 8, y + rowHeight / 2);
            // A flagged or refused clip gets the triangle even when it is verified too, and the Q
            // dot appears only next to a check mark.
            if (marks_.flagged.contains(id) || marks_.refused.contains(id)) {
                paintTriangle(p, markAt);
            } else if (marks_.verified.contains(id)) {
                paintCheck(p, markAt);
                if (marks_.clipCheck.contains(id))
                    paintQDot(p, markAt - QPointF(14, 0));
            }
            auto [left, right] = nameColumns(markW);
            p.setFont(mono);
            const bool verified = marks_.verified.contains(id);
            if (renameOn_) {
                // The original name gets at most 160. With names running from 36 to 364, the new
                // name starts at 196 and has 168 left.
                const double orig = std::min(160.0, right - left);
                p.setPen(primaryInk);
                p.drawText(QRectF(left, y, orig - 6, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.clip.name, Qt::ElideMiddle, orig - 6));
                // A clip without a planned name yields an empty string, and its second column
                // stays blank.
                const QString renamed = marks_.plannedNames.value(id);
                p.setPen(secondaryInk);
                p.drawText(QRectF(left + orig, y, right - left - orig, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(renamed, Qt::ElideMiddle, right - left - orig));
            } else {
                p.setPen(verified ? verifiedGreen : active ? primaryInk : secondaryInk);
                p.drawText(QRectF(left, y, right - left, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.clip.name, Qt::ElideMiddle, right - left));
            }
            p.setPen(dimInk);
            // Sizes are kept in decimal gigabytes: 12.8 becomes 12,800,000,000 bytes. Rounding
            // guards against a product that lands just under the whole number, which a plain cast
            // would cut down by one.
            p.drawText(QRectF(W - 8 - 40 - sizeW, y, sizeW, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                       SizeText::text(qint64(std::llround(row.clip.sizeGB * 1e9))));
            y += rowHeight;
        }
        // y now stands below the last row drawn. If the loop stopped at the bottom edge, y is past
        // it and the line is left out.
        if (!drops && !listing_.moreLine.isEmpty() && y < r.height()) {
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 0.5));
            p.setPen(mutedInk);
            p.drawText(QRectF(0, y + 10, W, moreLineHeight - 20), Qt::AlignCenter, listing_.moreLine);
        }
        p.restore();

        // Column header strip.
        const QRectF header(0, 0, W, headerHeight);
        QLinearGradient g(header.topLeft(), header.bottomLeft());
        g.setColorAt(0, headerTop);
        g.setColorAt(1, bannerGround);
        p.fillRect(header, g);
        p.fillRect(QRectF(0, headerHeight - 1, W, 1), hairline);
        const QFont hf = tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 13), 1.04);
        const QFont chevron = look::bundledFont(QStringLiteral("Archivo-Bold"), 8);
        auto [left, right] = nameColumns(22);
        auto label = [&](const QString& text, const QRectF& cell, Qt::Alignment align, std::optional<SortKey> key) {
            p.setFont(hf);
            p.setPen(headerInk);
            p.drawText(cell, align | Qt::AlignVCenter, text);
            // Only the column that sorts the list gets a chevron. RENAMED passes no key, so it
            // never shows one.
            if (key && sorter_.key() == *key) {
                const double tw = QFontMetricsF(hf).horizontalAdvance(text);
                // A right-aligned label has its chevron beyond the cell's right edge, a
                // left-aligned one right after its text.
                const double cx = (align & Qt::AlignRight) ? cell.right() + 8 : cell.left() + tw + 8;
                const double cy = cell.center().y();
                p.setPen(QPen(headerInk, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // y grows downward, so -1 puts the middle point above the outer two: the chevron
                // points up for ascending and down for descending.
                const double s = sorter_.ascending() ? -1 : 1;
                p.drawPolyline(QPolygonF{QPointF(cx - 3, cy - 1.5 * s), QPointF(cx, cy + 1.5 * s), QPointF(cx + 3, cy - 1.5 * s)});
                Q_UNUSED(chevron);
            }
        };
        if (renameOn_) {
            const double orig = std::min(160.0, right - left);
            label(QStringLiteral("ORIGINAL"), QRectF(left, 0, orig, headerHeight), Qt::AlignLeft, SortKey::name);
            label(QStringLiteral("RENAMED"), QRectF(left + orig, 0, right - left - orig, headerHeight), Qt::AlignLeft, std::nullopt);
        } else {
            label(QStringLiteral("NAME"), QRectF(left, 0, right - left, headerHeight), Qt::AlignLeft, SortKey::name);
        }
        // The cell ends 12 short of the column to leave room for the chevron, which is centred 8
        // past the cell and so ends 1 inside the column.
        label(QStringLiteral("SIZE"), QRectF(W - 8 - 40 - sizeW, 0, sizeW - 12, headerHeight), Qt::AlignRight, SortKey::size);
        const QRectF div = sizeDividerRect();
        // Stays lit during a drag even if the pointer has left the strip.
        p.fillRect(QRectF(div.left(), (headerHeight - 14) / 2, 1, 14),
                   dividerHover_ || sizeColumn_.dragging() ? dimInk : hairline);

        // Banner.
        if (const QString banner = bannerText(); !banner.isEmpty()) {
            const QRectF b(0, headerHeight, W, bannerHeight);
            p.fillRect(b, bannerGround);
            double x = 8;
            // The Q dot marks a banner about clip checks in the plain list; the drop list's banner
            // is about flagged files and takes the triangle.
            if (!drops && listing_.bannerIsClipCheck) {
                paintQDot(p, QPointF(x + 6, b.center().y()));
                x += 18;
            } else {
                paintTriangle(p, QPointF(x + 7, b.center().y()));
                x += 20;
            }
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 1));
            p.setPen(flaggedRed);
            p.drawText(QRectF(x, b.top(), W - x - 8, b.height()), Qt::AlignLeft | Qt::AlignVCenter, banner);
        }
    }
    p.restore();

    look::Glass::insetEdge(p, r, radius);
    // The glow pulses every frame while the deck waits for a card: one
    // picture of the stroke laid down faded, where a stroke in each frame's
    // shade made a picture of the whole well per frame and pushed the deck's
    // other faces out of the pile.
    if (const auto glow = glowOpacity())
        look::AttentionGlow::paint(p, r, radius, *glow, reduceMotion_);
    if (dropTargeted_) {
        QPen pen(dropRing, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths, so with a pen of 2 the dashes are 6 long and the gaps
        // 4.
        pen.setDashPattern({3, 2});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius - 1, radius - 1);
    }
}

// Draws the rows of the drop list for paintEvent(), which has already set the clip below the
// header and banner. It may run only while showsDropList() holds, and y has to advance exactly as
// in dropRowAt().
void WellView::paintDropRows(QPainter& p, double W, double markW, double sizeW)
{
    using app::well::DropRow;
    const QFont mono = look::plexMonoFont(13, look::Weight::regular);
    const QFontMetricsF mm(mono);
    const double left = 8 + markW + 6, right = W - 8 - 40 - sizeW - 8;
    double y = listTop() + topPad - scroll_;
    // The names the deck plans for the clips stand in the RENAMED column
    // unless the naming brought its own.
    app::well::DropNaming naming = dropNaming_;
    if (naming.plannedNames.isEmpty())
        naming.plannedNames = marks_.plannedNames;
    for (const DropRow& row : dropRows_) {
        const double h = dropRowHeight(row);
        if (y > height())
            break;
        if (y + h < listTop()) {
            // A row out of sight above still has to move y on, or all later rows would be drawn
            // too high.
            y += h;
            continue;
        }
        const QRectF rowRect(0, y, W, h);
        const DropGroup& group = (*dropGroups_)[size_t(row.group)];
        if (row.kind == DropRow::Kind::more) {
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 0.5));
            p.setPen(mutedInk);
            p.drawText(rowRect.adjusted(0, 6, 0, -6), Qt::AlignCenter, row.moreLine);
        } else if (row.kind == DropRow::Kind::header) {
            const bool open = openItems_.isOpen(group.id);
            const auto head = app::well::itemHeader(group, open, marks_.verifiedPaths, marks_.flaggedPaths,
                                                    marks_.activeHighlight);
            if (row.position % 2 == 1)
                p.fillRect(rowRect, QColor::fromRgbF(1, 1, 1, 0.03f));
            p.fillRect(QRectF(0, rowRect.bottom() - 1, W, 1), hairline);
            const QPointF markAt(8 + markW - 8, rowRect.center().y());
            // One flagged file is enough for the triangle, which outranks the check for a fully
            // verified item.
            if (head.flagged > 0)
                paintTriangle(p, markAt);
            else if (head.allVerified)
                paintCheck(p, markAt);
            // Chevron, then the folder or the loose files' sheets.
            double x = 8 + markW;
            const QPointF c(x + 5, rowRect.center().y());
            p.save();
            p.setPen(QPen(dimInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (open)
                p.drawPolyline(QPolygonF{c + QPointF(-3.5, -1.8), c + QPointF(0, 1.8), c + QPointF(3.5, -1.8)});
            else
                p.drawPolyline(QPolygonF{c + QPointF(-1.8, -3.5), c + QPointF(1.8, 0), c + QPointF(-1.8, 3.5)});
            x += 16;
            p.setPen(QPen(mutedInk, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QPointF ic(x + 8, rowRect.center().y());
            if (group.isLoose) {
                p.drawRoundedRect(QRectF(ic.x() - 4, ic.y() - 6, 9, 11), 1.5, 1.5);
                p.drawRoundedRect(QRectF(ic.x() - 7, ic.y() - 3, 9, 11), 1.5, 1.5);
            } else {
                QPainterPath folder;
                folder.moveTo(ic + QPointF(-7.5, -5));
                folder.lineTo(ic + QPointF(-3, -5));
                folder.lineTo(ic + QPointF(-1.5, -3.5));
                folder.lineTo(ic + QPointF(7.5, -3.5));
                folder.lineTo(ic + QPointF(7.5, 5.5));
                folder.lineTo(ic + QPointF(-7.5, 5.5));
                folder.closeSubpath();
                p.drawPath(folder);
            }
            p.restore();
            x += 16 + 6;
            // With a mark column of 22, x is 30, then 46 after the chevron and 68 after the icon.
            // At width 500 and a size column of 80 that leaves 304 for the text.
            const double textW = W - 8 - 40 - sizeW - x;
            const QColor titleInk = head.titleInk == app::well::HeaderInk::verifiedGreen ? verifiedGreen : secondaryInk;
            p.setFont(mono);
            p.setPen(titleInk);
            p.drawText(QRectF(x, y + 3, textW, 17), Qt::AlignLeft | Qt::AlignVCenter,
                       mm.elidedText(head.title, Qt::ElideMiddle, textW));
            const QColor secondInk = head.secondInk == app::well::HeaderInk::verifiedGreen ? verifiedGreen : dimInk;
            const QString second = mm.elidedText(head.second, Qt::ElideMiddle, textW);
            p.setPen(secondInk);
            p.drawText(QRectF(x, y + 21, textW, 17), Qt::AlignLeft | Qt::AlignVCenter, second);
            if (!head.flaggedPart.isEmpty()) {
                p.setPen(flaggedRed);
                // Starts where the second line ends, so the measured text must be the elided one
                // that was drawn, in the same font.
                p.drawText(QRectF(x + mm.horizontalAdvance(second), y + 21, textW, 17), Qt::AlignLeft | Qt::AlignVCenter,
                           head.flaggedPart);
            }
            p.setPen(dimInk);
            p.drawText(QRectF(W - 8 - 40 - sizeW, y, sizeW, h), Qt::AlignRight | Qt::AlignVCenter, head.size);
        } else {
            // A dropped file may have no clip. It still gets its stripe, mark, name and size, but
            // it can't appear selected.
            const auto clip = dropData_.clipByPath.constFind(row.file.path);
            const bool hasClip = clip != dropData_.clipByPath.cend();
            const bool selected = hasClip && selection_->selected().contains(clip->id);
            // Marks here are looked up by resolved path, not by clip id as in the plain list,
            // while the clip is found by the path as dropped.
            const bool flagged = marks_.flaggedPaths.contains(row.file.resolved);
            const bool verified = !flagged && marks_.verifiedPaths.contains(row.file.resolved);
            if (row.position % 2 == 1)
                p.fillRect(rowRect, QColor::fromRgbF(1, 1, 1, 0.03f));
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(selectionFill);
                p.drawRoundedRect(rowRect.adjusted(4, 0, -4, 0), 6, 6);
            }
            const QPointF markAt(8 + markW - 8, rowRect.center().y());
            if (flagged)
                paintTriangle(p, markAt);
            else if (verified)
                paintCheck(p, markAt);
            p.setFont(mono);
            if (renameOn_) {
                const double orig = std::min(160.0, right - left);
                p.setPen(primaryInk);
                p.drawText(QRectF(left, y, orig - 6, h), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.file.inner, Qt::ElideMiddle, orig - 6));
                // No new name for the path leaves the RENAMED column blank.
                const auto renamed = app::well::newNameForPath(row.file.path, dropData_.clipByPath, naming);
                p.setPen(secondaryInk);
                p.drawText(QRectF(left + orig, y, right - left - orig, h), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(renamed.value_or(QString()), Qt::ElideMiddle, right - left - orig));
            } else {
                p.setPen(verified ? verifiedGreen : secondaryInk);
                p.drawText(QRectF(left, y, right - left, h), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.file.inner, Qt::ElideMiddle, right - left));
            }
            p.setPen(dimInk);
            p.drawText(QRectF(W - 8 - 40 - sizeW, y, sizeW, h), Qt::AlignRight | Qt::AlignVCenter,
                       SizeText::text(row.file.bytes));
        }
        y += h;
    }
}

// The order of the tests matters: the divider lies inside the header, and the header lies above
// the rows. With no card the whole well acts as one button.
void WellView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (!card_) {
        if (callbacks_.activate)
            callbacks_.activate();
        return;
    }
    const QPointF at = e->position();
    if (sizeDividerRect().contains(at)) {
        // A set value means a drag is under way. Screen coordinates are kept, so mouseMoveEvent()
        // can take the distance against the same origin.
        dragFromX_ = e->globalPosition().x();
        return;
    }
    if (at.y() < headerHeight) {
        const double sizeLeft = width() - 8 - 40 - sizeWidth();
        // The last 48 on the right belong to no column. With renaming on, name sorting takes
        // clicks only up to 8 + 22 + 6 + 160 = 196, so a click on RENAMED changes no order.
        if (at.x() >= sizeLeft && at.x() < width() - 48)
            sorter_.sortBy(SortKey::size);
        else if (at.x() < sizeLeft && (!renameOn_ || at.x() < 8 + 22 + 6 + 160))
            sorter_.sortBy(SortKey::name);
        relist();
        return;
    }
    if (showsDropList()) {
        const int d = dropRowAt(at);
        if (d < 0)
            return;
        const auto& row = dropRows_[size_t(d)];
        if (row.kind == app::well::DropRow::Kind::header) {
            // Returns right after, because the toggle rebuilds dropRows_ and leaves row dangling.
            // The id itself lives in dropGroups_, which a relist does not touch.
            toggleItem((*dropGroups_)[size_t(row.group)].id);
            return;
        }
        // A dropped file without a clip takes no clicks; these rows have no shift-click.
        const auto clip = row.kind == app::well::DropRow::Kind::file ? dropData_.clipByPath.constFind(row.file.path)
                                                                     : dropData_.clipByPath.cend();
        if (clip == dropData_.clipByPath.cend())
            return;
        // On macOS Qt reports the Command key as ControlModifier, so the same test serves there.
        if (e->modifiers() & Qt::ControlModifier)
            selection_->commandClick(*clip);
        else
            selection_->plainClick(*clip);
        relist();
        return;
    }
    const int i = rowAt(at);
    if (i < 0)
        return;
    // A reference into the listing, so it may be used only up to the relist() at the end, which
    // replaces the rows.
    const MediaClip& clip = listing_.rows[size_t(i)].clip;
    if (e->modifiers() & Qt::ShiftModifier)
        selection_->shiftClick(clip, listing_.rows);
    else if (e->modifiers() & Qt::ControlModifier)
        selection_->commandClick(clip);
    else
        selection_->plainClick(clip);
    relist();
}

void WellView::mouseMoveEvent(QMouseEvent* e)
{
    if (dragFromX_) {
        // Passes the whole distance since the press, not the step since the last move. The return
        // below keeps hover and tooltips still during a drag.
        sizeColumn_.dragged(e->globalPosition().x() - *dragFromX_);
        update();
        return;
    }
    const bool overDivider = card_ && sizeDividerRect().contains(e->position());
    if (overDivider != dividerHover_) {
        dividerHover_ = overDivider;
        if (overDivider)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        setToolTip(overDivider ? QStringLiteral("Drag to size the SIZE column · double-click to reset") : QString());
        update();
    }
    // Only the compact lockup gets a tooltip; in other empty states it is cleared.
    if (!card_) {
        const bool compact = app::well::lockupCompact(cardsCopied_) && wellFace(false, dropLabel_) == WellFace::lockup;
        setToolTip(compact ? app::well::dropLockupHelp(dropLabel_, lockupNouns()) : QString());
    }
    if (showsDropList()) {
        const int d = dropRowAt(e->position());
        // Moves within one row end here, so the hover callback hears of each change of row once
        // and not of every pixel.
        if (d == hoverRow_)
            return;
        hoverRow_ = d;
        std::optional<MediaClip> clip;
        QString help;
        if (d >= 0) {
            const auto& row = dropRows_[size_t(d)];
            if (row.kind == app::well::DropRow::Kind::file)
                if (auto it = dropData_.clipByPath.constFind(row.file.path); it != dropData_.clipByPath.cend())
                    clip = *it;
            if (row.kind == app::well::DropRow::Kind::header)
                help = openItems_.isOpen((*dropGroups_)[size_t(row.group)].id) ? QStringLiteral("Click to close")
                                                                            : QStringLiteral("Click to list this item's files");
        }
        // The divider's own tooltip was set above and must not be wiped by an empty or row help
        // text.
        if (!overDivider)
            setToolTip(help);
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(clip);
        return;
    }
    // With no card this is -1, so a row still hovered from a card since removed is reported as
    // left.
    const int row = card_ ? rowAt(e->position()) : -1;
    if (row != hoverRow_) {
        hoverRow_ = row;
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(row < 0 ? std::nullopt : std::optional(listing_.rows[size_t(row)].clip));
    }
}

void WellView::mouseReleaseEvent(QMouseEvent*)
{
    // Clicks act on the press, so a release matters only for ending a column drag.
    if (dragFromX_) {
        dragFromX_.reset();
        sizeColumn_.dragEnded();
        update();
    }
}

// Qt sends the second press of a double click here and not to mousePressEvent(). The first click
// has already done its part, so this handles only what the second one adds.
void WellView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!card_)
        return;
    if (sizeDividerRect().contains(e->position())) {
        // The first click's press and release began and ended a drag, so the reset has the last
        // word on the width.
        sizeColumn_.reset();
        update();
        return;
    }
    if (showsDropList()) {
        const int d = dropRowAt(e->position());
        if (d < 0)
            return;
        const auto& row = dropRows_[size_t(d)];
        if (row.kind == app::well::DropRow::Kind::header) {
            toggleItem((*dropGroups_)[size_t(row.group)].id); // the pair's second click
            return;
        }
        const auto clip = row.kind == app::well::DropRow::Kind::file ? dropData_.clipByPath.constFind(row.file.path)
                                                                     : dropData_.clipByPath.cend();
        if (clip == dropData_.clipByPath.cend())
            return;
        selection_->doubleClick(*clip);
    } else {
        const int i = rowAt(e->position());
        if (i < 0)
            return;
        selection_->doubleClick(listing_.rows[size_t(i)].clip);
    }
    relist();
}

void WellView::scrollToEnd()
{
    // Deliberately past the end: clampScroll() cuts it back to the largest offset allowed.
    scroll_ = contentHeight();
    clampScroll();
    update();
}

void WellView::wheelEvent(QWheelEvent* e)
{
    // A common wheel notch is 120 and moves three rows. Finer devices send less, so 40 moves one
    // row. Turning away from the user is positive and scrolls toward the top.
    scroll_ -= e->angleDelta().y() / 120.0 * rowHeight * 3;
    clampScroll();
    update();
}

void WellView::keyPressEvent(QKeyEvent* e)
{
    if (!card_) {
        QWidget::keyPressEvent(e);
        return;
    }
    bool handled = false;
    const bool drops = showsDropList();
    // Binds to the cached list without copying it, so it must be read before relist() replaces
    // that list.
    const QStringList& previewFiles = drops ? dropData_.previewFiles : listing_.previewFiles;
    // The list of dropped items has no arrow keys of its own.
    if (!drops && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
        handled = selection_->step(e->key() == Qt::Key_Down ? 1 : -1, listing_.rows);
    } else if (e->key() == Qt::Key_Space) {
        handled = selection_->spaceKey(previewFiles);
    }
    if (!handled) {
        // Hands on keys not used here, such as an arrow that moved nothing, so a parent widget can
        // still get them.
        QWidget::keyPressEvent(e);
        return;
    }
    // Shows the new selection and, through followPreview(), passes on the toggle counter, which is
    // how the space key reaches the preview window.
    relist();
}

void WellView::enterEvent(QEnterEvent*)
{
    // followActive() asks for this before scrolling, so that following can take the pointer into
    // account.
    listHovered_ = true;
}

void WellView::leaveEvent(QEvent*)
{
    listHovered_ = false;
    if (dividerHover_) {
        dividerHover_ = false;
        unsetCursor();
    }
    if (hoverRow_ >= 0) {
        // Forgetting the row makes a return to the same one count as a change, so its clip is
        // reported again.
        hoverRow_ = -1;
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(std::nullopt);
    }
}

void WellView::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag without URLs is not accepted, so the ring stays off and no drop follows. Whether the
    // files are local is checked only at the drop.
    if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        dropTargeted_ = true;
        update();
    }
}

void WellView::dragLeaveEvent(QDragLeaveEvent*)
{
    dropTargeted_ = false;
    update();
}

void WellView::dropEvent(QDropEvent* e)
{
    // A drop comes without a leave event, so the ring has to be cleared here as well.
    dropTargeted_ = false;
    update();
    QList<QUrl> files;
    // Only local files are handed on. If none remain, as when a web link is dropped, the callback
    // is not called.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            files << u;
    e->acceptProposedAction();
    if (!files.isEmpty() && callbacks_.dropURLs)
        callbacks_.dropURLs(files);
}

} // namespace tolvane::ui
