#include "look/ShippedFonts.h"
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <QHash>
#include <QMutex>
#include <QtDebug>

namespace tolvane::look {

namespace {
struct Face {
    QString family;
    int weight = 400;
};

QMutex lock;
QHash<QString, Face>& faceTable() {
    static QHash<QString, Face> table;
    return table;
}
QHash<QString, QFont>& cache() {
    static QHash<QString, QFont> fonts;
    return fonts;
}

int weightOfStyle(const QString& style) {
    if (style == QLatin1String("Thin")) return 100;
    if (style == QLatin1String("Light")) return 300;
    if (style == QLatin1String("Medium")) return 500;
    if (style == QLatin1String("SemiBold")) return 600;
    if (style == QLatin1String("Bold")) return 700;
    return 400;
}
} // namespace

int registerShippedFonts() {
    QMutexLocker guard(&lock);
    static int registered = -1;
    if (registered >= 0)
        return registered;
    registered = 0;
    const QDir folder(QStringLiteral(":/fonts"));
    const QStringList files = folder.entryList(QDir::Files);
    int kept = 0;
    for (const QString& file : files) {
        if (!file.toLower().endsWith(QLatin1String(".ttf")))
            continue;
        ++kept;
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty())
            continue;
        ++registered;
        // Files are named after the face's PostScript name: Family-Style.ttf.
        const QString ps = file.chopped(4);
        const QString style = ps.section(QLatin1Char('-'), 1);
        faceTable().insert(ps, Face{families.first(), weightOfStyle(style)});
    }
    qInfo().noquote() << QStringLiteral("type: registered %1 of %2 bundled faces").arg(registered).arg(kept);
    return registered;
}

bool faceShipped(const QString& face) {
    registerShippedFonts();
    QMutexLocker guard(&lock);
    return faceTable().contains(face);
}

QString fontCacheKey(const QString& face, double size, bool mono) {
    QString number = QString::number(size, 'g', 12);
    if (!number.contains(QLatin1Char('.')))
        number += QStringLiteral(".0");
    return face + QLatin1Char('|') + number + QLatin1Char('|') + (mono ? QStringLiteral("true") : QStringLiteral("false"));
}

namespace {
std::atomic<double> liveScale{1.0};

// Qt turns a font's point size into pixels at the screen's logical dots per
// inch; the deck wants one pixel per point, so the size is handed over in
// the points that make the wanted pixels.
double pointsForPixels(double pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dpi;
}
} // namespace

double deckScale() { return liveScale.load(); }
void setDeckScale(double scale) {
    if (scale > 0)
        liveScale.store(scale);
}

QFont bundledFont(const QString& face, double size, bool mono) {
    registerShippedFonts();
    const double pixels = size * deckScale();
    // The key of a request names the face, size and digits; the pixels it
    // becomes at the deck's scale keep fonts of different scales apart.
    const QString key = fontCacheKey(face, size, mono) + QLatin1Char('|') + QString::number(pixels, 'g', 12);
    QMutexLocker guard(&lock);
    if (auto it = cache().constFind(key); it != cache().constEnd())
        return *it;
    QFont font;
    if (auto it = faceTable().constFind(face); it != faceTable().constEnd()) {
        font = QFont(it->family);
        font.setWeight(QFont::Weight(it->weight));
    } else {
        qWarning().noquote() << QStringLiteral("type: face not bundled: %1").arg(face);
        // The nearest shipped family keeps the look; the brand's expanded cut
        // is drawn from Archivo with a wider stretch.
        const bool expanded = face.startsWith(QLatin1String("ArchivoExpanded"));
        font = QFont(faceTable().value(expanded ? QStringLiteral("Archivo-Medium") : QStringLiteral("Archivo-Regular")).family);
        if (expanded) {
            font.setStretch(QFont::Expanded);
            font.setWeight(QFont::Medium);
        }
    }
    font.setPointSizeF(pointsForPixels(pixels));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Qt 6.4 offers no OpenType feature switch; monospaced digits come from
    // the face (Plex Mono) or stay proportional.
    cache().insert(key, font);
    return font;
}

QString archivoFaceName(Weight w) {
    switch (w) {
    case Weight::ultraLight:
    case Weight::thin: return QStringLiteral("Archivo-Thin");
    case Weight::light: return QStringLiteral("Archivo-Light");
    case Weight::bold:
    case Weight::heavy:
    case Weight::black: return QStringLiteral("Archivo-Bold");
    case Weight::semibold: return QStringLiteral("Archivo-SemiBold");
    case Weight::medium: return QStringLiteral("Archivo-Medium");
    default: return QStringLiteral("Archivo-Regular");
    }
}

QString archivoNarrowFaceName(Weight w) {
    switch (w) {
    case Weight::medium: return QStringLiteral("ArchivoNarrow-Medium");
    case Weight::semibold:
    case Weight::bold:
    case Weight::heavy:
    case Weight::black: return QStringLiteral("ArchivoNarrow-SemiBold");
    default: return QStringLiteral("ArchivoNarrow-Regular");
    }
}

QFont plexMonoFont(double size, Weight w) {
    const bool heavy = w == Weight::medium || w == Weight::semibold || w == Weight::bold || w == Weight::heavy ||
                       w == Weight::black;
    return bundledFont(heavy ? QStringLiteral("IBMPlexMono-Medium") : QStringLiteral("IBMPlexMono-Regular"), size, false);
}

} // namespace tolvane::look
