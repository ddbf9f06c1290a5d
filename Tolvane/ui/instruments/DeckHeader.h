#pragma once
#include "app/base/Ports.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderInstruments.h"
#include "app/deck/SeamFlash.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The deck header's widgets. Each draws the plain values it is given and
// passes the user's intents on as signals; none of them changes a model.
namespace tolvane::app {
class NoticeFade;
}

namespace tolvane::ui::instruments {

struct StripFade;

// The header pane: the card on the left, the estimate, count-down or verdict
// chip on the right, the LCD strip along the bottom; the middle stays free for
// the GO knob laid over it. A click on the verdict chip asks for the run's
// report.
class DeckHeader : public QWidget {
    Q_OBJECT
public:
    explicit DeckHeader(QWidget* parent = nullptr);

    void setBar(const app::deck::HeaderBar& bar);
    const app::deck::HeaderBar& bar() const { return bar_; }
    // The clock the count-down and the Memora blink read (the wall clock
    // unless a test gives its own).
    void setClock(std::function<QDateTime()> now);
    void setDarkAppearance(bool dark);
    // The glass notice's fade, read at every paint of the strip: a notice
    // fades in on the strip's left phrase and fades out over the words that
    // come back. None: notices come and go at once.
    void setNoticeFade(const app::NoticeFade* fade);
    // Whether the strip is being redrawn for a notice's fade.
    bool noticeFading() const { return fadeFrames_.isActive(); }
    // The texture laid under the header's words: none (the deck's own ground
    // shows), the lens sheen, or the honeycomb grain.
    enum class Face { none, lens, grain };
    void setFace(Face face);

    // The strip reaches this far beyond the header on each side (24 pt on the
    // deck). A deck that can give the header that room makes the widget that
    // much wider on each side; the columns keep to the header's own width.
    void setStripBleed(double points);

    // Where the pieces go in a header widget of this size and bleed.
    static QRectF cardBox(const QSizeF& size, double bleed = 0);
    static QRectF statusBox(const QSizeF& size, double bleed = 0);
    static QRectF stripRect(const QSizeF& size);
    // The verdict chip's area as last drawn; empty when there is none.
    QRectF chipRect() const { return chip_; }
    // The timers that redraw the header: the live count-down (1 s) and the
    // Memora blink (0.5 s); both stop while the header is hidden.
    bool liveTicking() const { return live_.isActive(); }
    bool blinkTicking() const { return blink_.isActive(); }
    QSize sizeHint() const override { return {1216, 142}; }

signals:
    // The verdict chip was clicked: show this run's report.
    void showReceipt();
    // The application became active again (the user may have freed room on
    // a drive meanwhile): the deck re-reads the seated drives' room.
    void appBecameActive();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void syncTimers();
    QDateTime now() const;
    StripFade stripFade(const app::deck::StripLine& line) const;
    void fadeFrame();
    // Repaints only the boxes whose words differ from what the screen shows:
    // the GO knob lies over the header's middle, and a repaint of the whole
    // header repaints the knob with it many times a second in a run.
    void updateChangedBoxes();
    // A column's box with the reach of its glyphs, within the header.
    QRect columnOnScreen(const QRectF& box) const;
    // Where the strip's words shown and now are drawn, within the header.
    QRegion stripWordsOnScreen(const app::deck::StripLine& now) const;
    // The strip's words and, where a run blinks, the head's beat at moment.
    std::pair<app::deck::StripLine, bool> shownStripAt(const QDateTime& moment) const;
    app::deck::HeaderBar bar_;
    // What each box shows, as last painted whole; none when a paint covered
    // only part of it, so the next change repaints it whole.
    std::optional<std::optional<app::deck::CardColumn>> shownCard_;
    std::optional<app::deck::StatusColumn> shownStatus_;
    std::optional<std::pair<app::deck::StripLine, bool>> shownStrip_;
    std::function<QDateTime()> clock_;
    bool dark_ = true;
    Face face_ = Face::none;
    double bleed_ = 0;
    QTimer live_;
    QTimer blink_;
    const app::NoticeFade* noticeFade_ = nullptr;
    QTimer fadeFrames_;
    QRectF chip_;
    bool pressedOnChip_ = false;
};

// The engine pills laid over the header: the checking hash and the CLONE
// mark, each with its help text.
class EnginePillsView : public QWidget {
    Q_OBJECT
public:
    explicit EnginePillsView(QWidget* parent = nullptr);
    void setPills(const QString& hashWord, bool cloneRun, bool live, const app::deck::Tint& hashColor);
    const std::vector<app::deck::EnginePill>& pills() const { return pills_; }
    // Pills come and go with a 0.2 s cross-fade unless this is off.
    void setAnimated(bool animated) { animated_ = animated; }
    QSize sizeHint() const override { return {1216, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    std::vector<app::deck::EnginePill> pills_;
    std::vector<app::deck::EnginePill> leaving_;
    double fade_ = 1.0; // 0 → 1: the old row out, the new one in
    QVariantAnimation* animation_ = nullptr;
    bool animated_ = true;
};

// The seam under the header: lane bars over the run's progress while a run
// goes, two green flashes when a run ends safe. Value changes glide over
// 0.45 s; the flash fades out over 0.22 s.
class ProgressSeam : public QWidget {
    Q_OBJECT
public:
    ProgressSeam(app::Scheduler& scheduler, QWidget* parent = nullptr);
    void setSeam(app::GoState state, double progress, const std::vector<double>& laneFills, bool runSafe);
    // Off: changes show at once (tests, reduce motion).
    void setAnimated(bool animated) { animated_ = animated; }
    bool blink() const { return flash_.blink.get(); }
    // What would be drawn now, for tests: the rows and the flash's opacity.
    std::vector<app::deck::SeamRow> shownRows() const;
    double shownFlash() const;
    QSize sizeHint() const override { return {1216, 8}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    double glide() const;
    // Where two sets of rows draw differently: none when alike, the whole
    // seam when their count differs, else the span between their ends.
    QRect changedSpan(const std::vector<app::deck::SeamRow>& a, const std::vector<app::deck::SeamRow>& b) const;
    void frame();
    app::deck::SeamFlash flash_;
    app::GoState state_ = app::GoState::rest;
    bool runSafe_ = false;
    std::vector<app::deck::SeamRow> from_, to_;
    QElapsedTimer since_;
    QElapsedTimer fadeSince_;
    QTimer frames_;
    bool animated_ = true;
    bool started_ = false;
    std::vector<app::deck::SeamRow> painted_; // the rows as the screen shows them
};

// The frame of the deck's top: a 28-pt title strip that takes clicks though
// it draws nothing, the 142-pt pane with the title over its top-leading
// corner, the 8-pt seam band, and the well laid over the top centre (it may
// reach below the title strip without changing the deck's 178 pt).
class HeaderDeck : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleHeight = 28;
    static constexpr int paneHeight = 142;
    static constexpr int bandHeight = 8;

    explicit HeaderDeck(QWidget* parent = nullptr);
    void setPane(QWidget* pane);
    void setWell(QWidget* well);
    void setBand(QWidget* band);
    void setTitle(QWidget* title);
    QWidget* titleStrip() const { return titleStrip_; }
    QSize sizeHint() const override { return {1216, titleHeight + paneHeight + bandHeight}; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutParts();
    QWidget* titleStrip_ = nullptr;
    QWidget* pane_ = nullptr;
    QWidget* well_ = nullptr;
    QWidget* band_ = nullptr;
    QWidget* title_ = nullptr;
};

} // namespace tolvane::ui::instruments
