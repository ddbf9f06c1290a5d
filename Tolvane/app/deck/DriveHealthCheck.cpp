/*
 * Reads the health of a mounted volume on a background task, judges the reading, and brings the
 * outcome back to the deck through the main queue. DriveHealthWatch::look() notices a new card or
 * drive and calls check(), which passes the reading through judgeDriveHealth(). A finding with a
 * notice goes to warnWhenFree(), which waits for a free glass and then posts the notice and, for a
 * destination, the board word. A finding without one clears the volume's board word, adds to a
 * drop counter kept in the settings and may write a quiet journal line. The alive_ token tells
 * late callbacks whether the check still exists, and one mutex covers the counter table.
 */
#include "app/deck/DriveHealthCheck.h"

#include "app/words/DeckPhrases.h"
#include "devices/DeviceObservation.h"
#include "devices/SmartProbe.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <mutex>

namespace tolvane::app::deck {

namespace {
const QString dropsKey = QStringLiteral("driveLife.drops.v1");
constexpr int dropsKept = 300;

// A function-local static, so all DriveHealthCheck instances and direct callers of
// countDriveLifeDrop() share one mutex.
std::mutex& dropsLock()
{
    static std::mutex lock;
    return lock;
}

// Caps a count at the largest signed value, since a plain cast of anything above it would come out
// negative.
qint64 shown(quint64 n)
{
    return n > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(n);
}

QString side(const HealthTarget& t)
{
    return t.isSource ? QStringLiteral("src") : QStringLiteral("dest");
}

QString kindWord(const std::optional<SmartReading::Medium>& medium)
{
    if (!medium)
        return QStringLiteral("DRIVE");
    switch (*medium) {
    case SmartReading::Medium::solidState: return QStringLiteral("SSD");
    case SmartReading::Medium::rotational: return QStringLiteral("SPINNING DRIVE");
    case SmartReading::Medium::memoryCard: return QStringLiteral("MEMORY CARD");
    }
    return QStringLiteral("DRIVE");
}

// Empty both when the drive reported no values and when its values hold no life percentage;
// callers treat the two alike.
std::optional<qint64> lifeFigure(const SmartReading& reading)
{
    if (const auto values = reading.reportedValues())
        return values->lifePercent();
    return std::nullopt;
}
} // namespace

HealthTarget HealthTarget::destination(const DestinationDrive& drive)
{
    HealthTarget t;
    t.name = drive.name;
    // The volume's own location wins over the drive's path; driveLifeKey() falls back on this path
    // when there is no UUID.
    t.volumePath = drive.volumeURL.value_or(drive.path);
    t.volumeUUID = drive.volumeUUID;
    t.isSource = false;
    // Decimal gigabytes: 2000 GB becomes 2000000000000 bytes, and a fraction of a byte is cut off.
    t.capacityBytes = qint64(drive.totalGB * 1e9);
    return t;
}

HealthTarget HealthTarget::source(const SourceCard& card)
{
    // capacityBytes stays 0 for a card, so a card without a UUID is counted under its path
    // followed by "#0".
    HealthTarget t;
    t.name = card.name;
    t.volumePath = card.rootURL.value_or(QString());
    t.volumeUUID = card.cardID;
    t.isSource = true;
    return t;
}

DestinationDrive HealthTarget::boardKey() const
{
    DestinationDrive d;
    d.name = name;
    d.path = volumePath;
    d.volumeURL = volumePath;
    // An empty UUID is left out rather than copied, so the board sees a volume without identity
    // and not one whose identity is an empty string.
    if (volumeUUID && !volumeUUID->isEmpty())
        d.volumeUUID = volumeUUID;
    return d;
}

// A life percentage settles the result by itself; the sector table is consulted only when there is
// none. The function posts and stores nothing: check() acts on what it returns.
HealthFinding judgeDriveHealth(const SmartReading& reading, const HealthTarget& target, const QLocale& locale)
{
    HealthFinding f;
    f.lifePercent = lifeFigure(reading);
    const QString dot = QStringLiteral(" · ");
    f.journal << QStringLiteral("DRIVELIFE · ") + side(target) + dot + target.name + dot
                     + (f.lifePercent ? QString::number(*f.lifePercent) + QStringLiteral("% left")
                                      : QStringLiteral("no figure"))
                     + dot + reading.availability.word() + dot + reading.link.value_or(QStringLiteral("-")) + dot
                     + (reading.medium ? mediumWord(*reading.medium) : QStringLiteral("-"));

    if (f.lifePercent) {
        const qint64 n = *f.lifePercent;
        // 21 and above is quiet, 6 to 20 is an amber notice for 4 seconds, 5 and below an alarm
        // for 8. A figure of 20 thus gives "20% LIFE — REPLACE SOON" and 5 gives "5% LIFE —
        // REPLACE NOW".
        if (n > 20) {
            f.clearsWord = true;
            f.quiet = HealthFinding::Quiet::life;
            return f;
        }
        if (n > 5) {
            f.notice = HealthNotice{phrase::lifeReplaceSoon(target.name, n), Tone::amber(), 4};
            f.word = lanes::HealthWord{QString::number(n) + QStringLiteral("% LIFE — REPLACE SOON"), false};
        } else {
            f.notice = HealthNotice{phrase::lifeReplaceNow(target.name, n), Tone::alarm(), 8};
            f.word = lanes::HealthWord{QString::number(n) + QStringLiteral("% LIFE — REPLACE NOW"), true};
        }
        // A card keeps its notice but loses the word, because the board word belongs to
        // destination lanes.
        if (target.isSource)
            f.word.reset();
        return f;
    }

    const auto values = reading.reportedValues();
    const auto sectors = values ? values->sectorHealth() : std::nullopt;
    if (!sectors) {
        // No figure and no sector table: nothing to show, any old word goes.
        f.clearsWord = true;
        // With no percentage in the reading, quietLine() finds no words for this kind: the drop is
        // counted but no quiet line is written.
        f.quiet = HealthFinding::Quiet::life;
        return f;
    }
    const quint64 bad = sectors->badSectors();
    const quint64 hard = sectors->uncorrectableErrors.value_or(0);
    f.powerOnHours = sectors->powerOnHours;
    const auto tier = sectors->tier();
    // Unreported error counts and hours are written as 0 here, so "hours=0" may also mean that the
    // drive gave no hours. f.powerOnHours keeps the difference.
    f.journal << QStringLiteral("DRIVELIFE sectors · ") + side(target) + dot + target.name + dot + tierWord(tier)
                     + QStringLiteral(" · bad=") + QString::number(bad) + QStringLiteral(" · 187=")
                     + QString::number(hard) + QStringLiteral(" · hours=")
                     + QString::number(sectors->powerOnHours.value_or(0));
    switch (tier) {
    case SmartReading::Values::SectorHealth::Tier::clean:
        f.clearsWord = true;
        f.quiet = HealthFinding::Quiet::sectors;
        return f;
    // The worn tier shows the bad-sector count, the critical tier the uncorrectable errors. The
    // plural follows the number: "1 BAD SECTOR", "2 BAD SECTORS".
    case SmartReading::Values::SectorHealth::Tier::worn: {
        const qint64 n = shown(bad);
        f.notice = HealthNotice{phrase::badSectors(target.name, bad, locale), Tone::amber(), 4};
        f.word = lanes::HealthWord{locale.toString(n) + QStringLiteral(" BAD SECTOR")
                                       + (n == 1 ? QString() : QStringLiteral("S")),
                                   false};
        break;
    }
    case SmartReading::Values::SectorHealth::Tier::critical: {
        const qint64 n = shown(hard);
        f.notice = HealthNotice{phrase::hardErrors(target.name, hard, locale), Tone::alarm(), 8};
        f.word = lanes::HealthWord{locale.toString(n) + QStringLiteral(" HARD ERROR")
                                       + (n == 1 ? QString() : QStringLiteral("S")),
                                   true};
        break;
    }
    }
    // Reached by the worn and critical tiers, which break out of the switch; the clean tier has
    // already returned.
    if (target.isSource)
        f.word.reset();
    return f;
}

std::optional<QString> ssdLifeWords(const QString& name, const SmartReading& reading)
{
    // An unknown medium passes this test, because an empty optional never equals a value.
    if (reading.medium == SmartReading::Medium::memoryCard)
        return std::nullopt;
    const auto life = lifeFigure(reading);
    if (!life)
        return std::nullopt;
    return name.toUpper() + QStringLiteral(" · SSD LIFE ") + QString::number(*life) + QStringLiteral("% LEFT");
}

// Expects the count that already includes this drop. A third quiet check of a drive A1 at 87%
// reads "DRIVELIFE quiet · drop 3 · A1 · SSD LIFE 87% LEFT".
std::optional<QString> quietLine(const HealthFinding& finding, const HealthTarget& target,
                                 const SmartReading& reading, qint64 count, const QLocale& locale)
{
    const QString head = QStringLiteral("DRIVELIFE quiet · drop ") + QString::number(count) + QStringLiteral(" · ");
    switch (finding.quiet) {
    case HealthFinding::Quiet::none: return std::nullopt;
    case HealthFinding::Quiet::life:
        if (const auto words = ssdLifeWords(target.name, reading))
            return head + *words;
        return std::nullopt;
    case HealthFinding::Quiet::sectors: {
        QString line = head + target.name.toUpper() + QStringLiteral(" · ") + kindWord(reading.medium)
                       + QStringLiteral(" · NO BAD SECTORS REPORTED");
        // Hours the drive did not report are left out here, not shown as zero.
        if (finding.powerOnHours)
            line += QStringLiteral(" · ") + locale.toString(shown(*finding.powerOnHours)) + QStringLiteral(" HOURS");
        return line;
    }
    }
    return std::nullopt;
}

QString driveLifeKey(const HealthTarget& target)
{
    if (target.volumeUUID && !target.volumeUUID->isEmpty())
        return *target.volumeUUID;
    // cleanPath() drops a trailing slash, so "/Volumes/A/" and "/Volumes/A" share one counter. The
    // capacity separates drives of different size mounted at the same path:
    // "/Volumes/A#2000000000000".
    return QDir::cleanPath(target.volumePath) + u'#' + QString::number(target.capacityBytes);
}

qint64 countDriveLifeDrop(UserDefaults& settings, const QString& key)
{
    // Held from reading the table to writing it back. Without it, two overlapping checks could
    // read the same table and the later write would lose the other's count.
    std::lock_guard guard(dropsLock());
    QVariantMap table = settings.dictionary(dropsKey).value_or(QVariantMap());
    // Iterating a QVariantMap this way yields its values, so keys are not examined. An empty table
    // passes.
    const bool whole = std::all_of(table.cbegin(), table.cend(), [](const QVariant& v) {
        return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    });
    if (!whole)
        table.clear();
    const qint64 c = table.value(key, qint64(0)).toLongLong() + 1;
    // A known key only has its count replaced, so the table grows just for a new one: 300 entries
    // plus a new key make 301, and the smallest key goes.
    table.insert(key, c);
    // QVariantMap keeps its keys in ascending order: the first ones go.
    while (table.size() > dropsKept)
        table.erase(table.begin());
    settings.set(dropsKey, table);
    return c;
}

std::function<SmartReading(const QString&)> DriveHealthCheck::systemReading()
{
    return [](const QString& volumePath) {
        const auto facts = DeviceObservation::observe(volumePath);
        // A volume that cannot be observed is still passed on, without a device name, so the
        // caller gets a SmartReading either way.
        return SmartProbe::read(facts ? facts->bsdName : std::nullopt);
    };
}

DriveHealthCheck::DriveHealthCheck(Ports ports)
    : p_(std::move(ports))
{
}

// Everything a warning needs once the background task has ended. It is shared by pointer through
// the waiting rounds, and its address is the key in waits_.
struct HealthWarning {
    HealthTarget target;
    HealthNotice notice;
    std::optional<lanes::HealthWord> word;
    std::function<bool()> stillThere;
};

void DriveHealthCheck::check(HealthTarget target, std::function<bool()> stillThere)
{
    // The reading may outlast the deck: the task holds its own copy of the
    // ports and touches the deck only through the main queue, and only while
    // this check is still there.
    std::weak_ptr<bool> alive = alive_;
    // The copied Ports holds references, so the queues, journal, settings and board must
    // themselves outlive the task. The pointer to this check is used only after alive.lock()
    // succeeds on the main queue; the lock is not held during the call, so the check must be
    // destroyed on that same thread.
    p_.background.start([this, ports = p_, alive, target = std::move(target), stillThere = std::move(stillThere)] {
        const SmartReading reading = ports.read(target.volumePath);
        const HealthFinding finding = judgeDriveHealth(reading, target);
        for (const QString& line : finding.journal)
            ports.journal.line(line);
        // A warning returns early: it neither adds to the drop counter nor touches the board until
        // warnWhenFree() posts it.
        if (finding.notice) {
            auto warning = std::make_shared<HealthWarning>(
                HealthWarning{target, *finding.notice, finding.word, stillThere});
            ports.main.post([this, alive, warning] {
                if (alive.lock())
                    warnWhenFree(warning, 0);
            });
            return;
        }
        // Setting no word removes an old one, for instance after the volume's earlier reading gave
        // a warning.
        ports.main.post([this, alive, key = target.boardKey()] {
            if (alive.lock())
                p_.board.set(key, std::nullopt);
        });
        // Runs on the background task, not the main queue, and counts the drop even when no quiet
        // line follows.
        const qint64 count = countDriveLifeDrop(ports.settings, driveLifeKey(target));
        if (const auto line = quietLine(finding, target, reading, count))
            ports.journal.line(*line);
    });
}

// Starts at round 0 and schedules itself again while a notice is up: 40 rounds of 250 ms make ten
// seconds. At round 40 the warning goes out even if the glass is still taken. An unset noticeUp
// counts as a free glass.
void DriveHealthCheck::warnWhenFree(std::shared_ptr<HealthWarning> warning, int round)
{
    // Wait for a free glass, a quarter second at a time, ten seconds at most.
    if (round < waitRounds && p_.noticeUp && p_.noticeUp()) {
        std::weak_ptr<bool> alive = alive_;
        waits_[warning.get()] = p_.scheduler.after(waitMilliseconds, [this, alive, warning, round] {
            if (alive.lock())
                warnWhenFree(warning, round + 1);
        });
        return;
    }
    // Does nothing for a warning that never waited. The warning itself lives on through the shared
    // pointer passed in.
    waits_.erase(warning.get());
    // The card or drive left its place while the warning waited: nothing to say.
    if (warning->stillThere && !warning->stillThere())
        return;
    p_.notices.post(warning->notice.line, warning->notice.tone, warning->notice.seconds);
    if (!warning->target.isSource && warning->word)
        p_.board.set(warning->target.boardKey(), warning->word);
}

// Keeps references, so each look() reads the deck's current card and slots. The functions it hands
// to check() capture this watch, which must therefore outlive any warning still waiting to call
// them.
DriveHealthWatch::DriveHealthWatch(DriveHealthCheck& check, const std::optional<SourceCard>& card,
                                   const SeatedLanes& copies)
    : check_(check)
    , card_(card)
    , copies_(copies)
{
}

void DriveHealthWatch::look()
{
    const std::optional<QUuid> card = card_ ? std::optional(card_->id) : std::nullopt;
    if (card != lastCard_) {
        // Stored for an absent card too, so a card that leaves and returns counts as new, provided
        // look() ran in between.
        lastCard_ = card;
        if (card_ && card_->rootURL && !card_->rootURL->isEmpty()) {
            const QUuid id = card_->id;
            check_.check(HealthTarget::source(*card_), [this, id] { return card_ && card_->id == id; });
        }
    }
    // lastDrives_ has three entries, so copies_ must not hold more slots than that.
    for (size_t slot = 0; slot < copies_.size(); ++slot) {
        const auto& drive = copies_[slot];
        const std::optional<QUuid> id = drive ? std::optional(drive->id) : std::nullopt;
        if (id == lastDrives_[slot])
            continue;
        lastDrives_[slot] = id;
        if (!drive || !drive->volumeURL)
            continue;
        // Slot and identity are captured by value, as the slot's content may change before the
        // answer is needed. A drive moved from slot 0 to slot 1 lets the first warning lapse,
        // while slot 1 starts a check of its own.
        check_.check(HealthTarget::destination(*drive), [this, slot, driveID = drive->id] {
            return copies_[slot] && copies_[slot]->id == driveID;
        });
    }
}

} // namespace tolvane::app::deck
