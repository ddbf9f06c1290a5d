// The folder a run delivers a card into on the drive, as the running
// application makes it: the naming words the person gave, and nothing they
// did not give.
#include "DeckAppFixture.h"
#include "naming/RenamerModel.h"

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckDeliveryFolderTest : public DeckAppTest {};

} // namespace

TEST_F(DeckDeliveryFolderTest, RenamingOffWithNoClientOrProjectDeliversIntoTheDateAlone)
{
    // What the deck kept from an earlier session: renaming off, client and
    // project never typed, the date pill showing its second form.
    QString dated;
    {
        RenamerEnvironment env;
        env.defaults = settings.get();
        RenamerModel kept(env);
        kept.setRenameOn(false);
        kept.setClient(QString());
        kept.setProject(QString());
        kept.setDateFormatIndex(1);
        kept.save();
        dated = kept.formattedDate();
    }
    ASSERT_EQ(dated.size(), 10) << dated.toStdString(); // yyyy-MM-dd

    build();
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 4096), drive, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));

    const QStringList files = filesBelow(drive);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        EXPECT_FALSE(file.contains(QStringLiteral("PROJECT"))) << file.toStdString();
        EXPECT_FALSE(file.contains(QStringLiteral("CLIENT"))) << file.toStdString();
    }
    // Copies and papers all sit in the one delivery folder, named by the date
    // in the form the date pill shows.
    for (const QString& file : files)
        EXPECT_TRUE(file.startsWith(dated + u'/')) << file.toStdString();
    EXPECT_EQ(files.filter(QStringLiteral("/PRIVATE/M4ROOT/CLIP/C000")).size(), 2) << files.join(u'\n').toStdString();
}
