#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

// The slate reader: looks at the first seconds of every video clip under a
// folder, finds the clapper slate filmed at the head of the take (a QR code
// carrying a tolvane://slate link, or the board's text read by Tesseract on
// several sharp frames and voted into lines) and writes what it says into
// slates.json. Stateless: every operation may run on any thread.
namespace tolvane::SlateReader {

inline constexpr int version = 1;

// Limits and thresholds of one run. The text thresholds were checked against
// Tesseract on drawn boards: it reads board text from about 0.03 of a
// 360-row frame up, with line confidences of 0.85 and more, while the
// "lines" it finds in a QR code or a picture stay below 0.2.
struct Caps {
    double sampleEvery = 0.15;      // seconds between the frames of the full read
    double sampleSeconds = 4.0;     // the full read looks at 0 s up to this time
    int visionFrames = 6;           // at most this many sharpest frames go to text recognition
    int maxPixel = 1920;            // longest side of a full-read frame
    float minimumTextHeight = 0.02f; // smallest line box recognition keeps, fraction of the image height
    double minSharpness = 0.004;    // frames below this count as soft
    float minLineConfidence = 0.5f; // recognised lines below this confidence are dropped
    int minLines = 1;               // a frame with fewer lines gives no frame reading
    int quickFrames = 4;            // quick-look frames
    int quickPixel = 640;           // longest side of a quick-look frame
    double quickMinTextHeight = 0.025; // a quick frame shows text when a text line is at least this tall
    int maxClips = 400;             // at most this many clips per run
    // A frame grab that has not finished by then is killed and counts as no
    // frame: a clip that makes ffmpeg hang must not hold the run.
    std::chrono::milliseconds grabTimeout{30000};
};

// One recognised line: y is the vertical centre of its box as a fraction of
// the image height measured from the bottom (1 is the top), confidence 0..1.
struct Line {
    QString text;
    double y = 0;
    double confidence = 0;
    bool operator==(const Line&) const = default;
};

// A recognised line with its whole box, in the same bottom-up fractions.
struct LineBox {
    QString text;
    double confidence = 0;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    double centreY() const { return (minY + maxY) / 2; }
    bool operator==(const LineBox&) const = default;
};

// Two line centres closer than this sit on one band of the board.
inline constexpr double readingBand = 0.03;

// Reading order: lines grouped into bands from the top (a band holds the
// lines whose centres lie within readingBand below its highest line), bands
// top to bottom, the lines of a band left to right. A pairwise "close enough,
// so compare x" rule is not transitive when centres chain across the band,
// and a sort given such a rule may order anything, or run off its range.
std::vector<LineBox> readingOrder(std::vector<LineBox> lines);

// Variance of the Laplacian on a 320-pixel-wide grey copy, scaled to 0..1;
// 0 for an image that cannot be measured.
double sharpness(const QImage& image);

// True when the frame shows a line of text at least minHeight (fraction of
// the image height) tall that Tesseract reads with at least tallTextConfidence.
inline constexpr float tallTextConfidence = 0.3f;
bool hasTallText(const QImage& image, double minHeight);

// The text lines Tesseract reads, at least minConfidence sure and minHeight
// tall, trimmed and folded to Latin letters, in reading order.
std::vector<Line> recognizeLines(const QImage& image, float minConfidence, float minHeight);

struct TextReading {
    QStringList texts;
    double meanConfidence = 0;
};
TextReading recognizeText(const QImage& image, float minConfidence, float minHeight);

// Cyrillic and Greek capitals and small letters that look like Latin ones,
// replaced by those.
const std::map<char16_t, char16_t>& lookalikes();
QString foldLookalikes(const QString& text);

// Field name -> value of a QR slate.
using QRFields = std::map<QString, QString>;

// The first QR code on the image whose text is a tolvane://slate link with
// at least one field.
std::optional<QRFields> detectQR(const QImage& image);

namespace QRSlate {
inline constexpr const char* scheme = "tolvane";
inline constexpr const char* host = "slate";
std::optional<QRFields> parse(const QString& text);
QString link(const QRFields& fields);
} // namespace QRSlate

struct FrameRead {
    std::vector<Line> lines;
    double seconds = 0;
    double sharpness = 0;
};

// The reading of one clip; `skipped` holds the reason when there is none.
struct Read {
    QString relpath;
    QStringList lines;
    double confidence = 0;
    double frameSeconds = 0;
    double sharpness = 0;
    std::optional<QString> skipped;
    std::vector<qint64> support;
    qint64 frames = 0;
    std::optional<QRFields> qr;
    bool operator==(const Read&) const = default;

    static Read skip(const QString& relpath, const QString& reason);
    static Read fromQR(const QString& relpath, const QRFields& fields, double seconds, double sharpness);
    // The vote of several frames' lines into one reading.
    static Read consensus(const QString& relpath, const std::vector<FrameRead>& frames);
};

nlohmann::json toJson(const Read& read);
std::optional<Read> readFromJson(const nlohmann::json& json);

struct File {
    int slateReaderVersion = version;
    std::vector<Read> reads;
};
nlohmann::json toJson(const File& file);
std::optional<File> fileFromJson(const nlohmann::json& json);

// The skip reasons.
QString cannotDecodeReason(const QString& extension);
inline const QString noVideoTrack = QStringLiteral("won't open — no video track");
inline const QString noFrameInTime = QStringLiteral("won't open — no frame could be read in time");
inline const QString noTextQuickLook = QStringLiteral("no text — quick look");
inline const QString softNoFocus = QStringLiteral("soft — no frame in focus");
inline const QString noText = QStringLiteral("no text");

// Frame grabs.
struct TimedFrame {
    double seconds = 0;
    QImage image;
};

// The folder names a grab works in, inside the temporary folder.
inline constexpr const char* grabFolderPrefix = "tolv-slate-";

// The ffmpeg command line of one grab: PNG frames of at most `longest`
// pixels on their longest side, one every `interval` from `start` up to
// `end`, written as f_0001.png … into `folder`. Numbers never depend on the
// locale.
QStringList grabArguments(const QString& clip, int longest, double start, double interval, double end,
                          const QString& folder);

// Frames through the `ffmpeg` program, in time order. None when the program
// is not found, the request is empty, ffmpeg fails, the time-out passes or
// `stop` is asked; the working folder is gone on every path.
std::optional<std::vector<TimedFrame>> grabWithFFmpeg(const QString& clip, int longest, double start,
                                                      double interval, double end,
                                                      std::chrono::milliseconds timeout, std::stop_token stop = {});

enum class Route { system, ffmpeg, none };
const QStringList& systemExtensions();
const QStringList& ffmpegExtensions();
Route route(const QString& clip);

// Relative paths of the video clips under root (hidden files, "._" files
// and files under 4,096 bytes left out), in Finder order, at most `limit`.
QStringList listClips(const QString& root, int limit);

// Reads one clip; every failure is a skip reason.
Read read(const QString& clip, const QString& relpath, const Caps& caps, std::stop_token stop = {});

// Reads every clip under root one after another and writes slates.json into
// `output` (also after a stop). `wait`, when given, is asked before each
// clip; while it answers true the run sleeps half a second and asks again.
std::vector<Read> run(const QString& root, const QString& output, const Caps& caps,
                      std::function<bool()> wait = {}, std::stop_token stop = {});

QString summaryLine(const std::vector<Read>& reads);

} // namespace tolvane::SlateReader
