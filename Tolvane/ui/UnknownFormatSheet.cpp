/*
 * Builds the dialog that asks the user to keep a card whose footage format is not recognized. Both
 * buttons end in accept(), and every way out runs through done(), which calls the close callback.
 * Send runs its own callback first, so that one is heard before the close.
 */
#include "app/sync/MemoraNotes.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include "ui/Windows.h"
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {
// The card held footage this build cannot read yet: keep the card. Return is
// "Continue"; the sample is sent only on its own key's click.
class UnknownFormatSheet final : public QDialog {
public:
    UnknownFormatSheet(const app::UnknownFormatFinding& finding, std::function<void()> onSend, std::function<void()> onClose,
                       QWidget* parent)
        : QDialog(parent), onClose_(std::move(onClose)) {
        setObjectName(QStringLiteral("qv-unknown-format"));
        setWindowTitle(QStringLiteral("Tolvane"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* ground = new AppBackground;
        outer->addWidget(ground);
        auto* l = new QVBoxLayout(ground);
        l->setContentsMargins(24, 24, 24, 24);
        l->setSpacing(14);
        auto* title = makeText(QStringLiteral("KEEP THIS CARD"), QStringLiteral("Archivo-Light"), 30, Palette::signalOrange(), 2);
        title->setObjectName(QStringLiteral("title"));
        l->addWidget(title);
        l->addWidget(makeText(QStringLiteral("Every byte was copied and verified. But this footage's format isn't recognized yet \u2014 keep "
                                             "the card until your editing app confirms the copies open."),
                              QStringLiteral("Archivo-Regular"), 13, Palette::ink(), 0, true));
        auto* found = makeText(finding.idLine, QStringLiteral("Archivo-Medium"), 13, Palette::inkDim());
        found->setObjectName(QStringLiteral("idLine"));
        // Shows the line exactly as it stands; with automatic detection, text that looks like
        // markup would be rendered as such.
        found->setTextFormat(Qt::PlainText);
        l->addWidget(found);
        auto* rule = new QFrame;
        rule->setFixedHeight(1);
        // HexArgb keeps the colour's alpha, which the plain name() form would drop.
        rule->setStyleSheet(QStringLiteral("background:%1").arg(QColor(Palette::hair()).name(QColor::HexArgb)));
        l->addSpacing(2);
        l->addWidget(rule);
        l->addSpacing(2);
        l->addWidget(makeText(QStringLiteral("Help Tolvane learn this format: send the first seconds of one clip plus technical details. "
                                             "That snippet is real footage from your card \u2014 nothing is sent without this click."),
                              QStringLiteral("Archivo-Medium"), 13, Palette::inkDim(), 0, true));
        auto* keys = new QHBoxLayout;
        auto* send = new SpineButton(QStringLiteral("Send Format Sample\u2026"));
        send->setObjectName(QStringLiteral("send"));
        send->setMinimumWidth(262);
        auto* go = new SpineButton(QStringLiteral("Continue"));
        go->setObjectName(QStringLiteral("continue"));
        go->setOpen(true);
        go->setMinimumWidth(128);
        keys->addWidget(send);
        keys->addStretch();
        keys->addWidget(go);
        l->addLayout(keys);
        // onSend moves into the closure, so it lives as long as the connection. An empty one is
        // allowed: the button then just closes the sheet.
        connect(send, &QAbstractButton::clicked, this, [this, onSend = std::move(onSend)] {
            if (onSend)
                onSend();
            accept();
        });
        connect(go, &QAbstractButton::clicked, this, &QDialog::accept);
        setFixedWidth(456);
    }

protected:
    // Return and keypad Enter accept here, ahead of QDialog's own handling, which would look for a
    // default push button to click. Other keys go on to QDialog, where Escape rejects.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }

public:
    // accept() and reject() both arrive here. The callback is taken out of the member before it is
    // called, so a second done(), even one made from inside the callback, finds nothing left to
    // call.
    void done(int result) override {
        // Every way out (the keys, Return, Escape, the close box) is told once.
        if (auto close = std::exchange(onClose_, nullptr))
            close();
        QDialog::done(result);
    }

private:
    std::function<void()> onClose_;
};
} // namespace

// The finding is read during construction only and need not outlive the call. The sheet comes back
// not yet shown; a parent, if given, owns it.
QDialog* makeUnknownFormatSheet(const app::UnknownFormatFinding& finding, std::function<void()> onSend,
                                std::function<void()> onClose, QWidget* parent) {
    return new UnknownFormatSheet(finding, std::move(onSend), std::move(onClose), parent);
}

} // namespace tolvane::ui
