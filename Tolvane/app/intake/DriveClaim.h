#pragma once

#include "app/base/Ports.h"
#include "app/intake/DestinationRecall.h"
#include "app/intake/ScanFlag.h"
#include "app/base/RunPorts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app {

// The drive's claim: when every seated drive's papers say it holds the whole
// card, the bytes are read to prove or kill that. First every card file is
// read whole and its xxHash64 must be among the hashes of every drive's
// paper; then every delivered file the papers name is read whole on its drive
// and must give its paper line's hash. Every read goes through PatrolPass:
// the paper's path joined safely below its delivery folder, looked at with
// lstat, a plain file only, opened without following a link or waiting on a
// pipe. A line that names anything else is never opened and kills the claim.
class DriveClaim {
public:
    enum class Outcome { made, killed, none };
    // What lstat said of a delivered file just before its bytes were read:
    // a later look that finds another file there, another size, or a change
    // time that moved knows the bytes proven are not the bytes there now.
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedNs = 0; // st_ctim: moves on every write, and cannot be set back
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
        static std::optional<Stamp> of(const QString& path);
    };
    struct Watched {
        DestinationRecall::DriveEntry entry;
        std::optional<Stamp> stamp;
    };
    struct Result {
        Outcome outcome = Outcome::none;
        int confirmed = 0;     // card files confirmed before the claim died
        int entriesRead = 0;   // delivered files proven
        QStringList journal;   // lines the read wrote, in order
        QString refusal;       // why the file that killed the claim was not read, when it was refused
        std::vector<DestinationRecall::DriveEntry> entries; // every delivered entry, drive order
        std::vector<Watched> watched; // the proven entries with their stamps (claim made only)
    };
    // Which pass runs and how far it got; called on the reading thread at
    // most once per tenth of a second of each pass, and once at each start.
    using Progress = std::function<void(int done, int total)>;

    // Whether the drive read runs: one recall kept for every drive, each
    // claiming the whole card by size with at least one hash confirmed, and
    // the review not cancelled.
    static bool entryTest(const std::vector<DestinationRecall>& kept, int driveCount, const ScanFlag& flag);

    // Blocks: the card pass, then the delivered pass. cardFiles lie below
    // cardRoot. Nothing here touches the deck.
    static Result read(const QString& cardRoot, const std::vector<DestinationRecall::CardFile>& cardFiles,
                       const std::vector<DestinationRecall>& kept, const ScanFlagPtr& flag, const Progress& progress);

    // The kept recall once the bytes proved the claim (verdict whole), or
    // once they killed it (verdict none, nothing delivered kept).
    static DestinationRecall proven(DestinationRecall chosen);
    static DestinationRecall killed(DestinationRecall chosen, int confirmed);

    // Gone, not a plain file, unreadable or of another size than its paper
    // line: the delivery changed under the claim. Only lstat is used.
    static bool deliveryEntryChanged(const DestinationRecall::DriveEntry& entry);
    // Beside that, a file written since its bytes were proven (same size or
    // not): its stamp moved.
    static bool deliveryEntryRewritten(const Watched& watched);

    static QString claimDiesLine();
    static QString withdrawnLine(const DestinationRecall::DriveEntry& entry);
    static QString rewrittenLine(const DestinationRecall::DriveEntry& entry);
};

// Watches a proven claim: every 30 s the delivered files are looked at with
// lstat, off the deck thread; the first one gone, resized or written since it
// was read withdraws the claim once. Ends when its review's flag is cancelled, when it
// withdrew, or when it is destroyed. Deck thread only.
class DriveClaimWatch {
public:
    static constexpr int periodMs = 30000;

    DriveClaimWatch(Scheduler& scheduler, MainQueue& main, Background& background, Journal& journal,
                    ScanFlagPtr flag, std::vector<DriveClaim::Watched> watched, std::function<void()> withdraw);
    ~DriveClaimWatch();
    DriveClaimWatch(const DriveClaimWatch&) = delete;
    DriveClaimWatch& operator=(const DriveClaimWatch&) = delete;

    bool running() const { return bool(timer_); }

private:
    void tick();

    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    ScanFlagPtr flag_;
    std::shared_ptr<const std::vector<DriveClaim::Watched>> watched_;
    std::function<void()> withdraw_;
    Scheduler::Token timer_;
    bool looking_ = false;
    std::shared_ptr<DriveClaimWatch*> alive_;
};

} // namespace tolvane::app
