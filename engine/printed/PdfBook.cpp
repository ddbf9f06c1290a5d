/*
 * The public functions share one path: get the bytes, parse them with open(), read or change the
 * parsed objects and, for withInfo and merge, serialise them again with written(). Files on a
 * drive enter through readPaper, while renders and covers are already in memory. The helpers in
 * the unnamed namespace let qpdf's exceptions through, and the public functions turn them into a
 * page count of 0 or an Error. A parsed document refers back to its bytes, so these must stay
 * alive as long as the QPDF does.
 */
#include "printed/PdfBook.h"

#include "foundation/PathText.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::PdfBook {

namespace {

// A plain file (links not followed) within the cap, read whole: qpdf then
// parses memory, so a file changed or cut while it is read cannot surprise it.
std::optional<QByteArray> readPaper(const QString& path)
{
    // Opened without following links and without blocking, then checked on
    // the open descriptor: a pipe or device put under a paper's name is never
    // read.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > readCap) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // Once this open succeeds, the QFile owns the descriptor and closes it on return; the exits
    // before that point have to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.read(st.st_size);
    // A file that shrank after fstat gives a short read and counts as unreadable; bytes appended
    // since then are not read.
    if (bytes.size() != st.st_size)
        return std::nullopt;
    return bytes;
}

// qpdf keeps pointing into bytes instead of copying them, so the caller must hold the array
// unchanged until the returned QPDF is gone. With recovery off, qpdf throws on damage it would
// otherwise try to repair.
std::unique_ptr<QPDF> open(const QByteArray& bytes, const std::string& description)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->setAttemptRecovery(false);
    pdf->processMemoryFile(description.c_str(), bytes.constData(), size_t(bytes.size()));
    return pdf;
}

int countOf(QPDF& pdf) { return int(QPDFPageDocumentHelper(pdf).getAllPages().size()); }

// The dictionary check matters because a PDF without /Info hands over a null object here. A value
// that is not a string also comes back empty.
QString textOf(QPDFObjectHandle info, const char* key)
{
    if (!info.isDictionary() || !info.hasKey(key))
        return {};
    QPDFObjectHandle value = info.getKey(key);
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

// A null title leaves the existing one in place, whereas an empty but non-null title overwrites
// it; merge relies on this to keep the cover's title. The author is replaced in either case.
void putInfo(QPDF& pdf, const QString& title, const QString& author)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    if (!title.isNull())
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.toStdString()));
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(author.toStdString()));
}

// Qt embeds only the glyphs a paper uses but names the fonts like whole
// faces. A subset's name carries a six-letter tag ("ABCDEF+Archivo-Bold"),
// so readers and preflight tools know the face is partial.
QString subsetTag(const std::string& name, int objectId)
{
    // The tag depends only on the name and the object id, so two subsets of one face start from
    // different hashes. Each round takes h % 26 as a letter (3 gives D), then divides and stirs
    // the rest for the next one.
    quint32 h = 2166136261u;
    for (char c : name)
        h = (h ^ quint8(c)) * 16777619u;
    h ^= quint32(objectId) * 2654435761u;
    QString tag;
    for (int i = 0; i < 6; ++i) {
        tag += QChar(u'A' + h % 26);
        h /= 26;
        h ^= h << 7;
    }
    return tag;
}

bool embedded(QPDFObjectHandle font)
{
    QPDFObjectHandle d = font.getKey("/FontDescriptor");
    return d.isDictionary() && (d.hasKey("/FontFile2") || d.hasKey("/FontFile") || d.hasKey("/FontFile3"));
}

// A composite font and its descendant must end up with one name, although getAllObjects lists them
// separately and either may come first. Both are therefore tagged with the descendant's object id:
// if the descendant comes first, the parent arrives at the same tag afterwards; if the parent
// comes first, it renames both, and the descendant later keeps its name because of the '+'.
void tagSubsets(QPDF& pdf)
{
    std::map<std::string, std::string> renamed;
    auto tagged = [&](const std::string& name, int id) {
        if (name.find('+') != std::string::npos)
            return name;
        auto it = renamed.find(name + "#" + std::to_string(id));
        if (it != renamed.end())
            return it->second;
        const std::string out = subsetTag(name, id).toStdString() + "+" + name;
        renamed[name + "#" + std::to_string(id)] = out;
        return out;
    };
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font"))
            continue;
        QPDFObjectHandle base = object.getKey("/BaseFont");
        if (!base.isName())
            continue;
        const std::string raw = base.getName().substr(1);
        if (object.getKey("/Subtype").isNameAndEquals("/Type0")) {
            QPDFObjectHandle kids = object.getKey("/DescendantFonts");
            if (!kids.isArray() || kids.getArrayNItems() != 1)
                continue;
            QPDFObjectHandle kid = kids.getArrayItem(0);
            if (!kid.isDictionary() || !embedded(kid))
                continue;
            const std::string name = tagged(raw, kid.getObjectID());
            object.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + name));
            kid.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + name));
            kid.getKey("/FontDescriptor").replaceKey("/FontName", QPDFObjectHandle::newName("/" + name));
        } else if (embedded(object)) {
            const std::string name = tagged(raw, object.getObjectID());
            object.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + name));
            object.getKey("/FontDescriptor").replaceKey("/FontName", QPDFObjectHandle::newName("/" + name));
        }
    }
}

// The document as it is written, in memory: a paper reaches a drive only
// through its drive's check, never by a writer of its own.
QByteArray written(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(false);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.write();
    // The buffer is there only after write(). The QByteArray constructor copies it, so the result
    // outlives the writer.
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    if (!buffer || buffer->getSize() == 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

int pageCount(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    try {
        auto pdf = open(bytes, "paper");
        return countOf(*pdf);
    } catch (const std::exception&) {
        return 0;
    }
}

int pageCount(const QString& path)
{
    const auto bytes = readPaper(path);
    return bytes ? pageCount(*bytes) : 0;
}

Result<Info> info(const QString& path)
{
    const auto bytes = readPaper(path);
    if (!bytes)
        return tolvane::fail(QStringLiteral("not a readable file"), EIO);
    try {
        auto pdf = open(*bytes, "paper");
        QPDFObjectHandle dict = pdf->getTrailer().getKey("/Info");
        return Info{textOf(dict, "/Title"), textOf(dict, "/Author"), countOf(*pdf)};
    } catch (const std::exception& e) {
        return tolvane::fail(QString::fromUtf8(e.what()), EIO);
    }
}

Result<QByteArray> withInfo(const QByteArray& rendered, const QString& title, const QString& author)
{
    if (rendered.isEmpty() || rendered.size() > readCap)
        return tolvane::fail(QStringLiteral("the render is not a readable file"), EIO);
    try {
        auto pdf = open(rendered, "paper");
        putInfo(*pdf, title, author);
        tagSubsets(*pdf);
        QByteArray out = written(*pdf);
        if (out.isEmpty())
            return tolvane::fail(QStringLiteral("the render could not be written"), EIO);
        return out;
    } catch (const std::exception& e) {
        return tolvane::fail(QString::fromUtf8(e.what()), EIO);
    }
}

// A cover that does not parse fails the whole book, while a bad paper costs only its own pages.
Result<QByteArray> merge(const QByteArray& cover, const std::vector<QString>& papers, const QString& author,
                         const std::function<void(const QString&)>& onUnreadable)
{
    try {
        auto book = open(cover, "cover");
        QPDFPageDocumentHelper pages(*book);
        // Every source must outlive the write: qpdf copies foreign pages
        // lazily.
        std::vector<std::pair<QByteArray, std::unique_ptr<QPDF>>> sources;
        for (const QString& paper : papers) {
            std::unique_ptr<QPDF> source;
            auto bytes = readPaper(paper);
            if (bytes) {
                // This inner try keeps a broken paper away from the outer catch, which would give
                // up the whole book.
                try {
                    source = open(*bytes, "paper");
                    if (countOf(*source) < 1)
                        source.reset();
                } catch (const std::exception&) {
                    source.reset();
                }
            }
            // A null source stands for an unreadable file, a failed parse or a PDF without pages.
            // The callback is tested first because calling an empty std::function would throw and
            // end the merge.
            if (!source) {
                if (onUnreadable)
                    onUnreadable(paper);
                continue;
            }
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages()) {
                try {
                    pages.addPage(page, false);
                } catch (const std::exception&) {
                    // A page that cannot be taken over is left out.
                }
            }
            // Moving the QByteArray hands over its heap buffer without relocating it, so the
            // addresses qpdf holds stay valid even when the vector grows.
            sources.emplace_back(std::move(*bytes), std::move(source));
        }
        putInfo(*book, QString(), author);
        QByteArray out = written(*book);
        if (out.isEmpty())
            return tolvane::fail(QStringLiteral("the book could not be written"), EIO);
        return out;
    } catch (const std::exception& e) {
        return tolvane::fail(QString::fromUtf8(e.what()), EIO);
    }
}

} // namespace tolvane::PdfBook
