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

NameKeySet::Probe NameKeySet::withName(std::int32_t folder, const QString& text, qsizetype nameFrom)
{
    Probe probe;
    probe.folder = folder;
    probe.given = QStringView(text).sliced(nameFrom);
    if (!TextRules::isAscii(probe.given))
        probe.key = TextRules::nameKey(probe.given.toString());
    probe.hash = hashOf(probe);
    return probe;
}

NameKeySet::Probe NameKeySet::takingProbe(const QString& text)
{
    const qsizetype folderSize = text.lastIndexOf(u'/') + 1;
    if (folderSize == lastFolderSize_
        && std::memcmp(text.constData(), lastText_.constData(), size_t(folderSize) * sizeof(QChar)) == 0) {
        // The same units as the text prefetched, which is held: the same
        // text, so the same folder and key.
        if (!aheadText_.isNull() && text.constData() == aheadText_.constData() && text.size() == aheadText_.size()) {
            Probe probe = std::move(ahead_);
            probe.given = QStringView(text).sliced(folderSize);
            aheadText_ = QString();
            return probe;
        }
        return withName(lastFolder_, text, folderSize);
    }
    const QString key = TextRules::nameKey(text.left(folderSize));
    auto found = folders_.constFind(key);
    if (found == folders_.constEnd())
        found = folders_.insert(key, std::int32_t(folders_.size()));
    lastText_ = text;
    lastFolderSize_ = folderSize;
    lastFolder_ = found.value();
    return withName(lastFolder_, text, folderSize);
}

NameKeySet::Probe NameKeySet::lookingProbe(const QString& text) const
{
    const qsizetype folderSize = text.lastIndexOf(u'/') + 1;
    const auto found = folders_.constFind(TextRules::nameKey(text.left(folderSize)));
    if (found == folders_.constEnd())
        return Probe{0, -1, {}, {}};
    return withName(found.value(), text, folderSize);
}

void NameKeySet::prefetch(const QString& text)
{
    const qsizetype folderSize = text.lastIndexOf(u'/') + 1;
    if (slots_.empty() || folderSize != lastFolderSize_
        || std::memcmp(text.constData(), lastText_.constData(), size_t(folderSize) * sizeof(QChar)) != 0)
        return;
    aheadText_ = text;
    ahead_ = withName(lastFolder_, aheadText_, folderSize);
    __builtin_prefetch(&slots_[std::size_t(ahead_.hash) & (slots_.size() - 1)]);
}

std::uint64_t NameKeySet::hashOf(const Probe& probe)
{
    // FNV-1a over the folder's number and the name's lowered units, then a
    // finishing mix so that the low bits the table indexes by depend on all.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ std::uint64_t(std::uint32_t(probe.folder));
    h *= 0x100000001b3ULL;
    for (const QChar c : probe.name()) {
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
    // Room for a camera's names (eight characters and an extension) and a
    // little more, so that a card's names seldom move as they are taken.
    names_.reserve(std::size_t(count) * 16);
    // At most half full, so a probe seldom passes more than one other key.
    const std::size_t wanted = std::bit_ceil(std::size_t(count) * 2);
    if (wanted > slots_.size())
        grow(wanted);
}

std::size_t NameKeySet::find(const Probe& probe) const
{
    const std::size_t mask = slots_.size() - 1;
    const auto tag = std::uint32_t(probe.hash >> 32);
    for (std::size_t i = std::size_t(probe.hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0)
            return i;
        if (slot.tag == tag) {
            const Entry& held = entries_[slot.entry - 1];
            if (held.hash == probe.hash && held.folder == probe.folder
                && sameLowered(nameOf(held), probe.name()))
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
    const Probe probe = takingProbe(text);
    Slot& slot = slots_[find(probe)];
    if (slot.entry != 0)
        return qsizetype(slot.entry) - 1;
    slot = Slot{std::uint32_t(probe.hash >> 32), std::uint32_t(entries_.size() + 1)};
    const QStringView name = probe.name();
    entries_.push_back(Entry{probe.hash, probe.folder, std::uint32_t(name.size()), names_.size()});
    names_.insert(names_.end(), name.utf16(), name.utf16() + name.size());
    return -1;
}

bool NameKeySet::contains(const QString& text) const
{
    if (slots_.empty())
        return false;
    const Probe probe = lookingProbe(text);
    if (probe.folder < 0)
        return false;
    return slots_[find(probe)].entry != 0;
}

} // namespace tolvane::OffloadPlanner
