#include "planner/NameKeySet.h"

#include "foundation/TextRules.h"

#include <bit>
#include <cstring>

namespace tolvane::OffloadPlanner {

namespace {

// Lowers A-Z alone: the lower case of ASCII text, and the identity on any
// key made by `normalized` (a full lower case holds no A-Z).
inline char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool sameLowered(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(x[i]) != asciiLower(y[i]))
            return false;
    return true;
}

} // namespace

NameKeySet::Entry NameKeySet::withName(std::int32_t folder, const QString& text, qsizetype nameFrom) const
{
    const QStringView name = QStringView(text).sliced(nameFrom);
    if (TextRules::isAscii(name))
        return Entry{0, folder, nameFrom, text};
    return Entry{0, folder, 0, TextRules::nameKey(name.toString())};
}

NameKeySet::Entry NameKeySet::takingEntry(const QString& text)
{
    const qsizetype folderSize = text.lastIndexOf(u'/') + 1;
    if (folderSize == lastFolderSize_
        && std::memcmp(text.constData(), lastText_.constData(), size_t(folderSize) * sizeof(QChar)) == 0)
        return withName(lastFolder_, text, folderSize);
    const QString key = TextRules::nameKey(text.left(folderSize));
    auto found = folders_.constFind(key);
    if (found == folders_.constEnd())
        found = folders_.insert(key, std::int32_t(folders_.size()));
    lastText_ = text;
    lastFolderSize_ = folderSize;
    lastFolder_ = found.value();
    return withName(lastFolder_, text, folderSize);
}

NameKeySet::Entry NameKeySet::lookingEntry(const QString& text) const
{
    const qsizetype folderSize = text.lastIndexOf(u'/') + 1;
    const auto found = folders_.constFind(TextRules::nameKey(text.left(folderSize)));
    if (found == folders_.constEnd())
        return Entry{0, -1, 0, {}};
    return withName(found.value(), text, folderSize);
}

std::uint64_t NameKeySet::hashOf(const Entry& entry)
{
    // FNV-1a over the folder's number and the name's lowered units, then a
    // finishing mix so that the low bits the table indexes by depend on all.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ std::uint64_t(std::uint32_t(entry.folder));
    h *= 0x100000001b3ULL;
    for (const QChar c : entry.name()) {
        h ^= asciiLower(c.unicode());
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

void NameKeySet::reserve(qsizetype count)
{
    if (count <= 0)
        return;
    entries_.reserve(std::size_t(count));
    // At most half full, so a probe seldom passes more than one other key.
    const std::size_t wanted = std::bit_ceil(std::size_t(count) * 2);
    if (wanted > slots_.size())
        grow(wanted);
}

std::size_t NameKeySet::find(const Entry& entry, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    const auto tag = std::uint32_t(hash >> 32);
    for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0)
            return i;
        if (slot.tag == tag) {
            const Entry& held = entries_[slot.entry - 1];
            if (held.hash == hash && held.folder == entry.folder && sameLowered(held.name(), entry.name()))
                return i;
        }
    }
}

std::size_t NameKeySet::freeSlot(std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::size_t(hash) & mask;
    while (slots_[i].entry != 0)
        i = (i + 1) & mask;
    return i;
}

void NameKeySet::grow(std::size_t slotCount)
{
    // Placed again from the entries in the order taken, each with its hash.
    slots_.assign(slotCount, Slot{});
    for (std::size_t e = 0; e < entries_.size(); ++e)
        slots_[freeSlot(entries_[e].hash)] = Slot{std::uint32_t(entries_[e].hash >> 32), std::uint32_t(e + 1)};
}

qsizetype NameKeySet::take(const QString& text)
{
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow(std::max<std::size_t>(16, slots_.size() * 2));
    Entry entry = takingEntry(text);
    entry.hash = hashOf(entry);
    Slot& slot = slots_[find(entry, entry.hash)];
    if (slot.entry != 0)
        return qsizetype(slot.entry) - 1;
    slot = Slot{std::uint32_t(entry.hash >> 32), std::uint32_t(entries_.size() + 1)};
    entries_.push_back(std::move(entry));
    return -1;
}

bool NameKeySet::contains(const QString& text) const
{
    if (slots_.empty())
        return false;
    const Entry entry = lookingEntry(text);
    if (entry.folder < 0)
        return false;
    return slots_[find(entry, hashOf(entry))].entry != 0;
}

} // namespace tolvane::OffloadPlanner
