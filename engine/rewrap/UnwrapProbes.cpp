/*
 * Questions ffprobe and ffmpeg about a take's parts and the movie joined from them, and judges
 * whether the two agree. The probe methods build arguments, run them through the engine's tool
 * runner and hand the text to static readers that start no program. verifyTimeline is the lighter
 * check, on packet times, durations and audio channel counts; it hands interlaced pictures, or a
 * movie without a usable frame rate, to verifyEveryFrame, which decodes and counts. runTool
 * refuses work after a STOP, and the checks then see empty output rather than an error.
 */
#include "rewrap/UnwrapEngine.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <future>
#include <cmath>
#include <cstdio>

namespace tolvane {

namespace {

const QString hideBanner = QStringLiteral("-hide_banner");
const QString logLevel = QStringLiteral("-loglevel");
const QString errorLevel = QStringLiteral("error");

// Blank lines stay in the list, and empty output still gives one empty line, so callers must skip
// those themselves. Only spaces and tabs are cut from the ends.
QStringList trimmedLines(const QString& output)
{
    QStringList lines;
    for (const QString& line : output.split(u'\n')) {
        QString t = line;
        while (!t.isEmpty() && (t.front() == u' ' || t.front() == u'\t'))
            t.remove(0, 1);
        while (!t.isEmpty() && (t.back() == u' ' || t.back() == u'\t'))
            t.chop(1);
        lines << t;
    }
    return lines;
}

std::optional<double> readNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // C locale whatever the user's
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// printf-style seconds for cause texts, always with a decimal point.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void report(const UnwrapEngine::Progress& progress, double fraction)
{
    if (progress)
        progress(fraction);
}

// The parts must agree among themselves before the first one can stand for the whole source.
// Layouts come sorted from audioLayout, so the order of the tracks plays no part. Without parts,
// only a movie without audio matches.
bool sameLayouts(const std::vector<std::vector<qint64>>& parts, const std::vector<qint64>& movie)
{
    if (parts.empty())
        return movie.empty();
    for (const auto& layout : parts)
        if (layout != parts.front())
            return false;
    return parts.front() == movie;
}

// Anything else, "progressive", "unknown" or the empty text of a failed probe, counts as not
// interlaced and leaves the take with the timeline check.
bool isInterlaced(const QString& fieldOrder)
{
    return fieldOrder == u"tt" || fieldOrder == u"bb" || fieldOrder == u"tb" || fieldOrder == u"bt";
}

} // namespace

QString UnwrapEngine::firstLine(const QString& output)
{
    for (const QString& line : trimmedLines(output))
        if (!line.isEmpty())
            return line;
    return {};
}

std::optional<qint64> UnwrapEngine::parseWholeNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok);
    // The pattern has already settled the form, so what fails here is a value too large for 64
    // bits.
    if (!ok)
        return std::nullopt;
    return value;
}

UnwrapEngine::StreamStats UnwrapEngine::parseStreamStats(const QByteArray& json)
{
    // The last argument turns exceptions off: broken JSON comes back as a discarded value and ends
    // as empty statistics.
    const auto root = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return {};
    StreamStats stats;
    const auto text = [](const nlohmann::json& object, const char* key) -> std::optional<QString> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    if (const auto streams = root.find("streams"); streams != root.end() && streams->is_array()) {
        for (const auto& element : *streams) {
            if (!element.is_object())
                continue;
            StreamStat stat;
            stat.type = text(element, "codec_type").value_or(QStringLiteral("?"));
            stat.codec = text(element, "codec_name").value_or(QStringLiteral("?"));
            // ffprobe writes this count as a string and leaves it out when the container does not
            // state it, so 0 can mean "not stated" as well as "none".
            stat.packets = text(element, "nb_frames").and_then(parseWholeNumber).value_or(0);
            if (const auto channels = element.find("channels"); channels != element.end()) {
                if (channels->is_number_integer())
                    stat.channels = channels->get<qint64>();
                else if (channels->is_number())
                    stat.channels = qint64(channels->get<double>());
                else if (channels->is_string())
                    stat.channels = parseWholeNumber(QString::fromStdString(channels->get<std::string>())).value_or(0);
            }
            // The search stays open while the value is 0: a video stream with a missing or
            // unreadable duration lets a later video stream supply it.
            if (stat.type == u"video" && stats.videoDuration == 0)
                if (const auto duration = text(element, "duration"))
                    stats.videoDuration = readNumber(*duration).value_or(0);
            stats.streams.push_back(stat);
        }
    }
    if (const auto format = root.find("format"); format != root.end() && format->is_object())
        if (const auto duration = text(*format, "duration"))
            stats.duration = readNumber(*duration).value_or(0);
    return stats;
}

// Keeps the audio lines of ffmpeg's streamhash output, which read "0,a,MD5=...", and joins them
// into one text, so two inputs compare with a single test. Stream number and order are part of
// that text; audioDigest maps audio alone, so numbering starts at 0 on both sides.
QString UnwrapEngine::digestLines(const QString& output)
{
    QStringList kept;
    for (const QString& line : output.split(u'\n'))
        if (line.contains(QStringLiteral(",a,")))
            kept << line;
    return kept.join(u'|');
}

// A line "0,v,MD5=ab" becomes "0:v:MD5=ab". Lines with fewer than three pieces carry no hash and
// are dropped.
QStringList UnwrapEngine::hashLines(const QString& output)
{
    QStringList hashes;
    for (const QString& line : output.split(u'\n')) {
        const QStringList pieces = line.split(u',', Qt::SkipEmptyParts);
        if (pieces.size() > 2)
            hashes << pieces.mid(0, 3).join(u':');
    }
    return hashes;
}

std::optional<int> UnwrapEngine::telemetryIndexIn(const QString& output)
{
    for (const QString& line : output.split(u'\n')) {
        QStringList pieces;
        // Each piece goes through firstLine to lose its blanks, so "3, gpmd" gives 3 just as
        // "3,gpmd" does.
        for (const QString& piece : line.split(u',', Qt::SkipEmptyParts))
            pieces << firstLine(piece);
        if (pieces.size() < 2 || pieces[1] != u"gpmd")
            continue;
        // The range test comes before the cast to int. A gpmd line with an unusable index does not
        // end the search; the next line is tried.
        if (const auto index = parseWholeNumber(pieces[0]); index && *index >= 0 && *index <= INT_MAX)
            return int(*index);
    }
    return std::nullopt;
}

std::vector<qint64> UnwrapEngine::audioLayout(const std::vector<StreamStat>& streams)
{
    std::vector<qint64> layout;
    for (const auto& s : streams)
        if (s.type == u"audio")
            layout.push_back(s.channels);
    // Sorted so that a mono track before a stereo one equals the reverse: both give {1, 2}, which
    // layoutText shows as "1+2ch".
    std::sort(layout.begin(), layout.end());
    return layout;
}

QString UnwrapEngine::layoutText(const std::vector<qint64>& layout)
{
    QStringList counts;
    for (const qint64 c : layout)
        counts << QString::number(c);
    return counts.join(u'+') + QStringLiteral("ch");
}

QString UnwrapEngine::probeStream(const QString& path, const QString& key) const
{
    return SourceProbes::probeStream(probeTool(), path, key);
}

UnwrapEngine::StreamStats UnwrapEngine::streamStats(const QStringList& input) const
{
    QStringList arguments{hideBanner, logLevel, errorLevel};
    arguments << input << QStringLiteral("-show_entries")
              << QStringLiteral("stream=codec_type,codec_name,channels,nb_frames,duration:format=duration")
              << QStringLiteral("-of") << QStringLiteral("json");
    const ToolResult result = runTool(ffprobe(), arguments);
    // A failed probe reads as no streams and both durations 0. The checks depend on that: a zero
    // duration adds nothing to the source's sum.
    if (result.status != 0)
        return {};
    return parseStreamStats(result.output.toUtf8());
}

// Has ffprobe decode the whole first video stream, so the time taken grows with the length of the
// movie. The output format prints the bare number without key or wrapper. 0 stands for an
// unreadable answer too, so callers must not take two zeros for a match.
qint64 UnwrapEngine::decodedFrameCount(const QStringList& input) const
{
    QStringList arguments{hideBanner, logLevel, errorLevel, QStringLiteral("-select_streams"), QStringLiteral("v:0")};
    arguments << input << QStringLiteral("-count_frames") << QStringLiteral("-show_entries")
              << QStringLiteral("stream=nb_read_frames") << QStringLiteral("-of") << QStringLiteral("default=nk=1:nw=1");
    return parseWholeNumber(firstLine(runTool(ffprobe(), arguments).output)).value_or(0);
}

// Decodes the sound to PCM before hashing, so the digest covers the samples and not the way the
// container packs them. An empty result means that no digest could be made, which verifyEveryFrame
// keeps apart from a mismatch.
QString UnwrapEngine::audioDigest(const QStringList& input) const
{
    QStringList arguments{hideBanner, logLevel, errorLevel};
    arguments << input << QStringLiteral("-map") << QStringLiteral("0:a?") << QStringLiteral("-c:a")
              << QStringLiteral("pcm_s24le") << QStringLiteral("-f") << QStringLiteral("streamhash")
              << QStringLiteral("-hash") << QStringLiteral("md5") << QStringLiteral("-");
    const ToolResult result = runTool(ffmpeg(), arguments);
    if (result.status != 0)
        return {};
    return digestLines(result.output);
}

// With "-c copy" the hashes cover the stored packets, and nothing is decoded. The caller's maps
// decide which streams are hashed and in which order, so both sides need matching maps for their
// lists to be comparable.
QStringList UnwrapEngine::streamHashes(const QStringList& input, const QStringList& maps) const
{
    QStringList arguments{hideBanner, logLevel, errorLevel};
    arguments << input << maps << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-f")
              << QStringLiteral("streamhash") << QStringLiteral("-hash") << QStringLiteral("md5")
              << QStringLiteral("-");
    const ToolResult result = runTool(ffmpeg(), arguments);
    if (result.status != 0)
        return {};
    return hashLines(result.output);
}

std::optional<int> UnwrapEngine::goproTelemetryIndex(const QString& path) const
{
    return SourceProbes::goproTelemetryIndex(probeTool(), path);
}

UnwrapEngine::Verdict UnwrapEngine::judgeTimeline(std::vector<double> times, double fd, double sourceDuration)
{
    if (times.size() < 2)
        return {false, QStringLiteral("Could not read output frame timestamps")};
    // Packets arrive in decoding order, and with B-frames their presentation times jump back and
    // forth; unsorted, those jumps would count as gaps.
    std::sort(times.begin(), times.end());
    qint64 gaps = 0;
    for (size_t k = 0; k + 1 < times.size(); ++k)
        if (std::abs((times[k + 1] - times[k]) - fd) > 0.5 * fd)
            ++gaps;
    if (gaps > 0)
        return {false, QStringLiteral("Timeline has ") + QString::number(gaps)
                           + QStringLiteral(" gap(s) — frames missing mid-stream")};
    // The last time marks where the last frame begins, so one frame is added: 100 frames at 25 fps
    // span 3.96 s plus 0.04 s, 4.00 in all.
    const double outputDuration = (times.back() - times.front()) + fd;
    const double difference = std::abs(sourceDuration - outputDuration);
    // Just over half a frame, with a floor of 0.02 s: 25 fps allows 0.024 s, so a single frame
    // missing at either end (0.04 s) fails, while 50 fps would give 0.012 and gets the floor.
    const double tolerance = 0.6 * fd > 0.02 ? 0.6 * fd : 0.02;
    // Written as a negated "less than" so that a NaN difference fails too.
    if (!(difference < tolerance))
        return {false, QStringLiteral("Duration differs by ") + fixed(difference, 3) + QStringLiteral("s — source ")
                           + fixed(sourceDuration, 3) + QStringLiteral("s vs output ") + fixed(outputDuration, 3)
                           + u's'};
    return {true, {}};
}

UnwrapEngine::Verdict UnwrapEngine::verifyTimeline(const QStringList& parts, const QStringList& sourceInput,
                                                   const QString& output, const Progress& progress) const
{
    if (parts.isEmpty())
        return {false, QStringLiteral("Could not read source duration")};
    // Every question of this check is a small probe of its own: all are
    // asked side by side, and the answers read in the check's order.
    const auto beside = [](auto work) { return std::async(std::launch::async, std::move(work)); };
    // The tasks copy the paths they need, as they run on other threads. The first part's field
    // order speaks for the whole take.
    auto fieldOrder = beside([this, first = parts.front()] { return probeStream(first, QStringLiteral("field_order")); });
    std::vector<std::future<StreamStats>> asked;
    for (const QString& part : parts)
        asked.push_back(beside([this, part] { return streamStats(fileInput(part)); }));
    auto movieRate = beside([this, output] { return probeStream(output, QStringLiteral("r_frame_rate")); });
    auto movieTimes = beside([this, output] {
        QStringList arguments{hideBanner, logLevel, errorLevel, QStringLiteral("-select_streams"), QStringLiteral("v:0")};
        arguments << QStringLiteral("-show_entries") << QStringLiteral("packet=pts_time") << QStringLiteral("-of")
                  << QStringLiteral("csv=p=0") << fileInput(output);
        return runTool(ffprobe(), arguments).output;
    });
    auto movieStats = beside([this, output] { return streamStats(fileInput(output)); });
    // Before the check hands over or gives up, every probe still out is
    // waited for; an answer already read is gone and has nothing to wait for.
    const auto settleOne = [](auto& answer) {
        if (answer.valid())
            answer.wait();
    };
    const auto settle = [&] {
        for (auto& answer : asked)
            settleOne(answer);
        settleOne(movieRate);
        settleOne(movieTimes);
        settleOne(movieStats);
    };

    if (isInterlaced(fieldOrder.get())) {
        // Lets the small probes finish first, so that they do not run beside the full decode.
        settle();
        return verifyEveryFrame(parts, sourceInput, output, progress);
    }

    std::vector<std::vector<qint64>> layouts;
    double sourceDuration = 0;
    const qsizetype n = parts.size();
    for (qsizetype i = 0; i < n; ++i) {
        // get() empties the future, so each answer can be read once; settle relies on valid() to
        // pass over those already taken. Reading by index keeps the layouts in the order of the
        // parts.
        const StreamStats stats = asked[size_t(i)].get();
        layouts.push_back(audioLayout(stats.streams));
        // The movie's timeline is measured on its pictures, so the parts are
        // too: a part's sound (an encoder's delay, a cut between two sound
        // frames) may run past its last picture and lengthen the container.
        sourceDuration += stats.videoDuration > 0 ? stats.videoDuration : stats.duration;
        report(progress, double(i + 1) * 0.15 / double(n));
    }
    // Reached when no part gave a duration. If only some did not, the sum is merely too short, and
    // judgeTimeline compares it with the movie's length.
    if (!(sourceDuration > 0)) {
        settle();
        return {false, QStringLiteral("Could not read source duration")};
    }

    std::vector<double> rate;
    for (const QString& piece : movieRate.get().split(u'/', Qt::SkipEmptyParts))
        if (const auto value = readNumber(piece))
            rate.push_back(*value);
    // "30000/1001" gives two numbers and a frame of about 0.0334 s. "0/0" or an empty answer
    // cannot give a frame length, so the decoded count decides instead.
    if (rate.size() != 2 || !(rate[1] > 0) || !(rate[0] > 0)) {
        settle();
        return verifyEveryFrame(parts, sourceInput, output, progress);
    }
    const double fd = rate[1] / rate[0];

    std::vector<double> times;
    // A packet whose time cannot be read is left out; in mid-stream the hole it leaves then counts
    // as a gap.
    for (const QString& line : trimmedLines(movieTimes.get()))
        if (const auto value = readNumber(line); value && !line.isEmpty())
            times.push_back(*value);
    report(progress, 0.85);

    const Verdict timeline = judgeTimeline(std::move(times), fd, sourceDuration);
    // movieStats may still be running here. A future from std::async waits for its task when it is
    // destroyed, so the task cannot outlive this call.
    if (!timeline.passed)
        return timeline;
    const std::vector<qint64> movie = audioLayout(movieStats.get().streams);
    if (!sameLayouts(layouts, movie))
        return {false, QStringLiteral("Audio tracks differ between source and output")};
    return {true, {}};
}

UnwrapEngine::Verdict UnwrapEngine::verifyEveryFrame(const QStringList& parts, const QStringList& sourceInput,
                                                     const QString& output, const Progress& progress) const
{
    std::vector<std::vector<qint64>> layouts;
    double sourceDuration = 0;
    qint64 sourceFrames = 0;
    const qsizetype n = parts.size();
    for (qsizetype i = 0; i < n; ++i) {
        const StreamStats stats = streamStats(fileInput(parts[i]));
        layouts.push_back(audioLayout(stats.streams));
        // This sums the containers' durations, not the pictures' as verifyTimeline does; sound
        // running past the picture is covered by the wider limit of one second below.
        sourceDuration += stats.duration;
        sourceFrames += decodedFrameCount(fileInput(parts[i]));
        report(progress, double(i + 1) * 0.6 / double(n));
    }
    const StreamStats movie = streamStats(fileInput(output));
    const qint64 movieFrames = decodedFrameCount(fileInput(output));
    report(progress, 0.9);

    // Must come before the comparison: if neither side could be counted, 0 would equal 0 and pass.
    if (sourceFrames < 1)
        return {false, QStringLiteral("Could not count source video frames")};
    if (movieFrames != sourceFrames)
        return {false, QStringLiteral("Video frame count differs — source ") + QString::number(sourceFrames)
                           + QStringLiteral(" vs output ") + QString::number(movieFrames)
                           + QStringLiteral(" (decoded frames)")};

    const std::vector<qint64> movieLayout = audioLayout(movie.streams);
    const std::vector<qint64> sourceLayout = layouts.empty() ? std::vector<qint64>{} : layouts.front();
    // Sound the parts had and the movie lacks is lost sound: a movie without
    // audio is never the same essence as a source with audio.
    if (movieLayout.empty() && !sourceLayout.empty())
        return {false, QStringLiteral("Audio tracks differ — source ") + layoutText(sourceLayout)
                           + QStringLiteral(" vs output ") + layoutText(movieLayout)};
    if (!movieLayout.empty()) {
        // The source digest is taken over the joined input, not part by part, so the sound across
        // the joins is compared as well.
        const QString sourceDigest = audioDigest(sourceInput);
        const QString movieDigest = audioDigest(fileInput(output));
        // Matching digests settle the audio, and the layouts are not consulted. When either digest
        // is missing, the channel counts of every part against the movie decide instead.
        if (!sourceDigest.isEmpty() && !movieDigest.isEmpty()) {
            if (sourceDigest != movieDigest)
                return {false, QStringLiteral("Audio content differs — decoded samples don't match the source")};
        } else if (!sameLayouts(layouts, movieLayout)) {
            return {false, QStringLiteral("Audio tracks differ — source ") + layoutText(sourceLayout)
                               + QStringLiteral(" vs output ") + layoutText(movieLayout)};
        }
    }

    const double difference = std::abs(sourceDuration - movie.duration);
    // The frames have already been matched one for one, so this limit has to catch only a
    // container length that is far off.
    if (!(difference < 1.0))
        return {false, QStringLiteral("Duration differs by ") + fixed(difference, 2) + QStringLiteral("s — source ")
                           + fixed(sourceDuration, 2) + QStringLiteral("s vs output ") + fixed(movie.duration, 2)
                           + u's'};
    return {true, {}};
}

} // namespace tolvane
