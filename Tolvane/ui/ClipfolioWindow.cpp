#include "ui/ClipfolioWindow.h"

#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Text.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {

QString number(double value, int decimals)
{
    return QLocale::c().toString(value, 'f', decimals);
}

QString bytesText(qint64 bytes)
{
    // Decimal units, as drives are sold and as the deck counts them.
    const double b = double(bytes);
    if (b >= 1e9)
        return number(b / 1e9, 2) + QStringLiteral(" GB");
    if (b >= 1e6)
        return number(b / 1e6, 1) + QStringLiteral(" MB");
    if (b >= 1e3)
        return number(b / 1e3, 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

std::vector<ClipfolioWindow::Section> ClipfolioWindow::sectionsFor(const QString& path, const std::optional<MediaInfo>& info)
{
    std::vector<Section> out;
    const QFileInfo fi(path);
    Section file{QStringLiteral("FILE"), {}};
    file.rows.emplace_back(QStringLiteral("Name"), fi.fileName());
    file.rows.emplace_back(QStringLiteral("Folder"), QDir::toNativeSeparators(fi.absolutePath()));
    if (fi.exists()) {
        file.rows.emplace_back(QStringLiteral("Size"), bytesText(fi.size()));
        const QDateTime changed = fi.lastModified();
        if (changed.isValid())
            file.rows.emplace_back(QStringLiteral("Modified"), changed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    out.push_back(std::move(file));
    if (!info)
        return out;
    const MediaInfo& m = *info;
    auto add = [](Section& s, const QString& label, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            s.rows.emplace_back(label, *value);
    };
    Section video{QStringLiteral("VIDEO"), {}};
    add(video, QStringLiteral("Codec"), m.codec);
    if (m.width && m.height)
        video.rows.emplace_back(QStringLiteral("Resolution"), QStringLiteral("%1 \u00d7 %2").arg(*m.width).arg(*m.height));
    if (m.fps)
        video.rows.emplace_back(QStringLiteral("Frame rate"), MediaInfo::fpsLabel(*m.fps) + QStringLiteral(" fps"));
    add(video, QStringLiteral("Duration"), m.durationWithFrames() ? m.durationWithFrames() : m.durationText());
    if (m.bitDepth)
        video.rows.emplace_back(QStringLiteral("Bit depth"), QStringLiteral("%1-bit").arg(*m.bitDepth));
    if (m.videoBitrate)
        video.rows.emplace_back(QStringLiteral("Bitrate"),
                                *m.videoBitrate >= 1000000
                                    ? number(double(*m.videoBitrate) / 1e6, 1) + QStringLiteral(" Mb/s")
                                    : number(double(*m.videoBitrate) / 1e3, 0) + QStringLiteral(" kb/s"));
    if (m.allIntra)
        video.rows.emplace_back(QStringLiteral("Frames"), *m.allIntra ? QStringLiteral("All-intra") : QStringLiteral("Long-GOP"));
    add(video, QStringLiteral("Primaries"), m.colorPrimaries);
    add(video, QStringLiteral("Transfer"), m.colorTransfer);
    add(video, QStringLiteral("Matrix"), m.colorMatrix);
    add(video, QStringLiteral("Gamma"), m.gamma);
    add(video, QStringLiteral("Timecode"), m.timecodeStart);
    Section audio{QStringLiteral("AUDIO"), {}};
    add(audio, QStringLiteral("Codec"), m.audioCodec);
    if (m.audioChannels)
        audio.rows.emplace_back(QStringLiteral("Channels"), QString::number(*m.audioChannels));
    if (m.audioSampleRate)
        audio.rows.emplace_back(QStringLiteral("Sample rate"), number(double(*m.audioSampleRate) / 1000, 1) + QStringLiteral(" kHz"));
    if (m.audioBitDepth)
        audio.rows.emplace_back(QStringLiteral("Bit depth"), QStringLiteral("%1-bit").arg(*m.audioBitDepth));
    Section camera{QStringLiteral("CAMERA"), {}};
    if (m.cameraMake || m.cameraModel)
        camera.rows.emplace_back(QStringLiteral("Camera"),
                                 (m.cameraMake.value_or(QString()) + u' ' + m.cameraModel.value_or(QString())).trimmed());
    add(camera, QStringLiteral("Serial"), m.cameraSerial);
    add(camera, QStringLiteral("Lens"), m.lens);
    add(camera, QStringLiteral("Lens serial"), m.lensSerial);
    if (m.iso)
        camera.rows.emplace_back(QStringLiteral("ISO"), QString::number(*m.iso));
    add(camera, QStringLiteral("Shutter"), m.shutter);
    if (m.fNumber)
        camera.rows.emplace_back(QStringLiteral("Aperture"), QStringLiteral("f/") + number(*m.fNumber, 1));
    if (m.focalLengthMM)
        camera.rows.emplace_back(QStringLiteral("Focal length"), number(*m.focalLengthMM, 0) + QStringLiteral(" mm"));
    add(camera, QStringLiteral("Exposure"), m.exposure);
    if (m.captureDate)
        camera.rows.emplace_back(QStringLiteral("Captured"),
                                 (m.captureTZ ? m.captureDate->toTimeZone(*m.captureTZ) : *m.captureDate)
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (Section* s : {&video, &audio, &camera})
        if (!s->rows.empty())
            out.push_back(std::move(*s));
    return out;
}

ClipfolioWindow::ClipfolioWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clipfolio"));
    setWindowTitle(QStringLiteral("Clipfolio"));
    setAcceptDrops(true);
    resize(760, 620);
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
    column->addWidget(mark);

    name_ = makeText(QStringLiteral(" "), QStringLiteral("IBMPlexMono-Regular"), 13, Palette::ink());
    name_->setObjectName(QStringLiteral("fileName"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name_);

    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("cards"));
    cardsLayout_ = new QVBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 8, 0);
    cardsLayout_->setSpacing(14);
    auto* area = new QScrollArea;
    area->setWidget(cards_);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    area->viewport()->setAutoFillBackground(false);
    cards_->setAutoFillBackground(false);
    column->addWidget(area, 1);

    note_ = makeText(hint, QStringLiteral("Archivo-Regular"), 13, Palette::inkFaint(), 0, true);
    note_->setObjectName(QStringLiteral("note"));
    column->addWidget(note_);
    layOut();
}

QString ClipfolioWindow::noteText() const { return note_->text(); }

void ClipfolioWindow::showReading(const QString& path)
{
    file_ = path;
    sections_ = sectionsFor(path, std::nullopt);
    note_->setText(QStringLiteral("Reading\u2026"));
    layOut();
}

void ClipfolioWindow::showAnswer(const app::well::MediaInfoAnswer& answer)
{
    if (!answer.info && answer.path != file_ && answer.note == app::well::MediaInfoRequest::runningNote) {
        // Nothing was read: what was shown stays, with the reason.
        note_->setText(answer.note);
        return;
    }
    file_ = answer.path;
    sections_ = sectionsFor(answer.path, answer.info);
    note_->setText(answer.note.isEmpty() ? hint : answer.note);
    layOut();
}

void ClipfolioWindow::layOut()
{
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    name_->setText(file_.isEmpty() ? QStringLiteral(" ") : QFileInfo(file_).fileName());
    if (sections_.empty()) {
        auto* prompt = new GlassPanel(GlassPanel::Kind::recess, 10);
        prompt->setObjectName(QStringLiteral("dropPrompt"));
        prompt->setMinimumHeight(260);
        auto* pl = new QVBoxLayout(prompt);
        pl->addWidget(makeText(dropPrompt, QStringLiteral("Archivo-Medium"), 13, Palette::inkDim(), 2), 0, Qt::AlignCenter);
        cardsLayout_->addWidget(prompt);
        cardsLayout_->addStretch();
        return;
    }
    for (const Section& section : sections_) {
        auto* card = new GlassPanel(GlassPanel::Kind::recess, 8);
        card->setObjectName(section.title);
        auto* grid = new QGridLayout(card);
        grid->setContentsMargins(14, 12, 14, 12);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(4);
        grid->addWidget(makeText(section.title, QStringLiteral("Archivo-Medium"), 13, Palette::inkLabel(), 1.6), 0, 0, 1, 2);
        int r = 1;
        for (const auto& [label, value] : section.rows) {
            grid->addWidget(makeText(label, QStringLiteral("Archivo-Regular"), 13, Palette::inkDim()), r, 0, Qt::AlignTop);
            auto* v = makeText(value, QStringLiteral("IBMPlexMono-Regular"), 13, Palette::ink(), 0, true);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(v, r, 1);
            ++r;
        }
        grid->setColumnMinimumWidth(0, 120);
        grid->setColumnStretch(1, 1);
        cardsLayout_->addWidget(card);
    }
    cardsLayout_->addStretch();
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
