/*
 * Works out, before a run starts, which names a seated card's clips would be delivered under and
 * which folder the card would get on a drive. A background walk of the card fills previewEntries;
 * the letter lookup, the kept names of a stopped run and the plan itself all build on that walk.
 * Slow work runs on a worker from copies and is posted back to the deck thread, where a generation
 * or key decides whether the result still applies. The const getters also do work: asking for
 * names may ask for a letter or start a worker, and plannedNamesMade moves when such an answer
 * lands.
 */
#include "app/run/DeckPreviews.h"
#include "foundation/SettingsKeys.h"
#include "recognition/CardProfile.h"

#include "app/run/ProveController.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "naming/ShotNumbers.h"
#include "planner/NamePreviews.h"
#include "records/ResumeFromPapers.h"

#include <QLocale>

namespace tolvane::app {

QString alphanumericKey(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower()) {
        // "A001_Card-2" becomes "a001card2". A name made only of punctuation gives an empty key,
        // so two such names compare equal.
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out;
}

DeckPreviews::DeckPreviews(DeckSeats& seats, RenamerModel& renamer, RenamerModel& folderModel, UserDefaults& settings,
                           MainQueue& main, Background& background)
    : seats_(seats), renamer_(renamer), folderModel_(folderModel), settings_(settings), main_(main),
      background_(background), alive_(std::make_shared<DeckPreviews*>(this))
{
}

// Dropping alive_ makes the weak pointers held by late answers fail to lock, so those answers
// return without touching the object.
DeckPreviews::~DeckPreviews() = default;

QString DeckPreviews::namePreviewKey() const
{
    const QString card = seats_.card ? seats_.card->id.toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("-");
    const auto word = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return card + QStringLiteral("·") + word(seats_.imagesOn) + QStringLiteral("·") + word(renamer_.renameOn());
}

bool DeckPreviews::plansNames() const
{
    // A card with a non-empty sourceFiles list counts as loose files and gets no walk, even if it
    // has a root.
    const auto& card = seats_.card;
    return renamer_.renameOn() && card && !(card->sourceFiles && !card->sourceFiles->isEmpty()) && card->rootURL;
}

void DeckPreviews::loadPreviewEntries()
{
    // A new walk overtakes the one before, whatever it finds.
    const qint64 walk = ++walkGeneration_;
    const auto& card = seats_.card;
    // The generation has already moved on, so switching renaming off also discards a walk still
    // under way instead of letting it refill the entries.
    if (!plansNames()) {
        previewEntries.set(std::nullopt);
        return;
    }
    // The worker gets the id, root and switch by value, because the seat may change while it
    // walks.
    const QUuid cardID = card->id;
    const QString root = *card->rootURL;
    const bool images = seats_.imagesOn;
    std::weak_ptr<DeckPreviews*> weak = alive_;
    MainQueue* main = &main_;
    background_.start([weak, main, walk, cardID, root, images] {
        std::vector<OffloadPlanner::SurveyEntry> entries = OffloadPlanner::surveyFiles(root, images, false);
        main->post([weak, walk, cardID, entries = std::move(entries)]() mutable {
            const auto self = weak.lock();
            // With walk 4 still out when walk 5 starts, the result of 4 finds the generation at 5
            // and is dropped, whichever finishes first.
            if (!self || (*self)->walkGeneration_ != walk)
                return;
            // The generation alone does not show that the card was swapped without a new walk, so
            // the id is compared as well.
            const auto& seated = (*self)->seats_.card;
            if (seated && seated->id == cardID)
                (*self)->previewEntries.set(Entries{cardID, std::move(entries)});
        });
    });
}

QString DeckPreviews::letterKey() const
{
    const auto& card = seats_.card;
    const auto& walked = previewEntries.get();
    if (!askLetter_ || !renamer_.renameOn() || !card || !card->rootURL || !walked || walked->cardID != card->id)
        return {};
    QStringList drives;
    // A drive's part changes from its path to the path plus "·read" once seatedAs is set, so the
    // letter is asked again at that point.
    for (const auto& drive : seats_.copies)
        if (drive)
            drives << drive->path + (drive->seatedAs ? QStringLiteral("·read") : QString());
    return card->id.toString(QUuid::WithoutBraces) + u'·' + QString::number(previewEntries.version()) + u'·'
           + ShotNumbers::namingFingerprint(renamer_) + u'·' + drives.join(u'|');
}

void DeckPreviews::askLetter() const
{
    const QString key = letterKey();
    // Getters come through here on each call, so an unchanged key must not ask twice. An empty key
    // leaves the last answer in place, and it counts again if the same key returns.
    if (key.isEmpty() || key == letterAsked_)
        return;
    // The key is stored before the ask, so an answer arriving during the call itself would already
    // match it.
    letterAsked_ = key;
    letter_.reset();
    std::weak_ptr<DeckPreviews*> weak = alive_;
    askLetter_(previewEntries.get()->entries, PathText::lastComponent(*seats_.card->rootURL),
               [weak, key](const QString& letter) {
                   const auto self = weak.lock();
                   // An answer for an earlier card, set of names or set of drives no longer
                   // matches letterAsked_ and is ignored.
                   if (!self || (*self)->letterAsked_ != key)
                       return;
                   (*self)->letter_ = letter;
                   (*self)->plannedNamesMade.mutate([](qint64& made) { ++made; });
               });
}

bool DeckPreviews::letterKnown() const
{
    askLetter();
    const QString key = letterKey();
    return key.isEmpty() || (key == letterAsked_ && letter_);
}

RenamerModel& DeckPreviews::namingShown() const
{
    askLetter();
    const QString key = letterKey();
    // While the letter is pending, or when it equals the deck's own, no copy is needed and the
    // deck's naming serves.
    if (key.isEmpty() || key != letterAsked_ || !letter_ || *letter_ == renamer_.alpha())
        return renamer_;
    // The copy is made once for the names and letter as they are now, and
    // keeps its plans of the names between redraws.
    const QString moved = key + u'·' + *letter_;
    // Replacing moved_ destroys the previous copy, so a reference returned earlier must not be
    // kept across a change of key or letter.
    if (movedKey_ != moved) {
        moved_ = renamer_.detachedCopy();
        moved_->setAlpha(*letter_);
        movedKey_ = moved;
    }
    return *moved_;
}

std::optional<QHash<QUuid, QString>> DeckPreviews::plannedClipNamesNow() const
{
    const auto& card = seats_.card;
    const auto& walked = previewEntries.get();
    if (!renamer_.renameOn() || !card || !card->rootURL || !walked || walked->cardID != card->id)
        return std::nullopt;
    // The names count once the letter GO gives the card is known.
    if (!letterKnown())
        return std::nullopt;
    // This call comes before the cache check because it is what starts a missing plan; the names
    // it returns may still be the previous ones.
    QHash<QUuid, QString> names = plannedClipNames();
    // A big card's plan counts once the worker has planned the names as they
    // are now.
    const RenamerModel& naming = namingShown();
    if (!naming.plannedPrevCache || naming.plannedPrevCache->key != planKey(naming, plannedClips()))
        return std::nullopt;
    return names;
}

std::vector<MediaClip> DeckPreviews::plannedClips() const
{
    // Callers have checked that a card is seated. The order is video, sound, stills, and the key
    // and the plan are both built from this same list.
    const auto& card = seats_.card;
    std::vector<MediaClip> clips = card->clips;
    clips.insert(clips.end(), card->audioClips.begin(), card->audioClips.end());
    clips.insert(clips.end(), card->imageClips.begin(), card->imageClips.end());
    return clips;
}

QString DeckPreviews::planKey(const RenamerModel& naming, const std::vector<MediaClip>& clips) const
{
    // Needs a seated card with a root and a finished walk, since all three are dereferenced
    // unchecked. Whatever is passed to the planner should also go into this key, or an outdated
    // plan would pass as current.
    const QString root = *seats_.card->rootURL;
    const std::optional<NamePreviews::KeptNames> kept = keptNames();
    return NamePreviews::plannedPreviewKey(
        naming, clips, previewEntries.get()->entries, root,
        ImageHandlings::fromSetting(settings_.string(QStringLiteral("imageHandling"))),
        xmlBesideClipsPreference(settings_), PathText::lastComponent(root), kept ? &*kept : nullptr);
}

std::optional<NamePreviews::KeptNames> DeckPreviews::keptNames() const
{
    // GO takes the stopped run up under the names its papers give: so does
    // the well before it.
    const std::optional<DeckSeats::StoppedJobSeen> stopped = seats_.seatedInterruptedJob();
    if (!stopped || stopped->papers.delivered.isEmpty())
        return std::nullopt;
    const ManifestWriter::InterruptedOnDrive& papers = stopped->papers;
    // isSharedWith compares the maps' shared data, not their entries, which is cheap enough for
    // each redraw. Holding a copy in keptFrom_ keeps that data alive, so a different map cannot
    // turn up at the same address. An equal map with its own data merely counts as new papers.
    if (!papers.delivered.isSharedWith(keptFrom_) || papers.manifest != keptManifest_) {
        keptFrom_ = papers.delivered;
        keptManifest_ = papers.manifest;
        ++keptGeneration_;
    }
    const QString key = QStringLiteral("kept ") + QString::number(keptGeneration_) + u'/'
                        + QString::number(previewEntries.version());
    // Papers generation 3 with walk version 7 gives "kept 3/7"; a change in either discards the
    // names and has them filled again.
    if (!kept_ || kept_->key != key) {
        kept_ = NamePreviews::KeptNames{key, {}};
        keptFilled_ = false;
    }
    // The names may still be empty here. The key alone is enough for planKey, while
    // plannedClipNames fills them before planning.
    return kept_;
}

// Static and working only on its arguments, so it can run on the deck thread or on a worker that
// holds copies.
void DeckPreviews::fillKept(NamePreviews::KeptNames& kept, const ManifestWriter::InterruptedOnDrive& papers,
                            const std::vector<OffloadPlanner::SurveyEntry>& entries)
{
    QStringList files;
    files.reserve(qsizetype(entries.size()));
    for (const OffloadPlanner::SurveyEntry& entry : entries)
        files << entry.rel;
    kept.byOriginal = ResumeFromPapers::keptNames(papers, files);
}

QHash<QUuid, QString> DeckPreviews::plannedClipNames() const
{
    const auto& card = seats_.card;
    const auto& walked = previewEntries.get();
    if (!renamer_.renameOn() || !card || !card->rootURL || !walked || walked->cardID != card->id)
        return {};
    std::vector<MediaClip> clips = plannedClips();
    const ImageHandling handling = ImageHandlings::fromSetting(settings_.string(QStringLiteral("imageHandling")));
    const bool xmlBeside = xmlBesideClipsPreference(settings_);
    const QString root = *card->rootURL;
    const QString folderName = PathText::lastComponent(root);
    // Under the letter GO would give the card, once that is known.
    RenamerModel& shown = namingShown();
    // keptNames must run before kept_ and keptFilled_ are read below, as it refreshes both.
    std::optional<NamePreviews::KeptNames> kept = keptNames();
    const std::optional<DeckSeats::StoppedJobSeen> stopped = kept ? seats_.seatedInterruptedJob() : std::nullopt;
    // The limit counts walked files, not clips: 2000 are still planned here at once, 2001 go to a
    // worker.
    if (qint64(walked->entries.size()) <= inlineNamingLimit) {
        if (kept && stopped) {
            // Made once for the stopped run and the walk, not per redraw.
            if (!keptFilled_)
                fillKept(*kept_, stopped->papers, walked->entries);
            keptFilled_ = true;
            // The local copy was taken before the names were filled in, so it is taken again.
            kept = kept_;
        }
        return NamePreviews::plannedPreviewNames(shown, clips, walked->entries, root, handling, xmlBeside, folderName,
                                                 kept ? &*kept : nullptr);
    }

    // A big card's plan takes a while: it is made by a worker from a copy of
    // the names as they are now, and the well shows the names it had until
    // the plan comes back.
    const QString key = planKey(shown, clips);
    if (shown.plannedPrevCache && shown.plannedPrevCache->key == key)
        return shown.plannedPrevCache->map;
    // Redraws with the same key find it in namingKey_ and start no second worker; a changed key
    // starts a new one, and the older result is dropped when it lands.
    if (namingKey_ != key) {
        namingKey_ = key;
        // The worker plans on its own copy, so the deck can go on changing its names meanwhile.
        std::shared_ptr<RenamerModel> naming = shown.detachedCopy();
        auto entries = std::make_shared<const std::vector<OffloadPlanner::SurveyEntry>>(walked->entries);
        std::weak_ptr<DeckPreviews*> weak = alive_;
        MainQueue* main = &main_;
        std::optional<ManifestWriter::InterruptedOnDrive> papers =
            stopped ? std::optional(stopped->papers) : std::nullopt;
        background_.start([weak, main, naming, clips = std::move(clips), entries, root, handling, xmlBeside,
                           folderName, key, kept, papers = std::move(papers)]() mutable {
            if (kept && papers)
                fillKept(*kept, *papers, *entries);
            QHash<QUuid, QString> names = NamePreviews::plannedPreviewNames(
                *naming, clips, *entries, root, handling, xmlBeside, folderName, kept ? &*kept : nullptr);
            main->post([weak, key, names = std::move(names)] {
                const auto self = weak.lock();
                if (!self || (*self)->namingKey_ != key)
                    return;
                (*self)->namingKey_.clear();
                (*self)->namingShown().plannedPrevCache = RenamerModel::NameCache{key, names};
                (*self)->plannedNamesMade.mutate([](qint64& made) { ++made; });
            });
        });
    }
    // Empty if this naming has never had a plan.
    return shown.plannedPrevCache ? shown.plannedPrevCache->map : QHash<QUuid, QString>{};
}

std::optional<QString> DeckPreviews::folderMapTag() const
{
    if (!SettingsKeys::flag(settings_, QStringLiteral("folderTagged")))
        return std::nullopt;
    QStringList parts;
    if (!folderModel_.project().isEmpty())
        parts << folderModel_.project();
    // Project "Harbour" with a short date of 3/14/25 gives "Harbour 3-14-25". The form follows the
    // default locale, and separators other than "/" stay.
    const QString date = QLocale().toString(folderModel_.date().date(), QLocale::ShortFormat).replace(u'/', u'-');
    if (!date.isEmpty())
        parts << date;
    // With the tag on but both parts empty, this is an empty string, not none.
    return parts.join(u' ');
}

QString mapBasePath(const DeckSeats& seats, const RenamerModel& renamer, const RenamerModel& folderModel,
                    const QString& drive)
{
    const auto& card = seats.card;
    QString name;
    if (card)
        name = card->rootURL ? PathText::lastComponent(*card->rootURL) : card->name;
    const QString folder = folderModel.cardFolderName(name, false);
    const QString destinationKey = alphanumericKey(PathText::lastComponent(drive));
    QString bare = folder;
    if (bare.endsWith(u'/'))
        bare.chop(1);
    // A drive folder "A001-Card" and a card folder "a001_card/" both give "a001card", so no second
    // folder is nested inside the first.
    if (destinationKey == alphanumericKey(bare))
        return {};
    // Without the emptiness test, a blank project would match a drive whose name has no letter or
    // number.
    if (!renamer.project().isEmpty() && alphanumericKey(renamer.project()) == destinationKey)
        return {};
    return folder;
}

QString DeckPreviews::cardFolderName(const QString& destination) const
{
    // The folder model's own renaming switch decides here, not that of the model naming the files.
    if (!folderModel_.renameOn())
        return {};
    return mapBasePath(seats_, renamer_, folderModel_, destination);
}

} // namespace tolvane::app
