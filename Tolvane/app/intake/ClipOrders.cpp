#include "app/intake/ClipOrders.h"

#include "foundation/PathText.h"


#include <algorithm>

namespace tolvane::app::ClipOrders {

namespace {

// The order a file browser shows names in: letters compared without case,
// runs of digits by their value; leading zeros do not count.
int browserCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si].digitValue() == 0)
                ++si;
            while (sj < ej - 1 && b[sj].digitValue() == 0)
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si].digitValue() != b[sj].digitValue())
                    return a[si].digitValue() < b[sj].digitValue() ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QString ca = QString(a[i]).toCaseFolded(), cb = QString(b[j]).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString firstPartName(const LogicalClip& clip)
{
    return clip.parts.isEmpty() ? QString() : PathText::lastComponent(clip.parts.front());
}

} // namespace

QStringList largestFirst(const SourceCard& card)
{
    std::vector<const MediaClip*> gathered;
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        for (const MediaClip& clip : *list)
            gathered.push_back(&clip);
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const MediaClip* a, const MediaClip* b) { return a->sizeGB > b->sizeGB; });
    QStringList out;
    for (const MediaClip* clip : gathered)
        if (clip->sourceURL)
            out << *clip->sourceURL;
    return out;
}

bool firstPartNameOrder(const LogicalClip& a, const LogicalClip& b)
{
    return browserCompare(firstPartName(a), firstPartName(b)) < 0;
}

std::vector<LogicalClip> joinedTakesOrder(std::vector<LogicalClip> takes)
{
    std::stable_sort(takes.begin(), takes.end(), firstPartNameOrder);
    return takes;
}

QStringList captureSample(const SourceCard& card)
{
    QStringList out;
    const auto take = [&out](const std::vector<MediaClip>& list, size_t most) {
        for (size_t i = 0; i < list.size() && i < most; ++i)
            if (list[i].sourceURL)
                out << *list[i].sourceURL;
    };
    take(card.clips, 8);
    take(card.imageClips, 8);
    take(card.audioClips, 4);
    return out;
}

std::vector<MediaClip> joinTakes(const std::vector<LogicalClip>& takes)
{
    std::vector<MediaClip> out;
    for (const LogicalClip& clip : joinedTakesOrder(takes)) {
        MediaClip take;
        take.name = clip.parts.size() > 1
                        ? clip.name + QStringLiteral(" · ") + QString::number(clip.parts.size()) + QStringLiteral(" parts joined")
                        : clip.name;
        take.sizeGB = double(clip.totalBytes()) / 1e9;
        if (!clip.parts.isEmpty())
            take.sourceURL = clip.parts.front();
        out.push_back(std::move(take));
    }
    return out;
}

} // namespace tolvane::app::ClipOrders
