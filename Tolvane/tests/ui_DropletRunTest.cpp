// A droplet run on the application's own composition: the droplet window over
// the real deck, the drives seated through the bridge, a generated card read
// and copied to the verdict, the reel remembered, and the deck's Save
// Droplet… leaving a bundle and a launcher that open it again; a drive
// pulled mid-run gets nothing beneath its mount point, and the run's end is
// told in the droplet's window.
#include "ClipMaking.h"
#include "DeckAppFixture.h"
#include "HeldRewrap.h"
#include "LoopDrive.h"
#include "PaperText.h"
#include "PulledDrive.h"
#include "app/deck/HeaderBar.h"
#include "app/shell/ArcMirror.h"
#include "app/compose/DropletDeck.h"
#include "app/droplet/DropletNameRules.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "ui/droplet/DropletRun.h"
#include "ui/droplet/DropletWindow.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "CardFixtures.h"
#include "HungLoopDrive.h"
#include "TurnWatch.h"

#include <QDirIterator>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>

#include <sys/stat.h>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using Kind = DropletSession::Phase::Kind;

namespace {

class DropletRunTest : public DeckAppTest {
protected:
    void SetUp() override
    {
        DeckAppTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount the droplet's drives";
    }
    // A drive of the droplet's: a small file system mounted at its folder,
    // apart from the one the machine runs from, and in the droplet's list
    // of mounted drives.
    QString mountedDrive(const QString& name)
    {
        const QString folder = makeDrive(name);
        EXPECT_TRUE(testdrives::LoopDrive::run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                              QStringLiteral("-o"), QStringLiteral("size=64m"), QStringLiteral("tmpfs"),
                                              folder}));
        mountedFolders << folder;
        driveVolumes.push_back({name, folder, std::nullopt});
        return folder;
    }
    // The droplet's own process; with `machineVolumes` it finds its drives
    // among this machine's own mounts.
    void runDroplet(bool machineVolumes = false)
    {
        ui::DropletRun::Options o = dropletOptions(machineVolumes ? std::function<std::vector<DropletVolume>()>{}
                                                                  : [this] { return driveVolumes; });
        o.quit = [this] { ++quits; };
        run = std::make_unique<ui::DropletRun>(o);
    }
    // Opens the droplet and lets it look for its drives, which it does away
    // from its window.
    bool opened(const QString& bundle)
    {
        run->open(bundle);
        return pumpUntil([&] { return !session().lookingForDrives(); });
    }
    // A droplet of this machine, written as a bundle under the test's folder.
    QString writeDroplet(DropletFile d, const QString& bundle)
    {
        d.madeOn = MacIdentity::installID(*settings);
        const QString at = root + u'/' + bundle + QStringLiteral(".tolvanedroplet");
        EXPECT_TRUE(d.writeBundle(at));
        return at;
    }
    static QByteArray randomBytes(int size, quint64 seed)
    {
        std::mt19937_64 random(seed);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        return bytes;
    }
    // Drops the card on the window and presses START once it is read.
    void runCard(const QString& card)
    {
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
            << session().phase().text.toStdString();
        ASSERT_TRUE(window().dropOnWindow({card}));
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::confirm; }, 90))
            << session().phase().text.toStdString() << " " << session().note().toStdString();
        for (auto field : session().askedNames())
            session().answer(field, QStringLiteral("Northern"));
    }
    void finish()
    {
        ASSERT_TRUE(window().primaryEnabled());
        window().primaryKey()->click();
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 20))
            << session().phase().text.toStdString() << " " << session().note().toStdString();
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
        for (const QString& folder : mountedFolders)
            testdrives::LoopDrive::run({QStringLiteral("umount"), QStringLiteral("-l"), folder});
    }
    std::unique_ptr<ui::DropletRun> run;
    int quits = 0;
    QStringList mountedFolders;
    std::vector<DropletVolume> driveVolumes;
};

TEST_F(DropletRunTest, SavedFromTheDeckThenRunToTheVerdictInItsOwnWindow)
{
    const QString bundle = root + QStringLiteral("/saved/Morning Cards");
    QDir().mkpath(root + QStringLiteral("/saved"));
    build([&](ui::DeckApplication::Options& o) { o.chooseDropletPlace = [&] { return std::optional(bundle); }; });
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    const QString two = mountedDrive(QStringLiteral("RAID"));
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
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 20))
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

// Mend: the deck is saved as a droplet only with drives: a folder of the
// system's own disk would never be found by it.
TEST_F(DropletRunTest, ADeckCopyingToTheSystemsOwnDiskIsNotSavedAsADroplet)
{
    const QString bundle = root + QStringLiteral("/saved/Home Copies");
    QDir().mkpath(root + QStringLiteral("/saved"));
    build([&](ui::DeckApplication::Options& o) { o.chooseDropletPlace = [&] { return std::optional(bundle); }; });
    app->seatDestination(1, mountedDrive(QStringLiteral("SHUTTLE")));
    app->seatDestination(2, makeDrive(QStringLiteral("Footage")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && poolIdle(); }));
    app->window().findChild<QAction*>(QStringLiteral("saveDroplet"))->trigger();
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("The droplet could not be saved — COPY 2 is a folder on this "
                                                    "computer's own disk · a droplet copies only to drives.")))
        << noticesSeen.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral(".tolvanedroplet")));
}

TEST_F(DropletRunTest, NamesAskedGrowTheWindowAndPassTheNameRules)
{
    build();
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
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
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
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
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    DropletFile d;
    d.name = QStringLiteral("From Elsewhere");
    d.madeOn = QStringLiteral("OTHERMAC");
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    ASSERT_TRUE(d.writeBundle(root + QStringLiteral("/Elsewhere.tolvanedroplet")));
    runDroplet();
    ASSERT_TRUE(opened(root + QStringLiteral("/Elsewhere.tolvanedroplet")));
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

namespace {

// Mend: a droplet whose drive is away finds no drive in the folder the
// drive's mount point leaves on the system's own disk. It asks for the
// drive, refuses that empty folder when it is dropped in the drive's place,
// and a run with the drive it is given writes nothing there.
TEST_F(DropletRunTest, ADriveThatIsAwayIsAskedForAndItsEmptyMountFolderGetsNothing)
{
    // Where drives are mounted by hand: an empty mount folder, and a real
    // drive mounted beside it.
    QTemporaryDir mnt(QStringLiteral("/mnt/droplet-XXXXXX"));
    ASSERT_TRUE(mnt.isValid());
    const QString shuttle = mnt.path() + QStringLiteral("/SHUTTLE");
    QDir().mkpath(shuttle);
    testdrives::LoopDrive raid(mnt.path() + QStringLiteral("/RAID"));
    ASSERT_TRUE(raid.ok) << "no loop device here";
    build();
    const QString spare = mountedDrive(QStringLiteral("SPARE"));
    // Known by its place and name only, and by its file system's UUID too.
    for (const QString& uuid : {QString(), QStringLiteral("4F2C-1A9B")}) {
        DropletFile d;
        d.name = QStringLiteral("Shuttle");
        d.destinations = {{QStringLiteral("SHUTTLE"), shuttle, uuid}, {QStringLiteral("RAID"), raid.mountPoint, QString()}};
        const QString bundle = writeDroplet(d, QStringLiteral("Shuttle"));
        run.reset();
        runDroplet(true);
        ASSERT_TRUE(opened(bundle));
        ASSERT_EQ(session().phase(), DropletSession::Phase::needsDrive(0)) << session().phase().text.toStdString();
        EXPECT_EQ(window().statusText(),
                  QStringLiteral("COPY 1 · SHUTTLE NOT FOUND\nChoose the drive this droplet should use for it"));
        EXPECT_EQ(window().primaryTitle(), QStringLiteral("CHOOSE DRIVE…"));
        EXPECT_FALSE(road().copies[0]);
    }
    // The empty mount folder dropped on the row in the drive's place.
    window().well(0)->dropped(shuttle);
    ASSERT_TRUE(pumpUntil([&] { return !session().waiting(); }));
    EXPECT_EQ(session().phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_EQ(session().note(), QStringLiteral("That folder is on this computer's own disk — choose a drive for COPY 1"));
    EXPECT_FALSE(road().copies[0]) << "the deck is never handed the empty folder";
    sheet(QStringLiteral("droplet-drive-away.png"));

    // Another drive for COPY 1: the run copies to it and to RAID.
    window().well(0)->dropped(spare);
    const QString card = makeCard(QStringLiteral("A001"), 3, 1 << 16);
    runCard(card);
    finish();
    EXPECT_EQ(filesBelow(spare).filter(QStringLiteral(".MP4")).size(), 3);
    EXPECT_EQ(filesBelow(raid.mountPoint).filter(QStringLiteral(".MP4")).size(), 3);
    // The papers too: none of them in the empty folder.
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get(); }));
    EXPECT_TRUE(QDir(shuttle).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << filesBelow(shuttle).join(u' ').toStdString();
    // The deck is done with the drive before it is taken away.
    run.reset();
    app.reset();
}

// Mend: a droplet.json that is no plain file, or larger than any droplet, is
// refused at once in the droplet's words; one whose naming nests too deep
// opens without that naming.
TEST_F(DropletRunTest, ADropletFileThatCannotBeReadSafelyIsRefusedInItsWindow)
{
    build();
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    DropletFile d;
    d.name = QStringLiteral("Deep");
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    const QString bundle = writeDroplet(d, QStringLiteral("Deep"));
    const QString json = bundle + QStringLiteral("/droplet.json");
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    runDroplet();

    // The naming nested far deeper than any naming: read, without it.
    const int depth = 200'000;
    QByteArray deep = good;
    deep.replace("\"renamer\": {}", "\"renamer\": {\"scheme\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + '}');
    ASSERT_GT(deep.size(), 2 * depth);
    ASSERT_TRUE(QFile::remove(json));
    ASSERT_TRUE(writeFile(json, deep));
    run->open(bundle);
    ASSERT_TRUE(session().droplet());
    EXPECT_EQ(session().droplet()->name, QStringLiteral("Deep"));
    EXPECT_FALSE(session().droplet()->renamer);
    EXPECT_NE(session().phase().kind, Kind::stopped) << session().phase().text.toStdString();

    const QString notPlain = QStringLiteral("This isn't an Tolvane droplet — its droplet.json isn't a plain file.");
    struct Case {
        const char* what;
        std::function<void()> make;
        QString refusal;
    };
    const std::vector<Case> cases{
        {"a link to a device that never ends",
         [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), json)); }, notPlain},
        {"a link to a good droplet.json",
         [&] {
             ASSERT_TRUE(writeFile(root + QStringLiteral("/elsewhere.json"), good));
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere.json"), json));
         },
         notPlain},
        {"a pipe no one writes to", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(json).constData(), 0600), 0); }, notPlain},
        {"a file larger than any droplet",
         [&] {
             QFile big(json);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             ASSERT_TRUE(big.resize(DropletFile::largestJson + 1));
         },
         QStringLiteral("This isn't an Tolvane droplet — its droplet.json is too large to be a droplet.")},
    };
    for (const Case& c : cases) {
        QFile::remove(json);
        c.make();
        run->open(bundle);
        EXPECT_EQ(session().phase(), DropletSession::Phase::stopped(c.refusal)) << c.what;
        EXPECT_EQ(window().statusText(), c.refusal) << c.what;
        EXPECT_EQ(window().primaryTitle(), QStringLiteral("TRY AGAIN")) << c.what;
    }
}

// Mend: a droplet whose name carries a character with hundreds of combining
// marks keeps the drive picked for it on this machine.
TEST_F(DropletRunTest, APickIsRememberedWhateverTheDropletsName)
{
    build();
    const QString spare = mountedDrive(QStringLiteral("SPARE"));
    DropletFile d;
    d.name = QStringLiteral("Día ") + u'e' + QString(300, QChar(0x0301));
    d.destinations = {{QStringLiteral("SHUTTLE"), root + QStringLiteral("/away/SHUTTLE"), QStringLiteral("4F2C-1A9B")}};
    const QString bundle = writeDroplet(d, QStringLiteral("Marks"));
    runDroplet();
    ASSERT_TRUE(opened(bundle));
    ASSERT_EQ(session().phase(), DropletSession::Phase::needsDrive(0));
    window().well(0)->dropped(spare);
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
        << session().note().toStdString();
    EXPECT_TRUE(journalWith(QStringLiteral("DROPLET memory not saved")).isEmpty());

    // Opened again: the drive it was given is found without asking.
    run.reset();
    app.reset();
    build();
    runDroplet();
    ASSERT_TRUE(opened(bundle));
    EXPECT_EQ(session().phase().kind, Kind::waitingForCard) << session().phase().text.toStdString();
    EXPECT_EQ(window().rowText(0), QStringLiteral("SPARE · in place of SHUTTLE"));
}

// A droplet saved while its drive was mounted at another folder (udisks
// names a second mount SHUTTLE_B2) keeps that folder's name for it. Found
// by its drive wherever it is now, the drive is named as the deck and every
// paper name it, by its label, in the window and in the journal.
TEST_F(DropletRunTest, ADriveIsNamedByItsLabelNotTheNameTheDropletKeeps)
{
    build();
    const QString drive = mountedDrive(QStringLiteral("SHUTTLE_B"));
    driveVolumes.back().uuid = QStringLiteral("5E2A-77C1");
    ASSERT_TRUE(QDir().mkpath(drive + QStringLiteral("/Offload")));
    DropletFile d;
    d.name = QStringLiteral("Labels");
    d.destinations = {{QStringLiteral("SHUTTLE_B2"), QStringLiteral("/media/crew/SHUTTLE_B2/Offload"),
                       QStringLiteral("5E2A-77C1"), QStringLiteral("Offload")}};
    const QString bundle = writeDroplet(d, QStringLiteral("Labels"));
    runDroplet();
    run->open(bundle);
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
        << session().phase().text.toStdString();
    EXPECT_EQ(session().located().at(0), drive + QStringLiteral("/Offload"));
    EXPECT_EQ(window().rowText(0), QStringLiteral("SHUTTLE_B"));
    ASSERT_TRUE(session().header());
    EXPECT_TRUE(session().header()->summary.startsWith(QStringLiteral("SHUTTLE_B (one drive)")))
        << session().header()->summary.toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("DROPLET open")),
              QStringList{QStringLiteral("DROPLET open · “Labels” · SHUTTLE_B · Labels.tolvanedroplet")});
    ASSERT_TRUE(road().copies[0]);
    EXPECT_EQ(road().copies[0]->name, QStringLiteral("SHUTTLE_B"));

    runCard(makeCard(QStringLiteral("A001"), 2, 1 << 16));
    finish();
    const QStringList ran = journalWith(QStringLiteral("DROPLET run · "));
    ASSERT_EQ(ran.size(), 1);
    EXPECT_TRUE(ran.front().contains(QStringLiteral("“Labels” · SHUTTLE_B (one drive)"))) << ran.front().toStdString();
    EXPECT_TRUE(journalWith(QStringLiteral("SHUTTLE_B2")).isEmpty())
        << journalWith(QStringLiteral("SHUTTLE_B2")).join(u'\n').toStdString();
}

// Mend: the window's sample is the card's first clip under the name the run
// delivers it, its counter the run's own, beside how many files the card holds.
// Two droplets of one naming, each remembering reel E, one after the other on
// one drive: the second finds the project's E there and names the letter its
// run delivers under before its card, at its confirm and in its sample.
TEST_F(DropletRunTest, TheSampleIsTheNameTheRunDeliversAndTheCountTheCardsFiles)
{
    build();
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    RenamerModel::Snapshot naming;
    naming.renameOn = true;
    naming.alpha = QStringLiteral("E");
    naming.scheme = {SchemeItem::makeToken(TokenKind::alpha, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                     SchemeItem::makeToken(TokenKind::counter, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                     SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("DAY"))};
    struct Case {
        const char* droplet;
        const char* letter; // the letter the run delivers under
        int size;           // each card's clips their own size: a clip of the same size and minute is the same clip
    };
    for (const Case& c : {Case{"Counted", "E", 1 << 16}, Case{"Counted Again", "F", (1 << 16) + 512}}) {
        const QString letter = QString::fromUtf8(c.letter);
        if (run) {
            // The next droplet opens in a process of its own.
            run.reset();
            app.reset();
            build();
        }
        // Shots are numbered in capture order: ZZZ.MP4 is shot first, though
        // the clip list names AAA.MP4 first.
        const QString card = root + QStringLiteral("/cards/") + QString::fromUtf8(c.droplet) + QStringLiteral("/E001");
        const QByteArray aaa = randomBytes(c.size, 2 + c.size);
        ASSERT_TRUE(writeFile(card + QStringLiteral("/A/ZZZ.MP4"), randomBytes(c.size + 1, 1 + c.size)));
        ASSERT_TRUE(writeFile(card + QStringLiteral("/B/AAA.MP4"), aaa));
        ASSERT_TRUE(writeFile(card + QStringLiteral("/A/ZZZ.XML"), "<clip/>"));
        ASSERT_TRUE(writeFile(card + QStringLiteral("/B/AAA.XML"), "<clip/>"));
        ASSERT_TRUE(writeFile(card + QStringLiteral("/NOTES.TXT"), "day one"));
        ASSERT_TRUE(writeFile(card + QStringLiteral("/LOG.CSV"), "1,2"));
        DropletFile d;
        d.name = QString::fromUtf8(c.droplet);
        d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
        d.renamer = naming.encode();
        runDroplet();
        run->open(writeDroplet(d, d.name));
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
            << c.droplet;
        EXPECT_TRUE(session().note().contains(QStringLiteral("This card becomes reel ") + letter))
            << c.droplet << ": " << session().note().toStdString();
        runCard(card);
        EXPECT_TRUE(session().note().contains(QStringLiteral("This card becomes reel ") + letter))
            << c.droplet << ": " << session().note().toStdString();
        EXPECT_EQ(window().statusText(),
                  QStringLiteral("E001 · 6 FILES\nAAA.MP4 → ") + letter + QStringLiteral("_002_DAY.MP4"))
            << c.droplet << ": " << window().statusText().toStdString();
        sheet(QStringLiteral("droplet-sample-%1.png").arg(letter));
        finish();
        const QStringList delivered = filesBelow(one).filter(letter + QStringLiteral("_002_DAY.MP4"));
        ASSERT_EQ(delivered.size(), 1) << c.droplet << ": " << filesBelow(one).join(u' ').toStdString();
        QFile copy(one + u'/' + delivered.front());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), aaa) << c.droplet << ": the file the window named is delivered under that name";
    }
}

// Mend: the names typed in the droplet's window choose the project's folders,
// and the reel is asked again for them. The project on the drive already holds
// reels A and B, delivered by the deck; a droplet whose naming asks for the
// client and the project opens at reel A, and once the names are typed its
// window names reel C, in the note and in the sample, and still after the run,
// which delivers the card as C.
TEST_F(DropletRunTest, TheWindowNamesTheReelOfTheNamesTypedInIt)
{
    build();
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    const std::vector<SchemeItem> scheme{
        SchemeItem::makeToken(TokenKind::alpha, true), SchemeItem::makeToken(TokenKind::counter, true),
        SchemeItem::makeSeparator(QStringLiteral("_")), SchemeItem::makeToken(TokenKind::project, true),
        SchemeItem::makeSeparator(QStringLiteral("_")), SchemeItem::makeToken(TokenKind::client, true)};
    RenamerModel& naming = app->naming();
    naming.setRenameOn(true);
    naming.setScheme(scheme);
    naming.setClient(QStringLiteral("Northwind"));
    naming.setProject(QStringLiteral("Harbor"));
    app->seatDestination(1, one);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    for (const auto& [name, bytes] : {std::pair{"A001", 1 << 15}, std::pair{"A002", (1 << 15) + 256}}) {
        app->loadSource({makeCard(QString::fromLatin1(name), 2, bytes)});
        ASSERT_TRUE(pumpUntil([&] { return road().card && road().go.state() == GoState::armed && poolIdle(); }));
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] {
            return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle();
        })) << name;
    }
    ASSERT_EQ(filesBelow(one).filter(QRegularExpression(QStringLiteral("^Harbor_Northwind/[AB] · "))).size(), 4)
        << filesBelow(one).join(u'\n').toStdString();

    RenamerModel::Snapshot asked;
    asked.renameOn = true;
    asked.alpha = QStringLiteral("A");
    asked.scheme = scheme;
    DropletFile d;
    d.name = QStringLiteral("Typed Names");
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}};
    d.renamer = asked.encode();
    run.reset();
    app.reset();
    build();
    runDroplet();
    run->open(writeDroplet(d, d.name));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }));
    ASSERT_EQ(session().askedNames().size(), 2u);
    // No names yet: no project's folders hold its letter.
    EXPECT_TRUE(session().note().contains(QStringLiteral("This card becomes reel A"))) << session().note().toStdString();
    ASSERT_TRUE(window().dropOnWindow({makeCard(QStringLiteral("A003"), 2, (1 << 15) + 512)}));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::confirm && !session().waiting(); }, 90))
        << session().phase().text.toStdString() << " " << session().note().toStdString();
    const auto type = [&](DropletNaming::NameField field, const QString& text) {
        window().nameField(field)->setText(text);
        emit window().nameField(field)->textEdited(text);
    };
    type(DropletNaming::NameField::client, QStringLiteral("Northwind"));
    type(DropletNaming::NameField::project, QStringLiteral("Harbor"));
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !session().waiting() && session().note().contains(QStringLiteral("This card becomes reel C"))
                && window().statusText().contains(QStringLiteral(" → C001_Harbor_Northwind.MP4"));
        },
        60))
        << session().note().toStdString() << " · " << window().statusText().toStdString();
    sheet(QStringLiteral("droplet-typed-names-reel.png"));
    finish();
    EXPECT_EQ(session().phase().text, QStringLiteral("COPY VERIFIED"));
    EXPECT_TRUE(session().note().contains(QStringLiteral("This card becomes reel C"))) << session().note().toStdString();
    const QRegularExpression asC(QStringLiteral("^Harbor_Northwind/C · .*/C00\\d_Harbor_Northwind\\.MP4$"));
    EXPECT_EQ(filesBelow(one).filter(asC).size(), 2)
        << filesBelow(one).join(u'\n').toStdString();
}

} // namespace

namespace {

// Mend: a droplet finds its drive wherever the drive is mounted. One the
// deck saves keeps the folder below the drive's root; an older one holding
// the full path alone finds the folder below the drive's new mount point.
// Picking COPY 2 keeps COPY 1, and the run writes to the folder where its
// drive is now.
TEST_F(DropletRunTest, ADropletFindsItsDriveAtANewMountPoint)
{
    QTemporaryDir mnt(QStringLiteral("/mnt/droplet-XXXXXX"));
    ASSERT_TRUE(mnt.isValid());
    testdrives::LoopDrive a(mnt.path() + QStringLiteral("/A"));
    ASSERT_TRUE(a.ok) << "no loop device here";
    testdrives::LoopDrive raid(mnt.path() + QStringLiteral("/RAID"));
    ASSERT_TRUE(raid.ok);
    const QString offload = a.mountPoint + QStringLiteral("/Offload");
    ASSERT_TRUE(QDir().mkpath(offload));
    const auto facts = VolumeFactsReader::system().facts(a.mountPoint);
    ASSERT_TRUE(facts && facts->uuid);

    // The deck saves COPY 1 in the drive's folder; COPY 2 is a drive this
    // machine has never seen.
    build();
    app->seatDestination(1, offload);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    auto frozen = DropletDeck::freeze(app->root(), app->naming(), app->defaults());
    ASSERT_TRUE(std::holds_alternative<DropletFile>(frozen));
    DropletFile saved = std::get<DropletFile>(frozen);
    ASSERT_EQ(saved.destinations.size(), 1u);
    EXPECT_EQ(saved.destinations[0].relativePath, QStringLiteral("Offload"));
    EXPECT_EQ(saved.destinations[0].volumeUUID, *facts->uuid);
    saved.name = QStringLiteral("Saved Now");
    saved.destinations.push_back({QStringLiteral("VAULT"), QStringLiteral("/mnt/gone/VAULT"), QStringLiteral("0000-DEAD")});
    // A droplet made before the folder below the root was kept: its full
    // path and the drive's UUID alone.
    DropletFile older = saved;
    older.name = QStringLiteral("Older");
    older.destinations[0] = {QString(), offload, *facts->uuid};
    app.reset();

    // The drive comes back at another mount point.
    ASSERT_TRUE(a.pull());
    const QString moved = mnt.path() + QStringLiteral("/A2");
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(testdrives::LoopDrive::run({QStringLiteral("mount"), a.device, moved}));
    struct Unmount {
        QString at;
        ~Unmount() { testdrives::LoopDrive::run({QStringLiteral("umount"), QStringLiteral("-l"), at}); }
    } away{moved};
    const QString there = moved + QStringLiteral("/Offload");

    for (const DropletFile& d : {saved, older}) {
        const std::string what = d.name.toStdString();
        run.reset();
        app.reset();
        build();
        runDroplet(true);
        ASSERT_TRUE(opened(writeDroplet(d, d.name)));
        ASSERT_EQ(session().phase(), DropletSession::Phase::needsDrive(1)) << what << session().phase().text.toStdString();
        EXPECT_EQ(session().located().at(0), there) << what;
        window().well(1)->dropped(raid.mountPoint);
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }))
            << what << " " << session().phase().text.toStdString() << " " << session().note().toStdString();
        ASSERT_TRUE(road().copies[0]) << what;
        EXPECT_EQ(road().copies[0]->path, there) << what;
        EXPECT_TRUE(journalWith(QStringLiteral("DROPLET · COPY 1")).isEmpty())
            << journalWith(QStringLiteral("DROPLET")).join(u'\n').toStdString();
    }
    // The older droplet runs a card: it lands in the folder on the drive
    // where it is now, and nothing in the mount folder it left.
    runCard(makeCard(QStringLiteral("A001"), 3, 1 << 16));
    finish();
    EXPECT_EQ(filesBelow(there).filter(QStringLiteral(".MP4")).size(), 3);
    EXPECT_EQ(filesBelow(raid.mountPoint).filter(QStringLiteral(".MP4")).size(), 3);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get(); }));
    EXPECT_TRUE(QDir(a.mountPoint).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    run.reset();
    app.reset();
}

// Mend: a block device that does not answer never holds the droplet's window.
// Another program's drive hangs (a loop device over a file that stopped
// answering): the window paints and answers while the droplet looks at the
// machine's volumes, and its own drive is found beside the silent one. A
// droplet whose own drive is the silent one asks for a drive and says why.
TEST_F(DropletRunTest, ADeviceThatDoesNotAnswerNeverHoldsTheDropletsWindow)
{
    if (const QString why = fixtures::HungLoopDrive::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    build();
    testdrives::LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE"), QStringLiteral("64M"), QStringLiteral("SHUTTLE"));
    ASSERT_TRUE(shuttle.ok) << "no loop device here";
    fixtures::HungLoopDrive other(root + QStringLiteral("/elsewhere/OTHER"), QStringLiteral("OTHER"));
    ASSERT_TRUE(other.mounted()) << other.failure().toStdString();
    const auto shuttleFacts = VolumeFactsReader::system().facts(shuttle.mountPoint);
    ASSERT_TRUE(shuttleFacts && shuttleFacts->uuid);
    DropletFile mine;
    mine.name = QStringLiteral("Beside A Silent One");
    mine.destinations = {{QStringLiteral("SHUTTLE"), shuttle.mountPoint, *shuttleFacts->uuid, QString()}};
    const QString besideIt = writeDroplet(mine, mine.name);
    DropletFile onIt;
    onIt.name = QStringLiteral("On The Silent One");
    onIt.destinations = {{QStringLiteral("OTHER"), other.mountPoint(), other.uuid(), QString()}};
    const QString onSilent = writeDroplet(onIt, onIt.name);

    // Should the window wait on the device, it is let go after twenty
    // seconds: the test ends, and the window's stillness shows.
    ASSERT_TRUE(other.hang(std::chrono::seconds(20)));
    runDroplet(true);
    TurnWatch turns;
    run->open(besideIt);
    ASSERT_TRUE(pumpUntil([&] { return other.heldReads() > 0; }, 30)) << "the droplet never looked at the silent device";
    EXPECT_TRUE(session().lookingForDrives());
    EXPECT_EQ(window().statusText(), QStringLiteral("LOOKING FOR ITS DRIVES"));
    sheet(QStringLiteral("droplet-looking-for-its-drives.png"));
    ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::waitingForCard && !session().waiting(); }, 60))
        << session().phase().text.toStdString() << " " << window().statusText().toStdString();
    EXPECT_EQ(session().located().at(0), shuttle.mountPoint);
    ASSERT_TRUE(road().copies[0]);
    EXPECT_EQ(road().copies[0]->path, shuttle.mountPoint);

    run.reset();
    runDroplet(true);
    run->open(onSilent);
    ASSERT_TRUE(pumpUntil([&] { return !session().lookingForDrives(); }, 60));
    EXPECT_EQ(session().phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_EQ(window().statusText(),
              QStringLiteral("COPY 1 · OTHER NOT ANSWERING\nCheck its cable, or choose the drive this droplet should use for it"));
    EXPECT_TRUE(session().located().empty()) << "a drive that does not answer is never seated";
    EXPECT_FALSE(journalWith(QStringLiteral("DROPLET ask · COPY 1 · OTHER is there and not answering")).isEmpty())
        << journalWith(QStringLiteral("DROPLET")).join(u'\n').toStdString();
    sheet(QStringLiteral("droplet-drive-not-answering.png"));

    EXPECT_LT(turns.longestGap(), 4000) << "the window stood still for " << turns.longestGap() << " ms";
    EXPECT_GT(other.heldReads(), 0) << "the device was let go before the droplet was tried";
    EXPECT_FALSE(other.letGoByItself()) << "the window waited for the device until it was let go";
    run.reset();
    app.reset();
    ASSERT_TRUE(other.release());
}

// Mend: a droplet runs with the UNWRAP it was saved with. Saved with it on,
// a card of chaptered takes is taken for rewrapping; saved with it off, the
// card is copied as it is and the run is clean.
TEST_F(DropletRunTest, ADropletRunsWithTheUnwrapItWasSavedWith)
{
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    build();
    const QString one = mountedDrive(QStringLiteral("SHUTTLE"));
    // Two takes, each recorded as two chapters, as a GoPro names them.
    const QString card = unwrapcards::chaptered(root + QStringLiteral("/cards/GOPRO_A"));
    for (const bool unwrap : {true, false}) {
        DropletFile d;
        d.name = unwrap ? QStringLiteral("Unwrap On") : QStringLiteral("Unwrap Off");
        d.unwrap = unwrap;
        d.destinations = {{QStringLiteral("SHUTTLE"), one, QString(), QString()}};
        run.reset();
        app.reset();
        build();
        runDroplet();
        run->open(writeDroplet(d, d.name));
        runCard(card);
        ASSERT_TRUE(snapshot().cardWrappableVideo);
        EXPECT_EQ(road().unwrapOn, unwrap) << d.name.toStdString();
        EXPECT_EQ(snapshot().unwrapOn, unwrap) << d.name.toStdString();
    }
    EXPECT_TRUE(journalWith(QStringLiteral("UNWRAP · still on from the last card — taken")).size() == 1)
        << journalWith(QStringLiteral("UNWRAP")).join(u'\n').toStdString();
    finish();
    // A card folder, not a card volume: its clean verdict is the copy's.
    EXPECT_EQ(session().phase().text, QStringLiteral("COPY VERIFIED"));
    EXPECT_TRUE(journalWith(QStringLiteral("REWRAP")).isEmpty()) << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    QStringList delivered;
    QDirIterator it(one, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        delivered << QFileInfo(it.next()).fileName();
    EXPECT_EQ(delivered.filter(QStringLiteral(".MP4")).size(), 4) << delivered.join(u' ').toStdString();
    EXPECT_TRUE(delivered.filter(QStringLiteral(".mov"), Qt::CaseInsensitive).isEmpty()) << delivered.join(u' ').toStdString();
    run.reset();
    app.reset();
}

} // namespace


namespace {

class DropletPulledTest : public PulledDriveTest<DropletRunTest> {
protected:
    // A droplet to the round's two drives that asks for every paper (the
    // report as PDF and page, MHL lists); its drives are the droplet's.
    DropletFile everyPaperTo(RoundDrives& drives, const QString& name)
    {
        DropletFile d;
        d.name = name;
        d.destinations = {{QStringLiteral("SHUTTLE"), drives.shuttle.mountPoint, QString()},
                          {QStringLiteral("VAULT"), drives.vault.mountPoint, QString()}};
        d.report.mode = QStringLiteral("both");
        d.report.mhl = true;
        driveVolumes = {{QStringLiteral("SHUTTLE"), drives.shuttle.mountPoint, std::nullopt},
                        {QStringLiteral("VAULT"), drives.vault.mountPoint, std::nullopt}};
        return d;
    }
};

// A droplet's run to two real drives, the second pulled at a moment of the
// run: nothing lands beneath its empty mount point, its papers are owed to
// it or the run is told as stopped, and the droplet's window says the run
// ended (a run the pull stopped leaves the deck armed again at once, for
// RESUME, and is still told as stopped).
TEST_F(DropletPulledTest, ADrivePulledAtAnyMomentOfADropletRunLeavesNothingBeneathItsMountPoint)
{
    for (const Moment& moment : runMoments()) {
        SCOPED_TRACE(moment.what);
        RoundDrives drives(freshRound(), mounts);
        ASSERT_TRUE(drives.ok()) << "no loop device here";
        if (moment.verifyAfterCopy)
            settings->set(QStringLiteral("engine.pipelinedVerify"), false);
        const std::shared_ptr<testdrives::HeldDrive> gate = gateFor(moment, drives.vault.mountPoint);
        const auto done = qScopeGuard([&] {
            if (gate)
                gate->release();
            run.reset();
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        build(heldEngine(gate));
        drives.mountBoth();
        const DropletFile d = everyPaperTo(drives, QStringLiteral("Pulled ") + QString::number(round()));
        runDroplet();
        run->open(writeDroplet(d, d.name));
        // A card of its own: the card history remembers the earlier rounds' cards.
        runCard(makeCard(QStringLiteral("D00") + QString::number(round()), 6, 6 << 20));

        if (!gate)
            pullAtVerdict(drives, 2, moment);
        ASSERT_TRUE(window().primaryEnabled());
        window().primaryKey()->click();
        if (gate)
            ASSERT_NO_FATAL_FAILURE(pullAtGate(
                drives, 2, [&] { return gate->held(); }, [&] { return moment.reached(road()); }, [&] { gate->release(); }));
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 60))
            << "the droplet never told the run's end: " << int(session().phase().kind) << " " << roundJournal().toStdString();
        expectNothingBeneath(drives, 2);
        expectPapersOwedOrAStop(drives, 2, moment);
        const auto verdict = run->bridge().verdictLine();
        EXPECT_EQ(session().phase().text, verdict.value_or(QStringLiteral("STOPPED")));
        EXPECT_FALSE(session().goRefused());
    }
}

} // namespace

namespace {


// A droplet's UNWRAP run stopped by COPY 2's pull, and the droplet opened
// anew once COPY 2 is back, from a card and from a dropped folder: the movie
// the first attempt left on the drives is re-proven there (and copied to
// COPY 2 when only COPY 1 had it), never rewrapped anew; the run ends as a
// clean run would, in the droplet's window too, and every delivered name
// holds the same bytes on both drives, the landed movie the very bytes the
// first attempt made.
TEST_F(DropletPulledTest, AnUnwrapRunTakenUpAfterAPullReprovesWhatLandedAndEndsAsACleanRun)
{
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    HeldRewrap rewrap;
    for (const UnwrapPullRound& r : unwrapPullRounds()) {
        SCOPED_TRACE(r.what);
        RoundDrives drives(freshRound(), mounts, QStringLiteral("1G"));
        ASSERT_TRUE(drives.ok()) << "no loop device here";
        r.holdIn(rewrap);
        const auto done = qScopeGuard([&] {
            rewrap.released = true;
            run.reset();
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        const auto withRewrap = [&](ui::DeckApplication::Options& o) {
            if (r.cardIdentity)
                cardsOnTheirOwnVolumes(true)(o);
            o.rewrap = &rewrap;
        };
        build(withRewrap);
        drives.mountBoth();
        DropletFile d;
        d.name = QStringLiteral("Taken Up ") + QString::number(round());
        d.unwrap = true;
        d.report.mode = QStringLiteral("both");
        d.destinations = {{QStringLiteral("SHUTTLE"), drives.shuttle.mountPoint, QString()},
                          {QStringLiteral("VAULT"), drives.vault.mountPoint, QString()}};
        driveVolumes = {{QStringLiteral("SHUTTLE"), drives.shuttle.mountPoint, std::nullopt},
                        {QStringLiteral("VAULT"), drives.vault.mountPoint, std::nullopt}};
        const QString bundle = writeDroplet(d, d.name);
        const QString card = r.makeCard(root + QStringLiteral("/cards/TAKEN") + QString::number(round()));
        runDroplet();
        run->open(bundle);
        runCard(card);
        ASSERT_EQ(road().card->cardID.has_value(), r.cardIdentity);
        ASSERT_TRUE(road().unwrapOn);
        window().primaryKey()->click();
        ASSERT_NO_FATAL_FAILURE(pullAtGate(
            drives, 2, [&] { return r.reached(rewrap, roundJournal()); }, [&] { return road().rewrapActive; }, [] {}));
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 60));
        EXPECT_EQ(session().phase().text, QStringLiteral("STOPPED"));
        const FirstAttempt first = leftByTheStop(r, roundJournal(), drives.shuttle.mountPoint);
        ASSERT_FALSE(first.made.isEmpty()) << roundJournal().toStdString();

        // COPY 2 mounted again, the droplet opened anew, the same card
        // dropped on it and START pressed.
        UnwrapPullRound::letGo(rewrap);
        ASSERT_TRUE(drives.vault.mount());
        drives.mountBoth();
        run.reset();
        app.reset();
        build(withRewrap);
        runDroplet();
        run->open(bundle);
        runCard(card);
        const qsizetype before = roundJournal().size();
        ASSERT_TRUE(window().primaryEnabled());
        window().primaryKey()->click();
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 180))
            << roundJournal().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));

        // The droplet's window tells the deck's verdict, and the reel the
        // card went out under: the first attempt's.
        EXPECT_EQ(session().phase().text, run->bridge().verdictLine().value_or(QString()));
        EXPECT_TRUE(session().note().contains(QStringLiteral("This card becomes reel ") + first.movie.left(1)))
            << session().note().toStdString() << " · " << first.movie.toStdString();
        expectEndedAsACleanRun(r, road().run.verdict.get(), app->panels().headerPane()->bar(),
                               roundJournal().mid(before), first, drives.shuttle.mountPoint, drives.vault.mountPoint);
        expectEveryTakeOnThePapers(r, first, drives.shuttle.mountPoint, drives.vault.mountPoint);
        if (!r.cardIdentity && !r.container)
            sheet(QStringLiteral("droplet-unwrap-taken-up.png"));
    }
}

} // namespace

namespace {

// One card run three times by a droplet into one folder: the last run finds
// every copy already in place and proves it there. COPY 2 is pulled at that
// run's verdict and, while away, one delivered clip is overwritten in place
// (its size kept, its time moved). Back, the papers it is owed hold that copy
// to what the run saw of it: every paper names it, none calls the card's
// clips verified, and its hash list does not record it as holding the run's
// hash.
TEST_F(DropletPulledTest, ACopyProvenInPlaceThatChangedWhileAwayIsNamedOnEveryPaper)
{
    RoundDrives drives(freshRound(), mounts);
    ASSERT_TRUE(drives.ok()) << "no loop device here";
    const auto done = qScopeGuard([&] {
        run.reset();
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
    });
    const DropletFile d = everyPaperTo(drives, QStringLiteral("Same Card"));
    const QString bundle = writeDroplet(d, d.name);
    const QString card = makeCard(QStringLiteral("SAME"), 6, 1 << 20);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        run.reset();
        app.reset();
        build();
        drives.mountBoth();
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        // The card's own names: each run lays it out as the one before did.
        app->naming().setRenameOn(false);
        runDroplet();
        run->open(bundle);
        runCard(card);
        if (pass == 3)
            pullAtVerdict(drives, 2, runMoments().back());
        ASSERT_TRUE(window().primaryEnabled());
        window().primaryKey()->click();
        ASSERT_TRUE(pumpUntil([&] { return session().phase().kind == Kind::finished; }, 180)) << roundJournal().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    }
    ASSERT_TRUE(drives.pulled);
    ASSERT_TRUE(journalSays(QStringLiteral("REPORT owed · VAULT missed its papers"))) << roundJournal().toStdString();
    // The last run wrote nothing: every copy was found in place.
    ASSERT_EQ(road().run.result.get()->verifiedAlreadyPresent().size(), 12u)
        << roundJournal().toStdString() << '\n' << filesBelow(drives.shuttle.mountPoint).join(u'\n').toStdString();

    // While away one copy is overwritten in place: eight bytes, its size
    // kept, its time an hour on.
    const QString place = drives.vault.mountPoint;
    ASSERT_TRUE(drives.vault.mountAt(root + QStringLiteral("/elsewhere")));
    const QStringList clips = filesBelow(drives.vault.mountPoint).filter(QRegularExpression(QStringLiteral("\\.MP4$")));
    ASSERT_EQ(clips.size(), 6) << filesBelow(drives.vault.mountPoint).join(u' ').toStdString();
    const QString edited = PathText::lastComponent(clips[1]);
    {
        QFile clip(drives.vault.mountPoint + u'/' + clips[1]);
        ASSERT_TRUE(clip.open(QIODevice::ReadWrite));
        const QDateTime was = clip.fileTime(QFileDevice::FileModificationTime);
        ASSERT_TRUE(clip.seek(4096));
        ASSERT_EQ(clip.write(QByteArray(8, '\x5a')), 8);
        ASSERT_TRUE(clip.setFileTime(was.addSecs(3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(drives.vault.pull());
    const qsizetype before = roundJournal().size();
    ASSERT_TRUE(drives.vault.mountAt(place));
    mounts.set({MountTable::at(80, drives.shuttle.mountPoint, QStringLiteral("ext4")),
                MountTable::at(81, place, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return PendingStore(root + QStringLiteral("/owed")).loadAll().empty() && poolIdle(); }))
        << roundJournal().toStdString();
    const QString filing = roundJournal().mid(before);
    EXPECT_TRUE(filing.contains(QStringLiteral("1 of its copies no longer as verified — ") + edited)) << filing.toStdString();

    // The papers filed now, by the names the filing gave them.
    const auto filedAs = [&](const QString& start) {
        const auto m = QRegularExpression(QRegularExpression::escape(start) + QStringLiteral("(TP-[^\\n]*?)(?: · with|\\n|$)"),
                                          QRegularExpression::MultilineOption)
                           .match(filing);
        return m.hasMatch() ? PathText::appending(place, m.captured(1)) : QString();
    };
    const auto findBelow = [&](const QString& name) {
        for (const QString& path : filesBelow(place))
            if (PathText::lastComponent(path) == name)
                return readPaper(place + u'/' + path);
        return QString();
    };
    const QString receipt = findBelow(PathText::lastComponent(filedAs(QStringLiteral("receipt filed on VAULT · "))));
    ASSERT_FALSE(receipt.isEmpty()) << filing.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("✓ COMPLETE"))) << receipt.toStdString();
    for (const QString& line : receipt.split(u'\n'))
        if (line.contains(QStringLiteral(" → ")) && line.contains(edited))
            EXPECT_TRUE(line.contains(QStringLiteral("⚠ changed since it was verified"))) << line.toStdString();
    for (const QString& kind : {QStringLiteral("pdf"), QStringLiteral("html")}) {
        const QString paper = findBelow(PathText::lastComponent(filedAs(QStringLiteral("REPORT %1 written · ").arg(kind))));
        ASSERT_FALSE(paper.isEmpty()) << kind.toStdString() << '\n' << filing.toStdString();
        EXPECT_FALSE(paper.contains(QStringLiteral("Every clip verified byte-for-byte"))) << paper.toStdString();
        EXPECT_TRUE(paper.contains(QStringLiteral("changed on VAULT since it was verified"))) << paper.toStdString();
    }
    // The generation filed now does not hold the changed copy to the run's hash.
    QStringList generations = filesBelow(place).filter(QRegularExpression(QStringLiteral("ascmhl/\\d{4}_[^/]*\\.mhl$")));
    generations.sort();
    ASSERT_EQ(generations.size(), 3) << generations.join(u' ').toStdString();
    const QString last = readPaper(place + u'/' + generations.back());
    EXPECT_FALSE(last.contains(edited)) << last.toStdString();
}

} // namespace
