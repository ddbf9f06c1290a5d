/*
 * Builds the welcome window and the list of third-party licenses, each made whole in one function
 * and returned for the caller to show. Both put their long content in a transparent scroll area
 * and keep the closing buttons outside it, so these stay in reach at any scroll position. Links
 * and mail go to the opener and composer passed in, which must outlive the window. A license text
 * is a program resource, so it is copied to a cache file before the opener is given its path.
 */
#include "ui/Windows.h"
#include "foundation/AppLinks.h"
#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include <QPainterPath>
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include "ui/Acknowledgements.h"
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {
// Paints its own ground and pattern in paintEvent, so labels laid out on it appear above both.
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
        // Rows are 18 * 0.866 = 15.6 apart, the height of a triangle with sides of 18, and odd
        // rows shift by 9: x runs 0, 18, 36 in one row and 9, 27, 45 in the next. The radius of 18
        // / 2.2 = 8.2 leaves a gap of about 1.6 between neighbours. Both loops run past the edge
        // so that cut-off rings still fill the right and bottom.
        const double cell = 18, h = cell * 0.866;
        for (double y = 0, row = 0; y < height() + h; y += h, ++row)
            for (double x = (int(row) % 2) * cell / 2; x < width() + cell; x += cell)
                p.drawEllipse(QPointF(x, y), cell / 2.2, cell / 2.2);
    }
private:
    QColor fill_;
};

// The area takes ownership of body. Because the widget is resizable, body follows the width of the
// viewport and wrapped text reflows with it.
QScrollArea* scrolling(QWidget* body) {
    auto* area = new QScrollArea;
    area->setWidget(body);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    // setWidget turns on the body's background fill, so these calls must come after it. With a
    // fill left on, a plain block would hide the window's own ground.
    area->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    return area;
}

QLabel* paragraph(const QString& text) {
    return makeText(text, QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0, true);
}
} // namespace

// The button handlers hold opener and mail by reference. The window opens at its greatest height,
// 640, and text that needs more is scrolled.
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
    // These are plain char literals with em dashes in them, so they are read with fromUtf8 below;
    // fromLatin1 would turn each dash into three wrong characters.
    const char* rows[][3] = {
        {"1", "Drop a card on the left", "A card, a folder, or a few files."},
        {"2", "Drop a drive on the right", "Add a second \u2014 both are written and verified."},
        {"3", "Press GO", "VERIFIED means every file was read back off your drives and matched byte-for-byte. With two drives, the card is SAFE TO FORMAT."},
    };
    for (auto& r : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* n = makeText(QString::fromUtf8(r[0]), QStringLiteral("Archivo-Light"), 30, Palette::moss(), 1);
        // A fixed width, whatever the digit's own, makes the three texts start at the same place:
        // 34 + 14 = 48 from the row's left edge.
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
    // The stretch of 1 gives spare height to the text, while the hairline and the buttons keep
    // their own.
    column->addWidget(scrolling(body), 1);
    column->addWidget(makeHairline());

    auto* keys = new QHBoxLayout;
    keys->setContentsMargins(28, 20, 28, 20);
    keys->setSpacing(10);
    keys->addStretch();
    // Capturing by reference works only because key is called before this function returns. What
    // must last is act, which is moved into the connection; with root as context, the connection
    // ends with the window. The title doubles as the object name, so rewording a button also
    // changes the name it is found by.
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

// Returns the path of the copy, or an empty string if the folder can't be made, the resource can't
// be read or the copy can't be written; callers must test for that. A resource ending in
// texts/MIT.txt becomes licenses/MIT.txt in the cache folder. Only the last part of the name is
// kept, so resources that share it also share one copy, holding whichever text was asked for last.
QString licenseTextFile(const QString& resource) {
    // The workspace opens files, not the program's resources: the text is
    // put in the user's cache under its own name first.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/licenses");
    // mkpath also succeeds when the folder is already there, so later calls pass this test too.
    if (resource.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString file = folder + QLatin1Char('/') + QFileInfo(resource).fileName();
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = in.readAll();
    QFile existing(file);
    // An earlier copy with the same bytes is used as it stands. One that differs, say because the
    // bundled text has changed since, fails the comparison and is replaced below.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return file;
    // Closed before the replacement, since Windows can refuse to replace a file that is still
    // open.
    existing.close();
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or short
    // write leaves the earlier copy as it was. The tests stop at the first failure, so commit is
    // reached only after a full write.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return {};
    return file;
}

// opener may be null, and the list is then built without its LICENSE TEXT buttons. Otherwise it is
// kept for later clicks.
QWidget* makeAcknowledgementsWindow(app::UrlOpener* opener) {
    auto* root = new DeckGlass;
    root->setObjectName(QStringLiteral("qv-acknowledgements"));
    root->setWindowTitle(QStringLiteral("Acknowledgements"));
    // Wide enough for the title on one line at the deck's type sizes.
    root->setFixedWidth(600);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::RichText);
    // The spans below take only the family from these fonts. The size of 30 and the spacing of 0.9
    // reach the text through the label's own font.
    auto titleFont = [](const QString& face) {
        QFont f = bundledFont(face, 30);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
        return f;
    };
    // Two weights on one line: thin "OPEN-SOURCE ", bold "LICENSES".
    title->setText(QStringLiteral("<span style=\"font-family:'%1'; font-weight:100\">OPEN-SOURCE </span>"
                                  "<span style=\"font-family:'%2'; font-weight:700\">LICENSES</span>")
                       .arg(titleFont(QStringLiteral("Archivo-Thin")).family(),
                            titleFont(QStringLiteral("Archivo-Bold")).family()));
    title->setFont(titleFont(QStringLiteral("Archivo-Regular")));
    // The spans name no colour, so the title takes it from the palette's WindowText.
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Palette::ink());
    title->setPalette(tp);
    header->addWidget(title);
    header->addWidget(makeText(QStringLiteral("The third-party components Tolvane is grateful to build on."),
                               QStringLiteral("Archivo-Regular"), 13, Palette::inkDim()));
    column->addLayout(header);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("entries"));
    auto* b = new QVBoxLayout(body);
    // The 12 on the right keeps the cards clear of the scroll bar, which is always shown.
    b->setContentsMargins(0, 2, 12, 2);
    b->setSpacing(16);
    for (const Acknowledgement& entry : acknowledgements()) {
        auto* card = new GlassPanel(GlassPanel::Kind::recess, 8);
        card->setObjectName(entry.name);
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(12, 12, 12, 12);
        cl->setSpacing(5);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(makeText(entry.name, QStringLiteral("Archivo-Medium"), 13, Palette::ink()));
        auto* badge = makeText(entry.license, QStringLiteral("Archivo-Medium"), 13, Palette::inkDim(), 0.6);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setContentsMargins(6, 2, 6, 2);
        // The selector finds the label by the object name set above, so the two must change
        // together. int(0.81 * 255) cuts 206.55 to 206, and HexArgb writes the alpha first:
        // #ce414141.
        badge->setStyleSheet(QStringLiteral("QLabel#badge{background:%1;border-radius:9px}")
                                 .arg(QColor(65, 65, 65, int(0.81 * 255)).name(QColor::HexArgb)));
        top->addWidget(badge);
        top->addStretch();
        cl->addLayout(top);
        cl->addWidget(makeText(entry.body, QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0, true));
        // The link can be selected and copied; it opens nothing itself.
        auto* link = makeText(entry.url, QStringLiteral("IBMPlexMono-Regular"), 13, Palette::inkFaint());
        link->setObjectName(QStringLiteral("url"));
        link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        link->setCursor(Qt::IBeamCursor);
        cl->addWidget(link);
        const QString resource = licenseResource(entry);
        if (!resource.isEmpty() && opener) {
            auto* text = new QPushButton(QStringLiteral("LICENSE TEXT"));
            text->setObjectName(QStringLiteral("licenseText"));
            text->setFlat(true);
            text->setCursor(Qt::PointingHandCursor);
            text->setToolTip(QStringLiteral("Open the full %1 text that ships inside Tolvane").arg(entry.license));
            QFont f = bundledFont(QStringLiteral("Archivo-Medium"), 13);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            text->setFont(f);
            text->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:0;text-align:left}")
                                    .arg(Palette::signalCyan().name()));
            // The handler keeps its own copy of the resource path and not entry, which is a loop
            // variable. The text is copied out at the click, so building the window writes no
            // license files, and an empty path opens nothing.
            QObject::connect(text, &QPushButton::clicked, root, [opener, resource] {
                const QString file = licenseTextFile(resource);
                if (!file.isEmpty())
                    opener->open(QUrl::fromLocalFile(file));
            });
            cl->addWidget(text, 0, Qt::AlignLeft);
        }
        b->addWidget(card);
    }
    auto* list = scrolling(body);
    list->setObjectName(QStringLiteral("list"));
    // A fixed height keeps the window the same size however many entries there are.
    list->setFixedHeight(300);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(list);

    auto* done = new SpineButton(QStringLiteral("DONE"));
    done->setObjectName(QStringLiteral("done"));
    done->setHelp(QStringLiteral("Close Acknowledgements"));
    done->setFixedWidth(140);
    done->setOn(true);
    done->setOnColor(Palette::inkFaint());
    QObject::connect(done, &QAbstractButton::clicked, root, &QWidget::close);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(done);
    column->addLayout(row);
    // DONE is the default action: Return and Enter close the sheet as it
    // does, and so does Escape.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Escape)}) {
        // Return is the main key and Enter the keypad's, two separate codes in Qt, so each needs a
        // shortcut. They click the button instead of closing the window directly, so anything
        // added to DONE happens for the keys as well. Window context lets them work wherever the
        // focus is in this window.
        auto* key = new QShortcut(keys, root);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, done, &QAbstractButton::click);
    }
    return root;
}

} // namespace tolvane::ui
