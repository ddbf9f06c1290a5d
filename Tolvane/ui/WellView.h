#pragma once
#include "app/well/DropList.h"
#include "app/well/SizeColumn.h"
#include "app/well/TakeRows.h"
#include "app/well/WellListing.h"

#include <QHash>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace tolvane {
class UserDefaults;
}
namespace tolvane::app::well {
class MediaInfoRequest;
}

// The source well, painted: the lockup of an empty well, the scan word, and
// the seated source's clip list with its column header, banner, marks,
// selection, active row and the summary line of a huge card. All order,
// selection and words come from the well's models.
namespace tolvane::ui {

class PreviewWindow;
class ReadSpeedGlyph;
class WellPreview;

struct WellCallbacks {
    std::function<void()> activate;
    std::function<void(const QList<QUrl>&)> dropURLs;
    std::function<void(const std::optional<MediaClip>&)> hoverClip;
    std::function<void(int)> selectionChanged;
};

struct WellMarks {
    QSet<QUuid> verified;
    QSet<QUuid> flagged;
    QSet<QUuid> clipCheck;
    std::optional<QString> clipCheckLine;
    bool activeHighlight = false;           // a run copies: mark and follow the active row
    QHash<QUuid, QString> plannedNames;
    // A drop of loose files and folders marks its files by resolved path.
    QSet<QString> verifiedPaths;
    QSet<QString> flaggedPaths;
    bool reportFiled = false; // the run's report lies on a drive
    // Flagged files no clip stands for: rows of their own, their ids in
    // `flagged` too.
    std::vector<MediaClip> flaggedLoose;
    // The clips of the takes the rewrap refused, delivered as the originals,
    // and how many takes: they hold the card though every file verified.
    QSet<QUuid> refused;
    qint64 refusedTakes = 0;
    // While UNWRAP rewraps the card: one row per take, listed instead of
    // the card's video clips; empty: the card's clips are listed.
    std::vector<MediaClip> takeRows;

    // The takes' rows and the marks and names their movies give them; a
    // movie flagged, or named by the clip check, is marked on its take's
    // row, not on a row of its own.
    void showTakes(app::well::TakeRows takes);
};

class WellView : public QWidget {
    Q_OBJECT
public:
    // The SIZE column as drawn: the stored width, never narrower than a
    // size in the tens of gigabytes.
    double sizeWidth() const;
    WellView(UserDefaults& defaults, const app::Clock& clock, QWidget* parent = nullptr);
    ~WellView() override;

    void setSource(std::optional<SourceCard> card);
    // The card shared, not copied: a card of 100,000 files is a long copy,
    // and the deck's feeds hand the well the same card they keep.
    void setSource(std::shared_ptr<const SourceCard> card);
    const std::shared_ptr<const SourceCard>& source() const { return card_; }
    // The card as the deck holds it, shared: the one already held when it is
    // the same card, else a copy made once.
    static std::shared_ptr<const SourceCard> shared(const std::optional<SourceCard>& card,
                                                    const std::shared_ptr<const SourceCard>& held);
    static bool same(const std::optional<SourceCard>& card, const std::shared_ptr<const SourceCard>& held)
    {
        return card ? held && *card == *held : !held;
    }
    void setDropLabel(const QString& label);
    const QString& dropLabel() const { return dropLabel_; }
    void setMarks(WellMarks marks);
    void setRenameOn(bool on);
    void setCallbacks(WellCallbacks callbacks);
    void setAttention(bool on);
    bool attention() const { return attention_; }
    void setListHovered(bool on) { listHovered_ = on; }
    // Cards copied on this machine: from the third on the lockup is compact.
    void setCardsCopied(std::optional<qint64> count);
    // No glint sweeps the lockup's title while this is on.
    void setReduceMotion(bool on);
    // The dropped items of a source made of dropped files; shown instead of
    // the clip list while the source's shape is files.
    void setDropGroups(std::optional<std::vector<DropGroup>> groups);
    // What naming knows, for the RENAMED names of dropped files.
    void setDropNaming(app::well::DropNaming naming);
    bool showsDropList() const;
    const std::vector<app::well::DropRow>& dropRows() const { return dropRows_; }
    // The words of a header row of the drop's list: its title and second line.
    std::optional<app::well::ItemHeader> dropHeader(int index) const;
    const app::well::OpenItems& openItems() const { return openItems_; }
    void toggleItem(const QString& id);
    // "Clipfolio…": the first selected clip in the list's order goes to the
    // request, which reads it away from the UI thread. False when nothing
    // was asked (no selection, or that clip has no file).
    bool requestMediaInfo(app::well::MediaInfoRequest& request, bool runGoing) const;
    // The clips in the list's order: the clip list's rows, or a drop's clips.
    std::vector<MediaClip> clipsInListOrder() const;
    // The glint's progress now; none when no glint is drawn.
    std::optional<double> glintProgress() const;
    // The opacity of the attention glow now; none when it is not drawn.
    std::optional<double> glowOpacity() const;
    // The glint and glow redraw on this timer while either moves.
    bool animating() const { return glintFrame_.isActive(); }
    app::well::ClipSorter& sorter() { return sorter_; }
    app::well::WellSelection& selection() { return *selection_; }
    const app::well::ClipListing& listing() const { return listing_; }
    const WellMarks& marks() const { return marks_; }
    // How many times the rows were listed from the card; new marks alone
    // never list them again.
    qint64 listingsMade() const { return listingsMade_; }
    // The card's read-speed glyph in the bottom trailing corner, shown while a
    // source is seated.
    ReadSpeedGlyph* readGlyph() const { return readGlyph_; }
    // Where a row of a drop's list lies now, in the well's coordinates; empty
    // when it is scrolled away or there is no such row.
    QRectF dropRowRect(int index) const;
    // The preview window of the selected files; none until it first opened.
    PreviewWindow* previewWindow() const;
    // The selection one row down (+1) or up (−1), as the arrow keys move it;
    // the list of dropped items has no such steps.
    void stepSelection(int step);
    double scrollOffset() const { return scroll_; }
    void scrollToEnd();
    // The height one row takes.
    static constexpr double rowHeight = 25;

    QSize sizeHint() const override { return {560, 292}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void relist();
    app::well::WellInputs inputs();
    // The rows stand as listed: the same card, order and selection.
    bool listingStands() const;
    void listingMoved(std::optional<int> previousActive);
    double listTop() const;
    double contentHeight() const;
    void clampScroll();
    int rowAt(QPointF at) const;        // -1 outside the listed rows
    double rowY(int index) const;       // top of a row in widget coordinates
    void followActive(std::optional<int> previous);
    QRectF sizeDividerRect() const;
    void relistDrops();
    void paintDropRows(QPainter& p, double W, double markW, double sizeW);
    int dropRowAt(QPointF at) const;
    double dropRowHeight(const app::well::DropRow& row) const;
    QString bannerText() const;
    void updateGlintTimer();
    double referenceSeconds() const;
    void followPreview();

    UserDefaults& defaults_;
    const app::Clock& clock_;
    app::well::SizeColumn sizeColumn_;
    app::well::ClipSorter sorter_;
    std::unique_ptr<app::well::WellSelection> selection_;
    app::well::ActiveRowFollow follow_;
    WellCallbacks callbacks_;
    std::shared_ptr<const SourceCard> card_;
    QString dropLabel_ = QStringLiteral("DROP A CARD");
    WellMarks marks_;
    bool renameOn_ = false;
    bool attention_ = false;
    bool dropTargeted_ = false;
    bool listHovered_ = false;
    bool dividerHover_ = false;
    std::optional<double> dragFromX_;
    int hoverRow_ = -1;
    double scroll_ = 0;
    std::unique_ptr<WellPreview> preview_;
    ReadSpeedGlyph* readGlyph_ = nullptr;
    app::well::ClipListing listing_;
    // What the rows were listed from.
    const SourceCard* listedCard_ = nullptr;
    std::pair<app::well::SortKey, bool> listedOrder_{};
    QSet<QUuid> listedSelection_;
    qint64 listingsMade_ = 0;
    std::optional<qint64> cardsCopied_;
    bool reduceMotion_ = false;
    QTimer glintFrame_;
    std::optional<std::vector<DropGroup>> dropGroups_;
    app::well::DropNaming dropNaming_;
    app::well::DropListData dropData_;
    app::well::DropSortMemo dropMemo_;
    app::well::OpenItems openItems_;
    std::vector<app::well::DropRow> dropRows_;
    QStringList dropIds_;
    std::optional<QUuid> dropSourceId_;
    bool dropAppeared_ = false;
};

} // namespace tolvane::ui
