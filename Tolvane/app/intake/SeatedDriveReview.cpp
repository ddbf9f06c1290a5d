#include "app/intake/SeatedDriveReview.h"

#include "foundation/PathText.h"
#include "papers/ManifestWriter.h"

#include <QDir>

#include <sys/stat.h>

namespace tolvane::app {

SeatedDriveReview::SeatedDriveReview(RootView& view, MainQueue& main, Background& background, Journal& journal)
    : view_(view), main_(main), background_(background), journal_(journal)
{
}

namespace {
void listFiles(const QString& root, const QString& rel, std::vector<DestinationRecall::CardFile>& out)
{
    const QString dir = rel.isEmpty() ? root : PathText::appending(root, rel);
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString childRel = rel.isEmpty() ? name : rel + u'/' + name;
        struct stat st {};
        if (::lstat(PathText::native(PathText::appending(root, childRel)).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listFiles(root, childRel, out);
        else if (S_ISREG(st.st_mode))
            out.push_back({childRel, qint64(st.st_size)});
    }
}
} // namespace

std::vector<DestinationRecall::CardFile> SeatedDriveReview::cardFileList(const QString& root)
{
    std::vector<DestinationRecall::CardFile> out;
    listFiles(root, QString(), out);
    return out;
}

void SeatedDriveReview::cancel()
{
    flag_->cancel();
    reviewing = false;
}

void SeatedDriveReview::start()
{
    destRecall.reset();
    destSampleCount.reset();
    view_.destInterrupted.reset();
    reviewing = false;
    flag_->cancel();
    const auto& card = view_.card;
    struct Drive {
        QString name, folder;
    };
    std::vector<Drive> drives;
    for (const auto& c : view_.copies)
        if (c && c->volumeURL)
            drives.push_back({c->name, *c->volumeURL});
    if (!card || card->name.isEmpty() || drives.empty() || !card->rootURL)
        return;
    auto flag = ScanFlag::make();
    flag_ = flag;
    reviewing = true;
    const QUuid cardID = card->id;
    const QString cardName = card->name;
    const QString root = PathText::resolvingSymlinks(*card->rootURL);
    background_.start([this, flag, cardID, cardName, root, drives] {
        const auto files = cardFileList(root);
        QHash<QString, qint64> sizes;
        for (const auto& f : files)
            sizes.insert(f.rel, f.size);
        std::optional<RootView::StoppedJobSeen> best;
        for (const Drive& d : drives) {
            if (flag->cancelled())
                break;
            const auto r = ManifestWriter::findInterrupted(d.folder, sizes, cardName, 4, 40);
            if (!r || r->present < 1 || (best && r->present <= best->present))
                continue;
            best = RootView::StoppedJobSeen{r->present, r->cardFiles, d.name, d.folder, *r};
        }
        std::vector<DestinationRecall> recalls;
        for (const Drive& d : drives) {
            DestinationRecall::Inputs in;
            in.drive = d.folder;
            in.cardToken = cardName;
            in.cardRoot = root;
            in.cardFiles = files;
            in.flag = flag;
            in.progress = [this, cardID](int count) {
                main_.post([this, cardID, count] {
                    if (view_.card && view_.card->id == cardID)
                        destSampleCount = count;
                });
            };
            if (auto r = DestinationRecall::read(in))
                recalls.push_back(std::move(*r));
        }
        std::optional<DestinationRecall> chosen;
        for (const auto& r : recalls)
            if (!chosen && r.hashMismatch)
                chosen = r;
        for (const auto& r : recalls)
            if (!chosen && r.missing > 0)
                chosen = r;
        if (!chosen && !recalls.empty())
            chosen = recalls.front();
        if (chosen)
            chosen->allDrives = DestinationRecall::allProven(recalls, int(drives.size()));
        main_.post([this, flag, cardID, best, chosen] {
            const bool sameCard = view_.card && view_.card->id == cardID;
            if (best) {
                if (sameCard)
                    view_.destInterrupted = best;
                journal_.line(QStringLiteral("MEMORA · stopped run on %1 · %2 of %3 by name + size")
                                  .arg(best->drive)
                                  .arg(best->present)
                                  .arg(best->total));
            }
            if (!sameCard || flag != flag_)
                return;
            if (!flag->cancelled())
                destRecall = chosen;
            destSampleCount.reset();
            reviewing = false;
        });
    });
}

} // namespace tolvane::app
