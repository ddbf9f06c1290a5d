// The learn walk of a seated drive against a real card history: once per
// launch, once a day unless files were left unproven, cancelled by GO.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/MemoraLearner.h"

#include "foundation/SupportFolder.h"
#include "history/FileLedger.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

class LearnWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        SupportFolder::setPath(tmp.path() + QStringLiteral("/support"));
        QDir().mkpath(tmp.path() + QStringLiteral("/support"));
        QDir().mkpath(drive);
        store = std::make_unique<FileLedger>(tmp.path() + QStringLiteral("/support/ledger.sqlite"));
    }
    void TearDown() override
    {
        background.joinAll();
        main.drain();
        SupportFolder::setPath(QString());
    }
    // A learner of a new launch; the drive's volume id is fixed.
    std::unique_ptr<MemoraLearner> launch(Background& where, bool stopsAtOnce = false)
    {
        auto services = MemoraLearner::Services::system();
        if (stopsAtOnce) {
            // A walk that notices GO before its first paper.
            services.learn = [](const QString&, const QString&, FileLedger&, const std::function<bool()>& keepGoing) {
                PrintLearner::Outcome o;
                o.cancelled = !keepGoing();
                return o;
            };
        }
        services.volumeKey = [](const QString&) { return QStringLiteral("vol:DRIVE-UUID-1"); };
        services.store = [this]() -> FileLedger& { return *store; };
        services.now = [this] { return now; };
        return std::make_unique<MemoraLearner>(main, where, journal, services);
    }
    void settle()
    {
        background.joinAll();
        main.drain();
    }

    QTemporaryDir tmp;
    QString drive = tmp.path() + QStringLiteral("/SHUTTLE");
    std::unique_ptr<FileLedger> store;
    QDateTime now = QDateTime(QDate(2025, 6, 5), QTime(12, 0), Qt::UTC);
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingJournal journal;
    std::vector<PrintLearner::Outcome> outcomes;
};

TEST_F(LearnWalk, ADriveIsWalkedOncePerLaunchAndOnceADayUnlessFilesWereLeftUnproven)
{
    auto learner = launch(background);
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    EXPECT_TRUE(learner->walking());
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].papers, 0);
    EXPECT_TRUE(journal.lines.isEmpty()) << "a walk without papers says nothing";
    EXPECT_FALSE(learner->walking());
    const auto walked = store->lastLearnWalk(QStringLiteral("DRIVE-UUID-1"));
    ASSERT_TRUE(walked) << "a walk without papers is still recorded";
    EXPECT_EQ(walked->leftUnproven, 0);

    // Seated again in this launch: no walk.
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    settle();
    EXPECT_EQ(outcomes.size(), 1u);

    // The next launch within the day: no walk, no line, no completion.
    now = now.addSecs(3600);
    learner = launch(background);
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    settle();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(learner->walking());

    // Files left unproven: walked again at once.
    store->recordLearnWalk(QStringLiteral("DRIVE-UUID-1"), 2, 5, 3, now);
    learner = launch(background);
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    settle();
    EXPECT_EQ(outcomes.size(), 2u);

    // A day later the quiet time is over.
    now = now.addSecs(MemoraLearner::quietSeconds + 1);
    learner = launch(background);
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    settle();
    EXPECT_EQ(outcomes.size(), 3u);
}

TEST_F(LearnWalk, GoCancelsTheWalkWhichIsNeitherRecordedNorRemembered)
{
    fakes::HeldBackground held;
    auto learner = launch(held, true);
    learner->start(drive, QStringLiteral("SHUTTLE"), [&](const auto& o) { outcomes.push_back(o); });
    ASSERT_EQ(held.tasks.size(), 1u);
    // A second drive while the first walk runs: refused and not remembered.
    learner->start(tmp.path() + QStringLiteral("/OTHER"), QStringLiteral("OTHER"), {});
    EXPECT_EQ(held.tasks.size(), 1u);

    learner->cancel();
    EXPECT_FALSE(learner->walking());
    held.tasks[0]();
    main.drain();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].cancelled);
    ASSERT_EQ(journal.lines.size(), 1);
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("MEMORA learn · SHUTTLE · 0 papers")));
    EXPECT_TRUE(journal.lines[0].endsWith(QStringLiteral(" · CANCELLED (GO)")));
    EXPECT_FALSE(store->lastLearnWalk(QStringLiteral("DRIVE-UUID-1")));
    EXPECT_FALSE(learner->taught(QStringLiteral("vol:DRIVE-UUID-1")));

    // Seated again, it is walked again.
    learner->start(drive, QStringLiteral("SHUTTLE"), {});
    EXPECT_EQ(held.tasks.size(), 2u);
}

} // namespace
