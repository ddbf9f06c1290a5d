#pragma once
#include "app/base/Ports.h"
#include "app/droplet/DropletBridge.h"
#include "app/droplet/DropletFile.h"
#include "app/droplet/DropletLocalMemory.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane::app {

// One droplet run: the open droplet, its phases from the drives to the
// verdict, the hidden deck operated through the bridge, this machine's
// memory of the droplet and the "DROPLET " journal lines. Main thread only;
// every wait is a timer on the injected scheduler and clock, and at most one
// runs at a time.
class DropletSession : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { stopped, needsDrive, finished, idle, checkPlaces, waitingForCard, readingCard, confirm, running };
        Kind kind = Kind::idle;
        QString text; // stopped, finished
        int index = 0; // needsDrive
        bool operator==(const Phase&) const = default;
        static Phase stopped(QString t) { return {Kind::stopped, std::move(t), 0}; }
        static Phase needsDrive(int i) { return {Kind::needsDrive, {}, i}; }
        static Phase finished(QString t) { return {Kind::finished, std::move(t), 0}; }
        static Phase of(Kind k) { return {k, {}, 0}; }
    };

    struct Services {
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        Journal* journal = nullptr;
        DropletBridge* bridge = nullptr;
        // Where this machine keeps its droplet memories.
        QString memoryFolder;
        // Where a droplet may write here.
        DropletPlaces places;
        // This installation's identity; droplets made elsewhere show where
        // they would write and ask once.
        QString thisMachine;
        std::function<std::vector<DropletVolume>()> volumes;
        // Runs work away from the window's thread, then done back on it:
        // looking at the volumes reads their devices, and one that does not
        // answer must hold the look, never the window. Inline when unset.
        std::function<void(std::function<void()> work, std::function<void()> done)> away;
        std::function<bool(const QString& path)> exists;
        // The folder is there on the file system this machine runs from, not
        // on a drive; the machine's own rule when empty.
        std::function<bool(const QString& folder)> onSystemRoot;
        // The camera family of a mounted volume; "Unknown" for no camera card.
        std::function<QString(const QString& volume)> cameraFamily;
        // The removable or ejectable volumes mounted now, in order.
        std::function<QStringList()> removableVolumes;
        // The volume name and UUID of the volume holding a folder (empty when unknown).
        std::function<std::pair<QString, QString>(const QString& folder)> volumeOf;
        // Hears every mount from now on; the token stops it.
        std::function<Scheduler::Token(std::function<void(const QString& volume)>)> watchMounts;
        // The process was started for a droplet.
        std::function<bool()> sealedForDroplet;
        std::function<bool()> otherInstanceRunning;
        // Settings for the life of the process only, never stored.
        std::function<void(const QString& key, const QVariant& value)> overrideSetting;
        std::function<void()> showWindow;
        std::function<void()> fitWindow;
        // The deck's window: there yet, made transparent and hidden, and the
        // application's windows described for the journal.
        std::function<bool()> deckWindowExists;
        std::function<void()> hideDeckWindow;
        std::function<QString()> windowsText;
        // Hands over to the full application: brings the other instance
        // forward or starts a new one; an error text when it could not.
        std::function<std::optional<QString>()> openMainApplication;
        std::function<void()> terminate;
    };

    explicit DropletSession(Services services, QObject* parent = nullptr);
    ~DropletSession() override;

    // ---- observed state ----
    const Phase& phase() const { return phase_; }
    const std::optional<DropletFile>& droplet() const { return droplet_; }
    const std::optional<QString>& sourceURL() const { return sourceURL_; }
    const std::map<int, QString>& located() const { return located_; }
    const std::map<int, QString>& substitutes() const { return substitutes_; }
    const std::optional<DropletCardSample>& sample() const { return sample_; }
    const QString& note() const { return note_; }
    const std::optional<DropletReel>& reelInUse() const { return reelInUse_; }
    const std::vector<DropletNaming::NameField>& askedNames() const { return askedNames_; }
    const std::map<DropletNaming::NameField, QString>& answers() const { return answers_; }
    bool goRefused() const { return goRefused_; }
    const QStringList& pendingSources() const { return pendingSources_; }
    const QString& identity() const { return identity_; }
    const DropletLocalMemory& memory() const { return memory_; }
    // A timer runs, the drives are still looked for, or the deck is still
    // working out the card's reel.
    bool waiting() const { return bool(poll_) || reelAsking_ || looking_; }
    // The opening looks at the volumes for the droplet's drives.
    bool lookingForDrives() const { return looking_; }
    // The destination's drive is there, and its device did not answer.
    bool notAnswering(int index) const { return notAnswering_.contains(index); }

    // ---- opening, texts, answers, the run ----
    void open(const QString& location);
    QString destinationLabel(int index) const;
    bool lacksDrive(int index) const;
    bool namesComplete() const;
    bool canOpenMain() const;
    void answer(DropletNaming::NameField field, const QString& text);
    void start();
    void openMain();
    struct Header {
        QString name;
        QString summary;
    };
    std::optional<Header> header() const;
    QString summary(const DropletFile& d) const;
    // A destination's own name: that of the drive it was found on, else the
    // name the droplet keeps for it.
    QString ownName(int index) const;
    QString introNote(const DropletFile& d) const;
    // For a droplet from another machine: the folders it would write to, as
    // they resolve here, one line each.
    QStringList placesToCheck() const;
    void acceptPlaces();
    // Sources named together with the droplet (the command line): taken as
    // the card once the deck has seated the drives.
    void takeLater(const QStringList& sources);

    // ---- drive location ----
    void locateDrives();
    void chooseDrive(std::optional<int> index);
    void dropDrive(const QString& url, int index);
    void promptForDrive(int index);
    void takePick(const QString& folder, int index);

    // ---- deck hand-off and card intake ----
    void waitForDeck(std::function<void()> then);
    void seatDeck();
    void cardMounted(const QString& volume);
    void dropSources(const QStringList& sources);
    void waitForCardRead();

    static constexpr int deckWaitMs = 90'000;
    static constexpr int deckStepMs = 50;
    static constexpr int cardReadMs = 600'000;
    static constexpr int cardStepMs = 200;
    static constexpr int goCheckMs = 1500;
    static constexpr int runStepMs = 300;

signals:
    void changed();

private:
    // The opening's second half, once the volumes were looked at.
    void placeDrives(const std::vector<DropletVolume>& volumes, const QString& opened);
    // The folder the droplet would use for a destination, on a volume whose
    // device does not answer.
    static bool onSilentVolume(const QString& path, const std::vector<DropletVolume>& volumes);
    void setPhase(Phase p);
    void setNote(const QString& n);
    void stop(const QString& text);
    void journal(const QString& line) const;
    void replacePoll(Scheduler::Token token);
    void applyReportSettings(const DropletFile& d);
    void carryReelOn();
    void followReel();
    void wearReel(const QString& alpha);
    // Asks the deck which letter its run would deliver the card under; the
    // card then wears it, and `then` goes on.
    void askReelAhead(std::function<void()> then);
    void reelAnswered(const QString& alpha);
    // At confirm: the sample once the deck has planned the card's names.
    void showSampleOncePlanned();
    void runWatchTick();
    // Takes the first located folder that is gone, or that now lies on the
    // file system this machine runs from, out of `located`; false when every
    // one is still there on its drive.
    bool dropLostFolder();
    bool foreign() const;
    QString today() const;
    DropletBridge& bridge() const { return *s_.bridge; }

    Services s_;
    Phase phase_;
    std::optional<DropletFile> droplet_;
    std::optional<QString> sourceURL_;
    std::map<int, QString> located_;
    std::map<int, QString> substitutes_;
    // The name of the drive each destination was found on, as the deck and
    // every paper name it (its label): the name a droplet keeps is the one
    // the drive went by when it was saved, perhaps its mount folder's then.
    std::map<int, QString> foundNames_;
    std::set<int> notAnswering_;
    bool looking_ = false;
    // Counts the openings: the look of an earlier one that comes back late
    // is dropped.
    qint64 looks_ = 0;
    std::optional<DropletCardSample> sample_;
    QString note_;
    std::optional<DropletReel> reelInUse_;
    // The letter this droplet's naming and memory gave the card, before the
    // deck's plan had its say.
    QString reelOwn_;
    // The note names the reel once the deck has worked it out.
    bool reelKnown_ = false;
    bool reelAsking_ = false;
    qint64 reelAsks_ = 0;
    // What waits on the reel's answer.
    std::vector<std::function<void()>> reelThens_;
    std::vector<DropletNaming::NameField> askedNames_;
    std::map<DropletNaming::NameField, QString> answers_;
    bool goRefused_ = false;
    // The deck's count of launched runs when START pressed GO.
    qint64 launchedBeforeGo_ = 0;
    QStringList pendingSources_;
    QString identity_;
    DropletLocalMemory memory_;
    Scheduler::Token watcher_;
    Scheduler::Token poll_;
    // Ignored mounts while waiting for a card, said in the note.
    QString waitingNote_;
};

} // namespace tolvane::app
