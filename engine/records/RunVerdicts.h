#pragma once

#include "copy/RunVerdict.h"
#include "foundation/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tolvane {

struct CopyJob;
struct EngineFileResult;
struct JobResult;

// The choice of a run's one verdict and what travels with it. The words a
// verdict is shown in (headline, deck word) are RunVerdictWords.
namespace RunVerdicts {

// The first test that holds decides: an unstable source outranks
// everything, an incomplete copy outranks every reason of a complete copy to
// keep the card, an unrecognised format outranks a clip that won't play.
RunVerdict decide(bool allVerified, bool sourceUnstable, bool unknownFormat, bool anyDriveFull, bool cameraMedia,
                  bool clipWontPlay);

// A verdict drawn as a badge: side word, main word and maybe a line beneath.
struct DeckBadge {
    QString side;
    QString word;
    std::optional<QString> under;

    bool operator==(const DeckBadge&) const = default;
};

// CARD VERIFIED (with SAFE TO FORMAT beneath from two drives on) for a safe
// card, COPY VERIFIED for a clear copy of a folder; none for the others.
std::optional<DeckBadge> deckBadge(RunVerdict verdict, qint64 drives);

// Every file verified on every drive.
bool allVerified(RunVerdict verdict);
// Nothing to keep the originals for: the verdict lets the card go (letsCardGo).
bool isClear(RunVerdict verdict);
bool isSafeToFormat(RunVerdict verdict);
// The Double Check was asked for, the source stayed stable and every file
// verified (whatever else the verdict keeps the card for).
bool doubleCheckHeld(RunVerdict verdict, const CopyJob& job, const JobResult& result);

// The case name: "safeToFormat" …
QString name(RunVerdict verdict);
// {"<case name>":{}}
nlohmann::json toJson(RunVerdict verdict);
// Exactly one of the eight case names among the object's keys; anything
// else fails with "Invalid number of keys found, expected one.".
Result<RunVerdict> fromJson(const nlohmann::json& value);

} // namespace RunVerdicts

// The words that name the source: a camera card, or a folder or loose files.
namespace SourceNoun {
QString title(bool isCard);          // "Card" / "Source"
QString sentenceStart(bool isCard);  // "The card" / "The source"
QString place(bool isCard);          // "on the card" / "at the source"
QString placeUpper(bool isCard);     // "ON THE CARD" / "AT THE SOURCE"
QString originalColumn(bool isCard); // "ORIGINAL (on the card)" / "ORIGINAL (at the source)"
QString keepWord(bool isCard);       // "KEEP THE CARD" / "KEEP THE ORIGINALS"
} // namespace SourceNoun

// A run the user stopped.
namespace StoppedRun {
// Stored in the card history as the verdict of a stopped run.
inline const QString verdictWord = QStringLiteral("STOPPED");
// The reason the copy engine gives a file a stop cut off.
inline const QString reason = QStringLiteral("Stopped");
// Whether a result stands on its own after a stop: verified, or flagged for
// a reason other than exactly "Stopped". Skipped and didn't-fit results are
// leftovers of the stop.
bool keepsResult(const EngineFileResult& result);
} // namespace StoppedRun

} // namespace tolvane
