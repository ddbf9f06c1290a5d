#pragma once

#include "copy/FileFlush.h"
#include "copy/Publisher.h"
#include "foundation/HashKind.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
    };

    // Given an entry's index, its complete read-back and a block-sized
    // buffer: the entry published, or none to leave it to the verification.
    using Publish = std::function<std::optional<PublishOutcome>(size_t, const Publisher::ReadBack&, char*)>;

    // `items[i]` empty: entry i is read by the verification itself.
    // With `watch`, a copy on a drive it gives up on is neither waited for
    // nor read: the verification settles it. `publish` is called on the
    // reader's thread, never after a stop or for a drive given up on.
    VerifyReadAhead(FileSystem& fs, HashKind deliveryKind, std::vector<std::optional<Item>> items, Limits limits,
                    std::function<bool()> shouldStop, std::shared_ptr<DriveWatch> watch = nullptr,
                    Publish publish = {});
    ~VerifyReadAhead(); // lets go of what is not yet read and waits for the threads
    VerifyReadAhead(const VerifyReadAhead&) = delete;
    VerifyReadAhead& operator=(const VerifyReadAhead&) = delete;

    bool covers(size_t index) const { return index < items_.size() && items_[index].has_value(); }
    // Waits for entry `index` (one it covers): its read-back, or none when its
    // flush failed or a stop came first; the verification then decides alone.
    // While it waits, `waiting` is told every `every` how many bytes of the
    // entry have been read so far.
    std::optional<Publisher::ReadBack> take(size_t index, const std::function<void(qint64)>& waiting = {},
                                            std::chrono::milliseconds every = std::chrono::milliseconds(250));

    // Readers finish the entry they are on and take no other; what they
    // finished can still be taken (published() tells which without waiting).
    void stop();
    // After take(): what the publish step made of the entry, if it ran.
    std::optional<PublishOutcome> takePublished(size_t index);
    // Without waiting: the entry was read and published already.
    bool published(size_t index);

private:
    void loop(AlignedBuffer* buffer);
    bool isLarge(size_t index) const;

    FileSystem& fs_;
    const HashKind deliveryKind_;
    const std::vector<std::optional<Item>> items_;
    const Limits limits_;
    const std::function<bool()> shouldStop_;
    const std::shared_ptr<DriveWatch> watch_;
    const Publish publish_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::optional<Publisher::ReadBack>> results_;
    std::vector<std::optional<PublishOutcome>> published_;
    std::vector<bool> ready_;
    std::vector<qint64> bytesRead_;
    size_t next_ = 0;
    size_t taken_ = 0;
    // Readers waiting for the window to move on are woken once a quarter of
    // it is free, not once per entry taken: each wake-up is a call into the
    // kernel on the verification's own thread, as costly as a small copy's
    // rename.
    int windowWaiters_ = 0;
    size_t awaited_ = SIZE_MAX; // the entry the verification waits for
    int largeReading_ = 0;
    bool quit_ = false;
    std::vector<std::unique_ptr<AlignedBuffer>> buffers_;
    std::vector<std::thread> threads_;
};

} // namespace tolvane
