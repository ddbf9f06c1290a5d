#pragma once

#include "app/intake/ScanFlag.h"
#include "app/base/RunPorts.h"
#include "devices/CardReadBench.h"
#include "foundation/SourceCard.h"
#include "history/CardIndex.h"
#include "history/FootageRecall.h"
#include "history/LedgerEntry.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

// Orders the results of every footage recall of the process: a result may
// reach the deck only while no later-made one has.
class GreetingSeq {
public:
    static GreetingSeq& shared();
    qint64 issue();
    bool draw(qint64 token);

private:
    std::mutex lock_;
    qint64 issued_ = 0;
    qint64 drawn_ = 0;
};

// What the card history knows of the card on the deck, worked out again each
// time the deck is refreshed: the card's read speed on insertion, its
// identity, an unfinished run of it ("INTERRUPTED") or which of its files
// were copied before, plus the naming date of an interrupted run (the
// names a stopped run's papers on a seated drive tell come before it) and
// the capture source of the card's times. A result lands only while its card
// is on the deck and its check is the newest. Deck thread only.
class CardHistoryCheck {
public:
    // The card history and the card's reads, replaceable in tests.
    struct Services {
        std::function<std::optional<CardReadBench::Reading>(const QStringList& files, const std::function<bool()>& keepGoing,
                                                             const std::function<void(qint64)>& progress)>
            bench;
        std::function<LedgerMediaIdentity(const SourceCard& card, const QString& kindWord)> identity;
        std::function<std::optional<CardIndex::OpenRun>(const QString& key)> openRun;
        std::function<std::map<qint64, std::vector<FootageRecall::Known>>(const std::vector<qint64>& sizes)> candidates;
        FootageRecall::PrintFunction printQP2;
        FootageRecall::PrintFunction printQP1;
        FootageRecall::WholeHashFunction wholeHash;
        // The capture stamp's source word of one file ("EXIF" …); none when
        // the file tells no capture time.
        std::function<std::optional<QString>(const QString& path)> captureSource;
        static Services system();
    };

    CardHistoryCheck(const std::optional<SourceCard>& card, RenamerModel& renamer, UserDefaults& settings,
                     MainQueue& main, Background& background, GlassNotices& notices, Journal& journal,
                     Services services = Services::system());

    // The deck was refreshed: resets the fields, cancels the older check and
    // starts a new one for the card on the deck. kindWord: "Camera" … or "".
    void start(const QString& kindWord);
    // CLEAR ALL: the running check is dropped.
    void cancel();
    // Works out the capture-source word of the card on the deck.
    void refreshCaptureTag();
    // A stopped run of the card on the deck was found on a seated drive
    // (named drive): the naming takes back the letter, day and job its
    // papers tell, and a naming date stored for the card gives way to them.
    void takeUpStoppedRunNames(const ManifestWriter::Naming& names, const QUuid& cardID, const QString& drive);

    // "CARD:" and the card's volume id, or its name without one.
    static QString speedKey(const SourceCard& card);
    // "<TIME> → <DRIVE>", the drive cut so the line keeps within 40 characters.
    static QString interruptedRunLine(const QString& timeText, const QString& destination);
    // The card's files as the recall takes them: the walked files, else the
    // files of its clips.
    static std::vector<FootageRecall::CardFile> cardFiles(const SourceCard& card);
    static QString cardRelativePath(const QString& path, const SourceCard& card, const std::optional<QString>& root);

    std::optional<double> insertReadMBs;
    bool insertReadSustained = false;
    std::map<QString, QString> insertFingerprints;
    bool insertReadBenching = false;
    std::optional<LedgerMediaIdentity> cardIdentity;
    std::optional<QString> cardHistoryLine;
    QString cardHistoryKey = QStringLiteral("COPIED");
    bool cardHistoryAlarm = false;

    // The deck's speed readout: MB/s, "CARD", hold, the speed key.
    std::function<void(qint64 mbs, const QString& who, bool hold, const QString& key)> showSpeedNote;
    // Told after every change the deck shows.
    std::function<void()> changed;
    // The card on the deck, as the one copy the rest of the deck shares
    // (equal to it, not merely of its id); unset, or handing another card,
    // the check makes a copy of its own: a card of 100,000 files is a long
    // copy for the deck's thread.
    std::function<std::shared_ptr<const SourceCard>()> sharedCard;

private:
    void run(const std::shared_ptr<const SourceCard>& shared, ScanFlagPtr flag, QString key, QString kindWord);
    bool stillShows(const QUuid& cardID) const;
    void showCardHistory(const QUuid& cardID, const ScanFlagPtr& flag, qint64 token, const LedgerMediaIdentity& identity,
                         const std::optional<FootageRecall::Speech>& speech);
    std::optional<QDateTime> storedNamingDate(const QString& mediaKey) const;
    void restoreNamingDate(const QDateTime& date, const QUuid& cardID);
    void told();

    const std::optional<SourceCard>& card_;
    RenamerModel& renamer_;
    UserDefaults& settings_;
    MainQueue& main_;
    Background& background_;
    GlassNotices& notices_;
    Journal& journal_;
    Services services_;
    ScanFlagPtr historyCheck_ = ::tolvane::ScanFlag::make();
    // The card whose naming day came from a stopped run's papers on a drive.
    std::optional<QUuid> dayFromPapers_;
};

} // namespace tolvane::app
