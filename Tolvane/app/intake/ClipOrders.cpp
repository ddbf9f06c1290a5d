/*
 * Copies a card's clips or takes into the order a reader needs and returns them as file paths or
 * as one MediaClip per take. joinTakes sorts through joinedTakesOrder, which compares takes by the
 * name of their first file, while largestFirst and captureSample gather from the card's three clip
 * lists.
 */
#include "app/intake/ClipOrders.h"

#include "app/run/ClipSizes.h"

#include "app/well/WellListing.h"
#include "foundation/PathText.h"

#include <algorithm>

namespace tolvane::app::ClipOrders {

namespace {

QString firstPartName(const LogicalClip& clip)
{
    return clip.parts.isEmpty() ? QString() : PathText::lastComponent(clip.parts.front());
}

} // namespace

QStringList largestFirst(const SourceCard& card)
{
    std::vector<MediaClip> gathered;
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        gathered.insert(gathered.end(), list->begin(), list->end());
    clipsLargestFirst(gathered);
    QStringList out;
    for (const MediaClip& clip : gathered)
        if (clip.sourceURL)
            out << *clip.sourceURL;
    return out;
}

bool firstPartNameOrder(const LogicalClip& a, const LogicalClip& b)
{
    return well::naturalCompare(firstPartName(a), firstPartName(b)) < 0;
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
        // The limit counts list positions, so a clip without a path uses one up and the sample can
        // be smaller than the sum of the limits.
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
        // Decimal gigabytes: parts of 4,000,000,000 and 1,500,000,000 bytes give 5.5.
        take.sizeGB = double(totalByteCount(clip.parts)) / 1e9;
        // A take without parts stays in the list under its plain name, with no source path.
        if (!clip.parts.isEmpty())
            take.sourceURL = clip.parts.front();
        out.push_back(std::move(take));
    }
    return out;
}

} // namespace tolvane::app::ClipOrders
