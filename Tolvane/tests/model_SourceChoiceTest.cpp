// Sources chosen in the panel or dropped on the deck: folders, files and a
// volume walked by the real scan; links; the refusals and their words; the
// whole-drive watch of a fresh folder.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/CardIntake.h"

#include "foundation/PathText.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using namespace tolvane::app;
using namespace std::chrono_literals;

namespace {

void fillCard(const QString& root)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writeFile(root + QStringLiteral("/DCIM/100CANON/MVI_000%1.MP4").arg(i),
                              QByteArray(4096 * i, char('a' + i))));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), QByteArray(2048, 'j')));
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class SourceChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        intake = std::make_unique<CardIntake>(CardDeck{seats, go}, main, background, notices, journal);
        intake->settleAfterRun = [this] {
            ++settles;
            go.reset();
        };
    }
    void TearDown() override
    {
        background.joinAll();
        main.drain();
    }
    void settle()
    {
        for (int i = 0; i < 4000; ++i) {
            if (main.drain() == 0 && background.idle() && main.drain() == 0)
                return;
            std::this_thread::sleep_for(2ms);
        }
        FAIL() << "the deck never settled";
    }
    void load(const QStringList& paths)
    {
        intake->loadSource(paths);
        settle();
    }
    QString path(const QString& rel) const { return tmp.path() + u'/' + rel; }
    void seatCopy(const QString& name, const QString& folder)
    {
        QDir().mkpath(folder);
        DestinationDrive d;
        d.name = name;
        d.volumeURL = folder;
        copies[0] = d;
    }

    QTemporaryDir tmp;
    DeckSeats seats;
    SeatedCard& card = seats.card; // as the deck holds it
    SeatedLanes& copies = seats.copies;
    GoKnob go;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;
    std::unique_ptr<CardIntake> intake;
    int settles = 0;
};

TEST_F(SourceChoice, OneFolderStartsAFreshSourceAndOtherSetsAddToTheDroppedFiles)
{
    fillCard(path(QStringLiteral("CARD_A")));
    fillCard(path(QStringLiteral("CARD_B")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("loose/one.wav")), QByteArray(100, 'w')));
    ASSERT_TRUE(writeFile(path(QStringLiteral("loose/two.wav")), QByteArray(200, 'w')));

    // A folder: a fresh source with its root.
    load({path(QStringLiteral("CARD_A"))});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rootURL, path(QStringLiteral("CARD_A")));
    EXPECT_EQ(card->shape, SourceShape::folder);
    EXPECT_EQ(card->clips.size(), 3u);

    // A file on a folder source: the folder gives no earlier files.
    load({path(QStringLiteral("loose/one.wav"))});
    ASSERT_TRUE(card && card->sourceFiles);
    EXPECT_EQ(card->shape, SourceShape::files);
    EXPECT_EQ(*card->sourceFiles, QStringList{path(QStringLiteral("loose/one.wav"))});

    // A second file grows the drop; a "file:" URL is taken as its path.
    load({QUrl::fromLocalFile(path(QStringLiteral("loose/two.wav"))).toString()});
    ASSERT_TRUE(card && card->sourceFiles);
    EXPECT_EQ(sorted(*card->sourceFiles),
              (QStringList{path(QStringLiteral("loose/one.wav")), path(QStringLiteral("loose/two.wav"))}));

    // Two folders are added too, file by file.
    load({path(QStringLiteral("CARD_A")), path(QStringLiteral("CARD_B"))});
    ASSERT_TRUE(card && card->sourceFiles);
    EXPECT_EQ(card->sourceFiles->size(), 2 + 8);
    EXPECT_EQ(card->clips.size(), 6u);

    // One folder again replaces the whole drop.
    load({path(QStringLiteral("CARD_B"))});
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->sourceFiles);
    EXPECT_EQ(card->rootURL, path(QStringLiteral("CARD_B")));
    EXPECT_EQ(card->clips.size(), 3u);
    EXPECT_TRUE(notices.posted.empty());
    EXPECT_EQ(journal.lines.size(), 5);
    for (const QString& line : journal.lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("SCAN · "))) << line.toStdString();
}

TEST_F(SourceChoice, LinksAreReplacedByWhatTheyPointTo)
{
    fillCard(path(QStringLiteral("real/CARD")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("real/take.wav")), QByteArray(64, 'w')));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real/CARD")), path(QStringLiteral("card-link"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real/take.wav")), path(QStringLiteral("take-link.wav"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling"))));

    const struct {
        const char* given;
        const char* resolved;
    } cases[] = {
        {"card-link", "real/CARD"},
        {"take-link.wav", "real/take.wav"},
        {"real/CARD", "real/CARD"},
        {"dangling", "dangling"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardIntake::resolveSourceItem(path(QString::fromUtf8(c.given))), path(QString::fromUtf8(c.resolved)))
            << c.given;

    // A link to a folder is a fresh folder source rooted at its target.
    load({path(QStringLiteral("card-link"))});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rootURL, path(QStringLiteral("real/CARD")));
    EXPECT_EQ(card->clips.size(), 3u);

    // A link to a file adds the file it points to.
    load({path(QStringLiteral("take-link.wav"))});
    ASSERT_TRUE(card && card->sourceFiles);
    EXPECT_EQ(*card->sourceFiles, QStringList{path(QStringLiteral("real/take.wav"))});
}

TEST_F(SourceChoice, RefusalsChangeNothingButTheirWords)
{
    fillCard(path(QStringLiteral("media/CARD")));
    fillCard(path(QStringLiteral("media/CARD 2")));
    SourceCard seated;
    seated.name = QStringLiteral("SEATED");
    card = seated;
    const QUuid seatedID = seated.id;

    // During a run: the panel stays shut and drops are turned away.
    go.setState(GoState::running);
    EXPECT_FALSE(intake->sourceChoiceAllowed());
    load({path(QStringLiteral("media/CARD"))});
    EXPECT_EQ(notices.lines(), (QStringList{QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"),
                                            QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN")}));
    EXPECT_EQ(notices.posted[0].tone, Tone::amber());
    EXPECT_EQ(notices.posted[0].seconds, 4.0);
    EXPECT_EQ(background.started(), 0);
    go.setState(GoState::rest);
    notices.posted.clear();
    EXPECT_TRUE(intake->sourceChoiceAllowed());

    // The copy folder's own tree: the copy folder itself, a folder inside it,
    // a folder holding it, and a link into it.
    seatCopy(QStringLiteral("Shuttle"), path(QStringLiteral("media/CARD/BACKUP")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("media/CARD/BACKUP")), path(QStringLiteral("backup-link"))));
    ASSERT_TRUE(writeFile(path(QStringLiteral("media/CARD/BACKUP/old/A.MP4")), QByteArray(10, 'a')));
    const QStringList refused[] = {
        {path(QStringLiteral("media/CARD/BACKUP"))},
        {path(QStringLiteral("media/CARD/BACKUP/old"))},
        {path(QStringLiteral("media/CARD"))},
        {path(QStringLiteral("backup-link"))},
        {path(QStringLiteral("media/CARD 2")), path(QStringLiteral("media/CARD/BACKUP/old/A.MP4"))},
    };
    for (const QStringList& paths : refused) {
        notices.posted.clear();
        journal.lines.clear();
        load(paths);
        EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("SHUTTLE HOLDS THE SOURCE — USE ANOTHER")}) << paths.join(u',').toStdString();
        ASSERT_EQ(journal.lines.size(), 1);
        EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("SCAN · refused · ")));
        EXPECT_TRUE(journal.lines[0].endsWith(QStringLiteral(" shares its folder tree with the copy drive Shuttle")));
        EXPECT_EQ(background.started(), 0);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->id, seatedID);
    }

    // An empty choice does nothing.
    notices.posted.clear();
    journal.lines.clear();
    load({});
    load({QString()});
    EXPECT_TRUE(notices.posted.empty());
    EXPECT_TRUE(journal.lines.empty());

    // A sibling whose name only begins like the copy folder's is taken.
    load({path(QStringLiteral("media/CARD 2"))});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rootURL, path(QStringLiteral("media/CARD 2")));
    EXPECT_TRUE(notices.posted.empty());
}

TEST_F(SourceChoice, ANewSourceSettlesTheFinishedRunFirst)
{
    fillCard(path(QStringLiteral("CARD")));
    go.setState(GoState::done);
    load({path(QStringLiteral("CARD"))});
    EXPECT_EQ(settles, 1);
    ASSERT_TRUE(card);

    // At rest there is nothing to settle.
    load({path(QStringLiteral("CARD"))});
    EXPECT_EQ(settles, 1);
}

TEST_F(SourceChoice, AFreshFolderIsStoppedAtTheWholeDriveCountAndRescannedWhenConfirmed)
{
    const QString folder = path(QStringLiteral("drive"));
    QDir().mkpath(folder);
    for (int i = 0; i < 4999; ++i)
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/f%1.txt").arg(i), QByteArray("x")));
    std::vector<std::pair<QString, qint64>> warned;
    intake->wholeDriveWarned = [&](const QString& f, qint64 n) { warned.emplace_back(f, n); };

    load({folder});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->otherCount, 4999);
    EXPECT_TRUE(warned.empty());

    ASSERT_TRUE(writeFile(folder + QStringLiteral("/f4999.txt"), QByteArray("x")));
    card.reset();
    load({folder});
    EXPECT_FALSE(card);
    EXPECT_TRUE(journal.lines.last().endsWith(QStringLiteral(" · CANCELLED"))) << journal.lines.last().toStdString();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], std::make_pair(folder, qint64(5000)));
    EXPECT_TRUE(intake->showDriveWarning);
    EXPECT_EQ(intake->driveWarningURL, folder);
    EXPECT_EQ(intake->driveWarningCount, 5000);

    // "Copy + Verify Anyway": the folder again, without guard or watch.
    intake->seatPendingCard();
    settle();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->otherCount, 5000);
    EXPECT_FALSE(intake->showDriveWarning);
    EXPECT_FALSE(intake->driveWarningURL);
    EXPECT_EQ(warned.size(), 1u);

    // "Cancel" only clears the warning.
    card.reset();
    load({folder});
    EXPECT_TRUE(intake->showDriveWarning);
    intake->dismissDriveWarning();
    EXPECT_FALSE(intake->showDriveWarning);
    EXPECT_FALSE(intake->driveWarningURL);
    EXPECT_FALSE(card);
}

TEST_F(SourceChoice, AConfirmationWhileTheStoppedWalkUnwindsRescansWhenItEnds)
{
    fakes::HeldBackground held;
    CardIntake road(CardDeck{seats, go}, main, held, notices, journal);
    const QString folder = path(QStringLiteral("drive"));
    fillCard(folder);
    road.loadSource({folder});
    ASSERT_EQ(held.tasks.size(), 1u);
    // The warning arrives while the walk is still under way.
    road.driveWarningURL = folder;
    road.showDriveWarning = true;
    road.seatPendingCard();
    EXPECT_EQ(held.tasks.size(), 1u) << "a second walk must wait for the first";
    held.tasks[0]();
    main.drain();
    ASSERT_EQ(held.tasks.size(), 2u) << "the owed rescan starts once the first walk has ended";
    held.tasks[1]();
    main.drain();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rootURL, folder);
}

// A mounted volume chosen as the source is a card source. Needs root for the
// loop mount; skips cleanly otherwise.
TEST_F(SourceChoice, AVolumeChosenIsACardSource)
{
    tolvane::testing::coreApplication();
    tolvane::testing::ScratchVolume volume;
    if (!volume.create(32LL << 20))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    const QString point = path(QStringLiteral("EOS_DIGITAL"));
    if (!volume.mount(point))
        GTEST_SKIP() << "no loop device free";
    fillCard(point);
    load({point});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->shape, SourceShape::card);
    EXPECT_EQ(card->rootURL, point);
    EXPECT_EQ(card->clips.size(), 3u);
    EXPECT_EQ(card->imageCount, 1);
}

} // namespace
