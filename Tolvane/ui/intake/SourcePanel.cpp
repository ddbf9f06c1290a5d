#include "ui/intake/SourcePanel.h"

#include "app/intake/CardIntake.h"

#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

namespace tolvane::ui::SourcePanel {

QStringList choose(QWidget* parent)
{
    // A native dialog cannot take files and folders in one choice; Qt's own
    // can, once its lists allow several items and Open accepts a folder.
    QFileDialog dialog(parent, app::CardIntake::sourcePanelTitle);
    dialog.setObjectName(QStringLiteral("qv-choose-source"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, true); // no new folder
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Cards and drives are mounted under /media.
    dialog.setDirectory(QDir(QStringLiteral("/media")).exists() ? QStringLiteral("/media") : QDir::homePath());
    for (auto* view : dialog.findChildren<QListView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList chosen;
    // Open takes the selection as it stands, folders included.
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* open = box->button(QDialogButtonBox::Open)) {
            open->disconnect();
            QObject::connect(open, &QPushButton::clicked, &dialog, [&dialog, &chosen] {
                const QStringList names = dialog.selectedFiles();
                if (names.isEmpty())
                    return;
                chosen = names;
                static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return chosen.isEmpty() ? dialog.selectedFiles() : chosen;
}

void chooseSource(app::CardIntake& intake, QWidget* parent)
{
    if (!intake.sourceChoiceAllowed())
        return;
    if (QApplication::activeModalWidget())
        return;
    const QStringList paths = choose(parent);
    if (!paths.isEmpty())
        intake.loadSource(paths);
}

QStringList droppedPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    return paths;
}

} // namespace tolvane::ui::SourcePanel
