/*
 * Turns the facts of a run into one verdict, and turns a verdict into a badge, yes-or-no answers
 * and stored JSON. decide() makes the choice, and the other verdict functions take its result
 * without testing the run's facts again, except doubleCheckHeld(), which also looks at the job and
 * the result. Nothing here keeps state between calls; name(), toJson() and fromJson() share one
 * constant table.
 */
#include "records/RunVerdicts.h"

#include "papers/RunVerdictWords.h"

#include "copy/CopyJob.h"
#include "copy/JobResult.h"

#include <array>
#include <utility>

namespace tolvane {

namespace {

// These texts are the stored JSON keys, so changing one makes records already written under it
// unreadable. A verdict without a row here gets an empty name.
constexpr std::array<std::pair<RunVerdict, const char*>, 8> caseNames{{
    {RunVerdict::safeToFormat, "safeToFormat"},
    {RunVerdict::cardMayBeFailing, "cardMayBeFailing"},
    {RunVerdict::formatNotRecognized, "formatNotRecognized"},
    {RunVerdict::clipWontPlay, "clipWontPlay"},
    {RunVerdict::driveFull, "driveFull"},
    {RunVerdict::didNotVerify, "didNotVerify"},
    {RunVerdict::cardFailingIncomplete, "cardFailingIncomplete"},
    {RunVerdict::verifiedCopy, "verifiedCopy"},
}};

} // namespace

namespace RunVerdicts {

RunVerdict decide(bool allVerified, bool sourceUnstable, bool unknownFormat, bool anyDriveFull, bool cameraMedia,
                  bool clipWontPlay)
{
    if (sourceUnstable)
        return allVerified ? RunVerdict::cardMayBeFailing : RunVerdict::cardFailingIncomplete;
    if (!allVerified)
        return anyDriveFull ? RunVerdict::driveFull : RunVerdict::didNotVerify;
    // A copy that is not camera media returns here, so unknownFormat and clipWontPlay have no
    // effect on it.
    if (!cameraMedia)
        return RunVerdict::verifiedCopy;
    if (unknownFormat)
        return RunVerdict::formatNotRecognized;
    if (clipWontPlay)
        return RunVerdict::clipWontPlay;
    return RunVerdict::safeToFormat;
}

std::optional<DeckBadge> deckBadge(RunVerdict verdict, qint64 drives)
{
    if (verdict == RunVerdict::safeToFormat) {
        DeckBadge badge{QStringLiteral("CARD"), QStringLiteral("VERIFIED"), std::nullopt};
        // One drive gives CARD VERIFIED alone; two or more add the line beneath.
        if (drives >= 2)
            badge.under = QStringLiteral("SAFE TO FORMAT");
        return badge;
    }
    if (verdict == RunVerdict::verifiedCopy)
        return DeckBadge{QStringLiteral("COPY"), QStringLiteral("VERIFIED"), std::nullopt};
    return std::nullopt;
}

bool allVerified(RunVerdict verdict)
{
    return isCompleteCopy(verdict);
}

bool isClear(RunVerdict verdict)
{
    return letsCardGo(verdict);
}

bool isSafeToFormat(RunVerdict verdict)
{
    return verdict == RunVerdict::safeToFormat;
}

bool doubleCheckHeld(RunVerdict verdict, const CopyJob& job, const JobResult& result)
{
    if (!job.doubleCheck || result.sourceUnstable)
        return false;
    // These four are exactly what decide() can return for a stable source with every file
    // verified.
    return verdict == RunVerdict::safeToFormat || verdict == RunVerdict::formatNotRecognized
           || verdict == RunVerdict::clipWontPlay || verdict == RunVerdict::verifiedCopy;
}

QString name(RunVerdict verdict)
{
    for (const auto& [v, text] : caseNames)
        if (v == verdict)
            return QString::fromLatin1(text);
    return {};
}

nlohmann::json toJson(RunVerdict verdict)
{
    nlohmann::json object = nlohmann::json::object();
    // The value is an empty object, not null, because fromJson() refuses any other kind of value.
    object[name(verdict).toStdString()] = nlohmann::json::object();
    return object;
}

Result<RunVerdict> fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail(QStringLiteral("Expected to decode Dictionary<String, Any> but found another kind of value instead."));
    std::optional<RunVerdict> found;
    int count = 0;
    const char* key = nullptr;
    for (const auto& [v, text] : caseNames) {
        if (value.contains(text)) {
            ++count;
            found = v;
            key = text;
        }
    }
    // {"driveFull":{},"didNotVerify":{}} counts two and fails, and {"other":{}} counts none and
    // fails. An unknown key beside one known name is not counted. Past this test both key and
    // found are set, which the lines below rely on.
    if (count != 1)
        return fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (!value.at(key).is_object())
        return fail(QStringLiteral("Expected to decode Dictionary<String, Any> but found another kind of value instead."));
    return *found;
}

} // namespace RunVerdicts

namespace SourceNoun {

QString title(bool isCard) { return isCard ? QStringLiteral("Card") : QStringLiteral("Source"); }
QString sentenceStart(bool isCard) { return isCard ? QStringLiteral("The card") : QStringLiteral("The source"); }
QString place(bool isCard) { return isCard ? QStringLiteral("on the card") : QStringLiteral("at the source"); }
QString placeUpper(bool isCard) { return place(isCard).toUpper(); }
QString originalColumn(bool isCard)
{
    return isCard ? QStringLiteral("ORIGINAL (on the card)") : QStringLiteral("ORIGINAL (at the source)");
}
QString keepWord(bool isCard) { return RunVerdictWords::keepWord(isCard); }

} // namespace SourceNoun

namespace StoppedRun {

bool keepsResult(const EngineFileResult& result)
{
    if (result.status == FileStatus::verified)
        return true;
    // The bare reason is this namespace's constant "Stopped", not the result's own field.
    return result.status == FileStatus::flagged && result.reason != reason;
}

} // namespace StoppedRun

} // namespace tolvane
