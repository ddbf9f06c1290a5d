#pragma once

#include "FixtureTool.h"
#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <tesseract/baseapi.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

// Slate clips made at test time: a board drawn with Qt (white bold text on
// black, like a clapper board) or a QR code from qrencode, looped by ffmpeg
// into a 2 s clip of 640x360; the drawn board blurred; a test pattern with no
// slate at all. Each is made once per test program.
namespace tolvane::slatetest {

inline bool haveFFmpeg()
{
    return ProcessRunner::findOnPath(QStringLiteral("ffmpeg")).has_value();
}

inline bool haveQrencode()
{
    return ProcessRunner::findOnPath(QStringLiteral("qrencode")).has_value();
}

inline bool haveTesseract()
{
    static const bool ready = [] {
        tesseract::TessBaseAPI api;
        const bool ok = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
        api.End();
        return ok;
    }();
    return ready;
}

// Painting text needs one QGuiApplication; the offscreen platform needs no
// display.
inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "slates";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline bool run(const QString& program, const QStringList& arguments)
{
    return testsupport::runFixtureTool(program, arguments);
}

// A clapper board: a white frame and its lines in big bold letters.
inline QImage drawnBoard(const QStringList& lines, int width = 640, int height = 360)
{
    ensureGuiApplication();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 20, 20));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.drawRect(16, 16, width - 32, height - 32);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(height / 8);
    p.setFont(font);
    const int step = (height - 64) / std::max<qsizetype>(1, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QRect(48, 32 + int(i) * step, width - 96, step), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    p.end();
    return image;
}

inline QStringList loopArguments(const QString& still, const QString& filter, const QString& out)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"), still, QStringLiteral("-t"),
            QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("25"), QStringLiteral("-vf"), filter,
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
            out};
}

// The temporary folder as the program started with it: tests point TMPDIR
// elsewhere for a while, and the clips must outlive that.
inline const QString startTemp = QDir::tempPath();

enum class Slate { qr, text, blurred, none };

class SlateClips {
public:
    // The clip, made on first use in its own folder; empty (with a test
    // failure) when it could not be made.
    static QString path(Slate which)
    {
        auto& self = instance();
        std::lock_guard lock(self.mutex_);
        if (auto it = self.made_.find(which); it != self.made_.end())
            return it->second;
        const QString made = self.make(which);
        self.made_[which] = made;
        return made;
    }

    static QStringList boardLines() { return {QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")}; }
    static QString qrLink() { return QStringLiteral("tolvane://slate?scene=12&take=3"); }

private:
    static SlateClips& instance()
    {
        static SlateClips clips;
        return clips;
    }

    QString make(Slate which)
    {
        const QString d = dir_.path() + QLatin1Char('/');
        const QString fit = QStringLiteral("pad=640:360:(ow-iw)/2:(oh-ih)/2:white,format=yuv420p");
        switch (which) {
        case Slate::qr: {
            const QString png = d + QStringLiteral("qr.png");
            if (!run(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), png, qrLink()}))
                return {};
            const QString out = d + QStringLiteral("qr.mov");
            return run(QStringLiteral("ffmpeg"), loopArguments(png, fit, out)) ? out : QString();
        }
        case Slate::text:
        case Slate::blurred: {
            const QString png = d + QStringLiteral("board.png");
            if (!QFile::exists(png) && !drawnBoard(boardLines()).save(png, "PNG")) {
                ADD_FAILURE() << "cannot write " << png.toStdString();
                return {};
            }
            const bool blur = which == Slate::blurred;
            const QString out = d + (blur ? QStringLiteral("blurred.mov") : QStringLiteral("board.mov"));
            const QString filter = blur ? QStringLiteral("boxblur=12:2,format=yuv420p") : QStringLiteral("format=yuv420p");
            return run(QStringLiteral("ffmpeg"), loopArguments(png, filter, out)) ? out : QString();
        }
        case Slate::none: {
            const QString out = d + QStringLiteral("pattern.mov");
            return run(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("smptebars=s=640x360:r=25:d=2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), out})
                       ? out
                       : QString();
        }
        }
        return {};
    }

    std::mutex mutex_;
    std::map<Slate, QString> made_;
    QTemporaryDir dir_{startTemp + QStringLiteral("/slate-clips-XXXXXX")};
};

} // namespace tolvane::slatetest
