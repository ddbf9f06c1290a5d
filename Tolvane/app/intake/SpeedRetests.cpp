/*
 * Measures the card's read speed on demand, alone or followed by each seated copy drive in turn.
 * Public tests take the drives' gate first, and the done callback passed to testCardSpeed either
 * gives it back or starts the walk over the drives. Measuring runs in the background, while
 * progress, results and the next step are posted to the deck thread. The shared speedTestFlag_
 * carries both the stop and whether it was meant for the card alone.
 */
#include "app/intake/SpeedRetests.h"

#include "app/run/DeckViewState.h"
#include "app/run/GoKnob.h"
#include "app/seats/DeckSeats.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app {

SpeedRetests::SpeedRetests(IntakeDeck deck, DeckViewState& view, DriveIntake& drives, MainQueue& main,
                           Background& background, Journal& journal)
    : SpeedRetests(deck, view, drives, main, background, journal, Limits(), Measure())
{
}

SpeedRetests::SpeedRetests(IntakeDeck deck, DeckViewState& view, DriveIntake& drives, MainQueue& main,
                           Background& background, Journal& journal, Limits limits, Measure measure)
    : seats_(deck.seats)
    , go_(deck.go)
    , view_(view)
    , drives_(drives)
    , main_(main)
    , background_(background)
    , journal_(journal)
    , limits_(limits)
    , measure_(std::move(measure))
    , alive_(std::make_shared<SpeedRetests*>(this))
{
    // An empty measure, as the shorter constructor passes, falls back to the real read bench.
    if (!measure_) {
        measure_ = [](const QStringList& files, qint64 cap, double seconds, const std::function<bool()>& keepGoing,
                      const std::function<void(qint64)>& progress) {
            return CardReadBench::measure(files, cap, seconds, false, keepGoing, progress);
        };
    }
}

SpeedRetests::~SpeedRetests() = default;

QStringList SpeedRetests::cardFilesLargestFirst(const SourceCard& card)
{
    // Sorts pointers into the card's own lists, so no clip is copied; they stay valid because the
    // card outlives this call.
    std::vector<const MediaClip*> all;
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        for (const MediaClip& c : *list)
            all.push_back(&c);
    // The stable sort keeps clips, then images, then audio among equal sizes. Sizes 2, 8 and 8
    // come out as the two 8s in their old order, then the 2.
    std::stable_sort(all.begin(), all.end(), [](const MediaClip* a, const MediaClip* b) { return a->sizeGB > b->sizeGB; });
    QStringList files;
    for (const MediaClip* c : all) {
        if (c->sourceURL)
            files << *c->sourceURL;
    }
    return files;
}

QString SpeedRetests::cardSpeedKey(const SourceCard& card)
{
    // A card without an id is keyed by name, so one named "A001" gives "CARD:A001".
    return QStringLiteral("CARD:") + card.cardID.value_or(card.name);
}

void SpeedRetests::retestCardSpeed()
{
    if (drives_.gateBusy() || go_.state() == GoState::running)
        return;
    drives_.takeGate();
    // testCardSpeed also calls this when it declines to start, so the gate is not left taken.
    testCardSpeed([this] { drives_.giveGateBack(); });
}

void SpeedRetests::testAllSpeeds()
{
    if (go_.state() == GoState::running || drives_.gateBusy())
        return;
    drives_.takeGate();
    sequence_ = true;
    testCardSpeed([this] { walkDrives(1); });
}

void SpeedRetests::walkDrives(int copyNumber)
{
    int n = copyNumber;
    // Copy numbers start at 1 and empty seats are passed over. With seats 1 and 3 of three filled,
    // the walk tests 1, then 3, and ends when n reaches 4.
    while (n <= int(seats_.copies.size()) && !seats_.copies[size_t(n - 1)])
        ++n;
    // A stop by hand ends the card's test but lets the drives follow; a cancel without that mark
    // ends the whole sequence.
    const bool cardStopped = speedTestFlag_->cancelled() && !speedTestFlag_->byHand();
    if (n > int(seats_.copies.size()) || cardStopped || go_.state() == GoState::running) {
        sequence_ = false;
        drives_.giveGateBack();
        if (changed)
            changed();
        return;
    }
    std::weak_ptr<SpeedRetests*> weak = alive_;
    // Each drive's completion calls walkDrives again, so the drives are tested one after another,
    // and the stop conditions are asked anew before each.
    drives_.testDriveSpeed(n, [weak, n] {
        if (const auto self = weak.lock())
            (*self)->walkDrives(n + 1);
    });
}

void SpeedRetests::testCardSpeed(std::function<void()> done)
{
    // done runs here at once, since the caller's gate or sequence depends on it.
    if (!seats_.card || go_.state() == GoState::running || view_.insertReadBenching) {
        done();
        return;
    }
    const QUuid cardID = seats_.card->id;
    const QString key = cardSpeedKey(*seats_.card);
    auto flag = tolvane::ScanFlag::make();
    speedTestFlag_ = flag;
    view_.insertReadBenching = true;
    if (showSpeedNote)
        showSpeedNote(1, false, key); // the speedometer wakes for the card
    if (changed)
        changed();
    const QStringList files = cardFilesLargestFirst(*seats_.card);
    std::weak_ptr<SpeedRetests*> weak = alive_;
    MainQueue& main = main_;
    background_.start([weak, &main, measure = measure_, limits = limits_, files, flag, cardID, key,
                       done = std::move(done)] {
        const auto progress = [weak, &main, flag, cardID, key](qint64 r) {
            main.post([weak, flag, cardID, key, r] {
                const auto self = weak.lock();
                // Progress posted before a stop can arrive after it, and is dropped so that the
                // speedometer does not move again.
                if (!self || flag->cancelled())
                    return;
                SpeedRetests& s = **self;
                // Shows at least 1 while measuring, even if the reading so far is 0.
                if (s.seats_.card && s.seats_.card->id == cardID && s.showSpeedNote)
                    s.showSpeedNote(r < 2 ? 1 : r, false, key);
            });
        };
        const auto reading = measure(files, limits.byteCap, limits.seconds, [flag] { return !flag->cancelled(); },
                                     progress);
        main.post([weak, flag, cardID, key, reading, done] {
            const auto self = weak.lock();
            if (!self)
                return;
            SpeedRetests& s = **self;
            if (s.seats_.card && s.seats_.card->id == cardID) {
                const bool read = reading && reading->mbs > 0;
                // The view keeps the exact figure, while the note and journal take the rounded
                // one: 412.6 becomes 413.
                const qint64 rounded = read ? qint64(std::llround(reading->mbs)) : 0;
                if (read) {
                    s.view_.insertReadMBs = reading->mbs;
                    if (s.showSpeedNote)
                        s.showSpeedNote(rounded, true, key);
                }
                s.view_.insertReadBenching = false;
                s.journal_.line(QStringLiteral("SPEED · card re-tested on demand — ")
                                + (read ? QString::number(rounded) + QStringLiteral(" MB/s") : QStringLiteral("no reading")));
            } else {
                // The mark is lifted even when the card has changed; left set, it would make
                // testCardSpeed decline every later test.
                s.view_.insertReadBenching = false;
            }
            if (s.changed)
                s.changed();
            // Comes last, after the benching mark is cleared, because it may start the first
            // drive's test straight away.
            done();
        });
    });
}

void SpeedRetests::stopCardSpeedTest()
{
    // The mark is set before the cancel, so whoever sees the flag cancelled also sees that it was
    // by hand.
    speedTestFlag_->markByHand();
    speedTestFlag_->cancel();
}

void SpeedRetests::stopAllSpeedTests()
{
    // Cancels without the by-hand mark, which is how walkDrives knows not to go on to the drives.
    speedTestFlag_->cancel();
    drives_.stopAllSpeedTests();
}

} // namespace tolvane::app
