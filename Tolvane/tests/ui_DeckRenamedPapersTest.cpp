// The papers of renamed runs as the running application files them: the
// names they count as changed, and the tree check of a card delivered into
// a project folder that earlier cards share.
#include "DeckAppFixture.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "naming/RenamerModel.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckRenamedPapersTest : public DeckAppTest {
protected:
    // RENAME on, the client and the project in the names.
    void renameInto(const QString& client, const QString& project)
    {
        RenamerModel& naming = app->naming();
        naming.setRenameOn(true);
        auto scheme = naming.scheme();
        scheme.insert(scheme.begin(), SchemeItem::makeToken(TokenKind::project, true));
        scheme.insert(scheme.begin(), SchemeItem::makeToken(TokenKind::client, true));
        naming.setScheme(scheme);
        naming.setClient(client);
        naming.setProject(project);
    }
    // A camcorder's card: clips, each with the camera's XML beside it.
    QString cardWithSidecars(const QString& name, int clips)
    {
        const QString card = makeCard(name, clips, 64 << 10);
        for (int i = 1; i <= clips; ++i) {
            QFile xml(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1M01.XML").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(xml.open(QIODevice::WriteOnly));
            xml.write(QStringLiteral("<NonRealTimeMeta card=\"%1\" clip=\"%2\"/>\n").arg(name).arg(i).toUtf8());
        }
        return card;
    }
    void runCard(const QString& card, const QString& drive, bool first)
    {
        if (first) {
            seatCardAndDrives(card, drive, QString());
        } else {
            app->loadSource({card});
            ASSERT_TRUE(pumpUntil([&] {
                return road().card && road().card->rootURL && road().card->rootURL->endsWith(u'/' + PathText::lastComponent(card))
                       && !cardRoad().scanning;
            }));
            ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed && poolIdle(); }));
        }
        app->perform(AppCommand::go);
        // The press is planned on a worker before the knob runs: until then
        // the deck still shows the last card's filed papers.
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::armed; }));
        ASSERT_TRUE(pumpUntil([&] {
            return road().go.state() != GoState::running && road().run.papersFiled.get() && poolIdle();
        }));
        ASSERT_EQ(road().go.state(), GoState::done);
    }
    // The run's papers as a person reads them, kept in the build folder.
    struct Papers {
        QString pdf, html, text;
    };
    Papers papersOf(const QString& drive, const QString& keepAs)
    {
        Papers out;
        const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence/renamed-papers");
        QDir().mkpath(evidence);
        const QString number = road().run.reportURL.get() ? PathText::lastComponent(*road().run.reportURL.get()).section(u'.', 0, 0)
                                                           : QString();
        EXPECT_FALSE(number.isEmpty());
        QDirIterator it(drive, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = PathText::lastComponent(path);
            const QString ext = name.section(u'.', -1);
            if (name != number + u'.' + ext)
                continue;
            QFile::remove(evidence + u'/' + keepAs + u'.' + ext);
            QFile::copy(path, evidence + u'/' + keepAs + u'.' + ext);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            if (ext == u"pdf") {
                QProcess p;
                p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
                p.waitForFinished(30000);
                out.pdf = QString::fromUtf8(p.readAllStandardOutput());
                QFile t(evidence + u'/' + keepAs + QStringLiteral(".pdf.txt"));
                if (t.open(QIODevice::WriteOnly))
                    t.write(out.pdf.toUtf8());
            } else if (ext == u"html") {
                out.html = QString::fromUtf8(f.readAll());
            } else if (ext == u"txt") {
                out.text = QString::fromUtf8(f.readAll());
            }
        }
        return out;
    }
    // The deck's runs so far, and the stranger's path once it is left.
    int runs = 0;
    QString stranger;
};

// Two cards of one project, RENAME on, onto one drive: every clip and
// sidecar is delivered under a new name, and the second card's sidecars go
// into "Camera Data" beside the first card's. Each run's papers count the
// names they changed. The second run's tree check holds nothing of the first
// card's against it, and still finds the stranger another program left in
// the second card's own folder while the run went.
TEST_F(DeckRenamedPapersTest, RenamedRunsCountTheirNewNamesAndLeaveAnEarlierCardsFilesOutOfTheTreeCheck)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    build();
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    renameInto(QStringLiteral("Northwind"), QStringLiteral("Harbor"));
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));

    // The stranger lands beside the second card's first verified copy
    // while its run goes, before its tree is read.
    road().run.liveResults.observe([this] {
        if (runs != 2 || !stranger.isEmpty() || !road().run.job())
            return;
        for (const EngineFileResult& r : road().run.liveResults.get()) {
            if (r.status != FileStatus::verified)
                continue;
            for (const PlannedFile& f : road().run.job()->files)
                if (f.id == r.fileID && f.outputs.contains(r.destinationID)) {
                    stranger = PathText::deletingLastComponent(f.outputs.at(r.destinationID)) + QStringLiteral("/STRANGER.MP4");
                    QFile file(stranger);
                    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write("not of this run");
                    return;
                }
        }
    });

    struct Card {
        QString name;
        int clips;
    };
    const std::vector<Card> cards{{QStringLiteral("A001"), 3}, {QStringLiteral("A002"), 2}};
    int deliveredSoFar = 0;
    for (const Card& card : cards) {
        SCOPED_TRACE(card.name.toStdString());
        ++runs;
        runCard(cardWithSidecars(card.name, card.clips), drive, runs == 1);
        if (HasFatalFailure())
            return;
        const Papers papers = papersOf(drive, QStringLiteral("card-%1").arg(runs));
        const QStringList delivered = filesBelow(drive);
        deliveredSoFar += card.clips;
        // Every clip and sidecar of the card went under a new name, the
        // sidecars of both cards into the one "Camera Data".
        const int renamed = 2 * card.clips;
        EXPECT_EQ(delivered.filter(QRegularExpression(QStringLiteral("/C\\d{4}(M01)?\\.(MP4|XML)$"))), QStringList())
            << delivered.join(u'\n').toStdString();
        EXPECT_EQ(delivered.filter(QStringLiteral("Camera Data/")).size(), deliveredSoFar)
            << delivered.join(u'\n').toStdString();

        for (const QString& page : {papers.pdf, papers.html, papers.text}) {
            EXPECT_FALSE(page.isEmpty());
            EXPECT_FALSE(page.simplified().contains(QStringLiteral("Names 0 changed"))) << page.toStdString();
            EXPECT_FALSE(page.contains(QStringLiteral(">0 changed<"))) << page.toStdString();
        }
        const QString pdf = papers.pdf.simplified();
        if (runs == 1) {
            EXPECT_FALSE(papers.text.contains(QStringLiteral("not written by this run"))) << papers.text.toStdString();
            EXPECT_TRUE(papers.text.contains(QStringLiteral("Structure verified · %1 paths · no strangers").arg(renamed)))
                << papers.text.toStdString();
            EXPECT_TRUE(pdf.contains(QStringLiteral("Proven bytes · names · structure"))
                        || pdf.contains(QStringLiteral("Names %1 changed").arg(renamed)))
                << papers.pdf.toStdString();
            continue;
        }
        // The second run: one stranger, and nothing of the first card's.
        ASSERT_FALSE(stranger.isEmpty());
        EXPECT_TRUE(papers.text.contains(QStringLiteral("Structure 1 issue — see exceptions"))) << papers.text.toStdString();
        EXPECT_EQ(papers.text.count(QStringLiteral("not written by this run")), 1) << papers.text.toStdString();
        EXPECT_TRUE(papers.text.contains(QStringLiteral("/STRANGER.MP4 · in the delivered folder"))) << papers.text.toStdString();
        EXPECT_TRUE(pdf.contains(QStringLiteral("Structure 1 issue — see exceptions"))) << papers.pdf.toStdString();
        EXPECT_TRUE(pdf.contains(QStringLiteral("Names %1 changed").arg(renamed))) << papers.pdf.toStdString();
        EXPECT_TRUE(papers.html.contains(QStringLiteral(">%1 changed<").arg(renamed))) << papers.html.toStdString();
    }
}

// A GoPro card of one take split into three chapters and one single take,
// RENAME on: the chapters keep adjacent numbers, so in the card's order the
// folder's items no longer end on its highest name. The PDF's folder line
// names the range from the lowest delivered name to the highest.
TEST_F(DeckRenamedPapersTest, AFoldersRangeRunsFromItsLowestDeliveredNameToItsHighest)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    build();
    settings->set(QStringLiteral("reportMode"), QStringLiteral("pdf"));
    app->naming().setRenameOn(true);
    const QString card = root + QStringLiteral("/cards/GOPRO_N");
    const QString folder = card + QStringLiteral("/DCIM/100GOPRO");
    QDir().mkpath(folder);
    // Shot in this order: the three chapters of take 0001, then take 0002.
    const QDateTime shot = QDateTime::fromString(QStringLiteral("2026-03-14T10:00:00Z"), Qt::ISODate);
    std::mt19937_64 random(86);
    int minute = 0;
    for (const char* file : {"GX010001.MP4", "GX020001.MP4", "GX030001.MP4", "GX010002.MP4"}) {
        QFile f(folder + u'/' + QString::fromLatin1(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(40'000 + minute, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        f.write(bytes);
        ASSERT_TRUE(f.setFileTime(shot.addSecs(60 * minute++), QFileDevice::FileModificationTime));
    }
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    runCard(card, drive, true);
    if (HasFatalFailure())
        return;

    // The four clips as delivered, in the Finder's order: the first and the
    // last are the range's ends.
    QStringList names;
    for (const QString& rel : filesBelow(drive))
        if (rel.endsWith(QStringLiteral(".MP4"), Qt::CaseInsensitive) && !rel.contains(QStringLiteral("Reports/")))
            names << QFileInfo(rel).completeBaseName();
    ASSERT_EQ(names.size(), 4) << filesBelow(drive).join(u'\n').toStdString();
    std::sort(names.begin(), names.end(), TextRules::finderLess);
    const QString low = names.front().section(u'_', 0, 0), high = names.back().section(u'_', 0, 0);
    ASSERT_NE(low, high);

    const QString pdf = papersOf(drive, QStringLiteral("gopro-chapters")).pdf.simplified();
    const QRegularExpression line(QStringLiteral("4 items · [^·]+ · (\\S+–\\S+)"));
    const QRegularExpressionMatch folderLine = line.match(pdf);
    ASSERT_TRUE(folderLine.hasMatch()) << pdf.toStdString();
    EXPECT_EQ(folderLine.captured(1), low + QStringLiteral("–") + high) << names.join(u' ').toStdString();
}

} // namespace
