// A stopped run taken up again, on the application's own composition: STOP
// while the last copy is read back (all six verified), a day goes by, and
// the deck meets the run again after CLEAR ALL, as it left it, or started
// afresh. RESUME files every paper (receipt, PDF, HTML, text record, MHL
// and ASC MHL) in the stopped run's folder on every drive, under the number
// of the day that run began and its letter, each copy verified once; the
// stopped run's live manifest is gone, and before GO the well names the
// files as the stopped run delivered them.
#include "DeckAppFixture.h"
#include "HeldDrive.h"
#include "PaperText.h"
#include "app/deck/DeckWords.h"
#include "foundation/PathText.h"
#include "naming/RenamerModel.h"
#include "papers/ManifestWriter.h"
#include "papers/ReportHeader.h"
#include "app/deck/HeaderBar.h"
#include "ui/MainDeck.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/WellView.h"
#include "ui/Windows.h"

#include <QRegularExpression>
#include <QTimeZone>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;
using tolvane::testdrives::HeldDrive;

namespace {

// How the deck meets the stopped run again, a day after it was stopped.
enum class Meets { afterClearAll, asItLeftIt, startedAfresh };

class DeckResumedPapersTest : public DeckAppTest, public ::testing::WithParamInterface<Meets> {
protected:
    void settled()
    {
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    }
    // The stopped run's live manifest on a drive, read as the deck reads it.
    static std::optional<ManifestWriter::ParsedManifest> stoppedManifest(const QString& drive, QString& folder)
    {
        const QStringList manifests = filesBelow(drive).filter(QRegularExpression(QStringLiteral("Tolvane Manifest[^/]*\\.txt$")));
        if (manifests.size() != 1)
            return std::nullopt;
        folder = PathText::deletingLastComponent(manifests.front());
        return ManifestWriter::parse(readPaper(drive + u'/' + manifests.front()));
    }
    // How many times a text holds a part.
    static qsizetype times(const QString& text, const QString& part) { return text.count(part); }
};

} // namespace

TEST_P(DeckResumedPapersTest, AStoppedRunTakenUpADayLaterFilesEveryPaperBesideItsCopiesUnderItsOwnNumber)
{
    {
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        settings->set(QStringLiteral("ascManifest"), true);
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        const QString one = makeDrive(QStringLiteral("SHUTTLE"));
        const QString two = makeDrive(QStringLiteral("VAULT"));
        // The last copy's read-back on VAULT waits at the gate: STOP comes
        // while the run verifies, and the copy in hand still lands.
        heldGate = std::make_shared<HeldDrive>(two, HeldDrive::At::readOf, QStringLiteral(".MP4"), 6);
        build(heldEngine(heldGate));
        RenamerModel& naming = app->naming();
        naming.setRenameOn(true);
        naming.setClient(QStringLiteral("Northwind"));
        naming.setProject(QStringLiteral("Harbor Lights"));
        naming.setAlpha(QStringLiteral("B"));
        naming.setNamingDay(time.now().toTimeZone(QTimeZone::systemTimeZone()).date());
        const QString card = makeCard(QStringLiteral("A001"), 6, 256 << 10);
        seatCardAndDrives(card, one, two);
        if (HasFatalFailure())
            return;

        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return heldGate->held(); }));
        const QDateTime began = *road().run.startedAt.get();
        app->perform(AppCommand::stop);
        ASSERT_TRUE(pumpUntil([&] { return road().go.phaseWord() == QStringLiteral("STOPPING"); }));
        heldGate->release();
        settled();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(journalWith(QStringLiteral("COPY STOPPED")),
                  QStringList{QStringLiteral("COPY STOPPED by user — 6/6 files were verified")});
        ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && poolIdle(); }));

        // What the stopped run left on each drive: its folder and the path
        // of each copy there.
        std::map<QString, QString> folderOn;
        std::map<QString, QMap<QString, QString>> deliveredOn;
        for (const QString& drive : {one, two}) {
            QString folder;
            const auto stopped = stoppedManifest(drive, folder);
            ASSERT_TRUE(stopped) << filesBelow(drive).join(u'\n').toStdString();
            ASSERT_EQ(stopped->entries.size(), 6u);
            folderOn[drive] = folder;
            for (const ManifestWriter::ManifestEntry& e : stopped->entries) {
                ASSERT_TRUE(e.verified) << e.delivered.toStdString();
                deliveredOn[drive].insert(e.original, e.delivered);
            }
        }
        QStringList names;
        for (const QString& delivered : deliveredOn[one])
            names << delivered.section(u'/', -1);
        names.sort();

        // A day goes by.
        time.sleep(24LL * 3600 * 1000);
        switch (GetParam()) {
        case Meets::afterClearAll:
            app->perform(AppCommand::newSession);
            ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
            ASSERT_EQ(app->naming().alpha(), QStringLiteral("A"));
            ASSERT_NE(app->naming().namingDay(), began.toTimeZone(QTimeZone::systemTimeZone()).date());
            seatCardAndDrives(card, one, two);
            break;
        case Meets::asItLeftIt:
            break;
        case Meets::startedAfresh:
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
            build();
            seatCardAndDrives(card, one, two);
            break;
        }
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && road().go.state() == GoState::armed && poolIdle(); }));
        ASSERT_EQ(knobWord(snapshot()), QStringLiteral("RESUME"));

        // Before GO the deck shows the names it finishes the run under: the
        // stopped run's reel, naming date and job.
        const QDate day = began.toTimeZone(QTimeZone::systemTimeZone()).date();
        const deck::HeaderBar& bar = app->panels().headerPane()->bar();
        EXPECT_TRUE(pumpUntil([&] {
            app->panels().refresh();
            return bar.cardSeq == QStringLiteral("B");
        }, 20)) << "REEL " << bar.cardSeq.toStdString();
        EXPECT_EQ(app->naming().namingDay(), day);
        EXPECT_EQ(app->naming().client(), QStringLiteral("Northwind"));
        EXPECT_EQ(app->naming().project(), QStringLiteral("Harbor Lights"));
        if (GetParam() == Meets::afterClearAll) {
            EXPECT_EQ(noticesSeen.filter(QRegularExpression(QStringLiteral("^REEL B · NAMING DATE "))).size(), 1)
                << noticesSeen.join(u'|').toStdString();
            // Words typed now cannot rename the copies on the drives: the
            // well and the papers keep the names they wear.
            app->naming().setProject(QStringLiteral("Another Day"));
        }
        // The well names each clip as the stopped run delivered it.
        ui::WellView* well = app->panels().well();
        const auto shown = [&] {
            QStringList out(well->marks().plannedNames.values());
            out.sort();
            return out;
        };
        EXPECT_TRUE(pumpUntil([&] { return shown() == names; }, 20))
            << shown().join(u' ').toStdString() << "\n  not " << names.join(u' ').toStdString();

        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] {
            const GoState s = road().go.state();
            return (s == GoState::done || s == GoState::error) && road().run.papersFiled.get() && poolIdle();
        })) << journalWith(QString()).join(u'\n').toStdString();
        EXPECT_FALSE(journalWith(QStringLiteral("RESUME · the stopped job on SHUTTLE finishes the way it started — 6 of 6"))
                         .isEmpty())
            << journalWith(QStringLiteral("RESUME")).join(u'\n').toStdString();

        // Every paper of every drive lies in the stopped run's folder, under
        // the number of the day it began and its letter.
        const QString number = ReportHeader::reportNumber(QStringLiteral("A001"), QStringLiteral("B"), began);
        for (const QString& drive : {one, two}) {
            SCOPED_TRACE(PathText::lastComponent(drive).toStdString());
            const QString folder = folderOn[drive];
            const QString reports = folder + QStringLiteral("/Reports/");
            QStringList expected;
            for (const QString& delivered : deliveredOn[drive])
                expected << folder + u'/' + delivered;
            expected << reports + number + QStringLiteral(" Receipt.txt") << reports + number + QStringLiteral(".pdf")
                     << reports + number + QStringLiteral(".html") << reports + number + QStringLiteral(".txt")
                     << folder + u'/' + number + QStringLiteral(".mhl") << folder + QStringLiteral("/ascmhl/ascmhl_chain.xml");
            const QStringList onDrive = filesBelow(drive);
            // Each paper read wherever it was filed.
            const auto filed = [&](const QString& pattern) {
                const QStringList found = onDrive.filter(QRegularExpression(pattern));
                EXPECT_EQ(found.size(), 1) << pattern.toStdString() << "\n" << onDrive.join(u'\n').toStdString();
                return found.value(0);
            };
            const QString generation = filed(QStringLiteral("/ascmhl/0001_[^/]*\\.mhl$"));
            EXPECT_TRUE(generation.startsWith(folder + QStringLiteral("/ascmhl/"))) << generation.toStdString();
            expected << generation;
            expected.sort();
            // No other folder, no live manifest left, no paper elsewhere.
            EXPECT_EQ(onDrive, expected) << onDrive.join(u'\n').toStdString();

            const auto read = [&](const QString& path) { return path.isEmpty() ? QString() : readPaper(drive + u'/' + path); };
            const QString receipt = read(filed(QStringLiteral("/Reports/TP-[^/]* Receipt\\.txt$")));
            const QString pdf = read(filed(QStringLiteral("/Reports/TP-[^/]*\\.pdf$")));
            const QString html = read(filed(QStringLiteral("/Reports/TP-[^/]*\\.html$")));
            const QString text = read(filed(QStringLiteral("/Reports/TP-[^/ ]*\\.txt$")));
            const QString mhl = read(filed(QStringLiteral("(^|/)TP-[^/]*\\.mhl$")));
            const QString asc = read(generation);
            for (const QString& paper : {pdf, html, text}) {
                EXPECT_TRUE(paper.contains(number)) << paper.left(600).toStdString();
                EXPECT_FALSE(paper.contains(QStringLiteral("NEED ATTENTION"))) << paper.toStdString();
                EXPECT_FALSE(paper.contains(QStringLiteral("missing from the delivered tree"))) << paper.toStdString();
            }
            EXPECT_TRUE(text.contains(QStringLiteral("Report #  ") + number)) << text.toStdString();
            // The job the names wear is the job the papers name.
            EXPECT_TRUE(receipt.contains(QStringLiteral("\nJob       Northwind · Harbor Lights\n"))) << receipt.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\nClient    Northwind\n"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\nProject   Harbor Lights\n"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\nNaming    B###_Harbor-Lights_Northwind_"))) << text.toStdString();
            for (const QString& paper : {pdf, html})
                EXPECT_TRUE(paper.contains(QStringLiteral("Northwind")) && paper.contains(QStringLiteral("Harbor Lights")))
                    << paper.toStdString();
            // Each copy once on every paper, as the drive holds it.
            for (auto it = deliveredOn[drive].cbegin(); it != deliveredOn[drive].cend(); ++it) {
                const QString& delivered = it.value();
                const QString name = delivered.section(u'/', -1);
                EXPECT_EQ(times(receipt, QStringLiteral(" → ") + delivered + QStringLiteral(" · ")), 1)
                    << delivered.toStdString() << "\n" << receipt.toStdString();
                EXPECT_TRUE(receipt.contains(QRegularExpression(QStringLiteral("\\Q") + it.key() + QStringLiteral(" → ")
                                                                + delivered + QStringLiteral(" · \\E.* · ✓ verified"))))
                    << delivered.toStdString();
                EXPECT_EQ(times(text, name.left(30)), 1) << name.toStdString() << "\n" << text.toStdString();
                EXPECT_EQ(times(mhl, QStringLiteral("<file>") + delivered + QStringLiteral("</file>")), 1)
                    << delivered.toStdString() << "\n" << mhl.toStdString();
                EXPECT_EQ(times(asc, QStringLiteral(">") + delivered + QStringLiteral("</path>")), 1)
                    << delivered.toStdString() << "\n" << asc.toStdString();
            }
            EXPECT_EQ(times(mhl, QStringLiteral("<file>")), 6) << mhl.toStdString();
            EXPECT_EQ(times(asc, QStringLiteral("<path size=")), 6) << asc.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DeckResumedPapersTest,
                         ::testing::Values(Meets::afterClearAll, Meets::asItLeftIt, Meets::startedAfresh),
                         [](const ::testing::TestParamInfo<Meets>& info) {
                             switch (info.param) {
                             case Meets::afterClearAll: return std::string("AfterClearAll");
                             case Meets::asItLeftIt: return std::string("AsTheDeckLeftIt");
                             case Meets::startedAfresh: return std::string("StartedAfresh");
                             }
                             return std::string();
                         });
