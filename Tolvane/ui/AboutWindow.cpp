/*
 * Assembles the About window from Qt widgets and supplies pieces that other windows can use: the
 * mark, the brand line, a coloured band and a column that fills a window. makeAboutWindow stacks a
 * dark band over a content area holding the story, a row of links and the close button. The
 * privacy paragraph arrives as finished text; aboutPrivacyLine can word it from two switches. The
 * window is returned unshown, and its links act later through the opener and the callback the
 * caller passed in.
 */
#include "ui/Windows.h"
#include "look/Brand.h"
#include "foundation/AppLinks.h"
#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include <QPainterPath>
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include "papers/HostInfo.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

QString versionLine() {
    // The version and build the application's information dictionary holds:
    // the ones every run's record names; "—" for what it lacks.
    return QStringLiteral("Tolvane \u00b7 Version ") + HostInfo::appVersion() + QStringLiteral(" \u00b7 b") +
           HostInfo::appBuild();
}

namespace {
// The dark band at the top of the sheets.
class Band : public QWidget {
public:
    // The fill is painted directly in paintEvent and not through the palette, so widgets placed on
    // the band do not inherit it as their Window colour.
    explicit Band(QColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_);
    }
private:
    QColor fill_;
};

// The application mark: a rounded deck-black tile with a green ring and
// the letter T.
class AppMark : public QWidget {
public:
    explicit AppMark(int size, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(size, size); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // All measures below derive from this inset square. At size 104, r is 100 wide, the
        // corners have radius 22, the ring's box is 60 wide, its pen 6 and the letter 28, so the
        // mark keeps its proportions at other sizes.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath tile;
        tile.addRoundedRect(r, r.width() * 0.22, r.width() * 0.22);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, Palette::graphite());
        g.setColorAt(1, Palette::slate());
        p.fillPath(tile, g);
        Glass::insideStroke(p, r, r.width() * 0.22, 1, Glass::rim(r, 0.3, 0.34));
        const QRectF ring = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
        p.setPen(QPen(Palette::signalGreen(), r.width() * 0.06));
        // The painter has no brush set, so the tile shows through the ring. The pen is centred on
        // the ellipse: at size 104 its 6 pixels reach 3 outside the 60-pixel box and 3 inside.
        p.drawEllipse(ring);
        p.setPen(Palette::ink().dark);
        QFont f = bundledFont(QStringLiteral("Archivo-Light"), r.width() * 0.28);
        p.setFont(f);
        p.drawText(ring, Qt::AlignCenter, QStringLiteral("T"));
    }
};
} // namespace

// AppMark is private to this file, so other code gets the mark through this function as a plain
// QWidget. With a null parent, the caller must place it in a layout or delete it.
QWidget* makeAppMark(int size, QWidget* parent) { return new AppMark(size, parent); }

QWidget* makeBrandLine(QWidget* parent) { return new BrandNameLine(parent); }

// Colours the band through the palette: Qt fills a plain child widget with its Window colour only
// when autoFillBackground is on. Children inherit this palette unless they set their own. The band
// has no parent yet, so the caller takes ownership.
QWidget* makeHeaderBand(const QColor& fill)
{
    auto* band = new QWidget;
    band->setAutoFillBackground(true);
    QPalette p = band->palette();
    p.setColor(QPalette::Window, fill);
    band->setPalette(p);
    return band;
}

// Covers the window with an AppBackground and returns the empty column inside it. The window must
// not have a layout yet, since a QWidget accepts only one. Widgets added to the returned column
// become children of the background, not direct children of the window.
QVBoxLayout* groundColumn(QWidget* window)
{
    auto* ground = new AppBackground(window);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ground);
    auto* col = new QVBoxLayout(ground);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return col;
}

QString aboutPrivacyLine(bool updateChecks, bool crashNotes) {
    const QString local = QStringLiteral("Everything happens on your computer. No account, no cloud \u2014 your footage, file "
                                         "names and projects never leave this machine. ");
    // The case with both switches on has to come first, because either single test below would
    // also match it and leave half of the sentence out. With updateChecks false and crashNotes
    // true, the first two tests fail and the third supplies the text.
    if (updateChecks && crashNotes)
        return local + QStringLiteral("Tolvane only reaches out to check for updates, and to send an anonymous crash note if "
                                      "you've said yes.");
    if (updateChecks)
        return local + QStringLiteral("Tolvane only reaches out to check for updates; this build sends no crash reports.");
    if (crashNotes)
        return local + QStringLiteral("Tolvane only reaches out to send an anonymous crash note if you've said yes; updates "
                                      "come through your package manager.");
    return local + QStringLiteral("This build of Tolvane never reaches out on its own: it sends no crash reports, and its "
                                  "updates come through your package manager.");
}

// The returned window has no parent, so the caller owns it and must show it. The opener is held by
// reference in the link handlers and must outlive the window; showAcknowledgements is moved into
// its button's connection.
QWidget* makeAboutWindow(app::UrlOpener& opener, std::function<void()> showAcknowledgements, const QString& privacy) {
    auto* root = new AppBackground;
    root->setObjectName(QStringLiteral("qv-about"));
    root->setWindowTitle(QStringLiteral("About Tolvane"));
    root->setFixedWidth(820);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* band = new Band(Palette::deckBlack());
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(0, 36, 0, 36);
    bandLayout->setSpacing(14);
    bandLayout->addWidget(new AppMark(104), 0, Qt::AlignHCenter);
    bandLayout->addWidget(makeBrandLine(nullptr), 0, Qt::AlignHCenter);
    bandLayout->addWidget(makeText(QStringLiteral("ORVEX SOFTWARE LABS"), QStringLiteral("Archivo-Regular"), 13,
                                   Palette::inkLabel(), 2.6), 0, Qt::AlignHCenter);
    bandLayout->addWidget(makeText(versionLine(), QStringLiteral("IBMPlexMono-Regular"), 13, Palette::inkFaint()), 0,
                          Qt::AlignHCenter);
    column->addWidget(band);

    auto* content = new QWidget;
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(52, 34, 52, 34);
    c->setSpacing(26);
    auto* story = new QWidget;
    // The width must be fixed before the paragraphs are measured below, because the loop reads
    // story->width(). The 620 pixels fit within the 716 that remain of the window's 820 after the
    // two side margins of 52.
    story->setFixedWidth(620);
    auto* s = new QVBoxLayout(story);
    // With no side margins, a paragraph's line width equals the story's width. Any margin added
    // here would have to be subtracted in the heightForWidth call below, or the heights would come
    // out too small.
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(16);
    s->addWidget(makeText(QStringLiteral("Why we built Tolvane"), QStringLiteral("Archivo-Regular"), 18, Palette::ink(), 1.44),
                 0, Qt::AlignHCenter);
    s->addWidget(makeText(QStringLiteral("A whole day of a shoot — every take, every setup, everyone's work — ends up on one "
                                         "small card at the end of it.\n\nTolvane exists so that this work reaches the client "
                                         "fully intact, exactly as it was captured, and to take one real source of stress away."),
                          QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0, true));
    s->addWidget(makeText(QStringLiteral("We build professional creative equipment that happens to live on a computer."),
                          QStringLiteral("Archivo-Medium"), 13, Palette::ink(), 0, true));
    s->addSpacing(4);
    auto* privacyText = makeText(privacy, QStringLiteral("Archivo-Regular"), 13, Palette::inkFaint(), 0, true);
    privacyText->setObjectName(QStringLiteral("privacy"));
    // This has to be added before the loop below. Adding a label to the layout makes it a child of
    // story at once, and findChildren sees only the labels present at that moment.
    s->addWidget(privacyText);
    // The window takes its height from its content: each wrapped paragraph
    // asks for all the lines it needs at the story's width.
    for (QLabel* paragraph : story->findChildren<QLabel*>())
        if (paragraph->wordWrap())
            paragraph->setMinimumHeight(paragraph->heightForWidth(story->width()));
    c->addWidget(story, 0, Qt::AlignHCenter);

    auto* links = new QWidget;
    auto* l = new QHBoxLayout(links);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    // Capturing by reference is fine here because this helper runs only while the function does.
    // The handler passed as act outlives it, so it is moved into the connection, which ends when
    // the button is destroyed. The title doubles as the object name, so renaming a link also
    // changes the name it can be found by.
    auto link = [&](const QString& title, std::function<void()> act) {
        auto* b = new QPushButton(title);
        b->setObjectName(title);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        QFont f = bundledFont(QStringLiteral("Archivo-Regular"), 13);
        f.setUnderline(true);
        b->setFont(f);
        // The style sheet takes the colour as text such as #rrggbb, resolved once when the button
        // is made.
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:0}")
                             .arg(QColor(Palette::ink()).name()));
        QObject::connect(b, &QPushButton::clicked, b, std::move(act));
        l->addWidget(b);
    };
    auto dot = [&] {
        auto* d = makeText(QStringLiteral("\u00b7"), QStringLiteral("Archivo-Regular"), 13, Palette::inkFaint());
        QFont f = d->font();
        f.setUnderline(true);
        d->setFont(f);
        l->addWidget(d);
    };
    // Capturing the opener reference by reference binds to the caller's object, not to this
    // function's parameter, so the handler still works after the function has returned.
    link(QStringLiteral("Website"), [&opener] { opener.open(AppLinks::website()); });
    dot();
    link(QStringLiteral("Acknowledgements"), std::move(showAcknowledgements));
    dot();
    link(QStringLiteral("Privacy"), [&opener] { opener.open(AppLinks::privacy()); });
    c->addWidget(links, 0, Qt::AlignHCenter);
    c->addWidget(makeText(QStringLiteral("© 2025 Orvex Software Labs. All rights reserved."), QStringLiteral("Archivo-Regular"),
                          13, Palette::inkFaint()), 0, Qt::AlignHCenter);
    auto* close = new SpineButton(QStringLiteral("CLOSE"));
    close->setObjectName(QStringLiteral("close"));
    close->setHelp(QStringLiteral("Close About"));
    close->setFixedWidth(128);
    QObject::connect(close, &QAbstractButton::clicked, root, &QWidget::close);
    // A shortcut works wherever the focus is within the window, so Return closes it even when a
    // link has the focus. Key_Return is the main key; the keypad's Enter has a separate key code.
    auto* ret = new QShortcut(QKeySequence(Qt::Key_Return), root);
    QObject::connect(ret, &QShortcut::activated, root, &QWidget::close);
    c->addSpacing(2);
    c->addWidget(close, 0, Qt::AlignHCenter);
    column->addWidget(content);
    return root;
}

} // namespace tolvane::ui
