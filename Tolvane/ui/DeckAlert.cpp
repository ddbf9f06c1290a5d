/*
 * Asks modal yes-or-no questions before a step that would stop work or take in a whole drive. One
 * private dialog class lays out each of them, and the make functions fill in its words and return
 * it unshown. The ask functions bring the deck forward, run the dialog in its own event loop and
 * return true only for result 1, the key that goes on. Any other ending counts as staying.
 */
#include "app/shell/QuitGuard.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include "ui/Windows.h"
#include "app/run/WholeDriveAlert.h"
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {
// A modal question on the deck's ground: the message, the text, two keys.
// The first key is the safe answer and the default: Return and Escape both
// give it, so only a deliberate press of the second key goes on.
class DeckAlert final : public QDialog {
public:
    DeckAlert(const QString& name, bool critical, const QString& message, const QString& informative, const QString& keep,
              const QString& leave, QWidget* parent)
        : QDialog(parent) {
        setObjectName(name);
        setWindowTitle(QStringLiteral("Tolvane"));
        setModal(true);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* ground = new AppBackground;
        outer->addWidget(ground);
        auto* l = new QVBoxLayout(ground);
        l->setContentsMargins(30, 26, 30, 24);
        l->setSpacing(12);
        auto* headline = makeText(message, QStringLiteral("Archivo-SemiBold"), 17,
                                  critical ? Palette::signalOrange() : QColor(Palette::ink()), 0, true);
        headline->setObjectName(QStringLiteral("message"));
        l->addWidget(headline);
        auto* text = makeText(informative, QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0, true);
        text->setObjectName(QStringLiteral("informative"));
        text->setMinimumWidth(420);
        l->addWidget(text);
        l->addSpacing(8);
        auto* keys = new QHBoxLayout;
        keys->addStretch();
        auto* second = new SpineButton(leave);
        // Each key's object name is its label, which is how makeWholeDriveAlert finds a key again;
        // two equal labels could not be told apart.
        second->setObjectName(leave);
        second->setBodyTint(Palette::ember());
        second->setMinimumWidth(190);
        auto* first = new SpineButton(keep);
        first->setObjectName(keep);
        first->setOpen(true);
        first->setMinimumWidth(190);
        keys->addWidget(second);
        keys->addWidget(first);
        l->addLayout(keys);
        // 0 is also QDialog's rejected result, so closing the window by its title bar gives the
        // same answer as this key.
        connect(first, &QAbstractButton::clicked, this, [this] { done(0); });
        connect(second, &QAbstractButton::clicked, this, [this] { done(1); });
        setFixedWidth(520);
    }

protected:
    // Return is taken here before QDialog could hand it to a default button, so a Return or Enter
    // that reaches the dialog ends it with 0 whichever key has the focus.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
            done(0);
            return;
        }
        QDialog::keyPressEvent(e);
    }
};
} // namespace

QDialog* makeQuitDuringCopyAlert(QWidget* parent) {
    return new DeckAlert(QStringLiteral("qv-quit-copy"), true, QStringLiteral("A copy is still in progress"),
                         QStringLiteral("Quitting stops the copy. Every file already verified stays on its drives, the unfinished "
                                        "file is erased, and the run is recorded \u2014 press GO next time and it carries on, "
                                        "skipping what's proven."),
                         QStringLiteral("Keep Copying"), QStringLiteral("Quit Anyway"), parent);
}

// Shorthand for a bare count, which is worded as scanwise work.
QDialog* makeQuitDuringClipChecksAlert(int checks, QWidget* parent) {
    return makeQuitDuringClipChecksAlert(app::ClipCheckQuestion{checks, app::ClipCheckQuestion::Work::scanwise}, parent);
}

QDialog* makeQuitDuringClipChecksAlert(const app::ClipCheckQuestion& question, QWidget* parent) {
    return new DeckAlert(QStringLiteral("qv-quit-clipcheck"), false, question.message(), question.text(),
                         question.keepButton(), question.quitButton(), parent);
}

QDialog* makeWholeDriveAlert(const QString& message, QWidget* parent) {
    // Cancel is the safe answer: Return and Escape leave the deck as it was.
    auto* alert = new DeckAlert(QStringLiteral("qv-whole-drive"), true, app::WholeDriveAlert::title, message,
                                app::WholeDriveAlert::cancelButton, app::WholeDriveAlert::anywayButton, parent);
    // The long key needs room for its words.
    alert->setFixedWidth(600);
    // At the usual 520 the side margins of 30 leave 460, which 190 and 270 would fill with no gap
    // between the keys; at 600 they leave 540. Should no key bear that name, the width is simply
    // left alone.
    if (auto* anyway = alert->findChild<SpineButton*>(app::WholeDriveAlert::anywayButton))
        anyway->setMinimumWidth(270);
    return alert;
}

// Blocks until the question is answered or stands returns false. With an empty stands it waits for
// an answer however the run ends. The pointer deletes the dialog on return, without waiting for
// the parent to go.
bool askQuitDuringCopy(QWidget* parent, const std::function<bool()>& stands) {
    std::unique_ptr<QDialog> alert(makeQuitDuringCopyAlert(parent));
    if (parent) {
        parent->show();
        parent->raise();
        parent->activateWindow();
    }
    // A run that ends while the question is up takes the question with it.
    QTimer watch;
    watch.setInterval(app::QuitGuard::pollMs);
    // The timer fires inside the dialog's own event loop. Capturing by reference holds because
    // exec keeps this function alive, and the timer, declared after the dialog, is destroyed
    // before it.
    QObject::connect(&watch, &QTimer::timeout, alert.get(), [&] {
        if (stands && !stands())
            alert->done(0);
    });
    watch.start();
    return alert->exec() == 1;
}

// Unlike the copy question, this one has no watch: it stays up until answered, even if the checks
// finish meanwhile.
bool askQuitDuringClipChecks(const app::ClipCheckQuestion& question, QWidget* parent) {
    std::unique_ptr<QDialog> alert(makeQuitDuringClipChecksAlert(question, parent));
    if (parent) {
        parent->show();
        parent->raise();
        parent->activateWindow();
    }
    return alert->exec() == 1;
}

} // namespace tolvane::ui
