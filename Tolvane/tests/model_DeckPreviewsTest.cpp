// The deck's previews before a run: the survey walk of the seated card, the
// walk's identity, the folder map's tag and the card folder per destination.
#include "ScriptedDeck.h"
#include "app/run/DeckPreviews.h"
#include "naming/RenamerModel.h"
#include "planner/NamePreviews.h"

#include <QDir>
#include <QFile>

using namespace tolvane;
using namespace tolvane::app;

namespace {

class DeckPreviewsTest : public testdeck::ScriptedDeck {};

TEST_F(DeckPreviewsTest, TheWalkBelongsToTheCardItWasMadeFor)
{
    DeckPreviews previews(deck->seats, *renamer, *renamer, *settings, main, background);
    // With no card seated, a dash stands in for the card's id. The two words after it are the
    // images switch and the renaming switch, so "-·true·false" reads images on, renaming off.
    EXPECT_EQ(previews.namePreviewKey(), QStringLiteral("-·true·false"));
    seatCard();
    previews.loadPreviewEntries();
    EXPECT_FALSE(previews.previewEntries.get()) << "renaming is off: no walk";

    renamer->setRenameOn(true);
    deck->seats.imagesOn = false;
    EXPECT_EQ(previews.namePreviewKey(),
              deck->card->id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("·false·true"));
    // The walk runs on background and its result arrives through main, so the test pumps until the
    // entries are there instead of reading them straight after the call.
    previews.loadPreviewEntries();
    ASSERT_TRUE(pumpUntil([&] { return previews.previewEntries.get().has_value(); }));
    EXPECT_EQ(previews.previewEntries.get()->cardID, deck->card->id);
    ASSERT_EQ(previews.previewEntries.get()->entries.size(), 1u);
    EXPECT_EQ(previews.previewEntries.get()->entries.front().rel, QStringLiteral("CLIP/C0001.MP4"));

    // The card changes while a walk runs: nothing of the old card is kept
    // for the new one.
    renamer->setRenameOn(false);
    previews.loadPreviewEntries();
    EXPECT_FALSE(previews.previewEntries.get());
    renamer->setRenameOn(true);
    previews.loadPreviewEntries();
    // The new card differs from the old one only in its id. It is seated after the walk was asked
    // for and before main delivers the result, which then belongs to a card no longer seated and
    // is dropped.
    SourceCard next = *deck->card;
    next.id = QUuid::createUuid();
    deck->seats.card = next;
    background.joinAll();
    main.drain();
    EXPECT_FALSE(previews.previewEntries.get());
}

TEST_F(DeckPreviewsTest, ADestinationAlreadyNamedAfterTheFolderGetsNoneAndTheTagFollowsItsSetting)
{
    DeckPreviews previews(deck->seats, *renamer, *renamer, *settings, main, background);
    seatCard();
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID")), QString()) << "renaming off";
    renamer->setRenameOn(true);
    const QString folder = previews.cardFolderName(QStringLiteral("/media/RAID"));
    ASSERT_TRUE(folder.endsWith(u'/')) << folder.toStdString();
    // The same name in another case and with other punctuation is the folder itself.
    QString lookalike = folder.chopped(1).toLower();
    // Case, spaces and a trailing "!" must not count, or a card folder would be made inside a
    // folder that already bears its name.
    lookalike.replace(u'_', u' ');
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID/") + lookalike + QStringLiteral("!")), QString());
    renamer->setProject(QStringLiteral("Dune Part 3"));
    // A folder named after the project alone counts too: by letters and digits, "Dune Part 3" and
    // "DUNE-PART-3" are both "dunepart3".
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID/DUNE-PART-3")), QString());

    EXPECT_FALSE(previews.folderMapTag());
    settings->set(QStringLiteral("folderTagged"), true);
    const auto tag = previews.folderMapTag();
    ASSERT_TRUE(tag);
    // The space after the project shows that the tag goes on past it. A slash would split the
    // tagged folder into two levels.
    EXPECT_TRUE(tag->startsWith(QStringLiteral("Dune Part 3 "))) << tag->toStdString();
    EXPECT_FALSE(tag->contains(u'/'));
    renamer->setProject(QString());
    // Without a project the tag still has a value, and the space that would have followed the
    // project must go with it.
    EXPECT_FALSE(previews.folderMapTag()->startsWith(u' '));
}

TEST_F(DeckPreviewsTest, TheEnginePillsNameTheChosenHashAtRestAndTheRunsOwnWhileItGoes)
{
    settings->set(QStringLiteral("verify.algorithm"), QStringLiteral("md5"));
    EXPECT_EQ(deck->enginePills(), (RootView::EnginePillValues{QStringLiteral("MD5"), true, false}));
    seatCard();
    renamer->setRenameOn(true);
    EXPECT_EQ(deck->enginePills(), (RootView::EnginePillValues{QStringLiteral("MD5"), false, true}));
    // A run launched with SHA-256 keeps its own hash on the pills, whatever
    // the setting says meanwhile.
    CopyJob job;
    job.deliveryHash = HashKind::sha256;
    // The job is set before beginRun(), and the pills read its hash while the run lasts. After
    // reset() they follow the setting again, by then xxh64.
    deck->run.setJob(job);
    deck->go.beginRun();
    settings->set(QStringLiteral("verify.algorithm"), QStringLiteral("xxh64"));
    EXPECT_EQ(deck->enginePills().hashWord, QStringLiteral("SHA-256"));
    deck->go.reset();
    EXPECT_EQ(deck->enginePills().hashWord, QStringLiteral("xxHash64"));
}

TEST(AlphanumericKey, KeepsLettersAndDigitsLowerCased)
{
    // The underscore, hyphen, space and brackets drop out, while "Ü" counts as a letter and
    // becomes "ü", so the key is not limited to ASCII.
    EXPECT_EQ(alphanumericKey(QStringLiteral("A001_Day-2 (Ünit)")), QStringLiteral("a001day2ünit"));
    EXPECT_EQ(alphanumericKey(QString()), QString());
}

TEST_F(DeckPreviewsTest, ABigCardsNamesArePlannedByAWorkerAndKeepTheLastNamesUntilTheyLand)
{
    // A card of stills just past what the deck plans on its own thread.
    SourceCard c;
    c.name = QStringLiteral("B001");
    c.rootURL = root + QStringLiteral("/big");
    const QString folder = *c.rootURL + QStringLiteral("/DCIM/100TOLV");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Counting up to and including the limit makes limit + 1 files. Only the first three become
    // clips, so it is the number of walked files, not of clips, that sends the planning to a
    // worker.
    for (qint64 i = 0; i <= DeckPreviews::inlineNamingLimit; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'j'));
        if (i < 3) {
            MediaClip still;
            still.name = name;
            still.sourceURL = folder + u'/' + name;
            c.imageClips.push_back(still);
        }
    }
    deck->seats.card = c;
    renamer->setRenameOn(true);
    DeckPreviews previews(deck->seats, *renamer, *renamer, *settings, main, background);
    qint64 made = 0;
    previews.plannedNamesMade.observe([&] { ++made; });
    previews.loadPreviewEntries();
    ASSERT_TRUE(pumpUntil([&] { return previews.previewEntries.get().has_value(); }));
    ASSERT_GT(qint64(previews.previewEntries.get()->entries.size()), DeckPreviews::inlineNamingLimit);

    // Plans on a detached copy, so working out the expected names leaves the deck's renamer
    // untouched. The copy is made at each call and therefore picks up the start number set later
    // in the test.
    const auto expected = [&] {
        std::unique_ptr<RenamerModel> copy = renamer->detachedCopy();
        return NamePreviews::plannedPreviewNames(*copy, c.imageClips, previews.previewEntries.get()->entries,
                                                 *c.rootURL, ImageHandling::together, false,
                                                 QStringLiteral("big"));
    };
    // The deck's thread answers at once and plans nothing itself.
    EXPECT_TRUE(previews.plannedClipNames().isEmpty());
    // An empty cache in the deck's own renamer shows that the call above did not plan on this
    // thread.
    EXPECT_FALSE(renamer->plannedPrevCache);
    background.joinAll();
    main.drain();
    EXPECT_EQ(made, 1);
    const QHash<QUuid, QString> first = previews.plannedClipNames();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first, expected());

    // A naming change: the names planned last stand until the new plan lands.
    renamer->setStartNumber(41);
    // This call returns the old names and also sets the second plan going. It lands only after
    // joinAll() and drain(), when the counter reaches 2.
    EXPECT_EQ(previews.plannedClipNames(), first);
    background.joinAll();
    main.drain();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(previews.plannedClipNames(), expected());
    EXPECT_NE(previews.plannedClipNames(), first) << "the start number is part of a still's planned name";
}

} // namespace
