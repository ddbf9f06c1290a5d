/*
 * Builds the two-drive copy job that paper tests start from, without touching the disk: paths are
 * joined as text, so a test decides which drive folders exist. makeTwoDriveJob gives each drive
 * and file a fixed id, and those ids key both the output paths and the papers roots. The result
 * starts empty; a test fills it with verifiedResult, passing a file and a destination id from the
 * same job so that they match.
 */
#pragma once

#include "SeatedDestination.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"

#include <QString>
#include <QUuid>

#include <vector>

namespace papertest {

// A card of a few files delivered to two drives, each file landing in the
// drive's "Day 1/A001" folder.
struct TwoDriveJob {
    tolvane::CopyJob job;
    tolvane::JobResult result;
    QString rootA; // papers root of drive A
    QString rootB;

    // Relies on makeTwoDriveJob handing over drive A before drive B.
    tolvane::EngineDestination destA() const { return job.destinations[0]; }
    tolvane::EngineDestination destB() const { return job.destinations[1]; }
};

// Pads n to the twelve digits of the last group, so 901 ends in 000000000901 and equal numbers
// give equal ids.
inline QUuid fixedId(int n)
{
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

inline TwoDriveJob makeTwoDriveJob(const QString& driveA, const QString& driveB,
                                   const std::vector<std::pair<QString, qint64>>& files)
{
    using namespace tolvane;
    TwoDriveJob fx;
    fx.rootA = driveA + QStringLiteral("/Day 1/A001");
    fx.rootB = driveB + QStringLiteral("/Day 1/A001");
    const EngineDestination a = fixtures::seatedDestination(fixedId(901), DestinationRole{1}, QStringLiteral("SHUTTLE A"), driveA);
    const EngineDestination b = fixtures::seatedDestination(fixedId(902), DestinationRole{2}, QStringLiteral("RAID B"), driveB);
    std::vector<PlannedFile> planned;
    // File ids count up from 1 and drives hold 901 and 902, so a list must stay under 901 files to
    // keep ids distinct.
    int n = 1;
    for (const auto& [original, size] : files) {
        PlannedFile f;
        f.id = fixedId(n++);
        f.original = original;
        // Takes the part after the last slash, so "CLIP/C0001.MXF" is saved as "C0001.MXF", while
        // the output paths below keep the CLIP folder.
        f.savedAs = original.section(QChar(u'/'), -1);
        f.sizeBytes = size;
        f.outputs[a.id] = fx.rootA + QStringLiteral("/") + original;
        f.outputs[b.id] = fx.rootB + QStringLiteral("/") + original;
        planned.push_back(f);
    }
    fx.job = CopyJob(planned, {a, b}, false);
    // Run control chooses the card's folder as the papers root.
    fx.job.papersRoot[a.id] = fx.rootA;
    fx.job.papersRoot[b.id] = fx.rootB;
    return fx;
}

inline tolvane::EngineFileResult verifiedResult(const tolvane::PlannedFile& f, const QUuid& dest, const QString& hash)
{
    return tolvane::EngineFileResult::make(f.id, dest, tolvane::FileStatus::verified, hash, QString(), QString(), 1,
                                           tolvane::NameProof::verified, QString(), false);
}

} // namespace papertest
