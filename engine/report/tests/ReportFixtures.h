/*
 * Builds complete ReportData values by hand, with no copy engine behind them. base() fills in the
 * job, the card and the file list but leaves the destinations and the verdict unset; each run then
 * takes its own copy, adds its drives and verdict, and overwrites the file lines that differ.
 * Those lines are changed by index, so the order of the list in base() matters to the runs.
 * Counts, names and texts are plain values that have to be kept in step by hand.
 */
#pragma once

#include "report/ReportData.h"

#include <QTimeZone>

// Three offloads the papers are checked against: a clean two-drive run, a
// run where one copy failed and one drive filled, and a run stopped by the
// crew before every file was copied. Fixed texts and times, so the papers
// made from them can be compared with stored pages.
namespace tolvane::fixtures {

// Fixed in UTC, so the moment doesn't shift with the time zone of the machine running the tests.
inline QDateTime at(int h, int m, int s) { return QDateTime(QDate(2025, 3, 14), QTime(h, m, s), QTimeZone::utc()); }

inline ReportFile file(QString original, QString savedAs, double gb, QString hash, bool ok, FileRole role = FileRole::video,
                       QString groupKey = {}, QString cause = {})
{
    ReportFile f;
    f.original = std::move(original);
    f.savedAs = std::move(savedAs);
    f.gb = gb;
    f.hash = std::move(hash);
    f.ok = ok;
    f.cause = std::move(cause);
    f.role = role;
    // Read from f.savedAs because the savedAs parameter has already been moved from.
    f.format = ReportFile::formatOf(f.savedAs);
    f.groupKey = std::move(groupKey);
    f.nameProof = ok ? NameProof::verified : NameProof::unchecked;
    // Only the last part of the name is used, so a savedAs with folders still lands directly in
    // A001. The std::optional is spelled out because QString and std::nullopt have no common type
    // for the two branches.
    f.landedURL = ok ? std::optional<QString>(QStringLiteral("/media/crew/SHUTTLE A/ACME_Nightfall/A001/") + f.savedAs.section('/', -1))
                     : std::nullopt;
    return f;
}

inline ReportDestination destination(QString name, qint64 verified, qint64 total, bool full, qint64 capacity, qint64 free)
{
    ReportDestination d;
    d.name = std::move(name);
    d.verified = verified;
    d.total = total;
    d.isFull = full;
    d.capacityBytes = capacity;
    d.freeBytes = free;
    // Not worked out from capacity and free, so callers pass figures that agree with it:
    // 2000000000000 and 880000000000 bytes for a drive with room, 0 free for a full one.
    d.spaceText = full ? QStringLiteral("2 TB drive · full") : QStringLiteral("2 TB drive · 880 GB free");
    d.volumePath = QStringLiteral("/media/crew/") + d.name;
    d.deliveredPath = QStringLiteral("ACME_Nightfall/A001");
    return d;
}

inline ReportData base()
{
    ReportData d;
    d.client = QStringLiteral("ACME Pictures");
    d.project = QStringLiteral("Nightfall");
    d.card = QStringLiteral("A001");
    d.reel = QStringLiteral("A");
    d.cardType = QStringLiteral("CFexpress B");
    d.dateText = QStringLiteral("2025-03-14 at 9:26 AM");
    d.reportNo = QStringLiteral("TP-250314-A-A001");
    d.volumePath = QStringLiteral("/media/crew/A001");
    d.machine = QStringLiteral("edit-bay-2 · 4C4C4544-0042-3510-8056-B4C04F595632");
    d.appVersion = QStringLiteral("v0.1 · b1");
    d.cardUUID = QStringLiteral("5E1F0C2A-77B3-4D0E-9C55-0A1B2C3D4E5F");
    d.cardSpaceText = QStringLiteral("512 GB card · exFAT");
    d.cameraName = QStringLiteral("ARRI ALEXA 35");
    d.namingPattern = QStringLiteral("Camera · Reel · Clip");
    d.startedAt = at(9, 20, 0);
    d.finishedAt = at(9, 25, 23);
    d.avgMBs = 92.4;
    d.copiesCount = 2;
    d.physicalDriveCount = 2;
    d.seal = QStringLiteral("3F2A-91C0-7B4E");
    // failedCopyRun() fails the clips at indexes 2 and 3, stoppedRun() keeps only 0 and 1, and the
    // drives are given totals of 6, so adding or moving an entry means changing those too. The
    // name with angle brackets, quotes and an ampersand puts characters that have a meaning in
    // HTML into the papers.
    d.files = {
        file("A001/A001C003_250314_R1AB.mxf", "A001C003_250314_R1AB.mxf", 6.3, "9f3a2e0c5b7d1a42", true, FileRole::video, "A001C003"),
        file("A001/A001C003_250314_R1AB.xml", "A001C003_250314_R1AB.xml", 0.0001, "0b1c2d3e4f5a6b7c", true, FileRole::sidecar, "A001C003"),
        file("A001/A001C004_250314_R1AB.mxf", "A001C004_250314_R1AB.mxf", 5.2, "1a2b3c4d5e6f7a8b", true, FileRole::video, "A001C004"),
        file("A001/A001C045_250314_R1AB.mxf", "A001C045_250314_R1AB.mxf", 4.4, "2b3c4d5e6f7a8b9c", true, FileRole::video, "A001C045"),
        file("A001/<img src=x onerror=alert(1)>&\"x\".MOV", "<img src=x onerror=alert(1)>&\"x\".MOV", 0.75, "3c4d5e6f7a8b9c0d", true),
        file("CLIPINFO.CPF", "CLIPINFO.CPF", 0.0001, "4d5e6f7a8b9c0d1e", true, FileRole::metadata),
    };
    return d;
}

inline ReportData cleanRun()
{
    ReportData d = base();
    d.destinations = {destination("SHUTTLE A", 6, 6, false, 2000000000000, 880000000000),
                      destination("LACIE BACKUP", 6, 6, false, 2000000000000, 880000000000)};
    // The sum of the sizes in base(): 6.3 + 0.0001 + 5.2 + 4.4 + 0.75 + 0.0001 GB is 16.6502 GB.
    d.destinations[0].bytesReceived = 16650200000;
    d.bytesWritten = {{"SHUTTLE A", 16650200000}, {"LACIE BACKUP", 16650200000}};
    d.verdict = RunVerdict::safeToFormat;
    return d;
}

inline ReportData failedCopyRun()
{
    ReportData d = base();
    d.files[3].ok = false;
    d.files[3].cause = QStringLiteral("Disk full");
    d.files[3].landedURL.reset();
    d.files[2].ok = false;
    d.files[2].cause = QStringLiteral("Read-back mismatch");
    d.files[2].landedURL.reset();
    d.destinations = {destination("SHUTTLE A", 5, 6, false, 2000000000000, 880000000000),
                      destination("LACIE BACKUP", 4, 6, true, 2000000000000, 0)};
    d.destinations[1].shortfallNames = {d.files[2].savedAs, d.files[3].savedAs};
    d.destinations[1].othersHold = false;
    d.verdict = RunVerdict::driveFull;
    return d;
}

inline ReportData stoppedRun()
{
    ReportData d = base();
    // Starting at 2 leaves the first clip and its sidecar verified, which matches the 2 of 6 given
    // to the drive below.
    for (size_t i = 2; i < d.files.size(); ++i) {
        d.files[i].ok = false;
        d.files[i].cause = QStringLiteral("Stopped before copy");
        d.files[i].hash.clear();
        d.files[i].landedURL.reset();
        d.files[i].nameProof = NameProof::unchecked;
    }
    d.destinations = {destination("SHUTTLE A", 2, 6, false, 2000000000000, 880000000000)};
    d.finishedAt = at(9, 21, 40);
    d.avgMBs = 63.1;
    d.verdict = RunVerdict::didNotVerify;
    return d;
}

} // namespace tolvane::fixtures
