/*
 * Puts a rewrapped movie under its final name and copies the take's sidecars beside it. publish
 * flushes the temp, hashes it and then renames it; a taken name leads to a byte comparison that
 * either adopts the file there or keeps the temp. copySidecars picks a destination for each file
 * that sidecars finds and hands both to copyVerifiedWith, which hashes source and temp before the
 * rename. The AlignedBuffer is allocated once per publish or copy call and lent to the helpers,
 * which overwrite it. Problems end in the journal or in Outcome::cause.
 */
#include "rewrap/MoviePublish.h"

#include "copy/CopyJob.h"
#include "copy/DeviceIO.h"
#include "copy/ErrnoWords.h"
#include "copy/FileFlush.h"
#include "copy/FileSystem.h"
#include "copy/NameProver.h"
#include "copy/NextFreeFileURL.h"
#include "copy/Publisher.h"
#include "foundation/FileClassifier.h"
#include "foundation/TPLog.h"
#include "foundation/XXH64.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tolvane::MoviePublish {
namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// The digest of the whole file as the drive holds it; none when it cannot be
// read to its end.
std::optional<std::uint64_t> readBackHash(FileSystem& fs, const QString& path, AlignedBuffer& buffer)
{
    DeviceReader reader(fs);
    if (reader.open(path, true) != 0)
        return std::nullopt;
    XXH64::Streaming hash(0);
    for (;;) {
        const qint64 got = reader.read(buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        // Zero bytes means the end of the file, the only way out with a digest. A read error drops
        // what was hashed so far, and an empty file gets the digest of no bytes.
        if (got == 0)
            return hash.digest();
        hash.update(buffer.data(), got);
    }
}

// Reads up to `count` bytes, short only at the end; negative on a read error.
qint64 readFull(DeviceReader& reader, char* into, qint64 count)
{
    // A read may return less than was asked before the end is reached. sameBytes compares two
    // files block by block, so each block has to be filled up here, or a short read on one side
    // would look like a difference in length.
    qint64 have = 0;
    while (have < count) {
        const qint64 got = reader.read(into + have, count - have);
        if (got < 0)
            return got;
        if (got == 0)
            break;
        have += got;
    }
    return have;
}

// Byte for byte, both read from the drive. An unreadable file is not equal.
bool sameBytes(FileSystem& fs, const QString& a, const QString& b, AlignedBuffer& bufferA)
{
    // The caller's buffer takes the blocks of a, so b needs its own. Both must have the same size,
    // or na and nb could not be compared.
    AlignedBuffer bufferB(bufferA.size());
    if (!bufferB)
        return false;
    DeviceReader ra(fs);
    DeviceReader rb(fs);
    if (ra.open(a, true) != 0 || rb.open(b, true) != 0)
        return false;
    // Unequal sizes settle the matter without reading. A negative size counts as unknown and
    // leaves the verdict to the loop.
    if (ra.sizeAtOpen() >= 0 && rb.sizeAtOpen() >= 0 && ra.sizeAtOpen() != rb.sizeAtOpen())
        return false;
    for (;;) {
        const qint64 na = readFull(ra, bufferA.data(), bufferA.size());
        const qint64 nb = readFull(rb, bufferB.data(), bufferB.size());
        if (na < 0 || nb < 0 || na != nb)
            return false;
        // Both files ended together without a difference, so two empty files are equal.
        if (na == 0)
            return true;
        if (std::memcmp(bufferA.data(), bufferB.data(), size_t(na)) != 0)
            return false;
    }
}

// Looks at the name itself and follows no link, so a dangling link also counts as taken. A failed
// lstat reads as free, but the exclusive rename still refuses if something is there.
bool exists(FileSystem& fs, const QString& path)
{
    return fs.lstat(path).has_value();
}

// Publisher's rename: renameat2(RENAME_NOREPLACE), or an exclusive
// placeholder where the file system cannot do that.
int renameNeverReplacing(FileSystem& fs, const QString& from, const QString& to)
{
    NameProver names(fs);
    Publisher renamer(fs, names, false);
    return renamer.exclusiveRename(from, to).code;
}

// Only a digest mismatch leads to the second try. A copy that cannot be made, or a name that
// cannot be taken, ends the work at once, after an attempt to remove the temp.
void copyVerifiedWith(FileSystem& fs, const QString& source, const QString& destination, AlignedBuffer& buffer)
{
    const QString sourceName = fileName(source);
    const QString destinationName = fileName(destination);
    const QDir folder = QFileInfo(destination).absoluteDir();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The temp lies in the destination's folder, so the last step is a rename within one
        // directory. Part of a fresh UUID gives each try its own name.
        const QString temp = folder.filePath(u'.' + destinationName + u'.'
                                             + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)
                                             + TempLaw::suffix());
        QFile from(source);
        if (!from.copy(temp)) {
            TPLog::journal(QStringLiteral("sidecar copy failed: ") + sourceName + QStringLiteral(" — ")
                           + from.errorString());
            QFile::remove(temp);
            return;
        }
        // The source is hashed from its own read after the copy, not from the bytes the copy
        // handled. A missing digest counts as a mismatch.
        const auto sourceHash = readBackHash(fs, source, buffer);
        const auto landedHash = readBackHash(fs, temp, buffer);
        if (sourceHash && landedHash && *sourceHash == *landedHash) {
            // A failed flush is only journaled here, while in publish it stops the movie. The copy
            // still takes its name, because its bytes have just matched.
            if (!FileFlush::flushPath(fs, temp).ok)
                TPLog::journal(QStringLiteral("sidecar flush failed: ") + destinationName
                               + QStringLiteral(" — bytes verified, durability rides the journal"));
            const int moved = renameNeverReplacing(fs, temp, destination);
            if (moved != 0) {
                TPLog::journal(QStringLiteral("sidecar copy failed: ") + sourceName
                               + QStringLiteral(" — verified, but couldn't take its name: ") + errnoWords(moved));
                fs.unlink(temp);
            }
            return;
        }
        fs.unlink(temp);
    }
    TPLog::journal(QStringLiteral("sidecar copy failed: ") + sourceName
                   + QStringLiteral(" — landed bytes did not verify against the source (twice); nothing left at ")
                   + destinationName);
}

} // namespace

Outcome publish(FileSystem& fs, const QString& tempPath, const QString& finalPath, bool essenceOK,
                bool structureOK, const QString& causeSoFar)
{
    Outcome out;
    out.cause = causeSoFar;
    out.location = tempPath;
    if (!essenceOK || !structureOK)
        return out;

    const QString tempName = fileName(tempPath);
    // The flush comes before the read-back, so the digest is taken of a file whose write the drive
    // has already confirmed.
    const FileFlush::Outcome flushed = FileFlush::flushPath(fs, tempPath);
    if (!flushed.ok) {
        out.cause = QStringLiteral("The drive couldn't confirm the write reached it (flush failed)");
        TPLog::journal(QStringLiteral("unwrap flush failed: ") + tempName + QStringLiteral(" — kept as temp, not published"));
        return out;
    }
    if (!flushed.fullFlush)
        TPLog::journal(QStringLiteral("unwrap flush fallback: ") + tempName
                       + QStringLiteral(" — this volume takes only the weaker fsync (no F_FULLFSYNC)"));

    AlignedBuffer buffer(readBackBlock);
    // A buffer that could not be allocated is treated like an unreadable file: without a digest
    // nothing is published.
    const std::optional<std::uint64_t> digest = buffer ? readBackHash(fs, tempPath, buffer) : std::nullopt;
    if (!digest) {
        out.cause = QStringLiteral("The finished file couldn't be read back for its hash of record");
        TPLog::journal(QStringLiteral("unwrap hash-of-record unreadable: ") + tempName
                       + QStringLiteral(" — kept as temp, not published"));
        return out;
    }

    // A name already taken is judged by its bytes: our own earlier publish is
    // adopted, anything else is left alone.
    const auto judgeTakenName = [&] {
        // Only a plain file can be our earlier publish; a link at the name
        // proves nothing about what the drive holds there.
        const auto there = fs.lstat(finalPath);
        // The comparison must succeed before the unlink, because until then the temp may be the
        // only complete copy of the movie. A failed read counts as unequal and leaves both files
        // in place.
        if (there && there->isRegular && sameBytes(fs, finalPath, tempPath, buffer)) {
            fs.unlink(tempPath);
            TPLog::journal(QStringLiteral("unwrap adopt · ") + fileName(finalPath)
                           + QStringLiteral(" — an earlier run's identical publish, re-proven"));
            out.published = true;
        } else {
            out.cause = QStringLiteral("A file with that name is already there");
        }
    };

    if (exists(fs, finalPath)) {
        judgeTakenName();
    } else {
        // Linux's plain rename replaces a file that took the name since the
        // look above; this one refuses instead.
        const int moved = renameNeverReplacing(fs, tempPath, finalPath);
        // EEXIST means the name was taken between the look and the rename. It gets the same
        // judgement as a name seen earlier, so an identical file is still adopted.
        if (moved == 0)
            out.published = true;
        else if (moved == EEXIST)
            judgeTakenName();
        else
            out.cause = QStringLiteral("Couldn't finalize file");
    }

    // The digest was taken from the temp but holds for the final file either way: a rename keeps
    // the bytes, and an adopted file was found equal to them.
    if (out.published) {
        out.hashText = XXH64::hex(*digest);
        out.location = finalPath;
    }
    return out;
}

void removePartial(FileSystem& fs, const QString& tempPath)
{
    // A take that stopped before its temp existed gets no journal line.
    if (!exists(fs, tempPath))
        return;
    const int code = fs.unlink(tempPath);
    const QString name = fileName(tempPath);
    if (code == 0)
        TPLog::journal(QStringLiteral("unwrap · ") + name
                       + QStringLiteral(" — the take did not finish; its partial temp was removed"));
    else
        TPLog::journal(QStringLiteral("unwrap · ") + name
                       + QStringLiteral(" — the take did not finish; its partial temp could NOT be removed (")
                       + errnoWords(code) + u')');
}

QStringList sidecars(const LogicalClip& clip)
{
    QStringList found;
    if (clip.parts.isEmpty())
        return found;
    const QFileInfo first(clip.parts.first());
    // Only the last extension is cut: clip.MTS and CLIP.xml both give clip, while clip.notes.xml
    // gives clip.notes and does not match.
    const QString stem = first.completeBaseName().toLower();
    const QDir folder = first.absoluteDir();
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                 QDir::Unsorted);
    for (const QString& entry : entries) {
        if (QFileInfo(entry).completeBaseName().toLower() != stem)
            continue;
        const QString path = folder.filePath(entry);
        // The stem also matches the take's first part itself; the role test is what keeps the
        // movie out of its own sidecar list.
        const FileRole role = FileClassifier::classify(path);
        if (role != FileRole::video && role != FileRole::image)
            found << path;
    }
    return found;
}

void copySidecars(FileSystem& fs, const LogicalClip& clip, const QString& name, const QString& folder)
{
    const QStringList found = sidecars(clip);
    if (found.isEmpty())
        return;
    AlignedBuffer buffer(readBackBlock);
    if (!buffer)
        return;
    for (const QString& sidecar : found) {
        const QString extension = QFileInfo(sidecar).suffix();
        QString destination = QDir(folder).filePath(extension.isEmpty() ? name : name + u'.' + extension);
        // If either digest is missing, equality is unproven and the sidecar goes to a free name,
        // so an unreadable file is not mistaken for a finished copy.
        if (exists(fs, destination)) {
            const auto there = readBackHash(fs, destination, buffer);
            const auto ours = readBackHash(fs, sidecar, buffer);
            if (there && ours && *there == *ours)
                continue;
            destination = nextFreeFileURL(destination);
        }
        // The name chosen above can be taken before the copy is done; the rename at the end of
        // copyVerifiedWith then refuses it.
        copyVerifiedWith(fs, sidecar, destination, buffer);
    }
}

void copyVerified(FileSystem& fs, const QString& source, const QString& destination)
{
    AlignedBuffer buffer(readBackBlock);
    if (buffer)
        copyVerifiedWith(fs, source, destination, buffer);
}

void sweepLeftovers(FileSystem& fs, const QString& folder)
{
    const auto entries = fs.listFolder(folder);
    if (!entries)
        return;
    for (const FolderEntry& entry : *entries) {
        const QString& name = entry.name;
        // The leading dot is required: .a.syncfix.mov counts as a working movie, a.syncfix.mov
        // does not.
        const bool syncWork = name.startsWith(u'.')
            && (name.endsWith(QStringLiteral(".syncfix.mov")) || name.endsWith(QStringLiteral(".syncsrc.mov")));
        if (TempLaw::isTemp(name) || syncWork)
            fs.unlink(QDir(folder).filePath(name));
    }
}

} // namespace tolvane::MoviePublish
