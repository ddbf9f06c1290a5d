/*
 * Turns a droplet, a folder with a droplet.json in it, into a DropletFile and back. Reading goes
 * from read, which takes in a bounded number of bytes from a plain file, to parse, which refuses
 * at the first broken rule and otherwise fills in defaults. Writing goes from encode, which
 * applies the same limits on destinations and buckets, to writeBundle, which builds the new folder
 * beside the old one and swaps it in by renaming. Failures travel as a DropletError value, whose
 * message gives the sentence to show. No state is kept between calls apart from constant tables
 * and patterns.
 */
#include "app/droplet/DropletFile.h"

#include "app/droplet/DropletLocalMemory.h"
#include "foundation/AtomicFile.h"
#include "foundation/JsonDepth.h"
#include "foundation/PathText.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::app {

using json = nlohmann::json;

namespace {

// Never over a name that is there: a swap that meets a stranger fails.
int renameNoReplace(const QString& from, const QString& to)
{
    // Returns 0, or -1 with errno set; a taken target name gives EEXIST. The caller must copy
    // errno before it does anything else, since a later file call may overwrite it.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                       RENAME_NOREPLACE);
}

// The fallback stands in for a member that is absent or not a string. A string that is there but
// empty is returned empty: a tier of "" stays "", while a tier of 5 becomes the fallback.
QString text(const json& object, const char* key, const QString& fallback = {})
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// The folder below its drive's root, when the entry keeps one that is a
// plain relative path; anything else counts as not kept.
std::optional<QString> relativeIn(const json& object)
{
    const auto it = object.find("relativePath");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return DropletLocate::relativeFolder(QString::fromStdString(it->get<std::string>()));
}

// Only a JSON true counts. An absent member, the number 1 and the string "true" all read as false,
// so a mistyped switch is off rather than an error.
bool flag(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string utf8(const QString& s) { return s.toStdString(); }

// An internet date-time with a zone designator and whole seconds only.
std::optional<QDateTime> internetDate(const QString& s)
{
    // The pattern is needed because Qt::ISODate takes looser forms too, such as a time with no
    // zone, which would be read as local time.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(s).hasMatch())
        return std::nullopt;
    QDateTime d = QDateTime::fromString(s, Qt::ISODate);
    // The pattern checks digits, not the calendar: 2023-02-30T10:00:00Z passes it and is refused
    // here.
    if (!d.isValid())
        return std::nullopt;
    // Kept in UTC whatever the zone was: 2023-05-04T10:00:00+02:00 becomes 08:00:00 on the same
    // day.
    return d.toUTC();
}

// Writes the one form with Z that internetDate reads back; fractions of a second are dropped.
QString internetText(const QDateTime& d) { return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

// Plain http carries the access key's name, signed requests and the footage
// in the clear: it is taken only for this computer's own address.
bool loopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl::host gives an IPv6 address without its square brackets, so the bare form is the one to
    // compare with.
    if (host == QStringLiteral("::1"))
        return true;
    // The whole 127 block is loopback, not just 127.0.0.1. The anchors keep out a name that merely
    // begins that way, such as 127.0.0.1.example.
    static const QRegularExpression v4(QStringLiteral("^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = v4.match(host);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 3; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

// Collects the members without judging them; parse checks the kind, the endpoint and the bucket
// afterwards. An entry with no kind counts as "s3", so it passes the kind check.
DropletFile::Remote readRemote(const json& o)
{
    DropletFile::Remote r;
    r.kind = text(o, "kind", QStringLiteral("s3"));
    r.label = text(o, "label");
    r.endpoint = text(o, "endpoint");
    r.region = text(o, "region");
    r.bucket = text(o, "bucket");
    r.prefix = text(o, "prefix");
    r.pathStyle = flag(o, "pathStyle");
    return r;
}

// Must write the same member names that readRemote looks up, or a written droplet loses that
// setting when it is read again.
json remoteJson(const DropletRemote& r)
{
    return json{{"kind", utf8(r.kind)},     {"label", utf8(r.label)},   {"endpoint", utf8(r.endpoint)},
                {"region", utf8(r.region)}, {"bucket", utf8(r.bucket)}, {"prefix", utf8(r.prefix)},
                {"pathStyle", r.pathStyle}};
}

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Looks only for a file of the right name and does not parse it, so a droplet whose JSON is
// damaged can still be replaced by writeBundle.
bool holdsDroplet(const QString& folder)
{
    const QFileInfo json(folder + u'/' + QLatin1String(DropletFile::jsonName));
    return json.isFile();
}

} // namespace

// The member names that make parse refuse a cloud entry. They are matched exactly, letter case
// included, so both accessKeyID and accessKeyId are listed.
const QStringList& DropletFile::secretKeyNames()
{
    static const QStringList names{QStringLiteral("accessKeyID"), QStringLiteral("accessKeyId"),
                                   QStringLiteral("secretAccessKey"), QStringLiteral("secret"),
                                   QStringLiteral("sessionToken"), QStringLiteral("token"),
                                   QStringLiteral("password"), QStringLiteral("key")};
    return names;
}

// The detail is set into the middle of a sentence and the full stop is added here, so whoever
// makes an error passes a fragment without one, such as "no bucket is named".
QString DropletError::message() const
{
    switch (kind) {
    case Kind::newerFormat:
        return QStringLiteral("This droplet was made by a newer Tolvane (format %1; this app reads format %2) — update "
                              "Tolvane to use it.")
            .arg(found)
            .arg(known);
    case Kind::notADroplet:
        return QStringLiteral("This isn't an Tolvane droplet — ") + detail + u'.';
    case Kind::destinationCount:
        // For destinationCount, found is the number of destinations: 0 gets its own advice, while
        // 3 reads "names 3 destinations".
        if (found == 0)
            return QStringLiteral("This droplet names no destination · make a new one from the deck with a drive seated.");
        return QStringLiteral("This droplet names %1 destinations · this Tolvane runs a droplet with one or two · make a "
                              "new one from the deck.")
            .arg(found);
    case Kind::writeFailed:
        return QStringLiteral("The droplet could not be saved — ") + detail + u'.';
    case Kind::cloudUnsupported:
        return QStringLiteral("This droplet's cloud destination isn't one this Tolvane can use — ") + detail + u'.';
    case Kind::cloudAddress:
        return QStringLiteral("This droplet's cloud address can't be used — ") + detail +
               QStringLiteral(". Make a new one from the deck.");
    case Kind::versionMissing:
        return QStringLiteral(
            "This droplet has no format version — it can't be read safely. Make a new one from the deck.");
    case Kind::cloudOnly:
        return QStringLiteral("This droplet delivers only to the cloud · Tolvane always makes a local copy too — make a "
                              "new one from the deck with a drive seated.");
    case Kind::secretInDroplet:
        return QStringLiteral("This droplet carries a cloud key inside it · Tolvane never reads keys from a droplet — "
                              "make a new one; each computer keeps its own keys.");
    case Kind::cloudInVersion1:
        return QStringLiteral("This droplet names a cloud destination but says it is format 1 — it can't be read "
                              "safely. Make a new one from the deck.");
    }
    // Reached only by a value outside the listed kinds. With no default branch, the compiler can
    // warn when a new kind has no text.
    return {};
}

DropletResult<DropletFile> DropletFile::read(const QString& location)
{
    const QFileInfo info(location);
    if (!info.exists())
        return std::unexpected(DropletError::notADroplet(QStringLiteral("nothing is at ") + info.fileName()));
    // The location may be the droplet's folder or the JSON file itself.
    const QString file = info.isDir() ? location + u'/' + QLatin1String(jsonName) : location;
    const auto noDroplet = [] {
        return std::unexpected(DropletError::notADroplet(QStringLiteral("it has no droplet.json inside")));
    };
    const auto notPlain = [] {
        return std::unexpected(DropletError::notADroplet(QStringLiteral("its droplet.json isn't a plain file")));
    };
    const auto tooLarge = [] {
        return std::unexpected(DropletError::notADroplet(QStringLiteral("its droplet.json is too large to be a droplet")));
    };
    // A plain file only, never through a link: a pipe would hold the
    // program before any window shows, and a device never ends.
    const int fd = ::open(PathText::native(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // ELOOP is what O_NOFOLLOW gives for a link, and ENXIO comes from opening a socket, for
    // example. Other failures, a refused permission among them, are told as no droplet.json.
    if (fd < 0)
        return errno == ELOOP || errno == ENXIO ? notPlain() : noDroplet();
    // Closes the descriptor on every return below, so no early exit has to remember it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asks the open descriptor, not the path, so the file that is checked is the very one that is
    // read even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return noDroplet();
    if (!S_ISREG(st.st_mode))
        return notPlain();
    if (st.st_size > largestJson)
        return tooLarge();
    // The size may be stale or not told (a file of the kernel's own says 0):
    // no more than the limit is ever read.
    QByteArray bytes(largestJson + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return fewer bytes than asked, so it goes on until the end of the file or a
    // full buffer. A read interrupted by a signal is simply repeated.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return noDroplet();
        if (n == 0)
            break;
        got += n;
    }
    // The buffer's one extra byte tells the cases apart: a file of exactly largestJson bytes
    // passes, while one byte more fills the buffer and is refused.
    if (got > largestJson)
        return tooLarge();
    // Cuts off the part of the buffer that was never filled; it was left uninitialized.
    bytes.truncate(got);
    return parse(bytes);
}

DropletResult<DropletFile> DropletFile::parse(const QByteArray& bytes)
{
    // Only the value is moved out; read.cutUnder is still needed further down, for the naming.
    JsonDepth::Parsed read = JsonDepth::parse(bytes.constData(), bytes.constData() + bytes.size());
    json doc = std::move(read.value);
    // A list is valid JSON of the wrong shape and gets the next message; a bare number or string
    // is refused here.
    if (doc.is_discarded() || !(doc.is_object() || doc.is_array()))
        return std::unexpected(DropletError::notADroplet(QStringLiteral("its droplet.json isn't valid JSON")));
    if (!doc.is_object())
        return std::unexpected(DropletError::notADroplet(QStringLiteral("its droplet.json isn't a record")));
    // The version is judged before any other member, so a droplet in a later format is reported as
    // newer and not as broken. A version written as 2.0 or "2" is not an integer and counts as
    // missing.
    const auto version = doc.find("formatVersion");
    if (version == doc.end() || !version->is_number_integer())
        return std::unexpected(DropletError::of(DropletError::Kind::versionMissing));
    // An unsigned value above the signed range is capped. Converted directly it would turn
    // negative and slip under the newest-format check.
    const qint64 format = version->is_number_unsigned() ? qint64(std::min<quint64>(version->get<quint64>(), quint64(INT64_MAX)))
                                                        : version->get<qint64>();
    if (format > newestFormatVersion)
        return std::unexpected(DropletError::newerFormat(format, newestFormatVersion));

    // From here to the destinations nothing is refused: a member that is absent or of the wrong
    // type takes its default.
    DropletFile d;
    d.formatVersion = format;
    d.createdBy = text(doc, "createdBy");
    d.createdAt = internetDate(text(doc, "createdAt"));
    d.name = text(doc, "name");
    d.tier = text(doc, "tier", QStringLiteral("pro"));
    // Only the exact word "auto" turns on advancing; an unknown or absent mode means a single run.
    d.sessionMode = text(doc, "sessionMode") == QStringLiteral("auto") ? SessionMode::autoAdvance : SessionMode::single;
    d.unwrap = flag(doc, "unwrap");
    d.madeOn = text(doc, "madeOn");
    if (const auto report = doc.find("report"); report != doc.end() && report->is_object()) {
        d.report.mode = text(*report, "mode", QStringLiteral("pdf"));
        d.report.picons = text(*report, "picons", QStringLiteral("small"));
        d.report.ascMHL = flag(*report, "ascMHL");
        d.report.mhl = flag(*report, "mhl");
    }
    // A naming cut short at its depth is not the naming the droplet was
    // made with: none is taken.
    if (const auto naming = doc.find("renamer");
        naming != doc.end() && naming->is_object() && !naming->empty() && !read.cutUnder.contains("renamer")) {
        // nlohmann keeps object keys sorted, so the compact dump is sorted too.
        try {
            d.renamer = QByteArray::fromStdString(naming->dump(-1, ' ', false, json::error_handler_t::strict));
        } catch (const json::exception&) {
            d.renamer.reset();
        }
    }
    // All or nothing: one entry that isn't a record leaves the list empty, so the droplet is
    // refused below. Skipping just that entry would turn a droplet for two copies into one for a
    // single copy.
    if (const auto list = doc.find("destinations"); list != doc.end() && list->is_array()) {
        bool allObjects = true;
        for (const json& e : *list)
            allObjects = allObjects && e.is_object();
        if (allObjects)
            for (const json& e : *list)
                d.destinations.push_back({text(e, "name"), text(e, "path"), text(e, "volumeUUID"),
                                          relativeIn(e)});
    }

    if (const auto cloud = doc.find("remote"); cloud != doc.end() && cloud->is_array() && !cloud->empty()) {
        bool allObjects = true;
        for (const json& e : *cloud)
            allObjects = allObjects && e.is_object();
        if (allObjects) {
            if (format != 2)
                return std::unexpected(DropletError::of(DropletError::Kind::cloudInVersion1));
            // Every entry is searched before the buckets are counted, so a key in a second entry
            // is reported as a key and not as one bucket too many.
            for (const json& e : *cloud)
                for (const QString& secret : secretKeyNames())
                    if (e.contains(utf8(secret)))
                        return std::unexpected(DropletError::of(DropletError::Kind::secretInDroplet));
            if (cloud->size() > 1)
                return std::unexpected(DropletError::cloudUnsupported(
                    QStringLiteral("it names %1 buckets; this Tolvane delivers to one").arg(cloud->size())));
            const Remote r = readRemote(cloud->front());
            if (r.kind != QStringLiteral("s3"))
                return std::unexpected(DropletError::cloudUnsupported(QStringLiteral("kind “") + r.kind + u'”'));
            const QUrl url(r.endpoint);
            const QString scheme = url.scheme();
            if (r.endpoint.isEmpty() || !url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) ||
                url.host().isEmpty())
                return std::unexpected(DropletError::cloudAddress(QStringLiteral("the endpoint isn't a web address")));
            if (scheme == QStringLiteral("http") && !loopbackHost(url.host()))
                return std::unexpected(DropletError::cloudAddress(
                    QStringLiteral("its endpoint sends plain http to another computer; only https is used for that")));
            if (r.bucket.isEmpty())
                return std::unexpected(DropletError::cloudAddress(QStringLiteral("no bucket is named")));
            d.remote = {r};
            // Asked before the general count below, which would otherwise say only that there is
            // no destination.
            if (d.destinations.empty())
                return std::unexpected(DropletError::of(DropletError::Kind::cloudOnly));
        }
    }
    if (d.destinations.empty() || d.destinations.size() > 2)
        return std::unexpected(DropletError::destinationCount(qint64(d.destinations.size())));
    return d;
}

// Worked out from the content, not from the formatVersion that was read. A cloud destination or a
// destination without a path needs format 2; a droplet read as format 2 with full paths and no
// cloud is written as 1.
qint64 DropletFile::writtenFormatVersion() const
{
    if (!remote.empty())
        return 2;
    for (const Destination& dest : destinations)
        if (dest.path.isEmpty())
            return 2;
    return 1;
}

// Compact, with the members in sorted order, so equal remotes give equal bytes.
QByteArray remoteRecord(const DropletRemote& remote) { return QByteArray::fromStdString(remoteJson(remote).dump()); }

// The time given is used only when createdAt is empty, so writing a droplet again keeps its first
// date.
DropletResult<QByteArray> DropletFile::encode(const QDateTime& now) const
{
    json doc = json::object();
    doc["formatVersion"] = writtenFormatVersion();
    doc["createdBy"] = utf8(createdBy);
    doc["createdAt"] = utf8(internetText(createdAt.value_or(now)));
    doc["name"] = utf8(name);
    doc["tier"] = utf8(tier);
    doc["sessionMode"] = sessionMode == SessionMode::autoAdvance ? "auto" : "single";
    json list = json::array();
    for (const Destination& dest : destinations) {
        json entry = {{"name", utf8(dest.name)}, {"path", utf8(dest.path)}, {"volumeUUID", utf8(dest.volumeUUID)}};
        // Written beside the full path, which older readers go on using.
        if (dest.relativePath)
            entry["relativePath"] = utf8(*dest.relativePath);
        list.push_back(entry);
    }
    doc["destinations"] = list;
    doc["unwrap"] = unwrap;
    doc["report"] = {{"mode", utf8(report.mode)}, {"picons", utf8(report.picons)}, {"ascMHL", report.ascMHL},
                     {"mhl", report.mhl}};
    json naming = json::object();
    if (renamer) {
        json parsed = JsonDepth::parseWhole(*renamer);
        if (!parsed.is_discarded() && parsed.is_object())
            naming = parsed;
    }
    // Without a naming this writes an empty record, which parse takes as no naming.
    doc["renamer"] = naming;
    if (!madeOn.isEmpty())
        doc["madeOn"] = utf8(madeOn);
    if (!remote.empty()) {
        if (destinations.empty())
            return std::unexpected(DropletError::of(DropletError::Kind::cloudOnly));
        if (remote.size() > 1)
            return std::unexpected(
                DropletError::cloudUnsupported(QStringLiteral("%1 buckets; this Tolvane delivers to one").arg(remote.size())));
        // The explicit array keeps a single bucket a list, the only shape parse reads a remote
        // from.
        doc["remote"] = json::array({remoteJson(remote.front())});
    }
    if (destinations.empty() || destinations.size() > 2)
        return std::unexpected(DropletError::destinationCount(qint64(destinations.size())));
    try {
        // The strict handler throws on text that isn't valid UTF-8; the exception ends here as a
        // writeFailed error.
        return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::strict)) + '\n';
    } catch (const json::exception& e) {
        return std::unexpected(DropletError::writeFailed(QString::fromUtf8(e.what())));
    }
}

DropletResult<void> DropletFile::writeBundle(const QString& bundle, const std::optional<QByteArray>& icon,
                                             const QDateTime& now) const
{
    // Encoding comes first, so a droplet that breaks a rule fails before anything on the disk is
    // touched.
    const auto bytes = encode(now);
    if (!bytes)
        return std::unexpected(bytes.error());

    const QFileInfo place(bundle);
    const QString absolute = place.absoluteFilePath();
    // Only an earlier droplet is ever replaced: a folder of footage, a file or
    // a link that happens to carry the name stays exactly as it is.
    const bool replacing = place.exists() || place.isSymLink();
    // The link test stands apart because exists() follows links and is false for one that points
    // nowhere.
    if (replacing && (place.isSymLink() || !place.isDir() || !holdsDroplet(absolute)))
        return std::unexpected(DropletError::writeFailed(QStringLiteral("something that isn't a droplet is already at ") +
                                                         place.fileName()));
    const QString parent = place.absolutePath();
    if (!QDir().mkpath(parent))
        return std::unexpected(DropletError::writeFailed(QStringLiteral("the folder ") + parent +
                                                         QStringLiteral(" could not be made")));
    // Both working names are hidden siblings of the target, which keeps the renames within one
    // folder. The random token keeps them apart from another write's leftovers.
    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString fresh = parent + QStringLiteral("/.") + place.fileName() + QStringLiteral(".tolvnew-") + token;
    const QString aside = parent + QStringLiteral("/.") + place.fileName() + QStringLiteral(".tolvold-") + token;
    auto cleanUp = [&] { QDir(fresh).removeRecursively(); };
    if (!QDir().mkdir(fresh))
        return std::unexpected(DropletError::writeFailed(QStringLiteral("the folder ") + parent +
                                                         QStringLiteral(" cannot be written")));
    if (auto w = AtomicFile::write(fresh + u'/' + QLatin1String(jsonName), *bytes); !w) {
        cleanUp();
        return std::unexpected(DropletError::writeFailed(w.error().message));
    }
    if (icon) {
        if (auto w = AtomicFile::write(fresh + u'/' + QLatin1String(iconName), *icon); !w) {
            cleanUp();
            return std::unexpected(DropletError::writeFailed(w.error().message));
        }
    }
    // The old droplet has to step aside first, since a rename that never replaces cannot land on a
    // taken name.
    if (replacing && renameNoReplace(absolute, aside) != 0) {
        // Saved before cleanUp, whose own file calls may change errno.
        const int error = errno;
        cleanUp();
        return std::unexpected(DropletError::writeFailed(systemText(error)));
    }
    if (renameNoReplace(fresh, absolute) != 0) {
        const int error = errno;
        // Puts the earlier droplet back under its name. This too refuses to replace, so whatever
        // has taken the name meanwhile stays.
        if (replacing)
            (void)renameNoReplace(aside, absolute);
        cleanUp();
        return std::unexpected(DropletError::writeFailed(systemText(error)));
    }
    // The old droplet is deleted only once the new one stands in its place.
    if (replacing)
        QDir(aside).removeRecursively();
    return {};
}

} // namespace tolvane::app
