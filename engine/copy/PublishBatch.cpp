#include "copy/PublishBatch.h"

#include "copy/DriveWatch.h"
#include "copy/FileFlush.h"
#include "copy/NameProver.h"
#include "copy/Publisher.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tolvane {

namespace {

// Whether `folder` is the drive root or lies inside it.
bool onDrive(const QString& folder, const QString& root)
{
    if (root.isEmpty() || folder.isEmpty())
        return false;
    if (folder == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return folder.startsWith(prefix);
}

} // namespace

PublishBatch::PublishBatch(FileSystem& fs, NameProver& names, Limits limits)
    : fs_(fs), names_(names), limits_(limits)
{
}

void PublishBatch::skipLeftBehind(LeftBehind leftBehind)
{
    std::lock_guard settling(settleLock_);
    leftBehind_ = std::move(leftBehind);
}

void PublishBatch::watchWith(std::shared_ptr<DriveWatch> watch, const QUuid& drive)
{
    std::lock_guard settling(settleLock_);
    watch_ = std::move(watch);
    drive_ = drive;
}

PublishBatch::~PublishBatch()
{
    settleAll();
}

bool PublishBatch::dueLocked() const
{
    if (unflushed_.empty())
        return false;
    return unflushed_.size() >= limits_.pairs || unflushedBytes_ >= limits_.bytes
        || (oldest_ && Clock::now() - *oldest_ >= limits_.age);
}

void PublishBatch::add(Pair pair)
{
    bool due;
    {
        std::lock_guard guard(lock_);
        if (unflushed_.empty())
            oldest_ = Clock::now();
        unflushedBytes_ += pair.bytes;
        unflushed_.push_back(std::move(pair));
        due = dueLocked();
    }
    if (due)
        settle(false);
}

void PublishBatch::settleIfDue()
{
    collect(false);
    bool due;
    {
        std::lock_guard guard(lock_);
        due = dueLocked();
    }
    if (due)
        settle(false);
}

void PublishBatch::settleAll()
{
    settle(true);
}

bool PublishBatch::underWay()
{
    std::lock_guard flight(flightLock_);
    return inFlight_.valid() && inFlight_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool PublishBatch::flushFolder(const QString& folder)
{
    if (failedFolders_.contains(folder))
        return false;
    bool ok;
    {
        DriveWatch::Busy busy(watch_.get(), drive_);
        ok = FileFlush::flushFolder(fs_, folder).ok;
    }
    if (ok)
        return true;
    failedFolders_.insert(folder);
    TPLog::runError(QStringLiteral("directory flush failed at ") + folder
               + QStringLiteral(" — the copies published there are not reported verified"));
    return false;
}

bool PublishBatch::makeDurable(const QString& folder, const QString& root)
{
    if (!flushFolder(folder))
        return false;
    if (rootedFolders_.contains(folder))
        return true;
    // The first time: each folder above, up to the drive root, holds the
    // entry of the one below it, which may be new in this run too. A folder
    // already rooted has its own entry on the drive, so the walk ends there
    // once it has been flushed for the entry just below it.
    std::vector<QString> walked{folder};
    for (QString at = PathText::deletingLastComponent(folder); onDrive(at, root) && at != walked.back();
         at = PathText::deletingLastComponent(at)) {
        if (!flushFolder(at))
            return false;
        if (rootedFolders_.contains(at))
            break;
        walked.push_back(at);
    }
    rootedFolders_.insert(walked.begin(), walked.end());
    return true;
}

std::map<QString, bool> PublishBatch::flushFolders(const std::map<QString, QString>& folders)
{
    std::map<QString, bool> durable;
    // Folders on a drive that is flushed whole: one flush per drive.
    struct Drive {
        int fd = -1;
        std::vector<QString> folders;
    };
    std::map<quint64, Drive> drives;
    DriveWatch::Busy busy(watch_.get(), drive_);
    for (const auto& [folder, root] : folders) {
        const int fd = fs_.openFolder(folder);
        std::optional<quint64> drive;
        if (fd >= 0 && fs_.flushesWholeDrive(fd)) {
            if (auto id = fs_.identityOf(fd))
                drive = id->mountId != 0 ? id->mountId : id->device;
        }
        if (drive) {
            Drive& d = drives[*drive];
            d.folders.push_back(folder);
            if (d.fd < 0) {
                d.fd = fd; // kept open for the drive's flush
                continue;
            }
        }
        if (fd >= 0)
            fs_.close(fd);
        if (!drive)
            durable[folder] = makeDurable(folder, root);
    }
    // Each drive's flush is mostly the drive's own latency: the drives of a
    // batch are flushed at the same time, and each is answered as before.
    std::map<quint64, int> codes;
    {
        std::vector<std::thread> flushing;
        std::vector<std::pair<quint64, int>> answers(drives.size(), {0, 0});
        size_t i = 0;
        for (auto& [key, d] : drives) {
            answers[i].first = key;
            if (!failedDrives_.contains(key)) {
                if (drives.size() == 1)
                    answers[i].second = fs_.flushDrive(d.fd);
                else
                    flushing.emplace_back([this, fd = d.fd, answer = &answers[i].second] { *answer = fs_.flushDrive(fd); });
            }
            ++i;
        }
        for (std::thread& t : flushing)
            t.join();
        codes.insert(answers.begin(), answers.end());
    }
    for (auto& [key, d] : drives) {
        bool ok = !failedDrives_.contains(key);
        if (ok && codes[key] != 0) {
            ok = false;
            failedDrives_.insert(key);
            TPLog::runError(QStringLiteral("drive flush failed at ") + d.folders.front()
                       + QStringLiteral(" — the copies published on that drive are not reported verified"));
        }
        fs_.close(d.fd);
        for (const QString& folder : d.folders)
            durable[folder] = ok;
    }
    return durable;
}

void PublishBatch::collect(bool wait)
{
    std::vector<Pair> ready;
    {
        std::lock_guard flight(flightLock_);
        if (!inFlight_.valid())
            return;
        if (!wait && inFlight_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        ready = inFlight_.get();
    }
    for (Pair& p : ready) {
        if (p.deliver)
            p.deliver(std::move(p.result));
    }
}

void PublishBatch::settle(bool everything)
{
    // One batch under way at a time: the one before is delivered first, so
    // pairs are reported in the order they were published. Only settling
    // everything waits for it; otherwise the pairs wait for the next call.
    collect(everything);
    if (!everything) {
        std::lock_guard flight(flightLock_);
        if (inFlight_.valid())
            return;
    }
    std::vector<Pair> taken;
    std::optional<Clock::time_point> oldest;
    {
        std::lock_guard guard(lock_);
        taken.swap(unflushed_);
        unflushedBytes_ = 0;
        oldest = std::exchange(oldest_, std::nullopt);
    }
    if (everything) {
        std::vector<Pair> ready;
        {
            std::lock_guard settling(settleLock_);
            ready = work(std::move(taken), true);
        }
        for (Pair& p : ready) {
            if (p.deliver)
                p.deliver(std::move(p.result));
        }
        collect(true); // one another caller started meanwhile
        return;
    }
    if (taken.empty())
        return;
    std::lock_guard flight(flightLock_);
    if (inFlight_.valid()) { // another caller started one meanwhile: this batch waits for the next call
        std::lock_guard guard(lock_);
        for (Pair& p : taken) {
            unflushedBytes_ += p.bytes;
            unflushed_.push_back(std::move(p));
        }
        if (!oldest_ || (oldest && *oldest < *oldest_))
            oldest_ = oldest ? oldest : Clock::now();
        return;
    }
    inFlight_ = std::async(std::launch::async, [this, taken = std::move(taken)]() mutable {
        std::lock_guard settling(settleLock_);
        return work(std::move(taken), false);
    });
}

std::vector<PublishBatch::Pair> PublishBatch::work(std::vector<Pair> taken, bool everything)
{
    // 0. Nothing more is asked of a drive left behind: its pairs are
    // flagged, neither flushed nor proven.
    std::vector<Pair> ready;
    const auto sortOut = [&](std::vector<Pair>& pairs) {
        if (!leftBehind_)
            return;
        std::vector<Pair> kept;
        for (Pair& p : pairs) {
            const std::optional<QString> words = p.drive.isNull() ? std::nullopt : leftBehind_(p.drive);
            if (!words) {
                kept.push_back(std::move(p));
                continue;
            }
            if (p.result.status == FileStatus::verified) {
                p.result.status = FileStatus::flagged;
                p.result.reason = *words;
            }
            p.result.nameProof = NameProof::unchecked;
            p.result.landedName.clear();
            ready.push_back(std::move(p));
        }
        pairs.swap(kept);
    };
    sortOut(taken);
    sortOut(unproven_);

    // 1. Every folder that received a name, flushed once for the batch.
    std::map<QString, QString> folders;
    for (const Pair& p : taken) {
        if (p.renamed)
            folders.emplace(PathText::deletingLastComponent(p.finalPath), p.driveRoot);
    }
    std::map<QString, bool> durable = flushFolders(folders);
    for (Pair& p : taken) {
        if (p.renamed && !durable[PathText::deletingLastComponent(p.finalPath)]) {
            if (p.result.status == FileStatus::verified) {
                p.result.status = FileStatus::flagged;
                p.result.reason = PublishWords::nameNotOnDrive;
            }
            p.result.nameProof = NameProof::unchecked;
            p.result.landedName.clear();
            ready.push_back(std::move(p));
            continue;
        }
        unproven_.push_back(std::move(p));
    }

    // 2. Names. Where proving takes a listing, a folder waits for enough names.
    std::map<QString, std::vector<size_t>> byFolder;
    for (size_t i = 0; i < unproven_.size(); ++i)
        byFolder[PathText::deletingLastComponent(unproven_[i].finalPath)].push_back(i);
    std::vector<size_t> proveNow;
    for (const auto& [folder, indices] : byFolder) {
        const bool now = everything || names_.keepsNames(folder)
            || indices.size() >= std::max(limits_.names, names_.listedEntries(folder) / 4);
        if (now)
            proveNow.insert(proveNow.end(), indices.begin(), indices.end());
    }
    if (!proveNow.empty()) {
        std::vector<QString> paths;
        paths.reserve(proveNow.size());
        for (size_t i : proveNow)
            paths.push_back(unproven_[i].finalPath);
        std::vector<NameProver::Proof> proofs;
        {
            DriveWatch::Busy busy(watch_.get(), drive_);
            proofs = names_.proveNames(paths);
        }
        std::vector<bool> proven(unproven_.size(), false);
        for (size_t k = 0; k < proveNow.size(); ++k) {
            Pair& p = unproven_[proveNow[k]];
            p.result.nameProof = proofs[k].first;
            p.result.landedName = proofs[k].second;
            proven[proveNow[k]] = true;
        }
        std::vector<Pair> waiting;
        for (size_t i = 0; i < unproven_.size(); ++i) {
            if (proven[i])
                ready.push_back(std::move(unproven_[i]));
            else
                waiting.push_back(std::move(unproven_[i]));
        }
        unproven_.swap(waiting);
    }

    // 3. Reported only now, by the caller.
    return ready;
}

} // namespace tolvane
