#include "sync/FolderTransport.h"

#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

using nlohmann::json;

namespace {

const QString zoneFile = QStringLiteral("zone.json");

SyncError errorOf(int err, const QString& what)
{
    SyncError e;
    switch (err) {
    case ENOSPC:
    case EDQUOT: e.code = SyncErrorCode::quotaExceeded; break;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EHOSTDOWN:
    case ENOTCONN: e.code = SyncErrorCode::networkUnavailable; break;
    case EIO:
    case ETIMEDOUT:
    case ESTALE: e.code = SyncErrorCode::networkFailure; break;
    case EBUSY:
    case EAGAIN: e.code = SyncErrorCode::serviceUnavailable; break;
    default: e.code = SyncErrorCode::other; break;
    }
    e.text = what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err));
    return e;
}

// The whole of a small regular file, never through a link; none when it is
// missing, not a plain file, or larger than limit. err receives the cause.
std::optional<QByteArray> readSmall(const QString& path, qint64 limit, int& err)
{
    err = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        err = EFBIG;
        ::close(fd);
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    out.resize(got);
    return out;
}

// Puts bytes at dir/name only when nothing is there yet, whole or not at
// all: a hidden temporary made exclusively, flushed, then moved to the name
// by a move that refuses to replace. 0, EEXIST, or the errno that stopped it.
int publishExclusive(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QByteArray d = QFile::encodeName(dir);
    const QByteArray finalPath = QFile::encodeName(dir + QLatin1Char('/') + name);
    const QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.") + name + QLatin1Char('.')
                                              + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp"));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const bool wrote = AtomicFile::writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!wrote) {
        ::unlink(temp.constData());
        return writeErr ? writeErr : EIO;
    }
    int err = 0;
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, finalPath.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // File systems without the refusing move: a hard link is just as
            // exclusive.
            err = ::link(temp.constData(), finalPath.constData()) == 0 ? 0 : errno;
            ::unlink(temp.constData());
        } else {
            ::unlink(temp.constData());
        }
    }
    if (err == 0) {
        const int dfd = ::open(d.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return err;
}

bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

QByteArray recordBytes(const SyncRecord& r)
{
    json j = json::object();
    j["type"] = r.type.toStdString();
    j["kind"] = r.kind.toStdString();
    j["format"] = r.format;
    j["body"] = r.body.toBase64().toStdString();
    return QByteArray::fromStdString(j.dump()) + '\n';
}

std::optional<SyncRecord> parseRecord(const QString& name, const QByteArray& bytes)
{
    const json j = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto type = text("type");
    const auto kind = text("kind");
    const auto body = text("body");
    const auto format = j.find("format");
    if (!type || !kind || !body || format == j.end() || !format->is_number_integer())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(body->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return SyncRecord{name, *type, *kind, format->get<qint64>(), *decoded};
}

} // namespace

FolderTransport::FolderTransport(QString folder, QString installID)
    : folder_(std::move(folder)), installID_(std::move(installID))
{
}

bool FolderTransport::isRecordName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(run|visit|sighting|check|patrol|print)\\.[A-Za-z0-9~-]{1,190}$"));
    return pattern.match(name).hasMatch();
}

bool FolderTransport::isInstallFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    return pattern.match(name).hasMatch();
}

QString FolderTransport::zoneFolder() const
{
    return folder_ + QStringLiteral("/Memora");
}

std::expected<void, SyncError> FolderTransport::reachable() const
{
    struct stat st {};
    if (folder_.isEmpty() || ::stat(QFile::encodeName(folder_).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(SyncError{SyncErrorCode::networkUnavailable,
                                         QStringLiteral("the sync folder is not there: ") + folder_});
    if (!isInstallFolderName(installID_))
        return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("this install's ID cannot name a folder")});
    return {};
}

std::expected<QString, SyncError> FolderTransport::identity()
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    if (!makeFolder(zoneFolder()))
        return std::unexpected(errorOf(errno, QStringLiteral("making the zone folder")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        int err = 0;
        if (const auto bytes = readSmall(zoneFolder() + QLatin1Char('/') + zoneFile, 4096, err)) {
            const json j = json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
            if (j.is_object() && j.contains("zone") && j["zone"].is_string() && !j["zone"].get<std::string>().empty())
                return QString::fromStdString(j["zone"].get<std::string>());
            return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("zone.json is not readable")});
        }
        if (err != ENOENT)
            return std::unexpected(errorOf(err, QStringLiteral("reading zone.json")));
        // The first machine to look makes the zone; a machine that loses the
        // race reads the winner's.
        json z = json::object();
        z["zone"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const int made = publishExclusive(zoneFolder(), zoneFile, QByteArray::fromStdString(z.dump()) + '\n');
        if (made != 0 && made != EEXIST)
            return std::unexpected(errorOf(made, QStringLiteral("making zone.json")));
    }
    return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("zone.json could not be made")});
}

std::expected<void, SyncError> FolderTransport::ensureZone()
{
    if (auto ok = reachable(); !ok)
        return ok;
    if (!makeFolder(zoneFolder() + QLatin1Char('/') + installID_ + QStringLiteral("/records")))
        return std::unexpected(errorOf(errno, QStringLiteral("making this install's folder")));
    return {};
}

bool FolderTransport::logged(const QString& name)
{
    std::lock_guard guard(lock_);
    if (!loggedNames_) {
        loggedNames_.emplace();
        QFile f(zoneFolder() + QLatin1Char('/') + installID_ + QStringLiteral("/log.jsonl"));
        if (f.open(QIODevice::ReadOnly)) {
            while (!f.atEnd()) {
                const QByteArray line = f.readLine();
                const json j = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
                if (j.is_object() && j.contains("name") && j["name"].is_string())
                    loggedNames_->insert(QString::fromStdString(j["name"].get<std::string>()));
            }
        }
    }
    return loggedNames_->contains(name);
}

bool FolderTransport::appendLog(const QString& name)
{
    json j = json::object();
    j["name"] = name.toStdString();
    const QByteArray line = QByteArray::fromStdString(j.dump()) + '\n';
    const QByteArray path = QFile::encodeName(zoneFolder() + QLatin1Char('/') + installID_ + QStringLiteral("/log.jsonl"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A line cut short by a crash is passed over by readers (it has no line
    // feed until the next whole line follows it), so a plain append is safe.
    const bool ok = AtomicFile::writeAll(fd, line) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) {
        std::lock_guard guard(lock_);
        if (loggedNames_)
            loggedNames_->insert(name);
    }
    return ok;
}

std::expected<std::vector<SyncSaveResult>, SyncError> FolderTransport::save(const std::vector<SyncRecord>& records)
{
    if (auto ok = ensureZone(); !ok)
        return std::unexpected(ok.error());
    const QString dir = zoneFolder() + QLatin1Char('/') + installID_ + QStringLiteral("/records");
    std::vector<SyncSaveResult> out;
    out.reserve(records.size());
    for (const SyncRecord& r : records) {
        SyncSaveResult result{r.name, std::nullopt};
        if (!isRecordName(r.name)) {
            result.errorCode = SyncErrorCode::other;
        } else {
            const QByteArray bytes = recordBytes(r);
            if (bytes.size() > largestRecordFile) {
                result.errorCode = SyncErrorCode::limitExceeded;
            } else {
                const int made = publishExclusive(dir, r.name + QStringLiteral(".rec"), bytes);
                if (made == 0) {
                    if (!appendLog(r.name))
                        result.errorCode = SyncErrorCode::networkFailure;
                } else if (made == EEXIST) {
                    // Already saved: when an earlier save stopped before its
                    // log line, the line is written now, so the record is not
                    // left where no one looks.
                    if (logged(r.name))
                        result.errorCode = SyncErrorCode::serverRecordChanged;
                    else if (!appendLog(r.name))
                        result.errorCode = SyncErrorCode::networkFailure;
                } else {
                    result.errorCode = errorOf(made, QString()).code;
                }
            }
        }
        out.push_back(result);
    }
    return out;
}

std::optional<SyncRecord> FolderTransport::readRecord(const QString& install, const QString& name, bool& unreadable) const
{
    unreadable = false;
    int err = 0;
    const auto bytes = readSmall(zoneFolder() + QLatin1Char('/') + install + QStringLiteral("/records/") + name
                                     + QStringLiteral(".rec"),
                                 largestRecordFile, err);
    if (!bytes) {
        unreadable = err != ENOENT;
        return std::nullopt;
    }
    auto record = parseRecord(name, *bytes);
    if (!record)
        unreadable = true;
    return record;
}

std::expected<SyncChanges, SyncError> FolderTransport::fetchChanges(const QByteArray& token)
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    json marks = token.isEmpty() ? json::object() : json::parse(token.constData(), token.constData() + token.size(), nullptr, false);
    if (!marks.is_object())
        marks = json::object();
    SyncChanges changes;
    const QStringList installs = QDir(zoneFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& install : installs) {
        if (install == installID_ || !isInstallFolderName(install))
            continue;
        const std::string key = install.toStdString();
        qint64 offset = marks.contains(key) && marks[key].is_number_integer() ? marks[key].get<qint64>() : 0;
        const QByteArray logPath = QFile::encodeName(zoneFolder() + QLatin1Char('/') + install + QStringLiteral("/log.jsonl"));
        const int fd = ::open(logPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        if (offset > st.st_size)
            offset = 0; // a log made anew under the same ID is read again from the start
        const qint64 want = std::min<qint64>(st.st_size - offset, logReadPerFetch);
        QByteArray text(static_cast<qsizetype>(want), Qt::Uninitialized);
        const ssize_t got = want > 0 ? ::pread(fd, text.data(), static_cast<size_t>(want), offset) : 0;
        ::close(fd);
        text.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
        qsizetype at = 0;
        for (;;) {
            const qsizetype end = text.indexOf('\n', at);
            if (end < 0)
                break; // a line still being written (or synced) waits for the next fetch
            const QByteArray line = text.mid(at, end - at);
            const json j = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            const QString name = j.is_object() && j.contains("name") && j["name"].is_string()
                                     ? QString::fromStdString(j["name"].get<std::string>())
                                     : QString();
            if (!isRecordName(name)) {
                ++changes.unreadable;
            } else {
                bool unreadable = false;
                auto record = readRecord(install, name, unreadable);
                if (!record && !unreadable)
                    break; // the log arrived before its record: wait for it
                if (record)
                    changes.modified.push_back(std::move(*record));
                else
                    ++changes.unreadable;
            }
            at = end + 1;
        }
        marks[key] = offset + at;
    }
    changes.token = QByteArray::fromStdString(marks.dump());
    return changes;
}

std::expected<std::vector<std::optional<SyncRecord>>, SyncError> FolderTransport::fetch(const std::vector<QString>& names)
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    const QStringList installs = QDir(zoneFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    std::vector<std::optional<SyncRecord>> out;
    for (const QString& name : names) {
        std::optional<SyncRecord> found;
        if (isRecordName(name)) {
            for (const QString& install : installs) {
                if (install == installID_ || !isInstallFolderName(install))
                    continue;
                bool unreadable = false;
                found = readRecord(install, name, unreadable);
                if (found)
                    break;
            }
        }
        out.push_back(std::move(found));
    }
    return out;
}

} // namespace tolvane
