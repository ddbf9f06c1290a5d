/*
 * Builds a made-up report from a card's clips, or from the built-in sample card and drives where
 * none are given. The clips become file lines first, a few supporting files follow, and then come
 * the two destinations, the heading fields, the verdict and the figures worked out from the
 * finished list. Checksums are computed from names, so the same clips give the same checksums each
 * time. The second drive can be shown as filling up partway, which marks the last clips as failed.
 */
#include "report/ReportData.h"

#include "foundation/DestinationDrive.h"
#include "foundation/SampleSources.h"
#include "foundation/SourceCard.h"
#include "naming/RenamerModel.h"
#include "naming/ShotNumbers.h"
#include "papers/ReportHeader.h"

#include <cmath>

namespace tolvane {

namespace {

// Seconds of the ten sample clips, repeated along the file list.
constexpr double sampleDurations[] = {143, 67, 31, 254, 98, 12, 187, 45, 322, 76};
constexpr qint64 sampleRunSeconds = 323;

// The dot must come after the last slash, so a dot in a folder name is left alone: "A.B/clip"
// stays whole, while "A.B/clip.mov" becomes "A.B/clip". With neither dot nor slash both positions
// are -1 and the name comes back unchanged.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const qsizetype slash = name.lastIndexOf(QChar('/'));
    return dot > slash ? name.left(dot) : name;
}

ReportFile sampleLine(QString original, QString savedAs, double gb, QString hash, FileRole role, QString format)
{
    ReportFile f;
    f.original = std::move(original);
    f.savedAs = std::move(savedAs);
    f.gb = gb;
    f.hash = std::move(hash);
    f.ok = true;
    f.role = role;
    f.format = std::move(format);
    return f;
}

// Durations repeat every ten positions. Capture times begin eight hours (28800 s) before the run's
// start and step by half an hour, so position 2 was shot seven hours before it.
MediaInfo sampleMedia(qint64 position, const QDateTime& startedAt)
{
    MediaInfo m;
    m.durationSec = sampleDurations[position % 10];
    m.width = 3840;
    m.height = 2160;
    m.fps = 23.976;
    m.codec = QStringLiteral("ProRes 422 HQ");
    m.captureDate = startedAt.addSecs(-28800 + position * 1800);
    m.captureSource = CaptureSource::clipXML;
    m.audioChannels = 4;
    return m;
}

ReportDestination sampleDestination(const DestinationDrive& drive, const QString& delivered, bool full,
                                    qint64 verified, qint64 total)
{
    ReportDestination d;
    d.name = drive.name;
    d.spaceText = ReportDestination::spaceTextOf(&drive, full);
    d.verified = verified;
    d.total = total;
    d.isFull = full;
    d.deliveredPath = delivered;
    d.othersHold = true;
    return d;
}

} // namespace

// An FNV-1a style hash over the low eight bits of each code point, stirred twice to give two
// 32-bit words. Each is padded to eight hex digits, so the result has the 16 digits of an
// xxHash64. The arithmetic relies on quint32 wrapping round.
QString sampleHash(const QString& text)
{
    quint32 h = 2166136261u;
    for (const char32_t scalar : text.toUcs4())
        h = (h ^ (quint32(scalar) & 0xFFu)) * 16777619u;
    const quint32 c = (h ^ (h >> 13)) * 0x5BD1E995u;
    const quint32 d = (c ^ (c >> 13)) * 0x5BD1E995u;
    return QStringLiteral("%1%2").arg(c, 8, 16, QChar('0')).arg(d, 8, 16, QChar('0'));
}

// A missing or empty entry in `copies` is replaced by the built-in drive of the same position, and
// entries after the second are not used. The clock, machine and version callbacks in `world` may
// be unset; the clock then falls back to the current UTC time and the other two to empty text.
ReportData ReportData::sample(const SourceCard* card, const std::vector<std::optional<DestinationDrive>>& copies,
                              RenamerModel& renamer, bool showFailure, const QString& cardKind,
                              const ReportSurroundings& world)
{
    const SourceCard& source = card ? *card : SampleSources::card();
    const QDateTime now = world.now ? world.now() : QDateTime::currentDateTimeUtc();
    const QString letter = renamer.alpha();
    const QString client = renamer.client();
    const QString project = renamer.project();

    // The sorted order matters beyond display: the position in it is passed to the renamer for the
    // saved name and decides which clips fail.
    const std::vector<MediaClip> clips = ShotNumbers::sortedClips(renamer, source.clips);
    const qint64 n = qint64(clips.size());
    // Up to four clips lose just the last one; longer lists lose a quarter, rounded down: 10 clips
    // keep 10 - 2 = 8, so positions 8 and 9 fail. A lone clip would keep 0 and is raised to 1.
    qint64 kept = n <= 4 ? n - 1 : n - n / 4; // clips that reach the second copy when it fills
    if (kept < 1)
        kept = 1;

    ReportData d;
    for (qint64 k = 0; k < n; ++k) {
        const MediaClip& clip = clips[size_t(k)];
        ReportFile f = sampleLine(clip.name, renamer.clipFileName(clip, k), clip.sizeGB, sampleHash(clip.name),
                                  FileRole::video, ReportFile::formatOf(clip.name));
        if (showFailure && k >= kept) {
            f.ok = false;
            f.cause = QStringLiteral("Disk full");
        }
        d.files.push_back(f);
    }
    // At most three clips get an XML beside them, and the first also brings one metadata file.
    // They are added after all the clips, so a clip's index in the file list is still its sorted
    // position.
    for (qint64 k = 0; k < std::min<qint64>(3, n); ++k) {
        const QString stem = withoutExtension(clips[size_t(k)].name);
        const QString name = stem + QStringLiteral(".XML");
        d.files.push_back(sampleLine(name, name, 0.0001, sampleHash(stem + QStringLiteral("xml")), FileRole::sidecar, {}));
        if (k == 0) {
            const QString info = QStringLiteral("CLIPINFO.CPF");
            d.files.push_back(sampleLine(info, info, 0.0001, sampleHash(QStringLiteral("cpf")), FileRole::metadata, {}));
        }
    }

    const auto& builtIn = SampleSources::drives();
    const DestinationDrive& firstDrive = copies.size() > 0 && copies[0] ? *copies[0] : builtIn[0];
    const DestinationDrive& secondDrive = copies.size() > 1 && copies[1] ? *copies[1] : builtIn[1];
    QStringList folderWords;
    if (!client.isEmpty())
        folderWords << client;
    folderWords << (project.isEmpty() ? QStringLiteral("Untitled") : project);
    const QString delivered = folderWords.join(QChar('_')) + QStringLiteral("/A · Video");
    d.destinations.push_back(sampleDestination(firstDrive, delivered, false, n, n));
    d.destinations.push_back(sampleDestination(secondDrive, delivered, showFailure, showFailure ? kept : n, n));

    const QString dupNote = markDuplicates(d.files);
    d.reportNo = ReportHeader::reportNumber(letter.toUpper() + QStringLiteral("001"), QString(), now, world.zone);
    d.client = client.isEmpty() ? QStringLiteral("—") : client;
    d.project = project.isEmpty() ? QStringLiteral("Untitled") : project;
    d.card = letter + QStringLiteral("001");
    d.cardType = cardKind;
    d.dateText = ReportHeader::dateText(now, world.zone);
    // Only the first word of the drive's name goes into the path: "SHUTTLE 01" gives
    // "/media/SHUTTLE/" and then the project.
    d.volumePath = QStringLiteral("/media/") + firstDrive.name.section(QChar(' '), 0, 0, QString::SectionSkipEmpty)
        + QChar('/') + project;
    d.machine = world.machine ? world.machine() : QString();
    d.appVersion = world.appVersion ? world.appVersion() : QString();
    d.cardUUID = source.cardID.value_or(QStringLiteral("A1B2C3D4-5E6F-7A8B-9C0D-1E2F3A4B5C6D"));
    d.cameraName = source.cameraName.value_or(QString());
    d.deliveryHash = HashKind::xxh64;
    d.sourceIsCard = true;
    d.sourceWord = QStringLiteral("CARD");
    d.recomputeVerdict();
    d.dupNote = dupNote;

    d.finishedAt = now;
    d.startedAt = now.addSecs(-sampleRunSeconds);
    const double totalGB = d.totalGB();
    // Decimal units over the fixed run length: 64.6 GB is 64600 MB, and over 323 s that makes 200
    // MB/s.
    d.avgMBs = totalGB > 0 ? totalGB * 1000.0 / double(sampleRunSeconds) : 0;
    if (renamer.renameOn())
        d.namingPattern = renamer.namingPattern();
    const double bytes = std::trunc(totalGB * 1e9);
    for (const ReportDestination& dest : d.destinations)
        d.bytesWritten[dest.name] = bytes > 0 ? qint64(bytes) : 0;
    // Only verified video gets media details. The clips lead the list, so `k` is the clip's
    // position, and `startedAt` has to be set by now because it is dereferenced here.
    for (size_t k = 0; k < d.files.size(); ++k) {
        const ReportFile& f = d.files[k];
        if (f.role == FileRole::video && f.ok)
            d.mediaInfo[f.id] = sampleMedia(qint64(k), *d.startedAt);
    }
    return d;
}

} // namespace tolvane
