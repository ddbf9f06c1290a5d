#pragma once
#include "foundation/MediaClip.h"
#include "foundation/SourceCard.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace tolvane::app {
class RunSession;
}

// The source well's rows while UNWRAP rewraps the card: one row per take,
// as the deck joins the takes, marked and named by the movie it went out as.
namespace tolvane::app::well {

// The card's takes as the deck joined them for rewrapping, in joined-takes
// order: one clip per take (named and sized as joined) and the card paths
// of its parts, in playback order.
struct JoinedTakes {
    QUuid cardID;
    std::vector<MediaClip> takes;
    std::vector<QStringList> parts; // beside takes, one list per take
};

struct TakeRows {
    // Listed instead of the card's video clips; empty: the card's clips are.
    std::vector<MediaClip> rows;
    // The rows whose take went out as a movie: verified or flagged as the
    // movie is, and named as it was delivered.
    QSet<QUuid> verified;
    QSet<QUuid> flagged;
    QHash<QUuid, QString> names;
    // The run's movies the rows stand for: none is a row of its own.
    QSet<QUuid> movies;
    // The rows whose movie the run's clip check names: the check reads the
    // movie, never the take's parts on the card.
    QSet<QUuid> clipCheck;
};

// The rows, while UNWRAP is on or the run on the deck rewrapped takes of
// this card; none otherwise, or while the takes are another card's. A take
// stands on its first part's clip: its row carries that clip's id, so the
// marks and the name a file at that path gets are the row's. A take the
// rewrap refused went out as its originals and keeps their rows
// (`refusedClips`, the card's clips of such takes); so does every video
// clip no take holds.
TakeRows takeRows(const JoinedTakes& joined, const SourceCard& card, const RunSession& run, bool unwrapOn,
                  const QSet<QUuid>& refusedClips);

} // namespace tolvane::app::well
