#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// The words and the timing of the lockups an empty source well and an empty
// lane show: a big word with a line glyph and, for new users, a caption of
// what can be dropped. From the third card copied on this machine both shrink
// to a compact glyph with the words in a tooltip. The glint that sweeps the
// well's title is a pure function of the clock, so every glint on screen
// runs in step and resumes in phase after any redraw.
namespace tolvane::app::well {

// The compact form once three cards were copied here; full without a count.
bool lockupCompact(std::optional<qint64> cardsCopied);

// The empty well asks a new user for the first cards: no source seated, at
// most the third launch and fewer than three cards copied on this machine.
bool wellAttention(bool sourceSeated, qint64 launchCount, qint64 cardsCopied);

// "CLICK OR DROP A CARD · FOLDER · FILES"
QString dropCaption(const QStringList& nouns);
// "Drop A Card — Click Or Drop A Card · Folder · Files"
QString dropLockupHelp(const QString& title, const QStringList& nouns);
// "DROP A CARD — CARD, FOLDER, FILES, or click to choose"
QString dropLockupLabel(const QString& title, const QStringList& nouns);

// The last word of a lane word ("COPY 2" gives "2"); a word of no pieces whole.
QString bayLastWord(const QString& word);
// "Copy 2 — click or drop a drive"
QString bayLockupHelp(const QString& word);
// "COPY 2 — drop a drive, folder or file, or click to choose"
QString bayLockupLabel(const QString& word);

// First letter of each blank-separated word upper case, the rest lower case.
QString capitalised(const QString& text);

// The glint's cycle: 3.6 s, waiting hidden left, crossing in 1.44 s eased,
// then waiting hidden right.
namespace Glint {
inline constexpr double cycleSeconds = 3.6;
inline constexpr int frameMs = 33; // 30 frames a second
// Seconds since 1 January 2001 UTC give the phase 0…1.
double phase(double secondsSinceReference);
// The eased progress 0…1 of a phase.
double progress(double phase);
// The band's leading x and its width over a word w points wide.
struct Band {
    double x = 0;
    double width = 0;
};
Band band(double wordWidth, double progress);
} // namespace Glint

} // namespace tolvane::app::well
