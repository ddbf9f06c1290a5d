#pragma once
#include "app/AppCommand.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tolvane::app {
class DeckRoot;
class GoKnob;
class GlassNoticeLine;
class RootView;
} // namespace tolvane::app

namespace tolvane::ui {

// The GO knob: its ring sweeps with the run's progress, its face names the
// state, the phase word stands under it. A press is handed on as an intent.
class GoKnobView : public QWidget {
    Q_OBJECT
public:
    explicit GoKnobView(app::GoKnob& knob, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {170, 196}; }
    // The face's word for the knob's state ("GO", "42%", "DONE", "STOP").
    QString faceWord() const;

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    app::GoKnob& knob_;
};

// The glass notice line: the line on show in its tone, else the deck's
// standing words.
class NoticeLineView : public QWidget {
    Q_OBJECT
public:
    NoticeLineView(app::GlassNoticeLine& line, std::function<QString()> standing, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {560, 34}; }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    app::GlassNoticeLine& line_;
    std::function<QString()> standing_;
};

// The source well: the card on the deck (name, clips, stills, size) or the
// prompt to drop one.
class SourceWellView : public QWidget {
    Q_OBJECT
public:
    explicit SourceWellView(app::RootView& deck, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {480, 320}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    app::RootView& deck_;
};

// One destination lane: its role number, the drive in it with its room, and
// while a run goes, how many files it holds verified.
class DeckLaneStrip : public QWidget {
    Q_OBJECT
public:
    DeckLaneStrip(app::RootView& deck, int slot, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {480, 96}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    app::RootView& deck_;
    int slot_;
};

// The deck's panels over the root models: the knob and the notice line for
// the header, the source well, the spine keys and the three lanes for the
// lower deck. They draw what the models hold and pass every press on as a
// command; nothing here changes a model.
class MainDeck : public QObject {
    Q_OBJECT
public:
    explicit MainDeck(app::DeckRoot& root, QObject* parent = nullptr);
    QWidget* header() const { return header_; }
    QWidget* lower() const { return lower_; }
    // Draw again after the deck's plain fields changed.
    void refresh();

signals:
    void command(tolvane::app::AppCommand command);
    // The CLEAR key held down: CLEAR ALL, when it has something to do.
    void clearAllRequested();

private:
    void askWholeDrive();
    app::DeckRoot& root_;
    QPointer<QWidget> asking_;
    QWidget* header_ = nullptr;
    QWidget* lower_ = nullptr;
    std::vector<QWidget*> drawn_;
};

} // namespace tolvane::ui
