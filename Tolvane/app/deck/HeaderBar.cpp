/*
 * Turns the plain values of a HeaderBar into the words and tints of the card column, the status
 * column and the LCD strip. statusColumn() picks a builder by the knob's state: an estimate before
 * the run, a live count-down during it, a badge or chip after it. The count-down comes from
 * EtaPhase::remainingAt(), and cardColumn() and lcdStrip() work from other fields of the same bar.
 * Nothing is kept between calls and the current moment is passed in, so the functions can be
 * called in any order.
 */
#include "app/deck/HeaderBar.h"

#include "app/deck/HeaderInstruments.h"
#include "app/words/ReadoutWords.h"
#include "papers/SizeText.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tolvane::app::deck {

namespace {
const QString wideDot = QStringLiteral("  ·  ");
// Also the separator at which lcdStrip() splits the Memora text, so changing it changes where the
// blinking head ends.
const QString dot = QStringLiteral(" · ");
const QString memoraPrefix = QStringLiteral("MEMORA · ");

Tint ink() { return Tint::of(TintToken::ink); }
Tint inkSoft() { return Tint::of(TintToken::inkSoft); }
} // namespace

// Skew stretches the count-down: with anchorEta 120, skew 1.5 and 30 seconds gone, 30 / 1.5 = 20
// are taken off and 100 remain. Without a valid anchor time no time counts as elapsed, and the
// result stays at anchorEta.
std::optional<double> HeaderBar::EtaPhase::remainingAt(const QDateTime& moment) const
{
    if (kind != Kind::counting)
        return std::nullopt;
    const double elapsed = anchoredAt.isValid() ? double(anchoredAt.msecsTo(moment)) / 1000.0 : 0.0;
    // A skew that is not a positive number would divide the count-down away:
    // it counts as real time.
    const double k = (skew > 0 && std::isfinite(skew)) ? skew : 1.0;
    const double left = anchorEta - elapsed / k;
    // Needs its own test: std::max(left, 0.0) would hand a NaN straight back, because every
    // comparison with NaN is false.
    if (std::isnan(left))
        return 0.0;
    return std::max(left, 0.0);
}

// A width of 1168 gives 584 - 134.4 = 449.6. Below 508.8 the floor of 120 takes over.
double HeaderGeometry::columnWidth(double w) { return std::max(w * 0.5 - 114.4 - 20, 120.0); }

// The fixed parts add up to 332.8, so a width of 1168 leaves (1168 - 332.8) / 2 = 417.6 for each
// box. Below 572.8 the floor of 120 applies.
double HeaderGeometry::stripBoxWidth(double w) { return std::max((w - 16 - 16 - 228.8 - 40 - 32) * 0.5, 120.0); }

std::optional<CardColumn> cardColumn(const HeaderBar& bar)
{
    if (!bar.card)
        return std::nullopt;
    CardColumn column;
    column.name = ReadoutWords::upper(bar.card->name);
    QStringList words;
    // Only the first identity word is considered; if it is empty or "Unknown" in any letter case,
    // the type label can take its place.
    if (!bar.card->identity.isEmpty()) {
        const QString first = bar.card->identity.first();
        if (!first.isEmpty() && first.compare(QStringLiteral("Unknown"), Qt::CaseInsensitive) != 0)
            words << ReadoutWords::upper(first);
    }
    // Without a camera's own name, the profile's type label says what it is.
    if (words.isEmpty() && !bar.card->typeLabel.isEmpty())
        words << bar.card->typeLabel;
    column.emblem = bar.card->emblem;
    // Must stay after the type-label test, which asks whether words is still empty: a reel added
    // earlier would keep the label out. With both, the line reads "SONY XDCAM  ·  REEL 003".
    if (!bar.cardSeq.isEmpty())
        words << QStringLiteral("REEL ") + bar.cardSeq;
    column.words = words.join(wideDot);
    // Without files the size is left out as well, and the empty string means that no line is
    // drawn.
    if (bar.totalFiles >= 1)
        column.files = ReadoutWords::plural(bar.totalFiles, QStringLiteral("FILE")) + wideDot
                       + SizeText::text(bar.card->sizeGB);
    return column;
}

QString verdictHeadline(const std::optional<RunVerdict>& verdict)
{
    if (!verdict)
        return QStringLiteral("DONE");
    // There is no default case, so a compiler with switch warnings on can point out a new verdict
    // that has no headline yet.
    switch (*verdict) {
    case RunVerdict::safeToFormat: return QStringLiteral("SAFE TO FORMAT");
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::formatNotRecognized:
    case RunVerdict::clipWontPlay:
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("KEEP CARD");
    case RunVerdict::driveFull: return QStringLiteral("DRIVE FULL");
    // Exactly 19 characters, the whole of headlineBudget: a longer wording would be cut at the
    // column's edge.
    case RunVerdict::didNotVerify: return QStringLiteral("CHECK FLAGGED FILES");
    case RunVerdict::verifiedCopy: return QStringLiteral("COPY VERIFIED");
    }
    return QStringLiteral("DONE");
}

namespace {

// The first small line is in the primary ink, the later ones in the soft ink;
// the speed line keeps its own colour, which dims when its reading has gone
// stale.
void addLine(StatusColumn& column, const QString& text)
{
    // Any line already in the column makes the next one soft, so the counts are added before the
    // speed line, which is pushed directly.
    column.lines.push_back({text, column.lines.empty() ? ink() : inkSoft()});
}

// An estimate of one second or less counts as none. A speed line alone still makes an estimate
// column, but without the big numeral; with neither, or without a card, the column stays empty.
StatusColumn estimateBlock(const HeaderBar& bar)
{
    StatusColumn column;
    const bool estimate = bar.estimateSeconds > 1;
    if (!bar.card || !(estimate || bar.speedLine))
        return column;
    column.kind = StatusColumn::Kind::estimate;
    if (estimate) {
        addLine(column, QStringLiteral("ESTIMATE"));
        if (bar.seatedDrives >= 1)
            addLine(column, ReadoutWords::plural(bar.seatedDrives, QStringLiteral("DRIVE")));
    }
    if (bar.speedLine)
        column.lines.push_back({ReadoutWords::upper(*bar.speedLine), bar.speedColor});
    if (estimate) {
        column.big = etaWords(bar.estimateSeconds);
        column.bigTint = Tint::of(TintToken::inkDim);
    }
    return column;
}

StatusColumn liveBlock(const HeaderBar& bar, const QDateTime& now, const QLocale& locale, const QTimeZone& zone)
{
    StatusColumn column;
    column.kind = StatusColumn::Kind::live;
    const std::optional<double> remaining = bar.etaPhase.remainingAt(now);
    // Set exactly when there is no remaining time, which is why the count-down branch below may
    // dereference it.
    column.calculating = !remaining;
    if (bar.totalFiles >= 1)
        addLine(column, QString::number(bar.copiedCount) + QStringLiteral(" OF ") + QString::number(bar.totalFiles)
                            + QStringLiteral(" COPIED"));
    if (bar.gbTotal > 0.5)
        addLine(column, SizeText::usage(bar.gbDone, bar.gbTotal));
    // Under a minute the finish time is left out. The upper bound also keeps an infinite value
    // away from llround(), whose result would be unspecified. At 14:00 with 5400 seconds left, an
    // English locale gives "DONE AT 3:30 PM"; the day is not shown, even past midnight.
    if (remaining && *remaining >= 60 && *remaining < 1e7) {
        const QDateTime at = now.addMSecs(qint64(std::llround(*remaining * 1000.0)));
        addLine(column, QStringLiteral("DONE AT ") + locale.toString(at.toTimeZone(zone).time(), QStringLiteral("h:mm AP")));
    }
    // The run's own speed, live, under the counts: the speed line is given
    // at full strength for as long as the knob runs.
    if (bar.speedLine)
        column.lines.push_back({ReadoutWords::upper(*bar.speedLine), bar.speedColor});
    if (column.calculating) {
        column.big = calculatingWord;
        column.bigTint = inkSoft();
    } else {
        column.big = countdownClock(*remaining);
        column.bigTint = bar.goRunColor;
    }
    return column;
}

// The order of the tests matters. A pending verdict comes first, so no badge shows while clips are
// being checked; a badge then needs runSafe and its matching verdict together. Whatever is left
// becomes the red chip, for finished and failed runs alike.
StatusColumn verdictChip(const HeaderBar& bar)
{
    StatusColumn column;
    if (bar.verdictPending) {
        column.kind = StatusColumn::Kind::plainChip;
        column.chipLine = QString::number(bar.verifiedCount) + QStringLiteral(" VERIFIED");
        column.headline = QStringLiteral("CHECKING CLIPS");
        column.headlineTint = inkSoft();
        return column;
    }
    if (bar.runSafe && bar.runVerdict == RunVerdict::safeToFormat) {
        column.kind = StatusColumn::Kind::badge;
        column.side = QStringLiteral("CARD");
        column.word = QStringLiteral("VERIFIED");
        // The extra line appears only from two drives up; with one, the badge shows its two words
        // alone.
        if (bar.driveCount >= 2)
            column.under = QStringLiteral("SAFE TO FORMAT");
        return column;
    }
    if (bar.runSafe && bar.runVerdict == RunVerdict::verifiedCopy) {
        column.kind = StatusColumn::Kind::badge;
        column.side = QStringLiteral("COPY");
        column.word = QStringLiteral("VERIFIED");
        // Not on the device: the badge must not read as a card cleared.
        if (bar.checkedThroughDriver)
            column.under = QStringLiteral("THROUGH THE DRIVE'S SOFTWARE");
        return column;
    }
    column.kind = StatusColumn::Kind::plainChip;
    // With two flagged files this reads "118 OF 120 VERIFIED  ·  2 FLAGGED", 33 characters of the
    // 48 in chipLineBudget. Anything appended here uses up that room.
    column.chipLine = QString::number(bar.verifiedCount) + QStringLiteral(" OF ") + QString::number(bar.totalFiles)
                      + QStringLiteral(" VERIFIED");
    if (bar.flaggedCount >= 1)
        column.chipLine += wideDot + QString::number(bar.flaggedCount) + QStringLiteral(" FLAGGED");
    column.headline = verdictHeadline(bar.runVerdict);
    // Every copy verified and only takes the rewrap refused hold the card:
    // the headline is the word that keeps the source and the line above it
    // says why, rather than send the wrangler looking for flagged files
    // that are not there. Both fit the column whole.
    if (bar.runVerdict && bar.refused.holds(*bar.runVerdict)) {
        column.chipLine += wideDot + RunVerdictWords::takesNotRewrapped(bar.refused.takes);
        column.headline = RunVerdictWords::keepWord(bar.refused.isCard);
    }
    column.headlineTint = Tint::of(TintToken::alarmRed);
    return column;
}

} // namespace

StatusColumn statusColumn(const HeaderBar& bar, const QDateTime& now, const QLocale& locale, const QTimeZone& zone)
{
    // Only the running state depends on the moment, locale and time zone, so a resting or finished
    // column needs no redraw as time passes.
    switch (bar.goState) {
    case GoState::rest:
    case GoState::armed: return estimateBlock(bar);
    case GoState::running: return liveBlock(bar, now, locale, zone);
    case GoState::done:
    case GoState::error: return verdictChip(bar);
    }
    return {};
}

StripLine lcdStrip(const HeaderBar& bar)
{
    StripLine line;
    const Tint soft = lcdInk(inkSoft());
    // Left box.
    if (bar.stripText.startsWith(memoraPrefix)) {
        line.memora = true;
        const QString rest = ReadoutWords::upper(bar.stripText).mid(memoraPrefix.size());
        // "MEMORA · CARD A · 3 CLIPS" gives the blinking head "CARD A" and the steady tail " · 3
        // CLIPS". split() returns at least one piece even for empty text, so first() is valid.
        const QStringList pieces = rest.split(dot);
        const QString head = pieces.first();
        const QString tail = pieces.size() > 1 ? dot + pieces.mid(1).join(dot) : QString();
        const Tint ink = lcdInk(bar.stripColor);
        line.left.push_back({head, ink, true});
        if (!tail.isEmpty())
            line.left.push_back({tail, ink, false});
    } else if (!bar.stripText.isEmpty()) {
        line.left.push_back({ReadoutWords::upper(bar.stripText), lcdInk(bar.stripColor), false});
    }
    // Right box: a recall phrase wins unless an AUTO prompt holds the box
    // against a quiet one.
    const bool warning = bar.stripRecallColor == Tint::of(TintToken::signalOrange)
                         || bar.stripRecallColor == Tint::of(TintToken::alarmRed);
    // Compared whole, so code that fills stripRight must use these two constants: a reworded
    // prompt would no longer hold the box.
    const bool autoPrompt = bar.stripRight == autoReadyPrompt || bar.stripRight == autoNextCardPrompt;
    // A quiet recall leaves the AUTO prompt standing, while an orange or red one replaces it. The
    // recall takes the entire right box; the mono text and the tail are dropped with the prompt.
    if (!bar.stripRecall.isEmpty() && (warning || !autoPrompt)) {
        line.right.push_back({ReadoutWords::upper(bar.stripRecall), lcdInk(bar.stripRecallColor), false});
        return line;
    }
    // A tail on its own is not shown. It brings its own leading dot and so needs text before it.
    if (bar.stripRight.isEmpty() && bar.stripMono.isEmpty())
        return line;
    if (!bar.stripRight.isEmpty())
        line.right.push_back({ReadoutWords::upper(bar.stripRight), lcdInk(bar.stripRightColor), false});
    if (!bar.stripRight.isEmpty() && !bar.stripMono.isEmpty())
        line.right.push_back({dot, soft, false});
    if (!bar.stripMono.isEmpty())
        line.right.push_back({bar.stripMono, soft, false});
    if (!bar.stripTail.isEmpty())
        line.right.push_back({dot + bar.stripTail, soft, false});
    return line;
}

bool memoraHeadLit(const QDateTime& moment, bool reduceMotion)
{
    if (reduceMotion)
        return true;
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Counts whole half-seconds: 0.3 s gives 0 and is lit, 0.7 s gives 1 and is dim, 1.2 s gives 2
    // and is lit again. The beat hangs on the moment alone, so all callers passing the same moment
    // agree.
    const double t = double(reference.msecsTo(moment)) / 1000.0;
    const double whole = std::floor(2.0 * t);
    return std::fmod(whole, 2.0) == 0.0;
}

QString stripText(const std::vector<StripRun>& runs)
{
    // Adds no separators, since lcdStrip() already puts the dots into the runs. It takes one box
    // at a time, so the whole strip needs two calls.
    QString text;
    for (const StripRun& run : runs)
        text += run.text;
    return text;
}

} // namespace tolvane::app::deck
