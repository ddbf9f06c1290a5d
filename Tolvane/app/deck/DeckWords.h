#pragma once
#include "app/deck/DeckSnapshot.h"
#include "app/shell/ArcMirror.h"
#include "app/lanes/LaneWords.h"

#include <QString>

#include <optional>
#include <vector>

// The deck's words, marks and readout numbers: each a pure function of one
// DeckSnapshot. A word is a text and an ink token; the empty text means the
// word has nothing to say. Where several conditions could speak, a fixed
// order of rules decides and the first rule that applies wins.
namespace tolvane::app::deck {

// The deck's named inks; the painters map them to the palette. `notice` is
// the glass notice's own tone, carried in DeckWord::tone.
enum class DeckInk { amber, alarmRed, green, deepGreen, mint, cyan, secondaryInk, faintInk, notice, clear };

struct DeckWord {
    QString text;
    DeckInk ink = DeckInk::secondaryInk;
    Tone tone{}; // only for DeckInk::notice
    bool operator==(const DeckWord&) const = default;
};

// The sRGB value of an ink; secondary and faint ink give their dark
// appearance's value (the deck always draws dark); none for `notice` and `clear`.
std::optional<Tone> toneOf(DeckInk ink);
// The token of a notice tone: amber and alarm red by value, else `notice`.
DeckWord noticeWord(const QString& text, Tone tone);

// ---- the GO knob on the deck ---------------------------------------------------
enum class VerdictMark { none, proof, caution, fault };
// "STOPPED", "GO" or "RESUME".
QString knobWord(const DeckSnapshot& s);
VerdictMark verdictMark(const DeckSnapshot& s);
// The edge ring is gold from the five-hundredth card on, never in screenshots.
bool serviceGold(const DeckSnapshot& s);
// The knob's own square and where a press lands in it: the upper half of
// the ring around the face opens the floating arc when held; anywhere else
// is a press of the knob, which GO answers when released within the circle.
inline constexpr double knobSide = 228.8;
inline constexpr double knobRadius = 114.4;
inline constexpr double knobFaceRadius = 51.06816; // the dial's dark centre
inline constexpr double ringHoldSeconds = 0.5;
inline constexpr double goFlashSeconds = 0.16;
inline const QString knobHelp = QStringLiteral("GO — start the copy + verify");
enum class KnobTouch { ring, knob };
KnobTouch knobTouchAt(double x, double y);
bool releasedOnKnob(double x, double y);
// What is being measured at this moment: "CARD", "VERIFY", "C1"…"C3"; none.
std::optional<QString> liveSpeedWord(const DeckSnapshot& s);

struct SpeedReading {
    QString word;
    qint64 mbs = 0;
    DeckInk ink = DeckInk::mint;
    bool operator==(const SpeedReading&) const = default;
};
// The speed the deck shows: a held or live speed note at rest, the live copy
// speed while running, nothing after the run.
std::optional<SpeedReading> speedReading(const DeckSnapshot& s);

struct RingReading {
    qint64 mbs = 0;
    DeckInk ink = DeckInk::mint;
    std::optional<std::pair<qint64, qint64>> band;
    bool live = false;
    bool operator==(const RingReading&) const = default;
};
std::optional<RingReading> ringReading(const DeckSnapshot& s);
// 250, 500, 1000, 2000, 4000 or 8000 MB/s.
qint64 ringFullScale(const DeckSnapshot& s);
// "proof", "caution", "fault"; empty for none.
QString verdictMarkWord(VerdictMark mark);
// The picture the floating arc mirrors; runColor is the knob's colour for
// its progress (ARGB), ringColor the ring reading's ink as ARGB.
ArcFace arcFaceOf(const DeckSnapshot& s, quint32 runColor);
// The header's status word: WELCOME, READY, SCANNING, the phase word,
// VERIFIED, DOUBLE-CHECKED, FLAGGED.
QString statusWord(const DeckSnapshot& s);

// ---- run words -----------------------------------------------------------------------
// The card type's word for the run's records: "Camera" … "Card"; empty for a
// seated card that is not camera media, or no type.
QString cardKindWord(const DeckSnapshot& s);
// The client and project that go with a run: the naming settings' when
// renaming or UNWRAP is on, else empty.
QString jobClient(const DeckSnapshot& s);
QString jobProject(const DeckSnapshot& s);
// The end of a 2 s speed hold: the hold stays unless it is still the one set
// for deadline.
std::optional<QDateTime> afterSpeedHold(const std::optional<QDateTime>& hold, const QDateTime& deadline);

// ---- card headline and run status line ------------------------------------------------
// The reason a clean run's verdict gives for keeping the card; empty for none.
QString verdictReason(std::optional<RunVerdict> verdict);
DeckWord cardHeadline(const DeckSnapshot& s);
DeckWord runStatusLine(const DeckSnapshot& s);
// Another card's clip check; shown in cyan.
std::optional<QString> sideReadLine(const DeckSnapshot& s);
QString tailLine(const DeckSnapshot& s);
// "STOPPED · <verified> OF <files> VERIFIED" at rest after a stopped run.
std::optional<QString> stoppedLine(const DeckSnapshot& s);

// ---- lane summary and side words -------------------------------------------------------
struct SplitVerdict {
    QString hero;
    QString cure;     // always empty as the lane summary makes it
    bool good = true; // every troubled lane can be resumed without the user's help
    bool operator==(const SplitVerdict&) const = default;
};
std::optional<SplitVerdict> laneSummary(const DeckSnapshot& s);
// A press of the knob on the run the deck holds, refused for want of room:
// the lane whose drive missed files for want of room alone and has not got
// the room back that RESUME needs there, in the lane summary's words for it
// ("COPY 2 SHORT ~17 MB — FREE SPACE, THEN RESUME"); none when every such
// drive has its room back, or the deck holds no run.
std::optional<QString> resumeRoomRefusal(const DeckSnapshot& s);
// True when the free space of the seated drives should be read again as the
// application comes back to the front (a lane summary is up).
bool wantsRoomRefresh(const DeckSnapshot& s);
// "DOUBLE CHECK", "ONE PHYSICAL DRIVE" / "ONE COPY", joined by " · ".
QString monoWords(const DeckSnapshot& s);

// ---- recall words, room check and RESUME offer ---------------------------------------
struct RecallWords {
    QString text;
    bool important = false;
    bool operator==(const RecallWords&) const = default;
};
std::optional<QString> readingFilesCount(const DeckSnapshot& s);
std::optional<QString> roomShortfall(const DeckSnapshot& s);
RecallWords recallWords(const DeckSnapshot& s);
DeckWord recallLine(const DeckSnapshot& s);
bool offersResume(const DeckSnapshot& s);
// What the recall says about files new to the drive.
struct NewFiles {
    enum class Kind { nothing, allChecked, some };
    Kind kind = Kind::nothing;
    qint64 count = 0;
    bool operator==(const NewFiles&) const = default;
};
NewFiles newFileCount(const RecallFacts& recall);

// ---- destination lanes list -------------------------------------------------------------
// 3 when slots 0 and 1 both hold a drive or slot 2 does; else 2.
int shownLaneCount(const DeckSnapshot& s);
// Slot indexes, ascending, whose drive filled up or flagged files in the run.
std::vector<int> alarmLanes(const DeckSnapshot& s);
struct LaneArrow {
    bool down = true;
    bool alarm = false;
    bool operator==(const LaneArrow&) const = default;
};
// None with fewer than three lanes. atTop: the list shows lanes 1 and 2.
std::optional<LaneArrow> laneArrow(const DeckSnapshot& s, bool atTop);
// Two lanes and the 8-point gap between them fill the list's height.
inline constexpr double laneGap = 8;
inline constexpr double laneHeightFor(double listHeight) { return (listHeight - laneGap) * 0.5; }
// The arrow's help and accessibility words.
QString laneArrowHelp(bool down);
QString laneArrowLabel(bool down);
// Where the list scrolls when the alarm lanes change: 1 to show the third
// lane, 0 for the first; none to stay.
std::optional<int> scrollForAlarm(const std::vector<int>& alarms);
// Only slot 0, on the first launches, with a card and no drive yet.
bool laneAttention(const DeckSnapshot& s, int slot);
// The gigabytes still to arrive on a drive.
double incomingGB(const DeckSnapshot& s, const std::optional<DestinationDrive>& drive);
// "40 HERE · 60 TO GO", "ALL 100 ALREADY HERE", "ALL 100 · SAME NAMES".
std::optional<QString> laneResumeWord(const DeckSnapshot& s, const std::optional<DestinationDrive>& drive);
// Every input of slot's lane; proveWord is the prove pass's word for the
// drive, which wins over the resume word.
lanes::LaneInputs laneInputs(const DeckSnapshot& s, int slot, const std::optional<QString>& proveWord = {});
// The refusal every seat, clear and eject action gives while the knob runs.
inline const QString duringRunRefusal = QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN");
inline const QString ejectStillInUse = QStringLiteral("DRIVE STILL IN USE — CLOSE OTHER APPS AND RETRY");

} // namespace tolvane::app::deck
