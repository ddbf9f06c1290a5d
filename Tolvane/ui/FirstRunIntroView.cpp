/*
 * Builds the first-run page as one widget with two columns: the left explains the steps and the
 * lit and unlit controls, the right puts up to two questions and holds the start button. The
 * helpers above makeFirstRunIntro produce coloured text and inert samples of deck controls, which
 * it arranges in layouts. Choices go straight to the model as a switch is toggled; the button then
 * calls start, and Escape calls skip. The handlers keep a reference to the model, so it must
 * outlive the page.
 */
#include "app/shell/FirstRunIntro.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "look/Switch.h"
#include "look/Text.h"
#include "ui/Windows.h"
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {

// Run texts are placed inside HTML, where a bare < or & would be read as markup.
QString esc(const QString& t) { return t.toHtmlEscaped(); }

// One paragraph of runs, each in its own colour, wrapped as one text.
QLabel* toneText(const std::vector<std::pair<QString, QColor>>& runs, const QString& face, double size, int lineGap = 0) {
    // The gap becomes a percentage of the text size, in whole numbers: a gap of 5 at size 15 gives
    // 100 + 500 / 15 = 133%. With a gap, the size must be at least 1, or the division fails.
    QString html = QStringLiteral("<div style=\"line-height:%1%\">").arg(lineGap > 0 ? 100 + lineGap * 100 / int(size) : 100);
    // HTML folds two spaces into one, so a pair is written as a non-breaking space and a plain
    // one. Escaping has to come before that, or the ampersand of the inserted entity would itself
    // be escaped. Colour and text are filled in by one arg call, so a %1 inside the text is left
    // alone.
    for (const auto& [text, color] : runs)
        html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), esc(text).replace(QStringLiteral("  "), QStringLiteral("&nbsp; ")));
    html += QStringLiteral("</div>");
    auto* label = makeText(QString(), face, size, Palette::ink(), 0, true);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The two spaces that part the bright text from the dim belong to the dim run, and they survive
// because toneText keeps double spaces.
QLabel* twoTone(const QString& bright, const QString& dim, const QString& face, double size, int lineGap = 0) {
    return toneText({{bright, Palette::ink()}, {QStringLiteral("  ") + dim, Palette::inkDim()}}, face, size, lineGap);
}

QLabel* heading(const QString& text) {
    return makeText(text, QStringLiteral("Archivo-Regular"), 13, Palette::inkLabel(), 4);
}

QLabel* note(const QString& text) {
    auto* l = makeText(text, QStringLiteral("Archivo-Regular"), 15, Palette::inkDim(), 0, true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

// The naming pill as it sits on the deck: grab dots and a word over a face.
class PillSpecimen final : public QWidget {
public:
    // The state is fixed for the widget's life. lit_ is set in the initialiser list because
    // word(), called below for the width, picks its face by it.
    explicit PillSpecimen(bool lit) : lit_(lit) {
        setFixedHeight(42);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // In points: the deck scales the width with everything else.
        setFixedWidth(int(std::ceil(10 + 6 + 8 + QFontMetricsF(word()).horizontalAdvance(QStringLiteral("CLIENT")) / deckScale() + 14)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath face;
        face.addRoundedRect(r, 8, 8);
        // The grey level is cut to a whole number: 76 when lit, 54 when not.
        const int level = int((lit_ ? 0.3 : 0.215) * 255);
        p.fillPath(face, QColor(level, level, level));
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, int((lit_ ? 0.16 : 0.08) * 255)));
        // Light from the top edge dies out at half height, and from there a faint black deepens
        // toward the bottom, which makes the face look raised.
        g.setColorAt(0.5, Qt::transparent);
        g.setColorAt(1, QColor(0, 0, 0, int(0.07 * 255)));
        p.fillPath(face, g);
        p.setPen(QPen(QColor(255, 255, 255, int((lit_ ? 0.24 : 0.14) * 255)), 1));
        // Inset a further half pixel, so the 1-wide stroke lies within the face instead of
        // straddling its edge.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        // Grab dots: three rows of two.
        const QColor dot = lit_ ? Palette::signalCyan() : QColor(255, 255, 255, int(0.42 * 255));
        // The block of dots is centred vertically. At scale 1 it is 3 * 2.2 + 2 * 1.6 = 9.8 high,
        // so in the 42-high pill it starts at 16.1.
        const double d = pt(2.2), gap = pt(1.6), x0 = pt(10), y0 = height() / 2.0 - (3 * d + 2 * gap) / 2;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) {
                const QRectF c(x0 + col * (d + gap), y0 + row * (d + gap), d, d);
                // The glow goes down before its dot, which then covers the middle and leaves a
                // soft rim 1.2 wide.
                if (lit_) {
                    QColor glow = Palette::signalCyan();
                    glow.setAlphaF(0.35);
                    p.setPen(Qt::NoPen);
                    p.setBrush(glow);
                    p.drawEllipse(c.adjusted(-1.2, -1.2, 1.2, 1.2));
                }
                p.setPen(Qt::NoPen);
                p.setBrush(dot);
                p.drawEllipse(c);
            }
        p.setFont(word());
        p.setPen(lit_ ? Palette::signalCyan() : QColor(Palette::inkDim()));
        // The word starts at 10 + 6 + 8 = 24 points, the same sum the constructor uses for the
        // width; change one without the other and the word is cut or sits off balance.
        p.drawText(QRectF(x0 + 2 * d + gap + pt(8), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("CLIENT"));
    }

private:
    // The word's face, asked for at the deck's scale as it is drawn.
    QFont word() const {
        // Both the constructor's measurement and the painting use this font, so the heavier lit
        // face gets the wider pill it needs.
        QFont f = bundledFont(lit_ ? QStringLiteral("Archivo-Medium") : QStringLiteral("Archivo-Regular"), 13);
        f.setLetterSpacing(QFont::AbsoluteSpacing, pt(1));
        return f;
    }
    bool lit_;
};

// Stacks a sample control over its caption. The layout makes the control a child of the returned
// widget, which has no parent itself until the caller adds it to a layout. Left alignment keeps
// the control at its own width while the caption takes the whole row.
QWidget* specimen(QWidget* thing, const QString& state, const QString& caption) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(thing, 0, Qt::AlignLeft);
    // A caption wraps under its specimen rather than widen the row.
    auto* text = twoTone(state, caption, QStringLiteral("Archivo-Regular"), 13);
    text->setWordWrap(true);
    l->addWidget(text);
    return w;
}

// A real key used as a picture: the mouse passes through it, so its state stays as given here. It
// is 42 high like the pills, which puts the captions in the demo row on one level.
SpineButton* renameKey(bool on) {
    auto* k = new SpineButton(QStringLiteral("RENAME"));
    k->setOn(on);
    k->setOnColor(Palette::signalGreen());
    k->setLedIndicator(true);
    k->setLampColor(Palette::renameBlue());
    k->setLabelTint(Palette::renameBlue());
    k->setFixedSize(128, 42);
    k->setAttribute(Qt::WA_TransparentForMouseEvents);
    return k;
}

} // namespace

// The page belongs to the parent passed in. Both flags that shape it, crash reports in the build
// and sync availability, are read once here, so a later change does not alter a page already made.
QWidget* makeFirstRunIntro(app::FirstRunIntro& model, QWidget* parent, bool crashReportsInBuild) {
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("qv-intro"));
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(40, 0, 40, 0);
    row->setSpacing(64);

    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(heading(QStringLiteral("HOW IT WORKS")));
    left->addSpacing(12);
    struct Step {
        const char* number;
        QColor color;
        const char* title;
        const char* detail;
    };
    const Step steps[] = {
        {"1", Palette::signalCyan(), "Drop a card on the left.", "A card, a folder, or a few files."},
        {"2", Palette::signalMint(), "Drop a drive on the right.", "Add a second \u2014 both are written and verified."},
        {"3", Palette::signalGreen(), "Press GO.", "VERIFIED means every file was read back and matched. Two drives: SAFE TO FORMAT."},
    };
    for (int i = 0; i < 3; ++i) {
        const Step& s = steps[i];
        auto* r = new QHBoxLayout;
        r->setSpacing(12);
        // The step texts are plain char strings that contain dashes beyond ASCII, hence the
        // decoding as UTF-8 here and below.
        auto* n = makeText(QString::fromUtf8(s.number), QStringLiteral("Archivo-Medium"), 15, s.color);
        // A fixed width for the number column gives the three texts one left edge, though the
        // digits differ in width.
        n->setFixedWidth(18);
        r->addWidget(n, 0, Qt::AlignTop);
        r->addWidget(twoTone(QString::fromUtf8(s.title), QString::fromUtf8(s.detail), QStringLiteral("Archivo-Regular"), 15, 5), 1);
        left->addLayout(r);
        if (i < 2)
            left->addSpacing(10);
    }
    left->addSpacing(22);
    left->addWidget(heading(QStringLiteral("EVERY SWITCH WORKS THE SAME WAY")));
    left->addSpacing(10);
    // Runs are joined with nothing between them, so the spaces that part them are written inside
    // the dim runs.
    left->addWidget(toneText({{QStringLiteral("Press"), Palette::ink()},
                              {QStringLiteral(" a key to switch it on or off \u2014 "), Palette::inkDim()},
                              {QStringLiteral("the key lights when it's on."), Palette::ink()},
                              {QStringLiteral(" Its settings sit right beside it."), Palette::inkDim()}},
                             QStringLiteral("Archivo-Regular"), 15, 5));
    left->addSpacing(14);
    auto* demo = new QHBoxLayout;
    demo->setSpacing(18);
    // Top alignment keeps the four samples level even when their captions wrap to different
    // numbers of lines.
    demo->addWidget(specimen(renameKey(false), QStringLiteral("OFF"), QStringLiteral("pressed \u2014 dark")), 0, Qt::AlignTop);
    demo->addWidget(specimen(renameKey(true), QStringLiteral("ON"), QStringLiteral("pressed \u2014 it lights")), 0, Qt::AlignTop);
    demo->addWidget(specimen(new PillSpecimen(false), QStringLiteral("OFF"), QStringLiteral("not in the name")), 0, Qt::AlignTop);
    demo->addWidget(specimen(new PillSpecimen(true), QStringLiteral("ON"), QStringLiteral("in the name \u2014 dots and word light")), 0,
                    Qt::AlignTop);
    // Takes up the spare width, so the samples stay together at the left.
    demo->addStretch();
    left->addLayout(demo);
    left->addSpacing(12);
    left->addWidget(note(QStringLiteral(
        "RENAME and PDF start on: your files get your names, and a PDF report lands on each drive. Press RENAME to copy with "
        "the camera's names; press PDF to skip the report (a plain-text receipt is always written in each drive's Reports "
        "folder). The naming sentence is the row of tokens beside RENAME: a token's dots and word light when it's part of the "
        "name \u2014 click a token to turn it on or off, drag the dots to reorder.")));
    left->addStretch();

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    const bool sync = model.syncAvailable();
    // This count picks the heading and the closing note, so they match the switches shown. With
    // crash reports in the build and no sync it is 1: the heading reads ONE QUESTION and the note
    // says "It stays off".
    const int questions = (crashReportsInBuild ? 1 : 0) + (sync ? 1 : 0);
    right->addWidget(heading(questions == 2   ? QStringLiteral("TWO QUESTIONS")
                             : questions == 1 ? QStringLiteral("ONE QUESTION")
                                              : QStringLiteral("NOTHING LEAVES THIS COMPUTER")));
    // Adds one question row to the right column. The lambda may capture by reference because it is
    // called only while this function runs; the toggle handler outlives the function, so it holds
    // its own copy of set.
    auto question = [&](const QString& q, const QString& n, bool on, std::function<void(bool)> set, const QString& name) {
        right->addSpacing(12);
        auto* r = new QHBoxLayout;
        r->setSpacing(14);
        r->addWidget(twoTone(q, n, QStringLiteral("Archivo-Regular"), 15, 5), 1);
        const int grey = int(0.72 * 255);
        // The switch gets its state from the model before the handler is connected, so showing the
        // saved choice does not write it back.
        auto* sw = new Switch(on, QColor(grey, grey, grey));
        sw->setObjectName(name);
        QObject::connect(sw, &QAbstractButton::toggled, root, [set](bool v) { set(v); });
        r->addWidget(sw, 0, Qt::AlignTop);
        right->addLayout(r);
    };
    if (crashReportsInBuild)
        question(QStringLiteral("Send a short note if Tolvane ever crashes?"),
                 QStringLiteral("Never your footage, file names or projects."), model.share(),
                 [&model](bool v) { model.setShare(v); }, QStringLiteral("share"));
    // The same case as a count of 0: a statement takes the place of the switches, and the note
    // about changing them later is left out.
    if (!crashReportsInBuild && !sync) {
        // Nothing to ask: say what this build does instead.
        right->addSpacing(12);
        auto* said = twoTone(QStringLiteral("Your footage, file names and projects stay on this computer."),
                             QStringLiteral("This build of Tolvane sends no crash reports and never reaches out on its own; its "
                                            "updates come through your package manager."),
                             QStringLiteral("Archivo-Regular"), 15, 5);
        said->setObjectName(QStringLiteral("privacy"));
        right->addWidget(said);
    }
    if (sync)
        question(QStringLiteral("Plan to use Tolvane on more than one computer?"),
                 QStringLiteral("Turn on syncing \u2014 through your own sync folder; Orvex never sees it."), model.sync(),
                 [&model](bool v) { model.setSync(v); }, QStringLiteral("sync"));
    if (questions > 0) {
        right->addSpacing(14);
        right->addWidget(note(questions == 2
                                  ? QStringLiteral("Both stay off unless you switch them on. Change either any time in Settings.")
                                  : QStringLiteral("It stays off unless you switch it on. Change it any time in Settings.")));
    }
    right->addSpacing(16);
    auto* go = new SpineButton(QStringLiteral("LET'S GO"));
    go->setObjectName(QStringLiteral("LET'S GO"));
    go->setOnColor(Palette::signalGreen());
    go->setHelp(QStringLiteral("Start \u2014 with the choices above"));
    go->setFixedSize(128, 42);
    // Passes no choices along, since the toggles have already told the model. With root as the
    // context object, the connection ends when the page is destroyed.
    QObject::connect(go, &QAbstractButton::clicked, root, [&model] { model.start(); });
    right->addWidget(go, 0, Qt::AlignLeft);
    right->addSpacing(22);
    right->addWidget(note(QStringLiteral("Every run leaves its proof on each drive \u2014 a receipt in the Reports folder, every time. "
                                         "Tolvane never writes to your card.")));
    right->addStretch();
    // Escape declines both, whatever the switches show.
    auto* skip = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    // Escape works wherever the focus is in the page's window, not just when it is inside the
    // page.
    skip->setContext(Qt::WindowShortcut);
    QObject::connect(skip, &QShortcut::activated, root, [&model] { model.skip(); });

    // The two columns share the width equally, whatever their texts would
    // ask for: each is as wide as the other, and its texts wrap in it.
    for (QVBoxLayout* column : {left, right}) {
        auto* holder = new QWidget;
        // Ignoring the width hint is what makes the equal stretch give equal columns. In a page
        // 1144 wide, margins of 80 and the 64 between the columns leave 1000, so each gets 500;
        // otherwise the column with the longer texts could claim more.
        holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Until now the column had no widget of its own. The holder takes it over here and becomes
        // the parent of the widgets collected in it.
        holder->setLayout(column);
        // A layout installed on a widget takes the style's default margins, which would add to the
        // row's own.
        column->setContentsMargins(0, 0, 0, 0);
        row->addWidget(holder, 1);
    }
    return root;
}

} // namespace tolvane::ui
