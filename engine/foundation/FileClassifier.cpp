/*
 * Turns a path's text into a file role or a still's kind word by looking its lower-case extension
 * up in fixed sets. classify applies the two folder rules first, since they override or add to
 * what the extension alone would say, and then goes through the sets in turn. imageKindWord works
 * apart from it, from the maker table and a few fixed words. An extension missing from a set
 * simply fails that lookup, so an unlisted one ends as FileRole::other or as no kind word.
 */
#include "foundation/FileClassifier.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <initializer_list>
#include <iterator>

namespace tolvane::FileClassifier {

namespace {

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    set.reserve(qsizetype(words.size()));
    for (const char* word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

// The sets hold lower case and match exactly, so "C0001.MXF" has to become "mxf" before a lookup.
QString lowerExtension(const QString& path)
{
    return PathText::extension(path).toLower();
}

} // namespace

// Like the other sets here, this one is a function-local static: the first call builds it, and the
// language makes other threads calling meanwhile wait until it is ready.
const QSet<QString>& videoExtensions()
{
    static const QSet<QString> set = setOf({
        "mxf", "mov", "mp4", "m4v", "avi", "mts", "m2ts", "m2t", "braw", "r3d", "ari", "crm",
        "cine", "mpg", "mpeg", "nev", "braw2", "insv", "insp", "360", "arx", "dv", "mod", "tod",
        "3gp", "3g2", "vob", "wmv", "asf", "mkv", "webm", "flv", "glv", "vrw", "krw", "osv",
    });
    return set;
}

const QSet<QString>& rawImageExtensions()
{
    static const QSet<QString> set = setOf({
        "cr2", "cr3", "nef", "arw", "raf", "rw2", "orf", "dng", "gpr", "srw", "3fr", "iiq",
        "raw", "rwl", "pef", "nrw", "x3f", "mrw", "dcr", "crw", "sr2", "srf", "fff", "ori",
    });
    return set;
}

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> set = [] {
        // This is a copy, so unite leaves the RAW set as it was. A RAW extension added there
        // becomes an image here without a second entry.
        QSet<QString> all = rawImageExtensions();
        all.unite(setOf({"jpg", "jpeg", "heic", "heif", "hif", "png", "tif", "tiff"}));
        return all;
    }();
    return set;
}

const QSet<QString>& audioExtensions()
{
    static const QSet<QString> set =
        setOf({"wav", "bwf", "aif", "aiff", "mp3", "aac", "m4a", "flac", "caf", "ogg", "zax"});
    return set;
}

const QSet<QString>& sidecarExtensions()
{
    static const QSet<QString> set =
        setOf({"xml", "thm", "xmp", "acr", "cos", "sidecar", "cpf", "ppn", "srt", "lrf", "lrv", "scr"});
    return set;
}

const QSet<QString>& metadataExtensions()
{
    static const QSet<QString> set = setOf({"ctg", "cpi", "mpl", "bdm", "tdt", "tid", "modd", "moff", "ale",
                                            "csv", "sav", "dat", "idx", "sml", "rmd", "moi", "gis"});
    return set;
}

// Each extension of the RAW set but "raw" has an entry. One added there without a maker still gets
// a kind word, the plain "… IMAGE" form.
const QHash<QString, QString>& rawMakers()
{
    static const QHash<QString, QString> makers = [] {
        QHash<QString, QString> m;
        const auto add = [&m](std::initializer_list<const char*> exts, const char* word) {
            for (const char* ext : exts)
                m.insert(QString::fromLatin1(ext), QString::fromLatin1(word));
        };
        add({"cr2", "cr3", "crw"}, "Canon RAW");
        add({"nef", "nrw"}, "Nikon RAW");
        add({"arw", "sr2", "srf"}, "Sony RAW");
        add({"raf"}, "Fujifilm RAW");
        add({"rw2"}, "Panasonic RAW");
        add({"orf"}, "Olympus RAW");
        add({"pef"}, "Pentax RAW");
        add({"srw"}, "Samsung RAW");
        add({"x3f"}, "Sigma RAW");
        add({"gpr"}, "GoPro RAW");
        add({"dng"}, "Adobe DNG");
        add({"3fr", "fff"}, "Hasselblad RAW");
        add({"iiq"}, "Phase One RAW");
        add({"mrw"}, "Minolta RAW");
        add({"dcr"}, "Kodak RAW");
        add({"rwl"}, "Leica RAW");
        add({"ori"}, "OM System RAW");
        return m;
    }();
    return makers;
}

namespace {

// "/XDROOT/THMBNL/" or "/M4ROOT/THMBNL/" in a path of ASCII alone, any case,
// read in place: only A-Z and a-z meet in ASCII's upper case. Qt's search
// ignoring case folds every character of the path through its tables, twice
// for every still of a card.
bool hasThumbnailFolderAscii(QStringView path)
{
    // The 12 characters that follow "/XD" or "/M4": 15 in all less the 3 tested before them.
    static constexpr char16_t rest[] = u"ROOT/THMBNL/";
    constexpr qsizetype length = 15; // "/XDROOT/THMBNL/"
    const auto upper = [&](qsizetype at) {
        const char16_t c = path[at].unicode();
        return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    };
    // The bound keeps all 15 characters inside the path, so upper never reads past its end, and a
    // path shorter than 15 skips the loop.
    for (qsizetype at = 0; at + length <= path.size(); ++at) {
        if (path[at] != u'/')
            continue;
        const char16_t first = upper(at + 1);
        const char16_t second = upper(at + 2);
        // The two letters are tested as a pair, so a mix such as "/X4ROOT/THMBNL/" does not match.
        if (!((first == u'X' && second == u'D') || (first == u'M' && second == u'4')))
            continue;
        qsizetype k = 0;
        // The count is tested first, so k stops at 12 and neither the literal's closing zero nor a
        // character past the match is compared.
        while (k < length - 3 && upper(at + 3 + k) == rest[k])
            ++k;
        if (k == length - 3)
            return true;
    }
    return false;
}

} // namespace

bool isThumbnailPath(const QString& path)
{
    // Every still of a card is asked about: a path in ASCII alone is read in
    // place, ignoring case, which for ASCII is its upper case's answer.
    if (TextRules::isAscii(path))
        return hasThumbnailFolderAscii(path);
    // Upper-casing can change the length of other text ("ß" becomes "SS"), which does no harm
    // here: only the presence of the folder is asked, not its position.
    const QString upper = path.toUpper();
    return upper.contains(u"/XDROOT/THMBNL/") || upper.contains(u"/M4ROOT/THMBNL/");
}

FileRole classify(const QString& path)
{
    // A short ASCII extension is lowered on the stack and looked up in place:
    // the walk classifies every file of a card, and a string for each
    // extension was one of the few it made per file.
    char16_t lowered[16];
    const QStringView view = PathText::extensionView(path);
    QString ext;
    // The size is tested before anything is written, so the 16 places cannot overflow. The longest
    // listed extension, "sidecar", has 7 characters; a longer or non-ASCII one takes the slower
    // way below.
    if (view.size() <= qsizetype(std::size(lowered)) && TextRules::isAscii(view)) {
        TextRules::asciiLowerInto(view, lowered);
        // fromRawData copies nothing: ext borrows the characters in lowered, which is why the
        // buffer is declared outside this block and before ext. Use ext for lookups within this
        // call only; a copy kept beyond it would point at a dead stack buffer.
        ext = QString::fromRawData(reinterpret_cast<const QChar*>(lowered), view.size());
    } else {
        ext = lowerExtension(path);
    }
    if (ext.isEmpty())
        return FileRole::other;
    // Stills inside a card's thumbnail folder are the card's own index
    // pictures; clips and sidecars there keep their ordinary role.
    if (imageExtensions().contains(ext) && isThumbnailPath(path))
        return FileRole::metadata;
    // "bin" is in none of the sets, so this rule alone gives it a role:
    // "/card/Contents/Proxy/a.bin" is a sidecar, "/card/a.bin" ends as other. The extension is
    // tested first, so only such files pay for upper-casing the whole path.
    if (ext == u"bin" && path.toUpper().contains(u"/CONTENTS/PROXY/"))
        return FileRole::sidecar;
    // No extension stands in two of the five sets, so the order of these lookups does not change a
    // result today. One added to two sets would take the role tested first.
    if (videoExtensions().contains(ext))
        return FileRole::video;
    if (imageExtensions().contains(ext))
        return FileRole::image;
    if (audioExtensions().contains(ext))
        return FileRole::audio;
    if (sidecarExtensions().contains(ext))
        return FileRole::sidecar;
    if (metadataExtensions().contains(ext))
        return FileRole::metadata;
    return FileRole::other;
}

std::optional<QString> imageKindWord(const QString& path)
{
    const QString ext = lowerExtension(path);
    if (ext.isEmpty())
        return std::nullopt;
    // Tested before the fixed words, so "A001.NEF" gives "NIKON RAW · NEF", with the extension
    // telling apart formats that share a maker.
    if (const auto maker = rawMakers().constFind(ext); maker != rawMakers().cend())
        return maker->toUpper() + QStringLiteral(" · ") + ext.toUpper();
    if (ext == u"jpg" || ext == u"jpeg")
        return QStringLiteral("JPEG IMAGE");
    if (ext == u"heic" || ext == u"heif" || ext == u"hif")
        return QStringLiteral("HEIF IMAGE");
    if (ext == u"png")
        return QStringLiteral("PNG IMAGE");
    if (ext == u"tif" || ext == u"tiff")
        return QStringLiteral("TIFF IMAGE");
    // Of the present image set only "raw" gets this far and becomes "RAW IMAGE"; the others have a
    // maker or one of the fixed words above.
    if (imageExtensions().contains(ext))
        return ext.toUpper() + QStringLiteral(" IMAGE");
    return std::nullopt;
}

// Each entry is also in videoExtensions, so such a file still classifies as video; classify does
// not consult this set. A new format of this sort needs an entry in both, and callers must lower
// the extension before asking.
const QSet<QString>& neverRewrapExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("r3d"), QStringLiteral("braw"), QStringLiteral("braw2"), QStringLiteral("insv"),
        QStringLiteral("insp"), QStringLiteral("360"), QStringLiteral("ari"), QStringLiteral("arx"),
        QStringLiteral("crm"), QStringLiteral("nev"), QStringLiteral("cine"), QStringLiteral("vrw"),
        QStringLiteral("krw"), QStringLiteral("osv"),
    };
    return extensions;
}

} // namespace tolvane::FileClassifier
