#pragma once

#include "app/sync/MemoraNotes.h"
#include "app/intake/CardWords.h"
#include "app/base/RunPorts.h"
#include "app/seats/UnwrapSwitch.h"
#include "app/well/TakeRows.h"
#include "foundation/SourceCard.h"
#include "recognition/CardKind.h"
#include "recognition/CardProfile.h"
#include "scan/DropGroups.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

// The deck fields the card's type, role word and presets live in. The preset
// kind is kept as its label in capitals ("CAMERA"), the way CLEAR ALL writes it.
struct ProfileDeck {
    const std::optional<SourceCard>& card;
    std::optional<QString>& presetKind;
    QString& presetWord;
    // UNWRAP's one switch: the profile tells it whether a new card holds
    // wrappable video, and the switch decides.
    UnwrapSwitch& unwrap;
};

// What the deck knows of the kind of the card on it: its profile, the type
// and role word chosen for it or preset for the next card, the naming words
// that follow, UNWRAP's proposal, the joined takes offered for rewrapping and
// the groups of a dropped source. Deck thread only; the joining of takes and
// the grouping run in the background and land only while their card is on
// the deck.
class CardProfileDesk {
public:
    CardProfileDesk(ProfileDeck deck, RenamerModel& renamer, UserDefaults& settings, MainQueue& main,
                    Background& background, Journal& journal);

    // The reaction to a new value of the deck's card.
    void cardChanged();
    void applyCardProfile();
    void applyUnwrapPreset(const CardProfile& profile);
    void setCardKind(std::optional<CardKind> kind);
    void startDropGrouping();
    // The search of a new camera card for video in a format the application
    // does not know, through the clip check's sentry (files, card root).
    void startFormatCheck();
    std::function<std::optional<UnknownFormatFinding>(const QStringList& files, const std::optional<QString>& root)>
        formatSentry;

    // The TYPE and ROLE keys' picks.
    void chooseCardKind(CardKind kind);
    void chooseCardWord(const QString& word);
    std::optional<CardKind> shownCardKind() const;
    QString shownCardWord() const;
    QString stampedCardWord() const;
    // reason: "CLEAR" or "CLEAR ALL".
    void clearCardPreset(const QString& reason);

    std::optional<CardKind> presetKind() const;

    std::optional<CardKindChoice> kindChoice;
    std::optional<CardWordStamp> cardWordStamp;
    std::optional<CardKind> cardKind;
    std::optional<CardProfile> cardProfile;
    bool imagesOn = false;
    // The joined takes offered for rewrapping; none for a card without
    // wrappable video, or until they are joined.
    std::shared_ptr<const well::JoinedTakes> unwrapTakes;
    std::optional<std::vector<DropGroup>> dropGroups;
    std::optional<UnknownFormatFinding> unknownFinding;
    bool unknownSentryPending = false;

    // Told after every change the deck shows.
    std::function<void()> changed;

private:
    void setPresetKind(std::optional<CardKind> kind);
    QString presetWords() const; // "CAMERA · ROLE A CAM"
    void told();

    ProfileDeck deck_;
    RenamerModel& renamer_;
    UserDefaults& settings_;
    MainQueue& main_;
    Background& background_;
    Journal& journal_;
};

// The camera name as a naming word: white space runs become "-", only
// letters, digits, "-" and "_" are kept.
QString cameraNamingWord(const QString& cameraName);

} // namespace tolvane::app
