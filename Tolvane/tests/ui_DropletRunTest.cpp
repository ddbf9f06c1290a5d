// A droplet run on the application's own composition: the droplet window over
// the real deck, the drives seated through the bridge, a generated card read
// and copied to the verdict, the reel remembered, and the deck's Save
// Droplet… leaving a bundle and a launcher that open it again.
#include "DeckAppFixture.h"
#include "app/ArcMirror.h"
#include "app/droplet/DropletNameRules.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "ui/droplet/DropletRun.h"
#include "ui/droplet/DropletSaving.h"
#include "ui/droplet/DropletWindow.h"
#include "ui/Windows.h"

#include <QMenuBar>
#include <QSettings>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using Kind = DropletSession::Phase::Kind;

namespace {

class DropletRunTest : public DeckAppTest {
protected:
    void runDroplet()
    {
        ui::DropletRun::Options o;
        o.deck = app.get();
        o.defaults = settings.get();
        o.memoryFolder = root + QStringLiteral("/support/Droplets");
        o.home = root;
        o.clock = &time;
        o.scheduler = &time;
        o.volumes = [] { return std::vector<DropletVolume>{{QStringLiteral("/"), QStringLiteral("/"), std::nullopt}}; };
        o.cameraFamily = [](const QString&) { return QStringLiteral("Unknown"); };
        o.quit = [this] { ++quits; };
        run = std::make_unique<ui::DropletRun>(o);
    }
    DropletSession& session() { return run->session(); }
    ui::DropletWindow& window() { return run->window(); }
    void sheet(const QString& name)
    {
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        EXPECT_TRUE(window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
    void TearDown() override
    {
        run.reset();
        DeckAppTest::TearDown();
    }
    std::unique_ptr<ui::DropletRun> run;
    int quits = 0;
};

TEST_F(DropletRunTest, SavedFromTheDeckThenRunToTheVerdictInItsOwnWindow)
{
    const QString bundle = root + QStringLiteral("/saved/Morning Cards");
    QDir().mkpath(root + QStringLiteral("/saved"));
    build([&](ui::DeckApplication::Options& o) { o.chooseDropletPlace = [&] { return std::optional(bundle); }; });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("RAID"));
    const QString card = makeCard(QStringLiteral("A001"), 3, 1 << 16);
    app->seatDestination(1, one);
    app->seatDestination(2, two);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && poolIdle(); }));

    // File ▸ Save Droplet… on the deck.
    QAction* save = app->window().findChild<QAction*>(QStringLiteral("saveDroplet"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), QStringLiteral("Save Droplet…"));
    save->trigger();
    const QString saved = bundle + QStringLiteral(".tolvanedroplet");
    ASSERT_TRUE(QFileInfo(saved + QStringLiteral("/droplet.json")).isFile()) << noticesSeen.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(saved + QStringLiteral("/Icon.png")).isFile());
    const QString launcher = root + QStringLiteral("/saved/Morning Cards.desktop");
    ASSERT_TRUE(QFileInfo(launcher).isExecutable());
    QFile entry(launcher);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("--droplet \"") + saved + u'"')) << text.toStdString();
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("DROPLET SAVED · MORNING CARDS")));
    const auto frozen = DropletFile::read(saved);
    ASSERT_TRUE(frozen);
    ASSERT_EQ(frozen->destinations.size(), 2u);
    EXPECT_EQ(frozen->destinations[0].path, one);
    EXPECT_EQ(frozen->destinations[1].path, two);

    // Dropped on the deck, a droplet is not taken for footage.
    app->loadSource({saved});
    EXPECT_FALSE(road().card);
    EXPECT_TRUE(pumpUntil(
        [&] { return noticesSeen.contains(QStringLiteral("A DROPLET OPENS ON ITS OWN · QUIT TOLVANE, THEN OPEN IT")); }, 10));

    // The droplet's own process: a fresh deck, the droplet window in front.
    app.reset();
    build();
    runDroplet();
    run->open(saved);
    EXPECT_TRUE(window().isVisible());
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
        << session().phase().text.toStdString();
    EXPECT_EQ(road().copies[0]->path, one);
    EXPECT_EQ(road().copies[1]->path, two);
    EXPECT_EQ(window().rowText(0), QStringLiteral("SHUTTLE"));
    EXPECT_FALSE(app->window().isVisible()) << "the deck stands hidden behind the droplet";
    sheet(QStringLiteral("droplet-waiting.png"));
    EXPECT_FALSE(window().dropOnWindow({}));

    ASSERT_TRUE(window().dropOnWindow({card}));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::confirm; }, 90))
        << session().phase().text.toStdString() << " " << session().note().toStdString();
    ASSERT_TRUE(session().sample());
    EXPECT_EQ(session().sample()->files, 3);
    EXPECT_TRUE(window().statusText().startsWith(QStringLiteral("A001 · 3 FILES\n")));
    // The deck's naming names the client and the project: the window asks.
    EXPECT_EQ(window().size(), QSize(320, 476 + 2 * 46));
    EXPECT_FALSE(window().primaryEnabled());
    for (auto field : session().askedNames()) {
        window().nameField(field)->setText(QStringLiteral("Northern"));
        emit window().nameField(field)->textEdited(QStringLiteral("Northern"));
    }
    sheet(QStringLiteral("droplet-confirm.png"));
    ASSERT_TRUE(window().primaryEnabled()) << session().askedNames().size() << " " << session().namesComplete();
    window().primaryKey()->click();
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 120))
        << session().phase().text.toStdString() << " " << session().note().toStdString();
    EXPECT_EQ(session().phase().text, *run->bridge().verdictLine());
    EXPECT_EQ(filesBelow(one).filter(QStringLiteral(".MP4")).size(), 3);
    EXPECT_EQ(filesBelow(two).filter(QStringLiteral(".MP4")).size(), 3);
    EXPECT_FALSE(window().primaryEnabled());
    sheet(QStringLiteral("droplet-verdict.png"));
    EXPECT_EQ(journalWith(QStringLiteral("DROPLET finished")).size(), 1);

    // Closing the window quits the program.
    window().close();
    EXPECT_EQ(quits, 1);
}

TEST_F(DropletRunTest, NamesAskedGrowTheWindowAndPassTheNameRules)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    // The deck's naming renames with the client and the project in it.
    RenamerModel& naming = app->naming();
    naming.setRenameOn(true);
    auto scheme = naming.scheme();
    scheme.insert(scheme.begin(), SchemeItem::makeToken(TokenKind::project, true));
    scheme.insert(scheme.begin(), SchemeItem::makeToken(TokenKind::client, true));
    naming.setScheme(scheme);
    naming.setClient({});
    naming.setProject({});
    DropletFile d;
    d.name = QStringLiteral("Names");
    d.madeOn = MacIdentity::installID(*settings);
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    ASSERT_TRUE(d.writeBundle(root + QStringLiteral("/Names.tolvanedroplet")));
    runDroplet();
    run->open(root + QStringLiteral("/Names.tolvanedroplet"));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }));
    const int top = window().geometry().top();
    EXPECT_EQ(session().askedNames().size(), 2u);
    EXPECT_EQ(window().size(), QSize(320, 568));
    EXPECT_EQ(window().geometry().top(), top);
    sheet(QStringLiteral("droplet-names.png"));
    // Mend: what is typed passes the naming's name rules before a path.
    session().answer(DropletNaming::NameField::client, QStringLiteral("../../etc"));
    session().answer(DropletNaming::NameField::project, QString(300, u'x') + QChar(0) + QStringLiteral("/x"));
    EXPECT_FALSE(naming.client().contains(u'/'));
    EXPECT_FALSE(naming.client().contains(QStringLiteral("..")));
    EXPECT_FALSE(naming.project().contains(QChar(0)));
    EXPECT_LE(naming.project().toUtf8().size(), DropletNameRules::nameBytes);
}

// Mend: a droplet's baked naming passes the same rules: separators, custom
// words, client and project never bring a path into the delivered names.
TEST_F(DropletRunTest, ABakedNamingPassesTheNameRules)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    RenamerModel::Snapshot s;
    s.renameOn = true;
    s.alpha = QStringLiteral("A");
    s.client = QStringLiteral("../../../etc");
    s.project = QStringLiteral("p/q");
    s.scheme = {SchemeItem::makeToken(TokenKind::client, true), SchemeItem::makeSeparator(QStringLiteral("/../")),
                SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("../x")),
                SchemeItem::makeToken(TokenKind::counter, true)};
    DropletFile d;
    d.name = QStringLiteral("Baked");
    d.madeOn = MacIdentity::installID(*settings);
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    d.renamer = s.encode();
    ASSERT_TRUE(d.writeBundle(root + QStringLiteral("/Baked.tolvanedroplet")));
    runDroplet();
    run->open(root + QStringLiteral("/Baked.tolvanedroplet"));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }));
    RenamerModel& naming = app->naming();
    EXPECT_FALSE(naming.client().contains(u'/'));
    EXPECT_FALSE(naming.project().contains(u'/'));
    MediaClip clip;
    clip.name = QStringLiteral("C0001.MP4");
    const QString delivered = naming.clipFileName(clip, 0);
    EXPECT_FALSE(delivered.contains(u'/')) << delivered.toStdString();
    EXPECT_FALSE(delivered.contains(QStringLiteral(".."))) << delivered.toStdString();
    for (const SchemeItem& item : naming.scheme()) {
        EXPECT_FALSE(item.separatorText().value_or(QString()).contains(u'/'));
        EXPECT_FALSE(item.customText.value_or(QString()).contains(QStringLiteral("..")));
    }
}

} // namespace

namespace {

// Mend: a droplet from another computer shows, in its window, the folders it
// would write to, and nothing is seated until the person agrees.
TEST_F(DropletRunTest, ADropletFromElsewhereShowsItsFoldersFirst)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    DropletFile d;
    d.name = QStringLiteral("From Elsewhere");
    d.madeOn = QStringLiteral("OTHERMAC");
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    ASSERT_TRUE(d.writeBundle(root + QStringLiteral("/Elsewhere.tolvanedroplet")));
    runDroplet();
    run->open(root + QStringLiteral("/Elsewhere.tolvanedroplet"));
    ASSERT_EQ(session().phase().kind, Kind::checkPlaces);
    EXPECT_EQ(window().rowText(0), one);
    EXPECT_EQ(window().primaryTitle(), QStringLiteral("USE FOLDERS"));
    EXPECT_EQ(window().statusColor(), QColor(255, 138, 46));
    sheet(QStringLiteral("droplet-elsewhere.png"));
    spinFor(300);
    EXPECT_FALSE(road().copies[0]) << "nothing is seated before the person agrees";
    window().primaryKey()->click();
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }));
    ASSERT_TRUE(road().copies[0]);
    EXPECT_EQ(road().copies[0]->path, one);
}

} // namespace
