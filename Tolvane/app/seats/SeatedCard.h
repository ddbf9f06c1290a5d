#pragma once
#include "foundation/SourceCard.h"

#include <optional>
#include <utility>

namespace tolvane::app {

// The card on the deck, with a count of its changes. A card of 20,000 files
// compares deeply in milliseconds, and the deck asks "is it still the card I
// drew?" at every refresh: an unmoved count answers that at once. Reading
// never moves the count; a new card, a cleared deck or an edit through
// `edit()` always does.
class SeatedCard {
public:
    SeatedCard() = default;
    SeatedCard(std::optional<SourceCard> card) : card_(std::move(card)) {}
    SeatedCard(SourceCard card) : card_(std::move(card)) {}
    SeatedCard(const SeatedCard&) = default;
    SeatedCard(SeatedCard&&) = default;

    // Taking another holder's card is a change here too: its count is its
    // own, and copied over it could land on a count a watcher already saw.
    SeatedCard& operator=(const SeatedCard& other)
    {
        return *this = other.card_;
    }
    SeatedCard& operator=(SeatedCard&& other)
    {
        return *this = std::move(other.card_);
    }

    SeatedCard& operator=(std::optional<SourceCard> card)
    {
        card_ = std::move(card);
        ++version_;
        return *this;
    }
    SeatedCard& operator=(SourceCard card)
    {
        card_ = std::move(card);
        ++version_;
        return *this;
    }
    SeatedCard& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }
    void reset()
    {
        card_.reset();
        ++version_;
    }

    // The card to change in place; counted as a change.
    SourceCard& edit()
    {
        ++version_;
        return *card_;
    }

    bool has_value() const { return card_.has_value(); }
    explicit operator bool() const { return card_.has_value(); }
    const SourceCard* operator->() const { return &*card_; }
    const SourceCard& operator*() const { return *card_; }
    const std::optional<SourceCard>& get() const { return card_; }
    operator const std::optional<SourceCard>&() const { return card_; }

    // Moves on with every assignment, reset or edit, never backwards.
    unsigned long long version() const { return version_; }

    bool operator==(const std::optional<SourceCard>& other) const { return card_ == other; }

private:
    std::optional<SourceCard> card_;
    unsigned long long version_ = 0;
};

} // namespace tolvane::app
