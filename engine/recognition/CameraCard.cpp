/*
 * Decides whether a volume is a camera card, from its folder layout first, then from whether it is
 * removable, and last from whether it holds media. isCameraCard gathers these facts as it needs
 * them, while judgeCameraCard applies the same order to facts the caller already has. The media
 * search is a bounded look at names, so a large disk costs little.
 */
#include "recognition/CameraDetect.h"

#include "foundation/FileClassifier.h"
#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/VolumeFacts.h"

#include <algorithm>
#include <sys/stat.h>

namespace tolvane::CameraDetect {
namespace {

// Visible names of a folder in Finder order; none when it cannot be listed.
std::optional<QStringList> visibleNames(const QString& folder)
{
    auto names = FolderListing::names(folder);
    if (!names)
        return std::nullopt;
    QStringList visible;
    for (const QString& n : *names)
        if (!n.startsWith(QLatin1Char('.')))
            visible << n;
    std::stable_sort(visible.begin(), visible.end(), TextRules::finderLess);
    return visible;
}

bool isMediaName(const QString& name)
{
    const FileRole role = FileClassifier::classify(name);
    return role == FileRole::video || role == FileRole::image || role == FileRole::audio;
}

// The entry itself, never a link's target.
bool isFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(PathText::native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::optional<bool> volumeIsRemovable(const QString& path)
{
    auto facts = VolumeFactsReader::system().facts(path);
    if (!facts)
        return std::nullopt;
    return facts->removable;
}

bool judgeCameraCard(const QString& label, bool removable, bool hasMedia)
{
    if (CameraProfile{label, std::nullopt}.isRecognized())
        return true;
    if (!removable)
        return false;
    if (label == dcimCardLabel())
        return true;
    return hasMedia;
}

bool isCameraCard(const QString& root, std::optional<bool> hasMedia, const RemovableProbe& removable)
{
    const CameraProfile profile = detect(root, false);
    if (profile.isRecognized())
        return true;
    // A missing probe and a probe without an answer both count as not removable.
    const std::optional<bool> isRemovable = removable ? removable(root) : std::nullopt;
    if (!isRemovable.value_or(false))
        return false;
    if (profile.label == dcimCardLabel())
        return true;
    // The caller's own answer, if given, spares the search on the disk.
    return hasMedia ? *hasMedia : hasMediaFiles(root);
}

// Looks at the first 50 visible names of each known clip folder, then at the root and one level
// below it. Only names are judged; no file is opened.
bool hasMediaFiles(const QString& root)
{
    for (const char* folder : {"PRIVATE/M4ROOT/CLIP", "PRIVATE/XDROOT/Clip", "PRIVATE/XDROOT/CLIP", "CONTENTS/VIDEO"}) {
        auto names = visibleNames(PathText::appending(root, QLatin1String(folder)));
        if (!names)
            continue;
        for (qsizetype i = 0; i < std::min<qsizetype>(names->size(), 50); ++i)
            if (isMediaName(names->at(i)))
                return true;
    }
    auto entries = visibleNames(root);
    if (!entries)
        return false;
    // One budget of 200 visits covers root entries and their children alike. A root whose first
    // folder holds 250 text files spends 1 visit on the folder and 199 on its children, then
    // answers false.
    int visits = 0;
    for (const QString& entry : *entries) {
        if (++visits >= 201)
            return false;
        const QString path = PathText::appending(root, entry);
        if (isFolder(path)) {
            for (const QString& child : visibleNames(path).value_or(QStringList{})) {
                if (++visits >= 201)
                    return false;
                if (isMediaName(child))
                    return true;
            }
        } else if (isMediaName(entry)) {
            return true;
        }
    }
    return false;
}

} // namespace tolvane::CameraDetect
