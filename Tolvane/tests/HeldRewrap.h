#pragma once
// The machine's own rewrap of a take, held where a test asks, and the cards
// and the drive walk of an UNWRAP run taken up again after a drive was
// pulled. Shared by the deck's and the droplet's tests. Header-only.
#include "ClipMaking.h"
#include "FixtureTool.h"
#include "PaperText.h"
#include "app/deck/HeaderBar.h"
#include "app/rewrap/TakeOnEngine.h"
#include "app/run/LaterServices.h"
#include "copy/RunVerdict.h"
#include "rewrap/SpotCheck.h"
#include "rewrap/UnwrapEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::app::testapp {

// The machine's own rewrap of a take, held where the test asks: one take
// before it starts, every take as its movie's proof begins, or one take once
// its movie is made and published. A held take goes on once STOP is
// pressed, or when the test lets it. A take the test names is refused, as
// the rewrap refuses a movie that does not prove.
class HeldRewrap final : public EngineRewrapStaging {
public:
    TakeVerdict rewrapTake(const TakeInputs& in, const TakeProgress& progress) const override
    {
        if (in.idx == refuseTake)
            return TakeVerdict::failed(in.idx, QStringLiteral("the movie did not match its chapters"));
        if (in.idx == holdTake)
            hold();
        bool proving = false;
        TakeVerdict verdict = EngineRewrapStaging::rewrapTake(in, [&](const QString& phase, double fraction) {
            if (holdProof && phase == u"VERIFYING CLIPS" && !std::exchange(proving, true))
                hold();
            if (progress)
                progress(phase, fraction);
        });
        if (in.idx == holdMade && verdict.output)
            hold();
        return verdict;
    }
    std::atomic<int> holdTake{-1}; // by its place among the pass's takes; -1 for none
    std::atomic<int> holdMade{-1}; // held once its movie is made, before the pass hears of it
    std::atomic<int> refuseTake{-1};
    bool holdProof = false;
    mutable std::atomic<int> held{0};
    std::atomic<bool> released{false};

private:
    void hold() const
    {
        ++held;
        while (!released && !UnwrapEngine::isStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

namespace unwrapcards {

// Two takes, each recorded as two chapters, as a GoPro names them. A long
// second take is made larger too, so that its rewrap, not the fixed cost of
// every take, sets its pace.
inline QString chaptered(const QString& card, int seconds = 1, int secondTakeSeconds = 0)
{
    const QString folder = card + QStringLiteral("/DCIM/100GOPRO");
    QDir().mkpath(folder);
    for (const char* file : {"GX010001.MP4", "GX020001.MP4"})
        EXPECT_TRUE(testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), seconds));
    for (const char* file : {"GX010002.MP4", "GX020002.MP4"})
        EXPECT_TRUE(secondTakeSeconds > 0
                        ? testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), secondTakeSeconds,
                                                QStringLiteral("1280x720"))
                        : testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), seconds));
    return card;
}

// A camcorder's recording: one transport stream (H.264 with AC-3 sound),
// which is rewrapped straight from the card into COPY 1's folder.
inline QString transportStream(const QString& card)
{
    const QString folder = card + QStringLiteral("/PRIVATE/AVCHD/BDMV/STREAM");
    QDir().mkpath(folder);
    EXPECT_TRUE(testsupport::runFixtureTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=320x240:r=30000/1001:d=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=d=2"), QStringLiteral("-ac"), QStringLiteral("2"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("ac3"),
         QStringLiteral("-f"), QStringLiteral("mpegts"), folder + QStringLiteral("/00000.MTS")}));
    return card;
}

// The same recording beside a clip the rewrap leaves as it is.
inline QString camcorder(const QString& card)
{
    transportStream(card);
    QDir().mkpath(card + QStringLiteral("/DCIM/100MEDIA"));
    EXPECT_TRUE(testsupport::makeClip(card + QStringLiteral("/DCIM/100MEDIA/CLIP0001.MP4"), 1));
    return card;
}

} // namespace unwrapcards

// An UNWRAP run stopped by COPY 2's pull and taken up again once it is back:
// from a card with an identity of its own or from a dropped folder, with
// COPY 2 pulled once the first movie had landed on both drives (a card of
// chaptered takes, the second take held before it starts) or once a
// container take's movie was made on COPY 1, before it landed on COPY 2
// (beside a clip the rewrap leaves as it is, or `alone` on its card: every
// file of the job then belongs to the take).
struct UnwrapPullRound {
    const char* what;
    bool cardIdentity;
    bool container;
    bool alone = false;
    // The take held while COPY 2 is pulled, as the rewrap is told.
    void holdIn(HeldRewrap& rewrap) const
    {
        rewrap.released = false;
        rewrap.held = 0;
        rewrap.holdTake = container ? -1 : 1;
        rewrap.holdMade = container ? 0 : -1;
    }
    // Taken up again, every take goes freely.
    static void letGo(HeldRewrap& rewrap)
    {
        rewrap.holdTake = -1;
        rewrap.holdMade = -1;
        rewrap.released = true;
    }
    QString makeCard(const QString& at) const
    {
        if (!container)
            return unwrapcards::chaptered(at);
        return alone ? unwrapcards::transportStream(at) : unwrapcards::camcorder(at);
    }
    // The pass waits at the moment: the take held, and the first movie
    // landed when the card's takes are chaptered.
    bool reached(const HeldRewrap& rewrap, const QString& roundJournal) const
    {
        return rewrap.held == 1 && (container || roundJournal.contains(QStringLiteral("REWRAP LANDED · ")));
    }
    // The movie the first attempt left on the drives, by the journal's word.
    QString firstMovie(const QString& roundJournal) const
    {
        for (const QString& line : roundJournal.split(u'\n')) {
            if (!container && line.contains(QStringLiteral("REWRAP LANDED · ")))
                return line.section(QStringLiteral("REWRAP LANDED · "), 1).section(QStringLiteral(" · "), 0, 0);
            if (container && line.contains(QStringLiteral("REWRAP CHECKED · ")))
                return line.section(QStringLiteral(" → "), 1).section(QStringLiteral(" · "), 0, 0);
        }
        return {};
    }
};
inline std::vector<UnwrapPullRound> unwrapPullRounds()
{
    return {
        {"a card, COPY 2 pulled once the first movie landed", true, false},
        {"a dropped folder, COPY 2 pulled once the first movie landed", false, false},
        {"a card, COPY 2 pulled before a container take's movie landed on it", true, true},
        {"a dropped folder, COPY 2 pulled before a container take's movie landed on it", false, true},
        {"a dropped folder of one container take alone, COPY 2 pulled before its movie landed on it", false, true, true},
    };
}

// The files below a drive, by their path below it, with their xxHash64:
// the papers aside, which tell each drive's own story.
inline std::map<QString, QString> deliveredBytes(const QString& drive)
{
    std::map<QString, QString> out;
    QDirIterator it(drive, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(drive).relativeFilePath(path);
        if (rel.contains(QStringLiteral("Reports/")) || rel.contains(QStringLiteral("Tolvane Manifest"))
            || rel.endsWith(QStringLiteral(".mhl")) || rel.startsWith(QStringLiteral("lost+found")))
            continue;
        out.emplace(rel, SpotCheck::hashText(path, {}).value_or(QStringLiteral("unreadable")));
    }
    return out;
}

// Each drive's delivered files as text, one "<path> <hash>" a line.
inline std::string bytesText(const std::map<QString, QString>& files)
{
    QStringList lines;
    for (const auto& [rel, hash] : files)
        lines << rel + u' ' + hash;
    return lines.join(u'\n').toStdString();
}

// The xxHash64 of the file of that name below the drive, the papers aside;
// empty when there is none.
inline QString hashOfNamed(const std::map<QString, QString>& files, const QString& name)
{
    for (const auto& [rel, hash] : files)
        if (QFileInfo(rel).fileName() == name)
            return hash;
    return {};
}

// The papers of a drive's Reports folders, each kind as a person reads it:
// its receipts, its PDF reports (through pdftotext), its HTML pages and its
// text records.
struct DrivePapers {
    QStringList receipts, pdfs, pages, records;
};
inline DrivePapers papersOn(const QString& drive)
{
    DrivePapers papers;
    QDirIterator it(drive, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/Reports/")))
            continue;
        const QString name = QFileInfo(path).fileName();
        if (name.contains(QStringLiteral("Receipt")) && name.endsWith(QStringLiteral(".txt")))
            papers.receipts << readPaper(path);
        else if (name.endsWith(QStringLiteral(".pdf")))
            papers.pdfs << readPaper(path);
        else if (name.endsWith(QStringLiteral(".html")))
            papers.pages << readPaper(path);
        else if (name.endsWith(QStringLiteral(".txt")))
            papers.records << readPaper(path);
    }
    return papers;
}

// The first line of a paper that holds every one of the texts; empty when
// none does.
inline QString lineWith(const QString& paper, const QStringList& texts)
{
    for (const QString& line : paper.split(u'\n')) {
        if (std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return line.contains(t); }))
            return line;
    }
    return {};
}

// The receipt's words for a copy a run's rewrap put on the drive, or the
// stopped run it takes up, before the run read it back.
inline const QString landedByTheRewrap = QStringLiteral("landed by this run's rewrap, read back");
inline const QString landedByTheStoppedRun = QStringLiteral("landed by the stopped run this one takes up, read back");

// How one file a run delivered on a drive is told on the drive's receipt:
// the words after "✓ verified" (none for a copy the run wrote itself), and
// the card's files a movie was made of.
struct ToldAs {
    QString words;
    QStringList madeOf;
};

// The run's papers on one drive, read whole: one receipt, one PDF report,
// one HTML page and one text record, each listing every file delivered on
// the drive (`told` names each one by its file name) as verified by this
// run, none of them as a copy that was already there; the receipt tells how
// each came there and what each movie was made of.
inline void expectEveryFileOnItsPapers(const QString& drive, const std::map<QString, ToldAs>& told)
{
    SCOPED_TRACE(drive.toStdString());
    const std::map<QString, QString> files = deliveredBytes(drive);
    const DrivePapers papers = papersOn(drive);
    ASSERT_EQ(papers.receipts.size(), 1);
    ASSERT_EQ(papers.pages.size(), 1);
    ASSERT_EQ(papers.records.size(), 1);
    const QString& receipt = papers.receipts.front();
    const QString& page = papers.pages.front();
    const QString& record = papers.records.front();
    QStringList names;
    for (const auto& [rel, hash] : files)
        names << QFileInfo(rel).fileName();
    QStringList toldNames;
    for (const auto& [name, how] : told)
        toldNames << name;
    names.sort();
    EXPECT_EQ(names, toldNames) << "the files delivered on the drive";
    const qsizetype n = qsizetype(files.size());
    EXPECT_TRUE(receipt.contains(QStringLiteral(" — %1 of %1 verified").arg(n))) << receipt.toStdString();
    for (const auto& [rel, hash] : files) {
        const QString name = QFileInfo(rel).fileName();
        SCOPED_TRACE(name.toStdString());
        const auto how = told.find(name);
        if (how == told.end())
            continue;
        const QString line = lineWith(receipt, {QStringLiteral("/") + name + QStringLiteral(" · ")});
        EXPECT_TRUE(line.contains(QStringLiteral("✓ verified")
                                  + (how->second.words.isEmpty() ? QString() : QStringLiteral(" · ") + how->second.words)
                                  + QStringLiteral(" · xxh64 ") + hash))
            << receipt.toStdString();
        for (const QString& part : how->second.madeOf)
            EXPECT_TRUE(line.section(QStringLiteral(" from "), 1).contains(part)) << line.toStdString();
        EXPECT_TRUE(page.contains(name)) << page.toStdString();
        EXPECT_FALSE(lineWith(record, {hash, QStringLiteral(" verified ")}).isEmpty()) << record.toStdString();
    }
    for (const QString& paper : {receipt, page, record}) {
        EXPECT_FALSE(paper.contains(QStringLiteral("already here"))) << paper.toStdString();
        EXPECT_FALSE(paper.contains(QStringLiteral("already there"), Qt::CaseInsensitive)) << paper.toStdString();
        EXPECT_FALSE(paper.contains(QStringLiteral("present"))) << paper.toStdString();
    }
    // The PDF where the machine can read one.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return;
    ASSERT_EQ(papers.pdfs.size(), 1);
    const QString& pdf = papers.pdfs.front();
    EXPECT_TRUE(pdf.contains(QStringLiteral("FILES · %1 MEDIA").arg(n))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("%1 / %1 verified").arg(n))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("%1 this run").arg(n))) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains(QStringLiteral("Already there"))) << pdf.toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(pdf.contains(name)) << pdf.toStdString();
}

// The movie the stopped first attempt left on COPY 1, by the journal's
// word, and its xxHash64 there; empty when the stop recorded none.
struct FirstAttempt {
    QString movie;
    QString made;
};
inline FirstAttempt leftByTheStop(const UnwrapPullRound& r, const QString& roundJournal, const QString& copyOne)
{
    if (!roundJournal.contains(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 1 rewrap(s) already on the "
                                              "drives, recorded")))
        return {};
    const QString movie = r.firstMovie(roundJournal);
    return {movie, movie.isEmpty() ? QString() : hashOfNamed(deliveredBytes(copyOne), movie)};
}

// The papers of the run taken up, on both drives: every take it delivered
// or re-proved is on each of them, the movie the first attempt left with
// the chapters it was made of, and none is a copy an earlier run left. The
// first attempt's movie is the stopped run's, taken up (COPY 2's copy of a
// container take's movie this run's, carried across); the other movies are
// this run's rewrap's, and a clip the rewrap leaves as it is is copied.
inline void expectEveryTakeOnThePapers(const UnwrapPullRound& r, const FirstAttempt& first, const QString& copyOne,
                                       const QString& copyTwo)
{
    for (const QString& drive : {copyOne, copyTwo}) {
        std::map<QString, ToldAs> told;
        for (const auto& [rel, hash] : deliveredBytes(drive)) {
            const QString name = QFileInfo(rel).fileName();
            if (name == first.movie)
                told[name] = {drive == copyTwo && r.container ? landedByTheRewrap : landedByTheStoppedRun,
                              r.container ? QStringList{QStringLiteral("00000.MTS")}
                                          : QStringList{QStringLiteral("GX010001.MP4"), QStringLiteral("GX020001.MP4")}};
            else if (name.endsWith(QStringLiteral(".mov")))
                told[name] = {landedByTheRewrap, {QStringLiteral("GX010002.MP4"), QStringLiteral("GX020002.MP4")}};
            else
                told[name] = {};
        }
        EXPECT_EQ(told.size(), r.alone ? 1u : 2u) << bytesText(deliveredBytes(drive));
        EXPECT_TRUE(told.count(first.movie)) << bytesText(deliveredBytes(drive));
        expectEveryFileOnItsPapers(drive, told);
    }
}

// The run taken up ends as a clean run would: its verdict, every file
// verified, the movie said re-proven on both drives and no take refused;
// and every delivered name holds one set of bytes on both drives, the
// landed movie the very bytes the first attempt made.
inline void expectEndedAsACleanRun(const UnwrapPullRound& r, const std::optional<RunVerdict>& verdict,
                                   const deck::HeaderBar& bar, const QString& resumedJournal,
                                   const FirstAttempt& first, const QString& copyOne, const QString& copyTwo)
{
    EXPECT_EQ(verdict, std::optional(r.cardIdentity ? RunVerdict::safeToFormat : RunVerdict::verifiedCopy));
    EXPECT_GT(bar.totalFiles, 0);
    EXPECT_EQ(bar.verifiedCount, bar.totalFiles);
    EXPECT_EQ(bar.flaggedCount, 0);
    EXPECT_TRUE(resumedJournal.contains(QStringLiteral("REWRAP RESUME · ") + first.movie
                                        + QStringLiteral(" already delivered — re-proven on 2 drive(s), bypassed")))
        << resumedJournal.toStdString();
    EXPECT_FALSE(resumedJournal.contains(QStringLiteral("REWRAP FAIL"))) << resumedJournal.toStdString();
    const auto one = deliveredBytes(copyOne);
    const auto two = deliveredBytes(copyTwo);
    EXPECT_EQ(bytesText(one), bytesText(two));
    EXPECT_EQ(hashOfNamed(one, first.movie), first.made);
    EXPECT_EQ(hashOfNamed(two, first.movie), first.made);
}

} // namespace tolvane::app::testapp
