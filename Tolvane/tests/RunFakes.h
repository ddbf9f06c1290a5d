#pragma once
#include <QScopeGuard>
#include "Fakes.h"
#include "app/run/LaterServices.h"
#include "app/base/RunPorts.h"
#include "foundation/TPLog.h"

#include <functional>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Stand-ins for the run road's ports: a main queue the test drains by hand,
// real threads for background work, and recorders.
namespace tolvane::app::fakes {

class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
    }
    // Runs what was posted so far, and what that posts in turn.
    int drain()
    {
        int ran = 0;
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty())
                    return ran;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            ++ran;
        }
    }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

// Every task on a thread of its own; the destructor waits for all of them.
class ThreadBackground final : public Background {
public:
    ~ThreadBackground() { joinAll(); }
    void start(std::function<void()> work) override
    {
        ++running_;
        ++started_;
        std::lock_guard guard(lock_);
        threads_.emplace_back([this, work = std::move(work)] {
            work();
            --running_;
        });
    }
    bool idle() const { return running_ == 0; }
    int started() const { return started_; }
    void joinAll()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads)
            t.join();
    }

private:
    std::mutex lock_;
    std::vector<std::thread> threads_;
    std::atomic<int> running_{0};
    std::atomic<int> started_{0};
};

// Records the tasks and runs none until asked.
class HeldBackground final : public Background {
public:
    void start(std::function<void()> work) override { tasks.push_back(std::move(work)); }
    std::vector<std::function<void()>> tasks;
};

// The engine's journal file, and a copy of every line for the test.
class TeeJournal final : public Journal {
public:
    void line(const QString& text) override
    {
        {
            std::lock_guard guard(lock_);
            lines_ << text;
        }
        TPLog::journal(text);
    }
    void drain() override { TPLog::drain(); }
    QStringList lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    QStringList startingWith(const QString& head) const
    {
        QStringList out;
        for (const QString& l : lines()) {
            if (l.startsWith(head))
                out << l;
        }
        return out;
    }

private:
    mutable std::mutex lock_;
    QStringList lines_;
};

class RecordingNotices final : public GlassNotices {
public:
    struct Posted {
        QString line;
        Tone tone;
        double seconds;
    };
    void post(const QString& line, Tone tone, double seconds) override { posted.push_back({line, tone, seconds}); }
    QStringList lines() const
    {
        QStringList out;
        for (const Posted& p : posted)
            out << p.line;
        return out;
    }
    std::vector<Posted> posted;
};

class RecordingNotifier final : public Notifier {
public:
    void post(const Note& note) override { notes.push_back(note); }
    std::vector<Note> notes;
};

// The machine's facts, with free space that can be hidden (no reading) and a
// file system name that can be set per folder.
class AdjustableVolumes final : public VolumeFacts {
public:
    qint64 freeBytes(const QString& path) const override
    {
        noteThread();
        if (freeOverride)
            return *freeOverride;
        return hideFree ? 0 : real.freeBytes(path);
    }
    std::optional<qint64> blockSize(const QString& path) const override
    {
        noteThread();
        return real.blockSize(path);
    }
    QString filesystemName(const QString& path) const override
    {
        noteThread();
        for (const auto& [folder, name] : names) {
            if (path.startsWith(folder))
                return name;
        }
        return real.filesystemName(path);
    }
    // Mounts the test names for a folder (its path begins with the key);
    // other folders are read from the machine.
    // Told of every folder a thread other than the deck's asks about, before
    // and after it is answered: a test pulls a drive at the very look a
    // worker takes.
    using Asked = std::function<void(const char* question, const QString& path, bool answered)>;
    void onAsked(Asked hook)
    {
        std::lock_guard guard(askedLock);
        asked_ = std::move(hook);
    }
    std::optional<DriveCheck::SeatedVolume> seatedVolume(const QString& path) const override
    {
        noteThread();
        ask("seatedVolume", path, false);
        const auto told = qScopeGuard([&] { ask("seatedVolume", path, true); });
        std::optional<DriveCheck::SeatedVolume> answer;
        {
            std::unique_lock guard(seatedLock);
            lateLooksGo_.wait(guard, [&] {
                return lateUnder_.isEmpty() || !path.startsWith(lateUnder_) || std::this_thread::get_id() == deck_;
            });
            for (const auto& [folder, volume] : seated) {
                if (path.startsWith(folder)) {
                    answer = volume;
                    break;
                }
            }
        }
        if (!answer)
            answer = real.seatedVolume(path);
        // A drive slow to answer: the answer is what was there when asked.
        int delayMs = 0;
        {
            std::lock_guard guard(seatedLock);
            if (!slowAnswersUnder.isEmpty() && path.startsWith(slowAnswersUnder))
                delayMs = slowAnswerMs;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return answer;
    }
    // From now on a worker's look at the mounts below `folder` comes late:
    // it waits until lateLooksGo(), then answers as the mounts are then, as
    // on a machine so loaded that a look asked for while a drive was there
    // is taken only once it has left. The deck's own looks are not held.
    void looksComeLateUnder(const QString& folder)
    {
        std::lock_guard guard(seatedLock);
        lateUnder_ = folder;
    }
    void lateLooksGo()
    {
        {
            std::lock_guard guard(seatedLock);
            lateUnder_.clear();
        }
        lateLooksGo_.notify_all();
    }
    void answerSlowlyUnder(const QString& folder, int ms)
    {
        std::lock_guard guard(seatedLock);
        slowAnswersUnder = folder;
        slowAnswerMs = ms;
    }
    QString slowAnswersUnder;
    int slowAnswerMs = 0;
    void setSeated(const QString& folder, const DriveCheck::SeatedVolume& volume)
    {
        std::lock_guard guard(seatedLock);
        seated[folder] = volume;
    }
    void clearSeated(const QString& folder)
    {
        std::lock_guard guard(seatedLock);
        seated.erase(folder);
    }
    std::map<QString, DriveCheck::SeatedVolume> seated;
    mutable std::mutex seatedLock;
    std::optional<QString> deviceKey(const QString& path) const override
    {
        noteThread();
        return real.deviceKey(path);
    }
    std::optional<QString> volumeUUID(const QString& path) const override { return real.volumeUUID(path); }
    // The machine's answer, but a folder the test has "pulled" reads as the
    // disk beneath it: another file system than the one seated there.
    std::optional<DriveIdentity> folderIdentity(const QString& path) const override
    {
        noteThread();
        ask("folderIdentity", path, false);
        const auto told = qScopeGuard([&] { ask("folderIdentity", path, true); });
        auto id = real.folderIdentity(path);
        std::lock_guard guard(seatedLock);
        if (id && pulled.contains(path))
            id->mountId += 1000;
        return id;
    }
    void pull(const QString& folder)
    {
        std::lock_guard guard(seatedLock);
        pulled.insert(folder);
    }
    std::set<QString> pulled;
    // Drive reads made on the thread that made this fake (the deck's).
    int readsOnDeck() const { return onDeck_; }
    bool hideFree = false;
    std::optional<qint64> freeOverride;
    std::vector<std::pair<QString, QString>> names;
    MachineVolumeFacts real;

private:
    void noteThread() const
    {
        if (std::this_thread::get_id() == deck_)
            ++onDeck_;
    }
    void ask(const char* question, const QString& path, bool answered) const
    {
        if (std::this_thread::get_id() == deck_)
            return;
        Asked hook;
        {
            std::lock_guard guard(askedLock);
            hook = asked_;
        }
        if (hook)
            hook(question, path, answered);
    }
    mutable std::mutex askedLock;
    Asked asked_;
    std::thread::id deck_ = std::this_thread::get_id();
    mutable std::atomic<int> onDeck_{0};
    QString lateUnder_;
    mutable std::condition_variable lateLooksGo_;
};

// Ejects by answering at once: refusals first (as many as asked), then success.
class FakeEject final : public CardEject {
public:
    void eject(const QString& path, std::function<void(EjectOutcome)> done) override
    {
        asked << path;
        if (refusals > 0) {
            --refusals;
            done(refusalWords.isEmpty() ? EjectOutcome::busy(QStringLiteral("The volume is in use"))
                                        : EjectOutcome::refused(refusalWords));
            return;
        }
        done(EjectOutcome::done());
    }
    int refusals = 0;
    // Words of a refusal that is not a busy volume (the disk service away…);
    // empty: the volume is in use.
    QString refusalWords;
    QStringList asked;
};

// Files the session report as a list of the cards' papers in a folder of its own.
class ListSessionReport final : public SessionReportWriter {
public:
    explicit ListSessionReport(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> file(const std::vector<SessionRun>& runs) override
    {
        std::lock_guard hold(lock_);
        filed.push_back(runs);
        return folder_ + QStringLiteral("/session-%1.txt").arg(filed.size());
    }
    std::vector<std::vector<SessionRun>> filed;

private:
    std::mutex lock_;
    QString folder_;
};

// A printed report stand-in: one marker per run, so a chain has papers to
// gather.
class MarkerReport final : public PrintedReport {
public:
    PapersWritten write(const ReportData&, const AfterRunFacts& facts) override
    {
        PapersWritten out;
        out.pdfs = {QStringLiteral("/printed/") + facts.reportNo + QStringLiteral(".pdf")};
        out.first = out.pdfs.front();
        for (const SeatedDrive& drive : facts.vols)
            out.filedOn.insert(drive.root());
        return out;
    }
};

// The real card history, and what the run road asked of it.
class CountingHistory final : public RunHistory {
public:
    explicit CountingHistory(FileLedger& store) : real(store), store_(store) {}
    std::optional<FileLedger::LastDelivery> deliveredFile(const QString& cardID, const QString& relPath) override
    {
        return real.deliveredFile(cardID, relPath);
    }
    void markRunOpen(const QString& jobID, const std::optional<QString>& key, const QString& label,
                     const std::vector<QString>& destinations, qint64 files) override
    {
        real.markRunOpen(jobID, key, label, destinations, files);
        ++opened;
    }
    void closeRun(const QString& jobID, const std::optional<QString>& key) override
    {
        real.closeRun(jobID, key);
        ++closed;
    }
    void recordVisit(const std::optional<QString>& key, const QString& label, const QString& kind,
                     const QString& jobID, const QDateTime& date, qint64 files, qint64 bytes, bool complete,
                     const QString& client, const QString& project, const std::vector<QString>& destinations,
                     const std::vector<CardIndex::DriveSeen>& drives, const QString& machine) override
    {
        real.recordVisit(key, label, kind, jobID, date, files, bytes, complete, client, project, destinations, drives,
                         machine);
        ++visits;
    }
    void recordRunningCheckpoint(const QString& jobID, const QString& cardID,
                                 const std::vector<FileLedger::CheckpointEntry>& rows) override
    {
        real.recordRunningCheckpoint(jobID, cardID, rows);
        // What the store now knows as proven of the card, checkpoints included.
        std::vector<std::pair<QString, qint64>> pairs;
        for (const FileLedger::CheckpointEntry& row : rows)
            pairs.emplace_back(row.relPath, row.size);
        const qint64 known = store_.verifiedFiles(cardID, pairs);
        std::lock_guard guard(lock);
        checkpointBatches.push_back(qint64(rows.size()));
        checkpointRowsKnown.push_back(known);
    }
    void clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardID) override
    {
        real.clearRunningCheckpoint(jobID, cardID);
        ++checkpointsCleared;
    }
    bool recordSession(const QString& cardID, const QString& jobID, const FileLedger::RunSummary& summary,
                       const std::vector<FileLedger::FileRow>& rows) override
    {
        const bool stored = real.recordSession(cardID, jobID, summary, rows);
        std::lock_guard guard(lock);
        sessions.push_back({summary.verdict, rows, stored});
        return stored;
    }
    bool recordRunSession(const QString& cardID, const FileLedger::RunSummary& summary,
                          const std::vector<FileLedger::FileRow>& rows, const MemoraRegister& reg) override
    {
        const bool stored = real.recordRunSession(cardID, summary, rows, reg);
        std::lock_guard guard(lock);
        sessions.push_back({summary.verdict, rows, stored});
        registers.push_back(reg);
        return stored;
    }
    std::vector<MemoraRegister> registers;
    void attachQuickPrints(const QString& jobID, const QString& cardID,
                           const std::vector<FileLedger::FileRow>& rows) override
    {
        real.attachQuickPrints(jobID, cardID, rows);
        std::lock_guard guard(lock);
        printed.push_back(rows);
    }
    void attachStoppedRunPrints(const QString& cardID, const std::vector<FileLedger::FileRow>& rows) override
    {
        real.attachStoppedRunPrints(cardID, rows);
        std::lock_guard guard(lock);
        printed.push_back(rows);
    }
    qint64 storeMediaRows(const QString& jobID, const std::vector<FileLedger::MediaRow>& rows,
                          const QDateTime& recordedAt) override
    {
        // A test may hold the papers' filing here, on its worker.
        if (beforeMediaRows)
            beforeMediaRows();
        const qint64 stored = real.storeMediaRows(jobID, rows, recordedAt);
        std::lock_guard guard(lock);
        mediaRows.push_back(rows);
        return stored;
    }
    std::vector<std::vector<FileLedger::MediaRow>> mediaRows;
    std::function<void()> beforeMediaRows;
    std::vector<std::vector<FileLedger::FileRow>> printedRows()
    {
        std::lock_guard guard(lock);
        return printed;
    }
    std::vector<std::vector<FileLedger::FileRow>> printed;
    struct Stored {
        QString verdict;
        std::vector<FileLedger::FileRow> rows;
        bool stored = false;
    };
    std::vector<qint64> batches()
    {
        std::lock_guard guard(lock);
        return checkpointBatches;
    }
    std::vector<Stored> stored()
    {
        std::lock_guard guard(lock);
        return sessions;
    }
    std::vector<qint64> rowsKnown()
    {
        std::lock_guard guard(lock);
        return checkpointRowsKnown;
    }
    void recordClipCheck(const ScreeningReport& report, const QString& jobID) override
    {
        real.recordClipCheck(report, jobID);
        ++clipChecks;
    }
    LedgerRunHistory real;
    FileLedger& store_;
    std::mutex lock;
    std::vector<qint64> checkpointRowsKnown;
    std::vector<qint64> checkpointBatches;
    std::vector<Stored> sessions;
    std::atomic<int> opened{0}, closed{0}, visits{0}, checkpointsCleared{0}, clipChecks{0};
};

} // namespace tolvane::app::fakes
