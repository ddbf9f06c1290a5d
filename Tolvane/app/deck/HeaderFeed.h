#pragma once
#include "app/deck/DeckSnapshot.h"
#include "app/deck/HeaderBar.h"
#include "app/words/ReadoutWords.h"
#include "app/deck/SpeedNotes.h"
#include "app/lanes/LaneWords.h"
#include "foundation/HashKind.h"
#include "foundation/SourceCard.h"
#include "report/ClipCheckFacts.h"

#include <QUuid>

#include <set>

#include <QDateTime>
#include <QString>

#include <optional>

// Filling the deck header from the deck's snapshot and the words the deck's
// word models have already worked out, handed over as plain values.
namespace tolvane::app::deck {

// What the deck's other readouts say, as the header takes it.
struct HeaderWords {
    QString cardHeadline;
    Tint cardHeadlineTint = Tint::of(TintToken::inkSoft);
    QString monoWords; // "ONE PHYSICAL DRIVE" or empty
    QString recallLine;
    Tint recallTint = Tint::of(TintToken::inkSoft);
    QString runStatusLine;
    Tint runStatusTint = Tint::of(TintToken::inkSoft);
    // The secondary status word, shown in cyan while the status line is empty.
    std::optional<QString> sideReadLine;
    QString tailLine;
    // The run-time estimate before a run, seconds.
    double idleEstimateSeconds = 0;
    HeaderBar::EtaPhase etaPhase;
    // The knob's run colour for its progress.
    Tint goRunColor = Tint::of(TintToken::ink);
    // The lane summary's hero word and whether it is good, when there is one.
    std::optional<QString> laneHero;
    bool laneGood = false;
    QString stampedCardWord;
    QString cardSeq; // the naming model's card label
    bool doubleCheckSource = false;
    bool scanwiseOn = false;
    QString verifyAlgorithm = QStringLiteral("xxh64");
    // The speed reading and whether a live test reading is under way.
    std::optional<SpeedLineReading> speedReading;
    bool liveSpeedReading = false;
    std::optional<QDateTime> speedHoldUntil;
    // This run's clip check.
    bool verdictPending = false;
    std::optional<ReadoutWords::CheckProgress> scanwiseProgress;
    bool scanwiseDeep = false; // the shared clip-check activity reads every frame
    std::optional<QDateTime> scanwiseFinish;
    bool reduceMotion = false;
};

// A lane word's ink as a header tint (the lane painter's values).
Tint tintOf(lanes::WordInk ink);

// The run's destinations once it has a result, else the seated drives.
qint64 destinationCount(const DeckSnapshot& s);

// The tint of the knob's status word beside the header: green after a clean
// run with nothing flagged, amber after any other, the run colour while
// running, the primary ink before.
Tint statusTint(const DeckSnapshot& s, const Tint& goRunColor);
// The hash the deck names: the running or finished job's delivery hash, else
// the one chosen in the settings.
HashKind shownHashKind(const DeckSnapshot& s, const UserDefaults& settings);

// The card's clips the clip check flagged, for the source well's marks: the
// clips whose source file is among the report's findings.
std::set<QUuid> qcFlaggedClipIDs(const std::optional<ScreeningReport>& screening, const std::optional<SourceCard>& card);

HeaderBar headerBarFrom(const DeckSnapshot& s, const HeaderWords& words, const QDateTime& now);

} // namespace tolvane::app::deck
