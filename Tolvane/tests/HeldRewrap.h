#pragma once
// The machine's own rewrap of a take, held where a test asks, and the cards
// and the drive walk of an UNWRAP run taken up again after a drive was
// pulled. Shared by the deck's and the droplet's tests. Header-only.
#include "ClipMaking.h"
#include "FixtureTool.h"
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

#include <gtest/gtest.h>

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
