#include "sync/FolderTransport.h"

#include "foundation/AtomicFile.h"
#include "foundation/Descriptor.h"
#include "foundation/FolderListing.h"
#include "foundation/JsonDepth.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

using nlohmann::json;

namespace {

const QString zoneName = QStringLiteral("Memora");
const QString zoneFile = QStringLiteral("zone.json");
const QString keyFile = QStringLiteral("key.json");
const QString logFile = QStringLiteral("log.jsonl");
const QString recordsName = QStringLiteral("records");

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

// A log line no longer than any this transport writes, measured without its
// line feed. Anything longer is refused unread: whoever can write the sync
// folder can write a line, and its length alone must not cost a fetch.
bool fitsLogLine(qsizetype length)
{
    return length <= FolderTransport::longestLogLine;
}

// The whole of a small regular file in an open folder, never through a link;
// none when it is missing, not a plain file, or larger than limit. err
// receives the cause.
std::optional<QByteArray> readSmall(int folder, const QString& name, qint64 limit, int& err)
{
    err = 0;
    const Descriptor fd(::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) {
        err = errno;
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        err = EFBIG;
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + got, static_cast<size_t>(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    out.resize(got);
    return out;
}

// A folder inside an open one, never through a link (a link there is
// refused, not followed); made first when make is set. The descriptor for
// its caller to own, or -1 with err set to the cause.
int openFolder(int parent, const QString& name, bool make, int& err)
{
    err = 0;
    const QByteArray n = QFile::encodeName(name);
    if (make && ::mkdirat(parent, n.constData(), 0755) == 0)
        ::fsync(parent); // the new name lasts
    const int fd = ::openat(parent, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        // A link is said to be one, not taken for a missing folder.
        struct stat st {};
        if (err == ENOTDIR && ::fstatat(parent, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            err = ELOOP;
    }
    return fd;
}

// Puts bytes at name in an open folder only when nothing is there yet, whole
// or not at all: a hidden temporary made exclusively, flushed, then moved to
// the name by a move that refuses to replace. 0, EEXIST, or the errno that
// stopped it.
int publishExclusive(int folder, const QString& name, const QByteArray& bytes)
{
    const QByteArray finalName = QFile::encodeName(name);
    const QByteArray temp = QFile::encodeName(QStringLiteral(".") + name + QLatin1Char('.')
                                              + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp"));
    const int fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const bool wrote = AtomicFile::writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!wrote) {
        ::unlinkat(folder, temp.constData(), 0);
        return writeErr ? writeErr : EIO;
    }
    int err = 0;
    if (::renameat2(folder, temp.constData(), folder, finalName.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // File systems without the refusing move: a hard link is just as
            // exclusive.
            err = ::linkat(folder, temp.constData(), folder, finalName.constData(), 0) == 0 ? 0 : errno;
        }
        ::unlinkat(folder, temp.constData(), 0);
    }
    if (err == 0)
        ::fsync(folder);
    return err;
}

// The names in an open folder, in name order; none when it cannot be read.
QStringList namesIn(int folder)
{
    QStringList out = FolderListing::namesOfOpen(folder).value_or(QStringList());
    out.sort();
    return out;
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
    const json j = JsonDepth::parseWhole(bytes.constData(), bytes.constData() + bytes.size());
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

// The zone's folder inside the chosen one. The chosen folder is the
// person's own and is opened as they named it; the zone's folder is never
// reached through a link. -1 with err set when it cannot be opened.
int openZone(const QString& folder, bool make, int& err)
{
    const Descriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen()) {
        err = errno;
        return -1;
    }
    return openFolder(root.get(), zoneName, make, err);
}

// This install's own folders, made when missing: the zone's, its own and
// its records folder, each opened inside the one before, never through a
// link. records is open exactly when all three are; err says why not.
struct OwnFolders {
    OwnFolders(const QString& folder, const QString& installID)
        : zone(openZone(folder, true, err)), mine(zone.isOpen() ? openFolder(zone.get(), installID, true, err) : -1),
          records(mine.isOpen() ? openFolder(mine.get(), recordsName, true, err) : -1)
    {
    }
    int err = 0;
    Descriptor zone, mine, records;
};

// One record of an install, from its open records folder.
std::optional<SyncRecord> readRecord(int records, const QString& name)
{
    int err = 0;
    const auto bytes = readSmall(records, name + QStringLiteral(".rec"), FolderTransport::largestRecordFile, err);
    return bytes ? parseRecord(name, *bytes) : std::nullopt;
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
    return folder_ + QLatin1Char('/') + zoneName;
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

std::expected<int, SyncError> FolderTransport::madeZone() const
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    int err = 0;
    const int zone = openZone(folder_, true, err);
    if (zone < 0)
        return std::unexpected(errorOf(err, QStringLiteral("opening the zone folder")));
    return zone;
}

std::expected<QString, SyncError> FolderTransport::identity()
{
    const auto made = madeZone();
    if (!made)
        return std::unexpected(made.error());
    const Descriptor zone(*made);
    int err = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto bytes = readSmall(zone.get(), zoneFile, 4096, err)) {
            const json j = JsonDepth::parseWhole(bytes->constData(), bytes->constData() + bytes->size());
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
        const int published = publishExclusive(zone.get(), zoneFile, QByteArray::fromStdString(z.dump()) + '\n');
        if (published != 0 && published != EEXIST)
            return std::unexpected(errorOf(published, QStringLiteral("making zone.json")));
    }
    return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("zone.json could not be made")});
}

std::expected<void, SyncError> FolderTransport::ensureZone()
{
    if (auto ok = reachable(); !ok)
        return ok;
    const OwnFolders own(folder_, installID_);
    if (!own.records.isOpen())
        return std::unexpected(errorOf(own.err, QStringLiteral("making this install's folder")));
    return {};
}

std::expected<std::optional<QString>, SyncError> FolderTransport::crewKeyID()
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    int err = 0;
    const Descriptor zone(openZone(folder_, false, err));
    if (!zone.isOpen()) {
        if (err == ENOENT)
            return std::optional<QString>();
        return std::unexpected(errorOf(err, QStringLiteral("opening the zone folder")));
    }
    const auto bytes = readSmall(zone.get(), keyFile, 4096, err);
    if (!bytes) {
        if (err == ENOENT)
            return std::optional<QString>();
        return std::unexpected(errorOf(err, QStringLiteral("reading key.json")));
    }
    const json j = JsonDepth::parseWhole(bytes->constData(), bytes->constData() + bytes->size());
    if (!j.is_object() || !j.contains("keyID") || !j["keyID"].is_string() || j["keyID"].get<std::string>().empty())
        return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("key.json is not readable")});
    return std::optional<QString>(QString::fromStdString(j["keyID"].get<std::string>()));
}

std::expected<QString, SyncError> FolderTransport::claimCrewKey(const QString& keyID)
{
    const auto made = madeZone();
    if (!made)
        return std::unexpected(made.error());
    const Descriptor zone(*made);
    json j = json::object();
    j["keyID"] = keyID.toStdString();
    const int published = publishExclusive(zone.get(), keyFile, QByteArray::fromStdString(j.dump()) + '\n');
    if (published == 0)
        return keyID;
    if (published != EEXIST)
        return std::unexpected(errorOf(published, QStringLiteral("making key.json")));
    // Another machine claimed it first: its key stands.
    const auto standing = crewKeyID();
    if (!standing)
        return std::unexpected(standing.error());
    if (!*standing)
        return std::unexpected(SyncError{SyncErrorCode::other, QStringLiteral("key.json went away while it was read")});
    return **standing;
}

bool FolderTransport::logged(int installFolder, const QString& name)
{
    std::lock_guard guard(lock_);
    if (!loggedNames_) {
        loggedNames_.emplace();
        int err = 0;
        if (const auto text = readSmall(installFolder, logFile, std::numeric_limits<int>::max(), err)) {
            qsizetype at = 0;
            while (at < text->size()) {
                qsizetype end = text->indexOf('\n', at);
                if (end < 0)
                    end = text->size();
                if (fitsLogLine(end - at)) {
                    const json j = JsonDepth::parseWhole(text->constData() + at, text->constData() + end);
                    if (j.is_object() && j.contains("name") && j["name"].is_string())
                        loggedNames_->insert(QString::fromStdString(j["name"].get<std::string>()));
                }
                at = end + 1;
            }
        }
    }
    return loggedNames_->contains(name);
}

bool FolderTransport::appendLog(int installFolder, const QString& name)
{
    json j = json::object();
    j["name"] = name.toStdString();
    QByteArray line = QByteArray::fromStdString(j.dump()) + '\n';
    const Descriptor fd(::openat(installFolder, QFile::encodeName(logFile).constData(),
                                 O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.isOpen())
        return false;
    // A line cut short (by a crash, or by someone else's write) is ended
    // first, so it is passed over alone rather than swallow this one.
    struct stat st {};
    char last = '\n';
    if (fstat(fd.get(), &st) == 0 && st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    const bool ok = AtomicFile::writeAll(fd.get(), line) && ::fsync(fd.get()) == 0;
    if (ok) {
        std::lock_guard guard(lock_);
        if (loggedNames_)
            loggedNames_->insert(name);
    }
    return ok;
}

std::expected<std::vector<SyncSaveResult>, SyncError> FolderTransport::save(const std::vector<SyncRecord>& records)
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    const OwnFolders own(folder_, installID_);
    if (!own.records.isOpen())
        return std::unexpected(errorOf(own.err, QStringLiteral("making this install's folder")));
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
                const int made = publishExclusive(own.records.get(), r.name + QStringLiteral(".rec"), bytes);
                if (made == 0) {
                    if (!appendLog(own.mine.get(), r.name))
                        result.errorCode = SyncErrorCode::networkFailure;
                } else if (made == EEXIST) {
                    // Already saved: when an earlier save stopped before its
                    // log line, the line is written now, so the record is not
                    // left where no one looks.
                    if (logged(own.mine.get(), r.name))
                        result.errorCode = SyncErrorCode::serverRecordChanged;
                    else if (!appendLog(own.mine.get(), r.name))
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

std::expected<SyncChanges, SyncError> FolderTransport::fetchChanges(const QByteArray& token)
{
    if (auto ok = reachable(); !ok)
        return std::unexpected(ok.error());
    json marks = token.isEmpty() ? json::object() : JsonDepth::parseWhole(token.constData(), token.constData() + token.size());
    if (!marks.is_object())
        marks = json::object();
    SyncChanges changes;
    int err = 0;
    const Descriptor zone(openZone(folder_, false, err));
    if (!zone.isOpen()) {
        if (err != ENOENT)
            return std::unexpected(errorOf(err, QStringLiteral("opening the zone folder")));
        changes.token = QByteArray::fromStdString(marks.dump());
        return changes;
    }
    for (const QString& install : namesIn(zone.get())) {
        if (install == installID_ || !isInstallFolderName(install))
            continue;
        // An install whose folder or log is a link (or no folder, no plain
        // file) is passed over unread, and named, so the status does not
        // read synced while a computer's records go unread. One that went
        // away since the listing, or has not logged anything yet, owes
        // nothing.
        const Descriptor folder(openFolder(zone.get(), install, false, err));
        if (!folder.isOpen()) {
            if (err == ELOOP)
                changes.passedOver.push_back({install, QStringLiteral("its folder is a link")});
            else if (err == ENOTDIR)
                changes.passedOver.push_back({install, QStringLiteral("what stands in its folder's place is no folder")});
            else if (err != ENOENT)
                changes.passedOver.push_back({install, errorOf(err, QStringLiteral("its folder cannot be opened")).text});
            continue;
        }
        const Descriptor log(
            ::openat(folder.get(), QFile::encodeName(logFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!log.isOpen()) {
            err = errno;
            if (err == ELOOP)
                changes.passedOver.push_back({install, QStringLiteral("its log is a link")});
            else if (err != ENOENT)
                changes.passedOver.push_back({install, errorOf(err, QStringLiteral("its log cannot be opened")).text});
            continue;
        }
        struct stat st {};
        if (fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            changes.passedOver.push_back({install, QStringLiteral("its log is not a plain file")});
            continue;
        }
        const std::string key = install.toStdString();
        qint64 offset = marks.contains(key) && marks[key].is_number_integer() ? marks[key].get<qint64>() : 0;
        // A log made anew under the same ID is read again from the start, and
        // so is one whose mark makes no sense.
        if (offset < 0 || offset > st.st_size)
            offset = 0;
        const qint64 want = std::min<qint64>(st.st_size - offset, logReadPerFetch);
        QByteArray text(static_cast<qsizetype>(want), Qt::Uninitialized);
        const ssize_t got = want > 0 ? ::pread(log.get(), text.data(), static_cast<size_t>(want), offset) : 0;
        text.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
        // Every record is read from this folder; when it cannot be opened
        // (a link, say) each record the log names is missing.
        const Descriptor records(openFolder(folder.get(), recordsName, false, err));
        qsizetype at = 0;
        for (;;) {
            const qsizetype end = text.indexOf('\n', at);
            if (end < 0) {
                // A line still being written (or synced) waits for the next
                // fetch. No line this transport writes is this long, though:
                // such a run is passed over rather than waited on for ever.
                if (!fitsLogLine(text.size() - at)) {
                    ++changes.unreadable;
                    at = text.size();
                }
                break;
            }
            if (!fitsLogLine(end - at)) {
                ++changes.unreadable;
                at = end + 1;
                continue;
            }
            const QByteArray line = text.mid(at, end - at);
            const json j = JsonDepth::parseWhole(line.constData(), line.constData() + line.size());
            const QString name = j.is_object() && j.contains("name") && j["name"].is_string()
                                     ? QString::fromStdString(j["name"].get<std::string>())
                                     : QString();
            if (!isRecordName(name)) {
                ++changes.unreadable;
            } else if (auto record = readRecord(records.get(), name)) {
                changes.modified.push_back(std::move(*record));
            } else {
                // Not there (yet), or not a record this transport can read:
                // passed over, never waited on, so whatever follows it in
                // the log still arrives.
                changes.missing.push_back(name);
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
    std::vector<std::optional<SyncRecord>> out(names.size());
    int err = 0;
    const Descriptor zone(openZone(folder_, false, err));
    if (!zone.isOpen()) {
        if (err != ENOENT)
            return std::unexpected(errorOf(err, QStringLiteral("opening the zone folder")));
        return out;
    }
    std::deque<Descriptor> recordFolders;
    for (const QString& install : namesIn(zone.get())) {
        if (install == installID_ || !isInstallFolderName(install))
            continue;
        const Descriptor folder(openFolder(zone.get(), install, false, err));
        if (folder.isOpen())
            recordFolders.emplace_back(openFolder(folder.get(), recordsName, false, err));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!isRecordName(names[i]))
            continue;
        for (const Descriptor& records : recordFolders) {
            if (records.isOpen() && (out[i] = readRecord(records.get(), names[i])))
                break;
        }
    }
    return out;
}

} // namespace tolvane
