#include "printed/PaperFonts.h"

#include "foundation/TPLog.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <mutex>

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

const char* const faceNames[] = {"Archivo-Thin",     "Archivo-Light", "Archivo-Regular",     "Archivo-Italic",
                                 "Archivo-Medium",   "Archivo-SemiBold", "Archivo-Bold", "IBMPlexMono-Regular",
                                 "IBMPlexMono-Medium"};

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
    }
}

QFont make(const QString& faceName, double size, double tracking)
{
    Face face;
    {
        std::lock_guard guard(lock);
        registerLocked();
        face = faces.value(faceName, Face{QStringLiteral("Archivo"), weightOf(faceName), false});
    }
    QFont font(face.family);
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

} // namespace tolvane::PaperFonts
