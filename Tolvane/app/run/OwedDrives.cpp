/*
 * Keeps a list of records with their drive names and moves its change counter whenever it stores
 * or removes one, so observers can simply read names() again.
 */
#include "app/run/OwedDrives.h"

#include <QSet>

#include <algorithm>

namespace tolvane::app {

void OwedDrives::owed(const QUuid& record, std::vector<QString> drives)
{
    const auto it = std::find_if(owed_.begin(), owed_.end(), [&](const auto& entry) { return entry.first == record; });
    if (drives.empty()) {
        filed(record);
        return;
    }
    // A record owed again keeps its place in the list; its new names replace the old ones and are
    // not merged with them.
    if (it != owed_.end())
        it->second = std::move(drives);
    else
        owed_.emplace_back(record, std::move(drives));
    changes.set(changes.get() + 1);
}

void OwedDrives::filed(const QUuid& record)
{
    const auto gone = std::remove_if(owed_.begin(), owed_.end(), [&](const auto& entry) { return entry.first == record; });
    if (gone == owed_.end())
        return;
    owed_.erase(gone, owed_.end());
    changes.set(changes.get() + 1);
}

std::vector<QString> OwedDrives::names() const
{
    // One pass however many drives are owed.
    std::vector<QString> out;
    QSet<QString> seen;
    // Two records owing A, B and B, C give A, B, C.
    for (const auto& [record, drives] : owed_)
        for (const QString& name : drives)
            if (!seen.contains(name)) {
                seen.insert(name);
                out.push_back(name);
            }
    return out;
}

} // namespace tolvane::app
