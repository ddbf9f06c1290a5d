#pragma once
// The run road's deck with a scripted engine, shared by the tests that drive
// GO and what feeds it.
#include "SeatedDestination.h"
#include "RunFakes.h"
#include "app/run/KdeConnectTextSender.h"
#include "app/run/RootView.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"
#include "proofs/OwedPaperFiling.h"
#include "proofs/PendingPaper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tolvane::app::testdeck {

// Hands out a stream the test fills by hand.
class ScriptedEngine final : public CopyEngine {
public:
    EventStream<CopyEvent> run(CopyJob job) override
    {
        jobs.push_back(std::move(job));
        channel = std::make_shared<EventChannel<CopyEvent>>();
        return EventStream<CopyEvent>(channel);
    }
    void cancel() override { ++cancels; }
    std::shared_ptr<EventChannel<CopyEvent>> channel;
    std::vector<CopyJob> jobs;
    int cancels = 0;
};

// The run road's services from a set-up that holds its fakes under the
// scripted deck's names (time, journal, main, notices, volumes, history,
// notifier, settings, readers, rewrap, clipCheck, printed, sync, text, eject,
// sessionReport, owedPapers), with the worker the deck hands its work to.
// Every deck a test builds takes its services here, so a new port is added
// in one place.
template <class Fakes>
RunServices runServices(Fakes& f, Background& worker, OwedPaperFiling* owedFiling = nullptr)
{
    return RunServices{f.time,     f.time,     f.journal, f.main,      worker,       f.notices,       f.volumes,
                       *f.history, f.notifier, *f.settings, f.readers, f.rewrap,     f.clipCheck,     f.printed,
                       f.sync,     *f.text,    f.eject,   f.sessionReport, f.owedPapers, owedFiling};
}

// A deck on the real run road with every outside service faked and a
// scripted engine, in a temporary support folder with its own card history.
class ScriptedDeck : public ::testing::Test {
public:
    void SetUp() override
    {
        root = dir.path();
        SupportFolder::setPath(root + QStringLiteral("/support"));
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        settings = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
        RenamerEnvironment env;
        env.defaults = settings.get();
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        renamer = RenamerModel::makeBlank(env);
        history = std::make_unique<fakes::CountingHistory>(*store);
        text = std::make_unique<KdeConnectTextSender>(journal, KdeConnectTextSender::Setup{.harnessRun = true});
        engine = std::make_shared<ScriptedEngine>();
        deck = std::make_unique<RootView>(services(background), *renamer, engine);
        deck->go.observe([this] {
            const QString word = deck->go.phaseWord();
            if (!word.isEmpty() && (words.isEmpty() || words.last() != word))
                words << word;
        });
    }
    void TearDown() override
    {
        deck.reset();
        background.joinAll();
        TPLog::drain();
        // The reliability ledger writes on its own queue into this store.
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    void seatCard(double clipGB = 0.001)
    {
        SourceCard c;
        c.name = QStringLiteral("A001");
        c.rootURL = root + QStringLiteral("/card");
        c.cardID = QStringLiteral("CARD-A001");
        MediaClip clip;
        clip.name = QStringLiteral("C0001.MP4");
        clip.sizeGB = clipGB;
        c.clips = {clip};
        QDir().mkpath(*c.rootURL + QStringLiteral("/CLIP"));
        QFile f(*c.rootURL + QStringLiteral("/CLIP/C0001.MP4"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
        deck->seats.card = c;
    }
    QString seat(int slot, const QString& name, std::optional<DriveVerdict> verdict = std::nullopt,
                 const std::optional<QString>& folder = std::nullopt)
    {
        const QString path = folder.value_or(root + QStringLiteral("/drives/") + name);
        QDir().mkpath(path);
        DestinationDrive drive;
        drive.name = name;
        drive.path = path;
        drive.volumeURL = path;
        drive.verdict = verdict;
        deck->seats.copies[size_t(slot - 1)] = fixtures::seatedDrive(drive);
        return path;
    }
    // The card and a drive on COPY 1 whose seat reads it once more when GO is
    // pressed: the press waits for that read. Gives what the seat read first.
    std::optional<DriveIdentity> pressGoWhileTheSeatReads()
    {
        seatCard();
        seat(1, QStringLiteral("S1"));
        const auto read = deck->seats.copies[0]->seatedAs;
        deck->seats.copies[0].edit([](DestinationDrive& drive) {
            drive.seatedAs.reset();
            drive.seatReading = true;
        });
        deck->goPressed();
        background.joinAll();
        main.drain();
        return read;
    }
    bool pumpUntil(const std::function<bool()>& condition, qint64 stepMs = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            time.advance(stepMs);
            main.drain();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void push(CopyEvent event) { engine->channel->push(std::move(event)); }
    // This deck's services, its work handed to `worker`.
    RunServices services(Background& worker) { return runServices(*this, worker); }

    QTemporaryDir dir;
    QString root;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    QuietDriveReaders readers;
    NoRewrapStaging rewrap;
    NoClipCheck clipCheck;
    fakes::MarkerReport printed;
    QTemporaryDir owedFolder;
    PendingStore owedPapers{owedFolder.path()};
    fakes::FakeEject eject;
    fakes::ListSessionReport sessionReport{QStringLiteral("/reports")};
    NoRunSync sync;
    std::unique_ptr<KdeConnectTextSender> text;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RenamerModel> renamer;
    std::unique_ptr<fakes::CountingHistory> history;
    std::shared_ptr<ScriptedEngine> engine;
    std::unique_ptr<RootView> deck;
    QStringList words;
};

} // namespace tolvane::app::testdeck
