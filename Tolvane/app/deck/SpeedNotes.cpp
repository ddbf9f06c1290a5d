/*
 * Keeps the speed figure on show and a stored record of measured speeds by key. Live readings pass
 * time limits in show() before they replace the note; held ones skip those limits, stay fresh for
 * two seconds and, if they carry a key, go into SpeedHistory. SpeedHistory reads its table from
 * the store on first use, then works from its cache and writes the whole table back with each
 * accepted record. The functions at the end turn such readings into what is drawn: text and tint,
 * the slowest link, and the live rate.
 */
#include "app/deck/SpeedNotes.h"

#include "app/run/DeckViewState.h"
#include "foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tolvane::app::deck {

namespace {
const QDateTime& referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}
double sinceReference(const QDateTime& at) { return double(referenceDate().msecsTo(at)) / 1000.0; }
// Rounding to the nearest millisecond lets a stored time come back unchanged even when the double
// falls a hair short of it.
QDateTime fromReference(double seconds) { return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0))); }
} // namespace

// ---- SpeedHistory ----------------------------------------------------------------------

SpeedHistory::SpeedHistory(UserDefaults& store, Journal& journal, Clock& clock)
    : store_(store), journal_(journal), clock_(clock)
{
}

// The names and types written here are the ones decode() insists on, so the two must change
// together.
QByteArray SpeedHistory::encode(const Table& table)
{
    QJsonObject root;
    for (const auto& [key, entry] : table) {
        QJsonArray speeds;
        for (qint64 v : entry.mbs)
            speeds.append(v);
        root.insert(key, QJsonObject{{QStringLiteral("mbs"), speeds},
                                     {QStringLiteral("updated"), sinceReference(entry.updated)}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// One bad entry rejects the whole table, not just itself. The error pointer may be null and is
// written only on failure.
std::optional<SpeedHistory::Table> SpeedHistory::decode(const QByteArray& data, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<Table> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(parse.errorString() + QStringLiteral(" at offset ") + QString::number(parse.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("expected an object of speed keys"));
    Table table;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject())
            return fail(QStringLiteral("entry \"%1\" is not an object").arg(it.key()));
        const QJsonObject entry = it.value().toObject();
        const QJsonValue speeds = entry.value(QStringLiteral("mbs"));
        const QJsonValue updated = entry.value(QStringLiteral("updated"));
        if (!speeds.isArray())
            return fail(QStringLiteral("entry \"%1\" has no \"mbs\" array").arg(it.key()));
        if (!updated.isDouble())
            return fail(QStringLiteral("entry \"%1\" has no \"updated\" number").arg(it.key()));
        Entry e;
        for (const QJsonValue& v : speeds.toArray()) {
            const double d = v.toDouble(-1);
            // 120.0 passes and 120.5 does not. Whether the speed lies within the limits of
            // record() is not checked here.
            if (!v.isDouble() || d != std::floor(d))
                return fail(QStringLiteral("entry \"%1\" holds a speed that is not a whole number").arg(it.key()));
            e.mbs.push_back(qint64(d));
        }
        e.updated = fromReference(updated.toDouble());
        table.emplace(it.key(), std::move(e));
    }
    return table;
}

const SpeedHistory::Table& SpeedHistory::load()
{
    if (cache_)
        return *cache_;
    Table table;
    // A value of another type than data (or none, on first launch) is an
    // empty history without a word.
    if (const std::optional<QByteArray> data = store_.data(storeKey)) {
        QString error;
        if (std::optional<Table> read = decode(*data, &error))
            table = std::move(*read);
        else
            journal_.line(QStringLiteral("SPEED HISTORY unreadable — starting fresh (") + error + u')');
    }
    // The cache is filled even when reading failed, so the journal line appears once and later
    // calls start from the empty table.
    cache_ = std::move(table);
    return *cache_;
}

void SpeedHistory::record(qint64 mbs, const QString& key)
{
    // Speeds outside the limits are dropped silently, and nothing is written.
    if (mbs < minMBs || mbs > maxMBs)
        return;
    // load() returns a reference into the cache, so the work is done on a copy that replaces it
    // whole further down.
    Table table = load();
    const QDateTime now = clock_.now();
    // An existing entry is kept as it is; a new key starts with no samples.
    Entry& entry = table.try_emplace(key, Entry{{}, now}).first->second;
    entry.mbs.push_back(mbs);
    // The oldest samples sit at the front, so trimming there keeps the newest.
    if (entry.mbs.size() > maxSamples)
        entry.mbs.erase(entry.mbs.begin(), entry.mbs.end() - qsizetype(maxSamples));
    entry.updated = now;
    if (table.size() > maxKeys) {
        // Too many keys push out those updated longest ago. The key just recorded carries the
        // present time and so sorts last unless other entries are dated as late; equal times keep
        // the table's order.
        std::vector<std::pair<QString, QDateTime>> byAge;
        for (const auto& [k, e] : table)
            byAge.emplace_back(k, e.updated);
        std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const std::size_t drop = table.size() - maxKeys;
        for (std::size_t i = 0; i < drop; ++i)
            table.erase(byAge[i].first);
    }
    // The cache changes before the write, so even if saving fails, range() already counts the new
    // sample.
    cache_ = std::move(table);
    const std::optional<Error> before = store_.lastError();
    store_.set(storeKey, encode(*cache_));
    // The store keeps its last failure: a new one is this write's.
    if (const std::optional<Error> after = store_.lastError(); after && after != before)
        journal_.line(QStringLiteral("SPEED HISTORY not saved (") + after->message + u')');
}

std::optional<std::pair<qint64, qint64>> SpeedHistory::range(const std::optional<QString>& key)
{
    if (!key)
        return std::nullopt;
    const Table& table = load();
    const auto it = table.find(*key);
    // A single sample makes no range; 90, 120 and 110 give 90 and 120.
    if (it == table.end() || it->second.mbs.size() < 2)
        return std::nullopt;
    const auto [lo, hi] = std::minmax_element(it->second.mbs.begin(), it->second.mbs.end());
    return std::pair{*lo, *hi};
}

// ---- SpeedNotes ---------------------------------------------------------------------------

SpeedNotes::SpeedNotes(Clock& clock, Scheduler& scheduler, SpeedHistory& history, Hooks hooks)
    : clock_(clock), scheduler_(scheduler), history_(history), hooks_(std::move(hooks))
{
}

void SpeedNotes::show(qint64 mbs, const QString& who, bool hold, const std::optional<QString>& key,
                      const std::optional<QUuid>& driveID)
{
    const SpeedNote fresh{mbs, who, key, driveID};
    const QDateTime now = clock_.now();
    if (hold) {
        // A held result forgets the last low reading, so live readings that follow it are not
        // thinned on its account.
        lowAt_.reset();
    } else {
        // An unchanged live reading touches nothing: it neither restarts the 250 ms spacing nor
        // ends a hold.
        if (note.get() == fresh)
            return;
        // Live readings that come too soon after the last one shown are dropped, not queued.
        if (lastShownAt_.isValid() && lastShownAt_.msecsTo(now) < 250)
            return;
        // After a reading of 1 or less, one higher reading passes and the rest wait until a second
        // has gone by since the low. With a low at 0 ms, 80 at 300 ms is shown, 90 at 600 ms is
        // dropped and 95 at 1000 ms is shown.
        if (mbs >= 2 && lowAt_) {
            if (lowAt_->msecsTo(now) < 1000 && lowPassed_)
                return;
            lowPassed_ = true;
        }
        lastShownAt_ = now;
        if (mbs <= 1) {
            lowAt_ = now;
            lowPassed_ = false;
        }
    }
    note.set(fresh);
    if (!hold) {
        // A live reading that gets this far ends any hold at once.
        holdUntil.set(std::nullopt);
        return;
    }
    const QDateTime deadline = now.addMSecs(2000);
    holdUntil.set(deadline);
    // The check comes 100 ms after the deadline and carries it along, so endHold() can tell which
    // hold it belongs to.
    holdChecks_.push_back(scheduler_.after(2100, [this, deadline] { endHold(deadline); }));
    // Checks that have run are done with; a few pending ones are all a test makes.
    if (holdChecks_.size() > 8)
        holdChecks_.erase(holdChecks_.begin());
    if (!key)
        return;
    history_.record(mbs, *key);
    // A held result under 2 MB/s is still offered to the history but is not reported as a
    // sighting.
    if (mbs < 2 || !hooks_.sighting)
        return;
    const QString name = hooks_.deviceName ? hooks_.deviceName(who, driveID) : QString();
    hooks_.sighting({*key, who, name, mbs});
}

// Only the newest hold can be ended. With holds at 0 and 1500 ms, the check at 2100 finds the
// deadline 3500 instead of 2000 and does nothing; the one at 3600 clears it.
void SpeedNotes::endHold(const QDateTime& deadline)
{
    if (holdUntil.get() == deadline)
        holdUntil.set(std::nullopt);
}

// Pending checks may still run, but with no deadline set none of them matches.
void SpeedNotes::clear()
{
    note.set(std::nullopt);
    holdUntil.set(std::nullopt);
}

void SpeedNotes::stopCardReadTest(const std::shared_ptr<ScanFlag>& cardFlag,
                                  std::vector<std::shared_ptr<ScanFlag>>& benchFlags)
{
    // A flag that is null or not among the bench tests leaves the list and the note untouched.
    if (!cardFlag || std::find(benchFlags.begin(), benchFlags.end(), cardFlag) == benchFlags.end())
        return;
    cardFlag->cancelByHand();
    std::erase(benchFlags, cardFlag);
    // A note about something other than the card stays on show.
    if (note.get() && note.get()->who == QStringLiteral("CARD"))
        note.set(std::nullopt);
}

// ---- readings ------------------------------------------------------------------------------

SpeedLine speedLine(const std::optional<SpeedLineReading>& reading, bool knobRunning, bool liveReading,
                    const std::optional<QDateTime>& holdUntil, const QDateTime& now, const QLocale& locale)
{
    if (!reading)
        return {};
    // Before a run, a reading under 2 MB/s that is no held result is the
    // speedometer waking for a measurement, or a slow card that has given
    // up too little to time yet: no rate is known, so none is said.
    const bool held = holdUntil && *holdUntil > now;
    // A live 1 MB/s before a run gives an empty line, while the same figure as a held result is
    // shown.
    if (!knobRunning && reading->mbs < 2 && !held)
        return {};
    SpeedLine line;
    line.text = reading->word + QStringLiteral(" · ") + locale.toString(reading->mbs) + QStringLiteral(" MB/s");
    // Once the hold is over and nothing is being measured, the figure stays but its tint drops to
    // 0.7.
    const bool fresh = knobRunning || liveReading || (holdUntil && *holdUntil > now);
    line.tint = fresh ? reading->tint : reading->tint.withOpacity(0.7);
    return line;
}

// The result is -1 for the card, 0 to 2 for a slot, or none when no speed above zero is known.
std::optional<int> slowestLink(const std::optional<double>& cardReadMBs,
                               const std::vector<std::optional<double>>& slotWriteMBs)
{
    std::optional<int> best;
    double least = 0;
    if (cardReadMBs && *cardReadMBs > 0) {
        best = -1;
        // The card's speed loses its fraction before comparing: at 120.7 it counts as 120, so a
        // drive at 120.3 does not displace it.
        least = std::trunc(*cardReadMBs);
    }
    for (int slot = 0; slot < int(slotWriteMBs.size()) && slot < 3; ++slot) {
        const auto& speed = slotWriteMBs[std::size_t(slot)];
        if (!speed || !(*speed > 0))
            continue;
        // The strict comparison settles ties in favour of the card, then of the lower slot.
        if (!best || *speed < least) {
            best = slot;
            least = *speed;
        }
    }
    return best;
}

qint64 wellReadMBs(bool knobRunning, double knobProgress, qint64 liveMBs)
{
    // From 0.5 on the result is 0, whatever the live rate.
    return knobRunning && knobProgress < 0.5 ? liveMBs : 0;
}

} // namespace tolvane::app::deck
