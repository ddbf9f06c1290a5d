#pragma once

#include <QDateTime>
#include <QString>

namespace tolvane {

// What sync is doing, in the words Settings shows.
struct MemoraSyncStatus {
    enum class Kind { unavailable, synced, off, noFolder, syncing, notInThisBuild };
    Kind kind = Kind::off;
    QString word;    // unavailable: the short failure word
    QDateTime at;    // synced: when the last refresh found nothing left to send

    static MemoraSyncStatus unavailable(const QString& word) { return {Kind::unavailable, word, {}}; }
    static MemoraSyncStatus synced(const QDateTime& at) { return {Kind::synced, {}, at}; }
    static MemoraSyncStatus off() { return {Kind::off, {}, {}}; }
    static MemoraSyncStatus noFolder() { return {Kind::noFolder, {}, {}}; }
    static MemoraSyncStatus syncing() { return {Kind::syncing, {}, {}}; }
    static MemoraSyncStatus notInThisBuild() { return {Kind::notInThisBuild, {}, {}}; }

    // "Synced ✓ 3:07 PM" (the local time, in English whatever the locale),
    // "Local only", "Choose a sync folder ›", "Syncing…", "Not in this build",
    // or the failure word.
    QString text() const;

    bool operator==(const MemoraSyncStatus& o) const
    {
        if (kind != o.kind)
            return false;
        if (kind == Kind::unavailable)
            return word == o.word;
        if (kind == Kind::synced)
            return at == o.at;
        return true;
    }
};

} // namespace tolvane
