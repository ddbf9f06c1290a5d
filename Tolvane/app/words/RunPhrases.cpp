/*
 * Words the notices and readout phrases of a run, mostly by handing them on to ReadoutWords.
 * Phrases around a name go through fitPhrase, which joins head, name and tail inside fitName, so
 * the head and tail keep their letters as given while the name is put in capitals and cut. The
 * other phrases are not shortened here.
 */
#include "app/words/RunPhrases.h"

#include "app/words/ReadoutWords.h"

#include <QStringList>

namespace tolvane::app::RunPhrases {

QString mediaWord(const std::optional<SourceCard>& card)
{
    if (!card)
        return QStringLiteral("FILES");
    const qint64 clips = card->clipCount();
    const qint64 images = card->imageCount;
    const qint64 audio = card->audioCount;
    // One word is used only when the other two counts are zero. 12 clips with 1 audio file read
    // "FILES", and so does an empty card.
    if (clips > 0 && images == 0 && audio == 0)
        return QStringLiteral("CLIPS");
    if (clips == 0 && images > 0 && audio == 0)
        return QStringLiteral("IMAGES");
    if (clips == 0 && images == 0 && audio > 0)
        return QStringLiteral("AUDIO");
    return QStringLiteral("FILES");
}

// The readout language's own rule, so the run road's phrases are counted the
// way the deck counts every phrase: in characters the user sees.
QString fitPhrase(const QString& head, const QString& name, const QString& tail)
{
    return deck::ReadoutWords::fitName(name, [&](const QString& n) { return head + n + tail; });
}

QString ejectRefused(const QString& systemWords)
{
    // Without a colon, section gives the whole text. "Device busy.: code 5" becomes "DEVICE BUSY";
    // text that starts with a colon leaves nothing and takes the fallback words.
    QString words = systemWords.section(u':', 0, 0).trimmed();
    while (words.endsWith(u'.'))
        words.chop(1);
    if (words.isEmpty())
        words = QStringLiteral("the system refused");
    return fitPhrase(QStringLiteral("✕ CAN'T EJECT — "), words.toUpper(), {});
}

QString papersOwed(const std::vector<QString>& driveNames)
{
    QStringList names;
    for (const QString& name : driveNames)
        names << name;
    // The joined names are cut as one name, so the last drives disappear first. The fixed words
    // take 28 characters and leave 24 for them.
    return fitPhrase(QStringLiteral("PAPERS OWED TO "), names.join(QStringLiteral(" · ")), QStringLiteral(" — REMOUNT IT"));
}

QString notEnoughRoom(const QString& driveName)
{
    return fitPhrase(QStringLiteral("NOT ENOUGH ROOM ON "), driveName, {});
}

QString holdsSource(const QString& driveName)
{
    return fitPhrase({}, driveName, QStringLiteral(" HOLDS THE SOURCE — USE ANOTHER"));
}

QString reelMoved(const QString& held, const QString& letter)
{
    return QStringLiteral("REEL ") + deck::ReadoutWords::upper(held)
           + QStringLiteral(" IS ON THE DRIVES — THIS CARD IS REEL ") + deck::ReadoutWords::upper(letter);
}

QString fat32(qint64 count) { return deck::ReadoutWords::fat32Oversize(count); }

QString driveFull(qint64 lane, qint64 otherDrives)
{
    // No other copy running (also a count below zero) asks for space.
    return deck::ReadoutWords::copyFull(lane, otherDrives < 0 ? 0 : otherDrives);
}

QString countPhrase(qint64 count, const QString& noun) { return deck::ReadoutWords::counted(count, noun); }

QString refusalWord(DriveVerdict::Case verdict)
{
    // The wording belongs to DriveVerdict; a temporary verdict is built just to ask for it.
    return DriveVerdict{verdict, {}}.faultWord();
}

} // namespace tolvane::app::RunPhrases
