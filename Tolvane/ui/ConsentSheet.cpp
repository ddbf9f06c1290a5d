/*
 * Builds the dialog in which a user may choose to share statistics, and returns it without showing
 * it. One checkable panel holds the choice: its toggled signal runs a single local function that
 * redraws the parts depending on it and enables or disables the agree button. The caller hears of
 * the choice only when that button is pressed with the panel checked; onAgree then runs and the
 * dialog is accepted. Cancel rejects the dialog without calling back. The panel beside it is of
 * the same class but serves only as a drawn box.
 */
#include "foundation/AppLinks.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Text.h"
#include "ui/Windows.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {

// Green stands for sharing (the header's line, the chosen panel, the agree key) and red for what
// is never sent; the three greys rank the remaining text from faint to strong.
const QColor green(61, 174, 58);
const QColor red(225, 0, 15);
const QColor tertiary(144, 144, 144);
const QColor secondary(164, 164, 164);
const QColor primary(235, 235, 235);

// A panel of the sheet: filled, outlined, its rows set by the caller.
class ConsentPanel : public QPushButton {
public:
    // Being a button, the panel gets its clicks, checked state and keyboard handling from Qt. With
    // false it can't be checked, but it still takes the mouse and the focus until the caller turns
    // those off.
    explicit ConsentPanel(bool clickable) { setCheckable(clickable); setFlat(true); }
    QColor outline = QColor(255, 255, 255, 23);
    double width = 1;
    // A button's own hint knows nothing of the rows laid inside it.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // Without this the parent layout could squeeze the panel below its rows, since a button with
    // no text of its own asks for very little.
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }

protected:
    // Takes the place of all the button's own drawing, so hover, press and focus show no change;
    // the look varies only through outline and width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of it would fall outside the widget and be cut
        // off. The rectangle is drawn in by that half: 0.5 at width 1, and 1 at width 2.
        const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QColor fill(65, 65, 65);
        fill.setAlphaF(0.81);
        p.setBrush(fill);
        p.setPen(QPen(outline, width));
        p.drawRoundedRect(r, 8, 8);
    }
};

QLabel* medium(const QString& text, const QColor& ink, double tracking = 0)
{
    return makeText(text, QStringLiteral("Archivo-Medium"), 13, ink, tracking);
}

} // namespace

// An empty onAgree is allowed. The sheet blocks only its parent's window while open, and belongs
// to the parent when one is given; otherwise the caller must delete it. alreadySharing sets only
// the state the sheet opens in.
QDialog* makeConsentSheet(std::function<void()> onAgree, bool alreadySharing, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("consentSheet"));
    sheet->setWindowTitle(QStringLiteral("The Drennet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(820);
    QVBoxLayout* col = groundColumn(sheet);

    // Header band.
    auto* band = makeHeaderBand(QColor(14, 14, 14));
    auto* bl = new QHBoxLayout(band);
    bl->setContentsMargins(34, 28, 34, 28);
    bl->setSpacing(16);
    bl->addWidget(makeAppMark(44));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(medium(QStringLiteral("OPTIONAL — OFF BY DEFAULT"), green, 3));
    titles->addWidget(makeText(QStringLiteral("The Drennet"), QStringLiteral("Archivo-Regular"), 22, primary, 1.76));
    bl->addLayout(titles);
    bl->addStretch(1);
    col->addWidget(band);
    col->addWidget(makeHairline());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(34, 22, 34, 28);
    body->setSpacing(22);
    auto* intro = makeText(QStringLiteral("Help make Tolvane smarter about failing cards and drives. If you opt in, the app shares "
                                          "anonymous statistics about your offloads — so that, over time, everyone gets earlier "
                                          "warnings about media that's starting to struggle. It's completely optional, and you "
                                          "can turn it off anytime."),
                           QStringLiteral("Archivo-Regular"), 13, secondary, 0, true);
    intro->setObjectName(QStringLiteral("consentIntro"));
    body->addWidget(intro);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(18);
    auto* never = new ConsentPanel(false);
    // This panel is a button only for its drawing, so it must let the mouse through and stay out
    // of the Tab order.
    never->setAttribute(Qt::WA_TransparentForMouseEvents);
    never->setFocusPolicy(Qt::NoFocus);
    auto* nl = new QVBoxLayout(never);
    nl->setContentsMargins(20, 20, 20, 20);
    nl->setSpacing(11);
    auto* nh = new QHBoxLayout;
    nh->setSpacing(8);
    nh->addWidget(medium(QStringLiteral("WHAT'S NEVER SENT"), red, 1));
    nh->addStretch(1);
    nh->addWidget(medium(QStringLiteral("ALWAYS"), tertiary, 1.5));
    nl->addLayout(nh);
    for (const char* item : {"Your footage — no video, no audio, no photos, ever", "File names or their contents",
                             "Anything personal — name, email, location"}) {
        auto* r = new QHBoxLayout;
        r->setSpacing(10);
        r->addWidget(medium(QStringLiteral("✕"), red));
        // The items are plain char strings holding UTF-8, and the dash in the first takes several
        // bytes, so they have to be decoded as such to show correctly.
        r->addWidget(medium(QString::fromUtf8(item), secondary), 1);
        nl->addLayout(r);
    }
    nl->addStretch(1);

    auto* share = new ConsentPanel(true);
    share->setObjectName(QStringLiteral("consentShare"));
    share->setToolTip(QStringLiteral("Click to choose to share this anonymous data"));
    share->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then answer Return. Switched off here, so that Return doesn't flip the choice.
    share->setAutoDefault(false);
    auto* sl = new QVBoxLayout(share);
    sl->setContentsMargins(20, 20, 20, 20);
    sl->setSpacing(11);
    auto* sh = new QHBoxLayout;
    sh->setSpacing(8);
    auto* mark = medium(QString(), tertiary);
    auto* title = medium(QStringLiteral("WHAT YOU'D SHARE"), primary, 1);
    auto* state = medium(QString(), tertiary, 1.5);
    state->setObjectName(QStringLiteral("consentState"));
    sh->addWidget(mark);
    sh->addWidget(title);
    sh->addStretch(1);
    sh->addWidget(state);
    sl->addLayout(sh);
    // The bullets are kept because they change from dots to ticks with the choice, unlike the
    // fixed crosses on the other panel. They start empty, as the mark and the state word do, and
    // get their text from show below.
    std::vector<QLabel*> bullets;
    for (const char* item : {"Card & drive models and capacities", "Transfer + verification speeds",
                             "Read retry counts and pass / fail outcomes", "Drive SMART attributes, where available"}) {
        auto* r = new QHBoxLayout;
        r->setSpacing(10);
        auto* b = medium(QString(), tertiary);
        bullets.push_back(b);
        r->addWidget(b);
        r->addWidget(medium(QString::fromUtf8(item), secondary), 1);
        sl->addLayout(r);
    }
    sl->addStretch(1);
    // The labels would otherwise lie between the pointer and the button; letting the mouse through
    // makes the whole panel one target with one cursor and tooltip. This has to follow the rows,
    // because labels become children of the panel only when their row is added to its layout.
    for (QWidget* w : share->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The order matters: the statement in the footer speaks of "the right" and "the left", so
    // swapping the panels would make it wrong.
    panels->addWidget(never, 1);
    panels->addWidget(share, 1);
    body->addLayout(panels);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* statement = medium(QString(), secondary);
    statement->setObjectName(QStringLiteral("consentStatement"));
    footer->addWidget(statement);
    footer->addStretch(1);
    auto* link = medium(QStringLiteral("<a href=\"%1\" style=\"color:#4DA3FF;text-decoration:none\">Privacy Policy →</a>")
                            .arg(AppLinks::privacy().toString()),
                        QColor(77, 163, 255));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    footer->addWidget(link);
    body->addLayout(footer);
    col->addLayout(body);
    col->addWidget(makeHairline());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(34, 24, 34, 24);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto button = [](const QString& t, const QString& name, const QColor& ink, const QColor& fill, const QColor& rim) {
        auto* b = new QPushButton(t.toUpper());
        b->setObjectName(name);
        // Two widths by length of label: "Cancel" has 6 characters and gets 128, "Turn On Sharing"
        // has 15 and gets 192.
        b->setFixedSize(t.size() < 9 ? 128 : 192, 42);
        b->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13));
        // HexArgb keeps the alpha in the colour's name, so the faint white rim becomes #17ffffff
        // and the transparent one stays invisible. The disabled rule needs the ink's channels one
        // by one to give them an alpha of its own.
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:8px;letter-spacing:1.5px}"
                                        "QPushButton:disabled{color:rgba(%4,%5,%6,0.4)}")
                             .arg(ink.name(QColor::HexArgb), fill.name(QColor::HexArgb), rim.name(QColor::HexArgb))
                             .arg(ink.red()).arg(ink.green()).arg(ink.blue()));
        return b;
    };
    QColor buttonFill(58, 58, 58);
    buttonFill.setAlphaF(0.86);
    auto* cancel = button(QStringLiteral("Cancel"), QStringLiteral("consentCancel"), secondary, buttonFill, QColor(255, 255, 255, 23));
    auto* agree = button(QStringLiteral("Turn On Sharing"), QStringLiteral("consentAgree"), primary, green, Qt::transparent);
    buttons->addWidget(cancel);
    buttons->addWidget(agree);
    col->addLayout(buttons);

    // The one place where the choice is turned into looks, so a new part that depends on it
    // belongs here. It captures by value, since the connection below goes on using the pointers
    // and the list of bullets after this function has returned.
    auto show = [=](bool willShare) {
        share->outline = willShare ? green : tertiary;
        share->width = willShare ? 2 : 1;
        mark->setText(willShare ? QStringLiteral("●") : QStringLiteral("○"));
        const QColor tint = willShare ? green : tertiary;
        for (QLabel* l : {mark, state})
            l->setStyleSheet(QStringLiteral("color:%1").arg(tint.name()));
        title->setStyleSheet(QStringLiteral("color:%1").arg((willShare ? green : primary).name()));
        state->setText(willShare ? QStringLiteral("SHARING") : QStringLiteral("TAP TO SHARE"));
        for (QLabel* b : bullets) {
            b->setText(willShare ? QStringLiteral("✓") : QStringLiteral("•"));
            b->setStyleSheet(QStringLiteral("color:%1").arg(tint.name()));
        }
        statement->setText(willShare ? QStringLiteral("You'll share the anonymous stats on the right. Nothing on the left is ever sent.")
                                     : QStringLiteral("Nothing is shared. Click the right side to choose to share it."));
        statement->setStyleSheet(QStringLiteral("color:%1").arg((willShare ? green : secondary).name()));
        // Enabled and default move together, so with the panel unchecked the agree key can be
        // neither clicked nor reached as the default.
        agree->setEnabled(willShare);
        agree->setDefault(willShare);
        // outline and width are plain fields, and setting them doesn't ask for a repaint.
        share->update();
    };
    // The state is set before the signal is connected and then drawn by hand. Relying on toggled
    // would miss the unchecked start, because setting a button to the state it already has emits
    // nothing.
    share->setChecked(alreadySharing);
    show(alreadySharing);
    QObject::connect(share, &QAbstractButton::toggled, sheet, show);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // Return reaches "Turn On Sharing" only while it is enabled: a disabled
    // default button takes no key.
    QObject::connect(agree, &QPushButton::clicked, sheet, [sheet, share, onAgree] {
        // Asks the panel itself, so agreement rests on its checked state and not only on the
        // button being enabled.
        if (!share->isChecked())
            return;
        // Runs before the sheet is accepted, so whoever listens for its closing finds the callback
        // already done.
        if (onAgree)
            onAgree();
        sheet->accept();
    });
    cancel->setAutoDefault(false);
    return sheet;
}

} // namespace tolvane::ui
