#pragma once
#include "app/lanes/LaneSignals.h"
#include "app/lanes/LaneWords.h"
#include "app/lanes/RecentDestinations.h"

#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QMenu;

#include <functional>
#include <memory>

// One destination lane, painted: the glass bay, the drive's meter with the
// incoming band and the landed cells, the lane's words, the speed glyph, the
// clear button, the recents menu of an empty bay and the run's signals. It
// holds no engine state: the lane list hands it plain values and receives
// every intent through the callbacks.
namespace tolvane::ui {

class ReadSpeedGlyph;

struct LaneCallbacks {
    std::function<void()> activate;            // choose a drive
    std::function<void(const QUrl&)> dropURL;  // the first dropped item only
    std::function<void()> retest;
    std::function<void()> stopTest;
    std::function<void()> clearLane;           // the drive stays mounted
    std::function<void()> ejectDrive;          // runs off the UI thread; the lane shows "EJECTING…"
    std::function<void(const QString&)> pickRecent;
    std::function<void(const QString&)> forgetRecent;
    std::function<void()> clearRecents;
    std::function<void(const QString&)> journal; // the run journal, for speed-glyph clicks
};

class LaneView : public QWidget {
    Q_OBJECT
public:
    LaneView(DestinationRole role, app::Scheduler& scheduler, const app::Clock& clock, QWidget* parent = nullptr);
    ~LaneView() override;

    void setInputs(const app::lanes::LaneInputs& in);
    const app::lanes::LaneInputs& inputs() const { return in_; }
    // Whether the fill is still sliding in, so the lane draws frames of its
    // own whatever it is handed.
    bool sliding() const { return frame_.isActive(); }
    // The seated drive's path line: its folder below the mount that holds
    // it; none without a drive.
    std::optional<app::lanes::PathLine> pathLineShown() const;
    void setCallbacks(LaneCallbacks callbacks);
    void setHealthWord(std::optional<app::lanes::HealthWord> word);
    void setAttention(bool on);
    // The attention glow's opacity as drawn now; none while the lane asks
    // for nothing.
    std::optional<double> glowOpacity() const;
    bool glowPulsing() const { return glowFrame_.isActive(); }
    void setReduceMotion(bool on);
    void setRecentOffers(std::vector<app::lanes::RecentOffer> offers);
    const std::vector<app::lanes::RecentOffer>& recentOffers() const { return offers_; }
    // Cards copied on this machine: from the third on the empty bay's lockup
    // is compact, its words in a tooltip.
    void setCardsCopied(std::optional<qint64> count);
    // Eject runs elsewhere; the lane says so until the host reports back.
    void setEjecting(bool on);
    bool ejecting() const { return ejecting_; }
    // "Eject Drive": hands the eject to the host and shows "EJECTING…" at
    // once; a second request while one runs, or any while copying, is ignored.
    void requestEject();
    void setDropTargeted(bool on); // for pictures; drags set it themselves
    // A drop's file URLs: only the first counts, and a link counts as the
    // folder it points at. True when the drop was taken.
    bool takeDrop(const QList<QUrl>& urls);

    // The lane's own view state, exposed for tests.
    const app::lanes::LaneSignals& signalState() const { return *signals_; }
    QStringList contextMenuItems() const;
    // The remembered-drives menu as the chevron of an empty bay opens it;
    // none when it offers nothing (a seated lane, no offers, no pick callback).
    std::unique_ptr<QMenu> recentsMenu();
    // Where the chevron sits; empty while the bay shows none.
    QRectF recentsButtonArea() const;
    QRectF clearButtonArea() const { return in_.drive && !in_.isCopying ? clearButtonRect() : QRectF(); }

    QSize sizeHint() const override { return {520, 112}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void feedGlyph();
    void syncGlowFrame();
    void paintDriveIcon(QPainter& p, const QRectF& r);
    void feedSignals();
    // The mount holding the seated drive's folder, looked up once per folder.
    QString mountLookedUpFor_;
    std::optional<QString> mount_;
    void tick();
    QRectF clearButtonRect() const;
    QRectF speedGlyphRect() const;
    QRectF recentsButtonRect() const;
    bool overClearButton(const QPointF& at) const;
    void showRecentsMenu();

    DestinationRole role_;
    app::lanes::LaneInputs in_;
    std::optional<app::lanes::HealthWord> health_;
    LaneCallbacks callbacks_;
    const app::Clock& clock_;
    std::unique_ptr<app::lanes::LaneSignals> signals_;
    // What the signals were last told: the same again tells them nothing.
    std::optional<app::lanes::LaneSignalInputs> fed_;
    QTimer frame_;
    QTimer glowFrame_;
    ReadSpeedGlyph* speedGlyph_ = nullptr;
    QString iconFor_;
    QImage iconPicture_;
    bool attention_ = false;
    bool reduceMotion_ = false;
    bool dropTargeted_ = false;
    bool clearHover_ = false;
    // A click on the clear button or the chevron is one only when pressed
    // and released on it.
    bool clearPressed_ = false;
    bool recentsPressed_ = false;
    bool ejecting_ = false;
    std::vector<app::lanes::RecentOffer> offers_;
    std::optional<qint64> cardsCopied_;
};

} // namespace tolvane::ui
