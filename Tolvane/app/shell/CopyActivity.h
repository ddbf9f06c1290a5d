#pragma once
#include "app/base/Ports.h"
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::app {

// A drive as the clip check knows it: whether it is solid-state (unknown when
// the device would not say) and its measured write speed in MB/s.
struct ReadDrive {
    std::optional<bool> solidState;
    qint64 mbs = 0;
};

// One clip-check read: the volume it reads from, its drive when known, its name.
struct SideRead {
    QString volume;
    std::optional<ReadDrive> drive;
    QString name;
};

// The clip-check activity as the copy sees it. The clip check itself owns
// these facts; the copy only asks and answers wait or run.
class SideReaderHost {
public:
    virtual ~SideReaderHost() = default;
    virtual std::vector<SideRead> liveReads() const = 0;
    virtual std::optional<SideRead> readOnShow() const = 0;
    virtual int count() const = 0;
    virtual bool waiting() const = 0;
    virtual bool decisionLogged() const = 0;
    virtual void setDecisionLogged(bool logged) = 0;
    virtual bool deep() const = 0;
    virtual void applyWaiting(bool wait) = 0;
    // The hold gate the running decoders pause on.
    virtual void setHeld(bool held) = 0;
    // changed is called whenever a read starts or ends; empty lets go.
    virtual void followReads(std::function<void()> changed) { (void)changed; }
};

// Whether a copy runs, with the sleep hold it needs, and whether a clip check
// may read a drive beside it.
class CopyActivity {
public:
    // The clip check's reads, when given, are weighed again by this activity
    // whenever one starts or ends, for as long as it lives.
    CopyActivity(Clock& clock, Journal& journal, SleepInhibitor& inhibitor, SideReaderHost* sideReads = nullptr);
    ~CopyActivity();
    CopyActivity(const CopyActivity&) = delete;
    CopyActivity& operator=(const CopyActivity&) = delete;

    bool isCopying() const { return copying_; }
    void setCopying(bool copying);
    // The volumes the copy writes; a change weighs the clip check's reads
    // again (the volumes are looked up after the copy has begun).
    void setCopyDests(QSet<QString> volumes);
    void setCardMBs(qint64 mbs) { cardMBs_ = mbs; }
    bool guardTripped() const { return guardTripped_; }
    bool holdingSleep() const { return awake_; }

    void updateSideReader();
    void noteCopySpeed(qint64 mbs);
    QString waitReason() const;
    bool mayRead(const std::optional<ReadDrive>& drive, const QString& volume) const;

    static constexpr const char* sleepReason = "Copying and verifying media";

private:
    QString word() const;
    Clock& clock_;
    Journal& journal_;
    SleepInhibitor& inhibitor_;
    SideReaderHost* side_;
    bool copying_ = false;
    QSet<QString> dests_;
    qint64 cardMBs_ = 0;
    bool guardTripped_ = false;
    int slowStreak_ = 0;
    QDateTime copyStart_;
    bool awake_ = false;
};

} // namespace tolvane::app
