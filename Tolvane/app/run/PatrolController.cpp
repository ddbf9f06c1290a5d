/*
 * Runs one patrol at a time in the background and keeps its outcome by drive key. start() hands
 * the worker copies of what it needs and a fresh flag; the known count, the progress and the final
 * result come back as posts to the main queue, where finished() stores the result. The flag held
 * in token identifies the current patrol, and a post that carries another flag is dropped. word()
 * turns this state into the deck's text.
 */
#include "app/run/PatrolController.h"

#include "history/PatrolCheck.h"
#include "papers/PatrolWorker.h"

namespace tolvane::app {

PatrolController::PatrolController(Clock& clock, MainQueue& main, Background& background)
    : PatrolController(clock, main, background, Limits{})
{
}

// alive_ holds only a pointer back to the controller. Posts carry a weak reference to it that
// expires with the controller, so a late post finds nothing to call.
PatrolController::PatrolController(Clock& clock, MainQueue& main, Background& background, Limits limits)
    : clock_(clock), main_(main), background_(background), limits_(limits),
      alive_(std::make_shared<PatrolController*>(this))
{
}

PatrolController::~PatrolController()
{
    if (const auto flag = token.get())
        flag->cancel();
}

bool PatrolController::start(const QString& key, const QString& root)
{
    if (key.isEmpty() || root.isEmpty())
        return false;
    cancel();
    auto flag = std::make_shared<ScanFlag>();
    token.set(flag);
    running.set(key);
    progress.set(Progress{});
    const std::map<QString, QDateTime> last = lastChecked_[key];
    const Limits limits = limits_;
    std::weak_ptr<PatrolController*> weak = alive_;
    MainQueue* main = &main_;
    const QDateTime startedAt = clock_.now();
    background_.start([=] {
        const KnownTable table = PatrolWorker::knownFiles(root, limits.maxDepth, limits.maxDeliveries);
        // Posted before the files are checked, so word() can already show a total, such as 0 OF
        // 12, while the first one is read.
        main->post([weak, key, flag, known = qint64(table.size())] {
            if (const auto self = weak.lock(); self && (*self)->token.get() == flag)
                (*self)->knownNow_[key] = known;
        });
        const PatrolOutcome outcome = PatrolWorker::patrol(
            root, key, table, last, limits.maxBytes, [flag] { return flag->shouldContinue(); }, limits.seconds,
            [main, weak, flag](int checks, qint64 bytes) {
                main->post([weak, flag, checks, bytes] {
                    if (const auto self = weak.lock(); self && (*self)->token.get() == flag)
                        (*self)->progress.set(Progress{checks, bytes});
                });
            });
        qint64 changed = 0;
        QStringList lines;
        std::map<QString, QDateTime> checkedAt;
        for (const PatrolCheck& check : outcome.checks) {
            // A check without a valid time of its own counts as made when the patrol started.
            checkedAt[check.relPath] = check.at.isValid() ? check.at : startedAt;
            if (check.result == PatrolCheck::Result::ok)
                continue;
            ++changed;
            lines << check.relPath + QStringLiteral(" · ") + PatrolCheck::word(check.result);
        }
        main->post([weak, key, flag, known = qint64(outcome.known), checked = qint64(outcome.checks.size()), changed,
                    lines, checkedAt] {
            if (const auto self = weak.lock())
                (*self)->finished(key, flag, known, checked, changed, lines, checkedAt);
        });
    });
    return true;
}

void PatrolController::finished(const QString& key, const std::shared_ptr<ScanFlag>& flag, qint64 known,
                                qint64 checked, qint64 changed, const QStringList& lines,
                                const std::map<QString, QDateTime>& checkedAt)
{
    // A patrol that was cancelled says nothing: its drive may have gone,
    // and a part-read is no standing.
    if (token.get() != flag || flag->cancelled())
        return;
    // Merged path by path: files this patrol did not reach keep the time of their earlier check,
    // and the next start() passes all the times to the worker.
    for (const auto& [path, at] : checkedAt)
        lastChecked_[key][path] = at;
    standing.mutate([&](auto& all) { all[key] = Standing{checked, known, changed, clock_.now()}; });
    problems.mutate([&](auto& all) { all[key] = lines; });
    done.mutate([&](auto& keys) { keys.insert(key); });
    knownNow_.erase(key);
    token.set(nullptr);
    // Cleared after standing and done are filled, so word() goes straight from PATROLLING to the
    // outcome with no gap.
    running.set(std::nullopt);
    progress.set(std::nullopt);
}

void PatrolController::cancel()
{
    if (const auto flag = token.get())
        flag->cancel();
    // Emptied here and not when the worker returns, so whatever the cancelled patrol still posts
    // no longer matches. Earlier standings stay.
    token.set(nullptr);
    running.set(std::nullopt);
    progress.set(std::nullopt);
}

void PatrolController::forgetDrive(const QString& key)
{
    // word() needs the key in done, so the standing that is kept stays unspoken until another
    // patrol of the drive finishes.
    done.mutate([&](auto& keys) { keys.erase(key); });
    shown.mutate([&](auto& keys) { keys.erase(key); });
    problems.mutate([&](auto& all) { all.erase(key); });
    lastChecked_.erase(key);
}

std::optional<QString> PatrolController::word(const QString& key) const
{
    if (running.get() == key) {
        const auto known = knownNow_.find(key);
        const qint64 checks = progress.get() ? progress.get()->checks : 0;
        if (known == knownNow_.end())
            return QStringLiteral("PATROLLING");
        return QStringLiteral("PATROLLING · %1 OF %2").arg(checks).arg(known->second);
    }
    if (!done.get().count(key))
        return std::nullopt;
    const auto found = standing.get().find(key);
    if (found == standing.get().end())
        return std::nullopt;
    const Standing& s = found->second;
    // Counted against the files checked, not the files known: with 12 known, 5 checked and 1
    // changed this reads 1 OF 5 CHANGED.
    if (s.changed > 0)
        return QStringLiteral("%1 OF %2 CHANGED").arg(s.changed).arg(s.checked);
    if (s.checked == 0)
        return QStringLiteral("NOTHING TO PATROL");
    return s.checked == 1 ? QStringLiteral("PATROLLED · 1 FILE MATCHES")
                          : QStringLiteral("PATROLLED · %1 FILES MATCH").arg(s.checked);
}

} // namespace tolvane::app
