/*
 * Gathers a support report into a folder on the desktop, zips it and drafts a mail with it.
 * build() collects run lines, receipts, run records and the journal's tail, growing the text of
 * REPORT.txt as it goes, and writes that text just before zipping. A piece that is missing or
 * refused is left out and the rest goes on; only an empty desktop path or a folder that can't be
 * made stops it. SupportReportSender runs build() aside, one at a time, and hands the result to
 * draftMail().
 */
#include "app/shell/SupportReport.h"
#include "foundation/AppLinks.h"
#include "foundation/AtomicFile.h"
#include "foundation/JsonDepth.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"
#include "foundation/ZipFolder.h"
#include "history/FileLedger.h"
#include "papers/HostInfo.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::app {

namespace {

QByteArray nat(const QString& path) { return PathText::native(path); }

// A receipt or run file is small text; anything larger on a drive is not
// what it claims to be and stays out of a mail to support.
constexpr qint64 copyLimitBytes = 16 * 1024 * 1024;
// The journal's tail comes from its last few megabytes only.
constexpr qint64 tailWindowBytes = 4 * 1024 * 1024;

// dev and ino identify the file as the walk saw it, so that copyPlainFile() can later refuse a
// different file under the same path.
struct FoundFile {
    QString path;
    qint64 mtimeMs = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

qint64 mtimeMs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000; }

bool isReceiptName(const QString& name) {
    // The two fixed parts take 3 + 4 = 7 characters, so something must stand between them:
    // "TP-1.txt" passes and "TP-.txt" doesn't.
    return name.startsWith(QStringLiteral("TP-")) && name.endsWith(QStringLiteral(".txt")) && name.size() > 7;
}

// Walks one folder that is open as dir (taken over and closed here). Nothing
// is ever followed: entries are looked at with lstat semantics, and a folder
// is entered only through an open that refuses a link, so a link to a
// folder (on this drive or off it) is never walked. Hidden entries are
// skipped, and so are folders of another mount.
void walk(int dir, const QString& dirPath, int level, dev_t rootDev, int& budget, qint64 cutoffMs,
          std::vector<FoundFile>& out) {
    // On success the stream owns the descriptor and closedir() closes it; only on failure must it
    // be closed by hand.
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return;
    }
    // The budget is shared by reference with the folders below, so it bounds the walk of a whole
    // drive. Hidden entries are skipped before they count. When it reaches 0, what was found so
    // far stands.
    while (budget > 0) {
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e)
            break;
        const QByteArray raw(e->d_name);
        if (raw.startsWith('.'))
            continue;
        --budget;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = PathText::fromNative(raw);
        const QString path = PathText::appending(dirPath, name);
        if (S_ISDIR(st.st_mode)) {
            // The root is level 1, so folders are read down to level walkDepth and no deeper.
            if (level >= SupportReport::walkDepth || st.st_dev != rootDev)
                continue;
            const int child = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk(child, path, level + 1, rootDev, budget, cutoffMs, out);
            continue;
        }
        // A link, pipe or device fails S_ISREG, since the entry itself was examined and not its
        // target. A file stamped exactly at the cutoff is left out.
        if (S_ISREG(st.st_mode) && isReceiptName(name) && mtimeMs(st) > cutoffMs)
            out.push_back({path, mtimeMs(st), st.st_dev, st.st_ino});
    }
    ::closedir(d);
}

std::vector<FoundFile> findReceipts(const std::vector<QString>& volumes, const QDateTime& now) {
    const qint64 cutoff = now.addDays(-SupportReport::receiptDays).toMSecsSinceEpoch();
    std::vector<FoundFile> found;
    for (const QString& root : volumes) {
        const int fd = ::open(nat(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        // Fresh for each drive, so a crowded one doesn't use up the entries of the next.
        int budget = SupportReport::walkEntryLimit;
        walk(fd, root, 1, st.st_dev, budget, cutoff, found);
    }
    // Newest first; with equal times the order of the drives, and of the walk within one, is kept.
    std::stable_sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.mtimeMs > b.mtimeMs; });
    return found;
}

// Copies a plain file into folder under name. The source is opened without
// following a link and must still be the file that was found (same device
// and inode), so a name swapped for a link meanwhile copies nothing. A name
// already in the folder is not replaced.
bool copyPlainFile(const QString& source, const QString& folder, const QString& name,
                   std::optional<std::pair<dev_t, ino_t>> expected = std::nullopt) {
    if (!PathText::isSafeComponent(name))
        return false;
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the fstat() below then turns both away. It
    // describes the opened file, so a later change of the name has no effect.
    const int in = ::open(nat(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > copyLimitBytes ||
        (expected && (st.st_dev != expected->first || st.st_ino != expected->second))) {
        ::close(in);
        return false;
    }
    const QString target = PathText::appending(folder, name);
    // O_EXCL fails if the name exists, so from here on the target is this call's own and the
    // unlink() after a failure can't remove an earlier file.
    const int out = ::open(nat(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    qint64 total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += n;
        // Counted again while reading, because the file may grow after its size was checked.
        if (total > copyLimitBytes || !AtomicFile::writeAll(out, buffer, n)) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Some filesystems report a failed write only at close, so this result counts too.
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(nat(target).constData());
    return ok;
}

// A failed write only leaves that file out of the report; the caller isn't told and goes on.
void writeText(const QString& folder, const QString& name, const QString& text) {
    (void)AtomicFile::write(PathText::appending(folder, name), text.toUtf8());
}

// Gives an empty string when the body isn't a JSON object with a UUID text under jobID; build()
// skips such a body.
QString runRecordFileName(const QByteArray& body) {
    const auto json = JsonDepth::parseWhole(body);
    if (!json.is_object())
        return {};
    const auto it = json.find("jobID");
    if (it == json.end() || !it->is_string())
        return {};
    // The identifier becomes part of a file name, and bodies also arrive
    // from other machines through card-history sync: only a UUID may.
    const QString jobID = QString::fromStdString(it->get<std::string>());
    if (!isUuidText(jobID))
        return {};
    return QStringLiteral("run-") + jobID + QStringLiteral(".json");
}

} // namespace

// Colons are replaced because the stamp goes into file names: 14:07:09Z becomes 14-07-09Z. UTC
// keeps it independent of the computer's time zone.
QString SupportReport::stamp(const QDateTime& now) {
    return now.toUTC().toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
}

SupportReport::Sources SupportReport::Sources::standard(const QDateTime& now) {
    Sources s;
    s.now = now;
    s.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    s.supportFolder = SupportFolder::path();
    s.ledger = &FileLedger::shared();
    s.volumes = localDriveRoots();
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        s.version = version;
    s.build = HostInfo::appBuild();
    s.osVersion = HostInfo::osVersion();
    s.machine = HostInfo::macModel();
    return s;
}

std::vector<QString> SupportReport::localDriveRoots() {
    std::vector<QString> roots;
    for (const MountEntry& m : VolumeFactsReader::system().mounts()) {
        const QString& p = m.mountPoint;
        const bool mediaPlace = p.startsWith(QStringLiteral("/media/")) || p.startsWith(QStringLiteral("/run/media/")) ||
                                p.startsWith(QStringLiteral("/mnt/"));
        // A mount point can be listed twice, when one mount covers another; it is taken once so
        // that its receipts aren't found twice.
        if (mediaPlace && !VolumeFactsReader::isNetworkType(m.fsType) &&
            std::find(roots.begin(), roots.end(), p) == roots.end())
            roots.push_back(p);
    }
    return roots;
}

std::vector<QString> SupportReport::newestReceipts(const std::vector<QString>& volumes, const QDateTime& now, int limit) {
    std::vector<QString> out;
    for (const FoundFile& f : findReceipts(volumes, now)) {
        if (int(out.size()) >= limit)
            break;
        out.push_back(f.path);
    }
    return out;
}

// Returns the last count non-empty lines in file order, fewer if the window holds fewer, none if
// the file can't be opened. The lines a, b, an empty one and c give b and c for a count of 2.
QStringList SupportReport::tailLines(const QString& file, int count) {
    QFile f(file);
    if (count <= 0 || !f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    bool cut = false;
    // A 10 MiB file is read from its 6 MiB mark on.
    if (size > tailWindowBytes) {
        f.seek(size - tailWindowBytes);
        cut = true;
    }
    QList<QByteArray> lines = f.readAll().split('\n');
    if (cut && !lines.isEmpty())
        lines.removeFirst(); // begun mid-line
    QStringList out;
    // Runs backwards and prepends, so it can stop at count and still keep file order. The empty
    // piece after a closing line feed is skipped like a blank line.
    for (auto it = lines.crbegin(); it != lines.crend() && out.size() < count; ++it) {
        QByteArray line = *it;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            out.prepend(QString::fromUtf8(line));
    }
    return out;
}

bool SupportReport::zipFolder(const QString& folder, const QString& zip) {
    return ZipFolder::write(folder, zip, ZipFolder::Layout::underFolderName).has_value();
}

std::optional<SupportReport::Built> SupportReport::build(const Sources& s) {
    const QString st = stamp(s.now);
    const QString folder = PathText::appending(s.desktop, QStringLiteral("Tolvane Report ") + st);
    if (s.desktop.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    // Beside the folder and not in it, so the archive doesn't take itself in.
    const QString zip = folder + QStringLiteral(".zip");

    QString text = QStringLiteral("TOLVANE \u2014 SUPPORT REPORT \u00b7 ") + st + QStringLiteral("\n\n");
    text += QStringLiteral("1 \u00b7 VERSION\n   Tolvane ") + s.version + QStringLiteral(" (build ") + s.build +
            QStringLiteral(")\n   ") + s.osVersion + QStringLiteral("\n   Computer: ") + s.machine + QStringLiteral("\n\n");
    text += QStringLiteral("2 \u00b7 HARDWARE (from the last ") + QString::number(reliabilityLines) +
            QStringLiteral(" runs \u2014 card kind, drives, speeds; the READER model is not visible to the app \u2014 please add it)\n");

    QStringList lines;
    if (s.ledger) {
        const std::vector<QByteArray> bodies = s.ledger->allBodies(QStringLiteral("reliability_entries"));
        // Compared before subtracting, as size_t would wrap below 0. Five bodies over the limit
        // give from = 5, which leaves exactly reliabilityLines of them in their order.
        const size_t from = bodies.size() > size_t(reliabilityLines) ? bodies.size() - reliabilityLines : 0;
        for (size_t i = from; i < bodies.size(); ++i)
            lines << QString::fromUtf8(bodies[i]);
    }
    // Falls back to the ledger's text file when there is no ledger object or it gave no entries.
    if (lines.isEmpty())
        lines = tailLines(s.supportFolder + QStringLiteral("/ledger/ledger.jsonl"), reliabilityLines);
    if (lines.isEmpty())
        text += QStringLiteral("   (no runs recorded yet)\n");
    // Cut to 600 characters here; last-runs.jsonl gets the same lines whole.
    for (const QString& line : lines)
        text += QStringLiteral("   ") + line.left(600) + QLatin1Char('\n');
    writeText(folder, QStringLiteral("last-runs.jsonl"), lines.join(QLatin1Char('\n')));

    // The receipts heading ends this string so that the paths appended by the loop below stand
    // under it.
    text += QStringLiteral("\n3 \u00b7 WHAT HAPPENED\n   What I expected:\n   What I got instead (exact words on screen):\n\n"
                           "5 \u00b7 REPEATABLE?\n   Every time / once:\n\n4 \u00b7 RECEIPTS\n");
    const std::vector<FoundFile> receipts = findReceipts(s.volumes, s.now);
    const size_t shown = std::min(receipts.size(), size_t(receiptLimit));
    for (size_t i = 0; i < shown; ++i) {
        text += QStringLiteral("   ") + receipts[i].path + QLatin1Char('\n');
        // Two drives can hold a receipt of the same name. Both paths are listed, but the newer
        // file is copied first and the second copy is refused because the name exists.
        copyPlainFile(receipts[i].path, folder, PathText::lastComponent(receipts[i].path),
                      std::pair{receipts[i].dev, receipts[i].ino});
    }
    if (shown == 0)
        text += QStringLiteral("   (none found on mounted drives \u2014 if the drive is unplugged, attach the TP-\u2026.txt from its Reports folder)\n");

    // The newest run files the older builds kept, plain files only.
    {
        const QString runs = s.supportFolder + QStringLiteral("/runs");
        std::vector<std::pair<qint64, QString>> files;
        if (DIR* d = ::opendir(nat(runs).constData())) {
            while (struct dirent* e = ::readdir(d)) {
                struct stat st {};
                if (e->d_name[0] == '.' || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                    continue;
                files.emplace_back(mtimeMs(st), PathText::fromNative(QByteArray(e->d_name)));
            }
            ::closedir(d);
        }
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // No device and inode are passed, so the copy only checks that the name still opens as a
        // plain file within the size limit.
        for (size_t i = 0; i < files.size() && i < size_t(runFileLimit); ++i)
            copyPlainFile(PathText::appending(runs, files[i].second), folder, QStringLiteral("run-") + files[i].second);
    }

    if (s.ledger) {
        const std::vector<QByteArray> bodies = s.ledger->allBodies(QStringLiteral("run_records"));
        const size_t from = bodies.size() > size_t(runFileLimit) ? bodies.size() - runFileLimit : 0;
        // Takes the last runFileLimit bodies; one whose name is refused still counts towards them.
        for (size_t i = from; i < bodies.size(); ++i) {
            const QString name = runRecordFileName(bodies[i]);
            if (!name.isEmpty())
                writeText(folder, name, QString::fromUtf8(bodies[i]));
        }
    }

    writeText(folder, QStringLiteral("run-journal-tail.log"),
              tailLines(s.supportFolder + QStringLiteral("/run-journal.log"), journalLines).join(QLatin1Char('\n')));

    text += QStringLiteral("\nNothing in this folder contains footage \u2014 only filenames, counts, sizes, hashes, speeds and causes.\n"
                           "If a filename carries a client's name that is sensitive, say so and we will work around it.\n");
    // Written after the receipts, as their paths are part of the text, and before the zip, which
    // must hold this file too.
    writeText(folder, QStringLiteral("REPORT.txt"), text);

    // The result isn't needed here: draftMail() looks whether the zip exists and attaches the
    // folder if not.
    zipFolder(folder, zip);

    Built built;
    built.folder = folder;
    built.zip = zip;
    built.build = s.build;
    built.body = QStringLiteral("Hi Orvex \u2014 here is my Tolvane report (build ") + s.build + QStringLiteral(", ") + s.osVersion +
                 QStringLiteral(").\n\nPlease fill in these two before sending:\n\nWHAT HAPPENED \u2014 what you expected, what you got "
                                "instead, and the exact words on screen:\n\n\nDOES IT REPEAT? \u2014 every time, or once:\n\n\n"
                                "Card reader model (the one thing the app can't see):\n\nThe attached zip holds the version, your "
                                "computer's model, the last ") +
                 QString::number(reliabilityLines) +
                 QStringLiteral(" runs' speeds and causes, the newest receipts and the run journal. Nothing in it contains footage "
                                "\u2014 only filenames, counts, sizes, hashes and speeds. If a filename carries a client's name that "
                                "is sensitive, say so and we will work around it.");
    return built;
}

// reveal and opener are captured by reference and used when the mail program answers, so they must
// live until then. The attachment's path is captured by value, so built may go earlier.
void SupportReport::draftMail(const Built& built, MailComposer& mail, FileRevealer& reveal, UrlOpener& opener) {
    const QString attachment = QFileInfo(built.zip).isFile() ? built.zip : built.folder;
    // The mail program answers when it has finished: one that started and
    // then failed (none set up, none installed) gets the same way out as
    // none at all, so the user always sees the report somewhere.
    mail.composeThen(QString::fromLatin1(AppLinks::supportEmail), QStringLiteral("Tolvane report \u00b7 build ") + built.build,
                     built.body, {attachment}, [attachment, &reveal, &opener](bool taken) {
                         if (taken)
                             return;
                         reveal.reveal(attachment);
                         // This link carries an address and a subject but no attachment, so the
                         // user needs the revealed file to add it by hand.
                         const QUrl link(QStringLiteral("mailto:") + QString::fromLatin1(AppLinks::supportEmail) +
                                         QStringLiteral("?subject=Tolvane%20report"));
                         if (link.isValid())
                             opener.open(link);
                     });
}

// Returns false and starts nothing while an earlier report is still being built.
bool SupportReportSender::send() {
    if (busy_)
        return false;
    busy_ = true;
    // Shared by both callbacks: the first fills it, the second reads it. sources is copied out, so
    // the work doesn't touch the sender, and is called aside as well.
    auto built = std::make_shared<std::optional<SupportReport::Built>>();
    auto sources = p_.sources;
    p_.runAside([built, sources] { *built = SupportReport::build(sources()); },
                [this, built] {
                    // Cleared whether or not the build gave a report, or no later send() would
                    // start. The sender must still exist when this runs.
                    busy_ = false;
                    if (*built)
                        SupportReport::draftMail(**built, *p_.mail, *p_.reveal, *p_.opener);
                });
    return true;
}

} // namespace tolvane::app
