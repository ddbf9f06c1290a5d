#include "papers/MHLWriter.h"

#include "foundation/FolderListing.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "papers/HostInfo.h"
#include "papers/PaperFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

namespace tolvane::MHLWriter {

namespace {

const QString nl = QStringLiteral("\n");

// Characters XML 1.0 cannot carry are dropped from free text (names of the
// user and the machine); a file's path is never altered, its entry is left
// out instead.
QString xmlClean(const QString& text)
{
    if (isXmlText(text))
        return text;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        if (isXmlText(QString(c)))
            out.append(c);
    }
    return out;
}

// Text inside an attribute: a quotation mark would end the value early.
QString escapeAttribute(const QString& text)
{
    QString out = escape(xmlClean(text));
    out.replace(QChar(u'"'), QStringLiteral("&quot;"));
    return out;
}

std::vector<Entry> writable(const std::vector<Entry>& entries, const QString& folder)
{
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (const Entry& e : entries) {
        if (isXmlText(e.relativePath) && !e.relativePath.isEmpty()) {
            kept.push_back(e);
            continue;
        }
        TPLog::runError(QStringLiteral("mhl entry left out at %1: the name “%2” holds characters a hash list cannot carry")
                            .arg(folder, TPLog::escapeControls(e.relativePath)));
    }
    return kept;
}

QStringList namesIn(const QString& folder, bool* listed)
{
    auto names = FolderListing::names(folder);
    *listed = names.has_value();
    return names.value_or(QStringList());
}

const QRegularExpression& generationPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4,})(_.+)?\\.mhl$"));
    return pattern;
}

// The number a generation's file name carries; none for other names. A
// number too long to hold reads as the largest one, so nothing is counted
// below it.
std::optional<qint64> generationNumber(const QString& name)
{
    const auto m = generationPattern().match(name);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = m.captured(1).toLongLong(&ok);
    return ok ? number : std::numeric_limits<qint64>::max();
}

} // namespace

Creator Creator::current()
{
    QString computer = HostInfo::computerName();
    if (computer.isEmpty())
        computer = QStringLiteral("localhost");
    return Creator{HostInfo::userName(), computer, HostInfo::appVersion(), HostInfo::appBuild()};
}

QString escape(const QString& text)
{
    QString out = text;
    out.replace(QChar(u'&'), QStringLiteral("&amp;"));
    out.replace(QChar(u'<'), QStringLiteral("&lt;"));
    out.replace(QChar(u'>'), QStringLiteral("&gt;"));
    // A raw carriage return reaches every XML reader as a line feed: the
    // name would read back as another file's.
    out.replace(QChar(u'\r'), QStringLiteral("&#13;"));
    return out;
}

bool isXmlText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            return false;
        }
        if (QChar::isLowSurrogate(u))
            return false;
        if (u == 0x9 || u == 0xA || u == 0xD)
            continue;
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

QString composeV11(const std::vector<Entry>& entries, const Creator& creator, const QDateTime& started,
                   const QDateTime& finished, const std::function<QDateTime(const Entry&)>& modified)
{
    const QString finishedText = DateText::iso8601(finished);
    const QString user = escape(xmlClean(creator.user));
    QString t;
    t += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + nl;
    t += QStringLiteral("<hashlist version=\"1.1\">") + nl;
    t += QStringLiteral("  <creatorinfo>") + nl;
    t += QStringLiteral("    <name>") + user + QStringLiteral("</name>") + nl;
    t += QStringLiteral("    <username>") + user + QStringLiteral("</username>") + nl;
    t += QStringLiteral("    <hostname>") + escape(xmlClean(creator.computer)) + QStringLiteral("</hostname>") + nl;
    t += QStringLiteral("    <tool>Tolvane ") + escape(xmlClean(creator.version)) + QStringLiteral(" (build ")
         + escape(xmlClean(creator.build)) + QStringLiteral(")</tool>") + nl;
    t += QStringLiteral("    <startdate>") + DateText::iso8601(started) + QStringLiteral("</startdate>") + nl;
    t += QStringLiteral("    <finishdate>") + finishedText + QStringLiteral("</finishdate>") + nl;
    t += QStringLiteral("  </creatorinfo>") + nl;
    for (const Entry& e : entries) {
        if (!isXmlText(e.relativePath) || e.relativePath.isEmpty())
            continue;
        t += QStringLiteral("  <hash>") + nl;
        t += QStringLiteral("    <file>") + escape(e.relativePath) + QStringLiteral("</file>") + nl;
        t += QStringLiteral("    <size>") + QString::number(e.sizeBytes) + QStringLiteral("</size>") + nl;
        // Readers of v1.1 require the element; the finish time stands in
        // only when neither the card file nor the copy can tell.
        QDateTime when = modified ? modified(e) : QDateTime();
        if (!when.isValid())
            when = finished;
        t += QStringLiteral("    <lastmodificationdate>") + DateText::iso8601(when)
             + QStringLiteral("</lastmodificationdate>") + nl;
        if (!e.deliveryHex.isEmpty() && e.deliveryKind == HashKind::md5)
            t += QStringLiteral("    <md5>") + escape(e.deliveryHex) + QStringLiteral("</md5>") + nl;
        if (!e.deliveryHex.isEmpty() && e.deliveryKind == HashKind::xxh64)
            t += QStringLiteral("    <xxhash64be>") + escape(e.deliveryHex) + QStringLiteral("</xxhash64be>") + nl;
        t += QStringLiteral("    <xxhash64be>") + escape(e.hashHex) + QStringLiteral("</xxhash64be>") + nl;
        t += QStringLiteral("    <hashdate>") + (e.hashedAt ? DateText::iso8601(*e.hashedAt) : finishedText)
             + QStringLiteral("</hashdate>") + nl;
        t += QStringLiteral("  </hash>") + nl + nl;
    }
    t += QStringLiteral("</hashlist>") + nl;
    return t;
}

std::optional<QString> write(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                             const QString& reportName, const QDateTime& started, const QDateTime& finished)
{
    return write(drive, folder, entries, reportName, started, finished, Creator::current());
}

std::optional<QString> write(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                             const QString& reportName, const QDateTime& started, const QDateTime& finished,
                             const Creator& creator)
{
    if (entries.empty())
        return std::nullopt;
    const std::vector<Entry> kept = writable(entries, folder);
    const auto modified = [&](const Entry& e) -> QDateTime {
        if (!e.sourcePath.isEmpty())
            if (const auto when = PaperFile::modificationTime(e.sourcePath))
                return *when;
        if (const auto copy = PathText::safeJoin(folder, e.relativePath))
            if (const auto when = PaperFile::modificationTime(*copy))
                return *when;
        return {};
    };
    const QString text = composeV11(kept, creator, started, finished, modified);
    const QString wanted = PathText::appending(folder, reportName + QStringLiteral(".mhl"));
    const auto written = PaperFile::fileUnderFreeNameOf(drive, wanted, text.toUtf8());
    if (!written) {
        TPLog::runError(QStringLiteral("mhl write failed at %1: %2").arg(wanted, written.error().message));
        return std::nullopt;
    }
    if (!written->flushed)
        TPLog::runError(QStringLiteral("mhl flush failed at %1 — the paper rides the journal alone")
                            .arg(written->path));
    return written->path;
}

std::vector<QString> ascIgnorePatterns()
{
    // A reader walks the folder it was given and matches each full path; a
    // pattern with a "/" inside is tied to where that walk began, which is
    // seldom the history's root. "**/" lets the receipts match at any depth.
    return {
        QStringLiteral(".DS_Store"),
        QStringLiteral("ascmhl"),
        QStringLiteral("ascmhl/"),
        QStringLiteral("TP-*.mhl"),                       // the MHL v1.1 manifests of each run
        QStringLiteral("Tolvane Manifest*.txt"),          // a live manifest of a run in progress or cut short
        QStringLiteral("**/Reports/TP-*"),                // receipts and printed reports
        QStringLiteral("**/Reports/Tolvane Receipt*.txt"),
        QStringLiteral(".*.paper.tmp"),                   // a paper being written
        QStringLiteral("*.tolv"),                         // a copy still being verified
    };
}

namespace {

// One gitignore-style pattern as a regular expression over a "/"-separated
// path, translated the way the history's readers translate it: a pattern
// without an inner "/" matches at any depth, "**" spans folders, "*" and "?"
// stay inside one name, and a pattern that matches a folder covers
// everything inside it.
QString wildmatchExpression(const QString& pattern)
{
    QStringList segments = pattern.split(QChar(u'/'));
    if (segments.first().isEmpty())
        segments.removeFirst(); // a leading "/" ties the pattern to the root
    else if (segments.size() == 1 || (segments.size() == 2 && segments[1].isEmpty()))
        if (segments.first() != u"**")
            segments.prepend(QStringLiteral("**"));
    if (segments.size() > 1 && segments.last().isEmpty())
        segments.last() = QStringLiteral("**"); // a trailing "/": what the folder holds
    QString expression = QStringLiteral("^");
    bool needSlash = false;
    const qsizetype last = segments.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const QString& segment = segments.at(i);
        if (segment == u"**") {
            if (i == 0 && i == last) {
                expression += QStringLiteral(".+");
            } else if (i == 0) {
                expression += QStringLiteral("(?:.+/)?");
                needSlash = false;
            } else if (i == last) {
                expression += QStringLiteral("/.*");
            } else {
                expression += QStringLiteral("(?:/.+)?");
                needSlash = true;
            }
            continue;
        }
        if (needSlash)
            expression += QChar(u'/');
        for (const QChar c : segment) {
            if (c == u'*')
                expression += QStringLiteral("[^/]*");
            else if (c == u'?')
                expression += QStringLiteral("[^/]");
            else
                expression += QRegularExpression::escape(QString(c));
        }
        if (i == last)
            expression += QStringLiteral("(?:/.*)?");
        needSlash = true;
    }
    return expression + QStringLiteral("$");
}

const std::vector<QRegularExpression>& ignoreExpressions()
{
    static const std::vector<QRegularExpression> expressions = [] {
        std::vector<QRegularExpression> out;
        for (const QString& pattern : ascIgnorePatterns())
            out.emplace_back(wildmatchExpression(pattern));
        return out;
    }();
    return expressions;
}

// An entry the history's readers skip is left out rather than recorded:
// recorded, it would read to them as a missing file.
std::vector<Entry> ascWritable(const std::vector<Entry>& entries, const QString& folder)
{
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (const Entry& e : entries) {
        if (!isAscIgnored(e.relativePath)) {
            kept.push_back(e);
            continue;
        }
        TPLog::runError(QStringLiteral("ASC mhl entry left out at %1: “%2” is a name every reader of the history skips")
                       .arg(folder, TPLog::escapeControls(e.relativePath)));
    }
    return kept;
}

bool sameHex(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool isAscIgnored(const QString& relativePath)
{
    const auto& expressions = ignoreExpressions();
    return std::any_of(expressions.begin(), expressions.end(),
                       [&](const QRegularExpression& e) { return e.match(relativePath).hasMatch(); });
}

namespace {

// Adds what from records where into knows nothing yet: the first value of
// each kind stays the one recorded.
void keepFirst(RecordedHashes& into, const RecordedHashes& from)
{
    for (const auto& [path, recorded] : from) {
        Recorded& r = into[path];
        if (r.xxh64.isEmpty())
            r.xxh64 = recorded.xxh64;
        if (r.md5.isEmpty())
            r.md5 = recorded.md5;
    }
}

// Streamed, so a generation of any length costs one pass and only what it
// records is held.
bool readGenerationFrom(QXmlStreamReader& xml, RecordedHashes& into)
{
    RecordedHashes found;
    bool sawRoot = false;
    int depth = 0;
    QString path;
    std::vector<std::pair<QString, QString>> hashes; // kind, value
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringView name = xml.name();
            if (depth == 1) {
                if (name != u"hashlist")
                    return false;
                sawRoot = true;
            } else if (depth == 3 && name == u"hash") {
                path.clear();
                hashes.clear();
            } else if (depth == 4 && name == u"path") {
                path = xml.readElementText();
                --depth;
            } else if (depth == 4 && (name == u"xxh64" || name == u"md5")) {
                const QString kind = name.toString();
                hashes.emplace_back(kind, xml.readElementText().trimmed().toLower());
                --depth;
            }
        } else if (xml.isEndElement()) {
            if (depth == 3 && xml.name() == u"hash" && !path.isEmpty()) {
                Recorded& r = found[path];
                for (const auto& [kind, value] : hashes) {
                    QString& slot = kind == u"xxh64" ? r.xxh64 : r.md5;
                    if (slot.isEmpty())
                        slot = value;
                }
            }
            --depth;
        }
    }
    if (xml.hasError() || !sawRoot)
        return false;
    keepFirst(into, found);
    return true;
}

} // namespace

bool readGeneration(const QString& text, RecordedHashes& into)
{
    QXmlStreamReader xml(text);
    return readGenerationFrom(xml, into);
}

RecordedHashes recordedHashes(const QString& folder)
{
    const QString history = PathText::appending(folder, QStringLiteral("ascmhl"));
    RecordedHashes recorded;
    bool listed = false;
    std::map<qint64, std::vector<QString>> generations; // oldest first, as readers order them
    for (const QString& name : namesIn(history, &listed))
        if (const auto number = generationNumber(name))
            generations[*number].push_back(name);
    for (auto& [number, names] : generations) {
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            const QString path = PathText::appending(history, name);
            const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct stat st {};
            QFile file;
            const bool opened = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                                && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
            if (!opened && fd >= 0)
                ::close(fd);
            QXmlStreamReader xml(&file);
            // A damaged generation costs only its own records, which no
            // reader can trust either.
            if (!opened || !readGenerationFrom(xml, recorded))
                TPLog::runError(QStringLiteral("ASC mhl generation unreadable at %1 — its hashes are not compared").arg(path));
        }
    }
    return recorded;
}

QString hashAction(const QString& recorded, const QString& now)
{
    if (recorded.isEmpty())
        return QStringLiteral("original");
    return sameHex(recorded, now) ? QStringLiteral("verified") : QStringLiteral("failed");
}

QString composeASC(const std::vector<Entry>& entries, const Creator& creator, const QDateTime& date,
                   const RecordedHashes& recorded)
{
    const QString iso = DateText::iso8601(date);
    QString t;
    t += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + nl;
    t += QStringLiteral("<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">") + nl;
    t += QStringLiteral("  <creatorinfo>") + nl;
    t += QStringLiteral("    <creationdate>") + iso + QStringLiteral("</creationdate>") + nl;
    t += QStringLiteral("    <hostname>") + escape(xmlClean(creator.computer)) + QStringLiteral("</hostname>") + nl;
    t += QStringLiteral("    <tool version=\"") + escapeAttribute(creator.version) + QStringLiteral("\">Tolvane</tool>")
         + nl;
    t += QStringLiteral("    <author>") + escape(xmlClean(creator.user)) + QStringLiteral("</author>") + nl;
    t += QStringLiteral("  </creatorinfo>") + nl;
    t += QStringLiteral("  <processinfo>") + nl;
    t += QStringLiteral("    <process>transfer</process>") + nl;
    t += QStringLiteral("    <ignore>") + nl;
    for (const QString& pattern : ascIgnorePatterns())
        t += QStringLiteral("      <pattern>") + escape(pattern) + QStringLiteral("</pattern>") + nl;
    t += QStringLiteral("    </ignore>") + nl;
    t += QStringLiteral("  </processinfo>") + nl;
    t += QStringLiteral("  <hashes>") + nl;
    const Recorded none;
    for (const Entry& e : entries) {
        if (!isXmlText(e.relativePath) || e.relativePath.isEmpty() || isAscIgnored(e.relativePath))
            continue;
        const auto known = recorded.find(e.relativePath);
        const Recorded& before = known == recorded.end() ? none : known->second;
        const auto hashLine = [&](const QString& kind, const QString& was, const QString& value) {
            return QStringLiteral("      <") + kind + QStringLiteral(" action=\"") + hashAction(was, value)
                   + QStringLiteral("\" hashdate=\"") + (e.hashedAt ? DateText::iso8601(*e.hashedAt) : iso)
                   + QStringLiteral("\">") + escape(xmlClean(value))
                   + QStringLiteral("</") + kind + QStringLiteral(">") + nl;
        };
        t += QStringLiteral("    <hash>") + nl;
        t += QStringLiteral("      <path size=\"") + QString::number(e.sizeBytes) + QStringLiteral("\">")
             + escape(e.relativePath) + QStringLiteral("</path>") + nl;
        // v2.0 knows md5 but no big-endian xxHash64 element and no SHA-256:
        // those delivery hashes stay in the receipt and the v1.1 list.
        if (!e.deliveryHex.isEmpty() && e.deliveryKind == HashKind::md5)
            t += hashLine(QStringLiteral("md5"), before.md5, e.deliveryHex);
        t += hashLine(QStringLiteral("xxh64"), before.xxh64, e.hashHex);
        t += QStringLiteral("    </hash>") + nl + nl;
    }
    t += QStringLiteral("  </hashes>") + nl;
    t += QStringLiteral("</hashlist>") + nl;
    return t;
}

QString generationName(int generation, const QString& folderName, const QDateTime& date)
{
    // The folder name becomes part of one file name: separators and the
    // characters FAT and exFAT refuse would send the write elsewhere or fail it.
    // The name is also written into the chain file, so what XML cannot carry
    // (a lone surrogate, U+FFFE, U+FFFF) goes the same way.
    QString safe;
    for (qsizetype i = 0; i < folderName.size(); ++i) {
        const QChar c = folderName.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < folderName.size() && folderName.at(i + 1).isLowSurrogate()) {
            safe.append(c);
            safe.append(folderName.at(++i));
        } else if (u < 0x20 || u == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c) || !isXmlText(QString(c))) {
            safe.append(QChar(u'-'));
        } else {
            safe.append(c);
        }
    }
    const QString number = QStringLiteral("%1").arg(generation, 4, 10, QLatin1Char('0'));
    const QString when = DateText::format(date, QStringLiteral("yyyy-MM-dd_HHmmss"), QTimeZone::systemTimeZone());
    // One file name holds at most 255 bytes: a long folder name is shortened
    // (never inside a surrogate pair) rather than losing the generation.
    const qsizetype fixed = (number + QStringLiteral("__") + when + QStringLiteral(".mhl")).toUtf8().size();
    while (!safe.isEmpty() && fixed + safe.toUtf8().size() > 255)
        safe.chop(safe.size() >= 2 && safe.back().isLowSurrogate() && safe.at(safe.size() - 2).isHighSurrogate() ? 2 : 1);
    return number + QStringLiteral("_") + safe + QStringLiteral("_") + when + QStringLiteral(".mhl");
}

namespace {

// The digest is one big-endian number; dividing it by 58 again and again
// gives its base-58 digits from the lowest up.
QString c4Text(const std::array<unsigned char, 64>& digest)
{
    static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::array<unsigned char, 64> number = digest;
    QString digits(88, QChar(u'1'));
    for (int place = 87; place >= 0; --place) {
        unsigned remainder = 0;
        for (unsigned char& byte : number) {
            const unsigned value = (remainder << 8) | byte;
            byte = static_cast<unsigned char>(value / 58);
            remainder = value % 58;
        }
        digits[place] = QChar::fromLatin1(alphabet[remainder]);
    }
    return QStringLiteral("c4") + digits;
}

struct DigestCloser {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

QString c4Id(const QByteArray& bytes)
{
    std::array<unsigned char, 64> digest {};
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest.data(), &length, EVP_sha512(), nullptr) != 1
        || length != 64)
        return {};
    return c4Text(digest);
}

std::optional<QString> c4IdOfFile(const QString& path)
{
    // Streamed: a generation file of any size is identified without being
    // held in memory.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) == 1;
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            ok = EVP_DigestUpdate(context.get(), buffer.data(), size_t(n)) == 1;
    }
    ::close(fd);
    std::array<unsigned char, 64> digest {};
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 64)
        return std::nullopt;
    return c4Text(digest);
}

QString composeChain(const std::vector<ChainLink>& links)
{
    QString t;
    t += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + nl;
    t += QStringLiteral("<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">") + nl;
    for (const ChainLink& link : links) {
        t += QStringLiteral("  <hashlist sequencenr=\"") + QString::number(link.sequence) + QStringLiteral("\">") + nl;
        t += QStringLiteral("    <path>") + escape(link.path) + QStringLiteral("</path>") + nl;
        // The ID comes back from an existing chain as its reader decoded it:
        // written as read, an "&" in it would leave a file no reader takes.
        t += QStringLiteral("    <c4>") + escape(link.c4) + QStringLiteral("</c4>") + nl;
        t += QStringLiteral("  </hashlist>") + nl;
    }
    t += QStringLiteral("</ascmhldirectory>") + nl;
    return t;
}

std::optional<std::vector<ChainLink>> parseChain(const QString& text)
{
    QXmlStreamReader xml(text);
    std::vector<ChainLink> links;
    bool sawRoot = false;
    ChainLink current;
    QString field;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (!sawRoot) {
                if (name != u"ascmhldirectory")
                    return std::nullopt;
                sawRoot = true;
            } else if (name == u"hashlist") {
                current = ChainLink{};
                bool ok = false;
                current.sequence = xml.attributes().value(QStringLiteral("sequencenr")).toInt(&ok);
                if (!ok)
                    return std::nullopt;
            } else if (name == u"path" || name == u"c4") {
                field = name.toString();
                const QString value = xml.readElementText().trimmed();
                (field == u"path" ? current.path : current.c4) = value;
            }
        } else if (xml.isEndElement() && xml.name() == u"hashlist") {
            if (current.path.isEmpty() || current.c4.isEmpty())
                return std::nullopt;
            links.push_back(current);
        }
    }
    if (xml.hasError() || !sawRoot)
        return std::nullopt;
    return links;
}

std::optional<QString> writeASC(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                                const QString& folderName, const QDateTime& date)
{
    return writeASC(drive, folder, entries, folderName, date, Creator::current());
}

std::optional<QString> writeASC(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                                const QString& folderName, const QDateTime& date, const Creator& creator)
{
    if (entries.empty())
        return std::nullopt;
    const QString history = PathText::appending(folder, QStringLiteral("ascmhl"));
    // Only the history folder is made: the delivered folder holds the copies
    // already, and one that is missing, or is not on the drive seated there,
    // is a drive that is gone.
    if (const auto delivered = drive.openFolder(folder, false); !delivered) {
        TPLog::runError(QStringLiteral("ASC mhl write failed at %1: %2").arg(history, delivered.error().message));
        return std::nullopt;
    }
    (void)PaperFile::makeFolders(drive, history); // the write below reports a missing folder
    struct stat historyStat {};
    if (::lstat(PathText::native(history).constData(), &historyStat) == 0 && S_ISLNK(historyStat.st_mode)) {
        // A link would carry the history, and our writes, off this folder.
        TPLog::runError(QStringLiteral("ASC mhl write refused at %1: the history folder is a link").arg(history));
        return std::nullopt;
    }

    // The chain is read before a number is chosen: it may name generations
    // whose files are gone, and their numbers are taken all the same.
    const QString chainPath = PathText::appending(history, QStringLiteral("ascmhl_chain.xml"));
    std::vector<ChainLink> links;
    bool chainOurs = true;
    struct stat present {};
    const bool taken = ::lstat(PathText::native(chainPath).constData(), &present) == 0;
    if (taken && !S_ISREG(present.st_mode)) {
        // A link or folder under the chain's name is not ours to replace.
        TPLog::runError(QStringLiteral("ASC mhl chain at %1 is not a plain file — left as it is").arg(chainPath));
        chainOurs = false;
    } else if (taken) {
        const auto text = PaperFile::readText(chainPath);
        const auto parsed = text ? parseChain(*text) : std::nullopt;
        if (parsed) {
            links = *parsed;
        } else {
            TPLog::runError(QStringLiteral("ASC mhl chain unreadable at %1 — left as it is").arg(chainPath));
            chainOurs = false;
        }
    }

    bool listed = false;
    const QStringList names = namesIn(history, &listed);
    qint64 highest = 0;
    qint64 count = 0;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".mhl")))
            ++count;
        highest = std::max(highest, generationNumber(name).value_or(0));
    }
    for (const ChainLink& link : links)
        highest = std::max({highest, qint64(link.sequence), generationNumber(link.path).value_or(0)});
    // Above every number in use on the drive or in the chain, so the chain
    // never lists one twice.
    if (std::max(highest, count) > std::numeric_limits<int>::max() - 20000) {
        // Only a hand-made name gets here; counting past it would overflow.
        TPLog::runError(QStringLiteral("ASC mhl write refused at %1: generation numbers are used up").arg(history));
        return std::nullopt;
    }
    int generation = int(std::max(count, highest)) + 1;

    const std::vector<Entry> kept = ascWritable(writable(entries, folder), folder);
    const QByteArray bytes = composeASC(kept, creator, date, recordedHashes(folder)).toUtf8();
    std::optional<PaperFile::Written> written;
    QString lastError;
    for (int attempt = 0; attempt < 10000 && !written; ++attempt, ++generation) {
        const QString path = PathText::appending(history, generationName(generation, folderName, date));
        auto result = PaperFile::createNew(drive, path, bytes);
        if (result) {
            written = *result;
            break;
        }
        lastError = result.error().message;
        if (result.error().code != EEXIST) {
            TPLog::runError(QStringLiteral("ASC mhl write failed at %1: %2").arg(path, lastError));
            return std::nullopt;
        }
    }
    if (!written) {
        TPLog::runError(QStringLiteral("ASC mhl write failed at %1: %2").arg(history, lastError));
        return std::nullopt;
    }
    if (!written->flushed)
        TPLog::runError(QStringLiteral("ASC mhl flush failed at %1 — the paper rides the journal alone").arg(written->path));
    if (!chainOurs)
        return written->path;

    // The chain: what it already lists stays as it is; generations it misses
    // (left by a writer that kept none) join with their present C4 IDs.
    const QString ownName = PathText::lastComponent(written->path);
    std::map<int, QString> onDisk;
    for (const QString& name : namesIn(history, &listed)) {
        if (const auto number = generationNumber(name); number && name != ownName)
            onDisk.emplace(int(*number), name);
    }
    for (const auto& [sequence, name] : onDisk) {
        const bool known = std::any_of(links.begin(), links.end(), [&](const ChainLink& l) { return l.path == name; });
        if (known)
            continue;
        if (const auto id = c4IdOfFile(PathText::appending(history, name)))
            links.push_back(ChainLink{sequence, name, *id});
    }
    links.push_back(ChainLink{generation, ownName, c4Id(bytes)});
    std::stable_sort(links.begin(), links.end(),
                     [](const ChainLink& a, const ChainLink& b) { return a.sequence < b.sequence; });
    const auto chain = PaperFile::replace(drive, chainPath, composeChain(links).toUtf8());
    if (!chain)
        TPLog::runError(QStringLiteral("ASC mhl chain write failed at %1: %2").arg(chainPath, chain.error().message));
    else if (!chain->flushed)
        TPLog::runError(QStringLiteral("ASC mhl flush failed at %1 — the paper rides the journal alone")
                            .arg(chainPath));
    return written->path;
}

} // namespace tolvane::MHLWriter
