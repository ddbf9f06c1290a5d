/*
 * Two text wells edit the client and project held in the naming model. Typing or choosing a recent
 * value emits edited, which JobWells passes straight to the model, while refresh carries the
 * model's values back into the fields and restyles them. Recents are kept in the UserDefaults
 * store under the well's label. Each menu is built from a snapshot of that list and replaced as a
 * whole when the list has changed. The model and the store are held by reference, so both must
 * outlive the wells.
 */
#include "ui/renamer/JobWells.h"

#include "app/base/Recents.h"
#include "app/renamer/JobRecents.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "naming/RenamerModel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace tolvane::ui::renamer {

using namespace tolvane::look;
namespace Recents = app::Recents;
namespace JobRecents = app::renamer::JobRecents;

// The label names the child objects (CLIENT gives clientWell, client and clientRecents), keys the
// recents list and feeds the placeholder and help. The body reads label_ because the parameter has
// been moved from.
JobWell::JobWell(QString label, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , label_(std::move(label))
    , defaults_(defaults)
{
    setObjectName(label_.toLower() + QStringLiteral("Well"));
    setFixedHeight(42);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(13, 0, 4, 0);
    h->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(label_.toLower());
    edit_->setFrame(false);
    edit_->setPlaceholderText(JobRecents::capitalised(label_));
    edit_->setFont(bundledFont(archivoFaceName(Weight::medium), 13));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    h->addWidget(edit_, 1);
    recents_ = new QToolButton(this);
    recents_->setObjectName(label_.toLower() + QStringLiteral("Recents"));
    recents_->setText(QStringLiteral("⌄"));
    recents_->setFixedSize(26, 42);
    recents_->setPopupMode(QToolButton::InstantPopup);
    recents_->setAutoRaise(true);
    recents_->setToolTip(QStringLiteral("Recent ") + label_.toLower() + QStringLiteral("s — from past runs"));
    recents_->setStyleSheet(QStringLiteral("QToolButton{border:none;color:%1;font-size:14px;}"
                                           "QToolButton::menu-indicator{image:none;width:0px;}")
                                .arg(QColor(Palette::inkFaint()).name()));
    h->addWidget(recents_);
    // Its recessed surface shows a ring while the field is being typed in.
    surface_ = new RecessedSurface(this, 8);
    surface_->followFocus(edit_);
    // textEdited fires for the user's edits but not for setText, so a refresh from the model
    // doesn't echo back into it.
    connect(edit_, &QLineEdit::textEdited, this, &JobWell::edited);
    // Return ends editing.
    connect(edit_, &QLineEdit::returnPressed, edit_, [this] { edit_->clearFocus(); });
    refreshRecents();
    setState(false, std::nullopt);
}

void JobWell::setText(const QString& text)
{
    // A focused field keeps what is being typed; the skipped value isn't queued and waits for a
    // later setText. Comparing first spares the cursor and undo history, which QLineEdit resets on
    // setText.
    if (!edit_->hasFocus() && edit_->text() != text)
        edit_->setText(text);
}

void JobWell::setState(bool waiting, std::optional<bool> lit)
{
    QColor ink = Palette::ink();
    // No value keeps the ordinary ink, true gives readable cyan and false gives dim ink.
    if (lit)
        ink = *lit ? readableInk(Palette::signalCyan()) : QColor(Palette::inkDim());
    edit_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}").arg(ink.name()));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(Palette::inkLabel()));
    edit_->setPalette(pal);
    const QString help = JobRecents::wellHelp(label_, waiting);
    setToolTip(help);
    edit_->setToolTip(help);
    setProperty("waiting", waiting);
}

void JobWell::refreshRecents()
{
    const QStringList values = Recents::list(defaults_, label_);
    recents_->setVisible(!values.isEmpty());
    auto* menu = new QMenu(recents_);
    for (const QString& v : values) {
        menu->addAction(v, this, [this, v] {
            // Setting the text in code doesn't raise textEdited, so edited is emitted by hand. The
            // field is set directly because JobWell::setText would skip it while focused.
            edit_->setText(v);
            emit edited(v);
        });
    }
    menu->addSeparator();
    QMenu* forget = menu->addMenu(QStringLiteral("Forget one…"));
    for (const QString& v : values) {
        forget->addAction(v, this, [this, v] {
            Recents::forget(defaults_, label_, v);
            refreshRecents();
        });
    }
    menu->addAction(QStringLiteral("Clear Recents"), this, [this] {
        Recents::clear(defaults_, label_);
        refreshRecents();
    });
    // This can run from an action of the old menu or while that menu is opening, so deletion waits
    // for the event loop instead of destroying the signal's sender.
    if (QMenu* old = recents_->menu())
        old->deleteLater();
    recents_->setMenu(menu);
    // A run's launch writes the lists; the menu reads them again each time it opens.
    connect(menu, &QMenu::aboutToShow, this, [this, values] {
        // Compares with the list this menu was built from, so opening it on an unchanged list
        // rebuilds nothing.
        if (Recents::list(defaults_, label_) != values)
            refreshRecents();
    });
}

void JobWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    surface_->paintGround(p);
    surface_->paintOver(p);
}

JobWells::JobWells(RenamerModel& model, UserDefaults& defaults, bool inRenamer, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , inRenamer_(inRenamer)
{
    setObjectName(QStringLiteral("jobWells"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    client_ = new JobWell(QStringLiteral("CLIENT"), defaults, this);
    client_->setFixedWidth(264);
    project_ = new JobWell(QStringLiteral("PROJECT"), defaults, this);
    project_->setFixedWidth(inRenamer ? 264 : 208);
    h->addWidget(client_);
    h->addWidget(project_);
    connect(client_, &JobWell::edited, this, [this](const QString& t) { model_.setClient(t); });
    connect(project_, &JobWell::edited, this, [this](const QString& t) { model_.setProject(t); });
    refresh();
}

void JobWells::refresh()
{
    client_->setText(model_.client());
    project_->setText(model_.project());
    // Outside the renamer the wells keep their ordinary ink whatever renameOn says.
    const std::optional<bool> lit = inRenamer_ ? std::optional<bool>(model_.renameOn()) : std::nullopt;
    // Waiting is judged from the model's text, since a focused field may have been left showing
    // something else.
    client_->setState(JobRecents::waiting(model_, TokenKind::client, model_.client()), lit);
    project_->setState(JobRecents::waiting(model_, TokenKind::project, model_.project()), lit);
}

void JobWells::setLocked(bool locked)
{
    client_->setEnabled(!locked);
    project_->setEnabled(!locked);
}

} // namespace tolvane::ui::renamer
