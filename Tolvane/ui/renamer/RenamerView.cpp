/*
 * Puts the renamer together, as the pill row alone or as the full panel, and keeps it in step with
 * the model. Input runs one way: controls call the editor. Changes come back through the editor's
 * signal and the model watch, which both end in refresh(). Colour is handled apart from that:
 * applySaturation() pushes one value to the parts that grey, and an animation drives it when
 * renaming is switched. In the row-only form most widgets do not exist, so shared code tests for
 * them.
 */
#include "ui/renamer/RenamerView.h"

#include "app/renamer/RenamerEditor.h"
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "naming/RenamerModel.h"
#include "ui/renamer/JobWells.h"
#include "ui/renamer/NamingDateKey.h"
#include "ui/renamer/PillStrip.h"
#include "ui/renamer/RenamerParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tolvane::ui::renamer {

using namespace tolvane::look;
using app::renamer::RenamerEditor;

RenamerView::RenamerView(Hands hands, bool rowOnly, QWidget* parent)
    : QWidget(parent)
    , hands_(std::move(hands))
{
    setObjectName(QStringLiteral("renamerView"));
    // Linux desktops give a program no haptic engine: the taps go nowhere.
    editor_ = std::make_unique<RenamerEditor>(hands_.model, hands_.scheduler);
    connect(editor_.get(), &RenamerEditor::changed, this, [this] { refresh(); });

    grey_.setDuration(220);
    grey_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&grey_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applySaturation(v.toDouble()); });

    if (rowOnly) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        // The strip keeps a reference to the editor, so the editor has to be made before either
        // form is built.
        strip_ = new PillStrip(*editor_, false, this);
        v->addWidget(strip_);
    } else {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 16, 0, 8);
        v->setSpacing(0);

        auto* header = new QWidget(this);
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        rename_ = new SpineButton(QStringLiteral("RENAME"), header);
        rename_->setObjectName(QStringLiteral("renameOn"));
        rename_->setCheckable(true);
        rename_->setFixedSize(128, 42);
        rename_->setOnColor(Palette::signalGreen());
        rename_->setLedIndicator(true);
        rename_->setLampColor(Palette::renameBlue());
        rename_->setLabelTint(Palette::renameBlue());
        rename_->setFaceColor(Palette::steelBlue());
        rename_->setHelp(QStringLiteral("Renaming on or off — the light says which.\n"
                                        "On = files named your way, by the sentence beside it.\n"
                                        "Off = MIRROR: the card copied exactly as it is."));
        // Qt flips a checkable button before it emits clicked; refresh() then brings the button to
        // what the model says.
        connect(rename_, &QAbstractButton::clicked, this, [this] { editor_->toggleRename(); });
        h->addWidget(rename_);

        wells_ = new JobWells(hands_.model, hands_.defaults, true, header);
        h->addWidget(wells_);
        dateKey_ = new NamingDateKey(hands_.model, hands_.now, header);
        dateKey_->setFixedWidth(128);
        h->addWidget(dateKey_);

        tray_ = new QWidget(header);
        tray_->setObjectName(QStringLiteral("renamerTray"));
        tray_->setFixedSize(400, 42);
        trayLayout_ = new QHBoxLayout(tray_);
        trayLayout_->setContentsMargins(0, 0, 0, 0);
        trayLayout_->setSpacing(8);
        for (const QString& sep : RenamerModel::separatorChoices()) {
            auto* chip = new TrayChip(TrayChip::Kind::separator, sep, tray_);
            connect(chip, &TrayChip::clicked, this, [this, sep] { editor_->clickTraySeparator(sep); });
            trayLayout_->addWidget(chip);
            separators_.push_back(chip);
        }
        field_ = new CustomWordField(tray_);
        // textEdited fires for typing but not for setText, so putting the draft back after a
        // commit does not return here as a new edit.
        connect(field_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) { editor_->setCustomDraft(t); });
        connect(field_, &CustomWordField::commit, this, [this] {
            editor_->commitCustomDraft();
            // Shows whatever draft the editor holds after the commit, instead of assuming that the
            // word was taken.
            field_->edit()->setText(editor_->customDraft());
            // The field keeps the keyboard for the next word.
            field_->edit()->setFocus(Qt::OtherFocusReason);
        });
        trayLayout_->addWidget(field_, 1);
        h->addWidget(tray_);
        h->addStretch(1);
        v->addWidget(header);

        auto* settings = new QWidget(this);
        auto* s = new QHBoxLayout(settings);
        s->setContentsMargins(0, 4, 0, 0);
        s->setSpacing(8);
        stepperGroup_ = new QWidget(settings);
        stepperGroup_->setObjectName(QStringLiteral("renamerSteppers"));
        stepperGroup_->setFixedWidth(400);
        auto* g = new QHBoxLayout(stepperGroup_);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(8);
        // The order is relied on elsewhere by index: 0 is the start number, 1 the padding, 2 the
        // letter.
        const std::array<QString, 3> labels{QStringLiteral("Start #"), QStringLiteral("Pad"), QStringLiteral("Alpha")};
        for (int i = 0; i < 3; ++i) {
            auto* st = new MatrixStepper(labels[size_t(i)], stepperGroup_);
            st->setObjectName(QStringLiteral("stepper ") + labels[size_t(i)]);
            g->addWidget(st, 0, Qt::AlignBottom);
            steppers_.push_back(st);
        }
        g->addStretch(1);
        connect(steppers_[0], &MatrixStepper::minus, this, [this] { editor_->stepStart(-1); });
        connect(steppers_[0], &MatrixStepper::plus, this, [this] { editor_->stepStart(+1); });
        connect(steppers_[1], &MatrixStepper::minus, this, [this] { editor_->stepPad(-1); });
        connect(steppers_[1], &MatrixStepper::plus, this, [this] { editor_->stepPad(+1); });
        connect(steppers_[2], &MatrixStepper::minus, this, [this] { editor_->stepLetter(-1); });
        connect(steppers_[2], &MatrixStepper::plus, this, [this] { editor_->stepLetter(+1); });
        s->addWidget(stepperGroup_, 0, Qt::AlignVCenter);
        strip_ = new PillStrip(*editor_, true, settings);
        s->addWidget(strip_, 1);
        v->addWidget(settings);
    }

    modelWatch_ = hands_.model.observe({}, [this](RenamerField) { refresh(); });
    // Set before the first refresh(), which would otherwise see a difference and might fade in
    // from the wrong state. The opening look is applied at once, without animation.
    shownOn_ = hands_.model.renameOn();
    applySaturation(shownOn_ ? 1 : 0);
    refresh();
}

// The watch's callback captures this, so the watch is let go before the members and child widgets
// are destroyed.
RenamerView::~RenamerView()
{
    modelWatch_.reset();
}

std::vector<TrayChip*> RenamerView::trayChips() const
{
    std::vector<TrayChip*> all = separators_;
    all.insert(all.end(), pending_.begin(), pending_.end());
    return all;
}

// Affects the letter stepper alone. Passing the current saturation again leaves a fade that is
// under way undisturbed.
void RenamerView::setSourceIsCard(bool card)
{
    if (card == sourceIsCard_)
        return;
    sourceIsCard_ = card;
    applySaturation(saturation_);
}

void RenamerView::setLetterRuns(const QString& letter)
{
    if (letter == letterRuns_)
        return;
    letterRuns_ = letter;
    // In the row-only form there are no steppers; the letter is still remembered.
    if (steppers_.size() == 3)
        steppers_[2]->setValue(editor_->letterText(letterRuns_));
}

void RenamerView::setRunning(bool running)
{
    // The naming of a run under way is not edited: no pointer, no keys.
    if (isEnabled() == !running)
        return;
    setEnabled(!running);
}

// Two things are set here that change at different speeds. The colour follows s, which slides over
// 220 ms, while the pointer follows the model at once: just after renaming is turned off, s is
// still 1 but the dimmed parts already ignore clicks. The RENAME key is not among them, so
// renaming can be turned on again.
void RenamerView::applySaturation(double s)
{
    saturation_ = s;
    const bool on = hands_.model.renameOn();
    // Dimmed parts take the pointer only while renaming is on.
    auto dim = [&](QWidget* w, bool live) {
        if (!w)
            return;
        w->setProperty("greyedOut", !live);
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
        for (QWidget* c : w->findChildren<QWidget*>())
            c->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    };
    dim(strip_, on);
    dim(tray_, on);
    dim(stepperGroup_, on);
    if (strip_)
        strip_->setSaturation(s);
    for (TrayChip* chip : trayChips())
        chip->setRenameOn(on, s);
    if (field_)
        field_->setLook(on, editor_->draftCommittable(), s);
    for (size_t i = 0; i < steppers_.size(); ++i) {
        const bool reel = i == 2;
        steppers_[i]->setSaturation(reel && !sourceIsCard_ ? 0 : s);
        // Must come after dim(), which has just set the same attribute on all the steppers. With
        // renaming off, the setting made by dim() stands.
        if (reel && on)
            steppers_[i]->setAttribute(Qt::WA_TransparentForMouseEvents, !sourceIsCard_);
    }
}

// Chips are rebuilt only when the list of words differs from the one shown, so an ordinary refresh
// leaves a chip being hovered or dragged alone.
void RenamerView::rebuildPending()
{
    if (!trayLayout_ || editor_->pendingCustoms() == shownPending_)
        return;
    shownPending_ = editor_->pendingCustoms();
    // A chip's own click can lead here through the editor, so it is deleted later, once its
    // handler has returned. It leaves pending_ right away, so trayChips() no longer hands it out.
    for (TrayChip* chip : pending_)
        chip->deleteLater();
    pending_.clear();
    for (int i = 0; i < shownPending_.size(); ++i) {
        auto* chip = new TrayChip(TrayChip::Kind::pending, shownPending_[i], tray_);
        chip->setObjectName(QStringLiteral("pending ") + QString::number(i));
        // The chip stands for a position, not a word, so two equal words stay distinct. The
        // position holds because a changed list replaces all these chips: with the first of three
        // discarded, the next chip is made anew as 0.
        connect(chip, &TrayChip::clicked, this, [this, i] { editor_->discardPending(i); });
        trayLayout_->addWidget(chip);
        pending_.push_back(chip);
    }
    // New chips start in full colour and open to the pointer; this gives them the current state.
    applySaturation(saturation_);
}

// One edit may arrive here by both routes, so running it again without a change must do no harm:
// the fade starts only when the switch differs from shownOn_.
void RenamerView::refresh()
{
    RenamerModel& model = hands_.model;
    const bool on = model.renameOn();
    if (on != shownOn_) {
        shownOn_ = on;
        grey_.stop();
        // Starts from the colour now shown: switched back on at 0.4, the row goes from 0.4 to 1
        // without a jump.
        grey_.setStartValue(saturation_);
        grey_.setEndValue(on ? 1.0 : 0.0);
        grey_.start();
        applySaturation(saturation_);
    }
    if (rename_) {
        rename_->setOn(on);
        if (rename_->isChecked() != on) {
            // Keeps the correction from being announced as if the user had toggled the button.
            const QSignalBlocker quiet(rename_);
            rename_->setChecked(on);
        }
    }
    if (wells_)
        wells_->refresh();
    if (dateKey_)
        dateKey_->refresh();
    if (steppers_.size() == 3) {
        steppers_[0]->setValue(editor_->startText());
        steppers_[1]->setValue(editor_->padText());
        steppers_[2]->setValue(editor_->letterText(letterRuns_));
    }
    if (field_)
        field_->setLook(on, editor_->draftCommittable(), saturation_);
    rebuildPending();
    if (strip_)
        strip_->update();
}

} // namespace tolvane::ui::renamer
