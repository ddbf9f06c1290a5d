/*
 * Turns a copy job and the results of its run into the records kept afterwards: the ledger's file
 * and media rows, and the register's deliveries, capture times, settings and devices. It also
 * checks that planned outputs stay inside their destinations and that the drives are still the
 * ones of the launch. The functions share no state and match results to the plan by file id and
 * destination id. The map made by quickPrintsByFile is the one ledgerFileRows accepts, and
 * cardFolderWithinVolume gives a prefix in the form that ledgerFileRows and memoraRecord put in
 * front of card paths.
 */
#include "app/run/RunRecords.h"

#include "app/rewrap/RewrapResume.h"

#include "app/base/RunPorts.h"
#include "copy/CopyOrigin.h"

#include "history/FootagePrint.h"
#include "recognition/CaptureStamp.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace tolvane::app::RunRecords {

std::vector<FileLedger::FileRow> ledgerFileRows(const CopyJob& job, const std::vector<EngineFileResult>& results,
                                                const QString& cardFolder, const QString& allDestinationNames,
                                                const std::map<QUuid, QString>& quickPrints)
{
    // The groups hold pointers into results, so that vector must not change while the rows are
    // made. Grouping once saves a scan of the whole result list for each planned file.
    std::map<QUuid, std::vector<const EngineFileResult*>> byFile;
    for (const EngineFileResult& r : results)
        byFile[r.fileID].push_back(&r);
    QSet<QUuid> jobDestinations;
    for (const EngineDestination& d : job.destinations)
        jobDestinations.insert(d.id);

    std::vector<FileLedger::FileRow> rows;
    for (const PlannedFile& file : job.files) {
        const auto found = byFile.find(file.id);
        const std::vector<const EngineFileResult*> none;
        // A file without results gets the empty list; as none is a named const vector, the
        // conditional yields a reference and not a copy. std::all_of is true on an empty range, so
        // the tests below carry their own empty check. Without it a file that never got a result
        // would be listed as verified.
        const auto& mine = found != byFile.end() ? found->second : none;
        const bool allVerified = !mine.empty() && std::all_of(mine.begin(), mine.end(), [](const EngineFileResult* r) {
            return r->status == FileStatus::verified;
        });
        QSet<QUuid> reached, verifiedOn;
        for (const EngineFileResult* r : mine) {
            reached.insert(r->destinationID);
            if (r->status == FileStatus::verified)
                verifiedOn.insert(r->destinationID);
        }
        QString names;
        // Sets are compared, so neither the order of the results nor a repeated one matters. With
        // drives A and B and a single verified result from A, reached holds A alone, the sets
        // differ, and the row names just A.
        if (reached == jobDestinations) {
            names = allDestinationNames;
        } else {
            QStringList verifiedNames;
            for (const EngineDestination& d : job.destinations) {
                if (verifiedOn.contains(d.id))
                    verifiedNames.append(d.name);
            }
            names = verifiedNames.join(QStringLiteral(" · "));
        }
        QString status;
        // The order of the tests settles mixed outcomes. One verified and one didntFit give
        // "didntFit", since a single copy without room is enough. One verified and one skipped
        // match none of the first three tests and end as "flagged".
        if (allVerified)
            status = QStringLiteral("verified");
        else if (std::any_of(mine.begin(), mine.end(),
                             [](const EngineFileResult* r) { return r->status == FileStatus::didntFit; }))
            status = QStringLiteral("didntFit");
        else if (!mine.empty() && std::all_of(mine.begin(), mine.end(), [](const EngineFileResult* r) {
                     return r->status == FileStatus::skipped;
                 }))
            status = QStringLiteral("skipped");
        else
            status = QStringLiteral("flagged");
        QString hash;
        // One hash stands for the whole row: that of the first verified result in list order. It
        // stays empty when no copy was verified, even if a failed result carries a hash.
        for (const EngineFileResult* r : mine) {
            if (r->status == FileStatus::verified) {
                hash = r->hash;
                break;
            }
        }
        // One drive that was written in this run is enough to make this false.
        const bool alreadyPresent = allVerified && std::all_of(mine.begin(), mine.end(), [&job](const EngineFileResult* r) {
            return leftByEarlierRun(job, *r);
        });

        // A rewrapped file takes several rows: one per original under the card folder, then one
        // for the output. A lineage of two originals gives three rows.
        const auto lineage = job.rewraps.find(file.id);
        if (lineage != job.rewraps.end()) {
            const RewrapLineage& l = lineage->second;
            for (size_t i = 0; i < l.originals.size(); ++i) {
                FileLedger::FileRow source;
                source.relPath = cardFolder + l.originals[i];
                // The size and hash lists may be shorter than the list of originals. A missing
                // entry becomes 0 or an empty string instead of a read past the end.
                source.size = i < l.originalSizes.size() ? l.originalSizes[i] : 0;
                source.hash = i < l.originalHashes.size() ? l.originalHashes[i] : QString();
                source.status = QStringLiteral("rewrapped");
                source.destNames = allDestinationNames;
                rows.push_back(source);
            }
            // Only this row carries the outcome worked out above; the originals' rows name all
            // destinations whatever the results were. Its path comes from savedAs with no card
            // folder in front, and it has no print, in line with quickPrintsByFile passing rewraps
            // over.
            rows.push_back({RewrapResume::rewrappedRelPath(file.savedAs), file.sizeBytes, hash, status, alreadyPresent, names,
                            std::nullopt});
            continue;
        }
        std::optional<QString> print;
        // quickPrintsByFile makes a print from a single verified copy, but the row takes it only
        // when all results were verified. A file verified on A and flagged on B has an entry in
        // the map and none in its row.
        if (allVerified) {
            if (const auto p = quickPrints.find(file.id); p != quickPrints.end())
                print = p->second;
        }
        rows.push_back({cardFolder + file.original, file.sizeBytes, hash, status, alreadyPresent, names, print});
    }
    return rows;
}

std::map<QUuid, QString> quickPrintsByFile(const CopyJob& job, const std::vector<EngineFileResult>& results)
{
    const std::map<QString, EngineFileResult> byKey = indexResultsByKey(results);
    std::map<QUuid, QString> prints;
    for (const PlannedFile& file : job.files) {
        if (job.rewraps.count(file.id))
            continue;
        // Tries the destinations in the job's order and stops at the first copy that yields a
        // print. A copy that yields none is passed over, so the file goes without only when none
        // of its verified copies gives one.
        for (const EngineDestination& d : job.destinations) {
            const auto r = byKey.find(EngineFileResult::key(file.id, d.id));
            const auto output = file.outputs.find(d.id);
            if (r == byKey.end() || r->second.status != FileStatus::verified || output == file.outputs.end())
                continue;
            // The plan tells the folder, but the copy may have landed under another name. A
            // planned /mnt/A/Day1/clip.mov with the landed name clip_2.mov is read at
            // /mnt/A/Day1/clip_2.mov.
            QString copy = output->second;
            if (!r->second.landedName.isEmpty())
                copy = QFileInfo(copy).path() + u'/' + r->second.landedName;
            if (const auto print = FootagePrint::quickPrint(copy)) {
                prints.emplace(file.id, *print);
                break;
            }
        }
    }
    return prints;
}

QString cardFolderWithinVolume(const std::optional<QString>& rootURL)
{
    if (!rootURL)
        return {};
    // Resolves symbolic links and gives an empty string for a path that does not exist. The climb
    // below takes parents from the text of the path, and the textual parent of a link may lie on
    // another device than its target.
    const QString root = QFileInfo(*rootURL).canonicalFilePath();
    if (root.isEmpty())
        return {};
    struct stat rootStat {};
    if (::stat(QFile::encodeName(root).constData(), &rootStat) != 0)
        return {};
    // The volume's root is the highest folder above the card on the same
    // device.
    QString volume = root;
    // Climbs while the parent has the card's device number. For /media/u/CARD/DCIM with the mount
    // at /media/u/CARD, the first step succeeds and the second fails on st_dev, so the function
    // returns "DCIM/". A parent that cannot be read ends the climb too, and "/" has no parent to
    // try.
    while (volume != u"/") {
        const QString parent = QFileInfo(volume).path();
        struct stat parentStat {};
        if (::stat(QFile::encodeName(parent).constData(), &parentStat) != 0 || parentStat.st_dev != rootStat.st_dev)
            break;
        volume = parent;
    }
    if (volume == root)
        return {};
    // "/" already ends in a separator; a second one would make a prefix that no canonical path
    // starts with.
    const QString prefix = volume == u"/" ? volume : volume + u'/';
    if (!root.startsWith(prefix))
        return {};
    return root.mid(prefix.size()) + u'/';
}

std::optional<StrayOutput> strayOutput(const CopyJob& job)
{
    for (const PlannedFile& file : job.files) {
        for (const auto& [destinationID, output] : file.outputs) {
            // An output whose destination is not in the job, or has no folder, cannot be shown to
            // lie inside anything, so it is reported as stray. In the first case there is no name
            // to give and it stays empty.
            const auto d = std::find_if(job.destinations.begin(), job.destinations.end(),
                                        [&](const EngineDestination& e) { return e.id == destinationID; });
            if (d == job.destinations.end() || !d->volumeURL)
                return StrayOutput{d == job.destinations.end() ? QString() : d->name, output};
            const QString root = QDir::cleanPath(*d->volumeURL);
            const QString path = QDir::cleanPath(output);
            // The closing separator keeps a sibling from matching: with the root /mnt/A, the path
            // /mnt/AB/x does not start with /mnt/A/. Cleaning comes first, so /mnt/A/../B/x is
            // tested as /mnt/B/x and fails too. The size test catches an output that is the bare
            // root "/".
            const QString prefix = root == u"/" ? root : root + u'/';
            if (!QDir::isAbsolutePath(path) || !path.startsWith(prefix) || path.size() == prefix.size())
                return StrayOutput{d->name, output};
        }
    }
    return std::nullopt;
}

std::vector<FileLedger::MediaRow> mediaRows(const ReportData& report, const CopyJob& job)
{
    std::map<QString, qint64> sizes;
    for (const PlannedFile& file : job.files)
        sizes.emplace(file.original, file.sizeBytes);
    std::vector<FileLedger::MediaRow> rows;
    for (const ReportFile& file : report.mediaFiles()) {
        const auto size = sizes.find(file.original);
        if (!file.ok || size == sizes.end())
            continue;
        FileLedger::MediaRow row;
        row.relPath = file.original;
        row.size = size->second;
        row.hash = file.hash;
        row.role = file.role == FileRole::video ? QStringLiteral("video")
                   : file.role == FileRole::image ? QStringLiteral("image")
                                                  : QStringLiteral("audio");
        row.container = QFileInfo(file.original).suffix().toLower();
        const auto found = report.mediaInfo.find(file.id);
        // A file without an entry in mediaInfo still gets its row, with the facts of an empty
        // MediaInfo, so its size, hash and role are not lost.
        const MediaInfo info = found != report.mediaInfo.end() ? found->second : MediaInfo{};
        row.durationSec = info.durationSec;
        row.width = info.width;
        row.height = info.height;
        row.fps = info.fps;
        row.codec = info.codec;
        row.audioChannels = info.audioChannels;
        row.captureAt = info.captureDate;
        if (info.captureTZ)
            row.captureTZ = QString::fromUtf8(info.captureTZ->id());
        if (info.captureSource)
            row.captureSource = CaptureSources::raw(*info.captureSource);
        row.cameraModel = info.cameraModel;
        // The model found in the file itself wins; the report's camera name only fills the gap.
        if (!row.cameraModel && !report.cameraName.isEmpty())
            row.cameraModel = report.cameraName;
        row.cameraSerial = info.cameraSerial;
        row.bitDepth = info.bitDepth;
        row.colorPrimaries = info.colorPrimaries;
        row.colorTransfer = info.colorTransfer;
        row.colorMatrix = info.colorMatrix;
        row.gamma = info.gamma;
        row.timecodeStart = info.timecodeStart;
        row.lens = info.lens;
        row.lensSerial = info.lensSerial;
        row.iso = info.iso;
        row.shutter = info.shutter;
        row.fNumber = info.fNumber;
        row.focalLengthMM = info.focalLengthMM;
        row.audioSampleRate = info.audioSampleRate;
        row.audioBitDepth = info.audioBitDepth;
        row.audioCodec = info.audioCodec;
        row.videoBitrate = info.videoBitrate;
        row.keyframeInterval = info.keyframeInterval;
        row.allIntra = info.allIntra;
        row.cameraMake = info.cameraMake;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString settingsJSON(const RunSettings& settings, const CopyJob& job)
{
    QJsonObject o;
    o.insert(QStringLiteral("rename"), settings.rename);
    // With renaming off the key stays but its value is empty, whatever pattern the settings still
    // hold. Two runs that differ only in an unused pattern therefore give the same text.
    o.insert(QStringLiteral("naming"), settings.rename ? settings.naming : QString());
    o.insert(QStringLiteral("clone"), settings.clone);
    // The hash kind and the double read are taken from the job, the other eight values from the
    // settings.
    o.insert(QStringLiteral("deliveryHash"), HashKinds::label(job.deliveryHash));
    o.insert(QStringLiteral("doubleRead"), job.doubleCheck);
    o.insert(QStringLiteral("scanwise"), settings.scanwise);
    o.insert(QStringLiteral("reports"), settings.reports);
    o.insert(QStringLiteral("reportMode"), settings.reportMode);
    o.insert(QStringLiteral("imageHandling"), settings.imageHandling);
    o.insert(QStringLiteral("safeCopy"), settings.safeCopy);
    // The object's keys come out sorted; a "/" is only ever inside a string,
    // where the escaped form reads the same.
    QString text = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    text.replace(QStringLiteral("/"), QStringLiteral("\\/"));
    return text;
}

MemoraRegister memoraRecord(const CopyJob& job, const std::vector<EngineFileResult>& results,
                            const QString& cardFolder, const std::map<QUuid, QString>& volumeUUIDs,
                            const std::map<QUuid, QString>& volumeRoots, const RunSettings& settings,
                            const std::function<std::optional<CaptureStamp>(const QString& path)>& stampOf)
{
    MemoraRegister reg;
    const std::map<QString, EngineFileResult> byKey = indexResultsByKey(results);
    for (const PlannedFile& file : job.files) {
        const QString relPath = cardFolder + file.original;
        for (const EngineDestination& d : job.destinations) {
            const auto result = byKey.find(EngineFileResult::key(file.id, d.id));
            const auto output = file.outputs.find(d.id);
            if (result == byKey.end() || output == file.outputs.end())
                continue;
            QString path = output->second;
            if (!result->second.landedName.isEmpty())
                path = QFileInfo(path).path() + u'/' + result->second.landedName;
            path = QDir::cleanPath(path);
            QString delivered = path;
            const auto root = volumeRoots.find(d.id);
            if (root != volumeRoots.end() && !root->second.isEmpty()) {
                // Makes the path relative to the mount point: /mnt/A/Day1/c.mov under /mnt/A
                // becomes Day1/c.mov. A root that ends in "/" gets no second one. When the root is
                // unknown, empty or not a prefix, the whole path is delivered.
                const QString prefix = root->second.endsWith(u'/') ? root->second : root->second + u'/';
                if (path.startsWith(prefix))
                    delivered = path.mid(prefix.size());
            }
            MemoraDelivery delivery;
            delivery.relPath = relPath;
            if (const auto uuid = volumeUUIDs.find(d.id); uuid != volumeUUIDs.end())
                delivery.destVolumeUUID = uuid->second;
            delivery.destName = d.name;
            delivery.deliveredPath = delivered;
            delivery.size = file.sizeBytes;
            delivery.hash = result->second.hash;
            delivery.status = FileStatuses::raw(result->second.status);
            reg.deliveries.push_back(delivery);
        }
        // Capture times come from what the copy remembered; nothing is read
        // from the card here.
        if (file.sourceURL && stampOf) {
            // Outside the destination loop, so a file has at most one capture time however many
            // drives it went to, and can have one without any delivery.
            if (const auto stamp = stampOf(*file.sourceURL)) {
                MemoraFileTime time;
                time.relPath = relPath;
                time.captureAt = stamp->date;
                if (stamp->tz)
                    time.captureTZ = QString::fromUtf8(stamp->tz->id());
                time.captureSource = CaptureSources::raw(stamp->source);
                reg.fileTimes.push_back(time);
            }
        }
    }
    reg.settingsJSON = settingsJSON(settings, job);
    return reg;
}

std::vector<MemoraDevice> runDevices(const VolumeFacts& volumes, const std::optional<QString>& sourceRoot,
                                     const QString& sourceLabel, const CopyJob& job,
                                     const std::map<QUuid, DriveCheck::SeatedVolume>& atLaunch,
                                     const std::function<MemoraDevice(const QString& path, const QString& role)>& probe)
{
    const auto device = [&](const QString& role, const QString& path, const QString& label) {
        // The hardware's own facts (model, vendor, bus, serial, capacity)
        // from the machine; the volume's identity and file system as the
        // deck's volume facts tell them.
        MemoraDevice d = probe ? probe(path, role) : MemoraDevice{};
        // Set after the probe, so that these fields replace whatever the probe put in them.
        d.role = role;
        d.label = label;
        d.volumeUUID = volumes.volumeUUID(path);
        const QString filesystem = volumes.filesystemName(path);
        d.filesystem = filesystem.isEmpty() ? std::nullopt : std::optional<QString>(filesystem);
        return d;
    };
    std::vector<MemoraDevice> out;
    if (sourceRoot)
        out.push_back(device(QStringLiteral("source"), *sourceRoot, sourceLabel));
    for (const EngineDestination& d : job.destinations) {
        if (!d.volumeURL)
            continue;
        const auto launched = atLaunch.find(d.id);
        // When no volume is found at the path, the empty answer differs from the launch volume as
        // well, so an unmounted drive also takes this branch. A destination that atLaunch does not
        // list is read as it stands now.
        if (launched != atLaunch.end() && volumes.seatedVolume(*d.volumeURL) != launched->second) {
            // Pulled before the finish: whatever holds its path now is
            // another volume, never read as this one.
            MemoraDevice gone;
            gone.role = QStringLiteral("destination");
            gone.label = d.name;
            gone.volumeUUID = launched->second.uuid;
            out.push_back(gone);
            continue;
        }
        out.push_back(device(QStringLiteral("destination"), *d.volumeURL, d.name));
    }
    return out;
}

std::set<QUuid> drivesAway(const CopyJob& job, const std::map<QUuid, DriveCheck::SeatedVolume>& atLaunch,
                           const VolumeFacts& volumes)
{
    // Two passes feed this set, and either one is enough to call a drive away. The second also
    // covers destinations that the first skips for want of a launch volume.
    std::set<QUuid> away;
    for (const EngineDestination& d : job.destinations) {
        const auto launched = atLaunch.find(d.id);
        if (!d.volumeURL || launched == atLaunch.end())
            continue;
        const DriveCheck::SeatedVolume& was = launched->second;
        const auto now = volumes.seatedVolume(*d.volumeURL);
        // The mount point has to agree in any case. With a UUID from launch the UUIDs are compared
        // without regard to letter case, so 1a2b and 1A2B are the same volume, and a UUID that can
        // no longer be read counts as a change. Without one the mount's source decides.
        const bool same = now && now->mountPoint == was.mountPoint
                          && (was.uuid ? now->uuid && now->uuid->compare(*was.uuid, Qt::CaseInsensitive) == 0
                                       : now->source == was.source);
        if (!same)
            away.insert(d.id);
    }
    // The mount table may still name a drive a moment after it left; the
    // folder itself tells the drive that holds it now.
    for (const EngineDestination& d : job.destinations)
        if (d.volumeURL && !d.seated.isEmpty() && volumes.folderIdentity(*d.volumeURL) != d.seated)
            away.insert(d.id);
    return away;
}

} // namespace tolvane::app::RunRecords
