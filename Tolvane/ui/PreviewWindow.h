#pragma once
#include <QImage>
#include <QWidget>

#include <functional>

// The source well's preview: one file at a time, large, with its name and
// place in the list. Stills are read in this process with QImageReader (EXIF
// orientation applied); a clip shows a frame made by the media tools in their
// child program, off the UI thread. The arrow keys step through the well's
// selection; space or Escape closes the window.
namespace tolvane::ui {

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    void setOnStep(std::function<void(int)> onStep) { onStep_ = std::move(onStep); }
    void show(const QStringList& files, int index);
    // Another item while open, without taking the keyboard from the well.
    void follow(const QStringList& files, int index);
    QString shownFile() const { return file_; }
    // The shown file's picture is in (a clip's frame arrives a moment later).
    bool showsPicture() const { return !picture_.isNull(); }
    // The picture of a still; a null image with a reason when it cannot be read.
    static QImage readStill(const QString& path, QSize bound, QString* why = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void load();
    std::function<void(int)> onStep_;
    QStringList files_;
    int index_ = 0;
    QString file_;
    QImage picture_;
    QString note_;
    quint64 loadGeneration_ = 0;
};

} // namespace tolvane::ui
