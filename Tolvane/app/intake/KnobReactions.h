#pragma once

#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

class CopyActivity;
class DeckSeats;
class RootView;

// The deck's sounds, by name. At most one plays at a time.
class DeckSounds {
public:
    virtual ~DeckSounds() = default;
    virtual bool has(const QString& name) const = 0;
    // Stops whatever deck sound plays and starts this one.
    virtual void play(const QString& name) = 0;
};

// The desktop's sound theme: each deck sound is a file of the freedesktop
// theme (or one the application ships in soundFolder), played by the first
// player program found on the machine, with the file as its only argument.
class ThemeSounds final : public DeckSounds {
public:
    explicit ThemeSounds(QString soundFolder = {});
    ~ThemeSounds() override;
    bool has(const QString& name) const override;
    void play(const QString& name) override;
    // The file that stands for a deck sound; none when the machine has none.
    std::optional<QString> fileFor(const QString& name) const;

private:
    QString soundFolder_;
    QString player_;
    std::unique_ptr<QProcess> playing_;
};

// What the deck does when its GO knob changes state: it tells the copy guard
// whether a copy runs and to which drives, lets the thumbnails step aside for
// the copy, and at the end of a run plays its sound, shows the flourish of a
// verified run for 6 s and reads the drives' free space again. The AUTO
// chain's end, the announcement and the settling of a verified run belong to
// the run road (RootView) and are not repeated here. Deck thread only.
class KnobReactions {
public:
    KnobReactions(RootView& deck, DeckSeats& seats, Scheduler& scheduler, MainQueue& main, Background& background,
                  DeckSounds& sounds, UserDefaults& settings, CopyActivity* activity = nullptr);
    ~KnobReactions();
    KnobReactions(const KnobReactions&) = delete;
    KnobReactions& operator=(const KnobReactions&) = delete;

    // Hooks to the rest of the deck; each may stay empty.
    std::function<std::optional<double>()> insertReadMBs;                 // the card's measured read speed
    // The mount holding a folder; asked away from the deck, since a drive
    // that hangs answers nothing.
    std::function<std::optional<QString>(const QString&)> volumeOf;
    std::function<void()> piconsYield;                                    // thumbnails step aside for the copy
    std::function<void()> piconsResume;
    std::function<void()> tapTrackpad;                                    // nothing on this platform by default
    std::function<void()> changed;                                        // the reactions' readouts moved

    // Follows the deck's knob from now on.
    void watch();
    void knobStateChanged(GoState before, GoState now);
    // Plays a deck sound unless sounds are off; a missing sound falls back
    // to "Glass", a missing "Glass" plays nothing.
    void playSound(const QString& name);

    // The end-of-run flourish: from a verified run until 6 s later, or the
    // next change of state.
    bool flourish = false;
    bool showUnknownFormat = false;
    bool piconsYielded = false;
    std::optional<QString> chimeSound;

private:
    void settleDoneRun();

    RootView& deck_;
    DeckSeats& seats_;
    Scheduler& scheduler_;
    MainQueue& main_;
    Background& background_;
    DeckSounds& sounds_;
    UserDefaults& settings_;
    CopyActivity* activity_;
    GoState seen_;
    Scheduler::Token settle_;
    std::shared_ptr<KnobReactions*> alive_;
};

} // namespace tolvane::app
