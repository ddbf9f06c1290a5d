/*
 * Computes the fractions, cell counts and words for a lane from LaneInputs and the seated drive.
 * The lane's bottom row is settled by precedence: capacityWord() picks at most one warning, and
 * spaceText() gives way to that word or to a write fault. Free space drives the forecast only
 * until a run starts; from then on runStarted() turns the forecast off. DriveHealthBoard is the
 * only part that keeps state between calls.
 */
#include "app/lanes/LaneWords.h"

#include "papers/SizeText.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tolvane::app::lanes {

namespace {
// Stays true after the run has ended, so done and error lanes don't go back to showing a forecast.
bool runStarted(GoState s)
{
    return s == GoState::running || s == GoState::done || s == GoState::error;
}

// Gigabytes as the readout's size words, in capitals.
QString sizeWords(double gigabytes)
{
    return SizeText::text(qint64(std::llround(gigabytes * 1e9))).toUpper();
}
} // namespace

double usedFraction(const DestinationDrive& drive)
{
    const double q = (drive.totalGB - drive.freeGB) / drive.totalGB;
    // Tested before the clamp, which would let NaN through. A drive with 0 total and 0 free gives
    // 0/0 and so counts as full.
    if (std::isnan(q))
        return 1;
    return std::clamp(q, 0.0, 1.0);
}

double incomingFraction(const LaneInputs& in)
{
    if (!in.drive || in.drive->totalGB <= 0 || in.incomingGB <= 0 || runStarted(in.goState))
        return 0;
    const double q = (in.drive->totalGB - in.drive->freeGB) / in.drive->totalGB;
    double room;
    if (std::isnan(q) || q >= 1)
        room = 0;
    else if (q < 0)
        room = 1;
    else
        room = 1 - q;
    // With 1000 GB total, 300 free and 500 incoming, the share is 0.3 rather than 0.5, so the bar
    // never runs past the drive's end.
    return std::min(in.incomingGB / in.drive->totalGB, room);
}

bool overflows(const LaneInputs& in)
{
    const std::optional<double> room = in.drive ? in.drive->roomGB() : std::nullopt;
    // An unknown room is not an overflow, and a copy that fits exactly isn't one either.
    return room && in.incomingGB > 0 && *room < in.incomingGB;
}

int landedCellCount(const LaneInputs& in)
{
    if (!in.isCopying || !in.drive || in.drive->totalGB <= 0 || in.totalFiles < 1 || in.incomingGB <= 0)
        return 0;
    const double share = std::min(in.incomingGB / in.drive->totalGB, 1.0);
    const double done = std::min(double(in.written) / double(in.totalFiles), 1.0);
    // 500 GB onto a 2000 GB drive with 50 of 100 files written gives 0.25 × 0.5 × 50 = 6.25, so 6
    // cells. Rounding down means a cell lights only once it is fully earned.
    return int(std::floor(share * done * 50));
}

bool drawnAlike(const LaneInputs& a, const LaneInputs& b)
{
    // Compared with the real counts, before they are zeroed in the copies. Any new input that
    // shows the counts in another way must be compared here as well, or the lane will miss
    // redraws.
    if (landedCellCount(a) != landedCellCount(b))
        return false;
    LaneInputs x = a, y = b;
    x.written = y.written = 0;
    x.verified = y.verified = 0;
    x.totalFiles = y.totalFiles = 0;
    return x == y;
}

bool hasWriteFault(const DestinationDrive& drive)
{
    return drive.verdict && drive.verdict->blocksRun();
}

QString DriveHealthBoard::keyFor(const DestinationDrive& drive)
{
    // Upper case makes one UUID in different spellings share a key, and the prefixes keep UUID and
    // path keys apart.
    if (drive.volumeUUID && !drive.volumeUUID->isEmpty())
        return QStringLiteral("uuid:") + drive.volumeUUID->toUpper();
    if (!drive.volumeURL)
        return {};
    // Cleaning makes "/mnt/A/" and "/mnt/A" the same key. A drive with neither UUID nor mount path
    // gets an empty key, which set() and word() ignore.
    return QStringLiteral("path:") + QDir::cleanPath(*drive.volumeURL);
}

void DriveHealthBoard::set(const DestinationDrive& drive, std::optional<HealthWord> word)
{
    const QString key = keyFor(drive);
    if (key.isEmpty())
        return;
    if (word)
        words_.insert(key, *word);
    else
        words_.remove(key);
}

std::optional<HealthWord> DriveHealthBoard::word(const DestinationDrive& drive) const
{
    const QString key = keyFor(drive);
    if (key.isEmpty())
        return std::nullopt;
    const auto it = words_.constFind(key);
    if (it == words_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<LaneWord> capacityWord(const LaneInputs& in, const std::optional<HealthWord>& health)
{
    if (!in.drive)
        return std::nullopt;
    std::optional<LaneWord> healthWord;
    if (health)
        healthWord = LaneWord{health->text, health->critical ? WordInk::alarmRed : WordInk::amber};
    if (runStarted(in.goState)) {
        const bool ended = in.goState == GoState::done || in.goState == GoState::error;
        // A critical health word outranks the note about the driver check; a milder one gives way
        // to it.
        if (ended && in.checkedThroughDriver && !(health && health->critical))
            return LaneWord{throughDriverWord, WordInk::amber};
        return healthWord;
    }
    // Without a room reading, only the health word can show; the resume word is skipped along with
    // the room words.
    const std::optional<double> room = in.drive->roomGB();
    if (!room)
        return healthWord;
    const double freeGB = *room;
    // Order matters from here down: a shortage beats health, health beats a resume offer, and a
    // tight fit comes last.
    if (in.incomingGB > 0 && in.incomingGB > freeGB)
        return LaneWord{QStringLiteral("NO ROOM · ") + sizeWords(in.incomingGB - freeGB) + QStringLiteral(" SHORT"),
                        WordInk::amber};
    if (healthWord)
        return healthWord;
    if (in.resumeWord)
        return LaneWord{*in.resumeWord, WordInk::green};
    // With 100 GB free, a 90 GB copy warns that 10 GB will be left, while an 80 GB copy shows
    // nothing.
    if (in.incomingGB > 0 && in.incomingGB > 0.85 * freeGB)
        return LaneWord{QStringLiteral("FITS · ") + sizeWords(freeGB - in.incomingGB) + QStringLiteral(" LEFT"),
                        WordInk::amber};
    return std::nullopt;
}

QString faultWord(const std::optional<DriveVerdict>& verdict)
{
    return verdict ? verdict->faultWord() : QString();
}

std::optional<SpaceText> spaceText(const LaneInputs& in, bool hasCapacityWord)
{
    if (!in.drive || hasCapacityWord || hasWriteFault(*in.drive))
        return std::nullopt;
    SpaceText t;
    t.free = in.drive->freeText();
    t.ofTotal = QStringLiteral("  OF ") + in.drive->capacityText();
    if (in.liveTestMBs)
        t.speed = QStringLiteral("  ·  ") + QString::number(*in.liveTestMBs) + QStringLiteral(" MB/s");
    return t;
}

PathLine pathLine(const DestinationDrive& drive, const std::optional<QString>& mountPoint)
{
    QString relative;
    bool cut = false;
    if (mountPoint && !mountPoint->isEmpty()) {
        const QString root = QDir::cleanPath(*mountPoint);
        // A folder on the system's own volume ("/") keeps its whole path.
        if (root == QLatin1String("/") || drive.path == root || drive.path.startsWith(root + QLatin1Char('/'))) {
            relative = drive.path.mid(root == QLatin1String("/") ? 0 : root.size());
            cut = true;
        }
    }
    if (!cut && !drive.name.isEmpty()) {
        // The name is escaped because it may hold pattern characters. The lookahead demands a
        // whole folder name yet leaves the slash in place, so "/media/user/SHUTTLE/Day1" becomes
        // "/Day1" for a drive named SHUTTLE.
        const QRegularExpression mounted(QStringLiteral("^(?:/run/media/[^/]+|/media/[^/]+|/media|/mnt)/")
                                         + QRegularExpression::escape(drive.name) + QStringLiteral("(?=/|$)"));
        const auto m = mounted.match(drive.path);
        if (m.hasMatch()) {
            relative = drive.path.mid(m.capturedLength());
            cut = true;
        }
    }
    if (!cut)
        relative = drive.path == drive.name ? QString() : drive.path;
    // A drive seated at its volume's root has nothing left after the cut and shows as a lone
    // slash, all head and no tail.
    if (relative.isEmpty())
        relative = QStringLiteral("/");
    PathLine line;
    line.relative = relative;
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    // "/Day1/A001" splits into "/Day1/" and "A001"; text without a slash is all tail.
    line.head = slash < 0 ? QString() : relative.left(slash + 1);
    line.tail = slash < 0 ? relative : relative.mid(slash + 1);
    return line;
}

QString laneWord(const DestinationRole& role)
{
    return role.label().toUpper();
}

QString recentOfferLabel(const QString& name, const QString& path, bool mounted)
{
    QString label = name;
    QString last = path;
    // Trailing slashes would otherwise make the last folder name come out empty.
    while (last.size() > 1 && last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    // The folders that hold mount points say nothing about the drive.
    static const QStringList mountFolders{QStringLiteral("Volumes"), QStringLiteral("media"), QStringLiteral("mnt")};
    // The folder is added only where it tells more than the name: SHUTTLE at "/mnt/SHUTTLE/Day1"
    // reads "SHUTTLE · Day1", but at "/mnt/SHUTTLE" just "SHUTTLE".
    if (!last.isEmpty() && last != name && !mountFolders.contains(last))
        label += QStringLiteral(" · ") + last;
    if (!mounted)
        label += QStringLiteral(" — not mounted");
    return label;
}

QStringList seatedMenuItems()
{
    return {QStringLiteral("Change Drive…"), QStringLiteral("Re-Measure Write Speed"), QString(),
            QStringLiteral("Clear This Lane"), QStringLiteral("Eject Drive")};
}

} // namespace tolvane::app::lanes
