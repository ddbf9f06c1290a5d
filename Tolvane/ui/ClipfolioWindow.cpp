#include "ui/ClipfolioWindow.h"

#include "app/well/ClipfolioPicture.h"

#include "clipcheck/ScreeningFacts.h"
#include "foundation/FileClassifier.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "look/Symbols.h"
#include "look/Text.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLocale>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace tolvane::ui {
using namespace tolvane::look;
using app::well::CheckKind;
using app::well::MediaInfoCheck;

namespace {

const QColor checkCyan(56, 182, 216);
const QColor faultRed(225, 0, 15);
const QColor stopRed(201, 54, 59);
const QColor keyGreen(61, 174, 58);

// One line cut at its tail when the window is too narrow for all of it;
// the whole line stays in its tooltip.
class TailCutLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setLine(const QString& line)
    {
        line_ = line;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(line_), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(line_, Qt::ElideRight, width()));
    }

private:
    QString line_;
};

// The drop prompt of an empty window: a dashed rounded outline holding the
// page-in-a-viewfinder symbol over the words that ask for a file.
class DropPrompt final : public QWidget {
public:
    static constexpr double symbolSize = 34;

    explicit DropPrompt(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropPrompt"));
        setFixedHeight(260);
        auto* column = new QVBoxLayout(this);
        column->setSpacing(0);
        column->addStretch(1);
        column->addSpacing(int(symbolSize) + 8);
        words_ = makeText(ClipfolioWindow::dropPrompt, QStringLiteral("Archivo-Medium"), 13, Palette::inkDim(), 2);
        column->addWidget(words_, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Stroked inside its edge: 1.5 wide, dashes of 7 on and 5 off.
        QPen pen(QColor(Palette::hair()), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({7 / 1.5, 5 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10 - 0.75, 10 - 0.75);
        // The symbol 8 points above the words.
        const double top = words_->geometry().top() - 8 - symbolSize;
        Symbols::paint(p, QStringLiteral("doc.viewfinder"), QRectF(0, top, width(), symbolSize), symbolSize,
                       Palette::inkDim(), Symbols::Stroke::thin);
    }

private:
    QLabel* words_ = nullptr;
};

// The small turning wheel beside the file's name while its facts are read.
class ReadingSpinner final : public QWidget {
public:
    explicit ReadingSpinner(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("readingSpinner"));
        setFixedSize(16, 16);
        turn_.setInterval(80);
        connect(&turn_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { turn_.start(); }
    void hideEvent(QHideEvent*) override { turn_.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(QRectF(rect()).center());
        // Twelve spokes, the newest brightest.
        for (int i = 0; i < 12; ++i) {
            QColor ink = Palette::inkDim();
            ink.setAlphaF(float(0.2 + 0.8 * double((i - step_ + 12) % 12) / 11));
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.save();
            p.rotate(30.0 * i);
            p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            p.restore();
        }
    }

private:
    QTimer turn_;
    int step_ = 0;
};

} // namespace

bool ClipfolioWindow::spinnerShown() const { return spinner_ && !spinner_->isHidden(); }

void ClipfolioWindow::centerOnDeck(QWidget* window)
{
    // The deck: the first shown window whose name says so, else the
    // application's active window; with neither the window stays put.
    QWidget* anchor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->objectName().contains(QLatin1String("deck"))) {
            anchor = w;
            break;
        }
    if (!anchor && QApplication::activeWindow() != window)
        anchor = QApplication::activeWindow();
    if (!anchor)
        return;
    const QRect deck = anchor->frameGeometry();
    const QSize size = window->frameGeometry().size();
    QPoint at(deck.center().x() + 1 - size.width() / 2, deck.center().y() + 1 - size.height() / 2);
    // Kept inside the part of the deck's screen that windows may take.
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        at.setX(std::max(room.left(), std::min(room.right() + 1 - size.width(), at.x())));
        at.setY(std::max(room.top(), std::min(room.bottom() + 1 - size.height(), at.y())));
    }
    window->move(at);
}

// The preview of a file that plays: the platform's video view inside the
// preview's box, edged like the still. It counts the frames it was handed,
// so the window can tell a file that plays from one that only loaded.
class ClipfolioVideo final : public QWidget {
public:
    explicit ClipfolioVideo(QWidget* parent = nullptr) : QWidget(parent) { setObjectName(QStringLiteral("player")); }
    // Made at the first PLAY: the view is a native window of its own, and
    // the cards beside it stay drawn by the window, or the glass behind
    // them goes stale.
    QVideoWidget* view()
    {
        if (!view_) {
            QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
            view_ = new QVideoWidget(this);
            view_->setAspectRatioMode(Qt::KeepAspectRatio);
            view_->setGeometry(rect().adjusted(1, 1, -1, -1));
            connect(view_->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                if (frame.isValid())
                    ++frames_;
            });
            view_->show();
        }
        return view_;
    }
    int frames() const { return frames_; }
    void clear() { frames_ = 0; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (view_)
            view_->setGeometry(rect().adjusted(1, 1, -1, -1));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(box, Qt::black);
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawPath(box);
    }

private:
    QVideoWidget* view_ = nullptr;
    int frames_ = 0;
};

ClipfolioWindow::ClipfolioWindow(MediaInfoCheck& check, QWidget* parent) : QWidget(parent), check_(check)
{
    setObjectName(QStringLiteral("clipfolio"));
    setWindowTitle(QStringLiteral("Clipfolio"));
    setAcceptDrops(true);
    // Wide enough for the check's verdict beside the file's name.
    resize(1200, 720);
    auto* ground = new DeckGlass(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ground);
    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(28, 24, 28, 22);
    column->setSpacing(14);

    // The wordmark: "CLIP" light, "FOLIO" regular.
    auto* mark = new QLabel;
    mark->setTextFormat(Qt::RichText);
    QFont f = bundledFont(QStringLiteral("Archivo-Regular"), 18);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3.6);
    mark->setFont(f);
    mark->setText(QStringLiteral("<span style=\"font-family:'%1'\">CLIP</span><span>FOLIO</span>")
                      .arg(bundledFont(QStringLiteral("Archivo-Light"), 18).family()));
    QPalette mp = mark->palette();
    mp.setColor(QPalette::WindowText, Palette::ink());
    mark->setPalette(mp);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(mark, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(buildKeys(), 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The file's name and, beside it, the check of it.
    auto* status = new QHBoxLayout;
    status->setSpacing(14);
    name_ = makeText(QStringLiteral(" "), QStringLiteral("IBMPlexMono-Regular"), 13, Palette::ink());
    name_->setObjectName(QStringLiteral("fileName"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_->setMaximumWidth(360);
    status->addWidget(name_);
    auto* badge = new TailCutLabel;
    badge->setObjectName(QStringLiteral("checkBadge"));
    QFont bf = bundledFont(QStringLiteral("Archivo-Medium"), 13);
    bf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    badge->setFont(bf);
    badge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    badgeLabel_ = badge;
    spinner_ = new ReadingSpinner;
    spinner_->hide();
    status->addWidget(spinner_, 0, Qt::AlignVCenter);
    status->addWidget(badge, 1);
    auto* statusRow = new QWidget;
    statusRow->setFixedHeight(22);
    statusRow->setLayout(status);
    status->setContentsMargins(0, 0, 0, 0);
    column->addWidget(statusRow);

    tick_ = new QTimer(this);
    tick_->setInterval(500);
    connect(tick_, &QTimer::timeout, this, [this] {
        blink_ = !blink_;
        refreshCheck();
    });

    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("cards"));
    cardsLayout_ = new QVBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 8, 0);
    cardsLayout_->setSpacing(14);
    // The preview still beside the cards: the file's picture 280 wide, or
    // the word that says none could be made.
    previewColumn_ = new QWidget;
    previewColumn_->setObjectName(QStringLiteral("previewColumn"));
    previewColumn_->setFixedWidth(280);
    auto* pc = new QVBoxLayout(previewColumn_);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(6);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(280, 158);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,10);border:1px solid rgba(255,255,255,40);"
                                           "border-radius:6px}"));
    pc->addWidget(preview_);
    video_ = new ClipfolioVideo;
    video_->setFixedSize(280, 158);
    video_->hide();
    pc->addWidget(video_);
    previewCaption_ = makeText(QStringLiteral("CODEC NOT INSTALLED"), QStringLiteral("Archivo-Medium"), 8,
                               Palette::inkDim(), 1);
    previewCaption_->setObjectName(QStringLiteral("previewCaption"));
    pc->addWidget(previewCaption_, 0, Qt::AlignHCenter);
    pc->addStretch(1);
    auto* content = new QHBoxLayout;
    content->setSpacing(14);
    content->addWidget(previewColumn_, 0, Qt::AlignTop);
    auto* area = new QScrollArea;
    area->setWidget(cards_);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    area->viewport()->setAutoFillBackground(false);
    cards_->setAutoFillBackground(false);
    content->addWidget(area, 1);
    column->addLayout(content, 1);

    note_ = makeText(hint, QStringLiteral("Archivo-Regular"), 13, Palette::inkFaint(), 0, true);
    note_->setObjectName(QStringLiteral("note"));
    column->addWidget(note_);
    layOut();
    refreshCheck();
}

ClipfolioWindow::~ClipfolioWindow()
{
    // The player lets go of the preview before the preview goes.
    delete std::exchange(player_, nullptr);
}

QWidget* ClipfolioWindow::buildKeys()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("clipfolioKeys"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // Eight keys beside the wordmark fill the window's width.
    auto key = [&](const QString& title, const QString& help, const QColor& on, bool lamp, const QString& symbol) {
        auto* k = new SpineButton(title);
        k->setObjectName(title);
        k->setSymbol(symbol);
        k->setFixedSize(112, 42);
        k->setOnColor(on);
        k->setLedIndicator(lamp);
        k->setHelp(help);
        k->setFadesWhenDisabled(true);
        h->addWidget(k);
        return k;
    };
    openKey_ = key(openName, QStringLiteral("Open a file."), keyGreen, false, QStringLiteral("folder"));
    connect(openKey_, &QAbstractButton::clicked, this, [this] { chooseFile(); });
    revealKey_ = key(revealName, QStringLiteral("Show this file in the file manager."), keyGreen, false,
                     QStringLiteral("magnifyingglass"));
    copyKey_ = key(copyName, QStringLiteral("Copy every fact as plain text, to paste two files side by side."), keyGreen,
                   false, QStringLiteral("doc.on.doc"));
    connect(revealKey_, &QAbstractButton::clicked, this, [this] {
        if (!file_.isEmpty() && reveal)
            reveal(file_);
    });
    connect(copyKey_, &QAbstractButton::clicked, this, [this] { copyFacts(); });
    quickLookKey_ = key(quickLookName, QStringLiteral("Open this file in Quick Look. Not while a run is going."),
                        keyGreen, false, QStringLiteral("eye"));
    connect(quickLookKey_, &QAbstractButton::clicked, this, [this] {
        if (file_.isEmpty() || check_.runGoing())
            return;
        stopPlayback();
        if (quickLook)
            quickLook(file_);
    });
    qcKey_ = key(QString::fromUtf16(ScreeningWords::quickWord),
                 QStringLiteral("QC: opens this clip and checks it adds up. Reads only."), Qt::white, true,
                 QStringLiteral("play.rectangle"));
    scanwiseKey_ = key(QString::fromUtf16(ScreeningWords::deepWord),
                       QStringLiteral("Scanwise: decodes every frame of this clip. Reads only."), Qt::white, true,
                       QStringLiteral("film"));
    playKey_ = key(playName, QStringLiteral("Play this clip here. Reads only; not while a run is going."), Qt::white,
                   true, QStringLiteral("play.fill"));
    connect(playKey_, &QAbstractButton::clicked, this, [this] {
        retryPlay_ = true;
        play();
    });
    stopKey_ = key(stopName, QStringLiteral("Stop the check or the playback."), keyGreen, false, QStringLiteral("stop.fill"));
    stopKey_->setBodyTint(stopRed);
    connect(qcKey_, &QAbstractButton::clicked, this, [this] { check_.runCheck(CheckKind::qc); });
    connect(scanwiseKey_, &QAbstractButton::clicked, this, [this] { check_.runCheck(CheckKind::scanwise); });
    connect(stopKey_, &QAbstractButton::clicked, this, [this] {
        check_.stopCheck(MediaInfoCheck::stoppedLine);
        stopPlayback();
    });
    return row;
}

SpineButton* ClipfolioWindow::key(const QString& name) const
{
    for (SpineButton* k : {openKey_, revealKey_, copyKey_, quickLookKey_, qcKey_, scanwiseKey_, playKey_, stopKey_})
        if (k->objectName() == name)
            return k;
    return nullptr;
}

void ClipfolioWindow::refreshCheck()
{
    const auto running = check_.runningKind();
    const bool runGoing = check_.runGoing();
    const bool shown = !check_.file().isEmpty();
    // The running key keeps its lamp (a disabled key draws none); pressing
    // it starts nothing while its check runs.
    qcKey_->setEnabled(running == CheckKind::qc || (shown && check_.canQC() && !running && !runGoing));
    scanwiseKey_->setEnabled(running == CheckKind::scanwise
                             || (shown && check_.canScanwise() && !running && !runGoing));
    const FileRole role = shown ? FileClassifier::classify(check_.file()) : FileRole::other;
    const bool playable = role == FileRole::video || role == FileRole::audio;
    // Like a running check's key, PLAY keeps its lamp while the file plays;
    // pressing it then starts no second player.
    playKey_->setEnabled(player_ || (shown && playable && !runGoing));
    playKey_->setOn(player_ != nullptr);
    quickLookKey_->setEnabled(shown && !runGoing);
    stopKey_->setEnabled(running.has_value() || player_);
    revealKey_->setEnabled(shown);
    copyKey_->setEnabled(!sections_.empty());
    qcKey_->setOn(running == CheckKind::qc && !blink_);
    scanwiseKey_->setOn(running == CheckKind::scanwise && !blink_);
    if (running && !tick_->isActive()) {
        blink_ = false;
        tick_->start();
    } else if (!running && tick_->isActive()) {
        tick_->stop();
    }

    const app::well::CheckState& state = check_.state();
    badge_ = app::well::checkBadge(state, check_.now());
    const auto* done = std::get_if<app::well::CheckDone>(&state);
    QPalette bp = badgeLabel_->palette();
    bp.setColor(QPalette::WindowText, done && done->fault ? faultRed : checkCyan);
    badgeLabel_->setPalette(bp);
    static_cast<TailCutLabel*>(badgeLabel_)->setLine(badge_);
    badgeLabel_->setToolTip(done ? done->line : QString());
    if (!check_.note().isEmpty())
        note_->setText(check_.note());
}

QString ClipfolioWindow::noteText() const { return note_->text(); }

void ClipfolioWindow::showFile(const QString& path)
{
    // A file opened anew (also the same one again) starts with no check.
    check_.open(path);
    stopPlayback();
    unplayable_.clear();
    file_ = path;
    showPicture(path, std::nullopt);
    if (wantPicture)
        wantPicture(path);
}

void ClipfolioWindow::showPicture(const QString& path, const std::optional<QImage>& picture)
{
    if (path != file_)
        return; // made for a file shown earlier
    pictureShown_ = picture && !picture->isNull();
    if (pictureShown_) {
        const QImage fitted = picture->scaled(280, 158, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        preview_->setPixmap(QPixmap::fromImage(fitted));
    } else {
        preview_->setPixmap(QPixmap());
    }
    showPreview();
}

void ClipfolioWindow::showPreview()
{
    // The player while a file plays; else the still, or the placeholder. A
    // file the backend could not play says so under its still.
    video_->setVisible(player_ != nullptr);
    preview_->setVisible(player_ == nullptr);
    previewCaption_->setVisible(player_ == nullptr);
    previewCaption_->setText(pictureShown_ && unplayable_ != file_ ? QStringLiteral("PREVIEW") : noCodec);
}

int ClipfolioWindow::framesShown() const { return video_->frames(); }

void ClipfolioWindow::play()
{
    if (file_.isEmpty() || player_ || check_.runGoing())
        return;
    const FileRole role = FileClassifier::classify(file_);
    if (role != FileRole::video && role != FileRole::audio)
        return;
    player_ = new QMediaPlayer(this);
    if (!player_->isAvailable()) {
        playbackFailed();
        return;
    }
    player_->setAudioOutput(new QAudioOutput(player_));
    video_->clear();
    player_->setVideoOutput(video_->view());
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            playbackFailed();
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            playbackFailed();
    });
    player_->setSource(QUrl::fromLocalFile(file_));
    player_->play();
    showPreview();
    refreshCheck();
}

void ClipfolioWindow::playbackFailed()
{
    // Told from inside the player's own signal: it goes once that returns.
    // The backend gives up on its picture when this thread is busy for a
    // second as it starts, so a file that showed nothing yet is tried once
    // more before the preview says it cannot be played.
    if (retryPlay_ && player_ && video_->frames() == 0) {
        retryPlay_ = false;
        QTimer::singleShot(0, this, [this, file = file_] {
            if (!player_ || file != file_)
                return;
            stopPlayback();
            play();
        });
        return;
    }
    unplayable_ = file_;
    QTimer::singleShot(0, this, [this] { stopPlayback(); });
    showPreview();
}

void ClipfolioWindow::stopPlayback()
{
    if (!player_)
        return;
    QMediaPlayer* player = std::exchange(player_, nullptr);
    player->disconnect(this);
    player->stop();
    player->setSource(QUrl());
    player->setVideoOutput(static_cast<QObject*>(nullptr));
    player->deleteLater();
    video_->clear();
    showPreview();
    refreshCheck();
}

void ClipfolioWindow::runStarted()
{
    check_.stopCheck(MediaInfoCheck::runStartedLine);
    stopPlayback();
    refreshCheck();
}

void ClipfolioWindow::chooseFile()
{
    // One file; a folder cannot be chosen. The dialog holds this window
    // while it asks; the deck stays usable.
    auto* dialog = new QFileDialog(this, QStringLiteral("Open"));
    dialog->setObjectName(QStringLiteral("openDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!file_.isEmpty())
        dialog->setDirectory(QFileInfo(file_).absolutePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty() && open)
            open(path);
    });
    dialog->open();
}

void ClipfolioWindow::hideEvent(QHideEvent* event)
{
    // A closed window plays nothing; its file, facts and check stay.
    if (!event->spontaneous())
        stopPlayback();
    QWidget::hideEvent(event);
}

QString ClipfolioWindow::factsText() const
{
    std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> all;
    for (const Section& section : sections_)
        all.emplace_back(section.title, section.rows);
    return app::well::clipfolioFactsText(QFileInfo(file_).fileName(), all);
}

void ClipfolioWindow::copyFacts()
{
    if (file_.isEmpty())
        return;
    if (toClipboard)
        toClipboard(factsText());
    note_->setText(copiedNote);
}

void ClipfolioWindow::showReading(const QString& path)
{
    showFile(path);
    sections_ = {app::well::ClipfolioFacts::nameSection(path)};
    note_->setText(QStringLiteral("Reading\u2026"));
    layOut();
    refreshCheck();
}

void ClipfolioWindow::showAnswer(const app::well::MediaInfoAnswer& answer)
{
    if (answer.sections.empty() && answer.path != file_ && answer.note == app::well::MediaInfoRequest::runningNote) {
        // Nothing was read: what was shown stays, with the reason.
        note_->setText(answer.note);
        return;
    }
    if (answer.path != file_)
        showFile(answer.path);
    if (!answer.sections.empty() || answer.path != file_)
        sections_ = answer.sections.empty() ? std::vector<Section>{app::well::ClipfolioFacts::nameSection(answer.path)}
                                            : answer.sections;
    note_->setText(answer.note.isEmpty() ? hint : answer.note);
    layOut();
    refreshCheck();
}

void ClipfolioWindow::layOut()
{
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) {
        // Hidden at once: it is deleted only when the event loop next runs.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    name_->setText(file_.isEmpty() ? QStringLiteral(" ") : QFileInfo(file_).fileName());
    previewColumn_->setVisible(!sections_.empty());
    spinner_->setVisible(busy && busy());
    if (sections_.empty()) {
        cardsLayout_->addWidget(new DropPrompt);
        cardsLayout_->addStretch();
        return;
    }
    // Two columns of cards, each as tall as its rows; the values stay on one
    // line, cut in the middle with the whole value in their tooltip.
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("cardGrid"));
    auto* columns = new QGridLayout(grid);
    columns->setContentsMargins(0, 0, 0, 4);
    columns->setHorizontalSpacing(14);
    columns->setVerticalSpacing(14);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);
    constexpr int valueWidth = 240;
    int index = 0;
    for (const Section& section : sections_) {
        auto* card = new GlassPanel(GlassPanel::Kind::recess, 0);
        card->setObjectName(section.title);
        // Both columns equally wide, whatever their values.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* rows = new QGridLayout(card);
        rows->setContentsMargins(12, 12, 12, 12);
        rows->setHorizontalSpacing(10);
        rows->setVerticalSpacing(6);
        rows->addWidget(makeText(section.title, QStringLiteral("Archivo-Medium"), 13, keyGreen, 2), 0, 0, 1, 2);
        int r = 1;
        for (const auto& [label, value] : section.rows) {
            auto* l = makeText(label.toUpper(), QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 1);
            l->setObjectName(QStringLiteral("label"));
            l->setFixedWidth(labelWidth);
            // A long label goes on a second line at a space, never cut
            // inside a word; a single word too long for the column ends in
            // "…", with the whole label in its tooltip.
            const QString fitted = fitLabel(label.toUpper(), l->fontMetrics(), labelWidth);
            if (fitted != label.toUpper()) {
                l->setText(fitted);
                if (fitted.contains(u'\u2026'))
                    l->setToolTip(label.toUpper());
            }
            rows->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignBaseline);
            auto* v = makeText(value, QStringLiteral("IBMPlexMono-Regular"), 13, Palette::ink());
            v->setObjectName(QStringLiteral("value"));
            const QString shown = v->fontMetrics().elidedText(value, Qt::ElideMiddle, valueWidth);
            if (shown != value) {
                v->setText(shown);
                v->setToolTip(value);
            }
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rows->addWidget(v, r, 1, Qt::AlignLeft | Qt::AlignBaseline);
            ++r;
        }
        rows->setColumnStretch(1, 1);
        columns->addWidget(card, index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    columns->setRowStretch((index + 1) / 2, 1);
    cardsLayout_->addWidget(grid, 1);
}

QString ClipfolioWindow::fitLabel(const QString& label, const QFontMetrics& metrics, int width)
{
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(label))
        return label;
    QStringList lines;
    QString line;
    for (const QString& word : label.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (fits(longer)) {
            line = longer;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line = word;
    }
    if (!line.isEmpty())
        lines << line;
    // A word wider than the column on its own is cut, with "…".
    for (QString& l : lines)
        if (!fits(l))
            l = metrics.elidedText(l, Qt::ElideRight, width);
    return lines.join(u'\n');
}

void ClipfolioWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile() && QFileInfo(urls.front().toLocalFile()).isFile())
        event->acceptProposedAction();
}

void ClipfolioWindow::dropEvent(QDropEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    if (open)
        open(urls.front().toLocalFile());
}

} // namespace tolvane::ui
