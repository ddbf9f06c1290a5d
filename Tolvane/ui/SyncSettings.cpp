/*
 * Builds the settings block for sync and ties it to the sync object in both directions. Clicks and
 * toggles call into the sync, and its statusChanged signal writes the status, switch state and
 * folder back into the widgets, so the sync stays the holder of the truth. Without a sync the
 * function returns early with the controls of the top row disabled and nothing connected. The
 * folder and key dialogs open either from their buttons or from the sync's own folderWanted and
 * keyWanted signals.
 */
#include "ui/SyncSettings.h"

#include "app/sync/MemoraSync.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Switch.h"
#include "look/Text.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {

// The button comes back without a parent; the caller has to add it to a layout, which hands it to
// the widget that layout belongs to.
QPushButton* linkButton(const QString& text, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(bundledFont(QStringLiteral("Archivo-Regular"), 13));
    b->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:%1;padding:0}"
                                    "QPushButton:hover{color:%2}")
                         .arg(QColor(Palette::inkDim()).name(), QColor(Palette::ink()).name()));
    return b;
}

const QString managedWords = QStringLiteral("Set by your organisation.");

// Shows just the last part of the path, so /mnt/crew/cards reads "Folder: cards"; the whole path
// goes into the button's tooltip.
QString folderText(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("Choose a sync folder \u203a");
    return QStringLiteral("Folder: ") + QFileInfo(folder).fileName() + QStringLiteral(" \u203a");
}

} // namespace

QWidget* makeSyncSettings(app::MemoraSync* sync)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("syncSettings"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* label = makeText(QStringLiteral("Sync across computers"), QStringLiteral("Archivo-Regular"), 14, Palette::ink());
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    top->addWidget(label);
    top->addStretch();
    auto* status = linkButton(sync ? sync->status().text() : QStringLiteral("Not in this build"), QStringLiteral("syncStatus"));
    top->addWidget(status);
    auto* toggle = new Switch(sync && sync->enabled(), Palette::signalGreen());
    toggle->setObjectName(QStringLiteral("sync"));
    top->addWidget(toggle);
    v->addLayout(top);
    // The code below uses sync without a null check, so this return has to come before it.
    if (!sync) {
        status->setEnabled(false);
        toggle->setEnabled(false);
        block->setToolTip(QStringLiteral("Card-history sync across computers is not in this build. Nothing leaves this computer."));
        return block;
    }

    auto* lower = new QHBoxLayout;
    lower->setSpacing(14);
    // Said under the row too, as the crash-report row says what its build lacks.
    auto* managedNote = makeText(managedWords, QStringLiteral("Archivo-Regular"), 12, Palette::inkQuiet());
    managedNote->setObjectName(QStringLiteral("syncManaged"));
    lower->addWidget(managedNote);
    lower->addStretch();
    auto* folder = linkButton(folderText(sync->folder()), QStringLiteral("syncFolder"));
    folder->setToolTip(sync->folder());
    auto* key = linkButton(QStringLiteral("Key phrase\u2026"), QStringLiteral("syncKey"));
    lower->addWidget(folder);
    lower->addWidget(key);
    v->addLayout(lower);
    // An administrator's forced switch stands where it was put.
    const auto lockWhenManaged = [block, toggle, sync, managedNote] {
        // Runs once while building and again on each statusChanged, so a managed state that
        // changes while the block is open locks or frees the switch.
        toggle->setEnabled(!sync->managed());
        managedNote->setVisible(sync->managed());
        block->setToolTip(sync->managed()
                              ? managedWords
                              : QStringLiteral("Shares the card history with your crew's other computers through a folder you "
                                               "keep in step between them (Syncthing, Nextcloud, a network share). Every "
                                               "record is sealed with a key only your computers hold; host names never "
                                               "leave this computer."));
        toggle->setToolTip(sync->managed() ? managedWords : QString());
    };
    lockWhenManaged();

    const auto chooseFolder = [block, sync] {
        // An empty result means the dialog was cancelled, and the folder in use is then left
        // alone.
        const QString chosen = QFileDialog::getExistingDirectory(block->window(), QStringLiteral("Choose a sync folder"),
                                                                 sync->folder());
        if (!chosen.isEmpty())
            sync->chooseFolder(chosen);
    };
    // block is the context object of these connections, so they end when it is destroyed and the
    // captured widgets are not touched afterwards.
    QObject::connect(folder, &QPushButton::clicked, block, chooseFolder);
    QObject::connect(sync, &app::MemoraSync::folderWanted, block, chooseFolder);
    QObject::connect(status, &QPushButton::clicked, block, [sync] { sync->syncNow(); });
    QObject::connect(toggle, &QAbstractButton::toggled, block, [sync, toggle](bool on) {
        sync->setEnabled(on);
        // A forced switch takes no change: it goes back to where it stands.
        const QSignalBlocker quiet(toggle);
        // toggled fires for changes made in code too, so without the blocker setting the switch
        // back would call setEnabled a second time.
        toggle->setChecked(sync->enabled());
    });
    const auto askForKey = [block, sync] {
        const QString mine = sync->keyPhrase();
        bool ok = false;
        const QString entered = QInputDialog::getText(
            block->window(), QStringLiteral("Key phrase"),
            mine.isEmpty() ? QStringLiteral("Paste the key phrase your other computer shows in its Settings:")
                           : QStringLiteral("This computer's key phrase \u2014 copy it to your other computers, or paste "
                                            "the phrase another computer shows:"),
            QLineEdit::Normal, mine, &ok);
        // Trimming serves the comparisons only: the present phrase with a stray space around it
        // counts as unchanged, while a new phrase is passed on as typed.
        if (!ok || entered.trimmed().isEmpty() || entered.trimmed() == mine)
            return;
        if (const auto taken = sync->useKeyPhrase(entered); !taken)
            QMessageBox::warning(block->window(), QStringLiteral("Key phrase"), taken.error());
    };
    QObject::connect(key, &QPushButton::clicked, block, askForKey);
    QObject::connect(sync, &app::MemoraSync::keyWanted, block, askForKey);
    QObject::connect(sync, &app::MemoraSync::statusChanged, block, [sync, status, toggle, folder, lockWhenManaged] {
        status->setText(sync->status().text());
        const QSignalBlocker quiet(toggle);
        // The sync may have been switched elsewhere; signals are blocked so that this refresh is
        // not taken for a user's toggle.
        toggle->setChecked(sync->enabled());
        folder->setText(folderText(sync->folder()));
        folder->setToolTip(sync->folder());
        lockWhenManaged();
    });
    return block;
}

} // namespace tolvane::ui
