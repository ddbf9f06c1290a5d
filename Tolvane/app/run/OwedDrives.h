#pragma once
#include "app/base/Observed.h"

#include <QString>
#include <QUuid>

#include <utility>
#include <vector>

namespace tolvane::app {

// The drives that left before their run's papers reached them, each under
// the owed-paper record that holds those papers. The deck says their names
// for as long as the papers are owed: from the run's papers until the
// owed-paper filing has filed them on every drive. Deck thread only.
class OwedDrives {
public:
    // A run's papers went out without these drives (by their names on the deck).
    void owed(const QUuid& record, std::vector<QString> drives);
    // The record's papers are filed on every drive it owed them to.
    void filed(const QUuid& record);
    // Every drive owed papers, in the order they were owed, each name once.
    std::vector<QString> names() const;

    // Moves on with every change.
    Observed<unsigned long long> changes;

private:
    std::vector<std::pair<QUuid, std::vector<QString>>> owed_;
};

} // namespace tolvane::app
