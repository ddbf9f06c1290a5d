// UNWRAP on the application's own composition: a GoPro-like card whose takes
// are split into chapters becomes one movie per take on every drive, with
// its lineage in the papers; a STOP during the pass records what landed and
// leaves no session behind; a card seated again after a stop has the movies
// that had landed re-proven on the drives instead of rewrapped once more.
#include "ClipMaking.h"
#include "DeckAppFixture.h"
#include "app/rewrap/RewrapSession.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckRewrapTest : public DeckAppTest {
protected:
    void SetUp() override
    {
        DeckAppTest::SetUp();
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Two takes, each recorded as two chapters, as a GoPro names them.
    QString goProCard(const QString& name, int seconds = 1, int secondTakeSeconds = 0)
    {
        const QString folder = root + QStringLiteral("/cards/") + name + QStringLiteral("/DCIM/100GOPRO");
        QDir().mkpath(folder);
        for (const char* file : {"GX010001.MP4", "GX020001.MP4"})
            EXPECT_TRUE(testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), seconds));
        // A long second take is made larger too, so that its rewrap, not the
        // fixed cost of every take, sets its pace.
        for (const char* file : {"GX010002.MP4", "GX020002.MP4"})
            EXPECT_TRUE(secondTakeSeconds > 0
                            ? testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), secondTakeSeconds,
                                                    QStringLiteral("1280x720"))
                            : testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), seconds));
        return root + QStringLiteral("/cards/") + name;
    }
    void pressUnwrap()
    {
        app->panels().key(QStringLiteral("UNWRAP"))->click();
        QApplication::processEvents();
    }
    // The phase words the knob showed, in order, each once.
    void watchPhases()
    {
        road().go.observe([this] {
            const QString word = road().go.phaseWord();
            if (!word.isEmpty() && (phases.isEmpty() || phases.last() != word))
                phases << word;
        });
    }
    static QStringList namesBelow(const QString& folder)
    {
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }
    static bool sessionLeft(const QString& drive)
    {
        const QDir parent(drive + u'/' + RewrapSession::parentName);
        return parent.exists() && !parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }
    static QString papersText(const QString& drive)
    {
        QString text;
        QDirIterator it(drive, {QStringLiteral("*.txt"), QStringLiteral("*.html"), QStringLiteral("*.csv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // The text of the run's PDF report on a drive; a null text when the
    // machine cannot read PDFs.
    static QString pdfText(const QString& drive)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return {};
        QDirIterator it(drive, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        QString text(QStringLiteral(""));
        while (it.hasNext()) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {it.next(), QStringLiteral("-")});
            p.waitForFinished(30000);
            text += QString::fromUtf8(p.readAllStandardOutput());
        }
        return text;
    }
    QStringList phases;
};

TEST_F(DeckRewrapTest, EachChapteredTakeReachesEveryDriveAsOneMovieWithItsLineage)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    const QString card = goProCard(QStringLiteral("GOPRO_A"));
    seatCardAndDrives(card, one, two);
    pressUnwrap();
    ASSERT_TRUE(road().unwrapOn);
    watchPhases();

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << phases.join(u',').toStdString() << "\n" << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_EQ(road().go.state(), GoState::done) << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();

    EXPECT_TRUE(phases.contains(QStringLiteral("CHECKING EARLIER DELIVERY"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("STAGING ORIGINALS"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("REWRAPPING 2/2"))) << phases.join(u',').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP CHECKED · ")).size(), 2);
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP · 2/2 takes checked")).size(), 1);

    // The movies carry the deck's names (UNWRAP names the run's files).
    const QStringList checked = journalWith(QStringLiteral("REWRAP CHECKED · "));
    QStringList movies;
    for (const QString& line : checked)
        movies << line.section(QStringLiteral(" → "), 1).section(QStringLiteral(" · "), 0, 0);
    ASSERT_EQ(movies.size(), 2) << checked.join(u'\n').toStdString();
    for (const QString& drive : {one, two}) {
        const QStringList names = namesBelow(drive);
        for (const QString& movie : movies)
            EXPECT_TRUE(names.contains(movie)) << movie.toStdString() << " in " << names.join(u' ').toStdString();
        // The chapters went into the movies; none is delivered as well.
        EXPECT_TRUE(names.filter(QStringLiteral(".MP4"), Qt::CaseInsensitive).isEmpty()) << names.join(u' ').toStdString();
        EXPECT_FALSE(sessionLeft(drive));
        // The receipt gives each movie's lineage: the chapters it was made of.
        const QString receipt = papersText(drive);
        EXPECT_TRUE(receipt.contains(QStringLiteral("reassembled from the card's own sections"))) << receipt.toStdString();
        for (const char* chapter : {"GX010001.MP4", "GX020001.MP4", "GX010002.MP4", "GX020002.MP4"})
            EXPECT_TRUE(receipt.contains(QString::fromLatin1(chapter))) << chapter;
    }
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP · session folder cleared")).size(), 1);
}

TEST_F(DeckRewrapTest, AStopDuringThePassRecordsAStoppedRunAndLeavesNoSession)
{
    build();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_B"), 4), one, two);
    pressUnwrap();
    bool stopped = false;
    road().go.observe([this, &stopped] {
        if (!stopped && road().go.phaseWord().startsWith(QStringLiteral("REWRAPPING"))) {
            stopped = true;
            QMetaObject::invokeMethod(app.get(), [this] { app->perform(AppCommand::stop); }, Qt::QueuedConnection);
        }
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return stopped; }, 120));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_FALSE(road().rewrapSessionFolder());
    for (const QString& drive : {one, two})
        EXPECT_FALSE(sessionLeft(drive)) << namesBelow(drive).join(u' ').toStdString();
}

TEST_F(DeckRewrapTest, AfterAStopTheMoviesThatLandedAreReprovenNotRewrappedAgain)
{
    build(cardsOnTheirOwnVolumes(true));
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    // The second take is long enough that the first one's movie lands while
    // the second is still being rewrapped.
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_C"), 1, 10), one, two);
    pressUnwrap();
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("REWRAP LANDED · ")).isEmpty()
                                       || road().go.state() == GoState::done || road().go.state() == GoState::error; }, 180));
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().rewrapActive && poolIdle(); }, 120));
    // A deck held up for seconds by a loaded machine may hear STOP only
    // after the second movie landed too: then there is nothing to resume.
    if (journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 2 rewrap(s)")).size() == 1)
        GTEST_SKIP() << "both movies had landed before STOP was heard";
    ASSERT_EQ(journalWith(QStringLiteral("REWRAP STOPPED while staging/rewrapping — 1 rewrap(s)")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("LEDGER · stopped run remembered")).isEmpty(); }));
    const QString landed = journalWith(QStringLiteral("REWRAP LANDED · ")).first().section(QStringLiteral(" · "), 1, 1);

    // GO again on the same card: the landed movie is found on both drives
    // with the size and digest the card history holds, and only the other
    // take is rewrapped.
    watchPhases();
    const qsizetype checkedBefore = journalWith(QStringLiteral("REWRAP CHECKED · ")).size();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle(); }, 180))
        << phases.join(u',').toStdString();
    EXPECT_EQ(road().go.state(), GoState::done) << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP RESUME · ") + landed
                          + QStringLiteral(" already delivered — re-proven on 2 drive(s), bypassed")).size(), 1)
        << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("REWRAPPING 1/1"))) << phases.join(u',').toStdString();
    EXPECT_EQ(journalWith(QStringLiteral("REWRAP CHECKED · ")).size(), checkedBefore + 1)
        << "only the take that had not landed: " << journalWith(QStringLiteral("REWRAP")).join(u'\n').toStdString();
    for (const QString& drive : {one, two}) {
        const QStringList names = namesBelow(drive);
        EXPECT_EQ(names.filter(QStringLiteral(".mov"), Qt::CaseInsensitive).size(), 2) << names.join(u' ').toStdString();
        EXPECT_TRUE(names.filter(QStringLiteral(".MP4"), Qt::CaseInsensitive).isEmpty()) << names.join(u' ').toStdString();
        // The report names the parts left out and why.
        const QString report = pdfText(drive);
        if (!report.isNull())
        {
            // The movie an earlier run landed is the card's own: no stray
            // file, nothing needing attention.
            EXPECT_TRUE(report.contains(QStringLiteral("already delivered as"))) << report.toStdString();
            EXPECT_FALSE(report.contains(QStringLiteral("not written by this run"))) << report.toStdString();
            EXPECT_FALSE(report.contains(QStringLiteral("NEEDS ATTENTION"))) << report.toStdString();
        }
    }
}

} // namespace
