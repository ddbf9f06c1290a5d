#pragma once

#include "app/intake/ScanFlag.h"
#include "app/base/RunPorts.h"
#include "papers/PrintLearner.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace tolvane {
class FileLedger;
}

namespace tolvane::app {

// Lets the card history learn quick prints from the papers on a seated
// drive: one walk at a time, each volume once per launch and, while nothing
// was left unproven, once a day (the card history's record of walks). GO
// cancels a running walk. One per deck, kept for the launch. Deck thread only.
class MemoraLearner {
public:
    struct Services {
        // "vol:" and the volume's UUID, or the standardised path without one.
        std::function<QString(const QString& volume)> volumeKey;
        // The card history holding the record of walks and the prints.
        std::function<FileLedger&()> store;
        std::function<PrintLearner::Outcome(const QString& volume, const QString& label, FileLedger& store,
                                            const std::function<bool()>& keepGoing)>
            learn;
        std::function<QDateTime()> now;
        static Services system();
    };
    using Completion = std::function<void(const PrintLearner::Outcome&)>;

    MemoraLearner(MainQueue& main, Background& background, Journal& journal, Services services = Services::system());

    // A drive was seated; done hears the outcome of a walk that ran.
    void start(const QString& volume, const QString& label, Completion done);
    // GO: the running walk stops and is not recorded.
    void cancel();

    bool walking() const { return flag_ != nullptr; }
    bool taught(const QString& key) const { return taught_.count(key) > 0; }

    static constexpr double budgetSeconds = 120;
    static constexpr qint64 quietSeconds = 86400;

private:
    void learn(QString uuid, ScanFlagPtr flag, QString volume, QString label, QString key, Completion done);

    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    Services services_;
    ScanFlagPtr flag_;
    std::set<QString> taught_;
};

} // namespace tolvane::app
