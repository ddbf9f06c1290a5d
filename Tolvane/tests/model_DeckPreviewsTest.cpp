// The deck's previews before a run: the survey walk of the seated card, the
// walk's identity, the folder map's tag and the card folder per destination.
#include "ScriptedDeck.h"
#include "app/run/DeckPreviews.h"

using namespace tolvane;
using namespace tolvane::app;

namespace {

class DeckPreviewsTest : public testdeck::ScriptedDeck {};

TEST_F(DeckPreviewsTest, TheWalkBelongsToTheCardItWasMadeFor)
{
    DeckPreviews previews(*deck, *renamer, *renamer, *settings, main, background);
    EXPECT_EQ(previews.namePreviewKey(), QStringLiteral("-·true·false"));
    seatCard();
    previews.loadPreviewEntries();
    EXPECT_FALSE(previews.previewEntries.get()) << "renaming is off: no walk";

    renamer->setRenameOn(true);
    deck->imagesOn = false;
    EXPECT_EQ(previews.namePreviewKey(),
              deck->card->id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("·false·true"));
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
    SourceCard next = *deck->card;
    next.id = QUuid::createUuid();
    deck->card = next;
    background.joinAll();
    main.drain();
    EXPECT_FALSE(previews.previewEntries.get());
}

TEST_F(DeckPreviewsTest, ADestinationAlreadyNamedAfterTheFolderGetsNoneAndTheTagFollowsItsSetting)
{
    DeckPreviews previews(*deck, *renamer, *renamer, *settings, main, background);
    seatCard();
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID")), QString()) << "renaming off";
    renamer->setRenameOn(true);
    const QString folder = previews.cardFolderName(QStringLiteral("/media/RAID"));
    ASSERT_TRUE(folder.endsWith(u'/')) << folder.toStdString();
    // The same name in another case and with other punctuation is the folder itself.
    QString lookalike = folder.chopped(1).toLower();
    lookalike.replace(u'_', u' ');
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID/") + lookalike + QStringLiteral("!")), QString());
    renamer->setProject(QStringLiteral("Dune Part 3"));
    EXPECT_EQ(previews.cardFolderName(QStringLiteral("/media/RAID/DUNE-PART-3")), QString());

    EXPECT_FALSE(previews.folderMapTag());
    settings->set(QStringLiteral("folderTagged"), true);
    const auto tag = previews.folderMapTag();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->startsWith(QStringLiteral("Dune Part 3 "))) << tag->toStdString();
    EXPECT_FALSE(tag->contains(u'/'));
    renamer->setProject(QString());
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
    deck->run.setJob(job);
    deck->go.beginRun();
    settings->set(QStringLiteral("verify.algorithm"), QStringLiteral("xxh64"));
    EXPECT_EQ(deck->enginePills().hashWord, QStringLiteral("SHA-256"));
    deck->go.reset();
    EXPECT_EQ(deck->enginePills().hashWord, QStringLiteral("xxHash64"));
}

TEST(AlphanumericKey, KeepsLettersAndDigitsLowerCased)
{
    EXPECT_EQ(alphanumericKey(QStringLiteral("A001_Day-2 (Ünit)")), QStringLiteral("a001day2ünit"));
    EXPECT_EQ(alphanumericKey(QString()), QString());
}

} // namespace
