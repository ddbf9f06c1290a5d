#pragma once
#include <QObject>
#include <QString>
#include <array>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The deck's look knobs: veil, shade, glow and sheen strengths, the drive art
// in the lanes and the lane fill. Every surface that draws one of them asks
// effective(): while `live` is off that is the built-in value (equal to the
// default), so the user sees the built-in look; switching `live` on lets the
// stored values re-shade the deck at once. Values persist under
// "tuning.<name>" beside "tuning.saved"; `live` never does and starts off at
// every launch. Nothing is clamped here: each reader limits what it draws.
class Tuning : public QObject {
    Q_OBJECT
public:
    enum Param {
        iconSize, iconPad, iconOpacity, headerVignette, headerVignetteReach, headerBlack, knobSeat, deckDark, bgGlow,
        topSheen, neutralVeil, renamerShade, reportsShade, stripShade, laneFill, laneHue, laneTint, laneHatch,
        paramCount
    };
    static QString name(Param p);
    static double builtIn(Param p);

    explicit Tuning(UserDefaults& defaults);
    // The one instance, on the standard settings; made on first use.
    static Tuning& shared();

    bool live() const { return live_; }
    double value(Param p) const { return values_[p]; }
    bool driveArt() const { return driveArt_; }
    // What a reader draws with: the model's value only while live.
    double effective(Param p) const { return live_ ? values_[p] : builtIn(p); }
    bool effectiveDriveArt() const { return !live_ || driveArt_; }

    // Every assignment writes the stored values, also one that changes
    // nothing; only a real change tells the readers.
    void setLive(bool live);
    void setValue(Param p, double value);
    void setDriveArt(bool on);
    void save();

signals:
    void changed();

private:
    UserDefaults& defaults_;
    bool live_ = false;
    std::array<double, paramCount> values_{};
    bool driveArt_ = true;
};

} // namespace tolvane::app
