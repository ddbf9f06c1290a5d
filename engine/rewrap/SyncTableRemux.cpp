/*
 * Rewrites an H.264 movie without re-encoding, so that only frames holding an IDR unit stay marked
 * as sync samples. rewriteTemp gives the temp a second name, takes its frame rate and calls run,
 * which wraps remux and clears away failed output. remux copies the packets through libavformat,
 * asks markSyncSample about each marked video frame and notes the sample numbers it demotes. Once
 * the muxer has closed the file, the field label and the partial-sync table are patched into it.
 * Only then does rewriteTemp rename the result over the temp, so a failure on the way leaves the
 * temp as it was.
 */
#include "rewrap/SyncTableRemux.h"

#include "foundation/TPLog.h"
#include "rewrap/MovLabelPatcher.h"
#include "rewrap/SyncTableTimecodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvane::SyncTableRemux {

namespace {

// The remux reads only a movie the rewrap itself wrote.
constexpr const char* quickTimeFormats = "mov,mp4,m4a,3gp,3g2,mj2";

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

QByteArray fileUrl(const QString& path)
{
    // The explicit scheme keeps a colon in a path from being taken for another protocol, and
    // agrees with the whitelist that allows file alone.
    return (QStringLiteral("file:") + QFileInfo(path).absoluteFilePath()).toUtf8();
}

// Owns what remux opens, so each early return there releases it. The output's I/O handle is closed
// before its context is freed, because avformat_free_context does not close it.
struct Contexts {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = nullptr;
    bool outputOpened = false;
    ~Contexts()
    {
        av_packet_free(&packet);
        avformat_close_input(&in);
        if (out) {
            if (outputOpened)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

void copyEntry(AVDictionary* from, AVDictionary** to, const char* key)
{
    // A missing key leaves the target as it is. av_dict_set makes its own copies, so the source
    // dictionary keeps its entry.
    if (const AVDictionaryEntry* e = av_dict_get(from, key, nullptr, 0))
        av_dict_set(to, key, e->value, 0);
}

// The copy would otherwise lose what the rewrap stamped on the movie: the
// track handler names and the creation time go to the muxer with the tracks.
void carryMetadata(const AVFormatContext* in, AVFormatContext* out, const std::vector<int>& mapping)
{
    copyEntry(in->metadata, &out->metadata, "creation_time");
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        // A negative mapping is a stream that was not taken over and has no target.
        if (mapping[i] < 0)
            continue;
        AVStream* target = out->streams[mapping[i]];
        copyEntry(in->streams[i]->metadata, &target->metadata, "handler_name");
        copyEntry(in->streams[i]->metadata, &target->metadata, "creation_time");
        copyEntry(in->streams[i]->metadata, &target->metadata, "language");
    }
}

// ... and the field label, which lives in the sample description: the
// source's label is written again, byte for byte, vendor included.
QString carryFieldLabel(const QString& source, const QString& output)
{
    // A source without a label is no failure. Here and in addPartialSyncTable an empty string
    // means success, and any other text is the reason for the failure.
    const auto label = MovLabelPatcher::readLabel(source);
    if (!label)
        return {};
    const auto patched = MovLabelPatcher::patch(output, label->count, label->ordering);
    return patched.ok ? QString() : QStringLiteral("field label: ") + patched.message;
}

// The muxer writes a partial-sync table only for MPEG-2; the demoted frames
// still start a clean picture after a few frames, and editors scrub on them
// when the movie lists them there.
QString addPartialSyncTable(const QString& output, const std::vector<std::uint32_t>& samples)
{
    if (samples.empty())
        return {};
    // Size, type, version with flags, and entry count take four bytes each, then four bytes per
    // sample number. Three samples make 16 + 12 = 28 bytes. The zero fill already gives version
    // and flags.
    QByteArray box(16 + 4 * qsizetype(samples.size()), '\0');
    MovLabelPatcher::writeUInt32(box, 0, std::uint32_t(box.size()));
    box.replace(4, 4, "stps", 4);
    MovLabelPatcher::writeUInt32(box, 12, std::uint32_t(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i)
        MovLabelPatcher::writeUInt32(box, 16 + 4 * qint64(i), samples[i]);
    const auto added = MovLabelPatcher::addToVideoSampleTable(output, box);
    return added.ok ? QString() : QStringLiteral("partial-sync table: ") + added.message;
}

// Expects a closed, complete source and leaves the output file behind on failure; run removes it.
// Everything the muxer must know about the tracks is set before the header is written, and the
// patches wait until the file is closed.
Outcome remux(const QString& source, const QString& output, const std::optional<QString>& startTimecode,
              qint64 rateNumerator, qint64 rateDenominator, const std::function<bool()>& shouldStop)
{
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once, and it affects other users of
    // libavutil here as well.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    Contexts c;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", quickTimeFormats, 0);
    const QByteArray inUrl = fileUrl(source);
    const int opened = avformat_open_input(&c.in, inUrl.constData(), nullptr, &options);
    // Opening takes the options it used out of the dictionary and leaves the rest, so it is freed
    // whether or not opening worked.
    av_dict_free(&options);
    if (opened < 0)
        return {false, QStringLiteral("no video track")};

    int video = -1;
    std::vector<int> audio;
    for (unsigned i = 0; i < c.in->nb_streams; ++i) {
        const AVStream* st = c.in->streams[i];
        // Takes the first video stream that is not a cover picture, and every audio stream. Other
        // streams are dropped; a timecode track is made anew from startTimecode.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && video < 0)
            video = int(i);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back(int(i));
    }
    if (video < 0)
        return {false, QStringLiteral("no video track")};
    const AVCodecParameters* vpar = c.in->streams[video]->codecpar;
    if (vpar->codec_id == AV_CODEC_ID_NONE)
        return {false, QStringLiteral("no video track")};
    // Only the avc1 tag is accepted; H.264 under another tag, such as avc3, is skipped as well.
    if (vpar->codec_id != AV_CODEC_ID_H264 || vpar->codec_tag != MKTAG('a', 'v', 'c', '1'))
        return {false, QStringLiteral("not h264 — skipped")};
    // Refused before an output is opened, so no movie is written without one of its audio tracks.
    for (const int a : audio)
        if (c.in->streams[a]->codecpar->codec_id == AV_CODEC_ID_NONE)
            return {false, QStringLiteral("an audio track's format could not be read")};
    const int lengthSize = nalLengthSize(
        vpar->extradata ? QByteArray(reinterpret_cast<const char*>(vpar->extradata), vpar->extradata_size)
                        : QByteArray());

    const QByteArray outPath = QFile::encodeName(output);
    if (avformat_alloc_output_context2(&c.out, nullptr, "mov", outPath.constData()) < 0 || !c.out)
        return {false, QStringLiteral("writer: start failed")};

    // Output index for each input index, -1 for a stream left out. addStream fills it;
    // carryMetadata and the packet loop rely on it.
    std::vector<int> mapping(c.in->nb_streams, -1);
    auto addStream = [&](int index) -> AVStream* {
        const AVStream* from = c.in->streams[index];
        AVStream* to = avformat_new_stream(c.out, nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            return nullptr;
        to->time_base = from->time_base;
        mapping[index] = to->index;
        return to;
    };
    // Added first, so video becomes output stream 0 and the audio streams follow in source order.
    AVStream* vout = addStream(video);
    if (!vout)
        return {false, QStringLiteral("writer: start failed")};
    // The timecode track counts frames at this rate.
    if (rateNumerator >= 0 && rateNumerator <= INT_MAX && rateDenominator >= 1 && rateDenominator <= INT_MAX)
        vout->avg_frame_rate = AVRational{int(rateNumerator), int(rateDenominator)};
    // The picture's rotation and the like travel as stream side data.
    for (int i = 0; i < c.in->streams[video]->nb_side_data; ++i) {
        const AVPacketSideData& sd = c.in->streams[video]->side_data[i];
        if (uint8_t* data = av_stream_new_side_data(vout, sd.type, sd.size))
            memcpy(data, sd.data, sd.size);
    }
    for (const int a : audio) {
        AVStream* aout = addStream(a);
        if (!aout)
            return {false, QStringLiteral("writer: start failed")};
        // With the tag cleared the muxer picks its own for the codec. The video keeps the avc1 tag
        // copied from the source.
        aout->codecpar->codec_tag = 0;
    }
    if (startTimecode) {
        // The mov muxer builds a timecode track from this entry. A text that does not parse is
        // left out and the remux goes on without it.
        if (const auto parsed = parseTimecode(*startTimecode, rateNumerator, rateDenominator))
            av_dict_set(&vout->metadata, "timecode", muxerText(*parsed).toUtf8().constData(), 0);
    }
    carryMetadata(c.in, c.out, mapping);
    // Keeps text that changes with the library version, such as the encoder tag, out of the movie.
    c.out->flags |= AVFMT_FLAG_BITEXACT;

    QFile::remove(output);
    AVDictionary* protocol = nullptr;
    av_dict_set(&protocol, "protocol_whitelist", "file", 0);
    const QByteArray outUrl = fileUrl(output);
    const int ioOpened = avio_open2(&c.out->pb, outUrl.constData(), AVIO_FLAG_WRITE, nullptr, &protocol);
    av_dict_free(&protocol);
    if (ioOpened < 0)
        return {false, QStringLiteral("writer: ") + avText(ioOpened)};
    // From here on the destructor has to close the file too.
    c.outputOpened = true;

    AVDictionary* muxing = nullptr;
    av_dict_set(&muxing, "movflags", "+write_colr", 0);
    // The source's own time scale, so that video times are carried over without rounding.
    av_dict_set_int(&muxing, "video_track_timescale", c.in->streams[video]->time_base.den, 0);
    const int started = avformat_write_header(c.out, &muxing);
    av_dict_free(&muxing);
    if (started < 0)
        return {false, QStringLiteral("writer: ") + avText(started)};

    std::uint32_t videoSamples = 0;         // numbered from 1, as the sample tables count
    std::vector<std::uint32_t> partialSync; // demoted: open-GOP I frames
    c.packet = av_packet_alloc();
    if (!c.packet)
        return {false, QStringLiteral("video append failed")};
    for (;;) {
        if (shouldStop && shouldStop())
            return {false, QStringLiteral("stopped by user")};
        const int read = av_read_frame(c.in, c.packet);
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return {false, QStringLiteral("reader: ") + avText(read)};
        const int from = c.packet->stream_index;
        // The size test covers a stream the demuxer adds while reading, after mapping was made.
        if (from < 0 || from >= int(mapping.size()) || mapping[from] < 0) {
            av_packet_unref(c.packet);
            continue;
        }
        if (from == video) {
            // Counts every video packet, marked or not, because the partial-sync table refers to
            // samples by their place in the track.
            ++videoSamples;
            if (c.packet->flags & AV_PKT_FLAG_KEY) {
                // Only a view of the packet's memory, valid until the packet is written or
                // released.
                const QByteArray sample = QByteArray::fromRawData(reinterpret_cast<const char*>(c.packet->data),
                                                                  c.packet->size);
                if (markSyncSample(sample, lengthSize) == SyncMark::demote) {
                    // Without the flag the muxer leaves the frame out of its sync table. If frames
                    // 1, 16 and 31 are marked and 16 has no IDR unit, the sync table lists 1 and
                    // 31 and the partial-sync table lists 16. Unmarked frames are never promoted.
                    c.packet->flags &= ~AV_PKT_FLAG_KEY;
                    partialSync.push_back(videoSamples);
                }
            }
        }
        c.packet->stream_index = mapping[from];
        // Writing the header may have changed the output's time base, so times are converted from
        // the input's, even where both were set alike.
        av_packet_rescale_ts(c.packet, c.in->streams[from]->time_base, c.out->streams[mapping[from]]->time_base);
        // The byte position in the source means nothing in the output.
        c.packet->pos = -1;
        const int written = av_interleaved_write_frame(c.out, c.packet);
        av_packet_unref(c.packet);
        if (written < 0) {
            const QString text = avText(written);
            return {false, from == video ? text : QStringLiteral("writer: ") + text};
        }
    }
    // The trailer call writes the movie header with its sample tables; before it the output is no
    // playable movie.
    const int finished = av_write_trailer(c.out);
    if (finished < 0)
        return {false, QStringLiteral("writer: ") + avText(finished)};
    // Buffered bytes may reach the disk only now, so a full disk can still show up here.
    // avio_closep clears the pointer even on failure, which makes the destructor's second close
    // harmless.
    if (const int closed = avio_closep(&c.out->pb); closed < 0)
        return {false, QStringLiteral("writer: ") + avText(closed)};
    c.outputOpened = false;

    if (const QString failed = carryFieldLabel(source, output); !failed.isEmpty())
        return {false, failed};
    if (const QString failed = addPartialSyncTable(output, partialSync); !failed.isEmpty())
        return {false, failed};
    return {true, QStringLiteral("sync tables rewritten (libavformat)")};
}

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// The temp's average video frame rate, 30000/1001 when it has none.
std::pair<qint64, qint64> averageRate(const QString& path)
{
    std::pair<qint64, qint64> rate{30000, 1001};
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", quickTimeFormats, 0);
    const QByteArray url = fileUrl(path);
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return rate;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // A stream with no known rate holds 0/0, so the denominator test keeps the default.
        if (st->avg_frame_rate.num >= 0 && st->avg_frame_rate.den >= 1)
            rate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
        // Only the first video stream is asked, even when it has no rate.
        break;
    }
    avformat_close_input(&format);
    return rate;
}

} // namespace

int nalLengthSize(const QByteArray& avcC)
{
    if (avcC.size() <= 4)
        return 4;
    // The low two bits of the fifth byte hold the length size minus one: 0xFF gives 3 + 1 = 4,
    // 0xFC gives 0 + 1 = 1. The result is from 1 to 4, and 4 for a record too short to tell.
    return (static_cast<unsigned char>(avcC[4]) & 3) + 1;
}

// Steps from unit to unit by their length prefixes until an IDR unit turns up. With 4-byte
// lengths, 00 00 00 02 09 F0 is a unit of type 9; the next prefix is at 4 + 2 = 6 and its header
// at 10, where 0x65 gives type 5 and the answer is sync. A sample that ends or breaks off first is
// demoted. One with no room for a header keeps its mark.
SyncMark markSyncSample(const QByteArray& sample, int lengthSize)
{
    const qint64 size = sample.size();
    if (size <= lengthSize)
        return SyncMark::keep;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample.constData());
    qint64 prefix = 0;
    qint64 header = lengthSize;
    for (;;) {
        std::uint64_t unitLength = 0;
        // In bounds because header, which is prefix + lengthSize, is below size: the test at the
        // top ensures it for the first round, the one at the bottom for later rounds.
        for (int i = 0; i < lengthSize; ++i)
            unitLength = (unitLength << 8) | bytes[prefix + i];
        if (header >= size || unitLength < 1)
            return SyncMark::demote;
        if ((bytes[header] & 0x1F) == 5)
            return SyncMark::sync;
        if (unitLength > std::uint64_t(size))
            return SyncMark::demote;
        prefix = header + qint64(unitLength);
        header = prefix + lengthSize;
        if (header >= size)
            return SyncMark::demote;
    }
}

Outcome run(const QString& source, const QString& output, const std::optional<QString>& startTimecode,
            qint64 rateNumerator, qint64 rateDenominator, const std::function<bool()>& shouldStop)
{
    QFile::remove(output);
    const Outcome outcome = remux(source, output, startTimecode, rateNumerator, rateDenominator, shouldStop);
    // remux has returned and its contexts are gone, so the file is closed by now. A caller finds
    // either a complete movie or none.
    if (!outcome.ok)
        QFile::remove(output);
    return outcome;
}

QString sourcePath(const QString& folder, const QString& name)
{
    // In the temp's own folder, since a hard link cannot cross file systems. For the name A001
    // this is .A001.syncsrc.mov.
    return QDir(folder).filePath(u'.' + name + QStringLiteral(".syncsrc.mov"));
}

QString resultPath(const QString& folder, const QString& name)
{
    // Beside the temp for the same reason: the final rename works only within one file system.
    return QDir(folder).filePath(u'.' + name + QStringLiteral(".syncfix.mov"));
}

StepOutcome rewriteTemp(const QString& folder, const QString& name, const std::optional<QString>& startTimecode,
                        const std::function<bool()>& shouldStop)
{
    const QString temp = QDir(folder).filePath(name + QStringLiteral(".tolv"));
    const QString tempName = QFileInfo(temp).fileName();
    const QString syncSource = sourcePath(folder, name);
    const QString syncResult = resultPath(folder, name);

    // link fails when the new name exists, so a leftover from an earlier run has to go first.
    QFile::remove(syncSource);
    if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(syncSource).constData()) != 0) {
        // Taken at once, because later calls may change errno.
        const QString why = errorText(errno);
        TPLog::journal(QStringLiteral("unwrap sync-table · no hard link here (") + why
                       + QStringLiteral(") — reading through a dotted copy · ") + tempName);
        QFile copying(temp);
        if (!copying.copy(syncSource)) {
            // A failed copy must not leave a part of the movie under the dotted name.
            QFile::remove(syncSource);
            TPLog::journal(QStringLiteral("unwrap sync-table · the dotted copy failed too (") + copying.errorString()
                           + QStringLiteral(") — remux skipped · ") + tempName);
            return {false, copying.errorString()};
        }
    }
    const auto [numerator, denominator] = averageRate(temp);
    const Outcome outcome = run(syncSource, syncResult, startTimecode, numerator, denominator, shouldStop);
    // Needed only for reading. With a hard link this removes just the second name, and the temp
    // keeps its data.
    QFile::remove(syncSource);
    if (outcome.ok && QFile::exists(syncResult)) {
        // Over the temp in one step: the temp is never missing.
        if (::rename(QFile::encodeName(syncResult).constData(), QFile::encodeName(temp).constData()) == 0)
            return {true, outcome.message};
        const QString why = errorText(errno);
        QFile::remove(syncResult);
        return {false, why};
    }
    // The remux failed or was stopped; the temp still holds the movie as it was before this step.
    QFile::remove(syncResult);
    return {false, outcome.message};
}

} // namespace tolvane::SyncTableRemux
