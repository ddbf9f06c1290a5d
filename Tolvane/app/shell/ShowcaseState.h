#pragma once
#include <QObject>

namespace tolvane::app {

// Screenshot mode: while on, the long-service gold of the GO knob and the
// floating arc is withheld so pictures of the deck look like a new one. One
// instance per process; nothing in the application switches it on by itself.
class ShowcaseState : public QObject {
    Q_OBJECT
public:
    static ShowcaseState& shared();
    bool screenshotMode() const { return screenshotMode_; }
    // Storing the value it already holds says nothing.
    void setScreenshotMode(bool on);
    // The gold of long service: more than 499 cards copied, and not in screenshot mode.
    bool showsLongServiceGold(qint64 cardsCopied) const { return !screenshotMode_ && cardsCopied > 499; }
signals:
    void screenshotModeChanged(bool on);
private:
    bool screenshotMode_ = false;
};

} // namespace tolvane::app
