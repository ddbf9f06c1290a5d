#include "copy/CopyPass.h"

#include "copy/DeviceIO.h"
#include "copy/ErrnoWords.h"
#include "copy/FanoutWriter.h"
#include "copy/FileFlush.h"
#include "copy/FlushPool.h"
#include "copy/NextFreeFileURL.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/XXH64.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

using Opened = OpenedTarget;

void setReason(std::map<QUuid, QString>& reasons, const QUuid& id, const QString& text)
{
    reasons[id] = text;
}

// Opens the copy's temporary file. Files of a block or more are written
// straight to the drive, so gigabytes of dirty pages never pile up and stall
// the flush; smaller ones, and any file where the file system refuses
// O_DIRECT, go through the cache, which the flush empties again. Either way
// the read-back comes from the drive.
int openTemp(FileSystem& fs, const QString& path, qint64 expectedSize, bool& direct)
{
    if (expectedSize < engineBlockSize) {
        direct = false;
        return fs.openWrite(path, false);
    }
    int fd = fs.openWrite(path, true);
    direct = fd >= 0;
    if (fd == -EINVAL) {
        fd = fs.openWrite(path, false);
        direct = false;
    }
    return fd;
}

// Something already holds the temporary name: a copy an earlier run left
// behind, perhaps one it verified and kept because it could not be given its
// final name. Opening the temporary would truncate it, so it is moved aside
// under a free name that is still a temporary. 0, or the errno that kept it
// where it is.
int setAsideOldTemp(FileSystem& fs, const QString& temp)
{
    if (!fs.lstat(temp))
        return 0;
    const auto exists = [&fs](const QString& p) { return fs.lstat(p).has_value(); };
    const QString aside = nextFreeFileURL(temp, exists);
    int code = fs.renameNoReplace(temp, aside);
    if (code == EINVAL || code == ENOTSUP) {
        const int fd = fs.createExclusive(aside);
        if (fd < 0)
            return -fd;
        fs.close(fd);
        code = fs.rename(temp, aside);
        if (code != 0)
            fs.unlink(aside); // the empty placeholder made just now
    }
    if (code == 0) {
        TPLog::journal(QStringLiteral("COPY · an earlier ") + PathText::lastComponent(temp)
                       + QStringLiteral(" was kept as ") + PathText::lastComponent(aside));
    }
    return code;
}

// Hashes a large file's blocks on a thread of its own, in order, while the
// reader fetches the next ones: reading and hashing one after the other on
// one thread would make the card's reads wait for the hash. Each block is
// handed back to the writer once hashed.
class BlockHasher {
public:
    BlockHasher(FanoutWriter& writer, XXH64::Streaming& xxh, DeliveryHasher* delivery)
        : writer_(writer), xxh_(xxh), delivery_(delivery)
    {
        thread_ = std::thread([this] {
            setCurrentThreadName(QStringLiteral("copy.hash"));
            run();
        });
    }
    ~BlockHasher() { finish(); }

    void add(char* block, qint64 length)
    {
        {
            std::lock_guard lock(lock_);
            queue_.emplace_back(block, length);
        }
        wake_.notify_one();
    }

    // Waits until every block given is hashed.
    void finish()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run()
    {
        for (;;) {
            std::pair<char*, qint64> item;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [&] { return !queue_.empty() || done_; });
                if (queue_.empty())
                    return;
                item = queue_.front();
                queue_.pop_front();
            }
            xxh_.update(item.first, item.second);
            if (delivery_)
                delivery_->update(item.first, item.second);
            writer_.release(item.first);
        }
    }

    FanoutWriter& writer_;
    XXH64::Streaming& xxh_;
    DeliveryHasher* delivery_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<char*, qint64>> queue_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

QString CopyWords::flushFailureWords(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return diskFull;
    return flushFailed;
}

std::expected<OpenedTarget, QString> openTarget(FileSystem& fs, const CopyTarget& t, qint64 expectedSize,
                                               const std::map<QUuid, DriveIdentity>& driveIdentities,
                                               std::vector<QString>* created, bool folderMade)
{
    const QUuid id = t.dest.id;
    auto recorded = driveIdentities.find(id);
    // Before folders are made, the drive at the volume's path must be the
    // seated one. Once this caller made the copy's folder there, the drive of
    // the opened file itself is checked below before a byte is written, and
    // a folder that went with its drive fails the open: the look at the
    // volume would only cost every small copy a few calls more.
    if (recorded != driveIdentities.end() && t.dest.volumeURL && !folderMade) {
        auto now = fs.identity(*t.dest.volumeURL);
        if (now && *now != recorded->second)
            return std::unexpected(CopyWords::disconnected);
    }
    const QString folder = PathText::deletingLastComponent(t.finalPath);
    const QString within = t.dest.volumeURL.value_or(QString());
    const DriveIdentity* seated = recorded != driveIdentities.end() ? &recorded->second : nullptr;
    if (const int code = folderMade ? 0 : fs.makeFolders(folder, within, seated, created); code != 0) {
        const bool gone = code == ENODEV || (t.dest.volumeURL && !fs.lstat(*t.dest.volumeURL).has_value());
        if (gone)
            return std::unexpected(CopyWords::disconnected);
        return std::unexpected(CopyWords::folderPrefix + QStringLiteral(" — ") + errnoWords(code));
    }
    const QString temp = TempLaw::tempPath(t.finalPath);
    bool direct = false;
    // A small copy's temporary is made new, never truncated: the name is
    // nearly always free, and asking first whether it is costs a look-up
    // that waits behind every other file being made in the same folder.
    // Only when something holds the name is it set aside as below.
    int fd = -EEXIST;
    if (expectedSize < engineBlockSize)
        fd = fs.openWriteNew(temp, false);
    if (fd == -EEXIST) {
        if (const int code = setAsideOldTemp(fs, temp); code != 0)
            return std::unexpected(errnoWords(code));
        fd = openTemp(fs, temp, expectedSize, direct);
    }
    if (fd < 0 && folderMade) // the folder may be gone, or its drive: asked in full
        return openTarget(fs, t, expectedSize, driveIdentities, created, false);
    if (fd < 0)
        return std::unexpected(errnoWords(-fd));
    std::optional<DriveIdentity> drive;
    if (recorded != driveIdentities.end()) {
        drive = fs.identityOf(fd);
        if (drive && *drive != recorded->second) {
            fs.close(fd);
            fs.unlink(temp);
            return std::unexpected(CopyWords::disconnected);
        }
    }
    // A copy of less than a block goes to the drive in one write through the
    // cache and is laid out in one piece when it is written back; reserving
    // its room first would cost every still a call and the file system a
    // second change of the same extent.
    if (expectedSize >= engineBlockSize)
        fs.preallocate(fd, expectedSize);
    return OpenedTarget{t.dest, fd, direct, temp, t.finalPath, drive};
}

std::optional<SourceAttributes> readSourceAttributes(FileSystem& fs, const QString& source)
{
    auto st = fs.stat(source);
    if (!st)
        return std::nullopt;
    return SourceAttributes{st->mtimeSec, st->mtimeNsec, st->size};
}

namespace {

// Everything a pass holds from its copies' set-up to their settling, shared
// by the steps below: the hash, the writer, and what became of each
// destination. Members go in the reverse of their making, so the hasher
// goes before the writer it hands blocks back to.
struct PassState {
    PassState(CopyPassContext& context, CopyPassOutcome& outcome, int source, std::vector<Opened> targets)
        : fs(context.fs), ctx(context), out(outcome), sourceFd(source), opened(std::move(targets)),
          delivery(ctx.deliveryHash == HashKind::xxh64 ? nullptr : DeliveryHasher::make(ctx.deliveryHash))
    {
    }

    FileSystem& fs;
    CopyPassContext& ctx;
    CopyPassOutcome& out;
    const int sourceFd;
    std::vector<Opened> opened;
    XXH64::Streaming xxh{0};
    std::unique_ptr<DeliveryHasher> delivery;
    std::unique_ptr<FanoutWriter> ownWriter;
    FanoutWriter* writer = nullptr;
    std::vector<QUuid> openedIds;
    std::optional<BlockHasher> hasher;
    std::set<QUuid> dead;
    std::map<QUuid, qint64> directOffset; // bytes written so far per destination without fan-out
    qint64 bytesRead = 0;
    bool aborted = false;
    std::set<QUuid> leftBehind;

    qint64 readSource(char* into)
    {
        for (;;) {
            const qint64 n = fs.read(sourceFd, into, engineBlockSize);
            if (n == -EINTR)
                continue;
            return n;
        }
    }

    bool stopAsked() const { return ctx.shouldStop && ctx.shouldStop(); }

    // Every copy of the pass ends as stopped.
    void stopPath()
    {
        for (const Opened& o : opened)
            out.reasons[o.dest.id] = CopyWords::stopped;
        if (writer)
            writer->failAll(CopyWords::stopped);
        aborted = true;
    }
};

// The source stays open for the whole pass, and leaves nothing of itself in
// the page cache behind it.
struct SourceCloser {
    FileSystem& fs;
    int fd;
    ~SourceCloser()
    {
        fs.dropCache(fd);
        fs.close(fd);
    }
};

// B. Every target's temporary file; a target that cannot be opened is left
// out with its reason.
std::vector<Opened> openTargets(FileSystem& fs, const std::vector<CopyTarget>& targets, qint64 expectedSize,
                                CopyPassContext& ctx, CopyPassOutcome& out)
{
    std::vector<Opened> opened;
    for (const CopyTarget& t : targets) {
        std::vector<QString> created;
        auto o = openTarget(fs, t, expectedSize, ctx.driveIdentities, &created);
        if (ctx.createdFolders)
            ctx.createdFolders->insert(created.begin(), created.end());
        if (!o) {
            setReason(out.reasons, t.dest.id, o.error());
            continue;
        }
        opened.push_back(std::move(*o));
    }
    return opened;
}

// D. The writer every block is handed to (the run's own, or one for this
// pass alone), and the hasher beside the reader.
void setUpWriters(PassState& p, qint64 expectedSize)
{
    for (const Opened& o : p.opened)
        p.openedIds.push_back(o.dest.id);
    if (p.ctx.useFanout) {
        std::vector<FanoutWriter::Destination> dests;
        for (const Opened& o : p.opened)
            dests.push_back({o.dest.id, o.fd, o.direct, o.tempPath});
        if (p.ctx.fanout) {
            p.writer = p.ctx.fanout;
            p.writer->begin(std::move(dests));
        } else {
            p.ownWriter = std::make_unique<FanoutWriter>(p.fs, std::move(dests), engineBlockSize, 4, p.ctx.fanoutPool);
            p.writer = p.ownWriter.get();
        }
    }
    // A file of a few blocks or more is hashed beside the reader.
    if (p.writer && expectedSize > 2 * engineBlockSize)
        p.hasher.emplace(*p.writer, p.xxh, p.delivery.get());
}

// Without fan-out each block is written to every live destination in turn
// on this thread. True once every destination is dead.
bool writeToEach(PassState& p, const char* block, qint64 n)
{
    for (Opened& o : p.opened) {
        if (p.dead.contains(o.dest.id))
            continue;
        qint64& at = p.directOffset[o.dest.id];
        const auto failure = writeAll(p.fs, o.fd, block, n, at, o.direct, [&](qint64 w) {
            at += w;
            p.ctx.bytesLanded[o.dest.id] += w;
        });
        if (failure) {
            p.out.reasons[o.dest.id] = *failure;
            p.dead.insert(o.dest.id);
        }
    }
    return p.dead.size() == p.opened.size();
}

// The block goes to the writer's lanes; one a hasher still reads stays out
// of the pool until it is hashed. True once every destination is dead.
bool handToWriter(PassState& p, char* block, qint64 n)
{
    if (p.hasher) {
        p.writer->submitHeld(block, n);
        p.hasher->add(block, n);
    } else {
        p.writer->submit(block, n);
    }
    return p.writer->allDead(p.openedIds);
}

void countProgress(CopyPassContext& ctx, qint64 n)
{
    ctx.bytesDone += n;
    if (ctx.bytesDone - ctx.lastReported >= ctx.progressStep) {
        ctx.lastReported = ctx.bytesDone;
        if (ctx.progress)
            ctx.progress(double(ctx.bytesDone) / double(ctx.totalBytes) * 0.5);
    }
}

// E. The source read once, block by block, each block hashed and handed to
// every destination, until the end of the file, a read error, a stop, or no
// destination left alive.
void readAndFanOut(PassState& p, bool reportProgress)
{
    if (p.stopAsked()) {
        p.stopPath();
        return;
    }
    for (;;) {
        char* block = p.writer ? p.writer->acquire() : p.ctx.directBuffer.data();
        if (!block) { // a stop came while every block sat with a drive that does not answer
            p.stopPath();
            break;
        }
        const qint64 n = p.readSource(block);
        if (n < 0) {
            const QString words = errnoWords(int(-n));
            for (const Opened& o : p.opened)
                p.out.reasons[o.dest.id] = words;
            if (p.writer) {
                p.writer->submit(block, 0); // give the block back to the pool
                p.writer->failAll(words);
            }
            p.aborted = true;
            break;
        }
        if (n == 0) {
            if (p.writer)
                p.writer->submit(block, 0);
            break;
        }
        p.fs.dropCacheRange(p.sourceFd, p.bytesRead, n);
        p.bytesRead += n;
        if (!p.hasher) {
            p.xxh.update(block, n);
            if (p.delivery)
                p.delivery->update(block, n);
        }
        const bool everyoneDead = p.writer ? handToWriter(p, block, n) : writeToEach(p, block, n);
        if (reportProgress)
            countProgress(p.ctx, n);
        if (everyoneDead)
            break;
        if (p.stopAsked()) {
            p.stopPath();
            break;
        }
    }
}

// G. The hasher and the writer are done with every block: what each lane
// met, which drives it left behind, and what landed where.
void collectWriters(PassState& p)
{
    if (p.hasher)
        p.hasher->finish();
    if (!p.writer)
        return;
    const std::map<QUuid, QString> failures = p.writer->finish(false);
    for (const Opened& o : p.opened) {
        auto f = failures.find(o.dest.id);
        if (f != failures.end()) {
            p.dead.insert(o.dest.id);
            p.out.reasons.try_emplace(o.dest.id, f->second);
        }
        if (p.writer->abandoned(o.dest.id)) {
            p.leftBehind.insert(o.dest.id);
            // The writer's words for a drive it gave up on outrank a stop's.
            if (f != failures.end())
                p.out.reasons[o.dest.id] = f->second;
            // A drive that only lagged behind the others: the lane's
            // thread removes its copy once its call comes back.
            if (p.writer->laggedBehind(o.dest.id))
                p.out.setAside.insert(o.dest.id);
        }
        p.ctx.bytesLanded[o.dest.id] += p.writer->written(o.dest.id);
    }
    p.ownWriter.reset();
    p.writer = nullptr;
}

// J. Dates, before the flush so the flush makes them durable too. Linux
// keeps no settable creation date: a copy carries the source's
// modification time only.
void stampDate(FileSystem& fs, const Opened& o, const std::optional<SourceAttributes>& attributes)
{
    if (!attributes)
        return;
    if (const int code = fs.setModificationTime(o.tempPath, attributes->mtimeSec, attributes->mtimeNsec); code != 0) {
        TPLog::journal(QStringLiteral("date-stamp failed for ") + PathText::lastComponent(o.finalPath)
                       + QStringLiteral(": ") + qt_error_string(code));
    }
}

// H. Flush and close every copy the writer did not leave behind: a copy to
// keep goes to the flush pool when there is one, the rest are flushed here.
// A drive the writer had to leave behind in a call that never came back
// is not touched again: its descriptor is the stuck thread's, and even a
// flush, a close or an unlink there could hang this thread too.
std::vector<std::shared_future<FileFlush::Outcome>> flushAndClose(PassState& p, bool countsDiffer,
                                                                  const std::optional<SourceAttributes>& attributes)
{
    FileSystem& fs = p.fs;
    CopyPassContext& ctx = p.ctx;
    std::vector<std::shared_future<FileFlush::Outcome>> pending(p.opened.size());
    for (size_t i = 0; i < p.opened.size(); ++i) {
        const Opened& o = p.opened[i];
        if (p.leftBehind.contains(o.dest.id))
            continue;
        const bool keep = !p.aborted && !countsDiffer && !p.dead.contains(o.dest.id);
        if (keep && ctx.flushBehind) {
            stampDate(fs, o, attributes);
            // A drive whose flushes have taken all its room and do not come
            // back is not waited for: the copy is set aside (removed by a
            // thread of its own) and made again once the drive answers.
            const QUuid id = o.dest.id;
            std::function<bool()> giveUp;
            if (ctx.lagging)
                giveUp = [&ctx, id] { return ctx.lagging(id); };
            pending[i] = ctx.flushBehind->flushAndClose(o.fd, id, giveUp);
            if (!pending[i].valid()) {
                ctx.flushBehind->closeAside(o.fd, id, o.tempPath);
                p.leftBehind.insert(id);
                p.out.setAside.insert(id);
            }
            continue;
        }
        const FileFlush::Outcome flush = FileFlush::flushDescriptor(fs, o.fd);
        // Nothing of the copy stays in the page cache: the read-back must come
        // from the drive.
        if (flush.ok)
            fs.dropCache(o.fd);
        const int closed = fs.close(o.fd);
        if (flush.ok && !flush.fullFlush)
            ctx.fullFlushUnsupported.insert(o.dest.id);
        if (!flush.ok || closed != 0) {
            p.out.reasons.try_emplace(o.dest.id, CopyWords::flushFailureWords(flush.ok ? closed : flush.error));
            p.dead.insert(o.dest.id);
        }
        stampDate(fs, o, attributes);
    }
    return pending;
}

// K. Keep the complete copies, remove the rest.
void keepOrRemove(PassState& p, bool countsDiffer, const std::vector<std::shared_future<FileFlush::Outcome>>& pending)
{
    if (countsDiffer && !p.aborted) {
        for (const Opened& o : p.opened)
            p.out.reasons.try_emplace(o.dest.id, CopyWords::changedWhileCopying);
    }
    for (size_t i = 0; i < p.opened.size(); ++i) {
        const Opened& o = p.opened[i];
        if (p.leftBehind.contains(o.dest.id))
            continue;
        if (p.aborted || countsDiffer || p.dead.contains(o.dest.id))
            p.fs.unlink(o.tempPath);
        else
            p.out.written.push_back({o.dest, o.tempPath, o.finalPath, pending[i]});
    }
}

} // namespace

CopyPassOutcome copyPass(const QString& source, qint64 expectedSize, const std::optional<SourceAttributes>& attributes,
                         const std::vector<CopyTarget>& targets, bool reportProgress, CopyPassContext& ctx)
{
    FileSystem& fs = ctx.fs;
    CopyPassOutcome out;

    // A. The source. Its first read may go through the page cache, with
    // read-ahead (and the next files fetched ahead by the run); each block is
    // dropped from the cache once read, so a later read of the card (another
    // pass, the Double Check) comes from the card itself.
    const int sourceFd = fs.openRead(source, false);
    if (sourceFd < 0) {
        for (const CopyTarget& t : targets)
            out.reasons[t.dest.id] = errnoWords(-sourceFd);
        out.sourceErrno = -sourceFd;
        return out;
    }
    fs.adviseSequential(sourceFd);
    const SourceCloser closer{fs, sourceFd};

    // B. Every target's temporary file.
    std::vector<Opened> opened = openTargets(fs, targets, expectedSize, ctx, out);

    // C.
    if (opened.empty())
        return out;

    // D. Set-up.
    PassState pass(ctx, out, sourceFd, std::move(opened));
    setUpWriters(pass, expectedSize);

    // E. Read loop.
    readAndFanOut(pass, reportProgress);

    // G. Collect the hash and the writers.
    collectWriters(pass);
    out.hash = pass.xxh.digest();

    // I. Completeness: known before any flush, so a copy that will be thrown
    // away is never waited for.
    const bool countsDiffer = pass.bytesRead != expectedSize;
    out.complete = !countsDiffer && !pass.aborted;

    // H + K. Flush and close (dated on the way, J); keep the complete copies,
    // remove the rest.
    const std::vector<std::shared_future<FileFlush::Outcome>> pending = flushAndClose(pass, countsDiffer, attributes);
    keepOrRemove(pass, countsDiffer, pending);

    // L.
    if (pass.delivery)
        out.deliveryHex = pass.delivery->finalize();
    return out;
}

} // namespace tolvane
