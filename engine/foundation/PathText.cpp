#include "foundation/PathText.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace tolvane::PathText {

namespace {

const QChar slash(u'/');

// The path is "/" itself: read in place, where a "/" made to compare with
// was a string allocated at every look at a path's last component.
bool isRoot(const QString& path)
{
    return path.size() == 1 && path.front() == slash;
}

// The path without its trailing separators; "/" (or "///") stays "/".
QString withoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == slash)
        --end;
    if (end == 1 && path.at(0) == slash)
        return QString(slash);
    return path.left(end);
}

// Index of the dot that starts the extension of name, or -1.
qsizetype extensionDot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return -1;
    return dot;
}

QStringList components(const QString& path)
{
    return path.split(slash, Qt::SkipEmptyParts);
}

std::optional<QString> readLink(const QString& path)
{
    const QByteArray bytes = native(path);
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(bytes.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (n < 0)
        return std::nullopt;
    buffer.truncate(n);
    return fromNative(buffer);
}

bool within(const QString& path, const QString& root)
{
    if (isRoot(root))
        return true;
    return path == root || path.startsWith(root + slash);
}

} // namespace

QString lastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (isRoot(trimmed))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(slash) + 1);
}

namespace {

// Where the extension's dot stands in a path without trailing separators,
// its last component read in place (every file of a card is asked for its
// extension, and the name cut out first was a string of its own); -1 when
// it has none.
qsizetype extensionDotOfPath(const QString& trimmed)
{
    if (isRoot(trimmed))
        return -1;
    const qsizetype nameStart = trimmed.lastIndexOf(slash) + 1;
    const qsizetype dot = extensionDot(QStringView(trimmed).mid(nameStart));
    return dot < 0 ? -1 : nameStart + dot;
}

} // namespace

QString extension(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDotOfPath(trimmed);
    return dot < 0 ? QString() : trimmed.mid(dot + 1);
}

QString dottedExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDotOfPath(trimmed);
    return dot < 0 ? QString() : trimmed.mid(dot);
}

QString deletingExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype nameStart = trimmed.lastIndexOf(slash) + 1;
    const qsizetype dot = extensionDot(QStringView(trimmed).mid(nameStart));
    return dot < 0 ? trimmed : trimmed.left(nameStart + dot);
}

namespace {

// path without its trailing separators, in place; "/" (or "///") is "/".
QStringView trimmedView(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == slash)
        --end;
    return path.first(end);
}

// Where the extension's dot stands in trimmed, or -1 ("/" has none).
qsizetype extensionDotIn(QStringView trimmed)
{
    if (trimmed.size() == 1 && trimmed.front() == slash)
        return -1;
    const qsizetype nameStart = trimmed.lastIndexOf(slash) + 1;
    const qsizetype dot = extensionDot(trimmed.mid(nameStart));
    return dot < 0 ? -1 : nameStart + dot;
}

} // namespace

QStringView extensionView(QStringView path)
{
    const QStringView trimmed = trimmedView(path);
    const qsizetype dot = extensionDotIn(trimmed);
    return dot < 0 ? QStringView() : trimmed.mid(dot + 1);
}

QStringView dottedExtensionView(QStringView path)
{
    const QStringView trimmed = trimmedView(path);
    const qsizetype dot = extensionDotIn(trimmed);
    return dot < 0 ? QStringView() : trimmed.mid(dot);
}

QStringView deletingExtensionView(QStringView path)
{
    const QStringView trimmed = trimmedView(path);
    const qsizetype nameStart = trimmed.lastIndexOf(slash) + 1;
    const qsizetype dot = extensionDot(trimmed.mid(nameStart));
    return dot < 0 ? trimmed : trimmed.first(nameStart + dot);
}

QString deletingLastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (isRoot(trimmed))
        return trimmed;
    const qsizetype last = trimmed.lastIndexOf(slash);
    if (last < 0)
        return {};
    return withoutTrailingSlashes(trimmed.left(last + 1));
}

QString appending(const QString& dir, const QString& component)
{
    if (dir.isEmpty())
        return component;
    qsizetype start = 0;
    while (start < component.size() && component.at(start) == slash)
        ++start;
    // One allocation: a card's plan joins a path like this for every file
    // on every drive, and a heap full of short strings makes each one dear.
    QString joined;
    joined.reserve(dir.size() + 1 + component.size() - start);
    joined += dir;
    if (!dir.endsWith(slash))
        joined += slash;
    joined += QStringView(component).mid(start);
    return joined;
}

QString standardized(const QString& path)
{
    if (path.isEmpty())
        return {};
    const bool absolute = path.startsWith(slash);
    QStringList kept;
    for (const QString& part : components(path)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!kept.isEmpty() && kept.last() != u"..")
                kept.removeLast();
            else if (!absolute)
                kept.append(part); // a relative path may climb above its start
            continue;
        }
        kept.append(part);
    }
    const QString body = kept.join(slash);
    if (absolute)
        return slash + body;
    return body.isEmpty() ? QStringLiteral(".") : body;
}

QString resolvingSymlinks(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString start = path;
    if (!start.startsWith(slash))
        start = appending(QDir::currentPath(), start);

    // Walk the components, splicing each link's target into the rest of the
    // walk; stop resolving at the first component that does not exist.
    std::vector<QString> pending;
    const QStringList parts = components(start);
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        pending.push_back(*it);

    QString resolved(slash);
    int linksFollowed = 0;
    bool exists = true;
    while (!pending.empty()) {
        const QString part = pending.back();
        pending.pop_back();
        if (part == u".")
            continue;
        if (part == u"..") {
            resolved = deletingLastComponent(resolved);
            continue;
        }
        const QString candidate = appending(resolved, part);
        if (!exists) {
            resolved = candidate;
            continue;
        }
        struct stat st {};
        if (::lstat(native(candidate).constData(), &st) != 0) {
            exists = false;
            resolved = candidate;
            continue;
        }
        if (!S_ISLNK(st.st_mode) || ++linksFollowed > 40) {
            resolved = candidate;
            continue;
        }
        const std::optional<QString> target = readLink(candidate);
        if (!target) {
            resolved = candidate;
            continue;
        }
        const QStringList targetParts = components(*target);
        for (auto it = targetParts.crbegin(); it != targetParts.crend(); ++it)
            pending.push_back(*it);
        if (target->startsWith(slash))
            resolved = QString(slash);
    }
    return standardized(resolved);
}

bool isSafeComponent(const QString& component)
{
    return !component.isEmpty() && component != u"." && component != u".." && !component.contains(slash)
        && !component.contains(QChar(u'\0'));
}

Result<QString> safeJoin(const QString& root, const QString& rel)
{
    if (rel.isEmpty())
        return fail(QStringLiteral("The path is empty."));
    if (rel.contains(QChar(u'\0')) || root.contains(QChar(u'\0')))
        return fail(QStringLiteral("The path “%1” contains a NUL character.").arg(QString(rel).replace(QChar(u'\0'), u'?')));
    if (rel.startsWith(slash))
        return fail(QStringLiteral("The path “%1” is absolute; only paths inside the folder are accepted.").arg(rel));
    const QStringList parts = rel.split(slash); // empty parts kept: "a//b" is refused
    for (const QString& part : parts) {
        if (!isSafeComponent(part))
            return fail(QStringLiteral("The path “%1” has a component that is empty, “.” or “..”.").arg(rel));
    }

    const QString base = root.isEmpty() ? QString(slash) : standardized(root);
    const QString joined = appending(base, rel);

    // A link along the way may point anywhere; each existing prefix that is a
    // link must still land inside the root once resolved.
    const QString realRoot = resolvingSymlinks(base);
    QString prefix = base;
    for (const QString& part : parts) {
        prefix = appending(prefix, part);
        struct stat st {};
        if (::lstat(native(prefix).constData(), &st) != 0)
            break; // nothing below a missing entry can be a link
        if (S_ISLNK(st.st_mode) && !within(resolvingSymlinks(prefix), realRoot))
            return fail(QStringLiteral("The path “%1” leads through a link outside its folder.").arg(rel));
    }
    return joined;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString fromNative(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

} // namespace tolvane::PathText
