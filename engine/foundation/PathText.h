#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

// Path text as the engine reads it: "/" separators, no URL schemes.
namespace tolvane::PathText {

// "/a/b/c.mov" -> "c.mov"; a trailing "/" is ignored; "/" -> "/".
QString lastComponent(const QString& path);

// The text after the last dot of the last component, without the dot; empty
// when there is none or the only dot leads the name (".hidden").
QString extension(const QString& path);
// The extension with its dot (".mov"), or empty: one string, not two.
QString dottedExtension(const QString& path);

// The path without ".ext" on its last component.
QString deletingExtension(const QString& path);

// The three above read in place: a view into path, for a caller that only
// reads the text or appends it to a string of its own (a card's plan asks
// this of every file, and a string for each answer was most of its heap
// traffic). The view lives only as long as path's text.
QStringView extensionView(QStringView path);
QStringView dottedExtensionView(QStringView path);
QStringView deletingExtensionView(QStringView path);

// The parent path ("/a/b/c" -> "/a/b"; "/a" -> "/"; "a" -> "").
QString deletingLastComponent(const QString& path);

// dir + "/" + component without doubling the separator.
QString appending(const QString& dir, const QString& component);

// "." and ".." removed, repeated and trailing separators folded; never
// touches the disk. A relative path stays relative.
QString standardized(const QString& path);

// Symbolic links resolved as far as the path exists, then standardised.
QString resolvingSymlinks(const QString& path);

// Joins a relative path read from outside (a paper, a database, a sync record)
// onto root. Refuses absolute paths, empty, "." and ".." components, NUL, and
// any existing symlink along the way that leads outside root.
Result<QString> safeJoin(const QString& root, const QString& rel);

// True when component is usable as one name inside a folder: not empty, not
// "." or "..", no "/" and no NUL.
bool isSafeComponent(const QString& component);

// The bytes to hand to the kernel for this path.
QByteArray native(const QString& path);
QString fromNative(const QByteArray& bytes);

} // namespace tolvane::PathText
