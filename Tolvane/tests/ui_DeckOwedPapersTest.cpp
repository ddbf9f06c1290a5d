// Papers owed to a real drive that left as its run's papers were filed, on
// the application's own composition: two drives on loop devices, one
// unmounted at the verdict and mounted again at the same place. What the
// papers say of the delivered trees, read back the way a person reads them.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "proofs/PendingPaper.h"

#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::LoopDrive;

namespace {

// The text of a paper as a person reads it: a PDF through pdftotext, the
// HTML page and the text record as they are.
QString readPaper(const QString& path)
{
    if (path.endsWith(QStringLiteral(".pdf"))) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// xmllint's objections to a file against a schema; empty when it is valid.
QString schemaProblems(const QString& file, const QString& schema)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                                        schema, file});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

class DeckOwedPapersTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
};

TEST_F(DeckOwedPapersTest, PapersFiledOnADriveThatCameBackDescribeItAsItIsAndBringItsHashLists)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    settings->set(QStringLiteral("pref.mhlManifest"), true);
    build();
    LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE"));
    LoopDrive vault(root + QStringLiteral("/media/VAULT"));
    if (!shuttle.ok || !vault.ok)
        GTEST_SKIP() << "no loop device here";
    const auto mounted = [&](bool vaultToo, int vaultID) {
        std::vector<MountEntry> rows{MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4"))};
        if (vaultToo)
            rows.push_back(MountTable::at(vaultID, vault.mountPoint, QStringLiteral("ext4")));
        mounts.set(rows);
    };
    mounted(true, 61);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 64 * 1024), shuttle.mountPoint, vault.mountPoint);

    // VAULT leaves as the run reaches its verdict, before any paper.
    bool pulled = false;
    road().run.verdict.observe([&] {
        if (pulled || !road().run.verdict.get())
            return;
        pulled = vault.pull();
        mounted(false, 0);
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_TRUE(pulled);
    ASSERT_EQ(owedRecords().size(), 1u) << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();

    // Mounted again at its place: its papers are filed.
    ASSERT_TRUE(vault.mount());
    mounted(true, 62);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();

    // Every paper on both drives: no clip called missing from a tree that
    // holds it, and every verified file counted where it belongs. SHUTTLE's
    // were filed while VAULT was away and speak of SHUTTLE alone; VAULT's
    // were filed once it was back and read both.
    const QStringList onShuttle = filesBelow(shuttle.mountPoint).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.(pdf|html|txt)$")));
    const QStringList onVault = filesBelow(vault.mountPoint).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.(pdf|html|txt)$")));
    ASSERT_EQ(onShuttle.size(), 3) << onShuttle.join(u' ').toStdString();
    ASSERT_EQ(onVault.size(), 3) << onVault.join(u' ').toStdString();
    for (const auto& [drive, papers, paths] : {std::tuple{shuttle.mountPoint, onShuttle, 6}, std::tuple{vault.mountPoint, onVault, 12}}) {
        for (const QString& paper : papers) {
            SCOPED_TRACE(paper.toStdString());
            const QString text = readPaper(drive + u'/' + paper);
            ASSERT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QStringLiteral("missing from the delivered tree")));
            EXPECT_FALSE(text.contains(QStringLiteral("NEED ATTENTION")));
            // Each drive's six copies counted verified.
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("6 ?/ ?6 verified"))));
            // The record counts the paths it read; the PDF and the page call
            // the structure proven.
            if (paper.endsWith(QStringLiteral(".txt")))
                EXPECT_TRUE(text.contains(QStringLiteral("Structure verified · %1 paths").arg(paths))) << text.toStdString();
            else
                EXPECT_TRUE(text.contains(QStringLiteral("bytes · names · structure"))) << text.toStdString();
        }
    }

    // The owed PDF beside the build, for a person to look at.
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    const QString sheet = QStringLiteral(TOLVANE_SHEETS_DIR "/owed-papers-returned-drive.pdf");
    QFile::remove(sheet);
    QFile::copy(vault.mountPoint + u'/' + onVault.filter(QStringLiteral(".pdf")).value(0), sheet);

    // VAULT got the hash lists it missed, as SHUTTLE got them at the finish:
    // the v1.1 list and an ASC MHL generation with its chain, each valid.
    const QString schemas = QStringLiteral(TOLVANE_ASCMHL_SCHEMAS);
    for (const QString& drive : {shuttle.mountPoint, vault.mountPoint}) {
        SCOPED_TRACE(drive.toStdString());
        const QStringList files = filesBelow(drive);
        EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^[^/]+/TP-[^/]*\\.mhl$"))).size(), 1) << files.join(u' ').toStdString();
        const QStringList generations = files.filter(QRegularExpression(QStringLiteral("/ascmhl/0001_[^/]*\\.mhl$")));
        const QStringList chains = files.filter(QStringLiteral("/ascmhl/ascmhl_chain.xml"));
        ASSERT_EQ(generations.size(), 1);
        ASSERT_EQ(chains.size(), 1);
        EXPECT_EQ(schemaProblems(drive + u'/' + generations.front(), schemas + QStringLiteral("/ASCMHL.xsd")).toStdString(), "");
        EXPECT_EQ(schemaProblems(drive + u'/' + chains.front(), schemas + QStringLiteral("/ASCMHLDirectory.xsd")).toStdString(), "");
    }
}

} // namespace
