// Renders the application's SVG mark into the PNG sizes desktops look for:
//   tolvane-render-icon MARK.svg OUTDIR 16 32 48 …
// writes OUTDIR/NxN/apps/<mark's name>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // This is set before QGuiApplication is constructed because the constructor loads the platform
    // plugin. With "offscreen" the tool also runs on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tolvane-render-icon MARK.svg OUTDIR SIZE…\n");
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "tolvane-render-icon: %s is not a readable SVG\n", qPrintable(args[1]));
        return 1;
    }
    const QString name = QFileInfo(args[1]).completeBaseName();
    // Each size is checked only when its turn comes, so "16 x 32" writes the 16-pixel file, then
    // returns 2 without reaching 32.
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "tolvane-render-icon: %s is not a size\n", qPrintable(args[i]));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this fill, leftovers would show
        // wherever the SVG paints nothing.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        p.end();
        // Both %1 marks take the same number: 48 gives OUTDIR/48x48/apps. mkpath creates missing
        // parent folders and also succeeds when the folder already exists.
        const QString folder = args[2] + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "tolvane-render-icon: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
