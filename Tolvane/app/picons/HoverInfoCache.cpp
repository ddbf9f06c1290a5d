/*
 * Builds the short text lines shown for a clip from ffprobe's stream data, an image's header or a
 * sound file's recorder name, and keeps them by path. request() decides whether to probe and which
 * file to read, a background task does the reading, and store() puts the result into the maps from
 * the main queue. Entries are keyed by the card's path even when a landed copy was read instead.
 * revision rises with every stored result, newly noted copy and reset, which tells an observer to
 * read again.
 */
#include "app/picons/HoverInfoCache.h"

#include "foundation/FileClassifier.h"
#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"
#include "recognition/AudioTakeGrouper.h"

#include <QImageReader>

#include <cmath>

namespace tolvane::app {

namespace HoverLines {

namespace {

std::optional<QString> stringIn(const nlohmann::json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    // The type is tested before get(), which throws when the value is not a string.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integerIn(const nlohmann::json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    // Takes JSON integers only: 1920 passes, while 1920.0 and "1920" give none.
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<qint64> decimalIn(const nlohmann::json& object, const char* name)
{
    // For numbers that ffprobe writes as strings, such as "48000". Text that is not a whole
    // number, such as "N/A", gives none.
    const auto text = stringIn(object, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString resolutionClass(qint64 w, qint64 h)
{
    // Width is tested from the largest class down, then height. 3840×2160 passes the 3700 step and
    // is "4K"; 1920×1080 falls through to "HD 1080"; 720×576 reaches no class and is written out
    // as its size.
    if (w >= 7600)
        return QStringLiteral("8K");
    if (w >= 5500)
        return QStringLiteral("6K");
    if (w >= 3700)
        return QStringLiteral("4K");
    if (w >= 2500)
        return QStringLiteral("2.7K");
    if (h >= 1080)
        return QStringLiteral("HD 1080");
    if (h >= 720)
        return QStringLiteral("HD 720");
    return QString::number(w) + QChar(0x00D7) + QString::number(h);
}

std::optional<QString> rateWord(const QString& rate)
{
    std::vector<double> numbers;
    for (const QString& piece : rate.split(u'/', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            numbers.push_back(value);
    }
    // The rate must be a fraction with a positive denominator, so "0/0" and a lone "25" give none.
    // The negated comparison refuses a NaN denominator as well.
    if (numbers.size() != 2 || !(numbers[1] > 0))
        return std::nullopt;
    const double fps = numbers[0] / numbers[1];
    if (!std::isfinite(fps))
        return std::nullopt;
    const double whole = std::round(fps);
    // The tolerance keeps broadcast rates apart from whole ones: 24000/1001 is about 0.024 below
    // 24 and prints "23.98 FPS", while 25/1 prints "25 FPS".
    const QString text = std::abs(fps - whole) < 0.02 ? QString::number(qint64(whole)) : QString::number(fps, 'f', 2);
    return text + QStringLiteral(" FPS");
}

} // namespace

QString codecWord(const QString& codecName)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("h264"), QStringLiteral("H.264")},   {QStringLiteral("hevc"), QStringLiteral("HEVC")},
        {QStringLiteral("prores"), QStringLiteral("PRORES")}, {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("av1"), QStringLiteral("AV1")},       {QStringLiteral("vp9"), QStringLiteral("VP9")},
        {QStringLiteral("mjpeg"), QStringLiteral("MJPEG")},   {QStringLiteral("dnxhd"), QStringLiteral("DNXHD")},
    };
    // A codec outside the table shows its own name in capitals: "vp8" becomes "VP8".
    return words.value(codecName, codecName.toUpper());
}

// Gives at most two lines, format then picture, and leaves out what is unknown. An hevc stream
// with yuv422p10le, 3840×2160 and 25/1 gives "HEVC · 4:2:2 10-BIT" and "4K · 25 FPS".
QStringList videoLines(const nlohmann::json& stream)
{
    QStringList lines;
    QString codec;
    if (const auto name = stringIn(stream, "codec_name"); name && !name->isEmpty())
        codec = codecWord(*name);
    QString chroma, depth;
    if (const auto pix = stringIn(stream, "pix_fmt")) {
        if (pix->contains(u"444"))
            chroma = QStringLiteral("4:4:4");
        else if (pix->contains(u"422"))
            chroma = QStringLiteral("4:2:2");
        else if (pix->contains(u"420"))
            chroma = QStringLiteral("4:2:0");
        // The depth is read from the digits in the format's name: yuv422p10le holds "10", while
        // yuv420p names no depth and gets "8-BIT".
        if (pix->contains(u"16"))
            depth = QStringLiteral("16-BIT");
        else if (pix->contains(u"12"))
            depth = QStringLiteral("12-BIT");
        else if (pix->contains(u"10"))
            depth = QStringLiteral("10-BIT");
        else
            depth = QStringLiteral("8-BIT");
    }
    QString format = codec;
    // The depth is shown only beside a chroma word. gbrp10le has none of the three chroma
    // patterns, so its line holds just the codec.
    if (!chroma.isEmpty())
        format += (codec.isEmpty() ? QString() : QStringLiteral(" · ")) + chroma + u' ' + depth;
    if (!format.isEmpty())
        lines << format;

    QString picture;
    const auto w = integerIn(stream, "width");
    const auto h = integerIn(stream, "height");
    // Without a usable width the line can still hold the frame rate alone.
    if (w && h && *w >= 1)
        picture = resolutionClass(*w, *h);
    if (const auto rate = stringIn(stream, "r_frame_rate")) {
        if (const auto word = rateWord(*rate))
            picture += (picture.isEmpty() ? QString() : QStringLiteral(" · ")) + *word;
    }
    if (!picture.isEmpty())
        lines << picture;
    return lines;
}

// Joins the parts that are present: pcm_s24le, "48000", "24" and 2 channels give "PCM_S24LE · 48
// kHz · 24-bit · STEREO". The rate and the bit depth arrive as strings, the channel count as a
// number, hence the two readers.
std::optional<QString> soundLine(const nlohmann::json& stream)
{
    QStringList parts;
    if (const auto codec = stringIn(stream, "codec_name"))
        parts << codec->toUpper();
    if (const auto rate = decimalIn(stream, "sample_rate")) {
        // Whole kilohertz print without a decimal; 44100 leaves a remainder of 100 and prints
        // "44.1 kHz".
        if (*rate % 1000 == 0)
            parts << QString::number(*rate / 1000) + QStringLiteral(" kHz");
        else
            parts << QString::number(double(*rate) / 1000.0, 'f', 1) + QStringLiteral(" kHz");
    }
    // A depth of "0" says nothing about the sound and is left out.
    if (const auto bits = decimalIn(stream, "bits_per_raw_sample"); bits && *bits > 0)
        parts << QString::number(*bits) + QStringLiteral("-bit");
    if (const auto channels = integerIn(stream, "channels")) {
        if (*channels == 1)
            parts << QStringLiteral("MONO");
        else if (*channels == 2)
            parts << QStringLiteral("STEREO");
        else
            parts << QString::number(*channels) + QStringLiteral(" CH");
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> sizeLine(qint64 width, qint64 height)
{
    // Also catches the invalid size of -1 by -1 that QImageReader gives for a picture it cannot
    // read.
    if (width < 1 || height < 1)
        return std::nullopt;
    // Converted to double before multiplying, so large sides cannot overflow. 6000×4000 gives "24
    // MP · 6000 × 4000", while 3000×2000 stays under ten and gives "6.0 MP · 3000 × 2000".
    const double mp = double(width) * double(height) / 1'000'000.0;
    const QString amount = mp < 10 ? QString::number(mp, 'f', 1) : QString::number(qint64(std::round(mp)));
    return amount + QStringLiteral(" MP · ") + QString::number(width) + QStringLiteral(" × ")
           + QString::number(height);
}

} // namespace HoverLines

QStringList HoverInfoCache::probeArguments(const QString& path, const QString& select, const QString& entries)
{
    // The JSON output format chosen here is what firstStream parses, so the two must change
    // together.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-select_streams"), select, QStringLiteral("-show_entries"), entries,
                          QStringLiteral("-of"), QStringLiteral("json")};
    arguments << MediaInput::mediaFileArguments(path);
    return arguments;
}

HoverInfoCache::Probes HoverInfoCache::Probes::standard(std::chrono::milliseconds timeout)
{
    // The probes are plain function objects, so a caller can hand the constructor others in their
    // place.
    Probes probes;
    probes.locate = [] { return FFmpegTools::locate(); };
    probes.firstStream = [timeout](const FFmpegPrograms& programs, const QString& path, const QString& select,
                                   const QString& entries,
                                   const std::function<bool()>& stop) -> std::optional<nlohmann::json> {
        ProcessRequest request;
        request.program = programs.ffprobe;
        request.arguments = probeArguments(path, select, entries);
        // A file that makes ffprobe hang must not hold its probe for ever.
        request.timeout = timeout;
        // Lets the cache's destructor end a probe under way through the closing flag.
        request.shouldStop = stop;
        request.outputLimit = 1 << 20;
        const auto result = ProcessRunner::run(request);
        if (!result || result->timedOut)
            return std::nullopt;
        const QByteArray& out = result->standardOutput;
        // With exceptions turned off, malformed output comes back as a discarded value instead of
        // throwing on the background thread.
        auto parsed = nlohmann::json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        const auto streams = parsed.find("streams");
        // The array is empty when the file has no stream of the selected kind, such as a v:0
        // request on a file without video.
        if (streams == parsed.end() || !streams->is_array() || streams->empty() || !(*streams)[0].is_object())
            return std::nullopt;
        return (*streams)[0];
    };
    probes.recorder = [](const QString& path) { return AudioTakeGrouper::bextOriginator(path); };
    return probes;
}

// The probes sit behind a shared pointer so that a task under way keeps them after the cache is
// gone. An empty running function counts as no run.
HoverInfoCache::HoverInfoCache(MainQueue& main, Background& background, std::function<bool()> running, Probes probes)
    : main_(main), background_(background), running_(std::move(running)),
      probes_(std::make_shared<const Probes>(std::move(probes))), alive_(std::make_shared<HoverInfoCache*>(this))
{
}

HoverInfoCache::~HoverInfoCache()
{
    closing_->store(true);
}

void HoverInfoCache::request(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return;
    const QString key = *path;
    // A path has one probe at a time, and a stored result is final until reset(), even when it
    // holds no lines.
    if (cache_.contains(key) || inflight_.contains(key))
        return;
    QString probeFile = key;
    if (running_ && running_()) {
        // The card is being read by the copy: only a verified copy is probed.
        const auto copy = landed_.constFind(key);
        // Returns without leaving a mark, so a later hover tries again once the copy has been
        // noted.
        if (copy == landed_.constEnd())
            return;
        probeFile = *copy;
    }
    const FileRole role = FileClassifier::classify(key);
    std::optional<FFmpegPrograms> programs;
    // Images need no ffprobe, and sound files can still give their recorder without it. The other
    // roles depend on it, so a failed lookup stops here, before the path is marked as in flight.
    if (role != FileRole::image && role != FileRole::audio) {
        programs = probes_->locate ? probes_->locate() : std::nullopt;
        if (!programs)
            return;
    }
    // Marked before the task starts, so a second hover does not start another; store() takes the
    // mark away.
    inflight_.insert(key);
    std::weak_ptr<HoverInfoCache*> weak = alive_;
    MainQueue* main = &main_;
    std::shared_ptr<const Probes> probes = probes_;
    std::shared_ptr<std::atomic<bool>> closing = closing_;
    const std::function<bool()> stop = [closing] { return closing->load(); };
    // Captures copies and shared pointers, not this: the cache may be destroyed while the probe
    // runs.
    background_.start([weak, main, probes, key, probeFile, role, programs, closing, stop] {
        QStringList lines;
        std::optional<QString> recorder;
        if (role == FileRole::image) {
            // The kind word comes from the card's path, the size from the file that may be read
            // now.
            if (const auto kind = FileClassifier::imageKindWord(key))
                lines << *kind;
            // Only the header is read for the size: nothing is decoded here.
            QImageReader reader(probeFile);
            const QSize size = reader.size();
            if (const auto line = HoverLines::sizeLine(size.width(), size.height()))
                lines << *line;
        } else if (role == FileRole::audio) {
            // Read apart from ffprobe, so the name survives a missing tool or a failed probe. It
            // is added below as the last line and also handed to store() on its own.
            recorder = probes->recorder ? probes->recorder(probeFile) : std::nullopt;
            if (const auto found = probes->locate ? probes->locate() : std::nullopt) {
                const auto stream =
                    probes->firstStream(*found, probeFile, QStringLiteral("a:0"),
                                        QStringLiteral("stream=codec_name,sample_rate,channels,bits_per_raw_sample"),
                                        stop);
                if (stream)
                    if (const auto line = HoverLines::soundLine(*stream))
                        lines << *line;
            }
            if (recorder)
                lines << *recorder;
        } else {
            const auto stream =
                probes->firstStream(*programs, probeFile, QStringLiteral("v:0"),
                                    QStringLiteral("stream=codec_name,width,height,pix_fmt,r_frame_rate"), stop);
            if (stream)
                lines = HoverLines::videoLines(*stream);
        }
        if (closing->load())
            return; // the deck and its queue are gone
        // The weak pointer is locked on the main queue, and a result whose cache is gone is
        // dropped.
        main->post([weak, key, lines = std::move(lines), recorder = std::move(recorder)]() mutable {
            if (const auto self = weak.lock())
                (*self)->store(key, std::move(lines), std::move(recorder));
        });
    });
}

void HoverInfoCache::store(const QString& key, QStringList lines, std::optional<QString> recorder)
{
    // The maps are filled before revision rises, so an observer that reads back at once finds the
    // new lines.
    cache_.insert(key, std::move(lines));
    if (recorder)
        recorders_.insert(key, *recorder);
    inflight_.remove(key);
    revision.set(revision.get() + 1);
}

// None means not probed yet; an empty list means the probe ended and found nothing to show.
std::optional<QStringList> HoverInfoCache::lines(const std::optional<QString>& path) const
{
    if (!path)
        return std::nullopt;
    const auto found = cache_.constFind(*path);
    if (found == cache_.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> HoverInfoCache::recorder(const std::optional<QString>& path) const
{
    // None covers a path not probed yet as well as one whose probe found no recorder.
    if (!path)
        return std::nullopt;
    const auto found = recorders_.constFind(*path);
    if (found == recorders_.constEnd())
        return std::nullopt;
    return *found;
}

void HoverInfoCache::noteLanded(const QString& cardPath, const QString& copyPath)
{
    // The first copy noted for a card file stays. With several destinations the later verified
    // copies change nothing and do not raise revision.
    if (landed_.contains(cardPath))
        return;
    landed_.insert(cardPath, copyPath);
    revision.set(revision.get() + 1);
}

std::optional<QString> HoverInfoCache::landed(const QString& path) const
{
    const auto found = landed_.constFind(path);
    if (found == landed_.constEnd())
        return std::nullopt;
    return *found;
}

void HoverInfoCache::reset()
{
    cache_.clear();
    // Clearing the marks as well lets the same paths be requested again at once.
    inflight_.clear();
    recorders_.clear();
    landed_.clear();
    // Counts on instead of returning to zero, so a reset too shows as a new value.
    revision.set(revision.get() + 1);
}

} // namespace tolvane::app
