/*
 * Keeps two snapshots of the mount table, the volumes under the watched folders and the other real
 * mounts, and turns the differences between two looks into callbacks. start() takes the first
 * snapshot without reporting it and ties a socket notifier to the source's descriptor; each
 * activation runs State::changed(), which drains the notices, rereads, compares and delivers. The
 * State is shared so that it can outlast a watcher stopped or destroyed by one of its own
 * callbacks. Ejecting needs no started watcher: it goes straight to UDisksEject, on the caller's
 * thread or on a detached one.
 */
#include "devices/CardWatcher.h"

#include "foundation/PathText.h"
#include "recognition/CameraDetect.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <thread>

namespace tolvane {

namespace {

// libmount returns null for a field an entry lacks; that becomes an empty string here.
QString text(const char* value)
{
    return value ? PathText::fromNative(QByteArray(value)) : QString();
}

// The kernel's own file systems: never a drive or a card.
bool isPseudoType(const QString& type)
{
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),       QStringLiteral("sysfs"),      QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),    QStringLiteral("tracefs"),
        QStringLiteral("pstore"),     QStringLiteral("bpf"),        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),  QStringLiteral("configfs"),   QStringLiteral("fusectl"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"),    QStringLiteral("efivarfs"),
        QStringLiteral("nsfs"),       QStringLiteral("rpc_pipefs"), QStringLiteral("selinuxfs"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("ramfs"),
    };
    return pseudo.contains(type);
}

// Matches whole path components: "/media/" is trimmed to "/media", which holds "/media" and
// "/media/card" but not "/media2". An empty folder holds nothing.
bool under(const QString& mountPoint, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    // The root needs its own case, because the prefix built below would be "//" and match no
    // ordinary mount point.
    if (f == u"/")
        return true;
    return mountPoint == f || mountPoint.startsWith(f + QLatin1Char('/'));
}

} // namespace

// ---------------------------------------------------------------------------

LibmountMountTable::LibmountMountTable(QString mountInfo) : mountInfo_(std::move(mountInfo))
{
    monitor_ = mnt_new_monitor();
    if (!monitor_)
        return;
    // A failure here leaves descriptor_ at -1, which makes CardWatcher::start() refuse this
    // source.
    if (mnt_monitor_enable_kernel(monitor_, 1) != 0) {
        mnt_unref_monitor(monitor_);
        monitor_ = nullptr;
        return;
    }
    descriptor_ = mnt_monitor_get_fd(monitor_);
}

LibmountMountTable::~LibmountMountTable()
{
    // The descriptor belongs to the monitor and closes with it, so a notifier must be deleted or
    // disabled before the source goes.
    if (monitor_)
        mnt_unref_monitor(monitor_);
}

void LibmountMountTable::acknowledge()
{
    if (!monitor_)
        return;
    const char* filename = nullptr;
    int type = 0;
    // Each successful call consumes one notice; the details don't matter, since the whole table is
    // read again anyway. Notices left pending would keep the descriptor readable and the notifier
    // firing.
    while (mnt_monitor_next_change(monitor_, &filename, &type) == 0) {
    }
}

std::optional<std::vector<MountEntry>> LibmountMountTable::read()
{
    libmnt_table* table = mnt_new_table();
    if (!table)
        return std::nullopt;
    if (mnt_table_parse_file(table, PathText::native(mountInfo_).constData()) != 0) {
        mnt_unref_table(table);
        return std::nullopt;
    }
    std::vector<MountEntry> entries;
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    // fs is borrowed from the table, and so are the strings its getters return; text() copies them
    // before the table is released.
    while (iter && mnt_table_next_fs(table, iter, &fs) == 0) {
        MountEntry e;
        e.mountID = mnt_fs_get_id(fs);
        e.parentID = mnt_fs_get_parent_id(fs);
        const dev_t devno = mnt_fs_get_devno(fs);
        e.major = int(major(devno));
        e.minor = int(minor(devno));
        e.root = text(mnt_fs_get_root(fs));
        e.mountPoint = text(mnt_fs_get_target(fs));
        e.options = text(mnt_fs_get_vfs_options(fs));
        e.fsType = text(mnt_fs_get_fstype(fs));
        e.source = text(mnt_fs_get_source(fs));
        e.superOptions = text(mnt_fs_get_fs_options(fs));
        // Entries without an absolute mount point are dropped, as they could be neither matched to
        // a folder nor reported as a path.
        if (e.mountPoint.startsWith(QLatin1Char('/')))
            entries.push_back(std::move(e));
    }
    mnt_free_iter(iter);
    mnt_unref_table(table);
    return entries;
}

// ---------------------------------------------------------------------------

struct CardWatcher::State {
    CardWatcher* owner = nullptr; // cleared by stop(): a stopped watcher hears nothing more
    std::unique_ptr<MountTableSource> source;
    QSocketNotifier* notifier = nullptr;
    // A copy taken by start(), so that every look sorts by the same folders; a change to
    // watchedFolders counts from the next start.
    QStringList folders;
    std::vector<MountEntry> known;  // the volumes mounted at the last look, in table order
    std::vector<MountEntry> others; // the other real mounts at the last look
    // True while callbacks run; it tells stop() that it may have been called from inside the
    // notifier's own activation.
    bool delivering = false;

    void sortTable(const std::vector<MountEntry>& table, std::vector<MountEntry>& volumes,
                   std::vector<MountEntry>& rest) const
    {
        for (const MountEntry& e : table) {
            if (isVolume(e, folders))
                volumes.push_back(e);
            else if (!isPseudoType(e.fsType))
                rest.push_back(e);
        }
    }

    // What went and came between two looks. A mount keeps its ID for life;
    // one that moved is gone from its old place and new at the other.
    static void compare(const std::vector<MountEntry>& before, const std::vector<MountEntry>& now,
                        std::vector<QString>& unmounted, std::vector<QString>& mounted)
    {
        // Both must match. Mount 40 moved from /media/a to /media/b is reported as one unmount and
        // one mount; so is a volume remounted at the same place under a new ID.
        const auto sameMount = [](const MountEntry& a, const MountEntry& b) {
            return a.mountID == b.mountID && a.mountPoint == b.mountPoint;
        };
        for (const MountEntry& old : before) {
            if (std::none_of(now.begin(), now.end(), [&](const MountEntry& e) { return sameMount(e, old); }))
                unmounted.push_back(old.mountPoint);
        }
        for (const MountEntry& e : now) {
            if (std::none_of(before.begin(), before.end(), [&](const MountEntry& old) { return sameMount(e, old); }))
                mounted.push_back(e.mountPoint);
        }
    }

    void deliver(const std::vector<QString>& points, Callback CardWatcher::*which)
    {
        for (const QString& point : points) {
            // Checked before each point, because the callback just run may have stopped or
            // destroyed the watcher.
            if (!owner)
                return;
            // Calls a copy, so a callback may replace or clear its own slot without destroying the
            // function that is running.
            if (const Callback callback = owner->*which)
                callback(point);
        }
    }

    void changed()
    {
        // Draining comes before reading: a change that arrives after the drain makes the
        // descriptor readable again. The other way round, a change between the two steps would be
        // drained without having been read.
        source->acknowledge();
        const auto table = source->read();
        // The old snapshots stay, so the next successful read still reports what changed in the
        // meantime.
        if (!table)
            return;
        std::vector<MountEntry> now, nowOthers;
        sortTable(*table, now, nowOthers);
        std::vector<QString> unmounted, mounted, otherUnmounted, otherMounted;
        compare(known, now, unmounted, mounted);
        compare(others, nowOthers, otherUnmounted, otherMounted);
        // The snapshots are replaced before any callback runs, and the callbacks work from the
        // local lists.
        known = std::move(now);
        others = std::move(nowOthers);

        delivering = true;
        // What went is told before what came, so a moved or remounted volume is seen to leave
        // before it returns.
        deliver(unmounted, &CardWatcher::onUnmount);
        deliver(otherUnmounted, &CardWatcher::onOtherUnmount);
        deliver(mounted, &CardWatcher::onMount);
        deliver(otherMounted, &CardWatcher::onOtherMount);
        delivering = false;
    }
};

CardWatcher::CardWatcher()
    : factory_([]() -> std::unique_ptr<MountTableSource> { return std::make_unique<LibmountMountTable>(); })
{
}

CardWatcher::CardWatcher(SourceFactory factory) : factory_(std::move(factory)) {}

CardWatcher::~CardWatcher()
{
    stop();
}

bool CardWatcher::isWatching() const
{
    return state_ != nullptr;
}

QStringList CardWatcher::defaultWatchedFolders()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

bool CardWatcher::isVolume(const MountEntry& mount, const QStringList& folders)
{
    if (isPseudoType(mount.fsType))
        return false;
    // With no folders nothing is a volume, and every real mount counts as one of the others.
    return std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return under(mount.mountPoint, f); });
}

Result<void> CardWatcher::start()
{
    if (state_)
        return {};
    // Built aside and stored in state_ only once everything has worked, so a failed start leaves
    // the watcher stopped and free to try again.
    auto state = std::make_shared<State>();
    state->source = factory_ ? factory_() : nullptr;
    if (!state->source || state->source->descriptor() < 0)
        return fail(QStringLiteral("The mount table can't be watched on this system"));
    state->folders = watchedFolders;
    // The monitor is armed before the first look, so a mount in between is
    // seen as a change rather than lost.
    const auto table = state->source->read();
    if (!table)
        return fail(QStringLiteral("The mount table can't be read"));
    state->sortTable(*table, state->known, state->others);
    state->owner = this;
    state->notifier = new QSocketNotifier(state->source->descriptor(), QSocketNotifier::Read);
    // A weak reference lets stop() free the state at once when no callback is running; the lock in
    // the handler keeps it alive until changed() returns.
    const std::weak_ptr<State> weak = state;
    QObject::connect(state->notifier, &QSocketNotifier::activated, state->notifier, [weak] {
        // The state outlives a watcher destroyed inside its own callback.
        if (const auto strong = weak.lock())
            strong->changed();
    });
    state_ = std::move(state);
    return {};
}

void CardWatcher::stop()
{
    if (!state_)
        return;
    // Cleared first, so that a delivery in progress ends after the current callback.
    state_->owner = nullptr;
    if (QSocketNotifier* notifier = std::exchange(state_->notifier, nullptr)) {
        // A notifier deleted later must not fire in the meantime, when its descriptor may already
        // be closed.
        notifier->setEnabled(false);
        // Inside its own activation the notifier must outlive the call.
        if (state_->delivering)
            notifier->deleteLater();
        else
            delete notifier;
    }
    // Drops the watcher's share; inside a callback the handler still holds one, and the state goes
    // when that returns.
    state_.reset();
}

Result<void> CardWatcher::ejectNow(const QString& path, const EjectOptions& options)
{
    return UDisksEject::eject(path, options);
}

namespace {

// Lives in the caller's thread and carries the answer there; the worker
// thread touches nothing of the caller's but this object, which only the
// answer itself deletes.
class EjectRelay : public QObject {
public:
    QPointer<QObject> receiver;
    std::function<void(Result<void>)> done;
};

} // namespace

void CardWatcher::eject(const QString& path, QObject* context, std::function<void(Result<void>)> done,
                        const EjectOptions& options)
{
    auto* relay = new EjectRelay;
    relay->receiver = context;
    relay->done = std::move(done);
    // Path and options are captured by value, since the caller's references may be gone long
    // before the detached thread finishes.
    std::thread([path, relay, options] {
        Result<void> result = UDisksEject::eject(path, options);
        // Queued to the relay's thread, so the answer waits for that thread's event loop. If the
        // receiver has died by then, done is skipped but the relay is still deleted.
        QMetaObject::invokeMethod(
            relay,
            [relay, result = std::move(result)]() mutable {
                if (relay->receiver && relay->done)
                    relay->done(std::move(result));
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    }).detach();
}

bool CardWatcher::isCameraCard(const QString& path)
{
    return CameraDetect::detect(path, false).label != CameraDetect::unknownLabel();
}

} // namespace tolvane
