/*
 * Turns changes of the GO knob into side effects: the copy guard's state, the thumbnails, a sound
 * and the flourish. watch() keeps the last state seen and passes each real change, as a before and
 * after pair, to knobStateChanged, which works on the calling thread. The volume lookup alone
 * leaves that thread, and its answer is posted back. Callbacks that may come after this object is
 * gone hold a weak pointer and then do nothing. ThemeSounds finds a file for a sound name and
 * starts an outside player on it.
 */
#include "app/intake/KnobReactions.h"

#include "app/shell/CopyActivity.h"
#include "app/run/DeckViewState.h"
#include "app/run/RootView.h"
#include "foundation/PathText.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <cmath>

namespace tolvane::app {

// ---- sounds ------------------------------------------------------------------

namespace {
// The freedesktop theme's stand-ins for the deck's sounds.
QString themeName(const QString& name)
{
    if (name == u"TolvaneDone")
        return QStringLiteral("complete");
    if (name == u"Basso")
        return QStringLiteral("dialog-warning");
    if (name == u"Glass")
        return QStringLiteral("bell");
    return {};
}
} // namespace

ThemeSounds::ThemeSounds(QString soundFolder) : soundFolder_(std::move(soundFolder))
{
    // The search runs once, in order of preference. With neither program found player_ stays
    // empty, so has() is false for every name and play() does nothing.
    for (const char* program : {"pw-play", "paplay"}) {
        player_ = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!player_.isEmpty())
            break;
    }
}

ThemeSounds::~ThemeSounds()
{
    if (playing_) {
        playing_->kill();
        playing_->waitForFinished(1000);
    }
}

std::optional<QString> ThemeSounds::fileFor(const QString& name) const
{
    // The order decides: a file in soundFolder_ wins over the theme's. For "Basso" and a folder /s
    // the tries are /s/Basso.oga, .ogg and .wav, then dialog-warning.oga under each data location,
    // and last under /usr/share.
    QStringList candidates;
    if (!soundFolder_.isEmpty()) {
        for (const char* ext : {".oga", ".ogg", ".wav"})
            candidates << PathText::appending(soundFolder_, name + QString::fromLatin1(ext));
    }
    const QString theme = themeName(name);
    if (!theme.isEmpty()) {
        for (const QString& share : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            candidates << share + QStringLiteral("/sounds/freedesktop/stereo/") + theme + QStringLiteral(".oga");
        candidates << QStringLiteral("/usr/share/sounds/freedesktop/stereo/") + theme + QStringLiteral(".oga");
    }
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return std::nullopt;
}

bool ThemeSounds::has(const QString& name) const
{
    return !player_.isEmpty() && fileFor(name).has_value();
}

void ThemeSounds::play(const QString& name)
{
    const auto file = fileFor(name);
    if (player_.isEmpty() || !file)
        return;
    if (playing_) {
        playing_->kill();
        // The wait blocks the caller, so it is held to 200 ms before the old process object is
        // replaced.
        playing_->waitForFinished(200);
    }
    playing_ = std::make_unique<QProcess>();
    playing_->setProgram(player_);
    playing_->setArguments({*file});
    playing_->setStandardOutputFile(QProcess::nullDevice());
    playing_->setStandardErrorFile(QProcess::nullDevice());
    playing_->start();
}

// ---- knob reactions ---------------------------------------------------------------

KnobReactions::KnobReactions(RootView& deck, DeckSeats& seats, Scheduler& scheduler, MainQueue& main,
                             Background& background, DeckSounds& sounds, UserDefaults& settings, CopyActivity* activity)
    : deck_(deck)
    , seats_(seats)
    , scheduler_(scheduler)
    , main_(main)
    , background_(background)
    , sounds_(sounds)
    , settings_(settings)
    , activity_(activity)
    , seen_(deck.go.state())
    , alive_(std::make_shared<KnobReactions*>(this))
{
}

KnobReactions::~KnobReactions() = default;

void KnobReactions::watch()
{
    std::weak_ptr<KnobReactions*> weak = alive_;
    // Read again here, so a change made between construction and this call is not reported as new.
    seen_ = deck_.go.state();
    deck_.go.observe([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        KnobReactions& k = **self;
        const GoState now = k.deck_.go.state();
        if (now == k.seen_)
            return;
        const GoState before = k.seen_;
        // Stored before the reactions run: if one of them moves the knob, the nested call compares
        // against the state being handled now.
        k.seen_ = now;
        k.knobStateChanged(before, now);
    });
}

void KnobReactions::playSound(const QString& name)
{
    if (!DeckSwitches(settings_).soundOn())
        return;
    QString chosen = name;
    if (!sounds_.has(chosen)) {
        chosen = QStringLiteral("Glass");
        if (!sounds_.has(chosen))
            return;
    }
    // Keeps the name really played, "Glass" after a fallback; it stays as it was when sounds are
    // off or nothing fits.
    chimeSound = chosen;
    sounds_.play(chosen);
}

void KnobReactions::knobStateChanged(GoState before, GoState now)
{
    const bool running = now == GoState::running;
    if (running && activity_) {
        // The drives' own folders stand for their volumes until a worker has
        // looked the volumes up: a drive that hangs never holds the deck.
        QStringList folders;
        QSet<QString> standIns;
        for (const auto& slot : seats_.copies) {
            if (!slot || !slot->volumeURL)
                continue;
            folders << *slot->volumeURL;
            standIns.insert(PathText::standardized(*slot->volumeURL));
        }
        activity_->setCopyDests(std::move(standIns));
        // Asked once per run, on entering it. The job takes copies of the folders and of the
        // lookup, so it touches no member off the deck thread.
        if (volumeOf && before != GoState::running) {
            std::weak_ptr<KnobReactions*> weak = alive_;
            MainQueue* main = &main_;
            background_.start([weak, main, folders, lookup = volumeOf] {
                QSet<QString> volumes;
                for (const QString& folder : folders) {
                    const auto volume = lookup(folder);
                    // A lookup that finds no volume leaves the folder itself in the set, so no
                    // destination drops out. Two folders on one volume become a single entry.
                    volumes.insert(PathText::standardized(volume && !volume->isEmpty() ? *volume : folder));
                }
                main->post([weak, volumes] {
                    const auto self = weak.lock();
                    if (self && (*self)->activity_ && (*self)->deck_.go.state() == GoState::running)
                        (*self)->activity_->setCopyDests(volumes);
                });
            });
        }
        const auto mbs = insertReadMBs ? insertReadMBs() : std::nullopt;
        // Rounded to whole numbers, 94.6 giving 95; 0 stands for no measured speed.
        activity_->setCardMBs(mbs ? qint64(std::llround(*mbs)) : 0);
    }
    if (activity_)
        activity_->setCopying(running);

    if (running) {
        if (before != GoState::running && piconsYield) {
            piconsYield();
            // Remembers that the thumbnails were asked to yield, so that leaving the run resumes
            // them once and only after a yield.
            piconsYielded = true;
        }
        flourish = false;
        if (changed)
            changed();
        return;
    }
    // Comes before the branches on the end state, so the thumbnails resume whether the run ended
    // in done, error or another state.
    if (before == GoState::running && piconsYielded) {
        piconsYielded = false;
        if (piconsResume)
            piconsResume();
    }
    if (now == GoState::error) {
        playSound(QStringLiteral("Basso"));
        deck_.refreshSeatedFreeSpace();
        flourish = false;
    } else if (now == GoState::done) {
        playSound(QStringLiteral("TolvaneDone"));
        if (tapTrackpad)
            tapTrackpad();
        deck_.run.bannerAwaited(true);
        if (seats_.unknownFormatNote)
            showUnknownFormat = true;
        deck_.refreshSeatedFreeSpace();
        flourish = true;
        std::weak_ptr<KnobReactions*> weak = alive_;
        settle_ = scheduler_.after(6000, [weak] {
            if (const auto self = weak.lock())
                (*self)->settleDoneRun();
        });
    } else {
        flourish = false;
    }
    if (changed)
        changed();
}

// The run road's own settling (the AUTO hand-off) runs at the same moment;
// here only the flourish ends, and only while the knob still shows done.
void KnobReactions::settleDoneRun()
{
    // The 6 s may end after the knob has moved on. With GO pressed at 3 s the flourish is already
    // off, and a late call must not report another change.
    if (deck_.go.state() != GoState::done)
        return;
    flourish = false;
    if (changed)
        changed();
}

} // namespace tolvane::app
