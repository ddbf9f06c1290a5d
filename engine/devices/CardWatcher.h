#pragma once

#include "devices/UDisksEject.h"
#include "foundation/Error.h"
#include "foundation/VolumeFacts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
struct libmnt_monitor;

namespace tolvane {

// Where the watcher learns that the mount table changed, and reads it.
class MountTableSource {
public:
    virtual ~MountTableSource() = default;
    // A descriptor that becomes readable when the mount table changed.
    virtual int descriptor() const = 0;
    // Takes the pending change notices, so the descriptor quiets down.
    virtual void acknowledge() = 0;
    // The whole table as it is now; none when it cannot be read.
    virtual std::optional<std::vector<MountEntry>> read() = 0;
};

// The kernel's mount table through libmount: its monitor watches
// /proc/self/mountinfo, and the table is parsed by libmount.
class LibmountMountTable : public MountTableSource {
public:
    // mountInfo is the table to read ("/proc/self/mountinfo" on this machine).
    explicit LibmountMountTable(QString mountInfo = QStringLiteral("/proc/self/mountinfo"));
    ~LibmountMountTable() override;
    LibmountMountTable(const LibmountMountTable&) = delete;
    LibmountMountTable& operator=(const LibmountMountTable&) = delete;

    // False when the kernel monitor cannot be set up.
    bool isValid() const { return descriptor_ >= 0; }

    int descriptor() const override { return descriptor_; }
    void acknowledge() override;
    std::optional<std::vector<MountEntry>> read() override;

private:
    QString mountInfo_;
    ::libmnt_monitor* monitor_ = nullptr;
    int descriptor_ = -1;
};

// Tells its owner when a volume is mounted or goes away, and ejects the
// volume that holds a path. A volume is a mount whose mount point is one of
// the watched folders or lies below one (where desktops and people mount
// drives and cards), and that is not one of the kernel's own file systems.
// Events arrive on the thread that called start(), from its event loop;
// volumes already mounted at start are not reported. Not copyable; the owner
// keeps it for as long as it wants events.
class CardWatcher {
public:
    using Callback = std::function<void(const QString& mountPoint)>;
    using SourceFactory = std::function<std::unique_ptr<MountTableSource>()>;

    // Read at each event, so they may be set or replaced at any time.
    Callback onMount;
    Callback onUnmount;
    // The same for the machine's other mounts (a drive mounted by hand or by
    // fstab anywhere else, never the kernel's own file systems): a seated
    // destination can live there, and a drive owed papers can come back there.
    Callback onOtherMount;
    Callback onOtherUnmount;
    // Read at start.
    QStringList watchedFolders = defaultWatchedFolders();

    CardWatcher();
    // A watcher reading another table (tests).
    explicit CardWatcher(SourceFactory factory);
    ~CardWatcher();
    CardWatcher(const CardWatcher&) = delete;
    CardWatcher& operator=(const CardWatcher&) = delete;

    // Begins watching; a second start does nothing. Fails when the mount
    // table cannot be watched or read.
    Result<void> start();
    // Stops watching; a later start begins afresh. Also run on destruction.
    void stop();
    bool isWatching() const;

    // "/media", "/run/media", "/mnt".
    static QStringList defaultWatchedFolders();
    // Whether the mount is a volume under one of the folders.
    static bool isVolume(const MountEntry& mount, const QStringList& folders);

    // Unmounts every file system of the device that holds path through the
    // disk service (udisks2), then ejects or powers the device off where its
    // bus allows. Blocks as long as the system takes; the service's own
    // refusal (a busy volume) comes back unchanged.
    static Result<void> ejectNow(const QString& path, const EjectOptions& options = {});
    // The same on a thread of its own; done is called on context's thread,
    // never when context is gone.
    static void eject(const QString& path, QObject* context, std::function<void(Result<void>)> done,
                      const EjectOptions& options = {});

    // Whether the folder looks like a camera's card (its family is known).
    static bool isCameraCard(const QString& path);

private:
    struct State;
    std::shared_ptr<State> state_;
    SourceFactory factory_;
};

} // namespace tolvane
