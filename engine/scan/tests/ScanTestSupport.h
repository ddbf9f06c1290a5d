/*
 * Turns a scanned card into ordered JSON or flat name lists that a test can print or compare, and
 * supplies a scan environment cut off from the machine's volumes and camera files. The environment
 * goes into a scan; the card that comes out goes to the other helpers. They keep no state between
 * calls and leave the card as it was.
 */
#pragma once

#include "foundation/FileRole.h"
#include "foundation/SourceCard.h"
#include "scan/SourceScan.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <iostream>

namespace scantest {

// A card as a person reviews it: every field a scan fills, in order.
inline nlohmann::ordered_json toJson(const tolvane::SourceCard& card)
{
    using nlohmann::ordered_json;
    const auto s = [](const QString& t) { return t.toStdString(); };
    const auto clips = [&](const std::vector<tolvane::MediaClip>& list) {
        // Begun as an array so that an empty list prints as [] and not null. Each clip's two pairs
        // become one object, such as {"name": "A001", "sizeGB": 1.5}, in the card's order.
        ordered_json out = ordered_json::array();
        for (const auto& c : list)
            out.push_back({{"name", s(c.name)}, {"sizeGB", c.sizeGB}});
        return out;
    };
    ordered_json walked = ordered_json::array();
    // The date is reduced to present or absent, so the output does not change with its value.
    for (const auto& w : card.walked)
        walked.push_back({{"rel", s(w.rel)}, {"size", w.size}, {"role", s(tolvane::FileRoles::raw(w.role))},
                          {"dated", w.date.has_value()}});
    ordered_json rels = ordered_json::object();
    for (const auto& [path, rel] : card.sourceRels)
        rels[s(path)] = s(rel);
    ordered_json j;
    j["name"] = s(card.name);
    j["shape"] = s(tolvane::SourceShapes::raw(card.shape));
    j["identity"] = ordered_json::array();
    for (const auto& w : card.identity)
        j["identity"].push_back(s(w));
    // An absent value is written as null: the key stays in place, and no ID can be told from an
    // empty one, which prints as "".
    j["cardID"] = card.cardID ? ordered_json(s(*card.cardID)) : ordered_json();
    j["isCameraMedia"] = card.isCameraMedia;
    j["cameraName"] = card.cameraName ? ordered_json(s(*card.cameraName)) : ordered_json();
    j["clips"] = clips(card.clips);
    j["imageCount"] = card.imageCount;
    j["imageClips"] = clips(card.imageClips);
    j["audioCount"] = card.audioCount;
    j["audioClips"] = clips(card.audioClips);
    j["otherCount"] = card.otherCount;
    j["srtCount"] = card.srtCount;
    j["walked"] = walked;
    j["sourceRels"] = rels;
    j["emptyFolderRels"] = ordered_json::array();
    for (const auto& e : card.emptyFolderRels)
        j["emptyFolderRels"].push_back(s(e));
    j["unreadableDrops"] = ordered_json::array();
    for (const auto& e : card.unreadableDrops)
        j["unreadableDrops"].push_back(s(e));
    j["dropParentName"] = card.dropParentName ? ordered_json(s(*card.dropParentName)) : ordered_json();
    return j;
}

inline void print(const char* title, const tolvane::SourceCard& card)
{
    std::cout << "---- " << title << "\n" << toJson(card).dump(2) << "\n";
}

inline QStringList rels(const tolvane::SourceCard& card)
{
    QStringList out;
    for (const auto& w : card.walked)
        out.append(w.rel);
    // Sorted so a comparison does not hang on the order of the walk. Duplicates stay, and upper
    // case sorts before lower: "B" comes before "a".
    out.sort();
    return out;
}

// Keeps the order of the clips, unlike rels, so a comparison also checks how the list was ordered.
inline QStringList names(const std::vector<tolvane::MediaClip>& clips)
{
    QStringList out;
    for (const auto& c : clips)
        out.append(c.name);
    return out;
}

// An environment with no volume, no camera files read and real listings.
inline tolvane::ScanEnvironment quietEnvironment()
{
    // Only the two hooks set below are replaced; the rest keep their standard behaviour.
    tolvane::ScanEnvironment env = tolvane::ScanEnvironment::standard();
    env.volume = [](const QString&) { return std::optional<tolvane::ScanVolume>(); };
    env.cameraIdentities = [](const QStringList&) { return std::vector<tolvane::CameraIdentity>(); };
    return env;
}

} // namespace scantest
