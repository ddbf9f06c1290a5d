#pragma once

#include "copy/FileFlush.h"
#include "copy/Publisher.h"
#include "foundation/HashKind.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvane {

class AlignedBuffer;
class DriveWatch;
class FileSystem;

// Reads copies back from their drives ahead of the serial verification,
// several at once. A card of stills otherwise waits for one read-back after
// another, each mostly the drive's latency, and the copies of a clip on
// several drives would be read one drive after the other. Every read-back
// still comes from the device and only after the copy's flush has succeeded.
// With a publish step, a reader also compares and publishes the copy it read
// (on a card of stills the rename costs the verification as much as the
// read); what comes of it is the verification's to record.
//
// With a watch, every read is announced to it, and a drive that lags behind
// holds up nobody: a reader does not start (nor wait for the flush of) a copy
// on such a drive, and the verification can forgo an entry a reader is stuck
// on (see take()). A reader stuck in a read that never comes back is never
// joined: it holds what it uses (and `fsOwner`) until it does.
class VerifyReadAhead {
public:
    struct Item {
        QString tempPath;
        QString expectedDelivery;
        std::shared_future<FileFlush::Outcome> flushed; // not valid: already flushed
        qint64 sizeBytes = 0;
        QUuid drive; // the destination, for the watch
    };
    struct Limits {
        int threads = 8;
        size_t window = 64;  // entries read ahead past the last one taken, at most
        qint64 large = 33554432; // copies larger than this are large ...
        int largeAtOnce = 1;     // ... and at most this many of them are read at once
        bool passOverLagging = true; // a copy on a drive that lags is passed over (forgone)
    };

    // Given an entry's complete read-back and a block-sized buffer: the entry
    // published, or none to leave it to the verification.
    using PublishStep = std::function<std::optional<PublishOutcome>(const Publisher::ReadBack&, char*)>;
    // Given an entry's index, the step that publishes it. Called on a reader's
    // thread while the verification is there to answer; the step it gives
    // must hold everything it needs, since a reader stuck in it on a drive
    // that stopped answering may come back after the verification is gone.
    using Publish = std::function<PublishStep(size_t)>;

    // `items[i]` empty: entry i is read by the verification itself.
    // With `watch`, a copy on a drive it gives up on is neither waited for
    // nor read: the verification settles it. `publish` is called on the
    // reader's thread, never after a stop or for a drive given up on.
    VerifyReadAhead(FileSystem& fs, HashKind deliveryKind, std::vector<std::optional<Item>> items, Limits limits,
                    std::function<bool()> shouldStop, std::shared_ptr<DriveWatch> watch = nullptr,
                    Publish publish = {}, std::shared_ptr<FileSystem> fsOwner = nullptr);
    // Open to entries added later (add()), until close(): the copy pass
    // hands each copy over as it is written, and the readers take it once its
    // flush has succeeded, while later files are still being copied.
    struct Open {};
    VerifyReadAhead(Open, FileSystem& fs, HashKind deliveryKind, Limits limits, std::function<bool()> shouldStop,
                    std::shared_ptr<DriveWatch> watch = nullptr, Publish publish = {},
                    std::shared_ptr<FileSystem> fsOwner = nullptr);
    ~VerifyReadAhead(); // stop()
    VerifyReadAhead(const VerifyReadAhead&) = delete;
    VerifyReadAhead& operator=(const VerifyReadAhead&) = delete;

    // One more entry, read in its turn, and the step that publishes it (none:
    // the one `publish` gives); its index. Only from the thread that takes
    // the entries, and only while open.
    size_t add(Item item, PublishStep step = {});
    // No more entries come: readers past the last one leave.
    void close();

    bool covers(size_t index) const { return index < count_ && covered_[index]; }
    // Waits for entry `index` (one it covers): its read-back, or none when its
    // flush failed or a stop came first; the verification then decides alone.
    // While it waits, `waiting` is told every `every` how many bytes of the
    // entry have been read so far. When `giveUp` holds while it waits (and no
    // reader is publishing the entry), or a reader passed the entry over
    // because its drive lagged, the entry is forgone: none, and forgone()
    // tells. Nothing of a forgone entry is ever published.
    std::optional<Publisher::ReadBack> take(size_t index, const std::function<void(qint64)>& waiting = {},
                                            std::chrono::milliseconds every = std::chrono::milliseconds(250),
                                            const std::function<bool()>& giveUp = {});
    bool forgone(size_t index);

    // Readers finish the entry they are on and take no other; what they
    // finished can still be taken (published() tells which without waiting).
    // A reader held by a drive the watch lets go of (lagging or given up) is
    // not waited for, nor for its publish.
    void stop();
    // After take(): what the publish step made of the entry, if it ran.
    std::optional<PublishOutcome> takePublished(size_t index);
    // Without waiting: the entry was read and published already.
    bool published(size_t index);

private:
    enum class State { waiting, reading, publishing, ready, forgone };
    struct Shared;
    static void loop(const std::shared_ptr<Shared>& s, AlignedBuffer* buffer, size_t reader);
    void startReaders();

    std::shared_ptr<Shared> s_;
    size_t count_ = 0;
    std::deque<bool> covered_;
};

} // namespace tolvane
