// UNWRAP on the application's own composition: a GoPro-like card whose takes
// are split into chapters becomes one movie per take on every drive, with
// its lineage in the papers; a STOP during the pass records what landed and
// leaves no session behind, and a STOP while a movie is proven leaves no
// working file on any drive; a card seated again after a stop has the movies
// that had landed re-proven on the drives instead of rewrapped once more;
// with RENAME off the movies keep the camera's names and a second card of
// the same reel and day gets a folder of its own; a drive pulled while the
// pass or the rewritten job works leaves nothing beneath its mount point.
// The one stand-in is the take's rewrap: the machine's own, held where a
// test asks.
#include "ClipMaking.h"
#include "DeckAppFixture.h"
#include "app/deck/HeaderBar.h"
#include "app/words/ReadoutWords.h"
#include "FixtureTool.h"
#include "HeldRewrap.h"
#include "PulledDrive.h"
#include "app/rewrap/RewrapSession.h"
#include "app/rewrap/TakeOnEngine.h"
#include "clipcheck/Screening.h"
#include "copy/FileSystem.h"
#include "papers/ManifestWriter.h"
#include "rewrap/UnwrapEngine.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/HeaderPainters.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

// The drives as the engine writes them, with the staging copy into a rewrap
// session held at its first write until STOP stops the rewrap (or the test
// lets it go): STOP lands while originals are being staged.
class HeldStaging final : public PosixFileSystem {
public:
    int openWrite(const QString& path, bool direct) override { return note(path, PosixFileSystem::openWrite(path, direct)); }
    int openWriteNew(const QString& path, bool direct) override
    {
        return note(path, PosixFileSystem::openWriteNew(path, direct));
    }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        bool hold = false;
        {
            std::lock_guard guard(lock_);
            hold = staging_.count(fd) > 0;
        }
        if (hold) {
            ++held;
            while (!released && !UnwrapEngine::isStopped())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return PosixFileSystem::write(fd, buffer, count);
    }
    int close(int fd) override
    {
        {
            std::lock_guard guard(lock_);
            staging_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }
    std::atomic<int> held{0};
    std::atomic<bool> released{false};

private:
    int note(const QString& path, int fd)
    {
        if (fd >= 0 && path.contains(u'/' + RewrapSession::parentName + u'/')) {
            std::lock_guard guard(lock_);
            staging_.insert(fd);
        }
        return fd;
    }
    std::mutex lock_;
    std::set<int> staging_;
};

// The clip check's reading of the copies (the FFmpeg programs, an outside
// service), standing in: it finds fault with every rewrapped movie it is
// given and with nothing else, as the real check names a broken movie.
class FaultsEveryMovie final : public ClipCheck {
public:
    bool checks() const override { return true; }
    bool canCheck(const QString&, FileRole role) const override { return role == FileRole::video; }
    ScreeningReport run(const ClipCheckOrder& order) override
    {
        ScreeningReport report;
        report.checked = qint64(order.files.size());
        for (const ReportFile& file : order.files) {
            if (!file.landedURL || !file.landedURL->endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive))
                continue;
            ScreeningFinding fault;
            fault.name = file.savedAs;
            fault.note = QStringLiteral("won't decode past 00:00 — the picture breaks there");
            fault.isFault = true;
            fault.key = Screening::clipKey(file);
            fault.sourceURL = file.sourceURL;
            report.findings.push_back(fault);
        }
        return report;
    }
    ScreeningReport openOnly(const std::vector<ReportFile>&) override { return {}; }
    ScanwiseActivity& activity() override { return activity_; }
    void stopAll() override {}

private:
    ScanwiseActivity activity_;
};

class DeckRewrapTest : public DeckAppTest {
protected:
    void SetUp() override
    {
        DeckAppTest::SetUp();
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    void TearDown() override
    {
        rewrap.released = true;
        DeckAppTest::TearDown();
    }
    // The composition with the held rewrap in place of the machine's own.
    std::function<void(ui::DeckApplication::Options&)> withHeldRewrap(
        const std::function<void(ui::DeckApplication::Options&)>& also = {})
    {
        return [this, also](ui::DeckApplication::Options& o) {
            if (also)
                also(o);
            o.rewrap = &rewrap;
        };
    }

    // Two takes, each recorded as two chapters, as a GoPro names them.
    QString goProCard(const QString& name, int seconds = 1, int secondTakeSeconds = 0)
    {
        return unwrapcards::chaptered(root + QStringLiteral("/cards/") + name, seconds, secondTakeSeconds);
    }
    // The renamer's RENAME switch, as a person sets it; a new deck starts
    // with it on.
    void setRename(bool on)
    {
        auto* rename = app->panels().lower()->findChild<QAbstractButton*>(QStringLiteral("renameOn"));
        ASSERT_TRUE(rename);
        if (rename->isChecked() != on)
            rename->click();
        ASSERT_EQ(snapshot().renameOn, on);
    }
    void pressUnwrap()
    {
        app->panels().key(QStringLiteral("UNWRAP"))->click();
        QApplication::processEvents();
    }
    // The phase words the knob showed, in order, each once.
    void watchPhases()
    {
        road().go.observe([this] {
            const QString word = road().go.phaseWord();
            if (!word.isEmpty() && (phases.isEmpty() || phases.last() != word))
                phases << word;
        });
    }
    static QStringList namesBelow(const QString& folder)
    {
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }
    static bool sessionLeft(const QString& drive)
    {
        const QDir parent(drive + u'/' + RewrapSession::parentName);
        return parent.exists() && !parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }
    static QString papersText(const QString& drive)
    {
        QString text;
        QDirIterator it(drive, {QStringLiteral("*.txt"), QStringLiteral("*.html"), QStringLiteral("*.csv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // The text of the run's PDF report on a drive; a null text when the
    // machine cannot read PDFs.
    static QString pdfText(const QString& drive)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return {};
        QDirIterator it(drive, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        QString text(QStringLiteral(""));
        while (it.hasNext()) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {it.next(), QStringLiteral("-")});
            p.waitForFinished(30000);
            text += QString::fromUtf8(p.readAllStandardOutput());
        }
        return text;
    }
    // A camcorder's card: one recording as a transport stream (H.264 with
    // AC-3 sound), which is rewrapped straight from the card into COPY 1's
    // folder.
    QString transportStreamCard(const QString& name)
    {
        return unwrapcards::transportStream(root + QStringLiteral("/cards/") + name);
    }
    // The files a rewrap works with while it runs, anywhere below a folder.
    static QStringList workingFilesBelow(const QString& folder)
    {
        return namesBelow(folder).filter(
            QRegularExpression(QStringLiteral("(\\.tolv|\\.syncsrc\\.mov|\\.syncfix\\.mov)$")));
    }
    QString rewrapJournal() { return journalWith(QStringLiteral("REWRAP")).join(u'\n'); }
    // The movies of a run by the journal's word, each told as landed by the
    // run's rewrap, with what it was made of: a GoPro take's two chapters,
    // or a camcorder's recording.
    static std::map<QString, ToldAs> landedMovies(const QStringList& journal)
    {
        std::map<QString, ToldAs> told;
        for (const QString& line : journal.filter(QStringLiteral("REWRAP CHECKED · "))) {
            const QString take = line.section(QStringLiteral("REWRAP CHECKED · "), 1).section(QStringLiteral(" → "), 0, 0);
            const QString movie = line.section(QStringLiteral(" → "), 1).section(QStringLiteral(" · "), 0, 0);
            told[movie] = {landedByTheRewrap,
                           take.startsWith(QStringLiteral("GX"))
                               ? QStringList{take + QStringLiteral(".MP4"), QStringLiteral("GX02") + take.mid(4) + QStringLiteral(".MP4")}
                               : QStringList{QStringLiteral("00000.MTS")}};
        }
        return told;
    }
    // Those movies and, beside them on a drive, the clips the rewrap leaves
    // as they are, told as copied.
    static std::map<QString, ToldAs> withCopiedClips(std::map<QString, ToldAs> told, const QString& drive)
    {
        for (const auto& [rel, hash] : deliveredBytes(drive))
            if (!rel.endsWith(QStringLiteral(".mov")))
                told[QFileInfo(rel).fileName()] = {};
        return told;
    }

    HeldRewrap rewrap;
    FaultsEveryMovie movieCheck; // outlives the deck that reads with it
    QStringList phases;
};

TEST_F(DeckRewrapTest, EachChapteredTakeReachesEveryDriveAsOneMovieWithItsLineage)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    const QString card = goProCard(QStringLiteral("GOPRO_A"));
    seatCardAndDrives(card, one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    watchPhases();

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << phases.join(u',').toStdString() << "\n" << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_EQ(road().go.state(), GoState::done) << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();

    EXPECT_TRUE(phases.contains(QStringLiteral("CHECKING EARLIER DELIVERY"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("STAGING ORIGINALS"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("REWRAPPING 2/2"))) << phases.join(u',').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP CHECKED · ")).size(), 2);
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP · 2/2 takes checked")).size(), 1);

    // The movies carry the deck's names (RENAME is on, as a new deck starts).
    const QStringList checked = journalWith(QStringLiteral("REWRAP CHECKED · "));
    QStringList movies;
    for (const QString& line : checked)
        movies << line.section(QStringLiteral(" → "), 1).section(QStringLiteral(" · "), 0, 0);
    ASSERT_EQ(movies.size(), 2) << checked.join(u'\n').toStdString();
    for (const QString& drive : {one, two}) {
        const QStringList names = namesBelow(drive);
        for (const QString& movie : movies)
            EXPECT_TRUE(names.contains(movie)) << movie.toStdString() << " in " << names.join(u' ').toStdString();
        // The chapters went into the movies; none is delivered as well.
        EXPECT_TRUE(names.filter(QStringLiteral(".MP4"), Qt::CaseInsensitive).isEmpty()) << names.join(u' ').toStdString();
        EXPECT_FALSE(sessionLeft(drive));
        // The receipt gives each movie's lineage: the chapters it was made of.
        const QString receipt = papersText(drive);
        EXPECT_TRUE(receipt.contains(QStringLiteral("reassembled from the card's own sections"))) << receipt.toStdString();
        for (const char* chapter : {"GX010001.MP4", "GX020001.MP4", "GX010002.MP4", "GX020002.MP4"})
            EXPECT_TRUE(receipt.contains(QString::fromLatin1(chapter))) << chapter;
    }
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP · session folder cleared")).size(), 1);
}

// UNWRAP on, both drives there all along: every movie the run delivers is
// put on the drives by the run's own rewrap before its copy reads it back
// (a chaptered take's movie landed on both drives, a camcorder recording's
// made in COPY 1's folder and landed on COPY 2). Every paper on every drive
// tells those movies as this run's, landed by its rewrap, never as copies
// already there; a clip the rewrap leaves as it is is told as copied.
TEST_F(DeckRewrapTest, EveryPaperTellsTheMoviesTheRunsRewrapLandedAsItsOwn)
{
    const struct {
        const char* what;
        std::function<QString(const QString&)> card;
        size_t movies;
    } cards[] = {
        {"chaptered takes, each landed on both drives", [this](const QString& at) { return goProCard(at); }, 2},
        {"a camcorder's recording made on COPY 1 and landed on COPY 2, beside a clip",
         [this](const QString& at) { return unwrapcards::camcorder(root + QStringLiteral("/cards/") + at); }, 1},
    };
    int n = 0;
    for (const auto& c : cards) {
        SCOPED_TRACE(c.what);
        app.reset();
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        build();
        const QString one = makeDrive(QStringLiteral("SHUTTLE") + QString::number(n));
        const QString two = makeDrive(QStringLiteral("VAULT") + QString::number(n));
        seatCardAndDrives(c.card(QStringLiteral("LANDED") + QString::number(n++)), one, two);
        pressUnwrap();
        ASSERT_TRUE(road().unwrapOn);
        const qsizetype before = journalWith(QString()).size();
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil(
            [&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
            << rewrapJournal().toStdString();
        ASSERT_EQ(road().go.state(), GoState::done) << rewrapJournal().toStdString();
        const QStringList journal = journalWith(QString()).mid(before);
        EXPECT_FALSE(journal.filter(QStringLiteral("REWRAP LANDED · ")).isEmpty()) << rewrapJournal().toStdString();
        EXPECT_TRUE(journal.filter(QStringLiteral("not clean")).isEmpty()) << rewrapJournal().toStdString();
        const std::map<QString, ToldAs> told = landedMovies(journal);
        ASSERT_EQ(told.size(), c.movies) << rewrapJournal().toStdString();
        for (const QString& drive : {one, two})
            expectEveryFileOnItsPapers(drive, withCopiedClips(told, drive));
    }
}

// RENAME on, UNWRAP on: a folder that holds a take's movie and a clip the
// rewrap leaves as it is, delivered with its sidecar, gives the range of
// its delivered names as a plain folder's reads ("A001–A004"), on the PDF
// report, the HTML page and the text record: the changing part of the
// names, not two whole names and a stray "+".
TEST_F(DeckRewrapTest, AFoldersRangeOfAMovieAndAClipWithItsSidecarReadsAsAPlainFoldersRange)
{
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    build();
    ASSERT_TRUE(snapshot().renameOn);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    const QString card = root + QStringLiteral("/cards/GOPRO_RANGE");
    const QString folder = card + QStringLiteral("/DCIM/100GOPRO");
    QDir().mkpath(folder);
    for (const char* file : {"GX010001.MP4", "GX020001.MP4", "GX010003.MP4"})
        ASSERT_TRUE(testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), 1));
    // The camera's thumbnail beside the single take.
    QFile thumbnail(folder + QStringLiteral("/GX010003.THM"));
    ASSERT_TRUE(thumbnail.open(QIODevice::WriteOnly));
    thumbnail.write(QByteArray(512, 't'));
    thumbnail.close();
    seatCardAndDrives(card, one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << rewrapJournal().toStdString();
    ASSERT_EQ(road().go.state(), GoState::done) << rewrapJournal().toStdString();

    for (const QString& drive : {one, two}) {
        SCOPED_TRACE(drive.toStdString());
        // The folder holds the movie and the clip with its sidecar.
        QStringList media;
        const QStringList names = namesBelow(drive);
        for (const QString& name : names)
            if (name.endsWith(QStringLiteral(".mov")) || name.endsWith(QStringLiteral(".MP4")))
                media << name;
        ASSERT_EQ(media.size(), 2) << names.join(u' ').toStdString();
        ASSERT_EQ(names.filter(QStringLiteral(".THM")).size(), 1) << names.join(u' ').toStdString();
        media.sort();
        const QString range = media.first().section(u'_', 0, 0) + QStringLiteral("–") + media.last().section(u'_', 0, 0);
        const DrivePapers papers = papersOn(drive);
        ASSERT_EQ(papers.pages.size(), 1);
        ASSERT_EQ(papers.records.size(), 1);
        QStringList read{papers.pages.front(), papers.records.front()};
        if (!pdfText(drive).isNull()) {
            ASSERT_EQ(papers.pdfs.size(), 1);
            read << papers.pdfs.front();
        }
        for (const QString& paper : read) {
            // The folder's line: its items, its size and its range.
            const QString line = lineWith(paper, {QStringLiteral(" items · ")});
            EXPECT_TRUE(line.contains(QStringLiteral(" · ") + range)) << line.toStdString() << "\n" << paper.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("_12-"))) << line.toStdString();
            EXPECT_FALSE(line.contains(u'+')) << line.toStdString();
        }
    }
}

// Two chaptered takes and a single take, UNWRAP on: the well lists one row
// per take before GO and after it, and after the run every row carries its
// mark and the name its take went out as, the two movies and the single
// take's clip, as the header counts three files.
TEST_F(DeckRewrapTest, TheWellListsEachTakeOnceAndMarksAndNamesItAsItWentOut)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    const QString card = goProCard(QStringLiteral("GOPRO_W"));
    ASSERT_TRUE(testsupport::makeClip(card + QStringLiteral("/DCIM/100GOPRO/GX010003.MP4"), 1));
    seatCardAndDrives(card, one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    ui::WellView& well = *app->panels().well();
    const auto rowNames = [&] {
        QStringList names;
        for (const auto& row : well.listing().rows)
            names << row.clip.name;
        return names;
    };
    const QStringList takes{QStringLiteral("GX010001 · 2 parts joined"), QStringLiteral("GX010002 · 2 parts joined"),
                            QStringLiteral("GX010003")};
    ASSERT_TRUE(pumpUntil([&] { return rowNames() == takes; }, 60)) << rowNames().join(u'|').toStdString();

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << rewrapJournal().toStdString();
    ASSERT_EQ(road().go.state(), GoState::done) << rewrapJournal().toStdString();
    ASSERT_EQ(journalWith(QStringLiteral("REWRAP CHECKED · ")).size(), 2) << rewrapJournal().toStdString();
    spinFor(300);
    const deck::HeaderBar& bar = app->panels().headerPane()->bar();
    EXPECT_EQ(bar.totalFiles, 3);
    EXPECT_EQ(bar.verifiedCount, 3);

    // Every take's row: verified, named as delivered on both drives, the
    // chaptered takes as their movies.
    EXPECT_EQ(rowNames(), takes);
    const QStringList delivered = namesBelow(one);
    QStringList named;
    for (const auto& row : well.listing().rows) {
        SCOPED_TRACE(row.clip.name.toStdString());
        EXPECT_TRUE(well.marks().verified.contains(row.clip.id));
        EXPECT_FALSE(well.marks().flagged.contains(row.clip.id));
        const QString name = well.marks().plannedNames.value(row.clip.id);
        EXPECT_TRUE(delivered.contains(name)) << name.toStdString() << " among " << delivered.join(u' ').toStdString();
        EXPECT_TRUE(namesBelow(two).contains(name)) << name.toStdString();
        named << name.section(u'.', -1).toLower();
    }
    EXPECT_EQ(named, (QStringList{QStringLiteral("mov"), QStringLiteral("mov"), QStringLiteral("mp4")}));
    EXPECT_FALSE(well.listing().activeIndex);
    EXPECT_TRUE(well.listing().banner.isEmpty()) << well.listing().banner.toStdString();

    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(evidence);
    EXPECT_TRUE(app->window().grab().save(evidence + QStringLiteral("/unwrapped-takes-deck.png")));
}

// UNWRAP on, and the clip check names both movies: each chaptered take's
// row carries the QC mark its movie earned, the single take's row none, and
// the well's QC line counts the two.
TEST_F(DeckRewrapTest, ATakesRowCarriesTheQcMarkOfItsMovie)
{
    build([&](ui::DeckApplication::Options& o) { o.clipCheck = &movieCheck; });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString card = goProCard(QStringLiteral("GOPRO_Q"));
    ASSERT_TRUE(testsupport::makeClip(card + QStringLiteral("/DCIM/100GOPRO/GX010003.MP4"), 1));
    seatCardAndDrives(card, one, QString());
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.screening.get() && road().run.papersFiled.get() && poolIdle(); }, 180))
        << rewrapJournal().toStdString();
    ASSERT_EQ(road().run.screening.get()->findings.size(), 2u);
    ui::WellView& well = *app->panels().well();
    ASSERT_TRUE(pumpUntil([&] { return well.listing().banner.startsWith(QStringLiteral("QC · 2 CLIPS MAY HAVE ISSUES")); }))
        << well.listing().banner.toStdString();
    ASSERT_EQ(well.listing().rows.size(), 3u);
    for (const auto& row : well.listing().rows) {
        SCOPED_TRACE(row.clip.name.toStdString());
        EXPECT_EQ(well.marks().clipCheck.contains(row.clip.id), row.clip.name.endsWith(QStringLiteral("parts joined")));
    }
}

TEST_F(DeckRewrapTest, AStopDuringThePassRecordsAStoppedRunAndLeavesNoSession)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_B"), 4), one, two);
    pressUnwrap();
    bool stopped = false;
    road().go.observe([this, &stopped] {
        if (!stopped && road().go.phaseWord().startsWith(QStringLiteral("REWRAPPING"))) {
            stopped = true;
            QMetaObject::invokeMethod(app.get(), [this] { app->perform(AppCommand::stop); }, Qt::QueuedConnection);
        }
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return stopped; }, 120));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_FALSE(road().rewrapSessionFolder());
    for (const QString& drive : {one, two})
        EXPECT_FALSE(sessionLeft(drive)) << namesBelow(drive).join(u' ').toStdString();
    // A take the STOP ended says so, whatever its programs left behind.
    for (const QString& line : journalWith(QStringLiteral("REWRAP FAIL · ")))
        EXPECT_TRUE(line.contains(QStringLiteral(" · stopped by user — "))) << line.toStdString();
}

// STOP while the chapters are staged on COPY 1: the deck and the journal
// tell a stop, no take is told as failed for want of originals it was never
// given, and no manifest on any drive lists a file the drive does not hold.
TEST_F(DeckRewrapTest, AStopWhileOriginalsAreStagedIsToldAsAStopAndNoPaperListsWhatNeverLanded)
{
    auto drives = std::make_shared<HeldStaging>();
    build([this, drives](ui::DeckApplication::Options& o) {
        CopyEngineOptions options = engineOptions();
        options.fileSystem = drives;
        o.engine = LocalCopyEngine::create(options);
    });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_S")), one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return drives->held > 0; }, 120)) << rewrapJournal().toStdString();
    ASSERT_EQ(road().go.phaseWord(), QStringLiteral("STAGING ORIGINALS"));
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));
    drives->released = true;

    // Told as a stop, on the deck and in the journal; nothing failed.
    EXPECT_EQ(road().go.state(), GoState::armed);
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("UNWRAP STOPPED — NOTHING WAS COPIED")))
        << noticesSeen.join(u'|').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 0 rewrap(s)")).size(), 1)
        << rewrapJournal().toStdString();
    EXPECT_TRUE(journalWith(QStringLiteral("REWRAP FAIL")).isEmpty()) << rewrapJournal().toStdString();
    EXPECT_TRUE(journalWith(QStringLiteral("REWRAP CHECKED")).isEmpty()) << rewrapJournal().toStdString();

    // Whatever paper a drive holds names only files the drive holds.
    for (const QString& drive : {one, two}) {
        EXPECT_FALSE(sessionLeft(drive)) << namesBelow(drive).join(u' ').toStdString();
        for (const QString& rel : filesBelow(drive)) {
            if (!ManifestWriter::isManifestName(QFileInfo(rel).fileName()))
                continue;
            QFile paper(drive + u'/' + rel);
            ASSERT_TRUE(paper.open(QIODevice::ReadOnly));
            const auto parsed = ManifestWriter::parse(QString::fromUtf8(paper.readAll()));
            ASSERT_TRUE(parsed) << rel.toStdString();
            const QString folder = QFileInfo(drive + u'/' + rel).path();
            for (const ManifestWriter::ManifestEntry& entry : parsed->entries)
                EXPECT_TRUE(QFileInfo::exists(folder + u'/' + entry.delivered))
                    << rel.toStdString() << " lists " << entry.delivered.toStdString() << " as delivered; the drive holds "
                    << filesBelow(drive).join(u' ').toStdString();
        }
    }
}

// With RENAME on the card is organised and named by the deck; with it off
// the card keeps its names and takes its folder only while that folder holds
// nothing but its own files, the movie that landed among them.
class DeckRewrapResumeTest : public DeckRewrapTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Rename, DeckRewrapResumeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_P(DeckRewrapResumeTest, AfterAStopTheMoviesThatLandedAreReprovenNotRewrappedAgain)
{
    build(withHeldRewrap(cardsOnTheirOwnVolumes(true)));
    setRename(GetParam());
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    // The second take waits for STOP: the first one's movie lands meanwhile.
    rewrap.holdTake = 1;
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_C")), one, two);
    pressUnwrap();
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("REWRAP LANDED · ")).isEmpty(); }, 180))
        << rewrapJournal().toStdString();
    EXPECT_EQ(rewrap.held, 1);
    app->perform(AppCommand::stop);
    rewrap.holdTake = -1;
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP FAIL · GX010002 · stopped by user")).size(), 1)
        << rewrapJournal().toStdString();
    ASSERT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 1 rewrap(s)")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("LEDGER · stopped run remembered")).isEmpty(); }));
    const QString landed = journalWith(QStringLiteral("REWRAP LANDED · ")).first().section(QStringLiteral(" · "), 1, 1);

    // GO again on the same card: the landed movie is found on both drives
    // with the size and digest the card history holds, and only the other
    // take is rewrapped.
    watchPhases();
    const qsizetype checkedBefore = journalWith(QStringLiteral("REWRAP CHECKED · ")).size();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << phases.join(u',').toStdString();
    EXPECT_EQ(road().go.state(), GoState::done) << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP RESUME · ") + landed
                          + QStringLiteral(" already delivered — re-proven on 2 drive(s), bypassed")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("REWRAPPING 1/1"))) << phases.join(u',').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP CHECKED · ")).size(), checkedBefore + 1)
        << "only the take that had not landed: " << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    for (const QString& drive : {one, two}) {
        const QStringList names = namesBelow(drive);
        EXPECT_EQ(names.filter(QStringLiteral(".mov"), Qt::CaseInsensitive).size(), 2) << names.join(u' ').toStdString();
        EXPECT_TRUE(names.filter(QStringLiteral(".MP4"), Qt::CaseInsensitive).isEmpty()) << names.join(u' ').toStdString();
        // The report names the parts left out and why.
        const QString report = pdfText(drive);
        if (!report.isNull())
        {
            // The movie an earlier run landed is the card's own: no stray
            // file, nothing needing attention.
            EXPECT_TRUE(report.contains(QStringLiteral("already delivered as"))) << report.toStdString();
            EXPECT_FALSE(report.contains(QStringLiteral("not written by this run"))) << report.toStdString();
            EXPECT_FALSE(report.contains(QStringLiteral("NEEDS ATTENTION"))) << report.toStdString();
        }
    }
}

// STOP while a camcorder's transport stream is proven: its movie, made
// straight into COPY 1's folder, never takes its name, the take ends as
// stopped by user, and no working file of the rewrap stays on any drive.
TEST_F(DeckRewrapTest, AStopWhileATransportStreamIsProvenLeavesNoWorkingFileOnAnyDrive)
{
    build(withHeldRewrap());
    rewrap.holdProof = true;
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(transportStreamCard(QStringLiteral("AVCHD_A")), one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return rewrap.held == 1; }, 180)) << rewrapJournal().toStdString();
    // The movie is being proven: its temp lies in COPY 1's folder.
    ASSERT_EQ(workingFilesBelow(one).size(), 1) << namesBelow(one).join(u' ').toStdString();
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));

    EXPECT_EQ(journalWith(QStringLiteral("REWRAP FAIL · 00000 · stopped by user — its ORIGINAL is delivered instead"))
                  .size(),
              1)
        << rewrapJournal().toStdString();
    EXPECT_TRUE(journalWith(QStringLiteral("REWRAP CHECKED")).isEmpty()) << rewrapJournal().toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 0 rewrap(s)")).size(), 1)
        << rewrapJournal().toStdString();
    for (const QString& drive : {one, two}) {
        EXPECT_EQ(workingFilesBelow(drive), QStringList()) << drive.toStdString();
        EXPECT_TRUE(namesBelow(drive).filter(QStringLiteral(".mov"), Qt::CaseInsensitive).isEmpty())
            << namesBelow(drive).join(u' ').toStdString();
        EXPECT_FALSE(sessionLeft(drive));
    }
}

// Two cards of the same reel and day, RENAME off: the first copied as it is,
// the second with UNWRAP on. The second keeps the camera's names (each
// movie named as its take's first chapter) and lands in a folder of its
// own, as it would without UNWRAP, and its report counts only what it
// delivered.
TEST_F(DeckRewrapTest, WithRenameOffASecondCardOfTheSameReelAndDayKeepsItsNamesInAFolderOfItsOwn)
{
    build();
    settings->set(QStringLiteral("reportMode"), QStringLiteral("html"));
    setRename(false);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 1 << 20), one, QString());
    ASSERT_FALSE(road().unwrapOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil(
        [&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_EQ(road().go.state(), GoState::done);
    const QStringList first = filesBelow(one).filter(QStringLiteral("/PRIVATE/M4ROOT/CLIP/"));
    ASSERT_EQ(first.size(), 3) << filesBelow(one).join(u' ').toStdString();
    const QString firstFolder = first.front().section(QStringLiteral("/PRIVATE/"), 0, 0);

    app->loadSource({goProCard(QStringLiteral("A002"), 1, 2)});
    ASSERT_TRUE(pumpUntil([&] {
        return road().card && road().card->rootURL && road().card->rootURL->endsWith(QStringLiteral("/A002"))
               && !cardRoad().scanning;
    }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed && poolIdle(); }));
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    app->perform(AppCommand::go);
    // The first run's papers are filed already: this run's end is known by
    // its rewrapped job's line first.
    ASSERT_TRUE(pumpUntil([&] {
        return !journalWith(QStringLiteral("REWRAP · 2/2 takes checked")).isEmpty() && road().go.state() != GoState::running
               && road().run.papersFiled.get() && poolIdle();
    })) << rewrapJournal().toStdString();
    EXPECT_EQ(road().go.state(), GoState::done) << rewrapJournal().toStdString();

    EXPECT_EQ(road().folderSteppedAside, QStringLiteral(" · 2"));
    EXPECT_EQ(filesBelow(one).filter(QStringLiteral(".mov")),
              (QStringList{firstFolder + QStringLiteral(" · 2/DCIM/100GOPRO/GX010001.mov"),
                           firstFolder + QStringLiteral(" · 2/DCIM/100GOPRO/GX010002.mov")}))
        << filesBelow(one).join(u' ').toStdString();
    EXPECT_TRUE(filesBelow(one).filter(QStringLiteral(".MP4")).filter(QStringLiteral("/DCIM/")).isEmpty());
    EXPECT_EQ(filesBelow(one).filter(QStringLiteral("/PRIVATE/M4ROOT/CLIP/")), first);

    ASSERT_TRUE(road().run.reportURL.get());
    QFile page(*road().run.reportURL.get());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << road().run.reportURL.get()->toStdString();
    const QString report = QString::fromUtf8(page.readAll());
    EXPECT_FALSE(report.contains(QStringLiteral("not written by this run")));
    EXPECT_FALSE(report.contains(QStringLiteral("NEED ATTENTION"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("NEEDS ATTENTION")));
}

// A take the rewrap refuses is delivered as the originals: every file
// verifies on every drive, the source is still held, and the deck and the
// papers say that a take went out as its originals, with its rows marked,
// instead of telling of files that did not verify. Every word of the run
// agrees: the source is a folder, so the originals are what is kept; the
// header's words fit its column whole and the banner's instruction is never
// the part cut. With RENAME on, the take's chapters keep adjacent numbers.
TEST_F(DeckRewrapTest, ATakeTheRewrapRefusesHoldsTheCardAndIsToldAsThatNotAsACopyThatDidNotVerify)
{
    build(withHeldRewrap());
    rewrap.refuseTake = 0;
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_R")), one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    ASSERT_TRUE(snapshot().renameOn);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << rewrapJournal().toStdString();
    const QStringList refused = journalWith(QStringLiteral("REWRAP FAIL · "));
    ASSERT_EQ(refused.size(), 1) << rewrapJournal().toStdString();
    const QString take = refused.front().section(QStringLiteral(" · "), 1, 1);

    // Every file verified, and the card is not cleared.
    const deck::HeaderBar& bar = app->panels().headerPane()->bar();
    ASSERT_GT(bar.totalFiles, 0);
    EXPECT_EQ(bar.verifiedCount, bar.totalFiles);
    EXPECT_EQ(bar.flaggedCount, 0);
    EXPECT_EQ(road().run.verdict.get(), std::optional(RunVerdict::didNotVerify));
    EXPECT_EQ(road().go.state(), GoState::error);
    EXPECT_FALSE(snapshot().runSafe());

    // The deck says what holds the source, and marks the take's rows.
    spinFor(300);
    ASSERT_TRUE(road().seats.card && !road().seats.card->isCameraMedia) << "the source is a folder, not a camera card";
    const deck::StatusColumn status = deck::statusColumn(bar, time.now());
    ui::instruments::DeckHeader& header = *app->panels().headerPane();
    const struct {
        const char* where;
        QString shown;
        QString said;
    } words[] = {
        {"the header's headline", status.headline, QStringLiteral("KEEP THE ORIGINALS")},
        {"the header's line above it", status.chipLine,
         QStringLiteral("%1 OF %1 VERIFIED  ·  A TAKE NOT REWRAPPED").arg(bar.totalFiles)},
        {"the LCD strip", deck::stripText(deck::lcdStrip(bar).left), QStringLiteral("A TAKE WENT OUT AS ITS ORIGINALS")},
        {"the well's banner", app->panels().well()->listing().banner,
         QStringLiteral("A TAKE WENT OUT AS ITS ORIGINALS — SEE THE REPORT")},
    };
    for (const auto& w : words) {
        EXPECT_EQ(w.shown, w.said) << w.where;
        EXPECT_FALSE(w.shown.contains(QStringLiteral("FLAGGED"))) << w.where;
    }
    EXPECT_LE(deck::ReadoutWords::characterCount(words[2].shown), deck::ReadoutWords::budget);
    // Drawn whole in the status column of the real window, not cut.
    EXPECT_TRUE(ui::instruments::plainChipWhole(status, ui::instruments::DeckHeader::statusBox(header.size()).width(), &header))
        << status.headline.toStdString() << " / " << status.chipLine.toStdString();
    ui::WellView& well = *app->panels().well();
    QStringList marked, expected;
    for (const auto& row : well.listing().rows) {
        if (well.marks().refused.contains(row.clip.id))
            marked << row.clip.name;
        if (row.clip.name.endsWith(take.right(4) + QStringLiteral(".MP4")))
            expected << row.clip.name;
    }
    EXPECT_EQ(expected.size(), 2) << take.toStdString();
    EXPECT_EQ(marked, expected);
    // The refused take's rows name what they went out as.
    const auto names = well.marks().plannedNames;
    QStringList named;
    for (const QUuid& id : well.marks().refused)
        named << names.value(id).left(4);
    named.sort();
    EXPECT_EQ(named, (QStringList{QStringLiteral("A001"), QStringLiteral("A002")}));
    // The feeds write the well's marks too: handed marks anew by them, the
    // take's rows keep their flag, their names and the banner.
    const QSet<QUuid> refusedRows = well.marks().refused;
    well.setMarks(ui::WellMarks{});
    road().run.refusedFileIDs.assign(road().run.refusedFileIDs.get());
    spinFor(300);
    EXPECT_EQ(well.marks().refused, refusedRows);
    EXPECT_EQ(well.marks().plannedNames, names);
    EXPECT_EQ(well.listing().banner, QStringLiteral("A TAKE WENT OUT AS ITS ORIGINALS — SEE THE REPORT"));

    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(evidence);
    EXPECT_TRUE(app->window().grab().save(evidence + QStringLiteral("/refused-rewrap-deck.png")));

    // The seal's journal line says it in the papers' words.
    const QStringList seal = journalWith(QStringLiteral("SEAL "));
    ASSERT_EQ(seal.size(), 1);
    EXPECT_TRUE(seal.front().endsWith(QStringLiteral(" · KEEP THE ORIGINALS — COPY VERIFIED, A TAKE NOT REWRAPPED")))
        << seal.front().toStdString();

    // The papers: the copy verified, the card is kept, and why.
    for (const QString& drive : {one, two}) {
        EXPECT_EQ(namesBelow(drive).filter(QStringLiteral(".MP4"), Qt::CaseInsensitive).size(), 2)
            << namesBelow(drive).join(u' ').toStdString();
        // RENAME on: the refused take's chapters land under adjacent
        // numbers, the rewrapped movie after them.
        QStringList chapters, movies;
        for (const QString& name : namesBelow(drive)) {
            if (name.endsWith(QStringLiteral(".MP4"), Qt::CaseInsensitive))
                chapters << name.section(u'_', 0, 0);
            else if (name.endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive))
                movies << name.section(u'_', 0, 0);
        }
        chapters.sort();
        EXPECT_EQ(chapters, (QStringList{QStringLiteral("A001"), QStringLiteral("A002")}))
            << namesBelow(drive).join(u' ').toStdString();
        EXPECT_EQ(movies, QStringList{QStringLiteral("A003")}) << namesBelow(drive).join(u' ').toStdString();
        const QString report = pdfText(drive);
        if (report.isNull())
            continue;
        // The banner leads with its instruction, whole, and the words after
        // it are what the page may cut; the folder's originals are kept.
        EXPECT_TRUE(report.contains(QStringLiteral("FOLDER GOPRO_R — KEEP THE ORIGINALS — "))) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("KEEP THIS CARD"))) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("INCOMPLETE · DID NOT VERIFY"))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("couldn't be rewrapped"))) << report.toStdString();
        QFile out(evidence + QStringLiteral("/refused-rewrap-report-") + QFileInfo(drive).fileName() + QStringLiteral(".txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(report.toUtf8());
    }
}

} // namespace


namespace {

using DeckRewrapPulledTest = PulledDriveTest<DeckRewrapTest>;

// A drive pulled at a moment of an UNWRAP run, on two real drives: while
// the chapters are staged on COPY 1, while the takes' movies are proven
// there, or while the rewritten job copies the movies. Nothing lands beneath
// the empty mount point (no session folder, no take folder, no movie, no
// manifest), no session is left on the drive that stayed, and the deck tells
// a stop (or, had the run reached its verdict, the papers owed).
TEST_F(DeckRewrapPulledTest, ADrivePulledAtAnyMomentOfAnUnwrapRunLeavesNothingBeneathItsMountPoint)
{
    enum class Hold { staging, proof, rewrittenCopy };
    struct UnwrapMoment {
        const char* what;
        int pulled; // COPY 1 or COPY 2
        Hold hold;
    };
    const std::vector<UnwrapMoment> moments = {
        {"COPY 1, while its originals are staged", 1, Hold::staging},
        {"COPY 2, while the originals are staged", 2, Hold::staging},
        {"COPY 1, while the takes' movies are proven on it", 1, Hold::proof},
        {"COPY 2, while the takes' movies are proven", 2, Hold::proof},
        {"COPY 1, while the rewritten job reads its movies from it", 1, Hold::rewrittenCopy},
        {"COPY 2, while the rewritten job copies the movies to it", 2, Hold::rewrittenCopy},
    };
    for (const UnwrapMoment& moment : moments) {
        SCOPED_TRACE(moment.what);
        // Room for what UNWRAP keeps free on COPY 1 beside the staged chapters.
        RoundDrives drives(freshRound(), mounts, QStringLiteral("1G"));
        ASSERT_TRUE(drives.ok()) << "no loop device here";
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        rewrap.released = false;
        rewrap.held = 0;
        // Every take waits as its movie's proof begins: both takes are
        // rewrapped at once on any machine, so both wait.
        rewrap.holdProof = moment.hold == Hold::proof;
        std::shared_ptr<testdrives::HeldDrive> gate;
        if (moment.hold == Hold::staging)
            gate = std::make_shared<testdrives::HeldDrive>(drives.shuttle.mountPoint, testdrives::HeldDrive::At::copy,
                                                           RewrapSession::parentName);
        else if (moment.hold == Hold::rewrittenCopy)
            gate = std::make_shared<testdrives::HeldDrive>(drives.copy(moment.pulled).mountPoint,
                                                           testdrives::HeldDrive::At::readBack, QStringLiteral(".mov"));
        const auto done = qScopeGuard([&] {
            if (gate)
                gate->release();
            rewrap.released = true;
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        build(withHeldRewrap(heldEngine(gate)));
        drives.mountBoth();
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        // A card of its own: the card history remembers the earlier rounds' cards.
        seatCardAndDrives(goProCard(QStringLiteral("GOPRO_P") + QString::number(round())), drives.shuttle.mountPoint,
                          drives.vault.mountPoint);
        pressUnwrap();
        ASSERT_TRUE(road().unwrapOn);

        app->perform(AppCommand::go);
        const auto showing = [this](const QString& word) { return road().go.phaseWord().startsWith(word); };
        switch (moment.hold) {
        case Hold::staging:
            ASSERT_NO_FATAL_FAILURE(pullAtGate(
                drives, moment.pulled, [&] { return gate->held(); },
                [&] { return showing(QStringLiteral("STAGING ORIGINALS")); }, [&] { gate->release(); }));
            break;
        case Hold::proof:
            // The knob's word moves on to REWRAPPING as a take ends: while
            // both wait at their proof, the pass is what shows the moment.
            ASSERT_NO_FATAL_FAILURE(pullAtGate(
                drives, moment.pulled, [&] { return rewrap.held == 2; }, [&] { return road().rewrapActive; },
                [&] { rewrap.released = true; }));
            break;
        case Hold::rewrittenCopy:
            ASSERT_NO_FATAL_FAILURE(pullAtGate(
                drives, moment.pulled, [&] { return gate->held(); },
                [&] { return !road().rewrapActive && showing(QStringLiteral("COPYING")); }, [&] { gate->release(); }));
            break;
        }
        ASSERT_NO_FATAL_FAILURE(settle(drives));

        expectNothingBeneath(drives, moment.pulled);
        const QString stayed = drives.copy(3 - moment.pulled).mountPoint;
        EXPECT_FALSE(sessionLeft(stayed)) << namesBelow(stayed).join(u' ').toStdString();
        const QString gone = moment.pulled == 1 ? QStringLiteral("SHUTTLE") : QStringLiteral("VAULT");
        if (road().run.verdict.get()) {
            EXPECT_EQ(road().owedDrives.names(), std::vector<QString>{gone});
            EXPECT_TRUE(journalSays(QStringLiteral("REPORT owed · ") + gone)) << roundJournal().toStdString();
        } else {
            EXPECT_TRUE(noticesSeen.contains(gone + QStringLiteral(" REMOVED — RESEAT TO RESUME")))
                << noticesSeen.join(u'|').toStdString();
            EXPECT_TRUE(journalSays(QStringLiteral("REWRAP STOPPED while staging/rewrapping"))
                        || journalSays(QStringLiteral("COPY STOPPED — ") + gone + QStringLiteral(" (destination) was removed")))
                << roundJournal().toStdString();
        }
    }
}

} // namespace

namespace {

// UNWRAP on, COPY 2 pulled as the verdict is set, before any paper: its
// papers are owed and filed once it is mounted again. There, as on COPY 1,
// every movie is told as landed by the run's rewrap and read back, on the
// receipt, the PDF report, the HTML page and the text record; none is a
// copy that was already there, and none is called changed.
TEST_F(DeckRewrapPulledTest, PapersOwedToADrivePulledAtTheVerdictTellTheRunsMoviesAsItsOwn)
{
    RoundDrives drives(freshRound(), mounts, QStringLiteral("1G"));
    ASSERT_TRUE(drives.ok()) << "no loop device here";
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    const auto done = lettingGo(nullptr);
    build(withHeldRewrap());
    drives.mountBoth();
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_OWED")), drives.shuttle.mountPoint, drives.vault.mountPoint);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    const Moment atTheVerdict = runMoments().back();
    ASSERT_FALSE(atTheVerdict.gate);
    pullAtVerdict(drives, 2, atTheVerdict);
    app->perform(AppCommand::go);
    ASSERT_NO_FATAL_FAILURE(settle(drives));
    ASSERT_TRUE(road().run.verdict.get()) << roundJournal().toStdString();
    expectNothingBeneath(drives, 2);
    expectPapersOwedOrAStop(drives, 2, atTheVerdict);

    // COPY 2 back where it was: its papers are filed.
    ASSERT_TRUE(drives.vault.mount());
    drives.mountBoth();
    ASSERT_TRUE(pumpUntil([&] { return PendingStore(root + QStringLiteral("/owed")).loadAll().empty() && poolIdle(); }))
        << roundJournal().toStdString();
    const std::map<QString, ToldAs> told = landedMovies(roundJournal().split(u'\n'));
    ASSERT_EQ(told.size(), 2u) << roundJournal().toStdString();
    for (const QString& drive : {drives.shuttle.mountPoint, drives.vault.mountPoint}) {
        expectEveryFileOnItsPapers(drive, withCopiedClips(told, drive));
        for (const QString& receipt : papersOn(drive).receipts)
            EXPECT_FALSE(receipt.contains(QStringLiteral("changed since it was verified"))) << receipt.toStdString();
    }
}

// An UNWRAP run stopped by COPY 2's pull, COPY 2 mounted again and GO
// pressed once more, from a card and from a dropped folder: the movie the
// first attempt left on the drives is re-proven there (and copied to COPY 2
// when only COPY 1 had it), never rewrapped anew; the run ends as a clean
// run would, and every delivered name holds the same bytes on both drives,
// the landed movie the very bytes the first attempt made.
TEST_F(DeckRewrapPulledTest, AnUnwrapRunTakenUpAfterAPullReprovesWhatLandedAndEndsAsACleanRun)
{
    for (const UnwrapPullRound& r : unwrapPullRounds()) {
        SCOPED_TRACE(r.what);
        RoundDrives drives(freshRound(), mounts, QStringLiteral("1G"));
        ASSERT_TRUE(drives.ok()) << "no loop device here";
        r.holdIn(rewrap);
        const auto done = qScopeGuard([&] {
            rewrap.released = true;
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        build(withHeldRewrap(r.cardIdentity ? cardsOnTheirOwnVolumes(true)
                                            : std::function<void(ui::DeckApplication::Options&)>()));
        drives.mountBoth();
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        const QString card = r.makeCard(root + QStringLiteral("/cards/TAKEN") + QString::number(round()));
        seatCardAndDrives(card, drives.shuttle.mountPoint, drives.vault.mountPoint);
        ASSERT_EQ(road().card->cardID.has_value(), r.cardIdentity);
        pressUnwrap();
        ASSERT_TRUE(road().unwrapOn);

        app->perform(AppCommand::go);
        ASSERT_NO_FATAL_FAILURE(pullAtGate(
            drives, 2, [&] { return r.reached(rewrap, roundJournal()); }, [&] { return road().rewrapActive; }, [] {}));
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        const FirstAttempt first = leftByTheStop(r, roundJournal(), drives.shuttle.mountPoint);
        ASSERT_FALSE(first.made.isEmpty()) << roundJournal().toStdString();

        // COPY 2 mounted again where it was: the deck checks it again by
        // itself, as the deck asks; GO once more.
        UnwrapPullRound::letGo(rewrap);
        ASSERT_TRUE(drives.vault.mount());
        drives.mountBoth();
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && road().go.state() == GoState::armed && poolIdle(); }))
            << roundJournal().toStdString();
        const qsizetype before = roundJournal().size();
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil(
            [&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
            << roundJournal().toStdString() << "\n" << noticesSeen.join(u'|').toStdString();

        EXPECT_EQ(road().go.state(), GoState::done) << roundJournal().toStdString();
        expectEndedAsACleanRun(r, road().run.verdict.get(), app->panels().headerPane()->bar(),
                               roundJournal().mid(before), first, drives.shuttle.mountPoint, drives.vault.mountPoint);
        EXPECT_FALSE(sessionLeft(drives.shuttle.mountPoint));
        expectEveryTakeOnThePapers(r, first, drives.shuttle.mountPoint, drives.vault.mountPoint);
    }
}

} // namespace
