/*
 * Writes and reads the media facts of a job's files, one file_media row for each file.
 * storeMediaRows turns unknown values into NULL and inserts the rows in one transaction; mediaRows
 * reads the NULLs back as unset optionals or, for hash, role and container, as empty text. Both
 * depend on column position, so a new column has to be added at the same place in the SQL and in
 * the bind or read list. The job ID links the two, and an empty one is refused by both.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <QLocale>

#include <cmath>

namespace tolvane {

namespace {

// Empty and absent texts are both "unknown".
SqlBind textOrNull(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? SqlBind::t(*value) : SqlBind::null();
}

// The shortest decimal text that reads back as the same number; the REAL
// column keeps it as a number. A value that is not finite has no such text
// and would stay behind as text that reads back 0, so it is stored unknown.
SqlBind realOrNull(const std::optional<double>& value)
{
    // NaN and infinity become NULL here. A finite value such as 23.976 is bound as the text
    // "23.976" and not as a longer expansion of its binary form.
    if (!value || !std::isfinite(*value))
        return SqlBind::null();
    return SqlBind::t(QString::number(*value, 'g', QLocale::FloatingPointShortest));
}

} // namespace

// Returns the number of rows stored, which is either rows.size() or 0. Zero also stands for an
// empty job ID, an empty list and a ledger that does not open. Rows the job already has are not
// removed first.
qint64 FileLedger::storeMediaRows(const QString& jobID, const std::vector<MediaRow>& rows, const QDateTime& recordedAt)
{
    if (jobID.isEmpty() || rows.empty())
        return 0;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return 0;
    // The marks are filled by position from the list in the loop below. Swapping two entries there
    // would put values into the wrong columns, and SQLite's loose typing would seldom object.
    const QString insert = QStringLiteral(
        "INSERT INTO file_media(uuid,job_id,rel_path,size,xxhash64,role,container,duration_sec,width,height,fps,codec,\n"
        "                       audio_channels,capture_at,capture_tz,capture_source,camera_model,camera_serial,recorded_at,\n"
        "                       bit_depth,color_primaries,color_transfer,color_matrix,gamma,timecode_start,lens,lens_serial,\n"
        "                       iso,shutter,f_number,focal_length_mm,audio_sample_rate,audio_bit_depth,audio_codec,\n"
        "                       video_bitrate,keyframe_interval,all_intra,camera_make)\n"
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Converted once, so the rows of one call share the same recorded_at.
    const qint64 recorded = ledgerSeconds(recordedAt);
    qint64 stored = 0;
    for (const MediaRow& r : rows) {
        // The hash is stored in lower case, which makes later comparisons a plain text match; a
        // missing one becomes NULL and not an empty string.
        const QString hash = r.hash.toLower();
        // Optional numbers go to Bind::i as they are, while capture time and all-intra are
        // unwrapped here because they need converting first.
        const bool ok = run(insert, {
            Bind::t(newUuidText()), Bind::t(jobID), Bind::t(r.relPath), Bind::i(r.size),
            hash.isEmpty() ? Bind::null() : Bind::t(hash), Bind::t(r.role), Bind::t(r.container),
            realOrNull(r.durationSec), Bind::i(r.width), Bind::i(r.height), realOrNull(r.fps), textOrNull(r.codec),
            Bind::i(r.audioChannels), r.captureAt ? Bind::i(ledgerSeconds(*r.captureAt)) : Bind::null(),
            textOrNull(r.captureTZ), textOrNull(r.captureSource), textOrNull(r.cameraModel), textOrNull(r.cameraSerial),
            Bind::i(recorded),
            Bind::i(r.bitDepth), textOrNull(r.colorPrimaries), textOrNull(r.colorTransfer), textOrNull(r.colorMatrix),
            textOrNull(r.gamma), textOrNull(r.timecodeStart), textOrNull(r.lens), textOrNull(r.lensSerial),
            Bind::i(r.iso), textOrNull(r.shutter), realOrNull(r.fNumber), realOrNull(r.focalLengthMM),
            Bind::i(r.audioSampleRate), Bind::i(r.audioBitDepth), textOrNull(r.audioCodec),
            Bind::i(r.videoBitrate), Bind::i(r.keyframeInterval),
            r.allIntra ? Bind::i(*r.allIntra ? 1 : 0) : Bind::null(), textOrNull(r.cameraMake)});
        if (!ok)
            break;
        ++stored;
    }
    // After a failed insert the loop stops early and stored stays below rows.size(), so COMMIT is
    // not tried. With three rows and a failure on the second, stored is 1 and the call ends in the
    // rollback.
    if (stored == qint64(rows.size()) && exec(QStringLiteral("COMMIT")))
        return stored;
    rollBack(QStringLiteral("LEDGER · media facts NOT stored for %1 — rolled back").arg(jobID));
    return 0;
}

// Rows are ordered by path. The row's uuid and recorded_at are not read back, so MediaRow cannot
// tell which call stored it.
std::vector<FileLedger::MediaRow> FileLedger::mediaRows(const QString& jobID)
{
    std::vector<MediaRow> out;
    if (jobID.isEmpty())
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral(
              "SELECT rel_path, size, IFNULL(xxhash64,''), IFNULL(role,''), IFNULL(container,''), duration_sec, width, height, fps, codec,\n"
              "       audio_channels, capture_at, capture_tz, capture_source, camera_model, camera_serial,\n"
              "       bit_depth, color_primaries, color_transfer, color_matrix, gamma, timecode_start, lens, lens_serial, iso, shutter,\n"
              "       f_number, focal_length_mm, audio_sample_rate, audio_bit_depth, audio_codec, video_bitrate, keyframe_interval,\n"
              "       all_intra, camera_make\n"
              "FROM file_media WHERE job_id = ? ORDER BY rel_path"),
          {Bind::t(jobID)}, [&](const SqlStatement& st) {
              // The numbers below are positions in the SELECT list, counted from 0, and differ
              // from those in the INSERT, which starts with uuid and job_id and has recorded_at in
              // the middle.
              MediaRow r;
              r.relPath = st.text(0);
              r.size = st.integer(1);
              r.hash = st.text(2);
              r.role = st.text(3);
              r.container = st.text(4);
              // The optional readers keep "unknown" apart from a real 0, which matters for figures
              // such as duration or audio channels.
              r.durationSec = st.optionalReal(5);
              r.width = st.optionalInteger(6);
              r.height = st.optionalInteger(7);
              r.fps = st.optionalReal(8);
              r.codec = st.optionalText(9);
              r.audioChannels = st.optionalInteger(10);
              // Without the NULL test, an unknown capture time could not be told from a real date.
              if (!st.isNull(11))
                  r.captureAt = ledgerDate(st.integer(11));
              r.captureTZ = st.optionalText(12);
              r.captureSource = st.optionalText(13);
              r.cameraModel = st.optionalText(14);
              r.cameraSerial = st.optionalText(15);
              r.bitDepth = st.optionalInteger(16);
              r.colorPrimaries = st.optionalText(17);
              r.colorTransfer = st.optionalText(18);
              r.colorMatrix = st.optionalText(19);
              r.gamma = st.optionalText(20);
              r.timecodeStart = st.optionalText(21);
              r.lens = st.optionalText(22);
              r.lensSerial = st.optionalText(23);
              r.iso = st.optionalInteger(24);
              r.shutter = st.optionalText(25);
              r.fNumber = st.optionalReal(26);
              r.focalLengthMM = st.optionalReal(27);
              r.audioSampleRate = st.optionalInteger(28);
              r.audioBitDepth = st.optionalInteger(29);
              r.audioCodec = st.optionalText(30);
              r.videoBitrate = st.optionalInteger(31);
              r.keyframeInterval = st.optionalInteger(32);
              // Any non-zero value means all-intra, whatever wrote it.
              if (!st.isNull(33))
                  r.allIntra = st.integer(33) != 0;
              r.cameraMake = st.optionalText(34);
              out.push_back(std::move(r));
          });
    return out;
}

} // namespace tolvane
