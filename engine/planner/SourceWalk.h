#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The planner's walk of a source folder: depth first, names of one folder in
// code-point order, links never followed, every folder reported before its
// contents. One statx per item, nothing opened but folders.
namespace tolvane::SourceWalk {

enum class Kind { file, folder, other };

struct Item {
    QString path; // the walked root + "/" + the names below it
    Kind kind = Kind::other;
    qint64 size = -1; // -1 when missing
    std::optional<QDateTime> date; // the file date (birth, else modification)
};

struct Visitor {
    // A regular file.
    std::function<void(const Item&)> file;
    // A folder; answering false leaves its contents unvisited.
    std::function<bool(const Item&)> folder;
    // A folder below the root whose contents cannot be listed, or whose name
    // is not valid text (code EILSEQ; nothing below it is visited).
    std::function<void(const QString& path, int code)> unreadableFolder;
    // An item whose metadata cannot be read, or a file whose name is not
    // valid text (code EILSEQ).
    std::function<void(const QString& path, int code)> unreadableItem;
};

// False when the root itself cannot be listed (nothing is visited then).
bool walk(const QString& root, const Visitor& visitor);

// Lists one folder's names (a probe); the error code when it cannot.
int probeFolder(const QString& path);

// Test seam: a folder for which this answers a non-zero code is treated as
// one the system refused to list with that code. Lets the unreadable paths be
// exercised where permissions cannot refuse anything (tests run as root).
void setListingRefusal(std::function<int(const QString& path)> refusal);

// The system's words for an error code.
QString errorText(int code);

// Whole seconds since 1970, rounded down.
qint64 wholeSeconds(const QDateTime& date);

// The path of an item relative to a root, as every planner walk names it:
// below the root (links in the root resolved) or else the last component.
class RelativeNamer {
public:
    explicit RelativeNamer(const QString& root);
    const QString& rootPath() const { return m_rootPath; }
    // The item's path as walked, resolved only when it is not below the root.
    QString rel(const QString& path) const;
    // Resolved first.
    QString resolvedRel(const QString& path) const;
    // Below the root by either path; none otherwise.
    std::optional<QString> relBelow(const QString& path) const;

private:
    QString m_rootPath;
    QString m_prefix; // the root path and "/", made once: rel runs per file
};

} // namespace tolvane::SourceWalk
