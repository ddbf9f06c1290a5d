// The deck's panels over the root models, drawn offscreen: the knob shows the
// run, the notice line shows what the deck said, the keys hand their presses
// on, and Edit ▸ Undo takes back a CLEAR ALL.
#include "Fakes.h"
#include "RunFakes.h"
#include "app/run/DeckRoot.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

void click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void spin(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct QuietMachine final : app::VolumeFacts, RunHistory, CardEject, DrivePresence, CopyEngine {
    qint64 freeBytes(const QString&) const override { return 0; }
    std::optional<qint64> blockSize(const QString&) const override { return std::nullopt; }
    QString filesystemName(const QString&) const override { return {}; }
    std::optional<QString> deviceKey(const QString&) const override { return std::nullopt; }
    std::optional<QString> volumeUUID(const QString&) const override { return std::nullopt; }
    void markRunOpen(const QString&, const std::optional<QString>&, const QString&, const std::vector<QString>&,
                     qint64) override {}
    void closeRun(const QString&, const std::optional<QString>&) override {}
    void recordVisit(const std::optional<QString>&, const QString&, const QString&, const QString&, const QDateTime&,
                     qint64, qint64, bool, const QString&, const QString&, const std::vector<QString>&,
                     const std::vector<CardIndex::DriveSeen>&, const QString&) override {}
    void recordRunningCheckpoint(const QString&, const QString&, const std::vector<FileLedger::CheckpointEntry>&) override {}
    void clearRunningCheckpoint(const QString&, const std::optional<QString>&) override {}
    bool recordSession(const QString&, const QString&, const FileLedger::RunSummary&,
                       const std::vector<FileLedger::FileRow>&) override { return false; }
    void attachQuickPrints(const QString&, const QString&, const std::vector<FileLedger::FileRow>&) override {}
    void attachStoppedRunPrints(const QString&, const std::vector<FileLedger::FileRow>&) override {}
    qint64 storeMediaRows(const QString&, const std::vector<FileLedger::MediaRow>&, const QDateTime&) override { return 0; }
    void eject(const QString&, std::function<void(QString)>) override {}
    // Every drive is still where it was.
    std::optional<QString> identity(const QString& path) const override { return path; }
    EventStream<CopyEvent> run(CopyJob) override
    {
        return EventStream<CopyEvent>(std::make_shared<EventChannel<CopyEvent>>());
    }
    void cancel() override {}
};

struct NoLinks final : UrlOpener, MailComposer, Updater, CrashReporter {
    bool open(const QUrl&) override { return true; }
    bool compose(const QString&, const QString&, const QString&, const QStringList&) override { return true; }
    void checkForUpdates() override {}
    void start() override {}
    void close() override {}
    QString statusText() const override { return {}; }
};

TEST(MainDeck, PanelsDrawTheModelsAndPassPressesOn)
{
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotifier notifier;
    QuietMachine machine;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    auto renamer = RenamerModel::makeBlank();
    DeckRoot root({time, time, journal, main, background, machine, machine, notifier, defaults, machine, machine},
                  *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine));

    DeckState state;
    NoLinks links;
    ui::DeckWindow window(state, {&links, &links, &links, &links, {}, &defaults, nullptr, {}});
    ui::MainDeck panels(root);
    window.hostPanels(panels.header(), panels.lower(),
                      [&root](const QString& line) { root.notices.post(line, Tone::amber(), 4.0); });
    window.setUndo(&root.undo);
    std::vector<AppCommand> passed;
    QObject::connect(&panels, &ui::MainDeck::command, [&](AppCommand c) { passed.push_back(c); });
    QObject::connect(&panels, &ui::MainDeck::clearAllRequested, [&root] { root.clearKeyHeld(); });
    window.resize(1280, 760);
    window.show();
    QApplication::processEvents();

    auto* knob = window.findChild<ui::GoKnobView*>(QStringLiteral("goKnob"));
    auto* notice = window.findChild<ui::NoticeLineView*>(QStringLiteral("noticeLine"));
    ASSERT_TRUE(knob && notice);
    EXPECT_TRUE(knob->isVisible());
    EXPECT_EQ(knob->faceWord(), QStringLiteral("GO"));
    EXPECT_EQ(notice->shownText(), QStringLiteral("READY · DROP A CARD — THEN A DRIVE"));

    // A press on the knob is an intent; the deck's models decide.
    click(knob);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0], AppCommand::go);

    // Notices posted to the deck show on the line.
    window.showNotice(QStringLiteral("CARD NOT READABLE"));
    EXPECT_EQ(notice->shownText(), QStringLiteral("CARD NOT READABLE"));

    // A run in progress: the knob shows how far, the knob's press is STOP.
    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = dir.filePath(QStringLiteral("A001"));
    card.clips = {MediaClip{}};
    root.deck.card = card;
    DestinationDrive drive;
    drive.name = QStringLiteral("RAID");
    drive.path = dir.filePath(QStringLiteral("RAID"));
    root.deck.copies[0] = drive;
    root.deck.go.beginRun();
    root.deck.go.tick(0.42);
    EXPECT_EQ(knob->faceWord(), QStringLiteral("42%"));
    click(knob);
    EXPECT_EQ(passed.back(), AppCommand::stop);
    QApplication::processEvents();
    EXPECT_FALSE(window.grab().isNull());

    // Hold CLEAR: CLEAR ALL, then Edit ▸ Undo names it and takes it back.
    root.deck.go.reset();
    auto* clearKey = window.findChild<look::SpineButton*>(QStringLiteral("CLEAR"));
    ASSERT_TRUE(clearKey);
    emit clearKey->pressed();
    spin(800);
    emit clearKey->released();
    EXPECT_FALSE(root.deck.card);
    QAction* undoItem = nullptr;
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text().startsWith(QStringLiteral("Undo")))
            undoItem = a;
    }
    ASSERT_TRUE(undoItem);
    EXPECT_EQ(undoItem->text(), QStringLiteral("Undo Clear All"));
    EXPECT_TRUE(undoItem->isEnabled());
    undoItem->trigger();
    main.drain();
    ASSERT_TRUE(root.deck.card);
    EXPECT_EQ(root.deck.card->name, QStringLiteral("A001"));
    EXPECT_FALSE(undoItem->isEnabled());
}

} // namespace

namespace {

TEST(MainDeck, TheWholeDriveQuestionIsAskedAndItsAnswerGoesBack)
{
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotifier notifier;
    QuietMachine machine;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    auto renamer = RenamerModel::makeBlank();
    int applied = 0;
    DeckRoot root({time, time, journal, main, background, machine, machine, notifier, defaults, machine, machine},
                  *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine),
                  {{}, {}, [&applied] { ++applied; }, {}});
    QWidget host;
    ui::MainDeck panels(root);
    auto* col = new QVBoxLayout(&host);
    col->addWidget(panels.header());
    col->addWidget(panels.lower());
    host.show();

    SourceCard big;
    big.name = QStringLiteral("BIGDRIVE");
    big.otherCount = 6000;
    ASSERT_TRUE(root.wholeDrive.holdFinishedScan(big));
    QApplication::processEvents();
    auto* alert = host.findChild<QDialog*>(QStringLiteral("qv-whole-drive"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->findChild<QLabel*>(QStringLiteral("informative"))->text().contains(QStringLiteral("whole drive")));
    alert->findChild<QAbstractButton*>(QStringLiteral("Copy + Verify Anyway"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(root.deck.card);
    EXPECT_EQ(root.deck.card->name, QStringLiteral("BIGDRIVE"));
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(root.view.showDriveWarning.get());
}

} // namespace
