// A shooting day's cards renamed into one project, on the application's own
// composition: the deck's runs, a flagged run, CLEAR ALL, AUTO's next card
// and a droplet each deliver under a letter no other card of the project
// wears, so no name is delivered twice; the deck and the droplet name that
// letter before the run.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "foundation/PathText.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/WellView.h"
#include "ui/droplet/DropletRun.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/droplet/DropletWindow.h"
#include "ui/renamer/RenamerParts.h"
#include "ui/renamer/RenamerView.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTimeZone>

#include <random>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using Kind = DropletSession::Phase::Kind;

namespace {

class DeckNamesDayTest : public DeckAppTest {
protected:
    void TearDown() override
    {
        run.reset();
        DeckAppTest::TearDown();
        for (const QString& folder : mountedFolders)
            testdrives::LoopDrive::run({QStringLiteral("umount"), QStringLiteral("-l"), folder});
    }
    // A drive apart from the disk the machine runs from, as a droplet wants
    // its drives.
    QString tmpfsDrive(const QString& name)
    {
        const QString folder = makeDrive(name);
        EXPECT_TRUE(testdrives::LoopDrive::run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                              QStringLiteral("-o"), QStringLiteral("size=32m"), QStringLiteral("tmpfs"),
                                              folder}));
        mountedFolders << folder;
        driveVolumes.push_back({name, folder, std::nullopt});
        return folder;
    }
    // A file of `size` bytes drawn from `random`, dated `stamp` when given.
    static void writeDrawn(const QString& path, int size, std::mt19937_64& random,
                           const std::optional<QDateTime>& stamp = std::nullopt)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        f.write(bytes);
        ASSERT_TRUE(f.flush());
        if (stamp)
            ASSERT_TRUE(f.setFileTime(*stamp, QFileDevice::FileModificationTime));
    }
    // A camera card of a few stills and clips, each card's bytes its own
    // (and each card's sizes too: a same-sized file of the same minute would
    // pass for the same file).
    QString dayCard(const QString& name, int stills, int clips, const QString& under = QString())
    {
        const QString card = (under.isEmpty() ? root + QStringLiteral("/cards") : under) + u'/' + name;
        const quint64 seed = qHash(name);
        std::mt19937_64 random(seed);
        const auto write = [&](const QString& path, int size) { writeDrawn(path, size, random); };
        const int size = 3000 + int(seed % 997);
        for (int i = 1; i <= stills; ++i)
            write(card + QStringLiteral("/DCIM/100MEDIA/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), size + i);
        for (int i = 1; i <= clips; ++i)
            write(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QChar(u'0')), 2 * size + i);
        return card;
    }
    // Each folder under `folder` a removable card volume of its own, with a
    // lasting identity, as a mounted camera card is.
    std::function<void(ui::DeckApplication::Options&)> cardVolumesUnder(const QString& folder)
    {
        return [folder](ui::DeckApplication::Options& o) {
            CardIntake::Probes probes = *o.cardProbes;
            probes.scan = [folder](const QString& path, const std::function<void(qint64)>& progress,
                                   const std::function<bool()>& keepGoing) {
                ScanEnvironment env = ScanEnvironment::standard();
                env.volume = [folder](const QString& at) -> std::optional<ScanVolume> {
                    if (!at.startsWith(folder + u'/'))
                        return std::nullopt;
                    ScanVolume v;
                    const QString name = at.mid(folder.size() + 1).section(u'/', 0, 0);
                    v.volumePath = folder + u'/' + name;
                    v.removable = true;
                    v.uuid = QStringLiteral("CARD-") + name;
                    return v;
                };
                return SourceScan::scan(path, progress, keepGoing, env);
            };
            o.cardProbes = probes;
        };
    }
    // A card cut from one mould, as the cards of one camera's settings or of
    // one template are: every such card holds the same names, sizes and
    // dates, and bytes of its own.
    QString mouldedCard(const QString& name, const QString& under)
    {
        const QString card = under + u'/' + name;
        std::mt19937_64 random(qHash(name));
        const QDateTime stamp(QDate(2026, 3, 14), QTime(9, 0), QTimeZone::utc());
        const auto write = [&](const QString& rel, int size) { writeDrawn(card + u'/' + rel, size, random, stamp); };
        for (int i = 1; i <= 5; ++i)
            write(QStringLiteral("DCIM/100MEDIA/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 4000 + i);
        write(QStringLiteral("MISC/version.txt"), 24);
        for (int i = 1; i <= 2; ++i)
            write(QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QChar(u'0')), 9000 + i);
        return card;
    }
    // The droplet's own process: a deck of its own under the droplet's
    // window, the drives these, waiting for its card.
    void openDroplet(const QString& bundle)
    {
        build(cardVolumesUnder(root + QStringLiteral("/cards")));
        run = std::make_unique<ui::DropletRun>(dropletOptions([this] { return driveVolumes; }));
        run->open(bundle);
        const DropletSession& session = run->session();
        ASSERT_TRUE(pumpUntil([&] { return session.phase().kind == Kind::waitingForCard && !session.waiting(); }))
            << session.phase().text.toStdString();
    }
    void nameTheProject(RenamerModel& naming)
    {
        naming.setRenameOn(true);
        naming.setScheme({SchemeItem::makeToken(TokenKind::alpha, true), SchemeItem::makeToken(TokenKind::counter, true),
                          SchemeItem::makeSeparator(QStringLiteral("_")), SchemeItem::makeToken(TokenKind::project, true),
                          SchemeItem::makeSeparator(QStringLiteral("_")), SchemeItem::makeToken(TokenKind::client, true)});
        naming.setClient(QStringLiteral("Northwind"));
        naming.setProject(QStringLiteral("Harbor Lights"));
    }
    void runToTheVerdict()
    {
        app->perform(AppCommand::go);
        waitForTheVerdict();
    }
    void waitForTheVerdict()
    {
        ASSERT_TRUE(pumpUntil([&] {
            const GoState s = road().go.state();
            return (s == GoState::done || s == GoState::error) && road().run.papersFiled.get() && poolIdle();
        })) << journalWith(QStringLiteral("")).join(u'\n').toStdString();
    }
    void seatCard(const QString& card)
    {
        app->loadSource({card});
        ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->rootURL == card && !cardRoad().scanning; }));
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed && poolIdle(); }));
    }
    // The files the runs delivered on a drive, by their path below it: the
    // papers (reports, manifests, hash lists, receipts) left out.
    static QStringList delivered(const QString& drive)
    {
        static const QRegularExpression paper(QStringLiteral(
            R"((^|/)(Reports|ascmhl)/|(^|/)TP-|\.mhl$|Tolvane Receipt\.txt$|\.tolv$|(^|/)\.)"));
        QStringList out;
        for (const QString& rel : filesBelow(drive))
            if (!rel.contains(paper))
                out << rel;
        return out;
    }
    std::unique_ptr<ui::DropletRun> run;
    QStringList mountedFolders;
    std::vector<DropletVolume> driveVolumes;
};

// Mend: a run flagged on one drive has delivered its files under the card's
// letter on the other; the next card seated takes the next letter, as it does
// after a clean run. GO again on the same card keeps the letter.
TEST_F(DeckNamesDayTest, AFlaggedRunsLetterIsNotTakenByTheNextCard)
{
    const QString full = makeDrive(QStringLiteral("FULL"));
    build(fullBelow(full));
    nameTheProject(app->naming());
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(dayCard(QStringLiteral("A003"), 3, 1), one, full);
    ASSERT_EQ(app->naming().alpha(), QStringLiteral("A"));
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::error);
    ASSERT_FALSE(delivered(one).filter(QRegularExpression(QStringLiteral("/A001_"))).isEmpty())
        << delivered(one).join(u'\n').toStdString();

    // GO again on the same card: the same letter.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }));
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("A"));

    seatCard(dayCard(QStringLiteral("A005"), 2, 1));
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("B")) << "the flagged card wore A";
}

// A card renamed under a lower-case letter, as a naming record or a droplet
// written by hand may hold one: the letters stop at Z, so the deck's next
// card stands at REEL Z, and a restart between the run and the next card
// rolls the used letter over the same way.
TEST_F(DeckNamesDayTest, AfterALowerCaseLetterTheNextCardIsReelZ)
{
    build();
    nameTheProject(app->naming());
    app->naming().setAlpha(QStringLiteral("m"));
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(dayCard(QStringLiteral("A001"), 2, 1), one, QString());
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    ASSERT_EQ(app->naming().reelUsed(), QStringLiteral("m"));

    // Quit before the deck moves on: the record's used letter rolls over.
    app.reset();
    build();
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("Z"));
    ASSERT_TRUE(pumpUntil([&] { return app->panels().renamerView()->stepper(2)->value() == QStringLiteral("REEL Z"); }))
        << app->panels().renamerView()->stepper(2)->value().toStdString();

    // On the deck: the card after an "m" is Z too.
    app->naming().setAlpha(QStringLiteral("m"));
    seatCardAndDrives(dayCard(QStringLiteral("A002"), 2, 1), one, QString());
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    seatCard(dayCard(QStringLiteral("A003"), 2, 1));
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("Z"));
    const deck::HeaderBar& bar = app->panels().headerPane()->bar();
    ASSERT_TRUE(pumpUntil([&] { return bar.cardSeq == u"Z"; })) << bar.cardSeq.toStdString();
}

// Mend: CLEAR ALL puts the letter back to A while the drives hold the
// project's A. Before GO the deck's REEL and the well's names are those the
// run delivers under, the naming keeping its letter; at GO the glass says
// why the card is not A.
TEST_F(DeckNamesDayTest, AfterClearAllTheDeckShowsTheLetterTheRunTakes)
{
    build();
    nameTheProject(app->naming());
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(dayCard(QStringLiteral("A001"), 2, 1), one, QString());
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);

    deckRoot().clearAll.clearAll();
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    nameTheProject(app->naming());
    seatCardAndDrives(dayCard(QStringLiteral("B001"), 2, 1), one, QString());
    ASSERT_EQ(app->naming().alpha(), QStringLiteral("A"));
    const deck::HeaderBar& bar = app->panels().headerPane()->bar();
    ui::WellView* well = app->panels().well();
    const auto shownAs = [&](const QString& letter) {
        if (bar.cardSeq != letter || well->marks().plannedNames.size() != 3)
            return false;
        for (const QString& name : well->marks().plannedNames)
            if (!name.startsWith(letter + QStringLiteral("00")))
                return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return shownAs(QStringLiteral("B")); }))
        << "REEL " << bar.cardSeq.toStdString() << " · "
        << QStringList(well->marks().plannedNames.values()).join(QStringLiteral(" ")).toStdString();
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("A")) << "the naming keeps its letter until GO";
    // The REEL stepper keeps the letter it sets and says what the card becomes.
    ASSERT_TRUE(pumpUntil([&] {
        return app->panels().renamerView()->stepper(2)->value() == QStringLiteral("A → B");
    })) << app->panels().renamerView()->stepper(2)->value().toStdString();
    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(evidence);
    EXPECT_TRUE(app->window().grab().save(evidence + QStringLiteral("/reel-ahead-before-go.png")));

    app->perform(AppCommand::go);
    const QString moved = QStringLiteral("REEL A IS ON THE DRIVES — THIS CARD IS REEL B");
    ASSERT_TRUE(pumpUntil([&] { return noticesSeen.contains(moved); })) << noticesSeen.join(u'\n').toStdString();
    spinFor();
    EXPECT_TRUE(app->window().grab().save(evidence + QStringLiteral("/reel-moved-at-go.png")));
    waitForTheVerdict();
    EXPECT_EQ(delivered(one).filter(QRegularExpression(QStringLiteral("/B00\\d_"))).size(), 3)
        << delivered(one).join(u'\n').toStdString();
}

// The day: six cards of two reels into one project, RENAME on, two drives.
// Two through the deck, one after CLEAR ALL has put the letter back to A,
// two on AUTO (the second the card the chain readied the deck for), one through a droplet whose own
// memory says reel B. Every file delivered is named once in the project.
TEST_F(DeckNamesDayTest, ADayOfSixCardsDeliversNoNameTwice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount the drives";
    const QString media = root + QStringLiteral("/media");
    build(cardVolumesUnder(media));
    nameTheProject(app->naming());
    const QString one = tmpfsDrive(QStringLiteral("SHUTTLE"));
    const QString two = tmpfsDrive(QStringLiteral("RAID"));
    QStringList worn;

    // The deck: A001, then A002.
    // The letter a finished run wore, until the deck moves on.
    QString lastWorn;
    const auto noteWorn = [&] {
        if (const auto used = app->naming().reelUsed())
            lastWorn = *used;
    };
    seatCardAndDrives(dayCard(QStringLiteral("A001"), 4, 1), one, two);
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    noteWorn();
    worn << lastWorn;
    seatCard(dayCard(QStringLiteral("A002"), 3, 2));
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    noteWorn();
    worn << lastWorn;

    // CLEAR ALL puts the letter back to A and empties the names: the
    // wrangler names the project again and goes on with B001.
    deckRoot().clearAll.clearAll();
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("A"));
    nameTheProject(app->naming());
    seatCardAndDrives(dayCard(QStringLiteral("B001"), 4, 1), one, two);
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    noteWorn();
    worn << lastWorn;
    EXPECT_EQ(journalWith(QStringLiteral("NAMES · reel A is already delivered in this project — this card becomes reel C"))
                  .size(),
              1);

    // AUTO: B002 and then AUTO's next card, B003, mounted as cards are.
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    app->perform(AppCommand::autoAdvance);
    ASSERT_TRUE(road().autoOn());
    const QString b002 = dayCard(QStringLiteral("B002"), 3, 1, media);
    mounts.set({MountTable::at(40, b002)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->rootURL == b002 && road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] {
        noteWorn();
        return !eject.asked.isEmpty() && !road().card && poolIdle();
    })) << journalWith(QStringLiteral("AUTO")).join(u'\n').toStdString();
    worn << lastWorn;
    const QString b003 = dayCard(QStringLiteral("B003"), 2, 2, media);
    mounts.set({MountTable::at(41, b003)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->rootURL == b003 && road().go.state() == GoState::armed; }));
    // The chain starts the card it readied the deck for: nobody presses GO.
    ASSERT_TRUE(pumpUntil([&] {
        noteWorn();
        return eject.asked.size() == 2 && !road().card && poolIdle();
    })) << journalWith(QStringLiteral("")).mid(qMax(0, journalWith(QStringLiteral("")).size() - 40)).join(u'\n').toStdString()
        << "\ncard " << (road().card ? road().card->name.toStdString() : std::string("none")) << " go "
        << int(road().go.state());
    worn << lastWorn;
    EXPECT_EQ(journalWith(QStringLiteral("AUTO · next card started by the chain — B003")).size(), 1);
    EXPECT_EQ(journalWith(QStringLiteral("AUTO · 100% verified — ejecting B003")).size(), 1);

    // A droplet of the project whose own memory of the day says reel B.
    RenamerModel::Snapshot naming;
    naming.renameOn = true;
    naming.alpha = QStringLiteral("B");
    naming.scheme = app->naming().scheme();
    naming.client = app->naming().client();
    naming.project = app->naming().project();
    DropletFile d;
    d.name = QStringLiteral("Harbor");
    d.destinations = {{QStringLiteral("SHUTTLE"), one, QString()}, {QStringLiteral("RAID"), two, QString()}};
    d.renamer = naming.encode();
    d.madeOn = MacIdentity::installID(*settings);
    const QString bundle = root + QStringLiteral("/Harbor.tolvanedroplet");
    ASSERT_TRUE(d.writeBundle(bundle));
    app.reset();
    ASSERT_NO_FATAL_FAILURE(openDroplet(bundle));
    DropletSession& session = run->session();
    // The project folders on the drives hold A to E: the droplet names the
    // letter its run delivers under before the card, and again once it is read.
    EXPECT_TRUE(session.note().contains(QStringLiteral("This card becomes reel F"))) << session.note().toStdString();
    ASSERT_TRUE(run->window().dropOnWindow({dayCard(QStringLiteral("A003"), 4, 2)}));
    ASSERT_TRUE(pumpUntil([&] { return session.phase().kind == Kind::confirm; }, 90)) << session.note().toStdString();
    EXPECT_TRUE(session.note().contains(QStringLiteral("This card becomes reel F"))) << session.note().toStdString();
    ASSERT_TRUE(run->window().primaryEnabled());
    run->window().primaryKey()->click();
    ASSERT_TRUE(pumpUntil([&] { return session.phase().kind == Kind::finished; }, 120))
        << session.phase().text.toStdString() << " " << session.note().toStdString();
    const QStringList carried = journalWith(QStringLiteral("DROPLET reel · card wore "));
    ASSERT_EQ(carried.size(), 1) << journalWith(QStringLiteral("DROPLET")).join(u'\n').toStdString();
    worn << carried.front().section(QStringLiteral("card wore "), 1).section(u' ', 0, 0);
    EXPECT_EQ(journalWith(QStringLiteral("DROPLET reel · B is taken in this project · this card becomes reel F")).size(), 1);

    // Six cards, six letters.
    EXPECT_EQ(worn, (QStringList{"A", "B", "C", "D", "E", "F"}));

    // Every name delivered once in the project, on each drive.
    QStringList listing;
    for (const QString& drive : {one, two}) {
        const QStringList files = delivered(drive);
        listing << QStringLiteral("== ") + PathText::lastComponent(drive) + QStringLiteral(" (%1 files delivered)").arg(files.size());
        listing << files;
        QHash<QString, QStringList> byName;
        for (const QString& rel : files)
            byName[PathText::lastComponent(rel).toUpper()] << rel;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << "delivered twice: " << it.value().join(QStringLiteral(" · ")).toStdString();
        EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("(^|/)[A-Z]\\d{3}_"))).size(),
                  (4 + 1) + (3 + 2) + (4 + 1) + (3 + 1) + (2 + 2) + (4 + 2))
            << files.join(u'\n').toStdString();
    }
    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(evidence);
    QFile out(evidence + QStringLiteral("/names-day.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write((QStringLiteral("Letters worn: ") + worn.join(u' ') + u'\n' + listing.join(u'\n') + u'\n').toUtf8());
}


// Mend: a droplet's reel, delivered while the deck was closed, is a letter the
// deck's next card never takes, though the cards are cut from one mould (the
// same names, sizes and dates, their bytes their own). The deck delivers A and
// B and is saved as a droplet at REEL C; the droplet delivers its card as C;
// the deck opens again at REEL C, has its drives seated, CLEAR, CLEAR ALL and
// its undo, and with AUTO lit its next card shows and takes D before and at
// GO. Every file of every card lies once on each drive, none refused.
TEST_F(DeckNamesDayTest, ADropletsReelIsNotTakenByTheDeckAfterARestart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount the drives";
    const QString media = root + QStringLiteral("/media");
    const QString saved = root + QStringLiteral("/saved/Harbor");
    QDir().mkpath(root + QStringLiteral("/saved"));
    const auto theDeck = [&](ui::DeckApplication::Options& o) {
        cardVolumesUnder(media)(o);
        o.chooseDropletPlace = [saved] { return std::optional(saved); };
    };
    build(theDeck);
    nameTheProject(app->naming());
    const QString one = tmpfsDrive(QStringLiteral("SHUTTLE"));
    const QString two = tmpfsDrive(QStringLiteral("RAID"));
    QStringList cards;

    // The deck: A001 as A, A002 as B; with the card off, the deck stands at
    // REEL C and File ▸ Save Droplet… keeps it.
    cards << dayCard(QStringLiteral("A001"), 3, 1);
    seatCardAndDrives(cards.back(), one, two);
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    cards << dayCard(QStringLiteral("A002"), 2, 1);
    seatCard(cards.back());
    runToTheVerdict();
    ASSERT_EQ(road().go.state(), GoState::done);
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    ASSERT_EQ(app->naming().alpha(), QStringLiteral("C"));
    app->window().findChild<QAction*>(QStringLiteral("saveDroplet"))->trigger();
    const QString bundle = saved + QStringLiteral(".tolvanedroplet");
    ASSERT_TRUE(QFileInfo(bundle + QStringLiteral("/droplet.json")).isFile()) << noticesSeen.join(u'\n').toStdString();

    // Quit. The droplet runs in a process of its own, on a copy of the
    // settings, and delivers its card as C.
    app.reset();
    const QString copied = root + QStringLiteral("/droplet-defaults.json");
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/defaults.json"), copied));
    std::unique_ptr<UserDefaults> deckSettings = std::exchange(settings, std::make_unique<UserDefaults>(copied));
    ASSERT_NO_FATAL_FAILURE(openDroplet(bundle));
    DropletSession& session = run->session();
    EXPECT_TRUE(session.note().contains(QStringLiteral("This card becomes reel C"))) << session.note().toStdString();
    cards << mouldedCard(QStringLiteral("C001"), root + QStringLiteral("/cards"));
    ASSERT_TRUE(run->window().dropOnWindow({cards.back()}));
    ASSERT_TRUE(pumpUntil([&] { return session.phase().kind == Kind::confirm; }, 90)) << session.note().toStdString();
    ASSERT_TRUE(run->window().primaryEnabled());
    run->window().primaryKey()->click();
    ASSERT_TRUE(pumpUntil([&] { return session.phase().kind == Kind::finished; }, 120))
        << session.phase().text.toStdString() << " " << session.note().toStdString();
    ASSERT_EQ(journalWith(QStringLiteral("DROPLET reel · card wore C · next card D")).size(), 1)
        << journalWith(QStringLiteral("DROPLET")).join(u'\n').toStdString();
    run.reset();
    app.reset();
    settings = std::move(deckSettings);

    // The deck again, at its own REEL C, the drives seated; CLEAR, CLEAR ALL
    // and Edit ▸ Undo Clear All bring the names, the letter and the drives back.
    build(theDeck);
    EXPECT_EQ(app->naming().alpha(), QStringLiteral("C"));
    app->seatDestination(1, one);
    app->seatDestination(2, two);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && poolIdle(); }));
    app->perform(AppCommand::clear);
    deckRoot().clearAll.clearAll();
    ASSERT_TRUE(pumpUntil([&] { return !road().copies[0] && app->naming().alpha() == u"A" && poolIdle(); }));
    QAction* undo = nullptr;
    for (QAction* a : app->window().findChildren<QAction*>())
        if (a->text() == QStringLiteral("Undo Clear All"))
            undo = a;
    ASSERT_TRUE(undo);
    undo->trigger();
    ASSERT_TRUE(pumpUntil([&] { return app->naming().alpha() == u"C" && benched(1) && benched(2) && poolIdle(); }));
    ASSERT_EQ(app->naming().project(), QStringLiteral("Harbor Lights"));

    // AUTO lit, the next card mounted: cut from the droplet's card's mould.
    // Before GO the deck shows the letter the run takes.
    app->perform(AppCommand::autoAdvance);
    ASSERT_TRUE(road().autoOn());
    cards << mouldedCard(QStringLiteral("D001"), media);
    mounts.set({MountTable::at(40, cards.back())});
    ASSERT_TRUE(pumpUntil([&] {
        return road().card && road().card->rootURL == cards.back() && road().go.state() == GoState::armed;
    }));
    const deck::HeaderBar& bar = app->panels().headerPane()->bar();
    const auto stepper = [&] { return app->panels().renamerView()->stepper(2)->value(); };
    EXPECT_TRUE(pumpUntil([&] { return bar.cardSeq == u"D" && stepper() == QStringLiteral("C → D"); }, 60))
        << "REEL " << bar.cardSeq.toStdString() << " · " << stepper().toStdString();
    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(evidence);
    EXPECT_TRUE(app->window().grab().save(evidence + QStringLiteral("/reel-after-droplet-before-go.png")));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] {
        const bool flagged = road().go.state() == GoState::error && road().run.papersFiled.get();
        return (flagged || (!eject.asked.isEmpty() && !road().card)) && poolIdle();
    })) << journalWith(QStringLiteral("")).join(u'\n').toStdString();
    const QString moved = QStringLiteral("NAMES · reel C is already delivered in this project — this card becomes reel D");
    EXPECT_EQ(journalWith(moved).size(), 1) << journalWith(QStringLiteral("NAMES")).join(u'\n').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("AUTO · 100% verified — ejecting D001")).size(), 1);

    // Both drives walked: every file of every card lies there once, as its
    // card holds it, and every media name is delivered once (a card's notes
    // keep their own names, in the card's own folder).
    QHash<QByteArray, QString> onCards;
    for (const QString& card : cards)
        for (const QString& rel : filesBelow(card)) {
            QFile f(card + u'/' + rel);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            onCards.insert(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), card + u'/' + rel);
        }
    ASSERT_EQ(onCards.size(), (3 + 1) + (2 + 1) + 8 + 8);
    static const QRegularExpression renamed(QStringLiteral("^[A-Z]\\d{3}_"));
    for (const QString& drive : {one, two}) {
        const QStringList files = delivered(drive);
        QHash<QByteArray, QStringList> copies;
        QHash<QString, QStringList> byName;
        for (const QString& rel : files) {
            QFile f(drive + u'/' + rel);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            copies[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)] << rel;
            if (const QString name = PathText::lastComponent(rel); name.contains(renamed))
                byName[name.toUpper()] << rel;
        }
        for (auto it = onCards.cbegin(); it != onCards.cend(); ++it)
            EXPECT_EQ(copies.value(it.key()).size(), 1)
                << it.value().toStdString() << " on " << PathText::lastComponent(drive).toStdString() << ": "
                << copies.value(it.key()).join(QStringLiteral(" · ")).toStdString();
        EXPECT_EQ(files.size(), onCards.size()) << files.join(u'\n').toStdString();
        EXPECT_EQ(byName.size(), (3 + 1) + (2 + 1) + 7 + 7);
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << "delivered twice: " << it.value().join(QStringLiteral(" · ")).toStdString();
        EXPECT_FALSE(files.filter(QRegularExpression(QStringLiteral("^Harbor-Lights_Northwind/D · "))).isEmpty())
            << files.join(u'\n').toStdString();
    }
}

} // namespace
