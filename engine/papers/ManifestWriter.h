#pragma once

#include "copy/ManifestNames.h" // isManifestName
#include "foundation/SeatedDrive.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The live manifest each destination receives at GO and the reading of it
// back: a plain text any program opens, explaining a half-finished delivery.
namespace tolvane::ManifestWriter {

struct Plan {
    struct Line {
        QUuid id;     // the planned file
        QString text; // without state and line feed

        bool operator==(const Line&) const = default;
    };

    QUuid destinationID;
    QString root;     // the folder holding the manifest (the papers root)
    // The drive the manifest goes to: its own folder, never made by a paper,
    // and the identity it was seated with. A plan made without one is
    // written nowhere.
    SeatedDrive drive{QString(), DriveIdentity{}};
    QString filename; // inside root
    QString head;     // the source line through the column heading, each with its line feed
    std::vector<Line> lines;

    bool operator==(const Plan&) const = default;
};

// The letter, the naming day, the client and the project a run's names
// wear, as its live manifest tells them: a stopped run taken up again keeps
// them for everything it files. Any may be unknown (a manifest of an earlier
// version, a run whose names carry no job, or a line someone edited into
// something else).
struct Naming {
    std::optional<QString> letter;
    std::optional<QDate> day;
    std::optional<QString> client;
    std::optional<QString> project;

    bool operator==(const Naming&) const = default;
};

struct ManifestEntry {
    QString original;
    QString delivered;
    bool verified = false;
    QString state; // the state the line ends in ("✓ …", "⚠ …", "copying" …); empty when it tells none

    bool operator==(const ManifestEntry&) const = default;
};

struct ParsedManifest {
    QString sourceName;
    std::vector<ManifestEntry> entries;
    QString started; // the "Started" line's stamp; empty when it has none
    Naming naming;   // from the "Names" line; unknown without one

    bool operator==(const ParsedManifest&) const = default;
};

struct InterruptedOnDrive {
    QString manifest;
    qint64 present = 0;
    qint64 cardFiles = 0;
    QMap<QString, QString> delivered; // card path -> path relative to the manifest's folder
    qint64 presentBytes = 0;
    // The stopped run's names and the moment its job began, from its
    // manifest: a valid stamp or empty.
    Naming naming;
    QString started;

    QString folder() const;
    bool operator==(const InterruptedOnDrive&) const = default;
};

QString manifestName(); // "Tolvane Manifest.txt"

// The label, then spaces up to width; two spaces when the label is as long.
QString pad(const QString& label, int width = 10);

// The deepest folder the files' parent folders share; none when only "/".
std::optional<QString> commonFolder(const QStringList& filePaths);

// A file's path relative to root, or its last component when outside root.
QString deliveredPath(const QString& finalPath, const QString& root);
// Where deliveredPath starts within finalPath when the file lies below root,
// else -1: a manifest's line reads it in place.
qsizetype deliveredStart(const QString& finalPath, const QString& root);

// "yyyy-MM-dd HH:mm:ss zzz" in the system's zone, fixed POSIX locale.
QString localStamp(const QDateTime& moment);
// The calendar day a stamp of that form was written on (its own place's
// day); none for any other text.
std::optional<QDate> stampDay(QStringView stamp);

// The "Names" line's value: reel A · dated 2025-04-03 · client "Northwind" ·
// project "Harbor Lights" (a quote or backslash inside a quoted word takes a
// backslash before it), each part left out when unknown; empty when all are.
QString namingText(const Naming& naming);
// The line's value read back: a letter of one to three letters or digits, a
// valid day, quoted words without control characters; anything else is left
// unknown.
Naming parseNaming(QStringView text);

// The head block: source line, optional Job and Names lines, Files, Started,
// Copy to, an empty line and the column heading.
QString composeHead(const QString& sourceName, const QString& cardKind, const QString& client,
                    const QString& project, bool fromCard, qint64 fileCount, qint64 totalBytes,
                    const QString& startedStamp, const QString& destinationName, const Naming& naming = {});

// One file line without state: original → delivered · size words.
QString fileLine(const QString& original, QStringView delivered, qint64 sizeBytes);

// The key a line's state is kept under: FILE-UUID|DEST-UUID, upper case.
QString stateKey(const QUuid& fileID, const QUuid& destinationID);

// Where the run a manifest tells of stands: under way (written at GO,
// rewritten as it goes) or stopped before its end, its lines left at their
// last state.
enum class Standing { underWay, stopped };

// The whole manifest text of a plan with the given states.
QString compose(const Plan& plan, const QHash<QString, QString>& states, Standing standing = Standing::underWay);

// The name for a manifest in root: "Tolvane Manifest.txt", or the first
// numbered name that is free or holds this same run's manifest.
QString chooseName(const QString& root, const QString& sourceName, const QSet<QString>& pairs);
// The same, with the pairs made only when a manifest already holds a name:
// on a fresh drive a card's 100,000 pairs would be made for nothing.
QString chooseName(const QString& root, const QString& sourceName, const std::function<QSet<QString>()>& makePairs);

// Writes every plan (creating its folder); the paths written, in plan order.
QStringList write(const std::vector<Plan>& plans, const QHash<QString, QString>& states);
// The last write of a run that was stopped: the same lines, told as stopped,
// never as live.
QStringList writeStopped(const std::vector<Plan>& plans, const QHash<QString, QString>& states);

// The states the manifests already standing under the plans' names give the
// plans' lines, by state key: what an earlier run of the same job (stopped,
// or cut off) last told of each file, a proof only while its copy stands. A
// line the standing manifest does not hold, or holds with no state, has none.
QHash<QString, QString> standingStates(const std::vector<Plan>& plans);

std::optional<ParsedManifest> parse(const QString& text);

// True when the manifest at path belongs to the run of sourceName that
// delivers any of pairs ("original → delivered").
bool isSameRun(const QString& manifestPath, const QString& sourceName, const QSet<QString>& pairs);

// Whether the run a manifest tells of finished after all: a receipt of the
// same card in the "Reports" folder beside it, finished no earlier than the
// manifest's run started, delivers a file the manifest lists. A drive away
// when its run's receipts were written, or pulled just after, may still hold
// the manifest; the run is over all the same.
bool finishedBeside(const QString& manifestPath, const ParsedManifest& manifest);

// The best interrupted run of this card on the drive under root. A manifest
// whose run finished (finishedBeside), or one `finished` names (a run whose
// papers are still owed to the drive), is never taken for a stopped run.
std::optional<InterruptedOnDrive> findInterrupted(const QString& root, const QHash<QString, qint64>& cardFiles,
                                                  const std::optional<QString>& cardName, int maxLevel = 4,
                                                  int maxManifests = 40,
                                                  const std::function<bool(const QString& manifest)>& finished = {});

} // namespace tolvane::ManifestWriter
