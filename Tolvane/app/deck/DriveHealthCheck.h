#pragma once
#include "app/base/Ports.h"
#include "app/lanes/LaneWords.h"
#include "app/base/RunPorts.h"
#include "app/seats/SeatedLane.h"
#include "devices/SmartReading.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolvane {
class UserDefaults;
}

// One quiet health check of every volume that comes onto the deck: the card
// and each destination. The reading runs away from the deck; a drive that is
// wearing out or reports bad sectors gets a glass notice and, for a
// destination, a standing word on the drive-health board that its lane reads.
//
// The board follows the volume's UUID wherever the volume has one, never its
// mount path alone: a healthy drive mounted under the name of a failing one
// must not wear the failing drive's warning.
namespace tolvane::app::deck {

// The volume a check is about, as the deck seated it.
struct HealthTarget {
    QString name;                      // the card's or drive's display name
    QString volumePath;                // where it is mounted
    std::optional<QString> volumeUUID; // the volume's identity; none when it has none
    bool isSource = false;             // the card: a notice, never a board word
    qint64 capacityBytes = 0;          // keys the drop counter of a volume without a UUID

    static HealthTarget destination(const DestinationDrive& drive);
    // The card's volume: its root, and the card volume's UUID as its identity.
    static HealthTarget source(const SourceCard& card);
    // The drive record the board keys the word by.
    DestinationDrive boardKey() const;
};

struct HealthNotice {
    QString line;
    Tone tone;
    double seconds = 4;
    bool operator==(const HealthNotice&) const = default;
};

// What one reading says, before anything is posted.
struct HealthFinding {
    QStringList journal;                 // the DRIVELIFE lines, in order
    std::optional<HealthNotice> notice;  // a warning to post once the glass is free
    std::optional<lanes::HealthWord> word; // the lane's standing word (destinations only)
    bool clearsWord = false;             // nothing to warn about: the volume's old word goes
    enum class Quiet { none, life, sectors };
    Quiet quiet = Quiet::none;           // which quiet line follows the count of the drop
    std::optional<qint64> lifePercent;
    std::optional<quint64> powerOnHours;
};

HealthFinding judgeDriveHealth(const SmartReading& reading, const HealthTarget& target,
                               const QLocale& locale = QLocale());
// "<NAME> · SSD LIFE <n>% LEFT" for a reporting drive that is not a memory card.
std::optional<QString> ssdLifeWords(const QString& name, const SmartReading& reading);
// The quiet line after the drop count c.
std::optional<QString> quietLine(const HealthFinding& finding, const HealthTarget& target,
                                 const SmartReading& reading, qint64 count, const QLocale& locale = QLocale());

// The drop counter's key: the volume UUID, else the path, "#" and the capacity.
QString driveLifeKey(const HealthTarget& target);
// One more quiet check of the drive under key; the new count. The table
// under "driveLife.drops.v1" keeps at most 300 keys (the alphabetically
// first go), and a table that is not all whole numbers starts afresh.
qint64 countDriveLifeDrop(UserDefaults& settings, const QString& key);

struct HealthWarning;

class DriveHealthCheck {
public:
    struct Ports {
        MainQueue& main;
        Background& background;
        Scheduler& scheduler;
        Journal& journal;
        GlassNotices& notices;
        UserDefaults& settings;
        lanes::DriveHealthBoard& board;
        // The volume's health reading; blocks (the device facts and the drive's answer).
        std::function<SmartReading(const QString& volumePath)> read;
        // A notice is on the glass now (deck thread).
        std::function<bool()> noticeUp;
    };
    // The system's reading: the volume's block device, then smartctl.
    static std::function<SmartReading(const QString&)> systemReading();

    explicit DriveHealthCheck(Ports ports);

    // Starts one check. stillThere answers on the deck thread whether the
    // same card or drive is still where it was when the warning is due.
    void check(HealthTarget target, std::function<bool()> stillThere);

    // A warning waits this long at most for the glass to be free.
    static constexpr int waitRounds = 40;
    static constexpr int waitMilliseconds = 250;

private:
    void warnWhenFree(std::shared_ptr<HealthWarning> warning, int round);

    Ports p_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The pending look at the glass of each waiting warning.
    std::map<const HealthWarning*, Scheduler::Token> waits_;
};

// Starts one health check for every volume that newly comes onto the deck:
// a card with a root (also a held-back whole-drive source taken after all)
// and each drive seated in a copy slot with a volume. The deck assembly
// calls look() whenever the card or the copy slots change; a drive seated
// again (CLEAR ALL's undo gives it a new identity) is checked again.
class DriveHealthWatch {
public:
    DriveHealthWatch(DriveHealthCheck& check, const std::optional<SourceCard>& card,
                     const SeatedLanes& copies);
    void look();

private:
    DriveHealthCheck& check_;
    const std::optional<SourceCard>& card_;
    const SeatedLanes& copies_;
    std::optional<QUuid> lastCard_;
    std::array<std::optional<QUuid>, 3> lastDrives_;
};

} // namespace tolvane::app::deck
