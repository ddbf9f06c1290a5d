/*
 * Checks the header from its words up to the live deck. Phrase functions keep to a character
 * budget; cardColumn, statusColumn and lcdStrip turn a plain HeaderBar into what is drawn;
 * headerBarFrom fills that bar from a deck snapshot and a set of HeaderWords. Beside them,
 * SpeedNotes shows readings and hands final ones to SpeedHistory, which keeps them in
 * UserDefaults. Bars and snapshots are values of one moment, so the tests take new ones after a
 * change, and timed behaviour moves only when a test advances the virtual time.
 */
#include "Fakes.h"
#include "ScriptedDeck.h"
#include "app/deck/DeckWords.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderFeed.h"
#include "app/deck/HeaderInstruments.h"
#include "app/words/ReadoutWords.h"
#include "app/deck/SeamFlash.h"
#include "app/deck/SpeedNotes.h"
#include "app/run/DeckViewState.h"
#include "foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
namespace RW = tolvane::app::deck::ReadoutWords;

namespace {
QString repeat(QChar c, int n) { return QString(n, c); }
Tint tok(TintToken t) { return Tint::of(t); }
} // namespace

// ---- the readout language ---------------------------------------------------------------

TEST(ReadoutWords, NameBudgetCutsOnlyTheName)
{
    // " REMOVED — RESEAT TO RESUME" has 27 characters: a 25-character name fits exactly.
    const QString fits = RW::driveRemoved(repeat(u'a', 25));
    // The 25 letters and the 27 fixed characters make 52, the largest length that is left uncut.
    EXPECT_EQ(RW::characterCount(fits), 52);
    EXPECT_EQ(fits, repeat(u'A', 25) + QStringLiteral(" REMOVED — RESEAT TO RESUME"));

    // One letter more would give 53. The name then keeps 24 letters, because the mark takes a
    // place of its own: 24 + 1 + 27 = 52.
    const QString cut = RW::driveRemoved(repeat(u'b', 26));
    EXPECT_EQ(RW::characterCount(cut), 52);
    EXPECT_EQ(cut, repeat(u'B', 24) + QStringLiteral("… REMOVED — RESEAT TO RESUME"));

    // Fixed words that leave no room: the name keeps 3 characters and the phrase stays long.
    const QString tight = RW::fitName(QStringLiteral("abcdef"),
                                      [](const QString& n) { return repeat(u'X', 50) + n; });
    // The least name wins over the budget: 50 fixed characters, 3 letters and the mark make 54,
    // and the phrase is given all the same.
    EXPECT_EQ(tight, repeat(u'X', 50) + QStringLiteral("ABC…"));
    // A short name still gains the mark when the phrase is over.
    EXPECT_EQ(RW::fitName(QStringLiteral("ab"), [](const QString& n) { return repeat(u'X', 52) + n; }),
              repeat(u'X', 52) + QStringLiteral("AB…"));
}

// Length here means characters as they are seen, not QString's 16-bit units, and it is measured
// after upper-casing. A budget counted in units would cut accented names too early.
TEST(ReadoutWords, CountsWhatTheUserSees)
{
    // A name that grows when upper-cased is counted after.
    EXPECT_EQ(RW::upper(QStringLiteral("straße")), QStringLiteral("STRASSE"));
    // "é" written as e + combining accent is one character; so is a flag.
    EXPECT_EQ(RW::characterCount(QStringLiteral("e\u0301")), 1);
    // The flag is four 16-bit units but counts as one, and the four signs after it bring the count
    // to 5.
    EXPECT_EQ(RW::characterCount(QStringLiteral("🇩🇪·—→…")), 5);
    // Cutting never splits a character: 24 names of "é" (two units each) keep 24 of them.
    QString accented;
    // Builds 26 visible characters out of 52 units, so counting by units and by characters give
    // different cuts.
    for (int i = 0; i < 26; ++i)
        accented += QStringLiteral("e\u0301");
    // The 26 characters are one too many beside the 27 fixed ones, so 24 stay, which is 48 units,
    // followed by the mark.
    const QString cut = RW::driveRemoved(accented);
    EXPECT_EQ(RW::characterCount(cut), 52);
    EXPECT_TRUE(cut.startsWith(RW::upper(accented.left(48)) + QStringLiteral("…")));
}

TEST(ReadoutWords, PhraseTable)
{
    // Fixes the grouping of the phrases that take a locale, so 1234 bad sectors read 1,234 on any
    // machine. resumeAll takes no locale and prints 1234 plainly.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        QString got, want;
    };
    // The rows sit at the edges of the wording. Just 1 is singular, so 0 and -1 take the plural,
    // and copyFull says OTHERS for -1 as it does for 2. In the close-out row with 40000 new files,
    // the text with both counts would have 53 characters, one over 52, so the new files are left
    // out and the changed ones stay.
    const Case cases[] = {
        {RW::renameToMatch(2, QStringLiteral("Day 1")), QStringLiteral("COPY 2: RENAME “DAY 1” TO MATCH")},
        {RW::lifeReplaceNow(QStringLiteral("shuttle"), 4), QStringLiteral("SHUTTLE · 4% LIFE — REPLACE NOW")},
        {RW::lifeReplaceSoon(QStringLiteral("shuttle"), 18), QStringLiteral("SHUTTLE · 18% LIFE — REPLACE SOON")},
        {RW::badSectors(QStringLiteral("raid"), 1, english), QStringLiteral("RAID · 1 BAD SECTOR — BACK IT UP")},
        {RW::badSectors(QStringLiteral("raid"), 0, english), QStringLiteral("RAID · 0 BAD SECTORS — BACK IT UP")},
        {RW::badSectors(QStringLiteral("raid"), 1234, english), QStringLiteral("RAID · 1,234 BAD SECTORS — BACK IT UP")},
        {RW::hardErrors(QStringLiteral("raid"), 2, english), QStringLiteral("RAID · 2 HARD ERRORS — DON'T TRUST IT")},
        {RW::resumeAll(QStringLiteral("t7"), 1234), QStringLiteral("RESUME · ALL 1234 ON T7")},
        {RW::resumeRest(QStringLiteral("t7"), 12, 40), QStringLiteral("RESUME · 12 OF 40 ON T7")},
        {RW::notEnoughRoom(std::nullopt), QStringLiteral("NOT ENOUGH ROOM")},
        {RW::notEnoughRoom(QStringLiteral("t7")), QStringLiteral("NOT ENOUGH ROOM ON T7")},
        {RW::holdsTheSource(QStringLiteral("t7")), QStringLiteral("T7 HOLDS THE SOURCE — USE ANOTHER")},
        {RW::folderTaken(QStringLiteral("a001 2")), QStringLiteral("FOLDER TAKEN · LANDS AS “A001 2”")},
        {RW::destinationConflict(QStringLiteral("a001_2")), QStringLiteral("DESTINATION CONFLICT · NEW FOLDER A001_2")},
        {RW::counted(1, QStringLiteral("SOURCE FOLDER")), QStringLiteral("1 SOURCE FOLDER")},
        {RW::counted(0, QStringLiteral("SOURCE FOLDER")), QStringLiteral("0 SOURCE FOLDERS")},
        {RW::counted(-1, QStringLiteral("FILE")), QStringLiteral("-1 FILES")},
        {RW::proving(3, 12), QStringLiteral("PROVING · 3 OF 12")},
        {RW::changedOf(2, 9), QStringLiteral("2 OF 9 CHANGED")},
        {RW::fat32Oversize(1), QStringLiteral("1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT")},
        {RW::fat32Oversize(3), QStringLiteral("3 FILES OVER 4 GB — FAT32 DRIVE CAN'T TAKE THEM")},
        {RW::copyFull(2, 0), QStringLiteral("COPY 2 FULL — FREE SPACE, THEN GO")},
        {RW::copyFull(2, 1), QStringLiteral("COPY 2 FULL — OTHER DRIVE CONTINUES")},
        {RW::copyFull(2, 2), QStringLiteral("COPY 2 FULL — OTHERS CONTINUE")},
        {RW::copyFull(2, -1), QStringLiteral("COPY 2 FULL — OTHERS CONTINUE")},
        {RW::stoppedVerified(12, 40), QStringLiteral("STOPPED · 12 OF 40 VERIFIED")},
        {RW::copyShort(3, 12000000000), QStringLiteral("COPY 3 SHORT ~12 GB")},
        {RW::copyShort(2, 270000000), QStringLiteral("COPY 2 SHORT ~270 MB")},
        {RW::waitingForCopy(QStringLiteral("SCANWISE"), 2, 9), QStringLiteral("SCANWISE · WAITING FOR THE COPY · 2 OF 9")},
        {RW::memoraChecking(12, 40), QStringLiteral("MEMORA · CHECKING · 12 OF 40")},
        {RW::closingOut(4, 0), QStringLiteral("CLOSING OUT · 4 NEW")},
        {RW::closingOut(4, 1), QStringLiteral("CLOSING OUT · 4 NEW · 1 NEW VERSION")},
        {RW::closingOut(4, 2), QStringLiteral("CLOSING OUT · 4 NEW · 2 NEW VERSIONS")},
        {RW::driveHolds(30, 40, 10), QStringLiteral("DRIVE HOLDS 30 OF 40 · 10 NEW — COPY")},
        {RW::hereToGo(30, 10), QStringLiteral("30 HERE · 10 TO GO")},
        // With versions the longest variant always runs over (57 characters): the next one is given.
        {RW::closeOutResult(true, 4, 1, 0), QStringLiteral("CLOSE OUT DONE · 4 NEW · 0 CHANGED ON BACKUP")},
        {RW::closeOutResult(true, 40000, 10000, 100000), QStringLiteral("CLOSE OUT DONE · 100000 CHANGED ON BACKUP")},
        {RW::closeOutResult(false, 4, 0, 2), QStringLiteral("CLOSE OUT FLAGGED · 4 NEW · 2 CHANGED ON BACKUP")},
        {RW::nothingNewToCloseOut(0), QStringLiteral("NOTHING NEW TO CLOSE OUT")},
        {RW::nothingNewToCloseOut(1), QStringLiteral("NOTHING NEW TO CLOSE OUT · 1 EXTRA UNTOUCHED")},
        {RW::papersSay(QStringLiteral("a001"), 2, 40), QStringLiteral("PAPERS SAY 2 OF 40 MISSING OR CHANGED · 'A001'")},
        {RW::rewrapped(QStringLiteral("copied"), QStringLiteral("apr 3"), 1), QStringLiteral("COPIED APR 3 · REWRAPPED INTO 1 CLIP")},
        {RW::verifiedLine(12, 40, {QStringLiteral("t7"), QStringLiteral("raid")}, RW::CheckProgress{3, 9}, QStringLiteral("SCANWISE")),
         QStringLiteral("12 OF 40 VERIFIED · SCANWISE CHECKING 3 OF 9")},
        {RW::verifiedLine(12, 40, {QStringLiteral("t7"), QStringLiteral("raid")}, std::nullopt, QStringLiteral("SCANWISE")),
         QStringLiteral("12 OF 40 VERIFIED · T7 + RAID")},
    };
    // Goes on after a mismatch, so one run shows all the phrases that are wrong.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(ReadoutWords, VariantsAndTheirChooser)
{
    // An empty list is allowed and gives an empty string.
    EXPECT_EQ(RW::firstFitting({}), QString());
    // Neither 60 nor 55 characters fit, so the last variant is given, too long as it is. Callers
    // therefore list their variants with the shortest at the end.
    EXPECT_EQ(RW::firstFitting({repeat(u'A', 60), repeat(u'B', 55)}), repeat(u'B', 55));
    // 53 is over and 52 fits, so the search stops there and does not go on to the shorter C.
    EXPECT_EQ(RW::firstFitting({repeat(u'A', 53), repeat(u'B', 52), QStringLiteral("C")}), repeat(u'B', 52));

    // No tail, no extras: three equal variants.
    EXPECT_EQ(RW::laneSummary({QStringLiteral("COPY 1 OK"), QStringLiteral("COPY 2 OK")}, std::nullopt, {}),
              QStringLiteral("COPY 1 OK · COPY 2 OK"));
    // Extras that do not fit go before the tail does.
    const QStringList parts{QStringLiteral("COPY 1 SHORT ~4 GB"), QStringLiteral("COPY 2 OK")};
    // The parts and the tail make 43 characters. The extra with its separator would add 21 and
    // bring the line to 64, so it is the first to go.
    EXPECT_EQ(RW::laneSummary(parts, QStringLiteral("FREE SPACE"), {QStringLiteral("ONE PHYSICAL DRIVE")}),
              QStringLiteral("COPY 1 SHORT ~4 GB · COPY 2 OK — FREE SPACE"));
    // This tail would make 61 characters, so it goes as well, and the parts alone remain with 30.
    EXPECT_EQ(RW::laneSummary(parts, QStringLiteral("FREE SOME SPACE ON THE DRIVE"), {}),
              QStringLiteral("COPY 1 SHORT ~4 GB · COPY 2 OK"));
    // When everything fits, the tail stands before the extras, each with its own separator.
    EXPECT_EQ(RW::laneSummary({QStringLiteral("A")}, QStringLiteral("B"), {QStringLiteral("C")}), QStringLiteral("A — B · C"));

    // A long verified line drops the names first, then the "OF total".
    const QStringList names{QStringLiteral("a very long drive name"), QStringLiteral("another long one")};
    // Without the names the line has 51 characters and fits, so OF 4000 can stay.
    EXPECT_EQ(RW::verifiedLine(1200, 4000, names, RW::CheckProgress{30, 400}, QStringLiteral("SCANWISE")),
              QStringLiteral("1200 OF 4000 VERIFIED · SCANWISE CHECKING 30 OF 400"));
    // Here the line without names still has 57 characters. Dropping OF 40000 takes off 9 and
    // leaves 48.
    EXPECT_EQ(RW::verifiedLine(12000, 40000, names, RW::CheckProgress{3000, 40000}, QStringLiteral("SCANWISE")),
              QStringLiteral("12000 VERIFIED · SCANWISE CHECKING 3000 OF 40000"));

    // Without a count the rewrapped phrase makes no choice, however long.
    const QString longHead = repeat(u'h', 40);
    EXPECT_EQ(RW::rewrapped(longHead, QStringLiteral("subject"), std::nullopt), RW::upper(longHead) + QStringLiteral(" SUBJECT"));
    // With a count there is a choice to make: the full phrase would have 67 characters, so the
    // part about the clips is dropped.
    EXPECT_EQ(RW::rewrapped(longHead, QStringLiteral("x"), 3), RW::upper(longHead) + QStringLiteral(" X"));
    // The card's name in its quotes would bring the 37 characters to 62, so it is left out whole,
    // not shortened.
    EXPECT_EQ(RW::papersSay(repeat(u'c', 20), 2, 40), QStringLiteral("PAPERS SAY 2 OF 40 MISSING OR CHANGED"));
}

// This phrase has a tighter budget of 40 characters, and the date is kept in full at the cost of
// the name.
TEST(ReadoutWords, InterruptedAtCutsOnlyTheName)
{
    const QString date = QStringLiteral("Apr 3 · 9:41 PM"); // 15 characters
    EXPECT_EQ(RW::interruptedAt(date, QStringLiteral("—")), QStringLiteral("APR 3 · 9:41 PM → —"));
    const QString date16 = QStringLiteral("Apr 13 · 9:41 PM");
    const QString phrase = RW::interruptedAt(date16, repeat(u'n', 30));
    // 16 + 3 for the arrow leaves 21 for the name: 20 letters and the mark.
    EXPECT_EQ(phrase, QStringLiteral("APR 13 · 9:41 PM → ") + repeat(u'N', 20) + QStringLiteral("…"));
    EXPECT_EQ(RW::characterCount(phrase), 40);
    // With 21 letters the phrase has exactly 16 + 3 + 21 = 40 characters, so no mark is needed.
    EXPECT_EQ(RW::interruptedAt(date16, repeat(u'n', 21)), QStringLiteral("APR 13 · 9:41 PM → ") + repeat(u'N', 21));
}

// ---- header instruments ---------------------------------------------------------------

TEST(HeaderInstruments, EtaWordsAndCountdown)
{
    // The rows agree with a tenth being added to the seconds and the minutes being rounded up: 600
    // s become 660 s, 11 minutes, while 110 s become 121 s and read as 3. The pair 81.8 and 81.9
    // falls on the two sides of 90 s after the addition. Negative and NaN input read as the
    // shortest time, and infinity has a fixed figure of its own.
    const std::pair<double, const char*> eta[] = {
        {0, ":30"},      {13.6, ":30"},     {13.7, "<1 MIN"},  {36.4, "~1 MIN"},   {81.8, "~1 MIN"},
        {81.9, "~2 MIN"}, {109, "~2 MIN"}, {110, "~3 MIN"},   {600, "~11 MIN"},  {-5, ":30"},
        {std::nan(""), ":30"}, {std::numeric_limits<double>::infinity(), "~999 MIN"}, {60000, "~1100 MIN"},
        {1e6, "~18334 MIN"},
    };
    for (const auto& [seconds, words] : eta)
        EXPECT_EQ(etaWords(seconds), QString::fromUtf8(words)) << seconds;

    // Part seconds are rounded up, so 59.2 reads 1:00 and 1.01 reads 0:02. The clock does not go
    // below 0:01, even for a negative time, and minutes run past 59 without turning into hours.
    // NaN gives dashes in place of a number.
    const std::pair<double, const char*> clock[] = {
        {0, "0:01"},  {-3, "0:01"},  {0.2, "0:01"},  {1.0, "0:01"},  {1.01, "0:02"}, {59.2, "1:00"},
        {61, "1:01"}, {600, "10:00"}, {3600, "60:00"}, {std::nan(""), "--:--"},
    };
    for (const auto& [seconds, text] : clock)
        EXPECT_EQ(countdownClock(seconds), QString::fromUtf8(text)) << seconds;
}

// lcdInk goes by equality with a palette tint, not by how close a colour looks. One step in blue,
// an opacity, or a token without an ink of its own all lead to lcdOther.
TEST(HeaderInstruments, LcdInkMatchesExactPaletteTintsOnly)
{
    const std::pair<Tint, TintToken> table[] = {
        {tok(TintToken::safeGreen), TintToken::lcdMint},
        {tok(TintToken::inkSoft), TintToken::lcdGrey},
        {tok(TintToken::inkDim), TintToken::lcdGrey},
        {tok(TintToken::doneGreen), TintToken::lcdGreen},
        {tok(TintToken::deepGreen), TintToken::lcdDeep},
        {tok(TintToken::alarmRed), TintToken::lcdRed},
        {tok(TintToken::signalOrange), TintToken::lcdAmber},
        {tok(TintToken::readoutCyan), TintToken::lcdCyan},
        {tok(TintToken::ink), TintToken::lcdOther},
        {tok(TintToken::lavender), TintToken::lcdOther},
        {Tint::value(0xE1000F), TintToken::lcdRed}, // the same fixed colour by value
        {Tint::value(0xE1000E), TintToken::lcdOther}, // one step off
        {Tint::value(0x3DAF3A), TintToken::lcdOther},
        {tok(TintToken::alarmRed).withOpacity(0.7), TintToken::lcdOther},
        {Tint::value(0xA4A4A4), TintToken::lcdOther}, // a grey that only looks like the dynamic one
    };
    for (const auto& [tint, ink] : table)
        EXPECT_EQ(lcdInk(tint), tok(ink)) << tintName(tint).toStdString();
    EXPECT_EQ(tintHex(tok(TintToken::lcdOther)), QStringLiteral("#111312"));
    // A colour handed over by value keeps its palette name, so its ink.
    EXPECT_EQ(tintFromRgb(0xE1000F), tok(TintToken::alarmRed));
    // tintFromRgb looks the number up in the palette first, so the ink table recognises the
    // result.
    EXPECT_EQ(lcdInk(tintFromRgb(0xFF8A2E)), tok(TintToken::lcdAmber));
    // The opacity is kept apart from the lookup: the colour is still found by name and the 0.7 is
    // put on it.
    EXPECT_EQ(tintFromRgb(0x38B6D8, 0.7), tok(TintToken::readoutCyan).withOpacity(0.7));
    // No palette name is found for this grey, so it stays a plain value.
    EXPECT_EQ(tintFromRgb(0xA4A4A4), Tint::value(0xA4A4A4));
    EXPECT_EQ(tintOf(lanes::WordInk::amber), tok(TintToken::signalOrange));
    EXPECT_EQ(tintHex(tok(TintToken::inkSoft), false), QStringLiteral("#5E5E5E"));
}

TEST(HeaderInstruments, EnginePills)
{
    const Tint cyan = tok(TintToken::readoutCyan);
    // With the third argument false there are no pills at all, although a hash name and the clone
    // are both given.
    EXPECT_TRUE(enginePills(QStringLiteral("xxh64"), true, false, cyan).empty());
    auto pills = enginePills(QStringLiteral("xxh64"), true, true, cyan);
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_EQ(pills[0].word, QStringLiteral("XXH64"));
    EXPECT_EQ(pills[0].help, QStringLiteral("The fingerprint every file is checked with: xxh64"));
    EXPECT_EQ(pills[1].word, QStringLiteral("CLONE"));
    EXPECT_EQ(pills[1].tint, tok(TintToken::lavender));
    // The pills do not depend on each other: an empty hash name drops the first and CLONE moves up
    // to its place.
    pills = enginePills(QString(), true, true, cyan);
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(pills[0].word, QStringLiteral("CLONE"));
    EXPECT_EQ(enginePills(QStringLiteral("md5"), false, true, cyan).size(), 1u);
}

// ---- the header's columns --------------------------------------------------------------

namespace {
// The common starting point of the column tests: a card, its number and 14 files, with the knob
// left at its default. The size 12.3456 shows that one decimal is kept.
HeaderBar withCard()
{
    HeaderBar bar;
    bar.card = HeaderBar::CardFace{QStringLiteral("a001"), {QStringLiteral("64 GB card")}, 12.3456};
    bar.cardSeq = QStringLiteral("A001");
    bar.totalFiles = 14;
    return bar;
}
// A fixed moment in UTC, so the DONE AT times do not depend on the machine's clock or zone.
const QDateTime noon(QDate(2025, 4, 3), QTime(12, 0), Qt::UTC);
const QLocale english(QLocale::English, QLocale::UnitedStates);
} // namespace

TEST(DeckHeader, CardColumn)
{
    HeaderBar bar;
    EXPECT_FALSE(cardColumn(bar));
    bar = withCard();
    EXPECT_EQ(cardColumn(bar), (CardColumn{QStringLiteral("A001"), QStringLiteral("64 GB CARD  ·  REEL A001"),
                                          QStringLiteral("14 FILES  ·  12.3 GB")}));
    // An identity of unknown says nothing, so it is left out. With the card number empty too, the
    // second line is empty and not a lone separator.
    bar.card->identity = {QStringLiteral("unknown")};
    bar.cardSeq.clear();
    bar.totalFiles = 1;
    EXPECT_EQ(cardColumn(bar), (CardColumn{QStringLiteral("A001"), QString(), QStringLiteral("1 FILE  ·  12.3 GB")}));
    // With no files the whole line goes, the size included.
    bar.totalFiles = 0;
    EXPECT_EQ(cardColumn(bar)->files, QString());
}

TEST(DeckHeader, StatusColumnScenarios)
{
    using K = StatusColumn::Kind;
    // No card, at rest: nothing.
    EXPECT_EQ(statusColumn(HeaderBar{}, noon).kind, K::empty);

    // Before the run: the estimate.
    HeaderBar bar = withCard();
    bar.estimateSeconds = 600;
    bar.seatedDrives = 2;
    bar.speedLine = QStringLiteral("card read · 1,234 MB/s");
    bar.speedColor = tok(TintToken::readoutCyan).withOpacity(0.7);
    StatusColumn c = statusColumn(bar, noon);
    EXPECT_EQ(c.kind, K::estimate);
    EXPECT_EQ(c.lines, (std::vector<SmallLine>{{QStringLiteral("ESTIMATE"), tok(TintToken::ink)},
                                               {QStringLiteral("2 DRIVES"), tok(TintToken::inkSoft)},
                                               {QStringLiteral("CARD READ · 1,234 MB/S"), bar.speedColor}}));
    EXPECT_EQ(c.big, QStringLiteral("~11 MIN"));
    EXPECT_EQ(c.bigTint, tok(TintToken::inkDim));
    // An estimate of one second is too short to show. One line is left and the big figure is
    // empty, so the column can still carry the speed without promising a time.
    bar.estimateSeconds = 1;
    c = statusColumn(bar, noon);
    EXPECT_EQ(c.lines.size(), 1u);
    EXPECT_TRUE(c.big.isEmpty());
    // The speed was all that kept the column, so without it the column is empty, although a card
    // is present and two drives are seated.
    bar.speedLine.reset();
    EXPECT_EQ(statusColumn(bar, noon).kind, K::empty);

    // Running, still estimating: CALCULATING… and no DONE AT.
    bar = withCard();
    bar.goState = GoState::running;
    bar.copiedCount = 3;
    bar.gbTotal = 64;
    bar.gbDone = 16;
    bar.goRunColor = Tint::value(0x4FB0A0);
    // While the time is still being estimated there is no figure to build DONE AT from, so just
    // the two count lines are expected.
    bar.etaPhase.kind = HeaderBar::EtaPhase::Kind::estimating;
    c = statusColumn(bar, noon, english, QTimeZone::utc());
    EXPECT_EQ(c.kind, K::live);
    EXPECT_TRUE(c.calculating);
    EXPECT_EQ(c.big, QStringLiteral("CALCULATING…"));
    EXPECT_EQ(c.lines, (std::vector<SmallLine>{{QStringLiteral("3 OF 14 COPIED"), tok(TintToken::ink)},
                                               {QStringLiteral("16.0 OF 64.0 GB"), tok(TintToken::inkSoft)}}));

    // Counting: 59.2 s left reads 1:00 without DONE AT; ten minutes read DONE AT.
    bar.etaPhase = {HeaderBar::EtaPhase::Kind::counting, 69.2, noon, 1.0};
    // Ten seconds after the start 69.2 s have become 59.2 s, which round up to 1:00. The last
    // field, 1.0, lets the countdown run at real speed.
    c = statusColumn(bar, noon.addSecs(10), english, QTimeZone::utc());
    EXPECT_FALSE(c.calculating);
    EXPECT_EQ(c.big, QStringLiteral("1:00"));
    EXPECT_EQ(c.bigTint, Tint::value(0x4FB0A0));
    EXPECT_EQ(c.lines.size(), 2u);
    bar.etaPhase = {HeaderBar::EtaPhase::Kind::counting, 1200, noon, 2.0}; // skewed: 600 s pass as 300
    // The 600 s that passed are divided by the skew of 2.0, which takes 300 s from 1200 s and
    // leaves 900 s, 15:00. DONE AT adds those 15 minutes to the present 12:10.
    c = statusColumn(bar, noon.addSecs(600), english, QTimeZone::utc());
    EXPECT_EQ(c.big, QStringLiteral("15:00"));
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_EQ(c.lines[2].text, QStringLiteral("DONE AT 12:25 PM"));
    // Two lines remain where there were three, although the countdown still has 20 minutes to go:
    // such a small total costs the column a line.
    bar.gbTotal = 0.4;
    EXPECT_EQ(statusColumn(bar, noon, english, QTimeZone::utc()).lines.size(), 2u);
}

// Runs each verdict through the finished column. A badge needs a safe run with a verdict and
// nothing pending; all other rows get a chip line with a headline.
TEST(DeckHeader, VerdictChipTable)
{
    using K = StatusColumn::Kind;
    // One row's input and expected words. The meaning of first and second follows kind: side and
    // word for a badge, chip line and headline for a plain chip.
    struct Case {
        bool pending, safe;
        std::optional<RunVerdict> verdict;
        qint64 drives, flagged;
        K kind;
        const char* first; // chip line or side word
        const char* second; // headline or word
        std::optional<QString> under;
        TintToken headlineTint;
        bool throughDriver = false; // some drive's copies were read back through its software
        // The takes the rewrap refused that alone hold the card.
        RunVerdictWords::Refused refused = {};
    };
    // Pending outranks the rest: its two rows read CHECKING CLIPS whether the run is safe or the
    // drive is full. An unsafe run gets no badge even with safeToFormat or verifiedCopy. SAFE TO
    // FORMAT under the badge needs a second drive, so the row with one drive leaves it out. Four
    // different verdicts share KEEP CARD, and a flagged count of 0 leaves its part off the chip
    // line.
    const Case cases[] = {
        // Every file verified; only refused takes hold the source: the word
        // that keeps it, and why on the line above.
        {false, false, RunVerdict::didNotVerify, 2, 0, K::plainChip, "12 OF 14 VERIFIED  ·  A TAKE NOT REWRAPPED",
         "KEEP THE CARD", std::nullopt, TintToken::alarmRed, false, {1, true}},
        {false, false, RunVerdict::didNotVerify, 2, 0, K::plainChip, "12 OF 14 VERIFIED  ·  12 TAKES NOT REWRAPPED",
         "KEEP THE ORIGINALS", std::nullopt, TintToken::alarmRed, false, {12, false}},
        {false, true, RunVerdict::safeToFormat, 1, 0, K::badge, "CARD", "VERIFIED", std::nullopt, TintToken::ink},
        {false, true, RunVerdict::safeToFormat, 2, 0, K::badge, "CARD", "VERIFIED", QStringLiteral("SAFE TO FORMAT"), TintToken::ink},
        {false, true, RunVerdict::verifiedCopy, 3, 0, K::badge, "COPY", "VERIFIED", std::nullopt, TintToken::ink},
        {false, true, RunVerdict::verifiedCopy, 2, 0, K::badge, "COPY", "VERIFIED",
         QStringLiteral("THROUGH THE DRIVE'S SOFTWARE"), TintToken::ink, true},
        {false, false, RunVerdict::didNotVerify, 2, 1, K::plainChip, "12 OF 14 VERIFIED  ·  1 FLAGGED",
         "CHECK FLAGGED FILES", std::nullopt, TintToken::alarmRed, true},
        {false, false, RunVerdict::driveFull, 2, 2, K::plainChip, "12 OF 14 VERIFIED  ·  2 FLAGGED", "DRIVE FULL", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::safeToFormat, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "SAFE TO FORMAT", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::cardMayBeFailing, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "KEEP CARD", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::formatNotRecognized, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "KEEP CARD", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::clipWontPlay, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "KEEP CARD", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::cardFailingIncomplete, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "KEEP CARD", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::didNotVerify, 2, 1, K::plainChip, "12 OF 14 VERIFIED  ·  1 FLAGGED", "CHECK FLAGGED FILES", std::nullopt, TintToken::alarmRed},
        {false, false, RunVerdict::verifiedCopy, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "COPY VERIFIED", std::nullopt, TintToken::alarmRed},
        {false, true, std::nullopt, 2, 0, K::plainChip, "12 OF 14 VERIFIED", "DONE", std::nullopt, TintToken::alarmRed},
        {true, true, RunVerdict::safeToFormat, 2, 0, K::plainChip, "12 VERIFIED", "CHECKING CLIPS", std::nullopt, TintToken::inkSoft},
        {true, false, RunVerdict::driveFull, 2, 2, K::plainChip, "12 VERIFIED", "CHECKING CLIPS", std::nullopt, TintToken::inkSoft},
    };
    // Done and error must give the same column for the same facts, so each row is run in both
    // states.
    for (const GoState state : {GoState::done, GoState::error}) {
        for (const Case& k : cases) {
            HeaderBar bar = withCard();
            bar.goState = state;
            bar.verdictPending = k.pending;
            bar.runSafe = k.safe;
            bar.runVerdict = k.verdict;
            bar.driveCount = k.drives;
            bar.verifiedCount = 12;
            bar.flaggedCount = k.flagged;
            bar.checkedThroughDriver = k.throughDriver;
            bar.refused = k.refused;
            const StatusColumn c = statusColumn(bar, noon);
            // Names the row in a failure message, since all rows share the same checks.
            SCOPED_TRACE(k.second);
            // Within the column's budget, so the painter draws each whole.
            EXPECT_LE(ReadoutWords::characterCount(c.headline), headlineBudget);
            EXPECT_LE(ReadoutWords::characterCount(c.chipLine), chipLineBudget);
            // Stops the test here on a wrong kind, because the branch below would then compare
            // fields that belong to the other kind.
            ASSERT_EQ(c.kind, k.kind);
            if (k.kind == K::badge) {
                EXPECT_EQ(c.side, QString::fromUtf8(k.first));
                EXPECT_EQ(c.word, QString::fromUtf8(k.second));
                EXPECT_EQ(c.under, k.under);
            } else {
                EXPECT_EQ(c.chipLine, QString::fromUtf8(k.first));
                EXPECT_EQ(c.headline, QString::fromUtf8(k.second));
                // The ink is compared for plain chips alone; the ink given in the badge rows is
                // not looked at.
                EXPECT_EQ(c.headlineTint, tok(k.headlineTint));
            }
        }
    }
}

// ---- the LCD strip ----------------------------------------------------------------------

TEST(DeckHeader, StripWordsAndInks)
{
    HeaderBar bar;
    // With nothing set, both boxes have no runs at all rather than runs with empty text.
    EXPECT_TRUE(lcdStrip(bar).left.empty());
    EXPECT_TRUE(lcdStrip(bar).right.empty());

    // The card headline, upper-cased, in the LCD ink of its tint.
    bar.stripText = QStringLiteral("ready · a001");
    bar.stripColor = tok(TintToken::safeGreen);
    StripLine line = lcdStrip(bar);
    EXPECT_FALSE(line.memora);
    EXPECT_EQ(line.left, (std::vector<StripRun>{{QStringLiteral("READY · A001"), tok(TintToken::lcdMint), false}}));

    // The Memora line: the head blinks, the counts stay.
    bar.stripText = RW::memoraChecking(12, 40);
    bar.stripColor = tok(TintToken::readoutCyan);
    line = lcdStrip(bar);
    // The leading MEMORA is taken off the text and told through the memora flag. What follows is
    // split in two, so that CHECKING can blink while the counts stand still.
    EXPECT_TRUE(line.memora);
    EXPECT_EQ(line.left, (std::vector<StripRun>{{QStringLiteral("CHECKING"), tok(TintToken::lcdCyan), true},
                                                {QStringLiteral(" · 12 OF 40"), tok(TintToken::lcdCyan), false}}));
    bar.stripText = QStringLiteral("MEMORA · ");
    line = lcdStrip(bar);
    // The head alone still marks the line as Memora's, though no text is left to show after it.
    EXPECT_TRUE(line.memora);
    EXPECT_EQ(stripText(line.left), QString());

    // An AUTO prompt holds the right box against a quiet recall phrase…
    bar.stripRight = autoReadyPrompt;
    bar.stripRightColor = tok(TintToken::readoutCyan);
    bar.stripRecall = QStringLiteral("copied apr 3");
    bar.stripRecallColor = tok(TintToken::inkSoft);
    // The recall phrase is set but grey, so the prompt keeps the box. The green phrase below loses
    // to it too.
    EXPECT_EQ(stripText(lcdStrip(bar).right), autoReadyPrompt);
    bar.stripRecallColor = tok(TintToken::safeGreen);
    EXPECT_EQ(stripText(lcdStrip(bar).right), autoReadyPrompt);
    // …but not against a warning.
    bar.stripRecallColor = tok(TintToken::alarmRed);
    EXPECT_EQ(lcdStrip(bar).right, (std::vector<StripRun>{{QStringLiteral("COPIED APR 3"), tok(TintToken::lcdRed), false}}));
    // Orange counts as a warning just as red does, so the phrase takes the box from the prompt.
    bar.stripRecallColor = tok(TintToken::signalOrange);
    EXPECT_EQ(stripText(lcdStrip(bar).right), QStringLiteral("COPIED APR 3"));
    // Any other status line gives way to a recall phrase.
    bar.stripRight = QStringLiteral("12 OF 40 VERIFIED");
    bar.stripRecallColor = tok(TintToken::inkSoft);
    // The same grey phrase that lost to the prompt wins here: the prompt is special, and an
    // ordinary status line is not.
    EXPECT_EQ(stripText(lcdStrip(bar).right), QStringLiteral("COPIED APR 3"));

    // The status line with its notes; the notes keep their own letters.
    bar.stripRecall.clear();
    bar.stripRight = QStringLiteral("copying");
    bar.stripRightColor = tok(TintToken::doneGreen);
    bar.stripMono = QStringLiteral("ONE PHYSICAL DRIVE");
    bar.stripTail = QStringLiteral("Scanwise on");
    // The notes and their separators are grey whatever the status line's own colour is.
    const Tint soft = tok(TintToken::lcdGrey);
    EXPECT_EQ(lcdStrip(bar).right, (std::vector<StripRun>{{QStringLiteral("COPYING"), tok(TintToken::lcdGreen), false},
                                                           {QStringLiteral(" · "), soft, false},
                                                           {QStringLiteral("ONE PHYSICAL DRIVE"), soft, false},
                                                           {QStringLiteral(" · Scanwise on"), soft, false}}));
    bar.stripRight.clear();
    bar.stripTail.clear();
    // With the status line gone the note stands first, so no separator is put before it.
    EXPECT_EQ(lcdStrip(bar).right, (std::vector<StripRun>{{QStringLiteral("ONE PHYSICAL DRIVE"), soft, false}}));
    bar.stripMono.clear();
    bar.stripTail = QStringLiteral("tail");
    // A tail by itself shows nothing: it needs a status line or a note to follow.
    EXPECT_TRUE(lcdStrip(bar).right.empty());
}

TEST(DeckHeader, MemoraHeadBlinksOnHalfSeconds)
{
    // Half seconds are counted from this moment, so the blink depends on the time given and needs
    // no timer state.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Lit for the first half of a second and dark for the other: 100 ms falls in a lit half, 600
    // ms in the dark one, and 1000 ms begins a lit one again.
    EXPECT_TRUE(memoraHeadLit(reference.addMSecs(100), false));
    EXPECT_FALSE(memoraHeadLit(reference.addMSecs(600), false));
    EXPECT_TRUE(memoraHeadLit(reference.addMSecs(1000), false));
    // With the second argument true the head stays lit. The steps run from 500 ms to 2250 ms, so
    // they cross the halves in which it would otherwise be dark.
    for (int ms = 0; ms < 2000; ms += 250)
        EXPECT_TRUE(memoraHeadLit(reference.addMSecs(ms + 500), true));
}

TEST(DeckHeader, Geometry)
{
    EXPECT_DOUBLE_EQ(HeaderGeometry::columnWidth(1216), 473.6);
    // A narrow window does not squeeze the column away: both this and the strip box give 120 at
    // the small widths tried here.
    EXPECT_DOUBLE_EQ(HeaderGeometry::columnWidth(400), 120);
    EXPECT_DOUBLE_EQ(HeaderGeometry::stripBoxWidth(1264), 465.6);
    EXPECT_DOUBLE_EQ(HeaderGeometry::stripBoxWidth(300), 120);
}

// ---- the seam -------------------------------------------------------------------------------

TEST(ProgressSeam, RowsAndBands)
{
    // Outside a run there are no rows, even if a drive still reports a share.
    EXPECT_TRUE(seamRows(GoState::done, 0.5, {0.2}).empty());
    // Without shares from drives there is still one row, carrying the whole progress and a share
    // of zero.
    EXPECT_EQ(seamRows(GoState::running, 0.4, {}), (std::vector<SeamRow>{{0.4, 0.0}}));
    // The values are brought into 0 to 1 before they are drawn: NaN progress becomes 0, 1.5
    // becomes 1 and -0.2 becomes 0. The order of the drives is kept.
    EXPECT_EQ(seamRows(GoState::running, std::nan(""), {1.5, -0.2, 0.5}),
              (std::vector<SeamRow>{{0.0, 1.0}, {0.0, 0.0}, {0.0, 0.5}}));
    // Three bands in a height of 8 have two gaps of 1 between them, which leaves 6 to share, 2 for
    // each. The last band ends exactly at 8.
    const auto bands = seamBands(8, 3);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_DOUBLE_EQ(bands[0].height, 2.0);
    EXPECT_DOUBLE_EQ(bands[1].top - (bands[0].top + bands[0].height), 1.0);
    EXPECT_DOUBLE_EQ(bands[2].top + bands[2].height, 8.0);
}

TEST(ProgressSeam, SafeRunFlashesTwice)
{
    fakes::VirtualTime time;
    SeamFlash flash(time);
    std::vector<std::pair<qint64, bool>> changes;
    // Captured by reference by the observer below, so it has to be moved by hand along with the
    // virtual time.
    qint64 at = 0;
    flash.blink.observe([&] { changes.emplace_back(at, flash.blink.get()); });
    flash.stateChanged(GoState::done, true);
    // Sets the stamp before it advances, so a change inside a step carries the time at the end of
    // that step.
    for (at = 10; at <= 1200; at += 10)
        time.advance(10);
    // Lit for 260 ms, dark for 200 and lit for 260 again, after which the flash is over and
    // running() turns false.
    EXPECT_EQ(changes, (std::vector<std::pair<qint64, bool>>{{0, true}, {260, false}, {460, true}, {720, false}}));
    EXPECT_FALSE(flash.running());

    // Unsafe, or another state: dark at once.
    changes.clear();
    flash.stateChanged(GoState::done, false);
    // The light was already out, so nothing changes and observers hear nothing.
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(flash.running());

    // A change of state mid-flash puts it out.
    at = 0;
    flash.stateChanged(GoState::done, true);
    time.advance(100);
    flash.stateChanged(GoState::armed, true);
    EXPECT_FALSE(flash.blink.get());
    time.advance(2000);
    // After 2 s more no further change has come, so the steps of the stopped flash do not light it
    // again. Both stamps are 0 because this part does not move the stamp along.
    EXPECT_EQ(changes, (std::vector<std::pair<qint64, bool>>{{0, true}, {0, false}}));
}

// ---- speed history ------------------------------------------------------------------------

class SpeedHistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::RecordingJournal journal;
    // Declared before history, which holds a reference to it, so that history is destroyed first.
    std::unique_ptr<UserDefaults> store = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
    std::unique_ptr<SpeedHistory> history = std::make_unique<SpeedHistory>(*store, journal, time);
    // A fresh process over the same file.
    void relaunch()
    {
        // History goes before the store it refers to. A new history over the old store would not
        // show that the values reached the file.
        history.reset();
        store.reset(); // the old process ends, and its last change is on disk, before the new one reads
        store = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        history = std::make_unique<SpeedHistory>(*store, journal, time);
    }
    // Reads the stored value itself, past history's own table, so a test can see what was written.
    // A missing or unreadable value gives an empty object.
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(store->data(SpeedHistory::storeKey).value_or(QByteArray())).object();
    }
};

TEST_F(SpeedHistoryTest, KeepsSpeedsWithinBoundsAcrossLaunches)
{
    // 1 and 10000 lie just outside the accepted range and 2 and 9999 just inside. The refused ones
    // do not even create the key in the store.
    history->record(1, QStringLiteral("CARD:x"));
    history->record(10000, QStringLiteral("CARD:x"));
    EXPECT_FALSE(store->contains(SpeedHistory::storeKey));
    history->record(2, QStringLiteral("CARD:x"));
    history->record(9999, QStringLiteral("CARD:x"));
    EXPECT_EQ(history->range(QStringLiteral("CARD:x")), (std::pair<qint64, qint64>{2, 9999}));

    relaunch();
    EXPECT_EQ(history->load().at(QStringLiteral("CARD:x")).mbs, (std::vector<qint64>{2, 9999}));
    const QJsonObject entry = stored().value(QStringLiteral("CARD:x")).toObject();
    // Both keys have to be there: a later test shows that an entry without one of them makes the
    // store unreadable.
    EXPECT_EQ(entry.keys(), (QStringList{QStringLiteral("mbs"), QStringLiteral("updated")}));
    // Seconds since 2001-01-01 UTC, the stored clock's epoch.
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("updated")).toDouble(), 765363600.0);
}

TEST_F(SpeedHistoryTest, CapsSamplesAndKeys)
{
    // Records 2 to 12, eleven samples, so that the limit of ten pushes out the oldest, the 2.
    for (int v = 1; v <= 11; ++v)
        history->record(v + 1, QStringLiteral("DRIVE:a"));
    EXPECT_EQ(history->load().at(QStringLiteral("DRIVE:a")).mbs, (std::vector<qint64>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // 199 more keys, a second apart after it (stored as a launch before
    // would have left them); then DRIVE:a is refreshed and a new key comes:
    // the oldest of the rest goes, the refreshed one stays.
    SpeedHistory::Table table = history->load();
    // K0 is stamped one second after now and K198 199 seconds after, so among these K0 is the
    // oldest. With DRIVE:a the table is exactly full at 200.
    for (int k = 0; k < 199; ++k)
        table[QStringLiteral("K%1").arg(k)] = SpeedHistory::Entry{{100}, time.now().addSecs(k + 1)};
    // Written past the history object, so a new one has to be made to read it.
    store->set(SpeedHistory::storeKey, SpeedHistory::encode(table));
    relaunch();
    EXPECT_EQ(history->load().size(), 200u);
    // The 1000 s pass the last of the stamps, 199 s ahead, so that refreshing DRIVE:a makes it the
    // newest key and no longer the first to go.
    time.advance(1000 * 1000);
    history->record(100, QStringLiteral("DRIVE:a"));
    time.advance(1000);
    // The 201st key forces one out, and it is K0. Age is judged by the last update, not by when a
    // key first came, or DRIVE:a would have gone.
    history->record(100, QStringLiteral("NEW"));
    EXPECT_EQ(history->load().size(), 200u);
    EXPECT_EQ(stored().size(), 200);
    EXPECT_TRUE(history->load().contains(QStringLiteral("DRIVE:a")));
    EXPECT_FALSE(history->load().contains(QStringLiteral("K0")));
    EXPECT_TRUE(history->load().contains(QStringLiteral("K1")));
    EXPECT_TRUE(history->load().contains(QStringLiteral("NEW")));
}

TEST_F(SpeedHistoryTest, ClockSetBackDropsTheNewKeyItself)
{
    // 200 keys stamped a day later than the clock now reads.
    SpeedHistory::Table table;
    // All the stamps lie ahead of the clock, so a key recorded now is older than any of them.
    for (int k = 0; k < 200; ++k)
        table[QStringLiteral("K%1").arg(k)] = SpeedHistory::Entry{{50}, time.now().addSecs(86400 + k)};
    store->set(SpeedHistory::storeKey, SpeedHistory::encode(table));
    relaunch();
    history->record(50, QStringLiteral("FRESH"));
    // The oldest stamp goes, and here that is the key just added. The limit of 200 holds even
    // then.
    EXPECT_FALSE(history->load().contains(QStringLiteral("FRESH")));
    EXPECT_EQ(history->load().size(), 200u);
}

TEST_F(SpeedHistoryTest, RangeAndUnreadableStore)
{
    // No key at all is allowed and gives no range.
    EXPECT_FALSE(history->range(std::nullopt));
    history->record(300, QStringLiteral("A"));
    // One sample is not a range yet; it takes a second one.
    EXPECT_FALSE(history->range(QStringLiteral("A")));
    history->record(280, QStringLiteral("A"));
    // The pair is the smallest and the largest, not the first and the last: 300 was recorded
    // before 280.
    EXPECT_EQ(history->range(QStringLiteral("A")), (std::pair<qint64, qint64>{280, 300}));
    history->record(500, QStringLiteral("B"));
    history->record(500, QStringLiteral("B"));
    // Two equal samples are both kept, so they make a range whose ends are the same.
    EXPECT_EQ(history->range(QStringLiteral("B")), (std::pair<qint64, qint64>{500, 500}));
    EXPECT_FALSE(history->range(QStringLiteral("nobody")));

    // Four ways to be unreadable: text that is not JSON, an entry without its time, an entry
    // without its speeds, and a list where an object belongs.
    for (const QByteArray bad : {QByteArray("not json"), QByteArray("{\"A\":{\"mbs\":[300]}}"),
                                 QByteArray("{\"A\":{\"updated\":3}}"), QByteArray("[1,2]")}) {
        journal.lines.clear();
        store->set(SpeedHistory::storeKey, bad);
        relaunch();
        // Out-of-range speeds do not even read the store.
        history->record(1, QStringLiteral("A"));
        // The bounds are checked before the store is opened, so the complaint comes with the first
        // real read and not here.
        EXPECT_TRUE(journal.lines.isEmpty());
        EXPECT_FALSE(history->range(QStringLiteral("A")));
        EXPECT_FALSE(history->range(QStringLiteral("B")));
        // Two lookups and a single line: the store is read once and the empty table is kept from
        // then on. The assertion has to stop the test, since the first line is used next.
        ASSERT_EQ(journal.lines.size(), 1) << bad.toStdString();
        EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("SPEED HISTORY unreadable — starting fresh (")));
        EXPECT_TRUE(journal.lines[0].endsWith(u')'));
        history->record(120, QStringLiteral("C"));
        // The next accepted speed writes a fresh table over the bad one. Nothing is rescued from
        // it, not even the A of the second sample.
        EXPECT_EQ(stored().keys(), QStringList{QStringLiteral("C")});
        EXPECT_EQ(journal.lines.size(), 1);
    }
    // A value of another type is a first launch: no word.
    journal.lines.clear();
    // A string where bytes are expected counts as nothing stored, so the table is empty and the
    // journal stays silent.
    store->set(SpeedHistory::storeKey, QStringLiteral("text"));
    relaunch();
    EXPECT_TRUE(history->load().empty());
    EXPECT_TRUE(journal.lines.isEmpty());
}

// ---- speed notes ------------------------------------------------------------------------------

class SpeedNotesTest : public SpeedHistoryTest {
protected:
    std::vector<SpeedNotes::Sighting> sightings;
    // Read by the name hook at the moment it is called, so a test can change it to stand for a
    // drive that has left.
    QString driveName = QStringLiteral("SHUTTLE");
    // Holds a reference to the history made by the base class, so these tests must not call
    // relaunch(), which destroys it. The first hook finds the name for a reading and the second
    // collects the sightings.
    SpeedNotes notes{time, time, *history,
                     SpeedNotes::Hooks{[this](const QString& who, const std::optional<QUuid>&) {
                                           return who == QStringLiteral("CARD") ? QStringLiteral("A001") : driveName;
                                       },
                                       [this](const SpeedNotes::Sighting& s) { sightings.push_back(s); }}};
    // Gives -1 when there is no note, which tells that apart from a note of 0 MB/s.
    qint64 shown() const { return notes.note.get() ? notes.note.get()->mbs : -1; }
};

TEST_F(SpeedNotesTest, LiveNotesAreThrottled)
{
    int changes = 0;
    notes.note.observe([&] { ++changes; });
    notes.show(50, QStringLiteral("DRIVE"), false);
    notes.show(50, QStringLiteral("DRIVE"), false); // identical: nothing
    // The second, equal note does not count as a change, so observers are told once.
    EXPECT_EQ(changes, 1);
    time.advance(100);
    notes.show(60, QStringLiteral("DRIVE"), false); // 0.1 s later: dropped
    EXPECT_EQ(shown(), 50);
    // A final result skips the throttle that has just dropped the 60, and starts a hold.
    notes.show(70, QStringLiteral("DRIVE"), true, QStringLiteral("DRIVE:a")); // a final result: at once
    EXPECT_EQ(shown(), 70);
    EXPECT_TRUE(notes.holdUntil.get());
}

TEST_F(SpeedNotesTest, AfterANearZeroReadingOnlyTheFirstRealOneShowsWithinASecond)
{
    std::vector<qint64> seen;
    notes.note.observe([&] { seen.push_back(shown()); });
    notes.show(0, QStringLiteral("DRIVE"), false);
    time.advance(300);
    notes.show(50, QStringLiteral("DRIVE"), false);
    time.advance(300);
    notes.show(60, QStringLiteral("DRIVE"), false);
    time.advance(700);
    notes.show(70, QStringLiteral("DRIVE"), false);
    // The 50 comes at 0.3 s and shows because the note before it was zero. The 60 at 0.6 s is
    // still within the second and is dropped; the 70 at 1.3 s is past it.
    EXPECT_EQ(seen, (std::vector<qint64>{0, 50, 70}));
}

TEST_F(SpeedNotesTest, HoldsEndOnTimeOrAtALiveNote)
{
    notes.show(400, QStringLiteral("DRIVE"), true, QStringLiteral("DRIVE:a"));
    time.advance(1000);
    notes.show(410, QStringLiteral("DRIVE"), false);
    EXPECT_FALSE(notes.holdUntil.get()); // a live note ends the hold at once

    // Two holds 1 s apart: the first check leaves the second hold alone.
    time.advance(1000);
    // Kept to work out the end of the second hold: it starts 1 s later and lasts 2 s, so it ends
    // 3000 ms after this moment.
    const QDateTime first = time.now();
    notes.show(420, QStringLiteral("DRIVE"), true, QStringLiteral("DRIVE:a"));
    time.advance(1000);
    notes.show(430, QStringLiteral("DRIVE"), true, QStringLiteral("DRIVE:a"));
    // By now the first hold's own end has passed. Its check must compare with the newer end and
    // leave it, or the second result would lose its hold after little more than a second.
    time.advance(1150); // 2.15 s after the first
    EXPECT_EQ(notes.holdUntil.get(), first.addMSecs(3000));
    time.advance(1000); // 3.15 s after the first
    EXPECT_FALSE(notes.holdUntil.get());
}

TEST_F(SpeedNotesTest, FinalResultsAreRememberedAndSighted)
{
    const QUuid drive = QUuid::createUuid();
    notes.show(400, QStringLiteral("DRIVE"), true, std::nullopt, drive); // no key: neither
    // The speed is under the smallest one the history keeps, and a reading that is not remembered
    // is not sighted either.
    notes.show(1, QStringLiteral("CARD"), true, QStringLiteral("CARD:x")); // history keeps ≥ 2, no sighting
    EXPECT_TRUE(history->load().empty());
    EXPECT_TRUE(sightings.empty());
    notes.show(250, QStringLiteral("CARD"), true, QStringLiteral("CARD:x"));
    // The name is looked up when the sighting is made, so it comes out empty below, while who and
    // the speed are still passed on.
    driveName.clear(); // the drive left its slot
    notes.show(300, QStringLiteral("DRIVE"), true, QStringLiteral("DRIVE:a"), drive);
    notes.show(320, QStringLiteral("DRIVE"), false, QStringLiteral("DRIVE:a"), drive); // live: not remembered
    ASSERT_EQ(sightings.size(), 2u);
    EXPECT_EQ(sightings[0].name, QStringLiteral("A001"));
    EXPECT_EQ(sightings[0].mbs, 250);
    EXPECT_EQ(sightings[1].name, QString());
    EXPECT_EQ(sightings[1].who, QStringLiteral("DRIVE"));
    // Just the 300 is there: the live 320 carried the same key and was still not remembered.
    EXPECT_EQ(history->load().at(QStringLiteral("DRIVE:a")).mbs, std::vector<qint64>{300});
}

TEST_F(SpeedNotesTest, StoppingTheCardReadTestByHand)
{
    auto cardFlag = std::make_shared<ScanFlag>();
    auto driveFlag = std::make_shared<ScanFlag>(QUuid::createUuid());
    // The card's flag is in the list twice, so the check below shows that stopping takes out all
    // its entries and leaves the drive's.
    std::vector<std::shared_ptr<ScanFlag>> bench{driveFlag, cardFlag, cardFlag};
    notes.show(90, QStringLiteral("DRIVE"), true);
    notes.stopCardReadTest(cardFlag, bench);
    EXPECT_TRUE(cardFlag->byHand());
    EXPECT_TRUE(cardFlag->cancelled());
    EXPECT_EQ(bench, std::vector<std::shared_ptr<ScanFlag>>{driveFlag});
    EXPECT_TRUE(notes.note.get()); // a drive's note stays
    // The 300 ms get the live card note past the throttle, which drops one after 100 ms in an
    // earlier test. If it were dropped, the drive's note would stay and the last check here would
    // fail.
    time.advance(300);
    notes.show(80, QStringLiteral("CARD"), false);
    auto stale = std::make_shared<ScanFlag>();
    // A flag that is not on the bench is left alone: it is not cancelled, and the card's note
    // stays.
    notes.stopCardReadTest(stale, bench); // not under way: nothing
    EXPECT_FALSE(stale->cancelled());
    EXPECT_TRUE(notes.note.get());
    // The first stop took the flag out, so it is put back to make the second stop count. This time
    // the note is the card's own, and it goes.
    bench.push_back(cardFlag);
    notes.stopCardReadTest(cardFlag, bench);
    EXPECT_FALSE(notes.note.get());
}

TEST(SpeedReadings, SpeedLineSlowestLinkAndWellSpeed)
{
    const QDateTime now(QDate(2025, 4, 3), QTime(9, 0), Qt::UTC);
    const SpeedLineReading reading{QStringLiteral("CARD READ"), 1234, Tint::of(TintToken::readoutCyan)};
    // Without a reading the line is empty, even with both flags set.
    EXPECT_EQ(speedLine(std::nullopt, true, true, now, now), SpeedLine{});
    SpeedLine line = speedLine(reading, false, false, std::nullopt, now, english);
    EXPECT_EQ(line.text, QStringLiteral("CARD READ · 1,234 MB/s"));
    // At rest the tint is weakened to 0.7. The next three checks each turn on one reason for full
    // strength: a hold that has not ended, the second argument, and the third.
    EXPECT_EQ(line.tint, reading.tint.withOpacity(0.7));
    EXPECT_EQ(speedLine(reading, false, false, now.addSecs(1), now, english).tint, reading.tint);
    EXPECT_EQ(speedLine(reading, true, false, std::nullopt, now, english).tint, reading.tint);
    EXPECT_EQ(speedLine(reading, false, true, now, now, english).tint, reading.tint);

    // Of two equal drives the first is named. An empty slot is passed over but still counts as a
    // place.
    EXPECT_EQ(slowestLink(std::nullopt, {300.0, std::nullopt, 300.0}), 0);
    // -1 stands for the card, which also wins a tie with a drive.
    EXPECT_EQ(slowestLink(200.0, {200.0}), -1);
    EXPECT_EQ(slowestLink(200.9, {std::nullopt, 200.5}), -1); // the card counts as 200
    // The card's 200.9 counts as 200, and 199.5 is below that, so the drive is slowest. Its index
    // is 1 because the empty slot before it is counted.
    EXPECT_EQ(slowestLink(200.9, {std::nullopt, 199.5}), 1);
    // A speed of zero is no reading, so nothing is left to compare and no link is named.
    EXPECT_EQ(slowestLink(std::nullopt, {std::nullopt, 0.0}), std::nullopt);
    EXPECT_EQ(wellReadMBs(true, 0.4, 250), 250);
    // The speed shows while the value is below 0.5; at exactly 0.5 it is already 0.
    EXPECT_EQ(wellReadMBs(true, 0.5, 250), 0);
    EXPECT_EQ(wellReadMBs(false, 0.1, 250), 0);
}

// ---- the header from the live deck ----------------------------------------------------------

class HeaderFeedTest : public testdeck::ScriptedDeck {
protected:
    // The deck as the header reads it, taken afresh at every look.
    DeckSnapshot snapshot(const DeckViewState& view = {}) const
    {
        // Takes everything at the moment of the call, so a later change to the deck does not show
        // in a snapshot made before it.
        return snapshotOf(*deck, view, *renamer, time.now());
    }
};

TEST_F(HeaderFeedTest, FillsTheHeaderFromTheDeck)
{
    DeckViewState view;
    HeaderWords words;
    HeaderBar bar = headerBarFrom(snapshot(view), words, time.now());
    EXPECT_FALSE(bar.card);
    EXPECT_EQ(bar.statusWord, QStringLiteral("WELCOME"));
    EXPECT_EQ(bar.goState, GoState::rest);
    // With no run there is nothing against the card, so the bar starts out safe.
    EXPECT_TRUE(bar.runSafe);
    EXPECT_FALSE(bar.qcBadge);
    // Scanning takes the place of the resting word even before a card has landed.
    view.scanning.set(true);
    EXPECT_EQ(headerBarFrom(snapshot(view), words, time.now()).statusWord, QStringLiteral("SCANNING"));
    view.scanning.set(false);

    seatCard(2.5);
    deck->seats.card.edit().identity = {QStringLiteral("64 GB card")};
    deck->seats.card.edit().imageCount = 3;
    deck->seats.card.edit().imageGB = 0.5;
    seat(1, QStringLiteral("T7"));
    seat(3, QStringLiteral("RAID"));
    words.cardHeadline = QStringLiteral("READY · A001");
    words.cardHeadlineTint = Tint::of(TintToken::safeGreen);
    words.sideReadLine = QStringLiteral("READ 900 MB/s");
    words.cardSeq = QStringLiteral("A001");
    words.idleEstimateSeconds = 95;
    words.speedReading = SpeedLineReading{QStringLiteral("CARD READ"), 900, Tint::of(TintToken::readoutCyan)};
    bar = headerBarFrom(snapshot(view), words, time.now());
    ASSERT_TRUE(bar.card);
    // The size adds the clips and the stills: 2.5 + 0.5 = 3.0 GB.
    EXPECT_DOUBLE_EQ(bar.card->sizeGB, 3.0);
    EXPECT_EQ(bar.statusWord, QStringLiteral("READY"));
    EXPECT_EQ(bar.totalFiles, 4); // one clip and three stills
    EXPECT_EQ(bar.seatedDrives, 2);
    EXPECT_EQ(bar.driveCount, 2);
    EXPECT_TRUE(bar.hasDestination);
    // No run status is set yet, so the read line fills the right box. The ARMED check below shows
    // the status taking its place once there is one.
    EXPECT_EQ(bar.stripRight, QStringLiteral("READ 900 MB/s"));
    EXPECT_EQ(bar.stripRightColor, Tint::of(TintToken::readoutCyan));
    EXPECT_EQ(bar.speedColor, Tint::of(TintToken::readoutCyan).withOpacity(0.7));
    EXPECT_EQ(bar.gbTotal, 0.0);
    // The 95 s with a tenth added are 104.5 s, which round up to 2 minutes.
    EXPECT_EQ(statusColumn(bar, time.now()).big, QStringLiteral("~2 MIN"));
    EXPECT_EQ(cardColumn(bar)->files, QStringLiteral("4 FILES  ·  3 GB"));
    words.runStatusLine = QStringLiteral("ARMED");
    EXPECT_EQ(headerBarFrom(snapshot(view), words, time.now()).stripRight, QStringLiteral("ARMED"));

    // A run: counts, the knob's share of the bytes, the phase word.
    deck->go.beginRun();
    // Progress of a quarter with 8,000,000,000 bytes in total gives 2.0 of 8.0 GB. The gigabytes
    // are decimal, and the share comes from the knob, not from counted files.
    deck->go.tick(0.25);
    deck->run.totalBytes.set(8'000'000'000);
    bar = headerBarFrom(snapshot(view), words, time.now());
    EXPECT_EQ(bar.statusWord, QStringLiteral("COPYING"));
    EXPECT_DOUBLE_EQ(bar.gbTotal, 8.0);
    EXPECT_DOUBLE_EQ(bar.gbDone, 2.0);
    EXPECT_EQ(bar.speedColor, Tint::of(TintToken::readoutCyan)); // full strength while running

    // Done with a clean result: the badge word and the QC badge.
    JobResult result;
    // Three destinations against two seated drives, so the check below shows that after a run the
    // number of drives comes from the result.
    result.destinations.resize(3);
    deck->run.result.set(result);
    deck->run.verdict.set(RunVerdict::safeToFormat);
    deck->go.setState(GoState::done);
    bar = headerBarFrom(snapshot(view), words, time.now());
    EXPECT_EQ(bar.driveCount, 3);
    EXPECT_EQ(bar.runVerdict, RunVerdict::safeToFormat);
    EXPECT_EQ(bar.qcBadge, (HeaderBar::QcBadge{QStringLiteral("QC"), false}));
    // The badge changes its word while the banner is awaited, although verdict and state stay as
    // they were.
    deck->run.bannerAwaited(true);
    EXPECT_EQ(headerBarFrom(snapshot(view), words, time.now()).qcBadge, (HeaderBar::QcBadge{QStringLiteral("PAPERS"), true}));
    // The banner is still awaited here, so this also shows that clip checking outranks PAPERS on
    // the badge.
    words.scanwiseProgress = RW::CheckProgress{1, 4};
    words.scanwiseOn = true;
    words.scanwiseDeep = true;
    bar = headerBarFrom(snapshot(view), words, time.now());
    EXPECT_EQ(bar.qcBadge, (HeaderBar::QcBadge{QStringLiteral("SCANWISE"), true}));
    EXPECT_TRUE(bar.scanwiseChecking);
    deck->go.setState(GoState::error);
    bar = headerBarFrom(snapshot(view), words, time.now());
    // The stored verdict is still safeToFormat; the error state alone is enough to make the bar
    // unsafe.
    EXPECT_FALSE(bar.runSafe);
    EXPECT_EQ(bar.statusWord, QStringLiteral("FLAGGED"));
}

TEST_F(HeaderFeedTest, CountsEveryStillOfACardThatListsOnlyItsFirst)
{
    // A card of 700 photographs lists only the first 500 of them.
    seatCard();
    deck->seats.card.edit().imageCount = 700;
    // Lists 500 paths against a count of 700, so a total taken from the list would give 501 and
    // fail the checks below.
    for (int i = 0; i < 500; ++i)
        deck->seats.card.edit().imageURLs << QStringLiteral("/card/DCIM/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    const DeckSnapshot s = snapshot();
    EXPECT_EQ(s.totalFiles(), 701);
    const HeaderBar bar = headerBarFrom(s, HeaderWords{}, time.now());
    EXPECT_EQ(bar.totalFiles, 701);
    EXPECT_TRUE(cardColumn(bar)->files.startsWith(QStringLiteral("701 FILES"))) << cardColumn(bar)->files.toStdString();
}

TEST_F(HeaderFeedTest, StatusTintAndTheHashShown)
{
    // A colour passed in by the caller, expected back only while the knob runs; at rest and at the
    // end the tint comes from the palette.
    const Tint run = Tint::value(0x7FC24B);
    EXPECT_EQ(statusTint(snapshot(), run), Tint::of(TintToken::ink));
    settings->set(QStringLiteral("verify.algorithm"), QStringLiteral("md5"));
    EXPECT_EQ(shownHashKind(snapshot(), *settings), HashKind::md5);
    CopyJob job;
    job.deliveryHash = HashKind::sha256;
    deck->run.setJob(job);
    // A job is present but not under way, so its sha256 does not hide the md5 the user has set.
    // Once the run begins below, the job's own hash is shown.
    EXPECT_EQ(shownHashKind(snapshot(), *settings), HashKind::md5); // not running, no result: the setting
    deck->go.beginRun();
    EXPECT_EQ(statusTint(snapshot(), run), run);
    EXPECT_EQ(shownHashKind(snapshot(), *settings), HashKind::sha256);
    // A clean result: every file verified on its one drive.
    JobResult clean;
    EngineDestinationResult drive;
    // One file, counted as verified and as the total, is the smallest result that can be clean.
    // The file's own status has to agree, so it is set as well.
    drive.verified = drive.total = 1;
    clean.destinations = {drive};
    EngineFileResult file;
    file.status = FileStatus::verified;
    clean.files = {file};
    deck->run.result.set(clean);
    deck->go.setState(GoState::done);
    EXPECT_EQ(statusTint(snapshot(), run), Tint::of(TintToken::doneGreen));
    EXPECT_EQ(statusWord(snapshot()), QStringLiteral("VERIFIED"));
    deck->run.result.set(JobResult{}); // nothing delivered is not clean
    EXPECT_EQ(statusTint(snapshot(), run), Tint::of(TintToken::signalOrange));
    EXPECT_EQ(statusWord(snapshot()), QStringLiteral("FLAGGED"));
    deck->run.result.set(clean);
    // The result itself is the clean one again; a single flagged file is enough to turn the tint
    // to orange.
    deck->run.flaggedFileIDs.set({QUuid::createUuid()});
    EXPECT_EQ(statusTint(snapshot(), run), Tint::of(TintToken::signalOrange));
    deck->run.flaggedFileIDs.set({});
    // The flags are gone and the result is clean, so the orange comes from the error state alone.
    deck->go.setState(GoState::error);
    EXPECT_EQ(statusTint(snapshot(), run), Tint::of(TintToken::signalOrange));
}

TEST(HeaderReadings, ClipsTheClipCheckFlagged)
{
    SourceCard card;
    MediaClip a, b, c;
    a.sourceURL = QStringLiteral("/card/A.MP4");
    b.sourceURL = QStringLiteral("/card/B.MP4");
    card.clips = {a, b, c}; // c has no source file
    ScreeningReport report;
    EXPECT_TRUE(qcFlaggedClipIDs(report, card).empty());
    ScreeningFinding finding;
    finding.sourceURL = QStringLiteral("/card/B.MP4");
    // The second finding has no source and neither has clip c. Two empty paths must not count as a
    // match, or c would be flagged.
    report.findings = {finding, ScreeningFinding{}};
    EXPECT_EQ(qcFlaggedClipIDs(report, card), std::set<QUuid>{card.clips[1].id});
    // A missing report or a missing card gives an empty set, so a caller need not test for either
    // first.
    EXPECT_TRUE(qcFlaggedClipIDs(std::nullopt, card).empty());
    EXPECT_TRUE(qcFlaggedClipIDs(report, std::nullopt).empty());
}

TEST(SpeedNoteValue, EqualOnlyWhenAllFourFieldsAre)
{
    const SpeedNote a{300, QStringLiteral("DRIVE"), QStringLiteral("DRIVE:x"), QUuid::createUuid()};
    SpeedNote b = a;
    EXPECT_EQ(a, b);
    b.driveID = QUuid::createUuid();
    EXPECT_NE(a, b);
    // Starting again from a means that just one field differs at each comparison, so a failure
    // points to the field that is ignored.
    b = a;
    b.key.reset();
    EXPECT_NE(a, b);
    b = a;
    b.driveID.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ((SpeedNote{1, QStringLiteral("CARD"), std::nullopt, std::nullopt}),
              (SpeedNote{1, QStringLiteral("CARD"), std::nullopt, std::nullopt}));
}
