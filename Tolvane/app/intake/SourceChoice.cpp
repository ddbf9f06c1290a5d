// Sources chosen in the open panel or dropped on the deck: the items are
// resolved, one folder starts a fresh source walked under the whole-drive
// watch, anything else is added to the files already on the deck.
#include "app/intake/CardIntake.h"

#include "app/words/RunPhrases.h"
#include "foundation/PathText.h"
#include "scan/SourceScan.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <sys/stat.h>

namespace tolvane::app {

namespace {

// One path lies inside the other, or they are the same folder; whole path
// components only ("/media/CARD1" is not inside "/media/CARD").
bool sameTree(const QString& a, const QString& b)
{
    const auto within = [](const QString& inner, const QString& outer) {
        if (inner == outer)
            return true;
        const QString prefix = outer.endsWith(u'/') ? outer : outer + u'/';
        return inner.startsWith(prefix);
    };
    return within(a, b) || within(b, a);
}

bool isDirectoryPath(const QString& path)
{
    struct stat st {};
    return ::stat(PathText::native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dropped "file:" URL is taken as its local path; any other text is a path,
// made absolute against the working folder when it is relative.
QString localPath(const QString& given)
{
    QString path = given;
    if (given.startsWith(QStringLiteral("file:"))) {
        const QUrl url(given);
        if (!url.isLocalFile())
            return {};
        path = url.toLocalFile();
    }
    if (path.isEmpty())
        return {};
    if (!path.startsWith(u'/'))
        path = QDir::current().absoluteFilePath(path);
    return PathText::standardized(path);
}

} // namespace

QString CardIntake::resolveSourceItem(const QString& path)
{
    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    // A link that leads nowhere is kept as given; the walk reports it.
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
}

bool CardIntake::sourceChoiceAllowed()
{
    if (deck_.go.state() == GoState::running) {
        notices_.post(duringRunNotice, Tone::amber(), 4.0);
        return false;
    }
    return true;
}

void CardIntake::loadSource(const QStringList& paths)
{
    if (!sourceChoiceAllowed())
        return;
    QStringList items;
    for (const QString& given : paths) {
        const QString path = localPath(given);
        if (!path.isEmpty())
            items << resolveSourceItem(path);
    }
    if (items.isEmpty())
        return;

    // A source that holds a seated copy folder, or lies inside one, would be
    // copied into itself: refused before anything on the deck changes.
    for (const QString& item : items) {
        const QString source = PathText::resolvingSymlinks(item);
        for (const auto& drive : deck_.seats.copies) {
            if (!drive || !drive->volumeURL)
                continue;
            const QString folder = PathText::resolvingSymlinks(*drive->volumeURL);
            if (!sameTree(source, folder))
                continue;
            journal_.line(QStringLiteral("SCAN · refused · ") + PathText::lastComponent(source)
                          + QStringLiteral(" shares its folder tree with the copy drive ") + drive->name);
            notices_.post(RunPhrases::holdsSource(drive->name), Tone::amber(), 4.0);
            return;
        }
    }

    const GoState state = deck_.go.state();
    if ((state == GoState::done || state == GoState::error) && settleAfterRun)
        settleAfterRun();

    const bool fresh = items.size() == 1 && isDirectoryPath(items.front());
    if (fresh) {
        const QString folder = items.front();
        auto scan = probes_.scan;
        beginScanWith(true, [](const SourceCard&) { return true; },
                      [this, scan, folder](const ScanFlagPtr& flag, const std::function<void(qint64)>& progress) {
                          // The watch flag: the warning is raised once per walk.
                          auto warned = std::make_shared<std::atomic<bool>>(false);
                          const auto watch = [this, flag, progress, folder, warned](qint64 count) {
                              if (progress)
                                  progress(count);
                              if (count < wholeDriveFiles || warned->exchange(true))
                                  return;
                              flag->cancel();
                              main_.post([this, folder, count] {
                                  driveWarningURL = folder;
                                  driveWarningCount = count;
                                  showDriveWarning = true;
                                  if (wholeDriveWarned)
                                      wholeDriveWarned(folder, count);
                              });
                          };
                          return scan(folder, watch, [flag] { return !flag->cancelled(); });
                      },
                      folder);
        return;
    }

    QStringList list;
    std::map<QString, QString> rels;
    QStringList emptyFolders;
    if (deck_.seats.card) {
        if (deck_.seats.card->sourceFiles)
            list = *deck_.seats.card->sourceFiles;
        rels = deck_.seats.card->sourceRels;
        emptyFolders = deck_.seats.card->emptyFolderRels;
    }
    list << items;
    beginScanWith(true, [](const SourceCard&) { return true; },
                  [list, rels, emptyFolders](const ScanFlagPtr& flag, const std::function<void(qint64)>& progress) {
                      return SourceScan::scanDrop(list, rels, emptyFolders, progress,
                                                  [flag] { return !flag->cancelled(); });
                  });
}

bool CardIntake::rescanUnguarded(const QString& folder)
{
    if (scanning)
        return false;
    beginScan(false, [](const SourceCard&) { return true; }, folder);
    return true;
}

void CardIntake::dismissDriveWarning()
{
    showDriveWarning = false;
    driveWarningURL.reset();
    releasePendingCard();
}

void CardIntake::startOwedRescan()
{
    if (!rescanOwed_ || scanning)
        return;
    const QString folder = *std::exchange(rescanOwed_, std::nullopt);
    if (deck_.go.state() != GoState::running)
        rescanUnguarded(folder);
}

} // namespace tolvane::app
