/*
 * Compares delivery folders with the stamps taken before a close-out run and turns the differences
 * into journal lines and a readout. runEnded empties the snapshot, hands it to Background with
 * copies of the run's counts, and the results return through the main queue to report. The members
 * are therefore touched on the deck thread alone.
 */
#include "app/intake/CloseOutCheck.h"

#include "app/words/ReadoutWords.h"

#include <algorithm>

namespace tolvane::app {

CloseOutCheck::CloseOutCheck(MainQueue& main, Background& background, Journal& journal)
    : main_(main), background_(background), journal_(journal), alive_(std::make_shared<CloseOutCheck*>(this))
{
}

CloseOutCheck::~CloseOutCheck() = default;

CloseOutCheck::Drive CloseOutCheck::stampBefore(const QString& name, const QString& root)
{
    return {name, root, CloseOut::stamps(root)};
}

QString CloseOutCheck::closeOutPhrase(bool clean, qint64 newCount, qint64 versionCount, qint64 changedCount)
{
    return deck::ReadoutWords::closeOutResult(clean, newCount, versionCount, changedCount);
}

void CloseOutCheck::runEnded(bool clean)
{
    if (snapshot.empty())
        return;
    std::vector<Drive> drives = std::move(snapshot);
    snapshot.clear();
    const qint64 added = newItems;
    const qint64 dated = versions;
    std::weak_ptr<CloseOutCheck*> weak = alive_;
    MainQueue& main = main_;
    background_.start([weak, &main, drives = std::move(drives), clean, added, dated] {
        std::vector<Result> results;
        for (const Drive& d : drives)
            results.push_back({d.name, CloseOut::changedSince(d.before, d.root)});
        main.post([weak, results = std::move(results), clean, added, dated] {
            // alive_ goes with this object, so a result that arrives later finds nothing to lock.
            // This relies on the object being destroyed on the deck thread.
            if (const auto self = weak.lock())
                (*self)->report(results, clean, added, dated);
        });
    });
}

void CloseOutCheck::report(const std::vector<Result>& results, bool clean, qint64 newCount, qint64 versionCount)
{
    qint64 total = 0;
    // Summed over the drives, so the same file changed on two drives counts as 2.
    for (const Result& r : results)
        total += qint64(r.changed.size());
    for (const Result& r : results) {
        QString line = QStringLiteral("CLOSE OUT · ") + r.name + QStringLiteral(" · before/after check: ");
        if (r.changed.empty()) {
            line += QStringLiteral("every pre-existing file unchanged");
        } else {
            QStringList first;
            // At most 20 files are named while the count covers them all: 25 changes read "25
            // CHANGED" followed by 20 names.
            for (size_t i = 0; i < r.changed.size() && i < 20; ++i)
                first << r.changed[i];
            line += QStringLiteral("%1 CHANGED — ").arg(r.changed.size()) + first.join(QStringLiteral(", "));
        }
        journal_.line(line);
    }
    readout = Readout{closeOutPhrase(clean, newCount, versionCount, total), total == 0 && clean};
    if (changed)
        changed();
}

} // namespace tolvane::app
