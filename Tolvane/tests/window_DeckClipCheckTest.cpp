// The clip check on the real window: with Scanwise on, a card of four clips,
// one of them damaged three quarters in, goes to a drive from the window.
// The copy is verified; then every frame of every delivered clip is decoded
// from the drive, and the deck, the well and the Verification Report name
// the broken clip and where it breaks while the clean ones play. Pictures
// of the deck and of the report's Clip Check page are kept.
#include "ClipMaking.h"
#include "WindowTestSupport.h"
#include "clipcheck/ScreeningFacts.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(DeckClipCheck, ScanwiseNamesTheBrokenClipOnTheDeckTheWellAndTheReport)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    DeckOnDisplay a;
    a.defaults.set(QStringLiteral("scanwise"), true);
    a.defaults.set(QStringLiteral("reportMode"), QStringLiteral("both"));

    const QString card = a.base + QStringLiteral("/cards/A001");
    const QString clips = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
    QDir().mkpath(clips);
    const QString clean = a.base + QStringLiteral("/clean.mp4");
    ASSERT_TRUE(testsupport::makeClip(clean));
    for (const char* name : {"C0001.MP4", "C0002.MP4", "C0004.MP4"})
        ASSERT_TRUE(QFile::copy(clean, clips + u'/' + QLatin1String(name)));
    ASSERT_TRUE(testsupport::damageMidFile(clean, clips + QStringLiteral("/C0003.MP4")));
    const QString drive = a.folder(QStringLiteral("drives/SHUTTLE A"));

    a.options.driveLimits = quickDriveLimits();
    a.start();
    ASSERT_TRUE(a.shown());
    ui::DeckApplication& application = *a.app;
    RootView& deck = a.deck();
    // The clips keep the camera's names, as a person sets it on the deck.
    auto* rename = application.window().findChild<QAbstractButton*>(QStringLiteral("renameOn"));
    ASSERT_TRUE(rename);
    if (rename->isChecked())
        rename->click();
    ASSERT_TRUE(a.seat(card, {drive}));
    application.perform(AppCommand::go);
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 60));
    ASSERT_TRUE(spinUntil([&] { return deck.run.screening.get().has_value(); }, 180)) << "the clip check never ended";
    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    ASSERT_TRUE(spinUntil([&] { return deck.run.papersFiled.get(); }, 180));

    // Every clip decoded from the drive; one fault, where the picture breaks.
    const ScreeningReport report = *deck.run.screening.get();
    EXPECT_EQ(report.decodeTargets, 4);
    EXPECT_EQ(report.decoded, 4);
    EXPECT_EQ(report.checked, 4);
    const auto faults = ScreeningFacts::faultFindings(report);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults[0].name.endsWith(QStringLiteral("C0003.MP4"))) << qPrintable(faults[0].name);
    EXPECT_TRUE(faults[0].note.startsWith(QStringLiteral("won't decode past 00:01"))) << qPrintable(faults[0].note);
    EXPECT_FALSE(deck.run.scanwiseProgress.get().has_value());

    // The well marks that clip and says so.
    application.panels().refresh();
    settle(300);
    const ui::WellMarks& marks = application.panels().well()->marks();
    ASSERT_TRUE(deck.card);
    QUuid broken;
    for (const MediaClip& clip : deck.card->clips)
        if (clip.name.startsWith(QStringLiteral("C0003")))
            broken = clip.id;
    EXPECT_EQ(marks.clipCheck, QSet<QUuid>{broken});
    EXPECT_EQ(marks.clipCheckLine, QStringLiteral("QC · 1 CLIP MAY HAVE ISSUES — SEE THE REPORT"));
    settle(500);
    EXPECT_TRUE(application.window().grab().save(sheet(QStringLiteral("clipcheck-deck.png"))));

    // The Verification Report carries the check: the broken clip and its
    // place in both papers, the clean clips as playing in the PDF.
    QString pdf, html;
    for (QDirIterator it(drive, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/Reports/")) && path.endsWith(QStringLiteral(".pdf")))
            pdf = path;
        if (path.contains(QStringLiteral("/Reports/")) && path.endsWith(QStringLiteral(".html")))
            html = path;
    }
    ASSERT_FALSE(pdf.isEmpty()) << "no Verification Report PDF on the drive";
    ASSERT_FALSE(html.isEmpty()) << "no report page on the drive";
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString pageText = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(pageText.contains(QStringLiteral("C0003.MP4")));
    EXPECT_TRUE(pageText.contains(QStringLiteral("won't decode past 00:01")) || pageText.contains(QStringLiteral("won&#39;t decode past 00:01"))
                || pageText.contains(QStringLiteral("won&#x27;t decode past 00:01")));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed: the PDF is not read";
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QStringList pages = text.split(QLatin1Char('\f'));
    int clipPage = -1;
    for (int i = 0; i < pages.size(); ++i)
        if (pages[i].contains(QStringLiteral("C0003.MP4")) && pages[i].contains(QStringLiteral("won't decode past"))
            && pages[i].contains(QStringLiteral("plays")))
            clipPage = i + 1;
    ASSERT_GE(clipPage, 1) << "no Clip Check page names the broken clip:\n" << qPrintable(text);
    // The three clean clips play; the broken one does not.
    EXPECT_EQ(pages[clipPage - 1].count(QStringLiteral("✓ plays")), 3) << qPrintable(pages[clipPage - 1]);
    const QString png = sheet(QStringLiteral("clipcheck-pdf-page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(clipPage),
                                     QStringLiteral("-l"), QString::number(clipPage), pdf, png});
    EXPECT_TRUE(QFile::exists(png + QStringLiteral(".png")));
}

} // namespace
