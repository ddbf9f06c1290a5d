#pragma once
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"
#include "app/seats/DeckSeats.h"
#include "papers/ManifestWriter.h"
#include "planner/NamePreviews.h"
#include "planner/OffloadPlanner.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

// What the deck shows of a run before it starts: the card's files as the
// planner's survey sees them (for the naming preview), the folder map's tag
// and the card folder each destination would get.
namespace tolvane::app {

// The name lower-cased with everything that is neither a letter nor a
// number removed, in order: how the deck compares folder names.
QString alphanumericKey(const QString& text);

// The card's folder on a drive in the folder model's scheme (ending in "/"):
// where the folder bank's folders stand. Empty when the drive's own folder
// already is that card folder, or the project's folder.
QString mapBasePath(const DeckSeats& seats, const RenamerModel& renamer, const RenamerModel& folderModel,
                    const QString& drive);

class DeckPreviews {
public:
    struct Entries {
        QUuid cardID;
        std::vector<OffloadPlanner::SurveyEntry> entries;
        bool operator==(const Entries&) const = default;
    };

    // renamer names the run's files; folderModel names the folder map's
    // folders (the same model when the deck keeps one).
    DeckPreviews(DeckSeats& seats, RenamerModel& renamer, RenamerModel& folderModel, UserDefaults& settings,
                 MainQueue& main, Background& background);
    ~DeckPreviews();
    DeckPreviews(const DeckPreviews&) = delete;
    DeckPreviews& operator=(const DeckPreviews&) = delete;

    // The files of the seated card; none until a walk has finished, and
    // none when no walk applies.
    Observed<std::optional<Entries>> previewEntries;

    // The identity of the preview walk: the card's id (or "-"), "·", the
    // IMAGES switch, "·", the renaming switch. The walk starts again when it
    // changes.
    QString namePreviewKey() const;
    // Walks the card for the preview away from the deck; a walk overtaken by
    // a newer one, or finishing for a card no longer seated, stores nothing.
    void loadPreviewEntries();
    // The name each of the card's clips (video, sound and stills) will be
    // delivered under, by clip: the renaming model's plan of the walked files.
    // Empty unless renaming is on and the walk belongs to the card seated now.
    // A card of more than inlineNamingLimit walked files is planned by a
    // worker: until that plan is back this answers the names planned last,
    // and plannedNamesMade moves when it lands.
    QHash<QUuid, QString> plannedClipNames() const;
    // The same names, only once they are the plan of the card and the names
    // as they are now; none while the walk or a big card's plan is not back,
    // and none when no plan is made.
    std::optional<QHash<QUuid, QString>> plannedClipNamesNow() const;
    // Whether the deck plans the names before a run: renaming on, and a card
    // or folder seated (dropped loose files are planned only at GO).
    bool plansNames() const;
    static constexpr qint64 inlineNamingLimit = 2000;
    // Moves when a plan of the names, or the letter they are shown under,
    // lands.
    Observed<qint64> plannedNamesMade{0};

    // How the deck works out the letter GO would deliver the card under on
    // the seated drives (RootView::letterAhead), answered later on the deck
    // thread. None: the names are shown under the naming's own letter.
    using LetterAsk = std::function<void(std::vector<OffloadPlanner::SurveyEntry> entries, const QString& sourceName,
                                         std::function<void(const QString& letter)> answer)>;
    void askLettersWith(LetterAsk ask) { askLetter_ = std::move(ask); }
    // The naming the card's names are shown under before GO: the deck's
    // own, with the letter GO would move the card on to when the project on
    // the seated drives already wears the deck's. The deck's naming keeps
    // its letter until GO moves it.
    const RenamerModel& shownNaming() const { return namingShown(); }
    // The letter for the card as it stands now is known, or none is asked.
    bool letterKnown() const;
    // The folder map's tag ("folderTagged"): the project and the naming date
    // written short with "-" for "/", the non-empty ones joined by a blank;
    // none when the tag is off.
    std::optional<QString> folderMapTag() const;
    // The card folder the folder map adds under a destination; empty when
    // renaming is off or the destination already is that card folder or the
    // project's folder.
    QString cardFolderName(const QString& destination) const;

private:
    // The card's clips, sound files and stills, as the plan names them.
    std::vector<MediaClip> plannedClips() const;
    // The identity of the plan of the walked card and the names as they are
    // now (a card with a root and its walk back).
    QString planKey(const RenamerModel& naming, const std::vector<MediaClip>& clips) const;
    // The identity of the letter asked for: the card's walk, the names and
    // the seated drives; empty when no letter is asked.
    QString letterKey() const;
    // Asks for the letter of the card as it stands now, unless it is asked.
    void askLetter() const;
    // The names a stopped run of the card on a seated drive keeps, for a
    // plan of the walked files: its key now, its names filled in by
    // fillKept (none: no such run).
    std::optional<NamePreviews::KeptNames> keptNames() const;
    static void fillKept(NamePreviews::KeptNames& kept, const ManifestWriter::InterruptedOnDrive& papers,
                         const std::vector<OffloadPlanner::SurveyEntry>& entries);
    RenamerModel& namingShown() const;

    DeckSeats& seats_;
    RenamerModel& renamer_;
    RenamerModel& folderModel_;
    UserDefaults& settings_;
    MainQueue& main_;
    Background& background_;
    qint64 walkGeneration_ = 0;
    // The plan a worker is making now (empty: none).
    mutable QString namingKey_;
    LetterAsk askLetter_;
    // The letter asked for last, by its key, once answered.
    mutable QString letterAsked_;
    mutable std::optional<QString> letter_;
    // A copy of the names wearing the letter GO would move the card on to,
    // with its own preview caches, by the key it was made for.
    mutable std::unique_ptr<RenamerModel> moved_;
    mutable QString movedKey_;
    // The stopped run's papers the kept names were made from, by their
    // generation, and those names for the walk they were made for.
    mutable QMap<QString, QString> keptFrom_;
    mutable QString keptManifest_;
    mutable qint64 keptGeneration_ = 0;
    mutable std::optional<NamePreviews::KeptNames> kept_;
    mutable bool keptFilled_ = false;
    std::shared_ptr<DeckPreviews*> alive_;
};

} // namespace tolvane::app
