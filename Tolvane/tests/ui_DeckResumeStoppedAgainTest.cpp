// A RESUME that is itself stopped, on the application's own composition
// with a real drive on a loop device: STOP at 2 of 6, RESUME, and the drive
// pulled as the resumed run finds the second copy on it again, before that
// copy is proven anew. Mounted again, the drive's manifest still marks both
// copies the first run proved, keeps what the first run told of the files
// the resumed run never reached, and the deck offers RESUME from both.
#include "DeckAppFixture.h"
#include "HeldDrive.h"
#include "LoopDrive.h"
#include "PacedCard.h"
#include "app/deck/DeckWords.h"
#include "app/deck/HeaderBar.h"
#include "papers/ManifestWriter.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QScopeGuard>

#include <thread>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;
using tolvane::testdrives::HeldDrive;
using tolvane::testdrives::LoopDrive;

namespace {

class DeckResumeStoppedAgainTest : public DeckAppTest {
protected:
    // Hands the run's steps to the deck, one at a time, until the condition
    // holds.
    bool handUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            if (paced->handOne(time))
                time.advance(20);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    void settled()
    {
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    }
    // Each file line of the manifest on the drive: the card file and the
    // state it ends in ("" for none).
    QMap<QString, QString> manifestLines(const QString& drive)
    {
        const QString manifest = drive + u'/' + filesBelow(drive).filter(QStringLiteral("Tolvane Manifest")).value(0);
        QFile f(manifest);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << manifest.toStdString();
        QMap<QString, QString> out;
        const QString text = QString::fromUtf8(f.readAll());
        const auto parsed = ManifestWriter::parse(text);
        EXPECT_TRUE(parsed);
        if (!parsed)
            return out;
        // A line is "original → delivered · size", then " · " and its state
        // when it has one; the size's words hold no " · ".
        const QString dot = QStringLiteral(" · ");
        for (const ManifestWriter::ManifestEntry& e : parsed->entries)
            for (const QString& line : text.split(u'\n')) {
                const QString path = e.original + QStringLiteral(" → ") + e.delivered + dot;
                if (!line.startsWith(path))
                    continue;
                const QString rest = line.mid(path.size());
                const qsizetype cut = rest.indexOf(dot);
                out.insert(e.original, cut < 0 ? QString() : rest.mid(cut + dot.size()));
            }
        return out;
    }
    static QStringList verified(const QMap<QString, QString>& lines)
    {
        QStringList out;
        for (auto it = lines.begin(); it != lines.end(); ++it)
            if (it.value().startsWith(u'✓'))
                out << it.key();
        return out;
    }
    qint64 landedThisRun()
    {
        qint64 n = 0;
        for (const auto& [lane, count] : road().run.laneWritten.get())
            n += count;
        return n;
    }
    QUuid fileNamed(const QString& name)
    {
        for (const PlannedFile& f : road().run.job()->files)
            if (f.original.endsWith(name)) {
                return f.id;
            }
        ADD_FAILURE() << "no planned file " << name.toStdString();
        return {};
    }
    // The LCD's right box, as the deck draws it.
    QString lcdRight()
    {
        app->panels().refresh();
        return stripText(lcdStrip(app->panels().headerPane()->bar()).right);
    }
    std::shared_ptr<PacedCard> paced;
};

} // namespace

TEST_F(DeckResumeStoppedAgainTest, AResumeStoppedBeforeItProvesTheCopiesAgainKeepsTheirMarks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE"));
    if (!shuttle.ok)
        GTEST_SKIP() << "no loop device here";
    // The resumed run's first read of the third clip's copy waits at the
    // gate: by then it has found the first two copies on the drive again.
    const auto gate = std::make_shared<HeldDrive>(shuttle.mountPoint, HeldDrive::At::readOf,
                                                  QStringLiteral("/A003_"), 1, false);
    const auto done = qScopeGuard([&] {
        gate->release();
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
    });
    build([&](ui::DeckApplication::Options& o) {
        CopyEngineOptions options = engineOptions();
        options.fileSystem = gate;
        // Held at the gate, never given up on for its silence there.
        options.driveLag = options.driveTimeout = std::chrono::hours(1);
        paced = std::make_shared<PacedCard>(LocalCopyEngine::create(options), 2, 400);
        o.engine = paced;
    });
    mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    const QString card = makeCard(QStringLiteral("A001"), 6, 1 << 20);
    seatCardAndDrives(card, shuttle.mountPoint, QString());

    // STOP at 2 of 6, with the third file begun: its line tells it.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1 && road().run.job(); }));
    const QUuid third = fileNamed(QStringLiteral("C0003.MP4"));
    ASSERT_TRUE(handUntil([&] {
        return road().run.verifiedFileIDs.get().size() >= 2 && road().run.copiedFileIDs.get().count(third) == 1;
    }));
    ASSERT_EQ(road().run.verifiedFileIDs.get().size(), 2u);
    app->perform(AppCommand::stop);
    settled();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && poolIdle(); }));
    const QMap<QString, QString> first = manifestLines(shuttle.mountPoint);
    const QStringList proven = verified(first);
    ASSERT_EQ(proven.size(), 2) << QStringList(first.values()).join(u'|').toStdString();
    ASSERT_EQ(first.size(), 6);
    const auto toldOf = [](const QMap<QString, QString>& lines, const QString& name) {
        for (auto it = lines.begin(); it != lines.end(); ++it)
            if (it.key().endsWith(name))
                return it.value();
        return QStringLiteral("(no line)");
    };
    ASSERT_FALSE(toldOf(first, QStringLiteral("C0003.MP4")).isEmpty()) << "the third file's line tells nothing";

    // RESUME. The deck hears the second copy found on the drive again with
    // the manifests' rewrite due, then the drive is pulled before that copy
    // is proven anew.
    gate->arm();
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 2 && road().run.job(); }));
    const QUuid second = fileNamed(QStringLiteral("C0002.MP4"));
    ASSERT_TRUE(handUntil([&] { return road().run.copiedFileIDs.get().count(second) == 1; }));
    ASSERT_EQ(landedThisRun(), 1);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    time.advance(2100);
    ASSERT_TRUE(handUntil([&] { return landedThisRun() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }, 120)) << "the resumed run never reached the third copy";
    ASSERT_TRUE(shuttle.pull());
    mounts.set({});
    // The deck hears of the pull and stops the run before it hears anything
    // more of the engine, which then goes on.
    ASSERT_TRUE(pumpUntil([&] { return road().run.stopCause().has_value(); }, 60))
        << journalWith(QString()).join(u'\n').toStdString();
    EXPECT_EQ(*road().run.stopCause(), QStringLiteral("— SHUTTLE (destination) was removed mid-run"));
    gate->release();
    ASSERT_TRUE(pumpUntil([&] {
        paced->handOne(time);
        return road().go.state() != GoState::running && !road().runTaskLive();
    }));
    settled();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(journalWith(QStringLiteral("COPY STOPPED")).filter(QStringLiteral("SHUTTLE")).isEmpty())
        << journalWith(QStringLiteral("COPY")).join(u'\n').toStdString();

    // Mounted again, on the lane that kept it.
    ASSERT_TRUE(shuttle.mount());
    mounts.set({MountTable::at(61, shuttle.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    ASSERT_EQ(road().seatedCopies().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && road().destInterrupted.has_value() && poolIdle(); }));

    // Both copies the first run proved are still told as verified; a line
    // the resumed run never reached reads as the first run left it.
    const QMap<QString, QString> after = manifestLines(shuttle.mountPoint);
    for (const QString& file : proven)
        EXPECT_TRUE(after.value(file).startsWith(u'✓'))
            << file.toStdString() << " lost its mark: " << after.value(file).toStdString();
    for (const QString& name : {QStringLiteral("C0003.MP4"), QStringLiteral("C0004.MP4"), QStringLiteral("C0005.MP4"),
                                QStringLiteral("C0006.MP4")})
        EXPECT_EQ(toldOf(after, name).toStdString(), toldOf(first, name).toStdString()) << name.toStdString();
    EXPECT_EQ(road().destInterrupted->present, 2);
    EXPECT_EQ(road().destInterrupted->total, 6);
    // The job still on the deck counts both proofs; the knob takes it up.
    EXPECT_EQ(knobWord(snapshot()), QStringLiteral("RESUME"));
    EXPECT_TRUE(pumpUntil([&] { return lcdRight() == QStringLiteral("STOPPED · 2 OF 6 VERIFIED"); }, 10))
        << lcdRight().toStdString();

    // The card out and in again: the deck reads the stopped job off the
    // drive and offers RESUME from both proofs.
    app->perform(AppCommand::clear);
    ASSERT_FALSE(road().seats.card);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && poolIdle(); }));
    EXPECT_EQ(road().destInterrupted->present, 2);
    EXPECT_EQ(knobWord(snapshot()), QStringLiteral("RESUME"));
    EXPECT_TRUE(pumpUntil([&] { return lcdRight() == QStringLiteral("RESUME · 2 OF 6 ON SHUTTLE"); }, 10))
        << lcdRight().toStdString();

    const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence/renamed-papers");
    QDir().mkpath(evidence);
    const QString manifest =
        shuttle.mountPoint + u'/' + filesBelow(shuttle.mountPoint).filter(QStringLiteral("Tolvane Manifest")).value(0);
    QFile::remove(evidence + QStringLiteral("/manifest-of-a-resume-stopped-again.txt"));
    QFile::copy(manifest, evidence + QStringLiteral("/manifest-of-a-resume-stopped-again.txt"));
}
