#pragma once
#include "app/base/Ports.h"
#include "app/deck/DeckTint.h"
#include "app/base/Observed.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {
class ScanFlag;
}

namespace tolvane::app::deck {

// The speed the deck has just measured: a destination drive's write test
// ("DRIVE") or the card's read test ("CARD").
struct SpeedNote {
    qint64 mbs = 0; // 10^6 bytes per second, whole
    QString who;
    std::optional<QString> key; // the device's speed-history key; none: not remembered
    std::optional<QUuid> driveID;
    bool operator==(const SpeedNote&) const = default;
};

// The last few measured speeds of every device, remembered across launches
// under "speedHistory.v1" so the deck can show the band a device usually runs
// in. Read from the store once, then the in-memory copy is the truth and
// every record rewrites the stored value. Deck thread only.
class SpeedHistory {
public:
    struct Entry {
        std::vector<qint64> mbs; // oldest first, at most maxSamples
        QDateTime updated;
        bool operator==(const Entry&) const = default;
    };
    using Table = std::map<QString, Entry>;

    static inline const QString storeKey = QStringLiteral("speedHistory.v1");
    static constexpr qint64 minMBs = 2;
    static constexpr qint64 maxMBs = 9999;
    static constexpr std::size_t maxSamples = 10;
    static constexpr std::size_t maxKeys = 200;

    SpeedHistory(UserDefaults& store, Journal& journal, Clock& clock);

    // Remembers a final result; speeds outside 2…9999 MB/s are ignored
    // without touching the store. The oldest sample of a key goes beyond 10,
    // the least recently updated key beyond 200.
    void record(qint64 mbs, const QString& key);
    // The band from the key's slowest to its fastest remembered speed; none
    // for an absent key or one with fewer than two speeds.
    std::optional<std::pair<qint64, qint64>> range(const std::optional<QString>& key);
    // The history as remembered (read from the store on first use).
    const Table& load();

    // The stored form: {"<key>":{"mbs":[…],"updated":<seconds since 2001>}}.
    static QByteArray encode(const Table& table);
    // Every entry needs both members; anything else fails with a reason.
    static std::optional<Table> decode(const QByteArray& data, QString* error = nullptr);

private:
    UserDefaults& store_;
    Journal& journal_;
    Clock& clock_;
    std::optional<Table> cache_;
};

// The deck's speed-note path: every measured speed is shown through it. Live
// readings are let through at most every 0.25 s (and after a near-zero
// reading only the first real one within a second); a final result is always
// shown, held fresh for 2 s, remembered in the history and reported as a
// sighting. Deck thread only.
class SpeedNotes {
public:
    // A final result of at least 2 MB/s with a key, with the measured
    // device's name looked up on the deck: the sighting's details.
    struct Sighting {
        QString key;
        QString who;
        QString name;
        qint64 mbs = 0;
    };
    struct Hooks {
        // The name of the measured device: the card's name for "CARD", the
        // seated drive with that id otherwise; empty when gone.
        std::function<QString(const QString& who, const std::optional<QUuid>& driveID)> deviceName;
        // Records the sighting away from the deck.
        std::function<void(const Sighting&)> sighting;
    };

    SpeedNotes(Clock& clock, Scheduler& scheduler, SpeedHistory& history, Hooks hooks = {});

    void show(qint64 mbs, const QString& who, bool hold, const std::optional<QString>& key = std::nullopt,
              const std::optional<QUuid>& driveID = std::nullopt);
    // The note on show; cleared by the deck when its test goes away.
    Observed<std::optional<SpeedNote>> note;
    // Until when the note on show counts as a fresh final result.
    Observed<std::optional<QDateTime>> holdUntil;
    void clear();

    // The card read test stopped by hand: when its flag is still among the
    // tests under way, marks it stopped by hand and cancelled, takes it out of
    // the list and clears a CARD note (a drive's note stays).
    void stopCardReadTest(const std::shared_ptr<ScanFlag>& cardFlag, std::vector<std::shared_ptr<ScanFlag>>& benchFlags);

private:
    void endHold(const QDateTime& deadline);
    Clock& clock_;
    Scheduler& scheduler_;
    SpeedHistory& history_;
    Hooks hooks_;
    QDateTime lastShownAt_;
    std::optional<QDateTime> lowAt_;
    bool lowPassed_ = false;
    std::vector<Scheduler::Token> holdChecks_;
};

// ---- the readings the header and the card column show --------------------------------

// The speed line of the header from a speed reading (word, MB/s, colour):
// "<WORD> · 1,234 MB/s" with the locale's grouping, at full strength while the
// knob runs, a live reading is under way or the hold is fresh, else at 0.7.
struct SpeedLineReading {
    QString word;
    qint64 mbs = 0;
    Tint tint;
};
struct SpeedLine {
    std::optional<QString> text;
    Tint tint = Tint::of(TintToken::inkSoft);
    bool operator==(const SpeedLine&) const = default;
};
SpeedLine speedLine(const std::optional<SpeedLineReading>& reading, bool knobRunning, bool liveReading,
                    const std::optional<QDateTime>& holdUntil, const QDateTime& now, const QLocale& locale = QLocale());

// Which measured link is slowest: −1 the card, 0…2 a copy slot; none when
// nothing is measured. Ties keep the earlier contender (the card first).
std::optional<int> slowestLink(const std::optional<double>& cardReadMBs,
                               const std::vector<std::optional<double>>& slotWriteMBs);
// The source well's read speed: the run's live speed while the knob runs in
// its first half, else 0.
qint64 wellReadMBs(bool knobRunning, double knobProgress, qint64 liveMBs);

} // namespace tolvane::app::deck
