/*
 * Converts card kinds to their words and back, so that snapshotOf need not include the card-kind
 * header itself.
 */
#include "app/deck/DeckSnapshot.h"

#include "recognition/CardKind.h"

namespace tolvane::app::deck {

QString cardKindText(const std::optional<CardKind>& kind)
{
    return kind ? CardKinds::raw(*kind) : QString();
}

std::optional<CardKind> cardKindFromText(const QString& word)
{
    return CardKinds::fromRaw(word);
}

} // namespace tolvane::app::deck
