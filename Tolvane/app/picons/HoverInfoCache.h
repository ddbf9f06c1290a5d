#pragma once

#include "app/base/Observed.h"
#include "app/base/RunPorts.h"
#include "recognition/FFmpegTools.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The few technical lines the deck's preview monitor shows under the picon of
// the hovered clip: codec, chroma and depth, size class and rate for a movie;
// codec, rate, bits and channels and the recorder for a sound file; kind and
// megapixels for a still. Each file is probed once, by ffprobe in a child with
// a time-out given only the local file protocol, and kept by its path until
// the card leaves the deck. During a copy run the card is never read: the
// probe reads the file's verified copy on a drive, or nothing.
namespace tolvane::app {

namespace HoverLines {

// The display word of a video codec by ffprobe's name; others upper-cased.
QString codecWord(const QString& codecName);
// At most two lines: the format line and the picture line.
QStringList videoLines(const nlohmann::json& stream);
// The sound line, when any part of it is known.
std::optional<QString> soundLine(const nlohmann::json& stream);
// "24 MP · 6000 × 4000"; none unless both sides are 1 or more.
std::optional<QString> sizeLine(qint64 width, qint64 height);

} // namespace HoverLines

class HoverInfoCache {
public:
    // What the probes reach of the machine; tests put stand-ins here.
    struct Probes {
        std::function<std::optional<FFmpegPrograms>()> locate;
        // The first stream ffprobe reports of the selected kind; none when it
        // cannot start, runs past its time-out or prints no stream.
        std::function<std::optional<nlohmann::json>(const FFmpegPrograms&, const QString& path, const QString& select,
                                                    const QString& entries, const std::function<bool()>& stop)>
            firstStream;
        std::function<std::optional<QString>(const QString& path)> recorder;
        // ffprobe through the machine's programs, each run given up after timeout.
        static Probes standard(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    };

    // running tells whether a copy run is going.
    HoverInfoCache(MainQueue& main, Background& background, std::function<bool()> running,
                   Probes probes = Probes::standard());
    ~HoverInfoCache();
    HoverInfoCache(const HoverInfoCache&) = delete;
    HoverInfoCache& operator=(const HoverInfoCache&) = delete;

    void request(const std::optional<QString>& path);
    std::optional<QStringList> lines(const std::optional<QString>& path) const;
    std::optional<QString> recorder(const std::optional<QString>& path) const;
    // The first verified copy of a card file; later ones change nothing.
    void noteLanded(const QString& cardPath, const QString& copyPath);
    void reset();

    bool inflight(const QString& path) const { return inflight_.contains(path); }
    std::optional<QString> landed(const QString& path) const;

    // Bumped whenever lines arrive or the tables are emptied.
    Observed<qint64> revision;

    // ffprobe's arguments for one probe: the stream and entries asked for,
    // JSON out, and the file named so that nothing but the local file and the
    // camera, sound and still demuxers can be opened.
    static QStringList probeArguments(const QString& path, const QString& select, const QString& entries);

private:
    void store(const QString& key, QStringList lines, std::optional<QString> recorder);
    MainQueue& main_;
    Background& background_;
    std::function<bool()> running_;
    std::shared_ptr<const Probes> probes_;
    QHash<QString, QStringList> cache_;
    QSet<QString> inflight_;
    QHash<QString, QString> recorders_;
    QHash<QString, QString> landed_;
    std::shared_ptr<HoverInfoCache*> alive_;
    // Set when the cache goes: a probe still running is killed.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tolvane::app
