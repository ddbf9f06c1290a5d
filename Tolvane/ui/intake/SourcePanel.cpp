#include "ui/intake/SourcePanel.h"

#include "app/intake/CardIntake.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

namespace tolvane::ui::SourcePanel {

namespace {

// Qt's own file dialog in files mode, whose Open, and Return in its lists,
// take the selection as it stands: a card's volume, a folder or files,
// several at once. (Left alone, both open a selected folder instead of
// choosing it.) A double-click on a folder still opens it, to look inside.
class SourceDialog : public QFileDialog {
public:
    SourceDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        for (auto* view : findChildren<QAbstractItemView*>())
            view->installEventFilter(this);
    }
    QStringList chosen;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* view = qobject_cast<QAbstractItemView*>(watched);
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && view && view->selectionModel()
                && view->selectionModel()->hasSelection()) {
                accept();
                return true;
            }
        }
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override
    {
        QStringList names;
        for (const QString& name : selectedFiles())
            if (QFileInfo::exists(name))
                names << name;
        if (names.isEmpty())
            return;
        chosen = names;
        QDialog::accept();
    }
};

} // namespace

QStringList choose(QWidget* parent)
{
    // A native dialog cannot take files and folders in one choice; Qt's own
    // can, once its lists allow several items and Open accepts a folder.
    SourceDialog dialog(parent, app::CardIntake::sourcePanelTitle);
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
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen;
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
