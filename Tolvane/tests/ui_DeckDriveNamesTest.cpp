// A drive has one name wherever the system mounts it, on the application's
// own composition: a real drive labelled SHUTTLE_B, mounted at SHUTTLE_B2
// because its own folder was taken, is SHUTTLE_B on its lane, in the saved
// droplet, on the LCD that owes it papers, in the papers and in the
// remembered destinations; a drive without a label keeps its folder's name.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "app/deck/HeaderBar.h"
#include "app/droplet/DropletFile.h"
#include "app/droplet/DropletLocalMemory.h"
#include "app/lanes/RecentDestinations.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"
#include "proofs/PendingPaper.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::LoopDrive;

namespace {

class DeckDriveNamesTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
    QString strip()
    {
        app->panels().refresh();
        return app->panels().headerPane()->bar().stripText;
    }
    // A paper as a person reads it: a PDF through pdftotext, the rest as it is.
    static QString readPaper(const QString& path)
    {
        if (path.endsWith(QStringLiteral(".pdf"))) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                return {};
            return QString::fromUtf8(p.readAllStandardOutput());
        }
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The one paper on a drive whose path below it matches.
    QString paperOn(const QString& drive, const QString& pattern)
    {
        const QStringList found = filesBelow(drive).filter(QRegularExpression(pattern));
        EXPECT_EQ(found.size(), 1) << pattern.toStdString() << ": " << filesBelow(drive).join(u' ').toStdString();
        return found.isEmpty() ? QString() : readPaper(drive + u'/' + found.front());
    }
    static QStringList linesWith(const QString& text, const QString& start)
    {
        QStringList out;
        for (const QString& line : text.split(u'\n'))
            if (line.startsWith(start))
                out << line;
        return out;
    }
    void sheet(const QString& name)
    {
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
};

TEST_F(DeckDriveNamesTest, ADriveIsNamedByItsLabelWhereverItIsMounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    const QString bundle = root + QStringLiteral("/saved/Shuttle Days");
    QDir().mkpath(root + QStringLiteral("/saved"));
    build([&](ui::DeckApplication::Options& o) { o.chooseDropletPlace = [&] { return std::optional(bundle); }; });
    LoopDrive vault(root + QStringLiteral("/media/VAULT"));
    LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE_B2"), QStringLiteral("64M"), QStringLiteral("SHUTTLE_B"));
    if (!vault.ok || !shuttle.ok)
        GTEST_SKIP() << "no loop device here";
    const QString taken = shuttle.mountPoint;
    const auto tableHolds = [&](bool shuttleToo, int shuttleID) {
        std::vector<MountEntry> rows{MountTable::at(60, vault.mountPoint, QStringLiteral("ext4"))};
        if (shuttleToo)
            rows.push_back(MountTable::at(shuttleID, shuttle.mountPoint, QStringLiteral("ext4")));
        mounts.set(rows);
    };
    tableHolds(true, 61);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 4, 64 * 1024), vault.mountPoint, shuttle.mountPoint);

    // The lanes: COPY 1 by its folder, having no label; COPY 2 by its label.
    const auto laneNames = [&] {
        QStringList names;
        for (int slot : {1, 2}) {
            const ui::LaneView* lane = app->panels().lane(slot);
            names << (lane && lane->inputs().drive ? lane->inputs().drive->name : QString());
        }
        return names;
    };
    EXPECT_EQ(laneNames(), (QStringList{QStringLiteral("VAULT"), QStringLiteral("SHUTTLE_B")}));
    sheet(QStringLiteral("drive-named-by-its-label.png"));

    // The droplet saved now names its drives the same.
    app->saveDroplet();
    const auto frozen = DropletFile::read(bundle + QStringLiteral(".tolvanedroplet"));
    ASSERT_TRUE(frozen) << noticesSeen.join(u'\n').toStdString();
    ASSERT_EQ(frozen->destinations.size(), 2u);
    EXPECT_EQ(frozen->destinations[0].name, QStringLiteral("VAULT"));
    EXPECT_EQ(frozen->destinations[1].name, QStringLiteral("SHUTTLE_B"));
    EXPECT_EQ(frozen->destinations[1].path, shuttle.mountPoint);
    EXPECT_FALSE(frozen->destinations[1].volumeUUID.isEmpty());

    // A001: SHUTTLE_B leaves as the run reaches its verdict, before any
    // paper, and is owed its papers by its name.
    bool pulled = false;
    road().run.verdict.observe([&] {
        if (pulled || !road().run.verdict.get())
            return;
        pulled = shuttle.pull();
        tableHolds(false, 0);
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_TRUE(pulled);
    ASSERT_EQ(owedRecords().size(), 1u) << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();
    EXPECT_EQ(road().owedDrives.names(), std::vector<QString>{QStringLiteral("SHUTTLE_B")});
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("PAPERS OWED TO SHUTTLE_B — REMOUNT IT"); }, 30))
        << strip().toStdString();
    sheet(QStringLiteral("papers-owed-to-a-drive-by-its-label.png"));
    const QString vaultRecord = paperOn(vault.mountPoint, QStringLiteral("Reports/TP-[^/ ]*A001\\.txt$"));
    const QStringList vaultDests = linesWith(vaultRecord, QStringLiteral("Dest "));
    ASSERT_EQ(vaultDests.size(), 2) << vaultRecord.toStdString();
    EXPECT_EQ(vaultDests[0], QStringLiteral("Dest      VAULT — 4/4 verified"));
    EXPECT_TRUE(vaultDests[1].startsWith(QStringLiteral("Dest      SHUTTLE_B — "))) << vaultDests[1].toStdString();

    // Back at yet another folder: the papers filed on it name it SHUTTLE_B,
    // and the droplet finds it there by its volume's UUID; so does one saved
    // before drives were named by their labels, which named it after its
    // folder.
    ASSERT_TRUE(shuttle.mountAt(root + QStringLiteral("/media/SHUTTLE_B3")));
    tableHolds(true, 62);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    const QString filed = paperOn(shuttle.mountPoint, QStringLiteral("Reports/TP-[^/ ]*A001\\.txt$"));
    EXPECT_TRUE(linesWith(filed, QStringLiteral("Dest ")).contains(QStringLiteral("Dest      SHUTTLE_B — 4/4 verified")))
        << filed.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !strip().contains(QStringLiteral("PAPERS OWED")); }, 10)) << strip().toStdString();
    const std::vector<DropletVolume> here = DropletVolume::mounted(VolumeFactsReader::system());
    const auto seen = std::find_if(here.begin(), here.end(), [&](const DropletVolume& v) { return v.mountPath == shuttle.mountPoint; });
    ASSERT_NE(seen, here.end());
    EXPECT_EQ(seen->name, QStringLiteral("SHUTTLE_B"));
    DropletFile::Destination earlier = frozen->destinations[1];
    earlier.name = PathText::lastComponent(taken);
    for (const DropletFile::Destination& saved : {frozen->destinations[1], earlier})
        EXPECT_EQ(DropletLocate::resolvedPath(saved, here), shuttle.mountPoint) << saved.name.toStdString();

    // A002, the drive at SHUTTLE_B2 again and seated anew, both drives there
    // to the end: every paper names the drives as their lanes do.
    ASSERT_TRUE(shuttle.pull());
    ASSERT_TRUE(shuttle.mountAt(taken));
    tableHolds(true, 63);
    app->loadSource({makeCard(QStringLiteral("A002"), 4, 64 * 1024)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == u"A002" && !cardRoad().scanning && poolIdle(); }));
    app->seatDestination(2, shuttle.mountPoint);
    ASSERT_TRUE(pumpUntil([&] { return benched(2) && poolIdle() && road().go.state() == GoState::armed; }));
    EXPECT_EQ(laneNames(), (QStringList{QStringLiteral("VAULT"), QStringLiteral("SHUTTLE_B")}));
    app->perform(AppCommand::go);
    // The knob rests armed until the press's drives are read: only its verdict
    // says this run ended (the papers flag still tells the run before).
    ASSERT_TRUE(pumpUntil([&] {
        return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle();
    }));
    for (const auto& [drive, name] : {std::pair{&vault, QStringLiteral("VAULT")}, std::pair{&shuttle, QStringLiteral("SHUTTLE_B")}}) {
        SCOPED_TRACE(name.toStdString());
        const QString receipt = paperOn(drive->mountPoint, QStringLiteral("Reports/TP-[^/]*A002 Receipt\\.txt$"));
        EXPECT_EQ(linesWith(receipt, QStringLiteral("Drive ")), QStringList{QStringLiteral("Drive     ") + name + QStringLiteral(" — 4 of 4 verified")})
            << receipt.toStdString();
        const QString record = paperOn(drive->mountPoint, QStringLiteral("Reports/TP-[^/ ]*A002\\.txt$"));
        EXPECT_EQ(linesWith(record, QStringLiteral("Dest ")),
                  (QStringList{QStringLiteral("Dest      VAULT — 4/4 verified"), QStringLiteral("Dest      SHUTTLE_B — 4/4 verified")}))
            << record.toStdString();
        for (const QString& ending : {QStringLiteral("pdf"), QStringLiteral("html")}) {
            const QString paper = paperOn(drive->mountPoint, QStringLiteral("Reports/TP-[^/ ]*A002\\.") + ending + u'$');
            EXPECT_TRUE(paper.contains(QStringLiteral("SHUTTLE_B"))) << ending.toStdString();
            // Its folder's name shows only in the paths it heads.
            EXPECT_FALSE(paper.contains(QRegularExpression(QStringLiteral("SHUTTLE_B2(?!/)")))) << paper.toStdString();
        }
    }

    // SHUTTLE_B's report beside the build, for a person to look at.
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    const QString sheetPdf = QStringLiteral(TOLVANE_SHEETS_DIR "/drive-named-by-its-label.pdf");
    QFile::remove(sheetPdf);
    QFile::copy(shuttle.mountPoint + u'/' + filesBelow(shuttle.mountPoint).filter(QRegularExpression(QStringLiteral("A002\\.pdf$"))).value(0),
                sheetPdf);

    // The remembered destinations name it by its label.
    QStringList remembered;
    for (const auto& entry : lanes::RecentDestinations(*settings, lanes::RecentDestinations::systemVolumeUuid()).list())
        remembered << entry.name;
    EXPECT_TRUE(remembered.contains(QStringLiteral("SHUTTLE_B"))) << remembered.join(u' ').toStdString();
    EXPECT_TRUE(remembered.contains(QStringLiteral("VAULT"))) << remembered.join(u' ').toStdString();
    EXPECT_FALSE(remembered.contains(QStringLiteral("SHUTTLE_B2"))) << remembered.join(u' ').toStdString();
}

} // namespace
