#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tolvane::OffloadPlanner {

// The names or paths a plan has taken, told apart as every name comparison
// of a plan tells them apart: by `normalized` (NFC, lower case). A card's
// register holds a key per file; a set of 100,000 long paths that compared
// whole keys at each probe missed the cache at every step, so each key's hash
// is kept beside its slot and a key is read only when the hashes agree. A
// name in ASCII is kept as it is given and lowered as it is read, so taking
// it makes no string.
class NameKeySet {
public:
    void reserve(qsizetype count);
    qsizetype size() const { return qsizetype(texts_.size()); }
    // Takes text's key; false when that key was taken already.
    bool insert(const QString& text);
    bool contains(const QString& text) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::int64_t index = -1; // into texts_; -1 while the slot is free
    };
    // Each text as it is compared: ASCII as given (lowered when read),
    // anything else as its normalised key.
    static QString comparedForm(const QString& text);
    static std::uint64_t hashOf(QStringView form);
    static bool sameKey(QStringView a, QStringView b);
    // The slot holding form's key, or the free slot where it would go.
    std::size_t find(QStringView form, std::uint64_t hash) const;
    void grow(std::size_t slotCount);

    std::vector<Slot> slots_;
    std::vector<QString> texts_;
};

} // namespace tolvane::OffloadPlanner
