#pragma once

#include "foundation/Error.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

// Large files on a camera card that may be footage in a format this build
// cannot read: files whose extension gives them no role, that are no known
// camera housekeeping, and in which ffprobe finds a video stream or nothing
// at all. Such a card is not called safe to format. And the sample a user may
// send of such footage: a byte slice of one clip and a technical fingerprint,
// zipped on the Desktop, for a mail draft to support.
namespace tolvane::UnknownFormatSentry {

// Smaller files are never suspects.
inline constexpr qint64 sizeThreshold = 25'000'000;

// Every probe of a card file ends: a file crafted to make ffprobe hang (or a
// card that stops answering) must not keep the card's check for ever. A
// header read of a healthy file takes well under a second even off a slow
// card; the deck waits 20 s for the check before it words a verdict.
inline constexpr std::chrono::seconds probeTimeout{15};

struct Candidate {
    QString path;
    qint64 size = 0;
    bool operator==(const Candidate&) const = default;
};

// The suspects, in the order of the scanned list (never empty), and one line
// saying what they are.
struct Finding {
    QString idLine;
    std::vector<Candidate> candidates;
    bool operator==(const Finding&) const = default;
};

// How the sentry reaches ffprobe.
struct Tools {
    std::optional<QString> ffprobe; // none: FFmpeg is not installed
    std::chrono::milliseconds timeout = probeTimeout;
    std::stop_token stop;           // asked: running probes end, the scan gives up
    // The FFmpeg programs found where the application keeps them.
    static Tools located();
};

// The suspects among files (in their order) and their line; none when there
// are none, the check is off or it was stopped. root: the card's root folder
// when known. The first form locates ffprobe itself.
std::optional<Finding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled);
std::optional<Finding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled,
                            const Tools& tools);

// What the card shows of itself beyond its suspects, for the wanted-camera
// table: every file's path below the root and the volume's label.
struct CardSigns {
    QStringList relativePaths;
    QString volumeLabel;
};

// "2 files · 4.1 GB · appears to be from: RED KOMODO (per the file's own
// metadata)", with " · card looks like: <name> (a sample is wanted)" when the
// card shows the signs of a wanted camera.
QString identify(const std::vector<Candidate>& candidates, const Tools& tools, const CardSigns& card = {});

// The stream codec types ffprobe reports for a file ("video", "audio", …);
// empty when it read none, could not start, or was stopped or timed out.
QSet<QString> codecTypes(const Tools& tools, const QString& file);

// The arguments that hand one card file to ffprobe: only the container
// formats a camera writes (never a playlist or script format that opens
// other files), only the file protocol, and the path as a "file:" URL.
QStringList probeInput(const QString& path);

// The program's standard output (bad UTF-8 repaired); empty when it could
// not start, timed out or was stopped.
QString runTool(const QString& program, const QStringList& arguments, const Tools& tools);

// The sum of the candidates' bytes in decimal gigabytes.
double totalGigabytes(const std::vector<Candidate>& candidates);

// The housekeeping tests; root is the card's root folder when known.
bool isSystemItem(const QString& file, const std::optional<QString>& root);
bool isFirmwareFile(const QString& file, const std::optional<QString>& root);
bool isInAVFInfo(const QString& file, const std::optional<QString>& root);
bool isCameraSystemFile(const QString& file, const std::optional<QString>& root, const std::set<QString>& aleFolders);
bool isMeiGroupFirmware(const QString& file, const std::optional<QString>& root);

// ---- the format sample ----

inline constexpr qint64 headBytes = 32'000'000;
inline constexpr qint64 tailBytes = 8'000'000;
// A tail is cut only from a clip longer than the head by more than this.
inline constexpr qint64 tailMargin = 1'000'000;

// The mail to support that carries the archive.
struct MailDraft {
    QString to;
    QString subject;
    QString body;
    QString attachment;
    bool operator==(const MailDraft&) const = default;
};

struct SampleServices {
    QString desktop; // where the folder and the archive go
    QDateTime now;   // the folder's stamp
    Tools tools;
    // Zips the folder into the archive; the in-process writer when empty.
    std::function<Result<void>(const QString& folder, const QString& zip)> zip;
    // The user's Desktop (see desktopFolder) at this moment.
    static SampleServices standard();
};

struct SampleOutcome {
    enum class Ending {
        nothing,       // no candidates
        packageFailed, // the folder, a slice or the fingerprint could not be written
        archiveFailed, // the zip failed or does not hold what the folder holds
        ready,         // the archive is checked and the folder removed
    };
    Ending ending = Ending::nothing;
    QString folder;
    QString archive;
    QString error;                  // why, when it failed
    std::optional<MailDraft> draft; // only when ready
};

// Packs the sample of the smallest candidate (the first on a tie) and the
// fingerprint into a folder on the Desktop, zips it beside the folder and
// reads the archive back. Only an archive that holds every file of the
// folder at its size is offered for mail, and only then is the folder
// removed; on any failure the folder stays for the user to send by hand.
// Synchronous: reads up to 40 MB and waits for ffprobe; never call it on
// the GUI thread.
SampleOutcome sendSample(const std::vector<Candidate>& candidates, const QString& idLine, const SampleServices& services);

// The sample clip: the smallest candidate, the first on a tie.
std::optional<Candidate> sampleOf(const std::vector<Candidate>& candidates);
// "head_<name>" (and "tail_<name>" for a long clip) in the folder.
Result<void> writeSlices(const Candidate& sample, const QString& folder);
// "fingerprint.txt" in the folder, written atomically.
Result<void> writeFingerprint(const std::vector<Candidate>& candidates, const QString& idLine, const Candidate& sample,
                              const QString& folder, const Tools& tools);
QString fingerprint(const std::vector<Candidate>& candidates, const QString& idLine, const Candidate& sample,
                    const Tools& tools);
MailDraft mailDraft(const QString& archive, const QString& idLine);
// "Tolvane Format Report 2026-12-14T10-20-30Z".
QString folderName(const QDateTime& now);
// The Desktop as xdg-user-dir names it; the home folder when it names none.
QString desktopFolder();

} // namespace tolvane::UnknownFormatSentry
