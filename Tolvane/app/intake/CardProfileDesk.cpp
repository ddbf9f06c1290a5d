/*
 * Works out what the card on the deck holds, which kind it is and which words the renamer gets for
 * it. cardChanged sets the profile and kind at once, then starts background work for joined takes,
 * drop groups and the format check. Those answers return through the main queue and are dropped if
 * a card with another ID, or none, is on the deck by then. A kind or role word chosen with no card
 * waits as a preset, which the next card with content uses up. Choices made for a card are stored
 * with its ID, so they do not carry over to another.
 */
#include "app/intake/CardProfileDesk.h"

#include "app/intake/ClipOrders.h"
#include "foundation/PathText.h"
#include "naming/RenamerModel.h"

#include <QRegularExpression>

#include <sys/stat.h>

namespace tolvane::app {

// Makes a camera name fit for a file name: "Cam  A/7 (II)" becomes "Cam-A/7-(II)" and then
// "Cam-A7-II". The dashes must go in first, since the filter below drops spaces and would run the
// words together.
QString cameraNamingWord(const QString& cameraName)
{
    QString dashed = cameraName;
    dashed.replace(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                   QStringLiteral("-"));
    QString out;
    for (const QChar c : dashed)
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            out += c;
    return out;
}

CardProfileDesk::CardProfileDesk(ProfileDeck deck, RenamerModel& renamer, UserDefaults& settings, MainQueue& main,
                                 Background& background, Journal& journal)
    : deck_(deck), renamer_(renamer), settings_(settings), main_(main), background_(background), journal_(journal)
{
}

void CardProfileDesk::told()
{
    if (changed)
        changed();
}

std::optional<CardKind> CardProfileDesk::presetKind() const
{
    if (!deck_.presetKind)
        return std::nullopt;
    // setPresetKind stores the word in capitals, but the plain spelling is accepted as well. A
    // stored word that fits no kind reads as no preset.
    for (CardKind kind : CardKinds::all())
        if (CardKinds::raw(kind).toUpper() == *deck_.presetKind || CardKinds::raw(kind) == *deck_.presetKind)
            return kind;
    return std::nullopt;
}

void CardProfileDesk::setPresetKind(std::optional<CardKind> kind)
{
    if (kind)
        deck_.presetKind = CardKinds::raw(*kind).toUpper();
    else
        deck_.presetKind.reset();
}

QString CardProfileDesk::presetWords() const
{
    const auto kind = presetKind();
    QString words = kind ? CardKinds::raw(*kind).toUpper() : QString();
    if (!deck_.presetWord.isEmpty())
        words += QStringLiteral(" · ROLE ") + deck_.presetWord;
    return words;
}

// The profile comes first because it settles the kind synchronously. The listener is told once
// here and again as each background answer lands.
void CardProfileDesk::cardChanged()
{
    applyCardProfile();
    startDropGrouping();
    startFormatCheck();
    told();
}

void CardProfileDesk::applyCardProfile()
{
    const auto& card = deck_.card;
    // A card with only other files is treated like an empty deck. The return below comes before
    // the preset is read, so a preset survives for a later card.
    const bool content = card && (!card->clips.empty() || card->imageCount > 0 || card->audioCount > 0);
    if (!content) {
        cardProfile.reset();
        deck_.unwrap.cardLeft();
        imagesOn = false;
        cardKind.reset();
        renamer_.setCardKindWord(QString());
        renamer_.setCardKindRole(QString());
        renamer_.setCardCameraWord(QString());
        unwrapTakes.reset();
        return;
    }
    const CardProfile profile = CardProfile::build(*card);
    cardProfile = profile;
    applyUnwrapPreset(profile);
    imagesOn = profile.hasStills;

    if (const auto preset = presetKind()) {
        const qint64 video = profile.videoCount, audio = card->audioCount, stills = card->imageCount;
        const bool audioOnly = audio > 0 && video == 0 && stills == 0;
        bool aside = false;
        // A preset gives way only when the files contradict it. Camera and drone yield to a card
        // of nothing but audio, audio and multitrack to any video, and photo to a card without
        // stills: 12 videos and 0 stills set it aside, 12 videos and 1 still do not.
        switch (*preset) {
        case CardKind::camera:
        case CardKind::drone: aside = audioOnly; break;
        case CardKind::audio:
        case CardKind::multitrack: aside = video != 0; break;
        case CardKind::photo: aside = stills == 0 && (video > 0 || audio > 0); break;
        case CardKind::generic: aside = false; break;
        }
        if (aside) {
            journal_.line(QStringLiteral("CARD TYPE · preset ") + presetWords() + QStringLiteral(" set aside — ") + card->name
                          + QStringLiteral(" holds %1 video · %2 audio · %3 stills; the files decide").arg(video).arg(audio).arg(stills));
        } else {
            kindChoice = CardKindChoice{card->id, *preset};
            if (!deck_.presetWord.isEmpty())
                cardWordStamp = CardWordStamp{card->id, *preset, deck_.presetWord};
            journal_.line(QStringLiteral("CARD TYPE · preset ") + presetWords() + QStringLiteral(" taken by ") + card->name);
        }
        // The preset is spent whether it was taken or set aside. It is cleared after the journal
        // lines because presetWords reads it.
        setPresetKind(std::nullopt);
        deck_.presetWord.clear();
    }

    // A choice made for this very card, including a preset just taken, beats the kind decided from
    // the files.
    setCardKind(kindChoice && kindChoice->cardID == card->id ? kindChoice->kind : CardKinds::decide(profile, *card));
    renamer_.setCardCameraWord(card->cameraName ? cameraNamingWord(*card->cameraName) : QString());

    if (profile.hasWrappableVideo) {
        const QUuid cardID = card->id;
        // The clips are captured by value, since the card on the deck may be replaced while this
        // runs. Until the answer lands unwrapTakes keeps its former value, and the cardID inside
        // tells which card that belongs to.
        background_.start([this, cardID, clips = profile.logicalClips] {
            auto takes = std::make_shared<well::JoinedTakes>();
            takes->cardID = cardID;
            const std::vector<LogicalClip> ordered = ClipOrders::joinedTakesOrder(clips);
            takes->takes = ClipOrders::joinTakes(ordered);
            for (const LogicalClip& take : ordered)
                takes->parts.push_back(take.parts);
            main_.post([this, cardID, takes = std::shared_ptr<const well::JoinedTakes>(std::move(takes))]() mutable {
                if (!deck_.card || deck_.card->id != cardID)
                    return;
                unwrapTakes = std::move(takes);
                told();
            });
        });
    } else {
        unwrapTakes.reset();
    }
}

void CardProfileDesk::applyUnwrapPreset(const CardProfile& profile)
{
    // The profile proposes; the seats' switch decides and says what it did.
    const std::optional<QUuid> card = deck_.card ? std::optional(deck_.card->id) : std::nullopt;
    // An empty line means there is nothing to record.
    if (const QString line = deck_.unwrap.cardProfiled(card, profile.hasWrappableVideo); !line.isEmpty())
        journal_.line(line);
}

void CardProfileDesk::setCardKind(std::optional<CardKind> kind)
{
    cardKind = kind;
    renamer_.setCardKindWord(kind ? CardKinds::raw(*kind) : QString());
    const auto role = kind ? CardKinds::roleWord(*kind) : std::nullopt;
    // A kind without a role word writes an empty one, so the role of the previous kind does not
    // linger in the renamer.
    renamer_.setCardKindRole(role.value_or(QString()));
}

void CardProfileDesk::startDropGrouping()
{
    const auto& card = deck_.card;
    if (!card || card->shape != SourceShape::files || !card->sourceFiles) {
        dropGroups.reset();
        return;
    }
    // Cleared before the work starts, so the groups of an earlier drop are not shown for this one.
    dropGroups.reset();
    const QUuid cardID = card->id;
    background_.start([this, cardID, files = *card->sourceFiles, rels = card->sourceRels,
                       empty = card->emptyFolderRels] {
        std::vector<DropGroups::Input> inputs;
        inputs.reserve(size_t(files.size()));
        for (const QString& path : files) {
            struct stat st {};
            // A file that cannot be read by stat stays in the list with 0 bytes.
            const qint64 bytes = ::stat(PathText::native(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
            inputs.push_back({path, PathText::resolvingSymlinks(path), bytes});
        }
        std::vector<DropGroup> groups = DropGroups::group(inputs, rels, empty);
        main_.post([this, cardID, groups = std::move(groups)]() mutable {
            if (!deck_.card || deck_.card->id != cardID)
                return;
            dropGroups = std::move(groups);
            told();
        });
    });
}

void CardProfileDesk::startFormatCheck()
{
    unknownFinding.reset();
    // Lowered before the early returns, so a card that gets no check leaves nobody waiting for
    // one.
    unknownSentryPending = false;
    const auto& card = deck_.card;
    // Without the clip check's sentry there is nothing to wait for.
    if (!card || !formatSentry)
        return;
    unknownSentryPending = card->isCameraMedia;
    if (!card->isCameraMedia)
        return;
    background_.start([this, cardID = card->id, files = card->sourceFiles, root = card->rootURL, sentry = formatSentry] {
        QStringList list;
        // The files the user chose come first, and the root is walked only without them. With
        // neither, the sentry gets an empty list.
        if (files && !files->isEmpty())
            list = *files;
        else if (root)
            list = regularFiles(*root);
        auto finding = sentry(list, root);
        main_.post([this, cardID, finding = std::move(finding)]() mutable {
            // A stale answer must not lower unknownSentryPending, which by now may stand for the
            // check of a newer card.
            if (!deck_.card || deck_.card->id != cardID)
                return;
            unknownFinding = std::move(finding);
            unknownSentryPending = false;
            told();
        });
    });
}

void CardProfileDesk::chooseCardKind(CardKind kind)
{
    const auto& card = deck_.card;
    if (!card) {
        // A preset word belongs to the kind it was chosen with, so another kind drops it while
        // choosing the same kind again keeps it.
        if (presetKind() != kind)
            deck_.presetWord.clear();
        setPresetKind(kind);
    } else {
        kindChoice = CardKindChoice{card->id, kind};
        setCardKind(kind);
    }
    journal_.line(QStringLiteral("CARD TYPE · ") + CardKinds::raw(kind).toUpper()
                  + (card ? QString() : QStringLiteral(" · preset for the next card")));
    told();
}

void CardProfileDesk::chooseCardWord(const QString& word)
{
    const QString clean = CardWords::clean(word);
    const auto kind = shownCardKind();
    // A word is always stored for a kind, so without one there is nothing to attach it to.
    if (!kind)
        return;
    if (!clean.isEmpty())
        CardWords::recordUse(settings_, clean, *kind);
    const auto& card = deck_.card;
    if (card) {
        // A word that is empty after cleaning takes the stamp away.
        if (clean.isEmpty())
            cardWordStamp.reset();
        else
            cardWordStamp = CardWordStamp{card->id, *kind, clean};
    } else {
        deck_.presetWord = clean;
    }
    journal_.line(QStringLiteral("ROLE · ") + CardKinds::raw(*kind).toUpper()
                  + (clean.isEmpty() ? QStringLiteral(" · no word") : QStringLiteral(" · ") + clean)
                  + (card ? QString() : QStringLiteral(" · preset for the next card")));
    told();
}

std::optional<CardKind> CardProfileDesk::shownCardKind() const
{
    // With a card on the deck its own kind is the answer even when it is unset; a preset does not
    // show through.
    return deck_.card ? cardKind : presetKind();
}

QString CardProfileDesk::shownCardWord() const
{
    return deck_.card ? stampedCardWord() : deck_.presetWord;
}

QString CardProfileDesk::stampedCardWord() const
{
    // The stamp counts only for the same card and the same kind. Changing the kind hides the word
    // without deleting it, so going back to the earlier kind brings it up again.
    if (cardWordStamp && deck_.card && cardWordStamp->cardID == deck_.card->id && cardKind
        && cardWordStamp->kind == *cardKind)
        return cardWordStamp->word;
    return {};
}

void CardProfileDesk::clearCardPreset(const QString& reason)
{
    // With nothing preset there is no journal line and no call to the listener.
    if (!presetKind() && deck_.presetWord.isEmpty())
        return;
    journal_.line(QStringLiteral("CARD TYPE · preset ") + presetWords() + QStringLiteral(" cleared by ") + reason);
    setPresetKind(std::nullopt);
    deck_.presetWord.clear();
    told();
}

} // namespace tolvane::app
