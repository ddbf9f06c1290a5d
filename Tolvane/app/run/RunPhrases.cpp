/*
 * Builds the deck's short capital-letter phrases from drive names, counts and verdicts. Each
 * function only returns a string and keeps no state. Phrases that carry a drive name go through
 * one fitting step that shortens the name, never the wording around it.
 */
#include "app/run/RunPhrases.h"

#include <algorithm>

namespace tolvane::app::RunPhrases {

namespace {
constexpr qsizetype phraseLimit = 52;
}

QString fitPhrase(const QString& head, const QString& name, const QString& tail)
{
    // Capitals come before measuring because they can lengthen a name: "ß" becomes "SS".
    const QString upper = name.toUpper();
    const qsizetype length = head.size() + upper.size() + tail.size();
    if (length <= phraseLimit)
        return head + upper + tail;
    // The extra 1 pays for the ellipsis. With the 19-character head of notEnoughRoom, a
    // 40-character name makes 59, 7 over, so 32 are kept: 19 + 32 + 1 = 52. At least three
    // characters stay, even if the phrase then exceeds the limit.
    const qsizetype keep = std::max<qsizetype>(3, upper.size() - (length - phraseLimit) - 1);
    return head + upper.left(keep) + QStringLiteral("…") + tail;
}

QString notEnoughRoom(const QString& driveName)
{
    return fitPhrase(QStringLiteral("NOT ENOUGH ROOM ON "), driveName, {});
}

QString holdsSource(const QString& driveName)
{
    return fitPhrase({}, driveName, QStringLiteral(" HOLDS THE SOURCE — USE ANOTHER"));
}

QString fat32(qint64 count)
{
    if (count == 1)
        return QStringLiteral("1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT");
    return QString::number(count) + QStringLiteral(" FILES OVER 4 GB — FAT32 DRIVE CAN'T TAKE THEM");
}

QString driveFull(qint64 lane, qint64 otherDrives)
{
    const QString head = QStringLiteral("COPY ") + QString::number(lane);
    if (otherDrives <= 0)
        return head + QStringLiteral(" FULL — FREE SPACE, THEN GO");
    if (otherDrives == 1)
        return head + QStringLiteral(" FULL — OTHER DRIVE CONTINUES");
    return head + QStringLiteral(" FULL — OTHERS CONTINUE");
}

// The noun comes in singular capitals; zero takes the plural, as in "0 FILES".
QString countPhrase(qint64 count, const QString& noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("S"));
}

QString refusalWord(DriveVerdict::Case verdict)
{
    switch (verdict) {
    case DriveVerdict::Case::windowsFormatted:
    case DriveVerdict::Case::permissionDenied:
    case DriveVerdict::Case::unknownFailure: return QStringLiteral("CAN'T WRITE TO THIS DRIVE");
    case DriveVerdict::Case::readOnlyVolume: return QStringLiteral("CAN'T WRITE — DRIVE IS LOCKED");
    case DriveVerdict::Case::missing: return QStringLiteral("THAT DRIVE ISN'T THERE");
    // Empty means no refusal, and a FAT drive counts as none here.
    case DriveVerdict::Case::ok:
    case DriveVerdict::Case::fatFamily: return {};
    }
    return {};
}

} // namespace tolvane::app::RunPhrases
