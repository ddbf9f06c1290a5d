#pragma once
#include "app/droplet/DropletSession.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <functional>

namespace tolvane::app {
class ArcMirror;
}

namespace tolvane::ui {

class DropletKey;
class DropletWell;

// The small window a droplet runs in, instead of the deck: which droplet is
// open, the GO knob, the two destinations with the drive found for each,
// what the run is doing, the names it still needs and its three keys. It
// only draws the droplet session and hands it the person's intents; closing
// it quits the program.
class DropletWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 320;
    static constexpr int baseHeight = 476;
    static constexpr int perName = 46;
    static constexpr int knobSide = 150;

    DropletWindow(app::DropletSession& session, app::ArcMirror& mirror, std::function<void()> quit,
                  QWidget* parent = nullptr);

    // Builds nothing more: brings the window forward, centred when hidden.
    void showForward();
    // Content 320 × (476 + 46 per asked name), the top edge kept.
    void fit();

    // What the person reads, as drawn now (tests and screenshots).
    QString statusText() const;
    QColor statusColor() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;
    bool openMainEnabled() const;
    QString rowText(int index) const;
    DropletKey* primaryKey() const { return primary_; }
    DropletKey* quitKey() const { return quit_; }
    DropletKey* openMainKey() const { return openMain_; }
    QLineEdit* nameField(app::DropletNaming::NameField field) const;
    DropletWell* well(int index) const { return wells_[size_t(index)]; }
    // A drop anywhere outside a drive well: taken only while waiting for a card.
    bool dropOnWindow(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void layoutChildren();
    void pressPrimary();
    QRectF knobRect() const;

    app::DropletSession& session_;
    app::ArcMirror& mirror_;
    std::function<void()> quit_fn_;
    DropletKey* primary_ = nullptr;
    DropletKey* quit_ = nullptr;
    DropletKey* openMain_ = nullptr;
    std::array<DropletWell*, 2> wells_{};
    std::array<QLineEdit*, 2> names_{};
    bool pressed_ = false;
};

// One of the window's keys: its title on a faint rounded face.
class DropletKey : public QAbstractButton {
    Q_OBJECT
public:
    DropletKey(const QString& title, QColor color, QWidget* parent);
    void setColor(QColor c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

// The dashed well of a destination that has no drive yet: click to choose,
// or drop a drive on it.
class DropletWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropletWell(QWidget* parent);
    std::function<void(const QString& path)> dropped;

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace tolvane::ui
