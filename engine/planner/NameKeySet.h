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
    // Starts reading the slot text's key will be probed at, for a caller
    // that knows its next key while it still has work to do on this one: a
    // big card's register outgrows the caches, and every probe waited on
    // memory for its slot. The key worked out here is kept for text's own
    // take. Does nothing unless text lies in the folder taken last.
    void prefetch(const QString& text);

private:
    // Eight bytes, so that the table a card's keys are probed in stays as
    // small as it can: the hash's upper half, and 1 + the entry's index (0
    // while the slot is free).
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    // A taken key: its name's units lie in names_, one after another in the
    // order taken. A QString per key was a heap block of its own for each
    // file of a card, read at random at every probe that met its tag and
    // freed one by one when the plan was done: on a 100,000-file card the
    // register's teardown alone waited for memory at nearly every key.
    struct Entry {
        std::uint64_t hash = 0; // kept to place it again as the table grows
        std::int32_t folder = 0;
        std::uint32_t nameSize = 0;
        std::size_t nameFrom = 0; // in names_
    };
    // The key a caller's text asks for: its folder's number and its name,
    // the given text's own when the name is ASCII (lowered as it is read),
    // else the name's normalised key.
    struct Probe {
        std::uint64_t hash = 0;
        std::int32_t folder = 0;
        QStringView given;
        QString key; // the normalised name; null when the given name is the key
        QStringView name() const { return key.isNull() ? given : QStringView(key); }
    };
    QStringView nameOf(const Entry& entry) const
    {
        return QStringView(names_.data() + entry.nameFrom, qsizetype(entry.nameSize));
    }
    // text split at its last "/" (the folder keeps the "/"), its folder
    // numbered: taking the folder when new, or -1 when only looking.
    Probe takingProbe(const QString& text);
    Probe lookingProbe(const QString& text) const;
    static Probe withName(std::int32_t folder, const QString& text, qsizetype nameFrom);
    static std::uint64_t hashOf(const Probe& probe);
    // The slot holding probe's key, or the free slot where it would go.
    std::size_t find(const Probe& probe) const;
    std::size_t freeSlot(std::uint64_t hash) const;
    void grow(std::size_t slotCount);

    // The key prefetch worked out, with the text it was for: held, so that
    // its units cannot be let go of and another text put in their place.
    QString aheadText_;
    Probe ahead_;

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::vector<char16_t> names_;
    QHash<QString, std::int32_t> folders_; // a folder's key -> its number
    // The last folder met as given, since a plan asks folder by folder.
    QString lastText_;
    qsizetype lastFolderSize_ = -1;
    std::int32_t lastFolder_ = 0;
};

} // namespace tolvane::OffloadPlanner
