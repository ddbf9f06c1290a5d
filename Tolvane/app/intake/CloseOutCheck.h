#pragma once

#include "app/base/RunPorts.h"
#include "papers/CloseOut.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::app {

// The before/after check of a close-out run: a returning card delivered
// beside its earlier delivery may add files, never change one. Before the run
// every file already in each delivery folder is stamped (size and
// modification time); after it, each folder is compared with its stamps, one
// journal line per drive is written and the deck's close-out readout says
// whether the close-out is ready: clean, and nothing on the backup changed.
// Deck thread, the comparison on Background.
class CloseOutCheck {
public:
    struct Drive {
        QString name; // as the deck shows it
        QString root; // the delivery folder on that drive
        std::map<QString, CloseOut::FileStamp> before;
    };
    struct Result {
        QString name;
        std::vector<QString> changed; // relative paths, sorted
    };
    struct Readout {
        QString text;
        bool ready = false;
        bool operator==(const Readout&) const = default;
    };

    CloseOutCheck(MainQueue& main, Background& background, Journal& journal);
    ~CloseOutCheck();
    CloseOutCheck(const CloseOutCheck&) = delete;
    CloseOutCheck& operator=(const CloseOutCheck&) = delete;

    // Stamps a drive's delivery folder before the close-out run writes.
    static Drive stampBefore(const QString& name, const QString& root);

    // The snapshot of the close-out under way, one entry per drive in run
    // order, and what it added.
    std::vector<Drive> snapshot;
    qint64 newItems = 0;
    qint64 versions = 0;

    // At the end-of-run announcement: takes the snapshot (so the check runs
    // once per close-out run) and compares it on Background; clean is
    // whether the run was safe. Nothing when there is no snapshot.
    void runEnded(bool clean);

    // The journal lines and the readout, on the deck thread.
    void report(const std::vector<Result>& results, bool clean, qint64 newCount, qint64 versionCount);

    // The readout's words: the header readouts' close-out result phrase.
    static QString closeOutPhrase(bool clean, qint64 newCount, qint64 versionCount, qint64 changed);

    std::optional<Readout> readout;
    std::function<void()> changed; // the readout moved

private:
    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    std::shared_ptr<CloseOutCheck*> alive_;
};

} // namespace tolvane::app
