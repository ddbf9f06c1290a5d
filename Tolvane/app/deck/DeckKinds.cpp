#include "app/deck/DeckSnapshot.h"

#include "app/intake/DestinationRecall.h"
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

RecallFacts recallFactsOf(const DestinationRecall& recall)
{
    RecallFacts r;
    r.cardToken = recall.cardToken;
    r.total = recall.total;
    r.missing = recall.missing;
    r.contentMatched = recall.contentMatched;
    r.cardCount = recall.cardCount;
    r.hashChecked = recall.hashChecked;
    r.hashMismatch = recall.hashMismatch;
    r.allDrives = recall.allDrives;
    r.driveRead = recall.driveRead;
    return r;
}

} // namespace tolvane::app::deck
