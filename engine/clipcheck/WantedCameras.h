#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The camera, recorder and card types of which format samples are wanted,
// each with the signs a card of that type shows: words in the camera make,
// file extensions, folder layout, marker names and volume labels.
namespace tolvane::WantedCameras {

struct Entry {
    QString id;           // stable, lower case with hyphens
    QString name;         // for people
    QStringList makes;    // lower-case words found inside the lower-cased make
    QStringList exts;     // lower-case extensions without the dot
    QStringList prefixes; // upper-case beginnings of an upper-cased relative path
    QStringList contains; // pieces inside an upper-cased relative path
    QStringList labels;   // upper-case beginnings of the upper-cased volume label
    bool operator==(const Entry&) const = default;
};

// The table, in its fixed order; made once, read only, safe from any thread.
const std::vector<Entry>& all();

// The first entry whose signs the card shows: the camera make (may be
// empty), its files' paths relative to the card root ("/" between
// components) and its volume label (may be empty). Case follows the Unicode
// default mapping and canonically equivalent forms count as equal.
std::optional<Entry> match(const QString& make, const QStringList& relativePaths, const QString& volumeLabel);

} // namespace tolvane::WantedCameras
