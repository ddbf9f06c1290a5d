#pragma once
#include "app/well/MediaInfoRequest.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tolvane::ui {

// Clipfolio: everything that can be learnt about one file, as titled
// sections of label–value rows, with the file's name above them and one
// line for the user under them. The window is made once and kept when
// closed: it shows the same file when it comes back. A file dropped on it
// is asked for through open.
class ClipfolioWindow : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString title;
        std::vector<std::pair<QString, QString>> rows;
    };

    explicit ClipfolioWindow(QWidget* parent = nullptr);

    // Asks for a file's facts (a drop); the answer comes back through showAnswer.
    std::function<void(const QString& path)> open;

    // A file is being read.
    void showReading(const QString& path);
    // The facts of a file, or the word that stands in for them. A note with
    // no facts for another file than the one shown (a run is going) leaves
    // the shown file as it is.
    void showAnswer(const app::well::MediaInfoAnswer& answer);

    QString fileShown() const { return file_; }
    QString noteText() const;
    const std::vector<Section>& sections() const { return sections_; }

    // The sections of one file: FILE from the file system, then what the
    // facts hold (VIDEO, AUDIO, CAMERA); a section without rows is left out,
    // and so is every fact nobody could establish.
    static std::vector<Section> sectionsFor(const QString& path, const std::optional<MediaInfo>& info);

    static inline const QString hint = QStringLiteral("A missing row means the file doesn't carry that fact.");
    static inline const QString dropPrompt = QStringLiteral("DROP A CLIP, PHOTO, OR ANY MEDIA FILE");

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void layOut();
    QString file_;
    std::vector<Section> sections_;
    QLabel* name_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
};

} // namespace tolvane::ui
