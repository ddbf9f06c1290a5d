/*
 * Reads a device's type, UUID and label on a detached thread, so a device that hangs holds that
 * thread and not the caller. Callers asking for the same device while a read is out share it, each
 * waiting only up to a deadline. A finished read leaves the registry, so the next call looks at
 * the device afresh. One lock guards the registry and the state of every read in it.
 */
#include "foundation/SuperblockReads.h"

#include "foundation/PathText.h"

#include <blkid/blkid.h>

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// One look at the device, in the kernel for as long as the device takes.
Superblock probeWithBlkid(const QString& deviceNode)
{
    Superblock found;
    blkid_probe probe = blkid_new_probe_from_filename(PathText::native(deviceNode).constData());
    if (!probe)
        return found;
    // Anything but 0 means no single clear answer, and the fields then stay empty.
    if (blkid_do_safeprobe(probe) == 0) {
        const auto value = [probe](const char* key) -> std::optional<QString> {
            const char* text = nullptr;
            if (blkid_probe_lookup_value(probe, key, &text, nullptr) == 0 && text && *text)
                return QString::fromUtf8(text);
            return std::nullopt;
        };
        // Each value is copied into a QString here, since the text belongs to the probe and goes
        // when it is freed.
        found.type = value("TYPE");
        found.uuid = value("UUID");
        found.label = value("LABEL");
    }
    blkid_free_probe(probe);
    return found;
}

} // namespace

// Owned jointly by the SuperblockReads object and each reading thread, which is why a thread may
// finish after the object is gone.
struct SuperblockReads::Shared {
    struct Read {
        Clock::time_point began;
        bool done = false;
        Superblock found;
        // The window's thread has waited for this read once already.
        bool windowWaited = false;
    };

    explicit Shared(Reader r) : reader(std::move(r)) {}

    // Called without the lock and from several threads at once when several devices are being
    // read, so it must bear concurrent calls.
    const Reader reader;
    mutable std::mutex lock;
    std::condition_variable cameBack;
    // The reads still out, by device node.
    std::map<QString, std::shared_ptr<Read>> out;
};

SuperblockReads::SuperblockReads(Reader reader) : SuperblockReads(std::move(reader), Bounds{}) {}

SuperblockReads::SuperblockReads(Reader reader, Bounds bounds)
    : shared_(std::make_shared<Shared>(std::move(reader))), bounds_(bounds)
{
}

// A read still out keeps what it reports to alive: the registry goes with
// the last of them.
SuperblockReads::~SuperblockReads() = default;

SuperblockReads& SuperblockReads::machine()
{
    static SuperblockReads reads(probeWithBlkid);
    return reads;
}

bool SuperblockReads::onWindowThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object no thread counts as the window's, and callers get the worker
    // bound.
    return application && QThread::currentThread() == application->thread();
}

int SuperblockReads::outstanding() const
{
    std::lock_guard hold(shared_->lock);
    return int(shared_->out.size());
}

SuperblockReads::Look SuperblockReads::read(const QString& deviceNode)
{
    const bool window = onWindowThread();
    Shared& s = *shared_;
    std::unique_lock hold(s.lock);
    std::shared_ptr<Shared::Read>& slot = s.out[deviceNode];
    // The lock is held from here until the wait below. A new thread therefore cannot report back
    // before its read is in the slot, even if the device answers at once.
    if (!slot) {
        auto begun = std::make_shared<Shared::Read>();
        begun->began = Clock::now();
        try {
            std::thread([shared = shared_, deviceNode, begun] {
                ::pthread_setname_np(::pthread_self(), "tolv-superblk");
                Superblock found = shared->reader(deviceNode);
                std::lock_guard done(shared->lock);
                begun->found = std::move(found);
                begun->done = true;
                // Removes the entry only if it is still this very read. Callers already waiting
                // keep their own pointer to it and still get the answer.
                if (const auto it = shared->out.find(deviceNode); it != shared->out.end() && it->second == begun)
                    shared->out.erase(it);
                shared->cameBack.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to read it on: the device stays unread rather than
            // read where it could hold the asker.
            s.out.erase(deviceNode);
            return {{}, false};
        }
        slot = std::move(begun);
    }
    // Copied out of the map because the reading thread erases the entry during the wait, which
    // would leave slot dangling.
    const std::shared_ptr<Shared::Read> read = slot;
    // Counted from the start of the read, not from this call: with a bound of 5 s, a caller
    // joining 3 s in waits at most 2 s more.
    Clock::time_point until = read->began + bounds_.worker;
    if (window) {
        // The window's thread waits once per read, for the shorter of the two bounds. Asking again
        // about the same read only checks whether it is done.
        until = read->windowWaited ? Clock::now() : std::min(until, Clock::now() + bounds_.window);
        read->windowWaited = true;
    }
    // Giving up leaves the read in the registry, so a later call joins it instead of sending
    // another thread to a stuck device.
    if (!s.cameBack.wait_until(hold, until, [&] { return read->done; }))
        return {{}, false};
    // True means the reader came back, even if it recognised nothing and the fields are empty.
    return {read->found, true};
}

} // namespace tolvane
