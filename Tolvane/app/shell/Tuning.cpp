/*
 * Keeps the look values in memory and mirrors them in the settings. Construction starts from the
 * built-in table and lays stored groups over it; after that each setter changes one member, writes
 * the whole set through save(), and then emits changed() if the value differed. Readers hear of a
 * change only after it is stored.
 */
#include "app/shell/Tuning.h"
#include "foundation/UserDefaults.h"
#include <initializer_list>
#include <mutex>

namespace tolvane::app {

namespace {
struct Entry {
    const char* name;
    double builtIn;
};
// Indexed by Param, so the rows must stay in the enum's order: iconPad is 1 and finds 36 in the
// second row. A new Param needs its row at the same position, its place in a group below and in
// save()'s list.
constexpr Entry entries[Tuning::paramCount] = {
    {"iconSize", 89},       {"iconPad", 36},       {"iconOpacity", 1},  {"headerVignette", 0.106},
    {"headerVignetteReach", 0.45}, {"headerBlack", 0}, {"knobSeat", 0}, {"deckDark", 0},
    {"bgGlow", 0},          {"topSheen", 0},       {"neutralVeil", 0.5}, {"renamerShade", -0.26},
    {"reportsShade", 0},    {"stripShade", 0.17},  {"laneFill", 0.21},  {"laneHue", 0.42},
    {"laneTint", 0},        {"laneHatch", 2},
};
QString key(Tuning::Param p) { return QStringLiteral("tuning.") + Tuning::name(p); }
} // namespace

QString Tuning::name(Param p) { return QString::fromLatin1(entries[p].name); }
double Tuning::builtIn(Param p) { return entries[p].builtIn; }

Tuning::Tuning(UserDefaults& defaults) : defaults_(defaults) {
    for (int i = 0; i < paramCount; ++i)
        values_[i] = entries[i].builtIn;
    // Until save() has run once, the built-in values stand and driveArt_ keeps its initial true.
    if (!defaults_.boolValue(QStringLiteral("tuning.saved")).value_or(false))
        return;
    // Groups come back together, each only when its first key was stored; a
    // member missing from a stored group reads as 0. All reads come before any
    // write, so nothing is saved over what is being restored.
    const std::initializer_list<std::initializer_list<Param>> groups = {
        {iconSize, iconPad, iconOpacity}, {headerVignette, headerVignetteReach}, {headerBlack}, {knobSeat, deckDark},
        {bgGlow, topSheen}, {neutralVeil}, {renamerShade, reportsShade, stripShade}, {laneFill}, {laneHue, laneTint, laneHatch},
    };
    for (const auto& group : groups) {
        // With tuning.iconSize stored but tuning.iconPad absent, iconPad becomes 0, not 36; with
        // iconSize absent the whole group keeps its built-in values.
        if (!defaults_.contains(key(*group.begin())))
            continue;
        for (Param p : group)
            values_[p] = defaults_.doubleValue(key(p)).value_or(0);
    }
    driveArt_ = defaults_.boolValue(QStringLiteral("tuning.driveArt")).value_or(false);
}

Tuning& Tuning::shared() {
    static Tuning* instance = nullptr;
    static std::once_flag once;
    // The instance is never deleted, so it outlives every reader, even during static destruction.
    std::call_once(once, [] { instance = new Tuning(UserDefaults::standard()); });
    return *instance;
}

void Tuning::setLive(bool live) {
    const bool changes = live != live_;
    live_ = live;
    save();
    if (changes)
        emit changed();
}

void Tuning::setValue(Param p, double value) {
    // Setting NaN over NaN therefore still emits changed().
    const bool changes = !(value == values_[p]); // a NaN never equals
    values_[p] = value;
    save();
    if (changes)
        emit changed();
}

void Tuning::setDriveArt(bool on) {
    const bool changes = on != driveArt_;
    driveArt_ = on;
    save();
    if (changes)
        emit changed();
}

void Tuning::save() {
    defaults_.set(QStringLiteral("tuning.saved"), true);
    for (Param p : {iconSize, iconPad, iconOpacity, headerVignette, headerVignetteReach, headerBlack, knobSeat, deckDark, bgGlow,
                    topSheen, neutralVeil, renamerShade, reportsShade, stripShade, laneFill, laneHue, laneTint, laneHatch})
        defaults_.set(key(p), values_[p]);
    defaults_.set(QStringLiteral("tuning.driveArt"), driveArt_);
}

} // namespace tolvane::app
