/*
 * Works out, from one DeckSnapshot, the words, inks and marks the deck shows: knob, speed ring,
 * headline, status line, recall, RESUME offer and lanes. The functions read the snapshot and
 * change nothing, so calls on the same snapshot agree with one another. The longer ones are
 * priority ladders where the first match returns, so the order of the tests is the behaviour. They
 * also build on each other: arcFaceOf gathers the knob and ring words, cardHeadline asks
 * laneSummary, recallLine and runStatusLine, and knobWord asks offersResume. A new call between
 * them must not close a loop.
 */
#include "app/deck/DeckWords.h"

#include "app/words/DeckPhrases.h"
#include "app/words/RunPhrases.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/RunTimeEstimate.h"
#include "foundation/DriveCheck.h"
#include "papers/RunVerdictWords.h"
#include "planner/TopStepWords.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::app::deck {

namespace {
// Compared with UnverifiedFile::reason in resumeShortOn. The text must match the recorded reason
// letter for letter, or a full drive would be told as a fault instead of short of room.
const QString diskFull = QStringLiteral("Disk full");

bool anySeated(const DeckSnapshot& s)
{
    return std::any_of(s.copies.begin(), s.copies.end(), [](const auto& d) { return d.has_value(); });
}

// The two AUTO prompts of the run status line, which hold the strip's right
// box against a quiet recall.
bool isAutoPrompt(const QString& text)
{
    return text == autoReadyPrompt || text == autoNextCardPrompt;
}

// Every seated drive is where it was seated: GO would not refuse one as gone.
bool allThere(const DeckSnapshot& s)
{
    // An empty slot passes, so a deck with no drives passes too; runStatusLine therefore tests
    // anySeated first. A seated drive whose roomGB() is empty counts as gone.
    return std::all_of(s.copies.begin(), s.copies.end(), [](const auto& d) { return !d || d->roomGB(); });
}

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps fractions of a second and goes negative when the second time is the earlier one, so
// callers clamp or test the result before showing it.
double secondsUntil(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

const QString& scanwiseWord(bool deep)
{
    static const QString deepWord = QStringLiteral("SCANWISE");
    static const QString quickWord = QStringLiteral("QC");
    return deep ? deepWord : quickWord;
}
} // namespace

// The fixed colour behind an ink. notice and clear have none: a notice brings its own tone in the
// DeckWord, so a caller must cope with an empty result.
std::optional<Tone> toneOf(DeckInk ink)
{
    switch (ink) {
    case DeckInk::amber: return Tone::amber();
    case DeckInk::alarmRed: return Tone::alarm();
    case DeckInk::green: return Tone{61, 174, 58};
    case DeckInk::deepGreen: return Tone{31, 122, 85};
    case DeckInk::mint: return Tone{53, 192, 138};
    case DeckInk::cyan: return Tone{56, 182, 216};
    case DeckInk::secondaryInk: return Tone{0xA4, 0xA4, 0xA4};
    case DeckInk::faintInk: return Tone{0x7B, 0x7B, 0x7B};
    case DeckInk::notice:
    case DeckInk::clear: return std::nullopt;
    }
    return std::nullopt;
}

// Amber and alarm tones are turned into their named inks, so a notice in those colours equals any
// other word in that ink. Another tone travels along with DeckInk::notice, which has no colour of
// its own.
DeckWord noticeWord(const QString& text, Tone tone)
{
    if (tone == Tone::amber())
        return {text, DeckInk::amber};
    if (tone == Tone::alarm())
        return {text, DeckInk::alarmRed};
    return {text, DeckInk::notice, tone};
}

// ---- the GO knob on the deck -------------------------------------------------------

QString knobWord(const DeckSnapshot& s)
{
    if (s.goState == GoState::error)
        return QStringLiteral("STOPPED");
    // These states settle on GO before the resume offer is looked at, so a running or finished
    // deck, or one with no card, does not show RESUME whatever the job's history says.
    if (s.goState == GoState::running || s.goState == GoState::done || !s.card)
        return QStringLiteral("GO");
    // RESUME needs somewhere to resume to.
    if (offersResume(s) && anySeated(s))
        return QStringLiteral("RESUME");
    return QStringLiteral("GO");
}

// The error state is a fault whatever the verdict says. For a done run the mark rests on whether
// the verdict lets the card go; a done run without a verdict gets the proof mark as well.
VerdictMark verdictMark(const DeckSnapshot& s)
{
    if (s.goState == GoState::error)
        return VerdictMark::fault;
    if (s.goState != GoState::done)
        return VerdictMark::none;
    if (!s.verdict || letsCardGo(*s.verdict))
        return VerdictMark::proof;
    return VerdictMark::caution;
}

bool serviceGold(const DeckSnapshot& s)
{
    // Begins with the 500th card, and stays off in screenshot mode whatever the count.
    return !s.screenshotMode && s.cardsCopied > 499;
}

// The point is measured from the knob's top left corner, which puts the centre at (knobRadius,
// knobRadius). The ring answers only in the upper half, between the face's edge and the knob's
// edge. A point beyond the knob also returns knob, so this is no hit test; releasedOnKnob is.
KnobTouch knobTouchAt(double x, double y)
{
    const double r = std::hypot(x - knobRadius, y - knobRadius);
    return y < knobRadius && r > knobFaceRadius && r <= knobRadius ? KnobTouch::ring : KnobTouch::knob;
}

bool releasedOnKnob(double x, double y)
{
    return std::hypot(x - knobRadius, y - knobRadius) <= knobRadius;
}

// Names what is being measured now, in order of precedence: the run, then the card's read test,
// then the first drive under test. Half of the progress is the copy and the rest the read-back, so
// 0.49 gives CARD and 0.5 gives VERIFY. An empty result means nothing is being measured.
std::optional<QString> liveSpeedWord(const DeckSnapshot& s)
{
    if (s.goState == GoState::running)
        return s.progress < 0.5 ? QStringLiteral("CARD") : QStringLiteral("VERIFY");
    if (s.insertReadBenching)
        return QStringLiteral("CARD");
    for (int i = 0; i < 3; ++i) {
        if (s.copies[i] && s.copies[i]->speedTesting)
            return QStringLiteral("C") + QString::number(i + 1);
    }
    return std::nullopt;
}

// At rest the reading is the last speed note, in cyan for the card and mint for a drive. In a run
// it is the live rate, and none below 1 MB/s, so the ring does not show a zero. A finished or
// stopped run has no reading.
std::optional<SpeedReading> speedReading(const DeckSnapshot& s)
{
    switch (s.goState) {
    case GoState::rest:
    case GoState::armed:
        if (!s.speedNote)
            return std::nullopt;
        return SpeedReading{s.speedNote->who, s.speedNote->mbs,
                            s.speedNote->who == QStringLiteral("CARD") ? DeckInk::cyan : DeckInk::mint};
    case GoState::running:
        if (s.liveMBs < 1)
            return std::nullopt;
        return SpeedReading{s.progress < 0.5 ? QStringLiteral("CARD SPEED") : QStringLiteral("VERIFY SPEED"),
                            s.liveMBs, DeckInk::mint};
    case GoState::done:
    case GoState::error: return std::nullopt;
    }
    return std::nullopt;
}

namespace {
// The speed history's band of the note's key; none without a keyed note.
std::optional<std::pair<qint64, qint64>> noteBand(const DeckSnapshot& s)
{
    // The key says what the note was measured on. Without it the band in the snapshot cannot be
    // tied to this note, so it is not used.
    if (!s.speedNote || !s.speedNote->key)
        return std::nullopt;
    return s.speedNoteBand;
}
} // namespace

std::optional<RingReading> ringReading(const DeckSnapshot& s)
{
    const auto reading = speedReading(s);
    if (!reading)
        return std::nullopt;
    RingReading r;
    r.mbs = reading->mbs;
    r.ink = reading->ink;
    // The band belongs to the speed note, and a run's reading is the live rate instead, so no band
    // is drawn around it.
    if (s.goState != GoState::running)
        r.band = noteBand(s);
    // Stays live for a while after a test ends: until speedHoldUntil has passed, the last figure
    // is still shown as current.
    r.live = liveSpeedWord(s).has_value() || (s.speedHoldUntil && *s.speedHoldUntil > s.now);
    return r;
}

// Picks the first step of the scale that holds both the reading and the top of the band. A CARD
// note of 620 with no band gives max(500, 620) = 620, so the scale is 1000; with neither reading
// nor band the base 2000 is used.
qint64 ringFullScale(const DeckSnapshot& s)
{
    const auto reading = speedReading(s);
    // Only a resting note carries the word CARD; a run's words are CARD SPEED and VERIFY SPEED, so
    // a run starts from 2000 in both halves.
    const qint64 base = reading && reading->word == QStringLiteral("CARD") ? 500 : 2000;
    const auto band = noteBand(s);
    const qint64 hi = band ? band->second : 0;
    qint64 target;
    if (reading)
        target = hi > 0 ? std::max(hi, reading->mbs) : std::max(base, reading->mbs);
    else
        target = hi > 0 ? hi : base;
    for (qint64 scale : {250, 500, 1000, 2000, 4000, 8000}) {
        if (scale >= target)
            return scale;
    }
    // Beyond the last step the scale stays at 8000, and a faster reading goes past full scale.
    return 8000;
}

QString verdictMarkWord(VerdictMark mark)
{
    switch (mark) {
    case VerdictMark::none: return {};
    case VerdictMark::proof: return QStringLiteral("proof");
    case VerdictMark::caution: return QStringLiteral("caution");
    case VerdictMark::fault: return QStringLiteral("fault");
    }
    return {};
}

// Gathers the knob's whole face from the helpers above, so that mark, label and ring come from the
// same snapshot. Ring fields with nothing to show keep their defaults.
ArcFace arcFaceOf(const DeckSnapshot& s, quint32 runColor)
{
    ArcFace face;
    face.state = s.goState;
    const VerdictMark mark = verdictMark(s);
    if (mark != VerdictMark::none)
        face.mark = verdictMarkWord(mark);
    face.progress = s.progress;
    face.runColor = runColor;
    face.label = knobWord(s);
    face.serviceGold = serviceGold(s);
    face.ringOn = true;
    if (const auto ring = ringReading(s)) {
        // The reading is 64 bits wide and the face takes an int, so it is capped first; a plain
        // cast could turn a huge value negative.
        face.ringMBs = int(std::min<qint64>(ring->mbs, std::numeric_limits<int>::max()));
        // The top byte makes the colour opaque in ARGB form. The colour is set only for an ink
        // that has a fixed tone.
        if (const auto tone = toneOf(ring->ink))
            face.ringColor = 0xFF000000u | quint32(tone->red) << 16 | quint32(tone->green) << 8 | quint32(tone->blue);
        if (ring->band)
            face.ringRange = std::pair<int, int>(int(ring->band->first), int(ring->band->second));
        face.ringLive = ring->live;
    }
    face.ringFullScale = int(ringFullScale(s));
    return face;
}

QString statusWord(const DeckSnapshot& s)
{
    switch (s.goState) {
    case GoState::rest:
        // A scan is told before the card, so SCANNING shows even if a card is already seated.
        if (s.scanning)
            return QStringLiteral("SCANNING");
        return s.card ? QStringLiteral("READY") : QStringLiteral("WELCOME");
    case GoState::armed: return QStringLiteral("READY");
    case GoState::running: return s.phaseWord.isEmpty() ? QStringLiteral("COPYING") : s.phaseWord;
    case GoState::done:
        // The state alone does not earn VERIFIED: a run can reach done and still not be safe, and
        // then it reads FLAGGED like a stopped one.
        if (!s.runSafe())
            return QStringLiteral("FLAGGED");
        return s.lastDoubleChecked ? QStringLiteral("DOUBLE-CHECKED") : QStringLiteral("VERIFIED");
    case GoState::error: return QStringLiteral("FLAGGED");
    }
    return {};
}

// ---- run words ---------------------------------------------------------------------------

QString cardKindWord(const DeckSnapshot& s)
{
    // A card known not to be camera media gets no kind word. With no card the word still comes
    // from cardKind.
    if (s.card && !s.card->isCameraMedia)
        return {};
    return estimateKindWord(s.cardKind);
}

QString jobClient(const DeckSnapshot& s)
{
    // The client name counts only when files are renamed or rewrapped. Otherwise it is empty, even
    // if one is typed in; jobProject follows the same rule.
    return s.renameOn || s.unwrapOn ? s.client : QString();
}

QString jobProject(const DeckSnapshot& s)
{
    return s.renameOn || s.unwrapOn ? s.project : QString();
}

// Ends the hold only if it is the very one whose deadline came. A hold set again in the meantime
// has another time and is returned unchanged, so an old deadline cannot cut a newer one short.
std::optional<QDateTime> afterSpeedHold(const std::optional<QDateTime>& hold, const QDateTime& deadline)
{
    if (hold && *hold == deadline)
        return std::nullopt;
    return hold;
}

// ---- card headline and run status line ----------------------------------------------------

QString verdictReason(std::optional<RunVerdict> verdict)
{
    if (!verdict)
        return {};
    switch (*verdict) {
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("CARD MAY BE FAILING");
    case RunVerdict::formatNotRecognized: return QStringLiteral("UNRECOGNIZED FORMAT");
    case RunVerdict::clipWontPlay: return QStringLiteral("A CLIP WON'T PLAY");
    default: return {};
    }
}

std::optional<QString> stoppedLine(const DeckSnapshot& s)
{
    if (!s.idle() || !s.jobPresent)
        return std::nullopt;
    // A RESUME stopped again counts the copies the job it took up had
    // proven too, while their proofs stand: the job has them, whichever run
    // proved them.
    const qint64 verified = std::max(s.verifiedCount, s.jobProvenCount);
    // Both ends are excluded: nothing proven is no progress to tell, and everything proven is no
    // longer a stopped job. With 12 verified now, 40 proven by the job and 100 files, the line
    // counts 40 of 100.
    if (verified > 0 && verified < s.jobFileCount)
        return phrase::stopped(verified, s.jobFileCount);
    return std::nullopt;
}

// A ladder from most to least pressing: drive trouble and notices, then PROVE, the run's result,
// the checks under way, the card at hand, owed papers and last the idle prompts. Moving a step
// changes what hides what. An empty text means the strip has nothing to say.
DeckWord cardHeadline(const DeckSnapshot& s)
{
    const bool running = s.goState == GoState::running;
    if (const auto summary = laneSummary(s)) {
        QString text = summary->hero;
        if (!summary->cure.isEmpty())
            text += QStringLiteral(" · ") + summary->cure;
        return {text, summary->good ? DeckInk::amber : DeckInk::alarmRed};
    }
    if (s.glassNotice)
        return noticeWord(*s.glassNotice, s.glassNoticeTone);
    if (s.stateNotice)
        return {*s.stateNotice, DeckInk::amber};
    // Only between runs of a live AUTO chain, and only for a card with a known cardID, since
    // copiedCardIDs is searched by it. It tells why a recognised card is not simply taken as new.
    if (s.autoOn && s.autoChain && !running && !s.resultPresent && s.card && s.card->cardID
        && s.copiedCardIDs.count(*s.card->cardID))
        return {QStringLiteral("ALREADY COPIED — GO COPIES AGAIN"), DeckInk::amber};
    if (s.prove.progressLine)
        return {*s.prove.progressLine, DeckInk::mint};
    // The PROVE verdict holds the strip only while the deck is empty; a seated card or a run takes
    // it over.
    if (!running && !s.card && s.prove.verdict) {
        const auto& [text, tone] = *s.prove.verdict;
        switch (tone) {
        case ProveTone::good: return {text, DeckInk::green};
        case ProveTone::evidence: return {text, DeckInk::alarmRed};
        case ProveTone::note: return {text, DeckInk::secondaryInk};
        }
    }
    const bool ended = s.goState == GoState::done || s.goState == GoState::error;
    // Every copy verified, and only takes the rewrap refused hold the card:
    // no file is flagged, so the strip says what happened to them. The
    // pointer to the report is the well's banner, above the takes' rows: on
    // the strip it would run under the knob.
    if (ended && s.verdict && s.refused().holds(*s.verdict))
        return {RunVerdictWords::takesAsOriginals(s.refusedTakes), DeckInk::amber};
    if (ended && !s.runSafe()) {
        // Upper-cased before the comparison below, so "See report" in any casing is recognised.
        const QString cause = s.failureCause.toUpper();
        // The user is sent to a report only once one was filed: a run
        // stopped by a pulled drive, or whose drives all went, has none.
        // ("See report" is the run's word for several causes.)
        const bool toReport = cause.isEmpty() || cause == u"SEE REPORT";
        if (toReport && !s.reportFiled)
            return {QStringLiteral("FLAGGED"), DeckInk::alarmRed};
        return {cause.isEmpty() ? QStringLiteral("FLAGGED — DETAILS IN THE SAVED REPORT") : cause, DeckInk::alarmRed};
    }
    // A safe run may still carry a warning. The reason to keep the card is told before the note
    // about how the read-back was done, so the graver of the two is seen.
    if (s.goState == GoState::done && s.runSafe()) {
        const QString reason = verdictReason(s.verdict);
        if (!reason.isEmpty())
            return {QStringLiteral("KEEP THE CARD — ") + reason, DeckInk::amber};
        // Verified, but not on the device: the drive's software read it back.
        if (s.verdict == RunVerdict::verifiedCopy && s.checkedThroughDriver())
            return {RunVerdictWords::headline(RunVerdict::verifiedCopy, 0, true), DeckInk::amber};
    }
    // The ids must match, so the close-out words of one card do not appear over another seated
    // after it.
    if (s.closeOutReadout && !running && s.syncSourceID && s.card && *s.syncSourceID == s.card->id)
        return {s.closeOutReadout->text, s.closeOutReadout->ready ? DeckInk::green : DeckInk::secondaryInk};
    // The checks below go from a card still being read to a bare CHECKING, so the line with a
    // count is preferred whenever a count is known.
    if (s.scanning)
        return {QStringLiteral("READING CARD"), DeckInk::faintInk};
    if (const auto reading = readingFilesCount(s))
        return {QStringLiteral("MEMORA · CHECKING · ") + *reading, DeckInk::faintInk};
    if (s.destDeepProgress)
        return {phrase::memoraChecking(s.destDeepProgress->done, s.destDeepProgress->total), DeckInk::faintInk};
    if (s.destSampleCount)
        return {QStringLiteral("MEMORA · CHECKING · ") + phrase::counted(*s.destSampleCount, QStringLiteral("FILE")),
                DeckInk::faintInk};
    if (s.destReviewing)
        return {QStringLiteral("MEMORA · CHECKING"), DeckInk::faintInk};
    const bool idle = !running && !s.resultPresent;
    if (idle && s.card && anySeated(s)) {
        // Nothing more pressing. What the deck remembers of the card (copied
        // before) comes before what the card is: the AUTO prompt holds the
        // strip's right box against a quiet recall, and here it is seen.
        if (const DeckWord recall = recallLine(s);
            !recall.text.isEmpty() && recall.ink == DeckInk::secondaryInk && isAutoPrompt(runStatusLine(s).text))
            return recall;
        // Else what the card is and what GO will do with it.
        if (!s.cardActionHeadline.isEmpty())
            return {s.cardActionHeadline, DeckInk::secondaryInk};
    }
    // Papers a drive missed because it left: said until they are filed, so
    // the wrangler knows which drive to mount again, whenever the card at
    // hand has nothing of its own to say (a card seated meanwhile is named
    // the owed drive on the glass as it comes).
    if (!s.papersOwedTo.empty())
        return {RunPhrases::papersOwed(s.papersOwedTo), DeckInk::amber};
    if (idle) {
        if (!s.card)
            return {QStringLiteral("WAITING FOR CARD"), DeckInk::secondaryInk};
        if (!anySeated(s))
            return {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk};
    }
    return {QString(), DeckInk::secondaryInk};
}

// Once a result is present this line belongs to the checks that follow the copy; before that it
// tells the run's phase or an AUTO prompt. cardHeadline and tailLine both read its text, so an
// empty string here also decides what they show.
DeckWord runStatusLine(const DeckSnapshot& s)
{
    if (s.resultPresent) {
        const QString& word = scanwiseWord(s.scanwiseOn);
        if (!s.scanwiseProgress) {
            if (s.awaitingReportBanner)
                return {QStringLiteral("FILING THE PAPERS"), DeckInk::cyan};
            // Checks are queued but have no count yet, so the line says STARTING until the first
            // progress arrives.
            if (s.scanwise.count >= 1 && !s.scanwise.progress)
                return {word + QStringLiteral(" · STARTING"), DeckInk::cyan};
            return {QString(), DeckInk::secondaryInk};
        }
        const auto [done, total] = *s.scanwiseProgress;
        if (s.scanwise.waiting)
            return {phrase::waitingForCopy(word, done, total), DeckInk::cyan};
        std::optional<QString> estimate;
        if (s.scanwiseOn) {
            // The deep read has a forecast finish time. It is held to at least one second, so a
            // forecast already passed does not give zero or a negative time.
            if (s.scanwise.finishAt)
                estimate = phrase::eta(std::max(secondsUntil(s.now, *s.scanwise.finishAt), 1.0));
        } else if (s.finishedAt) {
            const double elapsed = secondsUntil(*s.finishedAt, s.now);
            // The quick check has no forecast, so its pace is projected: 10 of 30 files in 40 s is
            // 4 s a file, leaving 80 s. At least one finished file is needed to avoid dividing by
            // zero.
            if (done >= 1 && total > done && elapsed > 0)
                estimate = phrase::eta(elapsed / double(done) * double(total - done));
        }
        QString text = word + QStringLiteral(" · ")
                       + (s.scanwiseOn ? QStringLiteral("EVERY FRAME") : QStringLiteral("OPENING CLIPS"))
                       + QStringLiteral(" · %1 OF %2").arg(done).arg(total);
        if (estimate)
            text += QStringLiteral(" · ") + *estimate;
        return {text, DeckInk::cyan};
    }
    if (s.goState == GoState::running) {
        // The rewrap pass says where it is (checking, staging, rewrapping
        // n of m) before the copy of its movies begins.
        if (s.rewrapActive && !s.phaseWord.isEmpty())
            return {s.phaseWord, DeckInk::cyan};
        if (s.progress < 0.5)
            return {QStringLiteral("COPYING"), DeckInk::mint};
        return {QStringLiteral("VERIFYING"), DeckInk::cyan};
    }
    // With the chain live and the deck empty, the prompt asks for the next card, provided a drive
    // is there to take it.
    if (s.autoOn && s.autoChain && !s.card && anySeated(s))
        return {autoNextCardPrompt, DeckInk::deepGreen};
    // Asks for the first GO only when it could go ahead: a card, drives that are all there and
    // enough room. Once the chain is live GO is no longer needed, so the prompt goes.
    if (s.idle() && !s.scanning && s.card && anySeated(s) && allThere(s) && !roomShortfall(s) && s.autoOn
        && !s.autoChain)
        return {autoReadyPrompt, DeckInk::deepGreen};
    return {QString(), DeckInk::secondaryInk};
}

// Tells of a check that runs beside the deck's own work. When scanwiseProgress is set the status
// line already reports the count, so nothing is said here.
std::optional<QString> sideReadLine(const DeckSnapshot& s)
{
    if (s.scanwiseProgress || !s.scanwise.progress)
        return std::nullopt;
    const auto [done, total] = *s.scanwise.progress;
    const QString& word = scanwiseWord(s.scanwise.isDeep);
    // Cut to 16 characters to leave room for the count and the time after it.
    const QString name = s.scanwise.cardName.toUpper().left(16);
    if (s.scanwise.waiting)
        return word + QStringLiteral(" WAITING · ") + name + QStringLiteral(" %1 OF %2").arg(done).arg(total);
    // Until a finish time is forecast the line reads TIMING in place of an estimate.
    const QString estimate = s.scanwise.finishAt
                                 ? phrase::eta(std::max(secondsUntil(s.now, *s.scanwise.finishAt), 1.0))
                                 : QStringLiteral("TIMING");
    return word + u' ' + name + QStringLiteral(" %1 OF %2 · ").arg(done).arg(total) + estimate;
}

QString tailLine(const DeckSnapshot& s)
{
    // The side read is shown here only when the status line itself has text.
    if (runStatusLine(s).text.isEmpty())
        return {};
    return sideReadLine(s).value_or(QString());
}

// ---- lane summary and side words ----------------------------------------------------------

namespace {

using Troubles = std::map<QUuid, std::vector<const UnverifiedFile*>>;

// The held result's files that did not verify, by the drive they missed.
Troubles troublesByDrive(const DeckSnapshot& s)
{
    // Holds pointers into s.unverified, so the map must not outlive the snapshot it was built
    // from. A drive with no missed files has no entry, which laneSummary reads as untroubled.
    Troubles groups;
    for (const UnverifiedFile& u : s.unverified)
        groups[u.destinationID].push_back(&u);
    return groups;
}

// What RESUME meets on the drive still in the lane of a destination whose
// files all missed it for want of room: none when it is not such a lane;
// 0 when the room those files take, and 2 % more in hand, is there now;
// otherwise the bytes still to be freed. A drive pulled since has no room
// to speak of and is no such lane either.
std::optional<qint64> resumeShortOn(const DeckSnapshot& s, const DestinationDrive& drive,
                                    const std::vector<const UnverifiedFile*>& missed)
{
    // One file missed for another reason makes the lane a fault: freeing space alone would not
    // cure it.
    const bool onlyFull = std::all_of(missed.begin(), missed.end(),
                                      [](const UnverifiedFile* u) { return u->reason == diskFull; });
    const std::optional<double> room = drive.roomGB();
    if (!onlyFull || !room)
        return std::nullopt;
    // Sizes a file system may report (sparse files of exabytes) pass what a
    // count holds when added: the sum stops at the most there is, and so do
    // the bytes still to be freed, so a drive never reads as having room it
    // lacks.
    std::vector<qint64> sizes;
    for (const UnverifiedFile* u : missed) {
        const auto size = s.unverifiedSizes.find(u->fileID);
        // A file whose size is not known counts as zero bytes, so the need may be understated but
        // the lane is still judged.
        sizes.push_back(size == s.unverifiedSizes.end() ? 0 : size->second);
    }
    const double need = double(DriveCheck::bytesOnDisk(sizes, std::nullopt)) / 1e9;
    // With 100 GB missed, 102 GB must be free. A drive with 103 GB gives 0, and one with 90 GB
    // gives about 12 GB to free.
    if (need * 1.02 <= *room)
        return 0;
    // In the unit its size reads in.
    const double toFree = std::ceil((need * 1.02 - *room) * 1e9);
    // 2^63 is the first value a qint64 cannot hold, and converting it would be undefined. The
    // negated test also catches a NaN.
    if (!(toFree < 0x1p63))
        return std::numeric_limits<qint64>::max();
    // At least 1, because 0 already means that the files fit.
    return std::max<qint64>(qint64(toFree), 1);
}

const QString freeSpaceThenResume = QStringLiteral("FREE SPACE, THEN RESUME");

} // namespace

// Sums up a finished job of two or more drives of which some missed files and some did not. Copy 1
// whole and copy 2 swapped for a new drive gives COPY 2 READY, with RESUME COPIES IT IN FULL and
// COPY 1 SAFE TO PULL. good stays true only if RESUME can go ahead on the troubled lanes as they
// stand.
std::optional<SplitVerdict> laneSummary(const DeckSnapshot& s)
{
    if ((s.goState != GoState::done && s.goState != GoState::error) || !s.resultPresent || !s.jobPresent
        || s.jobDestinations.size() < 2)
        return std::nullopt;

    const Troubles groups = troublesByDrive(s);
    // It speaks only when some drives are troubled and at least one is not.
    if (groups.empty() || groups.size() >= s.jobDestinations.size())
        return std::nullopt;

    QStringList words, remedies, extras;
    bool good = true;
    for (size_t i = 0; i < s.jobDestinations.size(); ++i) {
        const qint64 n = qint64(i) + 1;
        const QUuid& id = s.jobDestinations[i];
        // A job may name more destinations than there are slots in copies; one past the end is
        // treated as an empty slot.
        const std::optional<DestinationDrive> slot = i < s.copies.size() ? s.copies[i] : std::nullopt;
        const auto group = groups.find(id);
        if (group == groups.end()) {
            // Said only while the very drive that was verified still sits in its slot; another
            // drive there says nothing about that copy.
            if (slot && slot->id == id)
                extras << QStringLiteral("COPY %1 SAFE TO PULL").arg(n);
            continue;
        }
        QString word, remedy;
        if (!slot) {
            word = QStringLiteral("COPY %1 OPEN").arg(n);
            remedy = QStringLiteral("SEAT A DRIVE, THEN RESUME");
            good = false;
        } else if (slot->id != id) {
            word = QStringLiteral("COPY %1 READY").arg(n);
            // A different drive in the slot has none of this job's files, so it needs the full
            // copy, and the missed files' sizes do not matter.
            remedy = QStringLiteral("RESUME COPIES IT IN FULL");
        } else if (const auto toFree = resumeShortOn(s, *slot, group->second); toFree == qint64(0)) {
            word = QStringLiteral("COPY %1 READY").arg(n);
            remedy = QStringLiteral("RESUME FINISHES IT");
        } else if (toFree) {
            // What is still to be freed for RESUME to finish it.
            word = phrase::copyShort(n, *toFree);
            remedy = freeSpaceThenResume;
            good = false;
        } else {
            // Another fault, or the drive pulled since: it has no room to
            // speak of until it is back.
            word = QStringLiteral("COPY %1 FAULT").arg(n);
            remedy = QStringLiteral("RESEAT OR SWAP, THEN RESUME");
            good = false;
        }
        words << word;
        remedies << remedy;
    }
    // Empty when the missed files belong to drives the job does not list. The test also guards
    // remedies.front(), as words and remedies grow together.
    if (words.isEmpty())
        return std::nullopt;
    // Several lanes may be troubled, but the line carries one remedy: that of the first troubled
    // lane.
    return SplitVerdict{phrase::laneLine(words, remedies.front(), extras), QString(), good};
}

// Applies the same room test as laneSummary, but also to a job with one drive or with trouble on
// every drive. The first lane short of room gives the refusal; an empty result means room does not
// stand in the way.
std::optional<QString> resumeRoomRefusal(const DeckSnapshot& s)
{
    if (!s.resultPresent || !s.jobPresent)
        return std::nullopt;
    const Troubles groups = troublesByDrive(s);
    for (size_t i = 0; i < s.jobDestinations.size() && i < s.copies.size(); ++i) {
        const auto& slot = s.copies[i];
        const auto group = groups.find(s.jobDestinations[i]);
        // Skips an empty slot, a swapped drive and a drive that missed nothing: the bytes to free
        // are reckoned only for the drive that took part.
        if (!slot || slot->id != s.jobDestinations[i] || group == groups.end())
            continue;
        if (const auto toFree = resumeShortOn(s, *slot, group->second); toFree && *toFree > 0)
            return phrase::laneLine({phrase::copyShort(qint64(i) + 1, *toFree)}, freeSpaceThenResume, {});
    }
    return std::nullopt;
}

bool wantsRoomRefresh(const DeckSnapshot& s)
{
    // Free space can change while the summary is on show, and its words depend on it, so the room
    // is worth reading again just as long as there is a summary.
    return laneSummary(s).has_value();
}

QString monoWords(const DeckSnapshot& s)
{
    if (s.goState != GoState::running && !s.resultPresent)
        return {};
    QStringList words;
    if (s.doubleCheckSource)
        words << QStringLiteral("DOUBLE CHECK");
    if (s.onePhysicalDrive)
        words << (s.seatedCopies().size() >= 2 ? QStringLiteral("ONE PHYSICAL DRIVE") : QStringLiteral("ONE COPY"));
    return words.join(QStringLiteral(" · "));
}

// ---- recall words, room check and RESUME offer ------------------------------------------------

std::optional<QString> readingFilesCount(const DeckSnapshot& s)
{
    if (s.cardHistoryKey != QStringLiteral("CHECKING") || !s.cardHistoryLine)
        return std::nullopt;
    const QString& line = *s.cardHistoryLine;
    if (!line.startsWith(QStringLiteral("READING ")) || !line.endsWith(QStringLiteral(" FILES")))
        return std::nullopt;
    // "READING " and " FILES" take 8 and 6 characters, so "READING 12 FILES" gives "12". In
    // "READING FILES" the two share one space, 13 characters in all; it gives an empty count,
    // which still means that a reading is under way.
    if (line.size() < 14)
        return QString();
    return line.mid(8, line.size() - 14);
}

// Counts the seated drives that cannot take what GO would bring. No card, no drive or no known
// need gives no answer, and room exactly equal to the need is enough.
std::optional<QString> roomShortfall(const DeckSnapshot& s)
{
    if (!s.card || !anySeated(s))
        return std::nullopt;
    const double need = requiredGB(s);
    if (!(need > 0))
        return std::nullopt;
    qint64 short_ = 0;
    for (const auto& drive : s.copies) {
        if (!drive)
            continue;
        double own = need;
        // What the interrupted job already left on its drive need not come again.
        if (s.holdsInterruptedJob(drive))
            own = std::max(0.0, need - double(s.interruptedJob->presentBytes) / 1e9);
        // A drive that is not there has no room to fall short of: it is
        // told as missing, not as full.
        if (const auto room = drive->roomGB(); room && *room < own)
            ++short_;
    }
    if (short_ == 0)
        return std::nullopt;
    return QStringLiteral("NOT ENOUGH ROOM ON ") + phrase::counted(short_, QStringLiteral("DRIVE"));
}

// Judges how much of the card a drive already holds, and gives no verdict if files are missing, a
// hash differs or nothing was checked. With 100 files on the card, 95 matched gives 5 new ones,
// while 89 is under nine tenths and gives nothing.
NewFiles newFileCount(const RecallFacts& r)
{
    if (r.missing != 0 || r.hashMismatch || r.cardCount < 1 || r.hashChecked < 1)
        return {};
    // Stricter than the count alone: every file must have been hashed and matched, on all drives,
    // with the drive read. When that fails, a full match falls to the next test and says nothing.
    if (r.contentMatched == r.hashChecked && r.hashChecked == r.cardCount && r.allDrives && r.driveRead)
        return {NewFiles::Kind::allChecked, 0};
    // Multiplied out in whole numbers, so the nine-tenths limit is exact: 90 of 100 passes.
    if (r.contentMatched >= r.cardCount || r.contentMatched * 10 < r.cardCount * 9)
        return {};
    return {NewFiles::Kind::some, r.cardCount - r.contentMatched};
}

namespace {
// Needs cardHistoryLine to be set, which the caller has tested. It drops " → NAME" for drives on
// the deck, as they are already in view.
QString cleanedHistoryLine(const DeckSnapshot& s)
{
    QString line = *s.cardHistoryLine;
    for (const DestinationDrive& d : s.seatedCopies()) {
        // With an empty name the pattern would be the bare arrow, and every arrow in the line
        // would go.
        if (!d.name.isEmpty())
            line.remove(QStringLiteral(" → ") + d.name, Qt::CaseInsensitive);
    }
    return line;
}

// One more than the number in the line: " +3 CHANGED SINCE" gives 4. Without such a part, or with
// a number too large to read, the count is 1.
qint64 changedCount(const QString& line)
{
    static const QRegularExpression changed(QStringLiteral(" \\+(\\d+) CHANGED SINCE"));
    const auto match = changed.match(line);
    if (!match.hasMatch())
        return 1;
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok);
    return (ok ? n : 0) + 1;
}
} // namespace

// What the deck remembers of the seated card, most urgent first, with a flag that decides its
// colour in recallLine. A stopped job and names that had to step aside come before lost footage,
// then an interrupted job, the card's history, what the drive holds and last the room.
RecallWords recallWords(const DeckSnapshot& s)
{
    if (!s.card)
        return {};
    if (const auto stopped = stoppedLine(s))
        return {stopped->toUpper(), true};
    if (const auto steps = TopStepWords::deckLine(s.topsSteppedAside))
        return {*steps, true};
    if (!s.folderSteppedAside.isEmpty()) {
        // Names kept (UNWRAP or not), the card's own folder took the suffix:
        // named as it lands, since the plan may name the card's folder
        // otherwise than the card itself.
        if (!s.renameOn)
            return {phrase::folderTaken(s.folderLandsAs.isEmpty() ? s.card->folderName + s.folderSteppedAside
                                                                  : s.folderLandsAs),
                    true};
        return {phrase::destinationConflict(s.folderSteppedAside), true};
    }
    if (s.destRecall && s.destRecall->missing >= 1) {
        const RecallFacts& r = *s.destRecall;
        // The footage is called lost only when nine tenths of the card still match on the drive
        // with no hash difference, so that it is surely this card's. Otherwise the line only
        // repeats what the papers say.
        if (r.cardCount >= 1 && !r.hashMismatch && r.contentMatched * 10 >= r.cardCount * 9)
            return {QStringLiteral("DRIVE LOST %1 OF THIS FOOTAGE — COPY AGAIN").arg(r.missing), true};
        return {phrase::papersSay(r.cardToken, r.missing, r.total), true};
    }
    if (const auto job = s.seatedInterruptedJob()) {
        if (job->present < job->total)
            return {phrase::resumePart(job->drive, job->present, job->total), false};
        return {phrase::resumeAll(job->drive, job->total), false};
    }
    // The Memora is still reading the card: anything it would say is not yet known.
    if (readingFilesCount(s))
        return {};
    if (s.cardHistoryLine) {
        const QString line = cleanedHistoryLine(s);
        // A changed card gets its own wording with the count, rather than the stored line.
        if (s.cardHistoryKey == QStringLiteral("CHECK")) {
            const qint64 n = changedCount(line);
            return {QStringLiteral("CHECK · ") + phrase::counted(n, QStringLiteral("FILE"))
                        + QStringLiteral(" CHANGED SINCE LAST COPY"),
                    s.cardHistoryAlarm};
        }
        std::optional<qint64> clips;
        if (s.cardRewrapStory)
            clips = s.cardRewrapStory->clips;
        return {phrase::historyLine(s.cardHistoryKey, line, clips), s.cardHistoryAlarm};
    }
    if (s.destRecall) {
        const NewFiles fresh = newFileCount(*s.destRecall);
        if (fresh.kind == NewFiles::Kind::some)
            return {phrase::driveHoldsNew(s.destRecall->contentMatched, s.destRecall->cardCount, fresh.count), false};
        if (fresh.kind == NewFiles::Kind::allChecked)
            return {QStringLiteral("DRIVE HOLDS THIS CARD — ALL %1 CHECKED\u00A0✓").arg(s.destRecall->cardCount), false};
    }
    // Comes last, so a shortage of room is told only when the memory has nothing to say.
    if (const auto room = roomShortfall(s))
        return {*room, true};
    return {};
}

DeckWord recallLine(const DeckSnapshot& s)
{
    if (!s.idle())
        return {QString(), DeckInk::secondaryInk};
    const RecallWords words = recallWords(s);
    if (!words.important)
        return {words.text, DeckInk::secondaryInk};
    // An important line that opens with the word CHECK is red, others amber. Rewording those lines
    // in recallWords would change their colour.
    return {words.text, words.text.startsWith(QStringLiteral("CHECK ")) ? DeckInk::alarmRed : DeckInk::amber};
}

bool offersResume(const DeckSnapshot& s)
{
    // With a result on the deck, flagged files alone are reason enough to resume. Without one, any
    // deck that does not start fresh offers it.
    if (s.resultPresent ? s.flaggedAny() : !s.startsFresh)
        return true;
    const bool partial = s.ledgerMatch && s.ledgerMatch->done >= 1 && s.ledgerMatch->done < s.ledgerMatch->total;
    const bool recalled = s.destRecall && s.destRecall->contentMatched >= 1;
    const bool trusted = recalled && !s.destRecall->hashMismatch;
    // Ledger progress alone is not enough: the drive must also hold at least one matching file
    // with no hash difference. With no partial ledger the same evidence needs a history marked
    // INTERRUPTED.
    if (partial) {
        if (trusted)
            return true;
    } else if (trusted && s.cardHistoryKey == QStringLiteral("INTERRUPTED")) {
        return true;
    }
    // Whatever the tests above found wanting, an interrupted job whose drive is seated still earns
    // the offer.
    return s.seatedInterruptedJob().has_value();
}

// ---- destination lanes list ------------------------------------------------------------------

int shownLaneCount(const DeckSnapshot& s)
{
    // A third lane appears once the first two slots are filled, or when the third holds a drive
    // already, so a seated drive is not left out of the list.
    return (s.copies[0] && s.copies[1]) || s.copies[2] ? 3 : 2;
}

std::vector<int> alarmLanes(const DeckSnapshot& s)
{
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) {
        const auto& d = s.copies[i];
        if (d && (s.laneFlagged.count(d->id) || s.laneFull.count(d->id)))
            out.push_back(i);
    }
    return out;
}

std::optional<LaneArrow> laneArrow(const DeckSnapshot& s, bool atTop)
{
    if (shownLaneCount(s) < 3)
        return std::nullopt;
    const auto alarms = alarmLanes(s);
    // The arrow lights for the lane out of view: index 2 from the top, index 0 from below. Index 1
    // plays no part.
    return LaneArrow{atTop, atTop ? contains(alarms, 2) : contains(alarms, 0)};
}

QString laneArrowHelp(bool down)
{
    return down ? QStringLiteral("A third destination waits below — show it")
                : QStringLiteral("Back to the first two destinations");
}

QString laneArrowLabel(bool down)
{
    return down ? QStringLiteral("Show the third destination") : QStringLiteral("Show the first two destinations");
}

// Returns the scroll position that brings the troubled lane into view, 1 for the third and 0 for
// the first. Trouble on both ends or on neither gives no answer, so the list is left where it is.
std::optional<int> scrollForAlarm(const std::vector<int>& alarms)
{
    if (contains(alarms, 2) && !contains(alarms, 0))
        return 1;
    if (contains(alarms, 0) && !contains(alarms, 2))
        return 0;
    return std::nullopt;
}

bool laneAttention(const DeckSnapshot& s, int slot)
{
    // A hint for newcomers: it points at the first slot while a card waits with no drive there,
    // and ends after the third launch or the third copied card, whichever comes first.
    return slot == 0 && s.launchCount <= 3 && s.cardsCopied <= 2 && s.card && !s.copies[0] && s.idle();
}

double incomingGB(const DeckSnapshot& s, const std::optional<DestinationDrive>& drive)
{
    const double need = requiredGB(s);
    // The same deduction as in roomShortfall, so lane and warning agree: 200 GB needed with 150 GB
    // already here leaves 50. It is held at zero when more is present than needed.
    if (s.holdsInterruptedJob(drive))
        return std::max(0.0, need - double(s.interruptedJob->presentBytes) / 1e9);
    return need;
}

std::optional<QString> laneResumeWord(const DeckSnapshot& s, const std::optional<DestinationDrive>& drive)
{
    const auto job = s.seatedInterruptedJob();
    if (!job || !drive || !s.idle())
        return std::nullopt;
    // The drive with the interrupted job tells what is left: 180 of 240 present reads "180 HERE ·
    // 60 TO GO". Other seated drives get the whole set and say so below.
    if (s.holdsInterruptedJob(drive)) {
        const qint64 remaining = job->total - job->present;
        if (remaining > 0)
            return QStringLiteral("%1 HERE · %2 TO GO").arg(job->present).arg(remaining);
        return QStringLiteral("ALL %1 ALREADY HERE").arg(job->total);
    }
    return QStringLiteral("ALL %1 · SAME NAMES").arg(job->total);
}

lanes::LaneInputs laneInputs(const DeckSnapshot& s, int slot, const std::optional<QString>& proveWord)
{
    lanes::LaneInputs in;
    // A slot outside 0 to 2 gets default inputs, and copies is not indexed.
    if (slot < 0 || slot > 2)
        return in;
    const auto& drive = s.copies[slot];
    in.drive = drive;
    in.incomingGB = incomingGB(s, drive);
    // A PROVE word takes the place of the resume word, as the lane has one field for both.
    in.resumeWord = proveWord ? proveWord : laneResumeWord(s, drive);
    in.isCopying = s.goState == GoState::running;
    in.goState = s.goState;
    // The fields below are looked up by the drive's id, so an empty lane stops here with zero
    // counts and no flags.
    if (!drive)
        return in;
    const auto count = [&](const std::map<QUuid, qint64>& lanes) {
        const auto it = lanes.find(drive->id);
        return it == lanes.end() ? qint64(0) : it->second;
    };
    in.written = count(s.laneWritten);
    in.verified = count(s.laneVerified);
    in.totalFiles = s.jobPresent ? s.jobFileCount : 0;
    in.isFull = s.laneFull.count(drive->id) > 0;
    in.hasFlagged = s.laneFlagged.count(drive->id) > 0;
    in.checkedThroughDriver = s.laneThroughDriver.count(drive->id) > 0;
    // The note may be about the card or another drive; its figure is shown in this lane only if
    // the ids match and this drive's test is still going.
    if (drive->speedTesting && s.speedNote && s.speedNote->driveID && *s.speedNote->driveID == drive->id)
        in.liveTestMBs = s.speedNote->mbs;
    return in;
}

} // namespace tolvane::app::deck
