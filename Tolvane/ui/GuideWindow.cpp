/*
 * Builds the guide window out of the pages that app::guidePages() hands over: a header band, a row
 * of tabs and a stack holding one scrolling page for each tab. A page's blocks are dealt into two
 * columns, and each block becomes a widget chosen by its kind, with styled text passing through
 * HTML into a rich text label. A tab's place in the row, its button id and its page's place in the
 * stack are one and the same number, so a clicked id selects the page with no lookup. The window
 * is built in one go and returned unshown, without a parent, for the caller to own.
 */
#include "app/shell/GuideText.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Text.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;
using app::GuideBlock;

namespace {

// One tab: its label centred in an equal share of the row, the current one on glass.
class GuideTab : public QAbstractButton {
public:
    GuideTab(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(text);
        // Checkable, so the exclusive button group can keep one tab down; paintEvent reads that
        // state to choose the face and the ink.
        setCheckable(true);
        setFixedHeight(30);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = bundledFont(archivoFaceName(Weight::regular), 13);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        setFont(f);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) Glass::panelFace(p, QRectF(rect()), 8);
        p.setPen(isChecked() ? QColor(Palette::ink()) : QColor(Palette::inkDim()));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A quote: recess face, square corners, a green bar down its leading edge.
class QuoteFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Glass::recessFace(p, QRectF(rect()), 0);
        // Painted after the face, which would otherwise cover it.
        p.fillRect(QRectF(0, 0, 2, height()), Palette::signalGreen());
    }
};

// Each run becomes a span with its whole style written out. A strong link, for example, gets the
// bright ink, weight 600 and an underline. Characters that no run covers do not appear.
QString styledHtml(const app::GuideStyledText& t) {
    const QString dim = QColor(Palette::inkDim()).name();
    const QString ink = QColor(Palette::ink()).name();
    const QString mono = bundledFont(QStringLiteral("IBMPlexMono-Regular"), 13).family();
    QString html = QStringLiteral("<div style=\"line-height:125%;color:%1\">").arg(dim);
    for (const app::GuideRun& r : t.runs) {
        // Cut first, then escaped: start and length count characters of the plain text, and an
        // escaped "&" grows to the five of "&amp;", which would shift the runs after it.
        QString piece = t.plain.mid(r.start, r.length).toHtmlEscaped();
        // Links and struck text alone stay dim; only strong, emphasised and code runs are lit.
        const bool lit = r.intents & (app::guideStrong | app::guideEmphasis | app::guideCode);
        QString style = QStringLiteral("color:%1;").arg(lit ? ink : dim);
        if (r.intents & app::guideCode) style += QStringLiteral("font-family:'%1';font-size:13pt;").arg(mono);
        if (r.intents & app::guideStrong) style += QStringLiteral("font-weight:600;");
        if (r.intents & app::guideEmphasis) style += QStringLiteral("font-style:italic;");
        // Both lines go into one text-decoration, because a second declaration would replace the
        // first. A struck link gives "line-through underline" once the leading space is trimmed.
        QString deco;
        if (r.intents & app::guideStrike) deco += QStringLiteral(" line-through");
        if (r.intents & app::guideLink) deco += QStringLiteral(" underline");
        if (!deco.isEmpty()) style += QStringLiteral("text-decoration:%1;").arg(deco.trimmed());
        // Both arguments go in with one call, so a "%1" or "%2" inside the guide's own text is
        // left as it is. Chained calls would fill it in.
        html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, piece);
    }
    return html + QStringLiteral("</div>");
}

QLabel* styledLabel(const app::GuideStyledText& t) {
    auto* label = new QLabel(styledHtml(t));
    label->setTextFormat(Qt::RichText);
    label->setFont(bundledFont(QStringLiteral("Archivo-Regular"), 13));
    label->setWordWrap(true);
    // The text can be selected, but a link is only underlined: styledHtml writes no anchor, so
    // there is nothing to click.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// Returns a new widget with no parent; the column layout it is added to gives it one.
QWidget* blockView(const GuideBlock& b) {
    switch (b.kind) {
    case GuideBlock::Kind::title: {
        auto* l = makeText(b.text, QStringLiteral("Archivo-Light"), 30, Palette::ink(), 1.5, true);
        l->setContentsMargins(0, 0, 0, 2);
        return l;
    }
    case GuideBlock::Kind::heading: {
        auto* l = makeText(b.text.toUpper(), archivoFaceName(Weight::medium), 13, Palette::inkQuiet(), 1.7, true);
        // Adds to the column's spacing of 11, so a heading stands 19 below the block before it and
        // closer to the text it leads.
        l->setContentsMargins(0, 8, 0, 0);
        return l;
    }
    case GuideBlock::Kind::mono: {
        auto* l = makeText(b.text, QStringLiteral("IBMPlexMono-Regular"), 18, Palette::ink());
        l->setFont(plexMonoFont(18, Weight::regular));
        return l;
    }
    case GuideBlock::Kind::para: return styledLabel(b.styled);
    case GuideBlock::Kind::quote: {
        auto* frame = new QuoteFrame;
        auto* fl = new QVBoxLayout(frame);
        // Counted from the frame's edge, so the text starts 12 clear of the 2 wide bar.
        fl->setContentsMargins(14, 14, 14, 14);
        // The runs keep their own inks: dim text, marked words bright.
        fl->addWidget(styledLabel(b.styled));
        return frame;
    }
    case GuideBlock::Kind::rule: {
        auto* holder = new QWidget;
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 6, 0, 6);
        hl->addWidget(makeHairline());
        return holder;
    }
    }
    // A kind outside the cases gives an empty widget, so the caller can add the result without a
    // null check.
    return new QWidget;
}

QWidget* pageView(const app::GuidePage& page) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(34, 22, 34, 28);
    row->setSpacing(34);
    // The columns hold indices into page.blocks, not the blocks themselves.
    const app::GuideColumns cols = app::splitGuideColumns(page.blocks);
    for (const QList<int>* side : {&cols.left, &cols.right}) {
        auto* column = new QVBoxLayout;
        column->setSpacing(11);
        for (int i : *side) column->addWidget(blockView(page.blocks[i]));
        // Takes up the spare height, so the shorter column keeps its blocks at the top instead of
        // spreading them out.
        column->addStretch(1);
        row->addLayout(column, 1);
    }
    auto* area = new QScrollArea;
    area->setWidget(body);
    // The body follows the viewport's width, so the columns share what there is; the horizontal
    // bar is off and could not reach anything wider.
    area->setWidgetResizable(true);
    body->setAutoFillBackground(false); // setWidget switched it on; the window's ground shows through
    area->setFrameShape(QFrame::NoFrame);
    // Always shown, so short and long pages have the same width left for their columns.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent}"
        "QScrollBar:vertical{background:transparent;width:8px;margin:4px 2px 4px 0}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,46);border-radius:3px;min-height:24px}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent}"));
    area->viewport()->setAutoFillBackground(false);
    return area;
}

class HeaderBand : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::deckBlack()); }
};

} // namespace

QWidget* makeGuideWindow() {
    const QList<app::GuidePage>& pages = app::guidePages();
    auto* root = new AppBackground;
    root->setObjectName(QStringLiteral("qv-guide"));
    root->setWindowTitle(QStringLiteral("Guide"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* band = new HeaderBand;
    auto* bl = new QHBoxLayout(band);
    // Linux keeps its own title bar, so the band needs less room above than under a hidden one.
    bl->setContentsMargins(34, 22, 34, 18);
    bl->addWidget(makeText(QStringLiteral("Tolvane"), QStringLiteral("Archivo-Light"), 18, Palette::ink(), 3.6), 0,
                  Qt::AlignBaseline);
    bl->addStretch(1);
    bl->addWidget(makeText(QStringLiteral("GUIDE"), QStringLiteral("Archivo-Regular"), 13, Palette::inkFaint(), 2.6), 0,
                  Qt::AlignBaseline);
    column->addWidget(band);

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(30, 12, 30, 4);
    tabRow->setSpacing(6);
    // The group is no widget and no layout takes it over, so root is its parent and deletes it.
    auto* group = new QButtonGroup(root);
    group->setExclusive(true);
    auto* stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("guidePages"));
    // One height for every page: changing tabs does not resize the window, and a longer page
    // scrolls.
    stack->setFixedHeight(620);
    for (int i = 0; i < pages.size(); ++i) {
        auto* tab = new GuideTab(pages[i].tab);
        tab->setObjectName(QStringLiteral("guideTab%1").arg(i));
        // Matches the stack, which shows the first page added to it until told otherwise.
        tab->setChecked(i == 0);
        // The id is given because the group would otherwise number its buttons with negative ids,
        // which are no page index.
        group->addButton(tab, i);
        tabRow->addWidget(tab, 1);
        stack->addWidget(pageView(pages[i]));
    }
    QObject::connect(group, &QButtonGroup::idClicked, stack, &QStackedWidget::setCurrentIndex);
    // Repaints all the tabs, so the one that lost its check drops its glass along with the new one
    // gaining it.
    QObject::connect(group, &QButtonGroup::idClicked, root, [group] {
        for (QAbstractButton* b : group->buttons()) b->update();
    });
    column->addLayout(tabRow);
    column->addWidget(stack);
    root->setFixedWidth(980);
    // Asked for last, when the layout holds everything: the tab row's 12 + 30 + 4 and the stack's
    // 620 make 666, and the band's height comes on top.
    root->setFixedHeight(root->sizeHint().height());
    return root;
}

} // namespace tolvane::ui
