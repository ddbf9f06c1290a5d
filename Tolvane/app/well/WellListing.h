#pragma once
#include "app/base/Ports.h"
#include "foundation/MediaClip.h"
#include "foundation/SourceCard.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

// The source well's clip list as plain values: which rows it lists and in
// what order, where the list stops on a huge card, the active row during a
// run, the banner, group headers, the preview list, and the selection the
// user makes with clicks and keys. The well painter draws its answers.
namespace tolvane::app::well {

enum class SortKey { name, size };

// Names as people read them: runs of digits by their value, letters without
// regard to case ("C2" before "C10"); a total order.
int naturalCompare(const QString& a, const QString& b);

// The list's order: the naming settings' sort key and direction. Sorting is
// remembered per source, keyed by the source's identity as well as its count
// and end clips, so a new drop of another folder that happens to share a
// name and a count never shows the previous drop's order.
class ClipSorter {
public:
    SortKey key() const { return key_; }
    bool ascending() const { return ascending_; }
    // The same key again flips the direction; another key sorts ascending.
    void sortBy(SortKey key);
    const std::vector<MediaClip>& sorted(const QUuid& sourceId, const std::vector<MediaClip>& clips);
private:
    using MemoKey = std::tuple<QUuid, size_t, QUuid, QUuid, SortKey, bool>;
    SortKey key_ = SortKey::name;
    bool ascending_ = true;
    std::optional<MemoKey> memoKey_;
    std::vector<MediaClip> memo_;
};

struct WellInputs {
    const SourceCard* card = nullptr;                  // none: the empty well
    const std::vector<MediaClip>* takeRows = nullptr;  // listed instead of the card's clips
    // Flagged files no clip stands for, listed after every clip under OTHER;
    // their ids are among flaggedIDs.
    const std::vector<MediaClip>* flaggedLoose = nullptr;
    ClipSorter* sorter = nullptr;                      // none: the clips as they stand
    QSet<QUuid> verifiedIDs;
    QSet<QUuid> flaggedIDs;
    // The clips of the takes the rewrap refused (verified, delivered as the
    // originals), and the takes that alone hold the card (0: the banner
    // does not speak of them).
    QSet<QUuid> refusedIDs;
    qint64 refusedTakes = 0;
    bool reportFiled = false; // the run's report lies on a drive: the banner may send the user to it
    std::optional<QString> qcLine;
    bool activeHighlight = false;
    QSet<QUuid> selectedIDs;
};

struct WellRow {
    MediaClip clip;
    QString group;          // "VIDEO", "AUDIO", "PHOTOS", "OTHER"
    bool groupHeader = false; // a header line comes before this row
};

struct ClipListing {
    static constexpr int everyRowUpTo = 2000;
    static constexpr int cappedRows = 1000;

    std::vector<WellRow> rows;   // every row, listed or not
    int listedCount = 0;         // rows drawn; the rest are summed up
    QString moreLine;            // "+ 1,500 more clips — …", empty when all are listed
    std::optional<int> activeIndex;
    bool groupHeaders = false;
    QString banner;              // red line over the list, empty for none
    bool bannerIsClipCheck = false;
    QStringList previewFiles;
    int previewIndex = 0;

    int indexOf(const QUuid& id) const;
    std::vector<QUuid> rowIds() const;
};

ClipListing listClips(const WellInputs& in);
// What of a listing the marks decide (the more line, the active row, the
// banner), told again from `in` over rows already listed from the same card,
// order and selection: a run moves the marks with every file that lands, and
// listing a big card's rows afresh each time cost the deck more than all else
// it does for a file.
void markListing(ClipListing& listing, const WellInputs& in);

// The empty well's faces.
enum class WellFace { lockup, scanning, clipList, dropGroups };
WellFace wellFace(bool hasSource, const QString& dropLabel, bool filesShape = false, bool hasDropGroups = false,
                  bool hasTakeRows = false);

// What the selection reports back to the deck.
struct SelectionEvents {
    std::function<void(int)> selectionChanged;
    std::function<void(const std::optional<MediaClip>&)> hoverClip;
    std::function<void()> focusList;
};

class WellSelection {
public:
    explicit WellSelection(SelectionEvents events = {}) : events_(std::move(events)) {}
    const QSet<QUuid>& selected() const { return selected_; }
    std::optional<QUuid> anchor() const { return anchor_; }
    int quickLookToggle() const { return qlToggle_; }

    void plainClick(const MediaClip& clip);
    void commandClick(const MediaClip& clip);
    void shiftClick(const MediaClip& clip, const std::vector<WellRow>& rows);
    void doubleClick(const MediaClip& clip);
    // True when handled: something is selected and there is something to show.
    bool spaceKey(const QStringList& previewFiles);
    // Arrow keys: +1 down, -1 up. False when the list is empty.
    bool step(int delta, const std::vector<WellRow>& rows);

private:
    SelectionEvents events_;
    QSet<QUuid> selected_;
    std::optional<QUuid> anchor_;
    int qlToggle_ = 0;
};

// Scrolls to the active row at most once every quarter second, and never
// while the pointer is over the list.
class ActiveRowFollow {
public:
    explicit ActiveRowFollow(const Clock& clock) : clock_(clock) {}
    bool shouldFollow(bool listHovered);
private:
    const Clock& clock_;
    std::optional<QDateTime> last_;
};

} // namespace tolvane::app::well
