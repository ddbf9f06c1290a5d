// Every kind of file the application keeps for itself takes the same road
// whatever stands at its name: a pipe never holds the reader and is set
// aside, a file larger than any of its kind is set aside unread, and a link
// is read through and written through, staying a link.
#include "CardFixtures.h"
#include "RunFakes.h"
#include "app/droplet/DropletLocalMemory.h"
#include "foundation/KeptFile.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "proofs/PendingPaper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

QStringList journalLines()
{
    TPLog::drain();
    QFile f(TPLog::journalPath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            out << QString::fromUtf8(line.mid(blank + 1));
    }
    return out;
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs `body`, which meets a pipe at `pipe`. A reader that opens the pipe
// and waits for a writer would hang the test for ever: after a generous
// while one comes, opens the pipe and goes, which lets such a reader on
// (and the test fail) rather than hang.
bool finishesWithoutAWriter(const QString& pipe, const std::function<void()>& body)
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false, released = false;
    std::thread watch([&] {
        std::unique_lock guard(lock);
        if (changed.wait_for(guard, std::chrono::seconds(30), [&] { return done; }))
            return;
        released = true;
        // Whatever now stands at the pipe's old name or the name it was
        // set aside under.
        for (const QString& at : {pipe, pipe + QStringLiteral(".damaged")}) {
            const int fd = ::open(QFile::encodeName(at).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    });
    body();
    {
        std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    watch.join();
    return !released;
}

// One kind of kept file: where it lies, what a sound one holds, and the
// application's own reading (and writing back, for those it writes) of it.
struct Kind {
    const char* what;
    QString word;        // its journal lines start "<word> unreadable · "
    QString noun;        // "larger than any <noun>"
    QString name;        // its file's name in the case's folder
    QByteArray sound;    // a file of its kind that reads
    // Reads it the application's way in `folder` and writes it back where
    // the application does; true when what `sound` holds was taken.
    std::function<bool(const QString& folder)> use;
    // Where its name stands after use (the card index moves an imported
    // file to another name).
    QString after;
    bool writes = true;
};

class KeptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupportFolder::setPath(dir.path());
    }
    void TearDown() override
    {
        CardIndex::forgetImport();
        CardIndex::setLedgerOverride(nullptr);
        CardIndex::setDirectoryOverride(std::nullopt);
        ledger.reset();
        TPLog::drain();
    }

    std::vector<Kind> kinds()
    {
        PendingPaper owed;
        owed.data.reportNo = QStringLiteral("TP-250305-Card 3");
        owed.data.card = QStringLiteral("Card 3");
        owed.papersOwed = true;
        DropletLocalMemory memory;
        memory.rememberReel(QStringLiteral("C"), 40, QStringLiteral("2026-03-01"));
        return {
            {"settings", QStringLiteral("SETTINGS"), QStringLiteral("settings file"), QStringLiteral("defaults.json"),
             "{\"speed\": 12}\n",
             [](const QString& folder) {
                 UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
                 const bool taken = defaults.integer(QStringLiteral("speed")) == 12;
                 defaults.set(QStringLiteral("fresh"), 1);
                 defaults.flush();
                 return taken;
             },
             QStringLiteral("defaults.json")},
            {"card index", QStringLiteral("CARD INDEX"), QStringLiteral("card index"), QStringLiteral("card-index.json"),
             R"({"version":1,"cards":{"cam:A":{"label":"A001","kind":"sd","sessions":[
               {"jobID":"J1","date":700000000,"destinations":[],"files":1,"bytes":10,"complete":true}]}}})",
             [this](const QString& folder) {
                 ledger = std::make_unique<FileLedger>(folder + QStringLiteral("/ledger.sqlite"));
                 CardIndex::setLedgerOverride(ledger.get());
                 CardIndex::setDirectoryOverride(folder);
                 CardIndex::forgetImport();
                 return CardIndex::card(QStringLiteral("cam:A")).has_value();
             },
             QStringLiteral("card-index.migrated.json"), false},
            {"droplet memory", QStringLiteral("DROPLET memory"), QStringLiteral("memory"), QStringLiteral("day.json"),
             memory.encode(),
             [memory](const QString& folder) {
                 fakes::TeeJournal journal;
                 const bool taken = DropletLocalMemory::load(folder, QStringLiteral("day"), journal) == memory;
                 DropletLocalMemory::save(memory, folder, QStringLiteral("day"), journal);
                 return taken;
             },
             QStringLiteral("day.json")},
            {"owed record", QStringLiteral("PENDING"), QStringLiteral("record"), owed.fileName(), *owed.toJson(),
             [owed](const QString& folder) {
                 const PendingStore store(folder);
                 const std::vector<PendingPaper> loaded = store.loadAll();
                 const bool taken = loaded.size() == 1 && loaded.front().id == owed.id;
                 EXPECT_TRUE(store.save(owed));
                 return taken;
             },
             owed.fileName()},
        };
    }

    QTemporaryDir dir;
    std::unique_ptr<FileLedger> ledger;
};

} // namespace

// A pipe in a kept file's place is met without waiting on a writer, set
// aside as "<name>.damaged" and said; a file larger than any of its kind is
// set aside unread and said, never written over; a link is read through, and
// what it leads to is replaced on the next write while the link stays.
TEST_F(KeptFiles, APipeALinkAndAnOversizedFileInPlaceOfEachKind)
{
    enum class Stand { pipe, link, oversized };
    const struct {
        const char* what;
        Stand stand;
    } cases[] = {{"a pipe", Stand::pipe}, {"a link", Stand::link}, {"a file larger than any", Stand::oversized}};
    int n = 0;
    for (const Kind& kind : kinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in place of the " + kind.what);
            const QString folder = dir.filePath(QStringLiteral("case-%1").arg(++n));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + u'/' + kind.name;
            const QString aside = path + QStringLiteral(".damaged");
            const QString elsewhere = dir.filePath(QStringLiteral("dotfiles-%1/").arg(n)) + kind.name;
            switch (c.stand) {
            case Stand::pipe:
                ASSERT_TRUE(fixtures::makeFifo(path));
                break;
            case Stand::link:
                ASSERT_TRUE(fixtures::writeFile(elsewhere, kind.sound));
                ASSERT_TRUE(fixtures::makeSymlink(elsewhere, path));
                break;
            case Stand::oversized:
                ASSERT_TRUE(fixtures::writeFile(path, kind.sound));
                ASSERT_TRUE(QFile::resize(path, KeptFile::largestFile + 1));
                break;
            }
            const ino_t linkedBefore = inodeOf(elsewhere);
            const qsizetype saidBefore = journalLines().size();
            bool taken = false;
            EXPECT_TRUE(finishesWithoutAWriter(path, [&] { taken = kind.use(folder); }))
                << "the reader waited on the pipe";
            const QStringList said = journalLines().mid(saidBefore).filter(kind.word + QStringLiteral(" unreadable · "));

            if (c.stand == Stand::link) {
                EXPECT_TRUE(taken) << "a link is read through";
                const QString link = folder + u'/' + kind.after;
                EXPECT_EQ(QFileInfo(link).symLinkTarget(), elsewhere) << "the link stays";
                EXPECT_FALSE(QFileInfo::exists(aside));
                if (kind.writes)
                    EXPECT_NE(inodeOf(elsewhere), linkedBefore) << "what it leads to is replaced";
                else
                    EXPECT_EQ(inodeOf(elsewhere), linkedBefore);
                EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
                continue;
            }
            EXPECT_FALSE(taken);
            const QString why = c.stand == Stand::pipe ? QStringLiteral("a pipe stands in its place")
                                                       : QStringLiteral("larger than any ") + kind.noun;
            EXPECT_EQ(said, QStringList{kind.word + QStringLiteral(" unreadable · ") + kind.name
                                        + QStringLiteral(" — set aside as ") + kind.name
                                        + QStringLiteral(".damaged · ") + why});
            struct stat st {};
            const bool setAside = ::lstat(QFile::encodeName(aside).constData(), &st) == 0;
            EXPECT_TRUE(setAside);
            if (!setAside)
                continue;
            if (c.stand == Stand::pipe)
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
            else
                EXPECT_EQ(st.st_size, KeptFile::largestFile + 1) << "every byte kept";
            // Written afresh beside it, as a plain file of its own.
            if (kind.writes)
                EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            else
                EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}
