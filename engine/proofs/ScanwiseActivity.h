#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tolvane {

// A drive a clip-check read reads from.
struct ReadDrive {
    QUuid id;
    std::optional<bool> solid;
    qint64 mbs = 0;
    bool operator==(const ReadDrive&) const = default;
};

// The one model of the clip-check reads that run beside or after a copy:
// every read's task (so STOP or a quit can cancel them all and a quit can
// wait for the last), the live reads with the drives they read (so the copy
// guard can decide whether reading must wait), and the one read on show in
// the deck, with its progress and expected finish (waits left out). Main
// thread only.
class ScanwiseActivity {
public:
    struct LiveRead {
        std::optional<QString> volume;
        std::optional<ReadDrive> drive;
        QString name;
        QString card;
        bool deep = true;
    };
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const Progress&) const = default;
    };
    using Clock = std::function<QDateTime()>;

    // The process's instance.
    static ScanwiseActivity& shared();
    explicit ScanwiseActivity(Clock clock = {});

    // Observers of the shown fields (card, progress, waiting, deep, finish, count).
    std::function<void()> onChange;
    // The copy guard: decides again whether the read on show waits.
    std::function<void()> updateSideReader;
    // Run once when the last task has ended (the quit path sets it).
    std::function<void()> onAllDone;

    // A read's task is represented by its cancel request; `deep` says its
    // check decodes every frame (Scanwise), which the quit question names.
    void addTask(const QUuid& id, std::function<void()> cancel, bool deep);
    // A task that files papers and, at most, opens each clip once.
    void addTask(const QUuid& id, std::function<void()> cancel) { addTask(id, std::move(cancel), false); }
    bool hasTask(const QUuid& id) const { return tasks_.count(id) != 0; }
    void startRead(const QUuid& id, const LiveRead& read, qint64 clips);
    void endRead(const QUuid& id);
    void cancelAll();
    void updateWaiting(bool waiting);
    void tick(const QUuid& id, qint64 done, qint64 total);

    qint64 count() const { return count_; }
    // Some task's check decodes every frame, or a read on show does.
    bool anyDeep() const;
    const std::map<QUuid, LiveRead>& liveReads() const { return liveReads_; }
    std::optional<QUuid> passID() const { return passID_; }
    const QString& cardName() const { return cardName_; }
    std::optional<Progress> progress() const { return progress_; }
    bool waiting() const { return waiting_; }
    bool isDeep() const { return isDeep_; }
    std::optional<QDateTime> finishAt() const { return finishAt_; }
    double active() const { return active_; }
    std::optional<QString> readVolume() const { return readVolume_; }
    std::optional<ReadDrive> readDrive() const { return readDrive_; }
    const QString& readName() const { return readName_; }
    bool decisionLogged = false;

private:
    void clearShownRead();
    void changed();
    template <class T>
    void set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        changed();
    }
    QDateTime now() const;

    Clock clock_;
    std::map<QUuid, std::function<void()>> tasks_;
    std::set<QUuid> deepTasks_;
    qint64 count_ = 0;
    std::map<QUuid, LiveRead> liveReads_;
    std::optional<QString> readVolume_;
    std::optional<ReadDrive> readDrive_;
    QString readName_;
    std::optional<QUuid> passID_;
    QString cardName_;
    std::optional<Progress> progress_;
    bool waiting_ = false;
    bool isDeep_ = true;
    std::optional<QDateTime> finishAt_;
    double active_ = 0;
    std::optional<QDateTime> lastTick_;
    std::optional<QDateTime> waitStart_;
};

} // namespace tolvane
