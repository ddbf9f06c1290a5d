#include "ui/Windows.h"
#include "foundation/AppLinks.h"
#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include <QPainterPath>
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include <QFile>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {
class Band : public QWidget {
public:
    explicit Band(QColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_);
        // A faint hexagonal grain over the band.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.025f), 1));
        const double cell = 18, h = cell * 0.866;
        for (double y = 0, row = 0; y < height() + h; y += h, ++row)
            for (double x = (int(row) % 2) * cell / 2; x < width() + cell; x += cell)
                p.drawEllipse(QPointF(x, y), cell / 2.2, cell / 2.2);
    }
private:
    QColor fill_;
};

QScrollArea* scrolling(QWidget* body) {
    auto* area = new QScrollArea;
    area->setWidget(body);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    area->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    return area;
}

QLabel* paragraph(const QString& text) {
    return makeText(text, QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0, true);
}
} // namespace

QWidget* makeWelcomeWindow(app::UrlOpener& opener, app::MailComposer& mail) {
    auto* root = new AppBackground;
    root->setObjectName(QStringLiteral("qv-welcome"));
    root->setWindowTitle(QStringLiteral("Welcome to Tolvane"));
    root->setFixedWidth(720);
    root->setMaximumHeight(640);
    root->resize(720, 640);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(0);
    auto* band = new Band(Palette::sheetGround());
    auto* bl = new QVBoxLayout(band);
    bl->setContentsMargins(28, 22, 28, 22);
    bl->setSpacing(6);
    bl->addWidget(makeText(QStringLiteral("WELCOME TO"), QStringLiteral("ArchivoNarrow-Medium"), 13, Palette::signalGreen(), 4));
    bl->addWidget(makeText(QStringLiteral("Tolvane"), QStringLiteral("Archivo-Light"), 18, Palette::ink(), 3.6));
    b->addWidget(band);
    b->addWidget(makeHairline());

    auto* col = new QWidget;
    auto* c = new QVBoxLayout(col);
    c->setContentsMargins(28, 24, 28, 24);
    c->setSpacing(20);
    c->addWidget(paragraph(QStringLiteral("Tolvane copies footage off cards, proves every byte landed intact, and tells you \u2014 honestly \u2014 when a card is safe to format.")));
    auto* steps = new GlassPanel(GlassPanel::Kind::card, 8);
    auto* sl = new QVBoxLayout(steps);
    sl->setContentsMargins(18, 18, 18, 18);
    sl->setSpacing(14);
    const char* rows[][3] = {
        {"1", "Drop a card on the left", "A card, a folder, or a few files."},
        {"2", "Drop a drive on the right", "Add a second \u2014 both are written and verified."},
        {"3", "Press GO", "VERIFIED means every file was read back off your drives and matched byte-for-byte. With two drives, the card is SAFE TO FORMAT."},
    };
    for (auto& r : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* n = makeText(QString::fromUtf8(r[0]), QStringLiteral("Archivo-Light"), 30, Palette::moss(), 1);
        n->setFixedWidth(34);
        n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(n, 0, Qt::AlignTop);
        auto* t = new QVBoxLayout;
        t->setSpacing(3);
        t->addWidget(makeText(QString::fromUtf8(r[1]), QStringLiteral("Archivo-Medium"), 13, Palette::ink()));
        t->addWidget(paragraph(QString::fromUtf8(r[2])));
        row->addLayout(t, 1);
        sl->addLayout(row);
    }
    c->addWidget(steps);
    c->addWidget(paragraph(QStringLiteral("Every switch works the same way: press it to turn it on or off \u2014 the light says which.")));
    c->addWidget(paragraph(QStringLiteral("RENAME starts on: files are renamed in the same pass that verifies them \u2014 A001_C003_0412KQ.mov arrives as 250412_BRAND_FILM_A001C003.mov. Type the client and project above the card's file list, drag the pills beside RENAME to design your own scheme, or press RENAME to turn it off and every file keeps the name the camera gave it.")));
    c->addWidget(paragraph(QStringLiteral("Every run leaves its proof on each drive: a plain-text receipt in the Reports folder with every file's fingerprint, written every time, and an MHL hash list too when you switch it on in Settings. PDF and HTML choose the report \u2014 a printable PDF with thumbnails and the Digital Proof Sheet. With both off, the receipt is still written.")));
    c->addWidget(paragraph(QStringLiteral("Tolvane never writes to your card. When something doesn't verify it says FLAGGED: keep the card, fix the cause and press GO \u2014 the run picks up where it left off.")));
    auto* promises = new QVBoxLayout;
    promises->setSpacing(7);
    promises->addWidget(makeText(QStringLiteral("Never miss a file from a card."), QStringLiteral("Archivo-Medium"), 13, Palette::ink(), 0.5));
    promises->addWidget(makeText(QStringLiteral("Never wonder which event 648287.mov belongs to."), QStringLiteral("Archivo-Medium"), 13, Palette::ink(), 0.5));
    promises->addWidget(makeText(QStringLiteral("Complete with receipts."), QStringLiteral("Archivo-Medium"), 13, Palette::signalGreen(), 0.5));
    c->addSpacing(2);
    c->addLayout(promises);
    b->addWidget(col);
    column->addWidget(scrolling(body), 1);
    column->addWidget(makeHairline());

    auto* keys = new QHBoxLayout;
    keys->setContentsMargins(28, 20, 28, 20);
    keys->setSpacing(10);
    keys->addStretch();
    auto key = [&](const QString& title, const QString& help, std::function<void()> act) {
        auto* k = new SpineButton(title);
        k->setObjectName(title);
        k->setHelp(help);
        k->setFixedWidth(128);
        QObject::connect(k, &QAbstractButton::clicked, root, std::move(act));
        keys->addWidget(k);
    };
    key(QStringLiteral("FEEDBACK"), QStringLiteral("Send feedback \u2014 ") + AppLinks::support().host(),
        [&opener] { opener.open(AppLinks::support()); });
    key(QStringLiteral("SUPPORT"), QStringLiteral("Email ") + QString::fromLatin1(AppLinks::supportEmail),
        [&mail] { mail.compose(QString::fromLatin1(AppLinks::supportEmail), {}, {}, {}); });
    key(QStringLiteral("LET'S GO"), QStringLiteral("Close and get started"), [root] { root->close(); });
    keys->addStretch();
    column->addLayout(keys);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    QObject::connect(esc, &QShortcut::activated, root, &QWidget::close);
    return root;
}

QWidget* makeAcknowledgementsWindow() {
    auto* root = new DeckGlass;
    root->setObjectName(QStringLiteral("qv-acknowledgements"));
    root->setWindowTitle(QStringLiteral("Acknowledgements"));
    root->resize(640, 560);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* band = new Band(Palette::sheetGround());
    auto* bl = new QVBoxLayout(band);
    bl->setContentsMargins(28, 22, 28, 22);
    bl->addWidget(makeText(QStringLiteral("ACKNOWLEDGEMENTS"), QStringLiteral("ArchivoNarrow-Medium"), 13, Palette::signalGreen(), 4));
    bl->addWidget(makeText(QStringLiteral("Open-source software in Tolvane"), QStringLiteral("Archivo-Light"), 18, Palette::ink(), 1));
    column->addWidget(band);
    column->addWidget(makeHairline());
    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(28, 20, 28, 20);
    b->setSpacing(12);
    const char* notices[][2] = {
        {"Qt 6", "The Qt Company and contributors \u2014 GNU LGPL 3.0."},
        {"SQLite", "Public domain."},
        {"xxHash", "Yann Collet \u2014 BSD 2-Clause License."},
        {"OpenSSL", "The OpenSSL Project \u2014 Apache License 2.0."},
        {"nlohmann/json", "Niels Lohmann \u2014 MIT License."},
        {"zstd", "Meta Platforms, Inc. \u2014 BSD License."},
        {"libcurl", "Daniel Stenberg and contributors \u2014 curl License."},
        {"Exiv2", "Exiv2 authors \u2014 GNU GPL 2.0 or later."},
        {"FFmpeg", "FFmpeg developers \u2014 GNU LGPL 2.1 or later."},
        {"Archivo, Archivo Narrow", "Omnibus-Type \u2014 SIL Open Font License 1.1."},
        {"IBM Plex Mono", "IBM Corp. \u2014 SIL Open Font License 1.1."},
    };
    for (auto& n : notices) {
        auto* card = new GlassPanel(GlassPanel::Kind::recess, 8);
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(14, 10, 14, 10);
        cl->setSpacing(2);
        cl->addWidget(makeText(QString::fromUtf8(n[0]), QStringLiteral("Archivo-Medium"), 13, Palette::ink()));
        cl->addWidget(makeText(QString::fromUtf8(n[1]), QStringLiteral("Archivo-Regular"), 12, Palette::inkQuiet(), 0, true));
        b->addWidget(card);
    }
    b->addStretch();
    column->addWidget(scrolling(body), 1);
    column->addWidget(makeHairline());
    auto* done = new SpineButton(QStringLiteral("DONE"));
    done->setObjectName(QStringLiteral("done"));
    done->setHelp(QStringLiteral("Close Acknowledgements"));
    done->setFixedWidth(128);
    QObject::connect(done, &QAbstractButton::clicked, root, &QWidget::close);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(28, 16, 28, 16);
    row->addStretch();
    row->addWidget(done);
    row->addStretch();
    column->addLayout(row);
    return root;
}

} // namespace tolvane::ui
