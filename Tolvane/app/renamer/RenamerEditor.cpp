/*
 * Keeps the strip's drag state and the tray's typed words, and turns pointer, drop, click and
 * stepper input into calls on the naming model. Pointer moves set dropGap_ from the pill frames
 * last reported; a drop or a settled drag then goes through perform, which reads the text's prefix
 * and edits the model. Changes to the state drawn are announced by changed() after the fields are
 * set. Deferred steps go through later, whose tokens the editor owns in pending_.
 */
#include "app/renamer/RenamerEditor.h"

#include "naming/RenamerModel.h"

#include <QTimeZone>

#include <algorithm>

namespace tolvane::app::renamer {

RenamerEditor::RenamerEditor(RenamerModel& model, Scheduler& scheduler, std::function<void(Haptic)> haptic,
                             QObject* parent)
    : QObject(parent)
    , model_(model)
    , scheduler_(scheduler)
    , haptic_(std::move(haptic))
{
}

RenamerEditor::~RenamerEditor() = default;

const std::vector<SchemeItem>& RenamerEditor::scheme() const
{
    return model_.scheme();
}

void RenamerEditor::setPillFrames(PillFrames frames)
{
    // Equal frames end here without a signal, so a listener that lays out and reports the same
    // frames on each changed() does not start a loop.
    if (frames == pillFrames_)
        return;
    pillFrames_ = std::move(frames);
    emit changed();
}

void RenamerEditor::setStripWidth(double width)
{
    if (width == stripWidth_)
        return;
    stripWidth_ = width;
    emit changed();
}

bool RenamerEditor::clippedLeading() const
{
    if (pillFrames_.isEmpty())
        return false;
    double least = pillFrames_.cbegin()->left();
    for (const QRectF& f : pillFrames_)
        least = std::min(least, f.left());
    // One unit of slack: a left edge at -0.5 does not count as clipped.
    return least < -1;
}

bool RenamerEditor::clippedTrailing() const
{
    double most = 0;
    for (const QRectF& f : pillFrames_)
        most = std::max(most, f.right());
    return most > stripWidth_ + 1;
}

int RenamerEditor::gapFor(double x) const
{
    return gapIndex(x, scheme(), pillFrames_);
}

void RenamerEditor::setGap(std::optional<int> gap)
{
    if (gap == dropGap_)
        return;
    dropGap_ = gap;
    emit changed();
}

void RenamerEditor::later(int ms, std::function<void()> work)
{
    // A timer lives as long as its token; tokens of timers that have fired
    // are let go as new ones come.
    std::erase_if(pending_, [](const Pending& p) { return *p.done; });
    // Shared between the entry and the callback, because the entry moves when pending_ grows or is
    // thinned out.
    auto done = std::make_shared<bool>(false);
    pending_.push_back({done, scheduler_.after(ms, [done, work = std::move(work)] {
                            // Marked done only after the work: work that itself calls later must
                            // not have its own token erased while it still runs.
                            work();
                            *done = true;
                        })});
}

void RenamerEditor::haptic(Haptic h)
{
    if (haptic_)
        haptic_(h);
}

void RenamerEditor::dragEntered(double x)
{
    setGap(gapFor(x));
}

void RenamerEditor::dragMoved(double x)
{
    setGap(gapFor(x));
}

void RenamerEditor::dragLeft()
{
    setGap(std::nullopt);
}

void RenamerEditor::dropped(const QString& text, double x)
{
    const int gap = gapFor(x);
    setGap(std::nullopt);
    later(0, [this, text, gap] { perform(text, gap); });
}

void RenamerEditor::perform(const QString& text, int gap)
{
    const auto& items = scheme();
    std::optional<QUuid> anchor;
    // The gap becomes the id of the pill it stands before, so the model is told a place without an
    // index; a gap equal to the size leaves no anchor, which means the end.
    if (gap >= 0 && size_t(gap) < items.size())
        anchor = items[size_t(gap)].id();
    if (text.startsWith(u"SEP:")) {
        model_.addSeparator(text.mid(4), anchor);
    } else if (text.startsWith(u"CUSTOM:")) {
        const QString word = text.mid(7);
        model_.addCustomPill(word, anchor);
        // Only the first match goes, so a word committed twice stays once; a word dragged in from
        // another window may not be in the list at all.
        const qsizetype at = pendingCustoms_.indexOf(word);
        if (at >= 0) {
            pendingCustoms_.removeAt(at);
            emit changed();
        }
    } else {
        // Text that is no id parses to a null QUuid and is ignored.
        const QUuid id = QUuid::fromString(text);
        if (!id.isNull())
            model_.moveItem(id, anchor);
    }
}

void RenamerEditor::pillDragChanged(const QUuid& id, QPointF translation, QPointF location)
{
    // The fields are set directly rather than through setGap, so one move of the pointer emits
    // changed() once, with all four in step.
    draggingID_ = id;
    dragTranslation_ = translation;
    dropGap_ = gapFor(location.x());
    dragWillRemove_ = PillDrag::willRemove(translation.y());
    emit changed();
}

RenamerEditor::DragEnd RenamerEditor::pillDragEnded(const QUuid& id, QPointF translation, QPointF location,
                                                     QPointF predictedEnd)
{
    const bool flick = PillDrag::isFlick(predictedEnd.y(), location.y(), translation.y());
    const int count = int(scheme().size());
    // dropGap_ and dragWillRemove_ come from the last pillDragChanged, not from the arguments
    // here; without a gap the pill goes to the end.
    const int gap = dropGap_.value_or(count);
    const auto index = model_.indexOfItem(id);

    if (dragWillRemove_ || flick) {
        draggingID_.reset();
        dragTranslation_ = {};
        dropGap_.reset();
        dragWillRemove_ = false;
        haptic(Haptic::alignment);
        model_.removeItem(id);
        emit changed();
        return DragEnd::removed;
    }

    // The gaps on both sides of the pill leave it in place: at index 2, gaps 2 and 3 give no
    // haptic, gap 4 does. The index is the one from before the move.
    if (index && gap != int(*index) && gap != int(*index) + 1)
        haptic(Haptic::alignment);
    dragWillRemove_ = false;
    lastVelocity_ = PillDrag::releaseVelocity(translation, location, predictedEnd);
    dragTranslation_ = {};
    // The move happens as the spring starts; on a pill's own gap (or the one
    // after it) the model's order comes out as it was.
    perform(id.toString(QUuid::WithoutBraces), gap);
    // draggingID_ outlives the release so that the pill stays on top while it settles; the
    // comparison leaves a drag of another pill begun meanwhile alone.
    later(PillDrag::settleMs, [this, id] {
        if (draggingID_ == id) {
            draggingID_.reset();
            emit changed();
        }
    });
    later(0, [this] { setGap(std::nullopt); });
    emit changed();
    return DragEnd::settled;
}

void RenamerEditor::clickPill(const QUuid& id)
{
    const auto index = model_.indexOfItem(id);
    if (!index)
        return;
    // item refers into the model's list, so it is not read again once removeItem has run.
    const SchemeItem& item = scheme()[size_t(*index)];
    if (item.isSeparator()) {
        model_.removeItem(id);
        return;
    }
    if (item.isToken(TokenKind::custom))
        return;
    model_.togglePill(id);
}

void RenamerEditor::clickTraySeparator(const QString& text)
{
    model_.appendSeparator(text);
}

void RenamerEditor::toggleRename()
{
    model_.modifyRenameOn([](bool& on) { on = !on; });
    haptic(Haptic::levelChange);
}

void RenamerEditor::setCustomDraft(const QString& text)
{
    if (text == customDraft_)
        return;
    customDraft_ = text;
    emit changed();
}

bool RenamerEditor::draftCommittable() const
{
    // Spaces and tabs alone do not light the plus.
    for (const QChar c : customDraft_)
        if (c != u' ' && c != u'\t')
            return true;
    return false;
}

bool RenamerEditor::commitCustomDraft()
{
    // Only the ends are trimmed: "  two words " joins the tray as "two words".
    const QString word = customDraft_.trimmed();
    if (word.isEmpty())
        return false;
    pendingCustoms_.append(word);
    customDraft_.clear();
    emit changed();
    return true;
}

void RenamerEditor::discardPending(int index)
{
    if (index < 0 || index >= pendingCustoms_.size())
        return;
    pendingCustoms_.removeAt(index);
    emit changed();
}

void RenamerEditor::stepStart(int by)
{
    model_.setStartNumber(std::clamp<qint64>(model_.startNumber() + by, 1, 9999));
}

void RenamerEditor::stepPad(int by)
{
    model_.setPad(std::clamp<qint64>(model_.pad() + by, 1, 6));
}

void RenamerEditor::stepLetter(int by)
{
    model_.setAlpha(steppedLetter(model_.alpha(), by));
}

QString RenamerEditor::steppedLetter(const QString& letter, int k)
{
    // Letters count from A = 0, and an empty letter counts as A. "C" by 2 goes from 2 to 4, "E";
    // "Y" by 5 goes from 24 to 29, held at 25, "Z".
    const qint64 from = letter.isEmpty() ? 0 : qint64(letter.toUcs4().value(0)) - 65;
    const qint64 to = std::clamp<qint64>(from + k, 0, 25);
    return QString(QChar(char16_t(65 + to)));
}

QString RenamerEditor::startNumberText(qint64 start, qint64 pad)
{
    // At least two digits show even for a pad of 1, so 7 gives "#07"; a longer number is not cut,
    // so 123 gives "#123".
    const int digits = int(std::max<qint64>(pad, 2));
    return u'#' + QStringLiteral("%1").arg(start, digits, 10, QLatin1Char('0'));
}

QString RenamerEditor::startText() const
{
    return startNumberText(model_.startNumber(), model_.pad());
}

QString RenamerEditor::padText() const
{
    return QStringLiteral("PAD ") + QString::number(model_.pad());
}

QString RenamerEditor::letterText(const QString& runs) const
{
    if (runs.isEmpty() || runs == model_.alpha())
        return QStringLiteral("REEL ") + model_.alpha();
    return model_.alpha() + QStringLiteral(" → ") + runs;
}

QString RenamerEditor::dateKeyText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("MM-dd-yyyy"));
}

} // namespace tolvane::app::renamer
