#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvane::OffloadPlanner {

// The names or paths a plan has taken, told apart as every name comparison
// of a plan tells them apart: by `normalized` (NFC, lower case). A card's
// register holds a key per file, and a set of 100,000 long paths missed the
// cache at every probe, comparing whole keys, after normalising each whole
// path (a folder such as "A · Stills" takes every path of the card off the
// ASCII route). So a path is held as its folder, normalised once and
// numbered, and its name, with the hash of both kept beside each slot: a key
// is read only when the hashes agree, and a name in ASCII is kept as given
// and lowered as it is read. Normalising and lowering act on each character
// or run of marks, never across a "/", so a path's key is its folder's key
// and its name's key joined.
class NameKeySet {
public:
    void reserve(qsizetype count);
    qsizetype size() const { return qsizetype(entries_.size()); }
    // Takes text's key; false when that key was taken already.
    bool insert(const QString& text) { return take(text) < 0; }
    // Takes text's key and answers -1; when that key was taken already,
    // answers which text took it, counting from 0 in the order taken, so
    // that what a caller keeps for a key can sit in a vector by that number.
    qsizetype take(const QString& text);
    bool contains(const QString& text) const;

private:
    // Eight bytes, so that the table a card's keys are probed in stays as
    // small as it can: the hash's upper half, and 1 + the entry's index (0
    // while the slot is free).
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    struct Entry {
        std::uint64_t hash = 0; // filled when taken, to place it again as the table grows
        std::int32_t folder = 0;
        qsizetype nameFrom = 0;
        // The given text when its name is ASCII (the name from nameFrom),
        // else the name's normalised key.
        QString text;
        QStringView name() const { return QStringView(text).sliced(nameFrom); }
    };
    // text split at its last "/" (the folder keeps the "/"), its folder
    // numbered: taking the folder when new, or -1 when only looking.
    Entry takingEntry(const QString& text);
    Entry lookingEntry(const QString& text) const;
    Entry withName(std::int32_t folder, const QString& text, qsizetype nameFrom) const;
    static std::uint64_t hashOf(const Entry& entry);
    // The slot holding entry's key, or the free slot where it would go.
    std::size_t find(const Entry& entry, std::uint64_t hash) const;
    std::size_t freeSlot(std::uint64_t hash) const;
    void grow(std::size_t slotCount);

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    QHash<QString, std::int32_t> folders_; // a folder's key -> its number
    // The last folder met as given, since a plan asks folder by folder.
    QString lastText_;
    qsizetype lastFolderSize_ = -1;
    std::int32_t lastFolder_ = 0;
};

} // namespace tolvane::OffloadPlanner
