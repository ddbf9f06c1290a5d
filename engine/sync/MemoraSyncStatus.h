#pragma once

#include <QDateTime>
#include <QString>

namespace tolvane {

// What sync is doing, in the words Settings shows.
struct MemoraSyncStatus {
    enum class Kind { unavailable, synced, off, noFolder, syncing, notInThisBuild, needKey, incomplete, passedOver };
    Kind kind = Kind::off;
    QString word;    // unavailable: the short failure word
    QDateTime at;    // synced: when the last refresh found nothing left to send
    // incomplete: the records that did not arrive, or, with keyMismatch,
    // those of them that did not open with this computer's key.
    // passedOver: the other computers whose records could not be read at
    // all.
    qint64 count = 0;
    // needKey: this computer holds a key, but not the one the folder's crew
    // seals with.
    bool keyMismatch = false;

    static MemoraSyncStatus unavailable(const QString& word) { return {Kind::unavailable, word, {}}; }
    static MemoraSyncStatus synced(const QDateTime& at) { return {Kind::synced, {}, at}; }
    static MemoraSyncStatus off() { return {Kind::off, {}, {}}; }
    static MemoraSyncStatus noFolder() { return {Kind::noFolder, {}, {}}; }
    static MemoraSyncStatus syncing() { return {Kind::syncing, {}, {}}; }
    static MemoraSyncStatus notInThisBuild() { return {Kind::notInThisBuild, {}, {}}; }
    static MemoraSyncStatus needKey(bool keyMismatch) { return {Kind::needKey, {}, {}, 0, keyMismatch}; }
    static MemoraSyncStatus incomplete(qint64 count, bool keyMismatch) { return {Kind::incomplete, {}, {}, count, keyMismatch}; }
    static MemoraSyncStatus passedOver(qint64 computers) { return {Kind::passedOver, {}, {}, computers}; }

    // "Synced ✓ 3:07 PM" (the local time, in English whatever the locale),
    // "Local only", "Choose a sync folder ›", "Syncing…", "Not in this build",
    // "Enter the key phrase ›", "2 missing · will retry", "1 computer
    // skipped · see the journal", or the failure word.
    QString text() const;
    // A click on the status should ask for the key phrase.
    bool wantsKeyPhrase() const { return kind == Kind::needKey || (kind == Kind::incomplete && keyMismatch); }

    bool operator==(const MemoraSyncStatus& o) const
    {
        if (kind != o.kind)
            return false;
        if (kind == Kind::unavailable)
            return word == o.word;
        if (kind == Kind::synced)
            return at == o.at;
        if (kind == Kind::needKey)
            return keyMismatch == o.keyMismatch;
        if (kind == Kind::incomplete)
            return count == o.count && keyMismatch == o.keyMismatch;
        if (kind == Kind::passedOver)
            return count == o.count;
        return true;
    }
};

} // namespace tolvane
