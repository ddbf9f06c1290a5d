#include "printed/PaperFonts.h"

#include "foundation/TPLog.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

// Resources of a static library are not registered by themselves.
static void initPaperFontResource() { Q_INIT_RESOURCE(paper_fonts); }

namespace tolvane::PaperFonts {

namespace {

struct Face {
    QString family;
    int weight = 400;
    bool italic = false;
};

std::mutex lock;
bool registered = false;
bool complete = false;
QHash<QString, Face> faces;
QString fallback;
// Which characters each face draws, by face name, learnt from the face's own
// file as characters come up.
QHash<QString, QByteArray> files;
QHash<QString, QHash<char32_t, bool>> drawable;
const QString fallbackFace = QStringLiteral("TolvanePaperSans");

const char* const faceNames[] = {"Archivo-Thin",     "Archivo-Light", "Archivo-Regular",     "Archivo-Italic",
                                 "Archivo-Medium",   "Archivo-SemiBold", "Archivo-Bold", "IBMPlexMono-Regular",
                                 "IBMPlexMono-Medium", "TolvanePaperSans"};

int weightOf(const QString& face)
{
    if (face.endsWith(QLatin1String("-Thin"))) return 100;
    if (face.endsWith(QLatin1String("-Light"))) return 300;
    if (face.endsWith(QLatin1String("-Medium"))) return 500;
    if (face.endsWith(QLatin1String("-SemiBold"))) return 600;
    if (face.endsWith(QLatin1String("-Bold"))) return 700;
    return 400;
}

void registerLocked()
{
    if (registered)
        return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return; // no font system yet; try again on the next call
    registered = true;
    initPaperFontResource();
    complete = true;
    for (const char* name : faceNames) {
        const QString face = QString::fromLatin1(name);
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/printed/fonts/") + face + QStringLiteral(".ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            complete = false;
            TPLog::engineError(QStringLiteral("papers: face not bundled: ") + face);
            continue;
        }
        faces.insert(face, Face{families.first(), weightOf(face), face.endsWith(QLatin1String("-Italic"))});
        QFile file(QStringLiteral(":/printed/fonts/") + face + QStringLiteral(".ttf"));
        if (file.open(QIODevice::ReadOnly))
            files.insert(face, file.readAll());
    }
    fallback = faces.value(fallbackFace).family;
}

// The face a font made here is drawn in, by its family, weight and slant.
QString faceOfLocked(const QFont& font)
{
    for (auto it = faces.cbegin(); it != faces.cend(); ++it) {
        if (it.value().family == font.family() && it.value().weight == font.weight()
            && it.value().italic == font.italic())
            return it.key();
    }
    return {};
}

bool drawsLocked(const QString& face, char32_t c)
{
    auto& known = drawable[face];
    if (const auto it = known.constFind(c); it != known.cend())
        return it.value();
    // A raw font belongs to the thread that made it; papers are drawn on
    // more than one.
    thread_local QHash<QString, QRawFont> outlines;
    auto raw = outlines.find(face);
    if (raw == outlines.end())
        raw = outlines.insert(face, QRawFont(files.value(face), 12));
    const bool yes = raw->isValid() && raw->supportsCharacter(uint(c));
    known.insert(c, yes);
    return yes;
}

// Whether a character stays as it is on a paper in this face: it shapes
// the text, or the face or the shipped fallback draws it.
bool keepsLocked(const QString& face, char32_t c)
{
    const bool layout = c == u'\n' || c == u'\t' || c == 0x2028 || c == 0x2029;
    return layout || (!face.isEmpty() && drawsLocked(face, c)) || drawsLocked(fallbackFace, c);
}

// keepsLocked for every ASCII character of a face, asked once: nearly every
// string on a paper is ASCII, and a report of thousands of files asks for
// hundreds of thousands of them.
const std::array<bool, 128>& asciiKeptLocked(const QString& face)
{
    static QHash<QString, std::array<bool, 128>> tables;
    auto it = tables.find(face);
    if (it == tables.end()) {
        std::array<bool, 128> kept{};
        for (char32_t c = 0; c < 128; ++c)
            kept[c] = keepsLocked(face, c);
        it = tables.insert(face, kept);
    }
    return *it;
}

QFont make(const QString& faceName, double size, double tracking)
{
    // A font made anew finds its engine in the font database, under the
    // database's one lock, the first time each copy of it is measured or
    // drawn; a copy of a font made before has it already. A report of
    // thousands of files measures and draws hundreds of thousands of
    // strings, on several threads at once. Kept per thread: a font's engines
    // belong to the thread that found them.
    thread_local std::map<std::tuple<QString, double, double>, QFont> made;
    const auto key = std::make_tuple(faceName, size, tracking);
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    Face face;
    QString fallbackName;
    bool settled = false;
    {
        std::lock_guard guard(lock);
        registerLocked();
        face = faces.value(faceName, Face{QStringLiteral("Archivo"), weightOf(faceName), false});
        fallbackName = fallback;
        settled = registered;
    }
    QFont font(face.family);
    // The shipped fallback is the only other family the text engine may
    // reach for; printable() leaves it nothing that face lacks either.
    if (!fallbackName.isEmpty() && face.family != fallbackName)
        font.setFamilies({face.family, fallbackName});
    font.setWeight(QFont::Weight(face.weight));
    font.setItalic(face.italic);
    font.setPointSizeF(size);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: a reader searching or copying a paper's text must get
    // the letters back ("fi", not one glyph without a text mapping).
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferMatch | QFont::PreferNoShaping));
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    // Before the faces are registered a font stands in; it is not kept.
    if (settled)
        made.emplace(key, font);
    return font;
}

} // namespace

bool ready()
{
    std::lock_guard guard(lock);
    registerLocked();
    return registered && complete;
}

QString archivoFaceName(Weight weight)
{
    switch (weight) {
    case Weight::thin: return QStringLiteral("Archivo-Thin");
    case Weight::light: return QStringLiteral("Archivo-Light");
    case Weight::regular: return QStringLiteral("Archivo-Regular");
    case Weight::medium: return QStringLiteral("Archivo-Medium");
    case Weight::semibold: return QStringLiteral("Archivo-SemiBold");
    case Weight::bold: return QStringLiteral("Archivo-Bold");
    }
    return QStringLiteral("Archivo-Regular");
}

QFont archivo(Weight weight, double size, double tracking) { return make(archivoFaceName(weight), size, tracking); }

QFont archivoItalic(double size) { return make(QStringLiteral("Archivo-Italic"), size, 0); }

QFont plexMono(double size, bool medium)
{
    return make(medium ? QStringLiteral("IBMPlexMono-Medium") : QStringLiteral("IBMPlexMono-Regular"), size, 0);
}

QString fallbackFamily()
{
    std::lock_guard guard(lock);
    registerLocked();
    return fallback;
}

QString printable(const QString& text, const QFont& font)
{
    std::lock_guard guard(lock);
    registerLocked();
    const QString face = faceOfLocked(font);
    const std::array<bool, 128>& ascii = asciiKeptLocked(face);
    if (std::all_of(text.cbegin(), text.cend(), [&](QChar ch) { return ch.unicode() < 128 && ascii[ch.unicode()]; }))
        return text;
    QString out;
    out.reserve(text.size());
    const auto codePoints = text.toUcs4();
    for (const char32_t c : codePoints) {
        // Line breaks and tabs shape the text; they draw nothing themselves.
        if (keepsLocked(face, c)) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        out += QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    }
    return out;
}

} // namespace tolvane::PaperFonts
