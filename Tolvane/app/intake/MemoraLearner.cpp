/*
 * Runs one learning walk at a time on a background job and brings its result back to the deck
 * thread. start() marks the volume as taught and makes a flag; learn() asks the store whether a
 * walk is due, walks while the flag stands, and posts the clean-up. taught_ and flag_ are touched
 * only in start(), cancel() and the posted steps, which keeps them on one thread without a lock.
 * The jobs hold a plain this, so the object must outlive them.
 */
#include "app/intake/MemoraLearner.h"

#include "app/intake/CardHistoryCheck.h"
#include "foundation/PathText.h"
#include "history/FileLedger.h"
#include "history/FootagePrint.h"
#include "history/Ledger.h"

namespace tolvane::app {

MemoraLearner::Services MemoraLearner::Services::system()
{
    Services s;
    s.volumeKey = [](const QString& volume) {
        const auto uuid = Ledger::volumeUUID(volume);
        return uuid && !uuid->isEmpty() ? QStringLiteral("vol:") + *uuid : PathText::standardized(volume);
    };
    s.store = [] () -> FileLedger& { return Ledger::store(); };
    s.learn = [](const QString& volume, const QString& label, FileLedger& store, const std::function<bool()>& keepGoing) {
        const auto system = CardHistoryCheck::Services::system();
        return PrintLearner::learn(volume, label, store,
                                   [](const QString& path) { return FootagePrint::quickPrint(path, QStringLiteral("qp2")); },
                                   system.wholeHash, budgetSeconds, keepGoing);
    };
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    return s;
}

MemoraLearner::MemoraLearner(MainQueue& main, Background& background, Journal& journal, Services services)
    : main_(main), background_(background), journal_(journal), services_(std::move(services))
{
}

void MemoraLearner::start(const QString& volume, const QString& label, Completion done)
{
    const QString key = services_.volumeKey(volume);
    if (taught_.count(key) || flag_)
        return;
    taught_.insert(key);
    auto flag = ScanFlag::make();
    flag_ = flag;
    // A key made from a path leaves this empty: the record of walks is then neither read nor
    // written, and the daily pause does not apply.
    const QString uuid = key.startsWith(QStringLiteral("vol:")) ? key.mid(4) : QString();
    background_.start([this, uuid, flag, volume, label, key, done = std::move(done)] {
        learn(uuid, flag, volume, label, key, done);
    });
}

void MemoraLearner::cancel()
{
    if (!flag_)
        return;
    flag_->cancel();
    flag_.reset();
}

void MemoraLearner::learn(QString uuid, ScanFlagPtr flag, QString volume, QString label, QString key, Completion done)
{
    FileLedger& store = services_.store();
    const auto last = uuid.isEmpty() ? std::nullopt : store.lastLearnWalk(uuid);
    // A clean walk 10 hours ago is 36000 s, under 86400, so this one is skipped and done is not
    // called. Any print left unproven makes the walk due at once.
    if (last && last->leftUnproven == 0 && last->at.secsTo(services_.now()) < quietSeconds) {
        main_.post([this, flag] {
            if (flag_ == flag)
                flag_.reset();
        });
        return;
    }
    const PrintLearner::Outcome outcome =
        services_.learn(volume, label, store, [flag] { return !flag->cancelled(); });
    if (outcome.papers > 0 || outcome.cancelled)
        journal_.line(PrintLearner::summary(outcome, label));
    if (!outcome.cancelled && !uuid.isEmpty())
        store.recordLearnWalk(uuid, outcome.papers, outcome.learned, outcome.leftUnproven, services_.now());
    main_.post([this, flag, key, outcome, done] {
        // After cancel() a newer walk may already own flag_, and this one must not clear it.
        if (flag_ == flag)
            flag_.reset();
        // A cancelled volume may be walked again in this launch.
        if (outcome.cancelled)
            taught_.erase(key);
        if (done)
            done(outcome);
    });
}

} // namespace tolvane::app
