#pragma once
#include "app/well/ClipfolioFacts.h"
#include "app/well/MediaInfoCheck.h"
#include "app/well/MediaInfoRequest.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMediaPlayer;
class QTimer;
class QVBoxLayout;

namespace tolvane::look {
class SpineButton;
}

namespace tolvane::ui {

class ClipfolioVideo;

// Clipfolio: everything that can be learnt about one file, as titled
// sections of label–value rows, with the file's name above them and one
// line for the user under them. The window is made once and kept when
// closed: it shows the same file when it comes back. A file dropped on it
// is asked for through open. Its QC and SCANWISE keys check the file shown
// through the check model, which outlives the window's closing; the badge
// beside the file's name shows the check running or its verdict. PLAY
// plays a clip or a sound in the preview; a run that starts ends both the
// check and the playback, as both read what the copy may need.
class ClipfolioWindow : public QWidget {
    Q_OBJECT
public:
    using Section = app::well::InfoSection;

    explicit ClipfolioWindow(app::well::MediaInfoCheck& check, QWidget* parent = nullptr);
    ~ClipfolioWindow() override;

    // Asks for a file's facts (a drop); the answer comes back through showAnswer.
    std::function<void(const QString& path)> open;
    // Asks for the preview still of a newly shown file; it comes back
    // through showPicture.
    std::function<void(const QString& path)> wantPicture;
    // Shows a file in the desktop's file manager.
    std::function<void(const QString& path)> reveal;
    // Puts text on the clipboard.
    std::function<void(const QString& text)> toClipboard;
    // Shows a file in the desktop's own previewer.
    std::function<void(const QString& path)> quickLook;
    // Whether the facts of a file are being read: a small wheel turns beside
    // its name meanwhile.
    std::function<bool()> busy;
    bool spinnerShown() const;

    // Moves a window to the middle of the deck window, kept on the deck's
    // screen; without a deck window shown it stays where it is.
    static void centerOnDeck(QWidget* window);
    // The width of a facts card's label column.
    static constexpr int labelWidth = 132;
    // A label as it fits that column: on lines broken at spaces, a word too
    // long for a line of its own cut with "…".
    static QString fitLabel(const QString& label, const QFontMetrics& metrics, int width);

    // A run started: the check ends with the words that say so and the
    // playback stops.
    void runStarted();
    // The player of the preview while a file plays; none otherwise.
    QMediaPlayer* player() const { return player_; }
    // Frames the preview has drawn since PLAY.
    int framesShown() const;
    void stopPlayback();

    // The preview of the file shown; none (or another file's) shows the
    // placeholder.
    void showPicture(const QString& path, const std::optional<QImage>& picture);
    bool previewShown() const { return pictureShown_; }
    // Every fact shown, as the COPY key puts it on the clipboard.
    QString factsText() const;
    void copyFacts();

    // A file is being read.
    void showReading(const QString& path);
    // The facts of a file, or the word that stands in for them. A note with
    // no facts for another file than the one shown (a run is going) leaves
    // the shown file as it is.
    void showAnswer(const app::well::MediaInfoAnswer& answer);

    QString fileShown() const { return file_; }
    QString noteText() const;
    // The check badge as drawn before any eliding; empty while no check.
    QString badgeText() const { return badge_; }
    // The keys and the badge again, after the check or the knob changed.
    void refreshCheck();
    look::SpineButton* key(const QString& name) const;
    const std::vector<Section>& sections() const { return sections_; }

    static inline const QString hint = QStringLiteral("A missing row means the file doesn't carry that fact.");
    static inline const QString dropPrompt = QStringLiteral("DROP A CLIP, PHOTO, OR ANY MEDIA FILE");
    static inline const QString openName = QStringLiteral("OPEN\u2026");
    static inline const QString quickLookName = QStringLiteral("QUICK LOOK");
    static inline const QString playName = QStringLiteral("PLAY");
    static inline const QString noCodec = QStringLiteral("CODEC NOT INSTALLED");
    static inline const QString stopName = QStringLiteral("STOP");
    static inline const QString copyName = QStringLiteral("COPY");
    static inline const QString revealName = QStringLiteral("REVEAL");
    static inline const QString copiedNote = QStringLiteral("Copied to clipboard.");

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layOut();
    void play();
    void playbackFailed();
    void chooseFile();
    void showPreview();
    void showFile(const QString& path);
    QWidget* buildKeys();
    app::well::MediaInfoCheck& check_;
    QString file_;
    std::vector<Section> sections_;
    QLabel* name_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QLabel* badgeLabel_ = nullptr;
    QWidget* spinner_ = nullptr;
    QString badge_;
    look::SpineButton* qcKey_ = nullptr;
    look::SpineButton* scanwiseKey_ = nullptr;
    look::SpineButton* stopKey_ = nullptr;
    look::SpineButton* revealKey_ = nullptr;
    look::SpineButton* copyKey_ = nullptr;
    look::SpineButton* openKey_ = nullptr;
    look::SpineButton* quickLookKey_ = nullptr;
    look::SpineButton* playKey_ = nullptr;
    QWidget* previewColumn_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* previewCaption_ = nullptr;
    bool pictureShown_ = false;
    ClipfolioVideo* video_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    // The file the backend could not play, until another is shown.
    QString unplayable_;
    // A PLAY that failed before its first frame may try once more.
    bool retryPlay_ = false;
    // Redraws the running badge and blinks the running key.
    QTimer* tick_ = nullptr;
    bool blink_ = false;
};

} // namespace tolvane::ui
