#include "planner/NameKeySet.h"

#include "foundation/TextRules.h"

#include <bit>

namespace tolvane::OffloadPlanner {

namespace {

// Lowers A-Z alone: the lower case of ASCII text, and the identity on any
// key made by `normalized` (a full lower case holds no A-Z).
inline char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

QString NameKeySet::comparedForm(const QString& text)
{
    if (TextRules::isAscii(text))
        return text;
    return TextRules::nameKey(text);
}

std::uint64_t NameKeySet::hashOf(QStringView form)
{
    // FNV-1a over the lowered units, then a finishing mix so that the low
    // bits the table indexes by depend on every unit.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const QChar c : form) {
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

bool NameKeySet::sameKey(QStringView a, QStringView b)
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

void NameKeySet::reserve(qsizetype count)
{
    if (count <= 0)
        return;
    texts_.reserve(std::size_t(count));
    // At most half full, so a probe seldom passes more than one other key.
    const std::size_t wanted = std::bit_ceil(std::size_t(count) * 2);
    if (wanted > slots_.size())
        grow(wanted);
}

std::size_t NameKeySet::find(QStringView form, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.index < 0 || (slot.hash == hash && sameKey(texts_[std::size_t(slot.index)], form)))
            return i;
    }
}

void NameKeySet::grow(std::size_t slotCount)
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{});
    const std::size_t mask = slotCount - 1;
    for (const Slot& slot : old) {
        if (slot.index < 0)
            continue;
        std::size_t i = std::size_t(slot.hash) & mask;
        while (slots_[i].index >= 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

bool NameKeySet::insert(const QString& text)
{
    if ((texts_.size() + 1) * 2 > slots_.size())
        grow(std::max<std::size_t>(16, slots_.size() * 2));
    QString form = comparedForm(text);
    const std::uint64_t hash = hashOf(form);
    Slot& slot = slots_[find(form, hash)];
    if (slot.index >= 0)
        return false;
    slot.hash = hash;
    slot.index = std::int64_t(texts_.size());
    texts_.push_back(std::move(form));
    return true;
}

bool NameKeySet::contains(const QString& text) const
{
    if (slots_.empty())
        return false;
    const QString form = comparedForm(text);
    return slots_[find(form, hashOf(form))].index >= 0;
}

} // namespace tolvane::OffloadPlanner
