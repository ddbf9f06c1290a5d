/*
 * Shows one file of a list at a time, as a still picture or a frame read from a video, with its
 * name and place in the list below. Both show and follow store the list and position and then run
 * load, which fills either the picture or a note for the painter to draw. Stills are decoded at
 * once, while video frames come from a pool thread and are posted back to the main thread. Arrow
 * steps go out through a callback, so the position changes only when show or follow is called
 * again.
 */
#include "ui/PreviewWindow.h"

#include "app/well/PreviewBridge.h"
#include "foundation/FileClassifier.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "printed/MediaPictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

namespace tolvane::ui {

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Preview"));
    setObjectName(QStringLiteral("preview"));
    resize(860, 600);
    setFocusPolicy(Qt::StrongFocus);
}

QImage PreviewWindow::readStill(const QString& path, QSize bound, QString* why)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        if (why)
            *why = QStringLiteral("No preview for this file — ") + reader.errorString();
        return {};
    }
    const QSize size = reader.size();
    // Shrinks during decoding and never enlarges: 6000 x 4000 within 2400 x 2400 is read as 2400 x
    // 1600. A format that can't tell its size beforehand is read in full.
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() && why)
        *why = QStringLiteral("No preview for this file — ") + reader.errorString();
    return image;
}

void PreviewWindow::show(const QStringList& files, int index)
{
    files_ = files;
    // The empty list is handled first because std::clamp is undefined when its upper bound, here
    // -1, lies below the lower. With five files, index 9 becomes 4.
    index_ = files.isEmpty() ? 0 : std::clamp(index, 0, int(files.size()) - 1);
    load();
    QWidget::show();
    raise();
    activateWindow();
    // The window has no children: it takes the arrows, Space and Escape itself.
    setFocus(Qt::ActiveWindowFocusReason);
}

// Unlike show, this neither raises the window nor takes the focus, and a hidden window stays
// hidden.
void PreviewWindow::follow(const QStringList& files, int index)
{
    files_ = files;
    index_ = files.isEmpty() ? 0 : std::clamp(index, 0, int(files.size()) - 1);
    load();
}

void PreviewWindow::load()
{
    picture_ = {};
    note_.clear();
    file_ = files_.isEmpty() ? QString() : files_.at(index_);
    // Every load takes a new number, even for a still or an empty list, so a frame still being
    // read for an earlier file can't replace what came after.
    const quint64 generation = ++loadGeneration_;
    if (file_.isEmpty()) {
        update();
        return;
    }
    if (FileClassifier::classify(file_) == FileRole::video) {
        note_ = QStringLiteral("Reading a frame…");
        QPointer<PreviewWindow> self(this);
        const QString path = file_;
        QThreadPool::globalInstance()->start([self, path, generation] {
            const auto frame = MediaPictures::videoFrame(path, 1280);
            // Posted to qApp because the window may be gone by then; self and the generation are
            // checked on the main thread, where both change.
            QMetaObject::invokeMethod(qApp, [self, frame, generation] {
                if (!self || self->loadGeneration_ != generation)
                    return; // stepped on meanwhile
                self->picture_ = frame.value_or(QImage());
                self->note_ = frame ? QString() : QStringLiteral("No frame could be read from this clip.");
                self->update();
            });
        });
    } else {
        picture_ = readStill(file_, QSize(2400, 2400), &note_);
    }
    update();
}

void PreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), QColor(0x0E, 0x0E, 0x0E));
    const QRectF stage = QRectF(rect()).adjusted(16, 16, -16, -52);
    if (!picture_.isNull()) {
        // Small pictures are enlarged too: at 860 x 600 the stage is 828 x 532, so a 1280 x 720
        // frame is drawn about 828 x 466.
        const QSizeF s = QSizeF(picture_.size()).scaled(stage.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(stage.center() - QPointF(s.width() / 2, s.height() / 2), s), picture_);
    } else {
        p.setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 14));
        p.setPen(look::Palette::inkDim());
        p.drawText(stage, Qt::AlignCenter | Qt::TextWordWrap, note_.isEmpty() ? QStringLiteral("Nothing to preview.") : note_);
    }
    p.setFont(look::plexMonoFont(13, look::Weight::regular));
    p.setPen(look::Palette::ink());
    const QRectF foot(16, height() - 44, width() - 32, 28);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, QFileInfo(file_).fileName());
    if (!files_.isEmpty()) {
        p.setFont(look::bundledFont(QStringLiteral("Archivo-Medium"), 12));
        p.setPen(look::Palette::inkDim());
        p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 OF %2").arg(index_ + 1).arg(files_.size()));
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* e)
{
    if (const auto step = app::well::previewStepForKey(e->key())) {
        if (onStep_)
            onStep_(*step);
        return;
    }
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace tolvane::ui
