// A RESUME that is itself stopped, on the application's own composition:
// the manifest it leaves keeps the proof of every copy the run it took up
// had proven, and the deck offers RESUME from all of them.
#include "DeckAppFixture.h"
#include "PacedCard.h"
#include "app/deck/DeckWords.h"
#include "papers/ManifestWriter.h"

#include <thread>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckResumeStoppedAgainTest : public DeckAppTest {
protected:
    // Hands the run's steps to the deck until the condition holds.
    bool handUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            if (paced->handOne(time))
                time.advance(20);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    void stopAndSettle()
    {
        app->perform(AppCommand::stop);
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
        ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && poolIdle(); }, 180));
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    }
    // The card files the manifest on the drive marks as verified.
    QStringList markedVerified(const QString& drive)
    {
        const QString manifest = drive + u'/' + filesBelow(drive).filter(QStringLiteral("Tolvane Manifest")).value(0);
        QFile f(manifest);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << manifest.toStdString();
        const auto parsed = ManifestWriter::parse(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(parsed);
        QStringList out;
        if (parsed)
            for (const ManifestWriter::ManifestEntry& e : parsed->entries)
                if (e.verified)
                    out << e.original;
        out.sort();
        return out;
    }
    qsizetype verifiedThisRun()
    {
        const auto& results = road().run.liveResults.get();
        return std::count_if(results.begin(), results.end(),
                             [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
    }
    std::shared_ptr<PacedCard> paced;
};

} // namespace

TEST_F(DeckResumeStoppedAgainTest, AResumeStoppedBeforeItProvesTheCopiesAgainKeepsTheirMarks)
{
    build([&](ui::DeckApplication::Options& o) {
        paced = std::make_shared<PacedCard>(o.engine, 2, 400);
        o.engine = paced;
    });
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 1 << 20), drive, QString());

    // STOP at 2 of 6.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1; }));
    ASSERT_TRUE(handUntil([&] { return road().run.verifiedFileIDs.get().size() >= 2; }));
    stopAndSettle();
    if (HasFatalFailure())
        return;
    const QStringList first = markedVerified(drive);
    ASSERT_GE(first.size(), 2) << first.join(u' ').toStdString();
    ASSERT_LT(first.size(), 6);
    EXPECT_EQ(road().destInterrupted->present, first.size());

    // RESUME, stopped again once it has proven a single copy anew.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 2; }));
    ASSERT_TRUE(handUntil([&] { return verifiedThisRun() >= 1; }));
    ASSERT_LT(verifiedThisRun(), qsizetype(first.size()));
    stopAndSettle();
    if (HasFatalFailure())
        return;

    // Every copy the first run proved is still told as verified, beside what
    // the resumed run proved; the deck counts them all.
    const QStringList after = markedVerified(drive);
    for (const QString& file : first)
        EXPECT_TRUE(after.contains(file)) << file.toStdString() << " lost its mark: " << after.join(u' ').toStdString();
    EXPECT_EQ(road().destInterrupted->present, after.size());
    EXPECT_EQ(road().destInterrupted->total, 6);
    EXPECT_EQ(knobWord(snapshot()), QStringLiteral("RESUME"));

    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence/renamed-papers");
    QDir().mkpath(evidence);
    const QString manifest = drive + u'/' + filesBelow(drive).filter(QStringLiteral("Tolvane Manifest")).value(0);
    QFile::remove(evidence + QStringLiteral("/manifest-of-a-resume-stopped-again.txt"));
    QFile::copy(manifest, evidence + QStringLiteral("/manifest-of-a-resume-stopped-again.txt"));
}
