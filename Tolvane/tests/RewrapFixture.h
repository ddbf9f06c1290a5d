/*
 * Builds a small card on the real disk in a temporary folder, then derives from one list of names
 * and sizes everything that describes it: the files' bytes, the two drives, the copy job and the
 * takes. The constructor does all of it, so a test only declares the struct and reads its fields.
 * Nothing is copied to the drives here; their folders start empty and the job only names where
 * each file would go.
 */
#pragma once

// A generated GoPro-like card and a planned job over it, for the rewrap
// staging tests: two chaptered takes (GX01/GX02 of 0001 and 0002), one single
// take, every file planned to <drive>/CARD/<rel> on each drive.

#include "Fakes.h"
#include "SeatedDestination.h"
#include "copy/CopyJob.h"
#include "foundation/SourceCard.h"
#include "rewrap/LogicalClip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace tolvane::app::fakes {

// Bytes run upward from the seed and start again every 251, so byte 0 and byte 251 are equal. A
// failed open ends only this function: the test is marked failed, but the caller carries on.
inline void writeBytes(const QString& path, qint64 size, char seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray block(size, seed);
    for (qint64 i = 0; i < size; ++i)
        block[i] = char(seed + i % 251);
    f.write(block);
}

struct RewrapCard {
    // Owns the folder beneath every path below, which goes when the fixture does; paths kept
    // longer point at nothing.
    QTemporaryDir temp;
    QString root;  // the card
    QString drive1, drive2;
    std::vector<EngineDestination> drives;
    CopyJob job;
    std::vector<LogicalClip> takes; // as the span detector would hand them over
    SourceCard card;

    // rel -> size
    std::vector<std::pair<QString, qint64>> files{
        {QStringLiteral("DCIM/100GOPRO/GX010001.MP4"), 3000},
        {QStringLiteral("DCIM/100GOPRO/GX020001.MP4"), 2000},
        {QStringLiteral("DCIM/100GOPRO/GX010002.MP4"), 1500},
        {QStringLiteral("DCIM/100GOPRO/GX020002.MP4"), 500},
        {QStringLiteral("DCIM/100GOPRO/GX010003.MP4"), 700},
        {QStringLiteral("DCIM/100GOPRO/GX010001.THM"), 40},
    };

    RewrapCard()
    {
        root = temp.path() + QStringLiteral("/card");
        drive1 = temp.path() + QStringLiteral("/drives/ONE");
        drive2 = temp.path() + QStringLiteral("/drives/TWO");
        QDir().mkpath(drive1);
        QDir().mkpath(drive2);
        char seed = 'a';
        // Each file gets the next seed, 'a' for the first and 'f' for the sixth, so two files
        // differ from their first byte on.
        for (const auto& [rel, size] : files)
            writeBytes(root + u'/' + rel, size, seed++);
        // The drives come before the plan, as each planned file takes one output from every entry
        // here.
        drives.push_back(fixtures::seatedDestination(DestinationRole{1}, QStringLiteral("ONE"), drive1));
        drives.push_back(fixtures::seatedDestination(DestinationRole{2}, QStringLiteral("TWO"), drive2));
        std::vector<PlannedFile> planned;
        for (const auto& [rel, size] : files) {
            PlannedFile p;
            p.id = QUuid::createUuid();
            p.original = rel;
            p.savedAs = QFileInfo(rel).fileName();
            p.sizeBytes = size;
            p.sourceURL = root + u'/' + rel;
            for (const EngineDestination& d : drives)
                p.outputs.emplace(d.id, *d.volumeURL + QStringLiteral("/CARD/") + rel);
            p.role = rel.endsWith(QStringLiteral(".MP4")) ? FileRole::video : FileRole::metadata;
            planned.push_back(p);
        }
        job = CopyJob(planned, drives, false);
        // Numbers are positions in `files`: {0, 1} is GX010001 with GX020001, 5000 bytes together.
        // The THM at 5 belongs to no take. Reordering `files` means changing these.
        takes = {take(QStringLiteral("GX010001"), {0, 1}), take(QStringLiteral("GX010002"), {2, 3}),
                 take(QStringLiteral("GX010003"), {4})};
        card = SourceCard(QStringLiteral("GOPRO"), {}, SourceShape::card);
        card.rootURL = root;
        card.cardID = QStringLiteral("CARD-UUID-1");
    }

    // Needs `root` set already, since the parts are full paths on the card. Two parts or more make
    // a goPro span, one a single.
    LogicalClip take(const QString& name, std::vector<int> parts) const
    {
        LogicalClip clip;
        clip.name = name;
        for (int i : parts)
            clip.parts.append(root + u'/' + files[size_t(i)].first);
        clip.format = parts.size() > 1 ? SpanFormat::goPro : SpanFormat::single;
        return clip;
    }
    const PlannedFile& planned(int i) const { return job.files[size_t(i)]; }
};

} // namespace tolvane::app::fakes
