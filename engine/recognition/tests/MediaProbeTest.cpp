/*
 * Checks the facts shown for media files, from single text formats up to whole probe runs. The
 * first tests fill MediaInfo, sample lists, camera XML or still properties by hand and need no
 * media tools. The clip test generates real files, sends them as FileLine entries through
 * MediaProbe::probeFiles and finds each result again by its line's id. The last two tests watch
 * the run itself: a shell script used as ffprobe counts how many probes live at once, and a stop
 * callback reads the priority of the threads that call it.
 */
#include "foundation/BackgroundPriority.h"
#include "recognition/MediaInfo.h"
#include "recognition/MediaProbe.h"

#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <sys/resource.h>
#include <future>
#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// The recorded property is put on one line, with "; " in place of each line break; the console
// keeps the lines as they are.
void show(const QString& name, const MediaInfo& info)
{
    QString lines = info.factLines();
    std::cout << "[" << name.toStdString() << "]\n" << lines.toStdString() << "\n";
    ::testing::Test::RecordProperty(name.toStdString(), QString(lines).replace(QLatin1Char('\n'), QStringLiteral("; ")).toStdString());
}

// A good line with its path in the fourth field and no landed copy in the fifth. The fresh id is
// the key under which probeFiles returns the facts.
MediaProbe::FileLine line(const QString& path, FileRole role)
{
    return {QUuid::createUuid(), role, true, path, std::nullopt};
}

} // namespace

TEST(MediaFacts, DerivedTexts)
{
    // Without facts the texts are absent rather than empty, so a caller can tell that there is
    // nothing to show.
    MediaInfo fresh;
    EXPECT_FALSE(fresh.techSummary());
    EXPECT_FALSE(fresh.durationText());
    EXPECT_FALSE(fresh.durationWithFrames());

    MediaInfo hd;
    hd.width = 1920, hd.height = 1080, hd.fps = 25, hd.codec = QStringLiteral("H.264"), hd.audioChannels = 2;
    EXPECT_EQ(hd.techSummary(), QStringLiteral("HD 25 H.264 stereo"));
    MediaInfo still;
    // Size alone, without rate or codec, is written out in full with spaces around the sign
    // instead of as a class such as 8K.
    still.width = 6000, still.height = 4000;
    EXPECT_EQ(still.techSummary(), QStringLiteral("6000 \u00D7 4000"));
    MediaInfo exposureOnly;
    // The exposure text stands alone here; the six channels add nothing to it.
    exposureOnly.exposure = QStringLiteral("ISO 100 \u00B7 1/200");
    exposureOnly.audioChannels = 6;
    EXPECT_EQ(exposureOnly.techSummary(), QStringLiteral("ISO 100 \u00B7 1/200"));
    MediaInfo silent;
    // Zero channels is a known value, yet it gives no word, so the summary stays absent.
    silent.audioChannels = 0;
    EXPECT_FALSE(silent.techSummary());

    // A width of 1800 still counts as HD, while 1799 falls back to the plain size, here without
    // spaces.
    const std::vector<std::tuple<qint64, qint64, const char*>> sizes{
        {3840, 2160, "4K"}, {4096, 2160, "4K"}, {2704, 1520, "2.7K"}, {5760, 3240, "5.9K"},
        {7680, 4320, "8K"}, {1800, 1000, "HD"}, {1799, 1000, "1799\u00D71000"}, {1280, 720, "1280\u00D7720"}};
    for (const auto& [w, h, word] : sizes)
        EXPECT_EQ(MediaInfo::resolutionClass(w, h), QString::fromUtf8(word)) << w << "x" << h;
    // Certain rates have a short name, so 23.99 reads as 24. Others keep two decimals even when
    // whole, as 48.00 and 100.00 do.
    const std::vector<std::pair<double, const char*>> rates{
        {23.976, "23.98"}, {23.99, "24"}, {29.97002997, "29.97"}, {48, "48.00"}, {100, "100.00"}, {59.94, "59.94"}};
    for (const auto& [fps, word] : rates)
        EXPECT_EQ(MediaInfo::fpsLabel(fps), QLatin1String(word)) << fps;

    // Seconds are rounded before they are split: 59.5 becomes 60 and reads 1:00, while 3599.4
    // becomes 3599 and stays 59:59. With a rate the frames follow: 100 s at 29.97 are 2,997.
    const std::vector<std::tuple<double, std::optional<double>, const char*>> durations{
        {59.5, {}, "1:00"}, {3599.4, {}, "59:59"}, {3600, {}, "1:00:00"}, {10, {}, "0:10"}, {100, 29.97, "1:40 \u00B7 2,997f"}};
    for (const auto& [seconds, fps, text] : durations) {
        MediaInfo m;
        m.durationSec = seconds;
        m.fps = fps;
        EXPECT_EQ(m.durationWithFrames(), QString::fromUtf8(text)) << seconds;
    }
    // A duration of zero is treated as unknown.
    MediaInfo zero;
    zero.durationSec = 0;
    EXPECT_FALSE(zero.durationText());
    MediaInfo huge;
    // The product is far beyond 64 bits, and converting such a double to an integer is undefined,
    // so the count has to be refused beforehand.
    huge.durationSec = 1e300, huge.fps = 25;
    EXPECT_FALSE(huge.frameCount());

    // Filler values, a single character, and a number wrapped in blanks are all refused. Two
    // characters such as 1F are enough, and leading zeros do no harm when other digits follow, as
    // in 00A1.
    for (const char* bad : {"FFFFFFFF", "ffff", "0000", "7", " 65535 ", "4294967295"})
        EXPECT_FALSE(MediaInfo::isPlausibleSerial(QLatin1String(bad))) << bad;
    for (const char* good : {"00A1", "1F", "SN-0012"})
        EXPECT_TRUE(MediaInfo::isPlausibleSerial(QLatin1String(good))) << good;
}

TEST(ClipSamples, TimecodeAndCadence)
{
    using MediaProbe::timecodeText;
    // 90000 frames at 25 are 3600 s, so one hour.
    EXPECT_EQ(timecodeText(90000, 25, false), QStringLiteral("01:00:00:00"));
    // Drop-frame skips the numbers 00 and 01 at the start of each minute except every tenth. Frame
    // 1800 is therefore ;02, ten minutes hold 10 × 1800 − 9 × 2 = 17982 frames, and an hour holds
    // 6 × 17982 = 107892.
    EXPECT_EQ(timecodeText(1800, 30, true), QStringLiteral("00:01:00;02"));
    EXPECT_EQ(timecodeText(17982, 30, true), QStringLiteral("00:10:00;00"));
    EXPECT_EQ(timecodeText(107891, 30, true), QStringLiteral("00:59:59;29"));
    EXPECT_EQ(timecodeText(107892, 30, true), QStringLiteral("01:00:00;00"));
    // A negative frame, a rate of zero, and a count so large that adding the skipped numbers would
    // overflow all give no text.
    EXPECT_FALSE(timecodeText(-1, 25, false));
    EXPECT_FALSE(timecodeText(5, 0, false));
    EXPECT_FALSE(timecodeText(std::numeric_limits<qint64>::max(), 30, true));

    // Builds count samples of size 1000 and marks the sync ones through isSync. The last argument,
    // 33,554,432, lies far above the 500,000 that the longest list adds up to, so the sample limit
    // is what matters in these cases.
    const auto cadence = [](int count, auto isSync, int limit = 120) {
        std::vector<MediaProbe::Sample> samples;
        for (int i = 0; i < count; ++i)
            samples.push_back({1000, isSync(i)});
        return MediaProbe::keyframeCadence(samples, limit, 32 << 20);
    };
    using R = std::pair<std::optional<qint64>, std::optional<bool>>;
    // The pair is the distance between sync samples and whether all of them are sync.
    EXPECT_EQ(cadence(120, [](int i) { return i % 12 == 0; }), (R{12, false}));
    EXPECT_EQ(cadence(500, [](int) { return true; }), (R{1, true}));
    EXPECT_EQ(cadence(10, [](int) { return true; }), (R{1, true}));
    // One sample gives no distance, so nothing is claimed. With a lone sync sample at the start of
    // 50 the interval stays unknown, but the clip is surely not all-intra. A limit of 0 looks at
    // no sample and again claims nothing.
    EXPECT_EQ(cadence(1, [](int) { return true; }), (R{}));
    EXPECT_EQ(cadence(50, [](int i) { return i == 0; }), (R{std::nullopt, false}));
    EXPECT_EQ(cadence(50, [](int i) { return i == 0; }, 0), (R{}));
}

TEST(CameraXml, PatternsFillOnlyWhatIsAbsent)
{
    // The third argument is the device serial of eight zeros; the SerialNumber item in the list is
    // a second, plausible one.
    const QString xml = QString::fromUtf8(fx::cameraXmlSidecar(
        QStringLiteral("Sony"), QStringLiteral("ILME-FX6"), QStringLiteral("00000000"),
        {{"SerialNumber", "12345"}, {"CaptureGammaEquation", "s-log3-cine"}, {"ShutterSpeed_Angle", "180"},
         {"IrisFNumber", "F2.8"}, {"ISOSensitivity", "ISO 800"}, {"FocalLength", "35mm"}},
        QStringLiteral("FE 24-70mm F2.8 GM")));
    MediaInfo info;
    // Set before the XML is applied, to show that a value already present is not overwritten.
    info.cameraMake = QStringLiteral("from container");
    MediaProbe::applyCameraXML(xml, info);
    EXPECT_EQ(info.cameraMake, QStringLiteral("from container"));
    EXPECT_EQ(info.cameraModel, QStringLiteral("ILME-FX6"));
    EXPECT_EQ(info.cameraSerial, std::nullopt); // eight zeros decide, even before a good SerialNumber
    EXPECT_EQ(info.gamma, QStringLiteral("s-log3-cine"));
    EXPECT_EQ(info.shutter, QStringLiteral("180\u00B0"));
    // The F, the ISO and the mm around the numbers are dropped on the way to numeric fields.
    EXPECT_EQ(info.fNumber, 2.8);
    EXPECT_EQ(info.iso, 800);
    EXPECT_EQ(info.focalLengthMM, 35);
    EXPECT_EQ(info.lens, QStringLiteral("FE 24-70mm F2.8 GM"));

    // Both forms are present and the element wins over the item's attribute, with its blanks
    // trimmed.
    EXPECT_EQ(MediaProbe::xmlItemValue("Gamma", "<Item NAME=\"gamma\" VALUE=\"x\"/><Gamma> y </Gamma>"), QStringLiteral("y"));
    // A text of 201 characters is refused as a whole instead of being cut.
    EXPECT_EQ(MediaProbe::xmlItemValue("Lens", "<Lens>" + QString(201, 'a') + "</Lens>"), std::nullopt);
    MediaInfo t;
    // The shutter time is taken ahead of the angle. F0 is no aperture, and a focal length must
    // begin with its digits, so "mm35" gives none.
    MediaProbe::applyCameraXML("<Item name=\"ShutterSpeed_Time\" value=\"1/48\"/><Item name=\"ShutterAngle\" value=\"90\u00B0\"/>"
                               "<Item name=\"IrisFNumber\" value=\"F0\"/><Item name=\"FocalLength\" value=\"mm35\"/>",
                               t);
    EXPECT_EQ(t.shutter, QStringLiteral("1/48"));
    EXPECT_FALSE(t.fNumber);
    EXPECT_FALSE(t.focalLengthMM);
}

TEST(StillFacts, ExposureLineAndFields)
{
    // 0.005 s is shown as 1/200. A make of blanks counts as absent, while the body serial is
    // passed on exactly as it was read.
    MediaProbe::StillProperties p;
    p.pixelWidth = 6000, p.pixelHeight = 4000, p.hasExif = true;
    p.isoSpeedRatings = std::vector<qint64>{100};
    p.exposureTime = 0.005, p.fNumber = 2.8, p.lensModel = QStringLiteral("RF24-70mm F2.8 L IS USM");
    p.make = QStringLiteral("   "), p.bodySerialNumber = QStringLiteral("FFFFFFFF");
    MediaInfo info = MediaProbe::stillFacts(p);
    EXPECT_EQ(info.exposure, QStringLiteral("ISO 100 \u00B7 1/200 \u00B7 f2.8 \u00B7 RF24-70mm F2.8 L IS USM"));
    EXPECT_EQ(info.shutter, QStringLiteral("1/200"));
    EXPECT_EQ(info.iso, 100);
    EXPECT_FALSE(info.cameraMake);
    EXPECT_EQ(info.cameraSerial, QStringLiteral("FFFFFFFF"));
    // A whole 2.0 reads as 2s rather than a fraction. Zeros for ISO and aperture still appear in
    // the exposure line, but the numeric fields stay absent, so code that uses the fields must not
    // expect them to mirror the line.
    p.exposureTime = 2.0, p.fNumber = 0, p.isoSpeedRatings = std::vector<qint64>{0}, p.lensModel.reset();
    info = MediaProbe::stillFacts(p);
    EXPECT_EQ(info.exposure, QStringLiteral("ISO 0 \u00B7 2s \u00B7 f0"));
    EXPECT_FALSE(info.fNumber);
    EXPECT_FALSE(info.iso);
    EXPECT_FALSE(MediaProbe::stillPropertiesFromBytes(QByteArray("not an image at all")));
}

// Every generated clip, measured the way the run finish measures a card:
// the facts each one shows, as a person reads them.
TEST(MediaProbeClips, GeneratedClipsShowTheirFacts)
{
    ASSERT_TRUE(fx::haveMediaTools());
    QTemporaryDir dir;
    std::vector<MediaProbe::FileLine> lines;
    // The results come back keyed by id, and this map turns them into readable names. Lines that
    // must give nothing are left out of it on purpose of the check further down.
    std::map<QUuid, QString> names;
    // The clips are made four at a time; each is a fraction of a second.
    std::vector<std::pair<QString, std::future<bool>>> making;
    for (const QString& name : fx::knownClipNames()) {
        const fx::ClipSpec spec = fx::knownClip(name);
        const QString path = dir.filePath(name + (spec.format == QLatin1String("mxf") ? ".mxf" : ".mov"));
        if (making.size() >= 4) {
            // Waits for the oldest clip before starting a fifth.
            ASSERT_TRUE(making.front().second.get());
            making.erase(making.begin());
        }
        // path and spec are captured by value because both end with this round of the loop while
        // the thread may still be running.
        making.emplace_back(name, std::async(std::launch::async, [path, spec] { return fx::makeClip(path, spec); }));
        lines.push_back(line(path, FileRole::video));
        names[lines.back().id] = name;
    }
    // The lines already name files that may still be in the making, so this wait has to finish
    // before probeFiles reads them.
    for (auto& [name, made] : making)
        ASSERT_TRUE(made.get()) << name.toStdString();
    // A broadcast wave, a tagged still, a sidecar-carrying XDCAM clip.
    fx::WaveSpec wave;
    ASSERT_TRUE(fx::makeWave(dir.filePath("take.wav"), wave));
    lines.push_back(line(dir.filePath("take.wav"), FileRole::audio));
    names[lines.back().id] = "bwf";
    fx::StillSpec still;
    still.make = "Canon", still.model = "Canon EOS R5", still.dateTimeOriginal = "2024:05:01 10:20:30";
    still.offsetTimeOriginal = "+02:00";
    // 28/10 is the aperture 2.8, and the values set here come back in the exposure line checked
    // below.
    still.exiv2Commands = {"set Exif.Photo.ExposureTime Rational 1/200", "set Exif.Photo.FNumber Rational 28/10",
                           "set Exif.Photo.ISOSpeedRatings Short 400", "set Exif.Photo.LensModel Ascii RF50mm F1.2 L USM"};
    ASSERT_TRUE(fx::makeStill(dir.filePath("IMG_0001.JPG"), still));
    lines.push_back(line(dir.filePath("IMG_0001.JPG"), FileRole::image));
    names[lines.back().id] = "still";
    ASSERT_TRUE(fx::buildSonyXdcamCard(dir.filePath("xd"), 1));
    lines.push_back(line(dir.filePath("xd/PRIVATE/XDROOT/Clip/C0001.MXF"), FileRole::video));
    names[lines.back().id] = "xdcam";
    // Lines that must give nothing: a sidecar, a failed line without a copy, BRAW.
    lines.push_back(line(dir.filePath("xd/PRIVATE/XDROOT/Clip/C0001M01.XML"), FileRole::sidecar));
    // The file itself is a good clip measured elsewhere in this list; the false flag together with
    // the absent copy is what rules it out here.
    lines.push_back({QUuid::createUuid(), FileRole::video, false, dir.filePath("hd-h264.mov"), std::nullopt});
    ASSERT_TRUE(fx::writeFile(dir.filePath("A001.braw"), QByteArray(100, 'b')));
    lines.push_back(line(dir.filePath("A001.braw"), FileRole::video));

    const auto facts = MediaProbe::probeFiles(lines, MediaProbe::callerLimit);
    std::map<QString, MediaInfo> byName;
    for (const auto& [id, info] : facts) {
        // The three lines that must give nothing have no entry in names, so a result for one of
        // them fails here.
        ASSERT_TRUE(names.contains(id));
        byName[names[id]] = info;
    }
    for (const auto& [name, info] : byName)
        show(name, info);
    // The three extra entries are the wave, the still and the XDCAM clip.
    ASSERT_EQ(byName.size(), fx::knownClipNames().size() + 3);

    // operator[] on the map would quietly add an empty entry for a missing name, which is why the
    // size is checked first.
    const auto summary = [&](const char* n) { return byName[n].techSummary().value_or("-"); };
    EXPECT_EQ(summary("hd-h264"), QStringLiteral("HD 25 H.264 stereo"));
    EXPECT_EQ(byName["hd-h264"].width, 1920);
    EXPECT_EQ(byName["hd-h264"].audioCodec, QStringLiteral("AAC"));
    EXPECT_EQ(byName["prores-hq"].codec, QStringLiteral("ProRes 422 HQ 10-bit"));
    EXPECT_EQ(byName["prores-hq"].bitDepth, 10);
    EXPECT_EQ(byName["prores-hq"].allIntra, true);
    EXPECT_EQ(byName["prores-hq"].keyframeInterval, 1);
    EXPECT_EQ(byName["prores-hq"].audioCodec, QStringLiteral("PCM"));
    EXPECT_EQ(byName["prores-hq"].audioBitDepth, 24);
    EXPECT_EQ(byName["prores-hq"].audioSampleRate, 48000);
    EXPECT_EQ(byName["hevc-hvc1"].codec, QStringLiteral("HEVC"));
    EXPECT_EQ(byName["hevc-hev1"].codec, QStringLiteral("HEV1"));
    EXPECT_EQ(byName["tc-25"].timecodeStart, QStringLiteral("01:00:00:00"));
    // The same text as frame 107891 in the drop-frame checks above, the last one before the hour.
    EXPECT_EQ(byName["tc-drop"].timecodeStart, QStringLiteral("00:59:59;29"));
    EXPECT_EQ(MediaInfo::fpsLabel(byName["tc-drop"].fps.value_or(0)), QStringLiteral("29.97"));
    EXPECT_EQ(byName["long-gop"].keyframeInterval, 12);
    EXPECT_EQ(byName["long-gop"].allIntra, false);
    EXPECT_FALSE(byName["short"].allIntra);
    EXPECT_FALSE(byName["short"].keyframeInterval);
    EXPECT_EQ(summary("mxf"), QStringLiteral("64\u00D736 25 MPEG-2 6ch"));
    EXPECT_EQ(byName["bwf"].captureSource, CaptureSource::bext);
    EXPECT_EQ(byName["still"].exposure, QStringLiteral("ISO 400 \u00B7 1/200 \u00B7 f2.8 \u00B7 RF50mm F1.2 L USM"));
    EXPECT_EQ(byName["still"].captureSource, CaptureSource::exif);
    EXPECT_EQ(byName["still"].width, 32);
    // The XML line gets no facts of its own, while the camera facts appear under the clip's id.
    EXPECT_EQ(byName["xdcam"].cameraModel, QStringLiteral("ILME-FX6"));
    EXPECT_EQ(byName["xdcam"].cameraSerial, QStringLiteral("0012345"));
    EXPECT_EQ(byName["xdcam"].gamma, QStringLiteral("s-log3-cine"));
    EXPECT_EQ(byName["xdcam"].shutter, QStringLiteral("180\u00B0"));

    // The limit keeps only the first usable lines.
    EXPECT_EQ(MediaProbe::probeFiles(lines, 2).size(), 2u);
    // A landed copy is measured even when the line is not good.
    MediaProbe::FileLine landed{QUuid::createUuid(), FileRole::video, false, std::nullopt, dir.filePath("short.mov")};
    EXPECT_EQ(MediaProbe::probeFiles({landed}, 10).size(), 1u);
}

// A probe that hangs is killed at its time-out, and no more than the allowed
// number of probes ever run at once.
TEST(MediaProbeClips, HungProbesAreKilledAndProbesAreBounded)
{
    QTemporaryDir dir;
    const QString stub = dir.filePath("ffprobe");
    const QString running = dir.filePath("running");
    QDir().mkpath(running);
    // The script makes a folder named after its process id, counts the folders whose process is
    // still alive, and appends that number to the counts file. The folders stay behind, so without
    // the kill -0 test finished probes would be counted too. The sleep is a child that may outlive
    // a killed shell and keep its output open, and the run must not wait 30 s for it.
    ASSERT_TRUE(fx::writeFile(stub, QStringLiteral("#!/bin/sh\nmkdir \"%1/$$\"\nn=0\nfor d in \"%1\"/*; do kill -0 \"${d##*/}\" 2>/dev/null && n=$((n+1)); done\n"
                                                   "echo $n >> \"%2\"\nsleep 30 &\nwait\n")
                                        .arg(running, dir.filePath("counts"))
                                        .toUtf8()));
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<MediaProbe::FileLine> lines;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(fx::writeFile(dir.filePath(QStringLiteral("c%1.mov").arg(i))));
        lines.push_back(line(dir.filePath(QStringLiteral("c%1.mov").arg(i)), FileRole::video));
    }
    MediaProbe::Options options;
    options.ffprobe = stub;
    options.timeout = std::chrono::milliseconds(1000);
    // Measures the whole run, time-outs included; the probes give no facts since the script prints
    // nothing to its output.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(MediaProbe::probeFiles(lines, 2000, options).empty());
    // 20 files, 8 at a time, 1 s each: about 3 s, never the stub's 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    QFile counts(dir.filePath("counts"));
    ASSERT_TRUE(counts.open(QIODevice::ReadOnly));
    int most = 0, runs = 0;
    // The counts file ends in a line break, so the last piece of the split is empty and must not
    // count as a run.
    for (const QByteArray& l : counts.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) {
            ++runs;
            most = std::max(most, l.trimmed().toInt());
        }
    // On a loaded machine a stub may be killed before it writes its count.
    EXPECT_LE(runs, 20);
    // At least the first round of eight should get as far as writing. A highest count above 1
    // shows that probes overlap, and 8 is the most that may live at once.
    EXPECT_GE(runs, 8);
    EXPECT_GT(most, 1);
    EXPECT_LE(most, 8);
}

// The papers' facts are measured below the caller's priority, so a busy
// machine gives the deck its turn first; the caller's own thread keeps its own.
TEST(MediaProbeFiles, FactsAreMeasuredBelowTheCallersPriority)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // More files than threads: a thread that measures a second file is still
    // one step below the caller, not two.
    std::vector<MediaProbe::FileLine> lines;
    for (int i = 0; i < 7; ++i) {
        const QString path = dir.filePath(QStringLiteral("S%1.JPG").arg(i));
        // Creates an empty file and closes it at once; its content does not matter because no file
        // is measured.
        QFile(path).open(QIODevice::WriteOnly);
        lines.push_back({QUuid::createUuid(), FileRole::image, true, path, path});
    }
    // getpriority may return -1 as a real priority, so errno has to be cleared first and checked
    // afterwards to tell that from a failure.
    errno = 0;
    const int caller = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    std::mutex lock;
    std::vector<int> seen;
    MediaProbe::Options options;
    options.inFlight = 3;
    // Asked on the worker before each file; stopping measures nothing.
    options.shouldStop = [&] {
        const int mine = ::getpriority(PRIO_PROCESS, 0); // the calling thread's own on Linux
        // Several workers may call this at the same time, so the vector is filled under the lock.
        // The loop below reads it after probeFiles has returned.
        std::lock_guard guard(lock);
        seen.push_back(mine);
        return true;
    };
    EXPECT_TRUE(MediaProbe::probeFiles(lines, MediaProbe::callerLimit, options).empty());
    // With no entry the loop below would check nothing and still pass.
    ASSERT_FALSE(seen.empty());
    // Linux ends the scale at 19, so a caller already near the end yields 19 rather than the full
    // sum.
    for (const int mine : seen)
        EXPECT_EQ(mine, std::min(caller + BackgroundPriority::steps, 19));
    // An unprivileged thread normally cannot take back a lowered priority, so the lowering must
    // happen on the workers and not on the calling thread.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), caller);
}
