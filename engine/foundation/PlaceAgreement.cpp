/*
 * Answers by comparison alone: two optional paths by their standardised text, a creation time
 * against one fixed instant.
 */
#include "foundation/PlaceAgreement.h"

#include "foundation/PathText.h"


namespace tolvane {

std::optional<QString> agreedURL(const std::optional<QString>& first, const std::optional<QString>& second) {
    if (!first) return second;
    if (!second) return first;
    if (PathText::standardized(*first) == PathText::standardized(*second)) return first;
    return std::nullopt;
}

const QDateTime& papersOwedCutoff() {
    static const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(1'792'800'000, Qt::UTC);
    return cutoff;
}

bool papersOwedWhenUnsaid(const QDateTime& created) {
    // An invalid time sorts before valid ones, so without the first test it would read as owing.
    return created.isValid() && created < papersOwedCutoff();
}

} // namespace tolvane
