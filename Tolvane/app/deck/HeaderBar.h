#pragma once
#include "app/deck/DeckTint.h"
#include "app/run/GoKnob.h"
#include "copy/RunVerdict.h"
#include "papers/RunVerdictWords.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

// The deck header as plain values: everything the header draws, filled
// afresh from the deck's state on every change and never written back. The
// header widget draws it and the readout functions below turn it into the
// exact words and colours shown, so both read the same fields.
namespace tolvane::app::deck {

struct HeaderBar {
    // The seated card as the header shows it.
    struct CardFace {
        QString name;
        QStringList identity; // words naming the medium; the first is shown
        double sizeGB = 0;    // clips, stills, sound and other files together
        // What the card's profile makes of it: "SONY XDCAM", and the emblem
        // beside it ("cinema", "gopro" … "empty"); empty before a profile.
        QString typeLabel;
        QString emblem;
        bool operator==(const CardFace&) const = default;
    };
    // The knob's remaining-time phase. While counting, the time left at a
    // moment is max(anchorEta − (moment − anchoredAt) / skew, 0).
    struct EtaPhase {
        enum class Kind { idle, estimating, counting };
        Kind kind = Kind::idle;
        double anchorEta = 0; // seconds
        QDateTime anchoredAt;
        double skew = 1;
        // None unless counting.
        std::optional<double> remainingAt(const QDateTime& moment) const;
        bool operator==(const EtaPhase&) const = default;
    };
    // The clip-check badge beside the verdict once a run has a result.
    struct QcBadge {
        QString word;
        bool working = false;
        bool operator==(const QcBadge&) const = default;
    };

    bool stripReduceMotion = false;
    std::optional<CardFace> card;
    GoState goState = GoState::rest;
    Tint goRunColor = Tint::of(TintToken::ink);
    QString statusWord;
    qint64 verifiedCount = 0;
    qint64 copiedCount = 0;
    qint64 totalFiles = 0;
    qint64 flaggedCount = 0;
    // The takes the rewrap refused, delivered as their originals, when they
    // alone hold the card, and whether the source is a camera card.
    RunVerdictWords::Refused refused;
    QString flagReason;
    bool flagGood = false;
    QString stripText;
    Tint stripColor = Tint::of(TintToken::inkSoft);
    QString stripMono;
    QString stripRecall;
    Tint stripRecallColor = Tint::of(TintToken::inkSoft);
    QString stripRight;
    Tint stripRightColor = Tint::of(TintToken::inkSoft);
    QString stripTail;
    qint64 driveCount = 0;
    bool runSafe = true;
    bool unknownFormat = false;
    std::optional<RunVerdict> runVerdict;
    // Some drive's copies were read back only through its software driver.
    bool checkedThroughDriver = false;
    double estimateSeconds = 0;
    bool hasDestination = false;
    QString verifyAlgorithm = QStringLiteral("xxh64");
    EtaPhase etaPhase;
    double gbDone = 0;
    double gbTotal = 0;
    QString cardKind;
    QString cardWord;
    QString cardSeq;
    bool reRead = false;
    std::optional<QString> speedLine;
    Tint speedColor = Tint::of(TintToken::inkSoft);
    bool scanwiseChecking = false;
    std::optional<QDateTime> scanwiseFinish;
    bool verdictPending = false;
    qint64 seatedDrives = 0;
    std::optional<QcBadge> qcBadge;
    // The run-end readout (the drives' words after a finished or failed run)
    // holds the strip's left phrase: a glass notice neither shows nor fades
    // there.
    bool stripRunEnd = false;

    bool operator==(const HeaderBar&) const = default;
};

// ---- geometry (points) ----------------------------------------------------------------
namespace HeaderGeometry {
inline constexpr double paneHeight = 142;
inline constexpr double columnHeight = 100;
inline constexpr double knobSpan = 268.8;
inline constexpr double stripHeight = 42;
inline constexpr double stripBleed = 24;
// Width of the card column and of the status column.
double columnWidth(double headerWidth);
// Width of each of the strip's two boxes, for the strip's own width.
double stripBoxWidth(double stripWidth);
} // namespace HeaderGeometry

// ---- the card column ------------------------------------------------------------------
struct CardColumn {
    QString name;  // readoutCyan
    QString words; // ink; empty: no line
    QString files; // inkSoft; empty: no line
    QString emblem; // the profile's emblem drawn on the card glyph; empty: none
    bool operator==(const CardColumn&) const = default;
};
// None without a card.
std::optional<CardColumn> cardColumn(const HeaderBar& bar);

// ---- the status column -----------------------------------------------------------------
struct SmallLine {
    QString text;
    Tint tint;
    bool operator==(const SmallLine&) const = default;
};
struct StatusColumn {
    enum class Kind { empty, estimate, live, plainChip, badge };
    Kind kind = Kind::empty;
    // estimate and live: the small lines and the big numeral.
    std::vector<SmallLine> lines;
    QString big;      // empty: no big text
    Tint bigTint;
    bool calculating = false; // "CALCULATING…" stands in for the count-down
    // plain chip
    QString chipLine;
    QString headline;
    Tint headlineTint;
    // badge
    QString side;
    QString word;
    std::optional<QString> under;
    bool operator==(const StatusColumn&) const = default;
};
// The status column at `now`; "DONE AT" is worded in `locale`, in the
// clock time of `zone`.
StatusColumn statusColumn(const HeaderBar& bar, const QDateTime& now, const QLocale& locale = QLocale(),
                          const QTimeZone& zone = QTimeZone::systemTimeZone());
// The plain chip's words are drawn whole or cut at the column's edge: the
// painter shrinks the headline to 70% of its 45 pt and the line above it to
// 70% of its 16 pt, then cuts what still runs over the status column (449.6
// pt in the deck's window). At those sizes the deck's capitals take about 23
// pt and 9 pt each, so a headline of at most headlineBudget characters and a
// line of at most chipLineBudget are drawn whole; longer words are cut, so
// the chip says them in fewer.
inline constexpr qsizetype headlineBudget = 19;
inline constexpr qsizetype chipLineBudget = 48;
// The red headline of a finished run that is not clean (and "DONE" without a
// verdict).
QString verdictHeadline(const std::optional<RunVerdict>& verdict);
inline const QString chipHelp = QStringLiteral("Open this run's report");
inline const QString calculatingWord = QStringLiteral("CALCULATING…");

// ---- the LCD strip --------------------------------------------------------------------
struct StripRun {
    QString text;
    Tint ink;          // already an LCD ink
    bool blinks = false; // the Memora line's head
    bool operator==(const StripRun&) const = default;
};
struct StripLine {
    std::vector<StripRun> left;
    std::vector<StripRun> right;
    // The left phrase is the Memora line, whose head blinks on a 0.5 s beat.
    bool memora = false;
    bool operator==(const StripLine&) const = default;
};
StripLine lcdStrip(const HeaderBar& bar);
// The two AUTO prompts that hold the right box against a quiet recall phrase.
inline const QString autoReadyPrompt = QStringLiteral("READY · GO STARTS AUTO");
inline const QString autoNextCardPrompt = QStringLiteral("AUTO · INSERT THE NEXT CARD");
// Whether the Memora head is lit at `moment`: lit while the whole part of
// 2 × (seconds since 2001-01-01 UTC) is even, always with reduce motion on.
bool memoraHeadLit(const QDateTime& moment, bool reduceMotion);
// The opacity of a dimmed Memora head.
inline constexpr double memoraDim = 0.22;

// The plain text of the whole strip, left and right, for journals and tests.
QString stripText(const std::vector<StripRun>& runs);

} // namespace tolvane::app::deck
