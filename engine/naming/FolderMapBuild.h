#pragma once

#include "naming/FolderTemplates.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Make Map: a project's tree of empty folders and the marker file at its
// root. Never deletes, renames or overwrites anything; the marker is the one
// file it writes, and only where none stands.
namespace tolvane::FolderMapBuild {

inline const QString markerName = QStringLiteral(".tolvanemap.json");

struct Choices {
    QString client;
    QString project;
    FolderTemplates::Counts counts;
    bool nested = true;
    int presetIx = 0;
    QString namingDate; // the naming model's formatted date
};

struct BuildPlan {
    QString location;               // the chosen folder the map is built in
    QString root;                   // the project folder, absolute, inside location
    QStringList folders;            // relative to root, parents first
    std::optional<QByteArray> card; // the marker's bytes
};

struct Result {
    int created = 0;
    QString words;
};

struct PreviewLine {
    int depth = 0;
    QString name;
    bool built = false;
    bool operator==(const PreviewLine&) const = default;
};

QString projectFolderName(const QString& project, const QString& namingDate);

// Refusal words, or none when the build may go ahead. volumeOf answers the
// mounted volume a path lies on (none when it cannot tell).
std::optional<QString> refusal(bool running, const std::optional<QString>& card, const std::optional<QString>& location,
                               const std::function<std::optional<QString>(const QString&)>& volumeOf = {});

BuildPlan makePlan(const QString& location, const Choices& choices, const QDateTime& now);

// The marker's JSON text: keys sorted, two-space indent, " : " between key
// and value, "/" written "\/", non-ASCII as it is, no final line break.
QByteArray markerBytes(const Choices& choices, const QDateTime& now, const QStringList& folders,
                       const std::vector<std::pair<QString, QString>>& roleAndSection);

// Creates the folders and the marker, from the location down and never
// through a link (a link where a folder goes is refused). cancelled is asked
// before the root and before each folder; a cancelled build still writes an
// absent marker.
Result createFolders(const BuildPlan& plan, const std::function<bool()>& cancelled = {});

// The note after a build.
QString finishWords(bool cancelled, const QString& words);

std::vector<PreviewLine> previewLines(const Choices& choices, const QSet<QString>& builtPaths);

// The folders found below the project folder, relative to the location
// (hidden items skipped, at most 4,001 paths).
QSet<QString> walkBuilt(const QString& location, const QString& client, const QString& projectFolder);

} // namespace tolvane::FolderMapBuild
