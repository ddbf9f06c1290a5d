/*
 * Turns a card, the run's marks and the user's clicks into plain values that can be drawn.
 * listClips gathers the rows in group order, decides headers and the row cap, hands the rows to
 * markListing for the parts that depend on the marks, then builds the preview list. markListing
 * can also be run alone on a finished listing, since it resets what it sets and leaves the rows
 * untouched. The selection holds clip ids instead of row positions, so calls that need an order
 * take the current rows as an argument.
 */
#include "app/well/WellListing.h"

#include "app/words/DeckPhrases.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace tolvane::app::well {

// Names as people read them: runs of digits by their value, letters without
// regard to case ("C2" before "C10").
int naturalCompare(const QString& a, const QString& b)
{
    // Each name has its own position because matching digit runs may differ in length: "007" and
    // "7" are passed in one step.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            QStringView da = QStringView(a).mid(i, ie - i), db = QStringView(b).mid(j, je - j);
            // Zeros in front carry no value, but one digit stays so that "000" still compares as
            // 0. The runs are never converted to integers, so no length of run can overflow.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number: "10" has two digits and
            // beats "9" before any digit is compared.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded(), cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out while everything before matched, so the shorter one comes first: "Clip"
    // before "Clip 2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return a.compare(b); // equal but for case or leading zeros: a stable, total order
}

namespace {
QString filePath(const MediaClip& clip)
{
    // An empty result means the clip has no file to show, and listClips leaves it out of the
    // preview files. Text that is not a file URL, such as a bare path, is handed back unchanged.
    if (!clip.sourceURL)
        return {};
    const QUrl url(*clip.sourceURL);
    return url.isLocalFile() ? url.toLocalFile() : *clip.sourceURL;
}
} // namespace

void ClipSorter::sortBy(SortKey key)
{
    // Nothing has to clear the remembered order here: key and direction are part of the memo key,
    // so the next call to sorted() sees the difference.
    if (key_ == key) {
        ascending_ = !ascending_;
    } else {
        key_ = key;
        ascending_ = true;
    }
}

// The reference points at the sorter's own memo. A later call with another source, key or
// direction overwrites it, so it must not be kept across calls.
const std::vector<MediaClip>& ClipSorter::sorted(const QUuid& sourceId, const std::vector<MediaClip>& clips)
{
    // Null ids stand in for the end clips of an empty list, where front() and back() may not be
    // called.
    const MemoKey k{sourceId, clips.size(), clips.empty() ? QUuid() : clips.front().id,
                    clips.empty() ? QUuid() : clips.back().id, key_, ascending_};
    if (memoKey_ == k)
        return memo_;
    memo_ = clips;
    if (key_ == SortKey::name) {
        std::stable_sort(memo_.begin(), memo_.end(), [&](const MediaClip& a, const MediaClip& b) {
            const int c = naturalCompare(a.name, b.name);
            return ascending_ ? c < 0 : c > 0;
        });
    } else {
        // Descending order swaps the comparison instead of reversing the result, so clips of equal
        // size keep the card's order in both directions.
        std::stable_sort(memo_.begin(), memo_.end(), [&](const MediaClip& a, const MediaClip& b) {
            return ascending_ ? a.sizeGB < b.sizeGB : a.sizeGB > b.sizeGB;
        });
    }
    memoKey_ = k;
    return memo_;
}

int ClipListing::indexOf(const QUuid& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].clip.id == id)
            return int(i);
    return -1;
}

std::vector<QUuid> ClipListing::rowIds() const
{
    std::vector<QUuid> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows)
        ids.push_back(r.clip.id);
    return ids;
}

void markListing(ClipListing& out, const WellInputs& in)
{
    const int total = int(out.rows.size());
    out.moreLine.clear();
    if (total > ClipListing::everyRowUpTo) {
        // The wording speaks for the whole card, so every row is checked, drawn or not; a single
        // unverified one selects the weaker text.
        bool allVerified = !in.verifiedIDs.isEmpty();
        for (const auto& r : out.rows)
            if (!in.verifiedIDs.contains(r.clip.id)) {
                allVerified = false;
                break;
            }
        out.moreLine = QStringLiteral("+ ") + QLocale().toString(total - ClipListing::cappedRows)
            + (allVerified ? QStringLiteral(" more clips — all copied + verified, just not listed")
                           : QStringLiteral(" more clips — all loaded, just not listed"));
    }

    // The active row is the first one in list order that is neither verified nor flagged. It
    // counts over all rows, so it may lie past the drawn ones, and it stays unset once every row
    // is marked.
    out.activeIndex.reset();
    if (in.activeHighlight)
        for (int i = 0; i < total; ++i) {
            const QUuid& id = out.rows[size_t(i)].clip.id;
            if (!in.verifiedIDs.contains(id) && !in.flaggedIDs.contains(id)) {
                out.activeIndex = i;
                break;
            }
        }

    out.banner.clear();
    out.bannerIsClipCheck = false;
    // Only one banner shows: flagged files come before refused takes, and those before the clip
    // check's line. bannerIsClipCheck is set for the last case alone.
    if (!in.flaggedIDs.isEmpty()) {
        out.banner = QString::number(in.flaggedIDs.size())
                     + (in.reportFiled ? QStringLiteral(" FLAGGED — DETAILS IN THE SAVED REPORT")
                                       : QStringLiteral(" FLAGGED"));
    } else if (in.refusedTakes > 0 && !in.refusedIDs.isEmpty()) {
        out.banner = deck::phrase::takesAsOriginals(in.refusedTakes, in.reportFiled);
    } else if (in.qcLine) {
        out.banner = *in.qcLine;
        out.bannerIsClipCheck = true;
    }
}

ClipListing listClips(const WellInputs& in)
{
    ClipListing out;
    if (!in.card)
        return out;
    const SourceCard& card = *in.card;
    // Only a pointer is chosen here, to avoid copying the list twice. Take rows win over the
    // sorter and keep the order they arrive in.
    const std::vector<MediaClip>* video = &card.clips;
    if (in.takeRows)
        video = in.takeRows;
    else if (in.sorter)
        video = &in.sorter->sorted(card.id, card.clips);

    QSet<QUuid> photoIds, audioIds;
    for (const auto& c : card.imageClips)
        photoIds.insert(c.id);
    for (const auto& c : card.audioClips)
        audioIds.insert(c.id);
    // The group follows from the clip's id, not from the list it came from; an id in neither set
    // counts as video.
    auto groupOf = [&](const MediaClip& c) {
        if (photoIds.contains(c.id))
            return QStringLiteral("PHOTOS");
        if (audioIds.contains(c.id))
            return QStringLiteral("AUDIO");
        return QStringLiteral("VIDEO");
    };
    out.rows.reserve(video->size() + card.audioClips.size() + card.imageClips.size());
    for (const auto* list : {video, &card.audioClips, &card.imageClips})
        for (const auto& c : *list)
            out.rows.push_back({c, groupOf(c), false});
    if (in.flaggedLoose)
        for (const auto& c : *in.flaggedLoose)
            out.rows.push_back({c, QStringLiteral("OTHER"), false});

    QSet<QString> groups;
    for (const auto& r : out.rows)
        groups.insert(r.group);
    out.groupHeaders = groups.size() > 1;
    // A header stands wherever the group differs from the row before. A card with a single group
    // gets none.
    if (out.groupHeaders)
        for (size_t i = 0; i < out.rows.size(); ++i)
            out.rows[i].groupHeader = i == 0 || out.rows[i - 1].group != out.rows[i].group;

    const int total = int(out.rows.size());
    // At 2,000 rows all are drawn; at 2,001 only 1,000 are, and the more line speaks of the other
    // 1,001.
    out.listedCount = total <= ClipListing::everyRowUpTo ? total : ClipListing::cappedRows;
    // The rows must be complete by now, because the marks are worked out from them.
    markListing(out, in);

    // Both lists follow row order, so several selected clips are previewed as listed, not as
    // clicked.
    QStringList all, selected;
    std::optional<QUuid> firstSelected;
    for (const auto& r : out.rows) {
        const QString path = filePath(r.clip);
        if (!path.isEmpty())
            all << path;
        if (in.selectedIDs.contains(r.clip.id)) {
            if (!firstSelected)
                firstSelected = r.clip.id;
            if (!path.isEmpty())
                selected << path;
        }
    }
    // Two or more selected files limit the preview to themselves. With fewer, it holds every file
    // and opens at the selected one.
    if (selected.size() >= 2) {
        out.previewFiles = selected;
        out.previewIndex = 0;
    } else {
        out.previewFiles = all;
        out.previewIndex = 0;
        if (firstSelected) {
            const int i = out.indexOf(*firstSelected);
            const QString path = i < 0 ? QString() : filePath(out.rows[size_t(i)].clip);
            // The position is looked up among the files because rows without a path are missing
            // there: row 5 with two such rows above it is file 3. A clip without a path opens the
            // first file.
            const int at = path.isEmpty() ? -1 : int(all.indexOf(path));
            out.previewIndex = std::max(at, 0);
        }
    }
    return out;
}

WellFace wellFace(bool hasSource, const QString& dropLabel, bool filesShape, bool hasDropGroups, bool hasTakeRows)
{
    // Without a source only the label counts, and the other flags are ignored.
    if (!hasSource)
        return dropLabel.startsWith(QLatin1String("SCANNING")) ? WellFace::scanning : WellFace::lockup;
    if (filesShape && hasDropGroups && !hasTakeRows)
        return WellFace::dropGroups;
    return WellFace::clipList;
}

void WellSelection::plainClick(const MediaClip& clip)
{
    // Clicking the only selected clip deselects it and ends the hover. Within a larger selection
    // the same click narrows it to that clip.
    if (selected_.size() == 1 && selected_.contains(clip.id)) {
        selected_.clear();
        anchor_.reset();
        if (events_.selectionChanged)
            events_.selectionChanged(0);
        if (events_.hoverClip)
            events_.hoverClip(std::nullopt);
        return;
    }
    // Selection and anchor are set before any event goes out, so a handler that reads them sees
    // the new state.
    selected_ = {clip.id};
    anchor_ = clip.id;
    if (events_.focusList)
        events_.focusList();
    if (events_.selectionChanged)
        events_.selectionChanged(1);
    if (events_.hoverClip)
        events_.hoverClip(clip);
}

void WellSelection::commandClick(const MediaClip& clip)
{
    if (selected_.contains(clip.id))
        selected_.remove(clip.id);
    else
        selected_.insert(clip.id);
    // The anchor moves even when the click removed the clip, so the next shift-click ranges from
    // here.
    anchor_ = clip.id;
    if (events_.focusList)
        events_.focusList();
    if (events_.selectionChanged)
        events_.selectionChanged(int(selected_.size()));
}

void WellSelection::shiftClick(const MediaClip& clip, const std::vector<WellRow>& rows)
{
    std::optional<QUuid> start = anchor_;
    if (!start && !selected_.isEmpty())
        start = *selected_.cbegin();
    if (!start) {
        plainClick(clip);
        return;
    }
    // Positions are searched afresh because the rows may have been sorted or replaced since the
    // anchor was set. If either end is gone, the click counts as a plain one.
    int from = -1, to = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].clip.id == *start)
            from = int(i);
        if (rows[i].clip.id == clip.id)
            to = int(i);
    }
    if (from < 0 || to < 0) {
        plainClick(clip);
        return;
    }
    // The range replaces the selection and leaves the anchor alone: from row 2, a shift-click on 5
    // selects 2 to 5, and another on 3 then selects 2 to 3.
    selected_.clear();
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        selected_.insert(rows[size_t(i)].clip.id);
    if (events_.focusList)
        events_.focusList();
    if (events_.selectionChanged)
        events_.selectionChanged(int(selected_.size()));
}

void WellSelection::doubleClick(const MediaClip& clip)
{
    // A double click inside a larger selection keeps it, so the preview can still cover all of it.
    if (!selected_.contains(clip.id)) {
        selected_ = {clip.id};
        anchor_ = clip.id;
    }
    if (events_.focusList)
        events_.focusList();
    if (clip.sourceURL)
        ++qlToggle_;
}

bool WellSelection::spaceKey(const QStringList& previewFiles)
{
    if (selected_.isEmpty() || previewFiles.isEmpty())
        return false;
    // A count instead of a flag: two requests in a row still give different values.
    ++qlToggle_;
    return true;
}

bool WellSelection::step(int delta, const std::vector<WellRow>& rows)
{
    if (rows.empty())
        return false;
    // With none of the rows selected, down starts at the first row and up at the last.
    int target = delta > 0 ? 0 : int(rows.size()) - 1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (selected_.contains(rows[i].clip.id)) {
            // The move starts from the topmost selected row and stops at the ends: in ten rows,
            // down from index 9 stays at 9.
            target = std::clamp(int(i) + delta, 0, int(rows.size()) - 1);
            break;
        }
    const MediaClip& clip = rows[size_t(target)].clip;
    selected_ = {clip.id};
    anchor_ = clip.id;
    if (events_.selectionChanged)
        events_.selectionChanged(1);
    if (events_.hoverClip)
        events_.hoverClip(clip);
    return true;
}

bool ActiveRowFollow::shouldFollow(bool listHovered)
{
    if (listHovered)
        return false;
    const QDateTime now = clock_.now();
    // Only an accepted call restarts the wait, so a steady stream of calls still gets through. A
    // gap of exactly 250 ms is refused, 251 ms passes.
    if (last_ && last_->msecsTo(now) <= 250)
        return false;
    last_ = now;
    return true;
}

} // namespace tolvane::app::well
