/*
 * Works out which cameras wrote a set of files and which formats the files have, leaving media
 * reading to the functions passed in. A source is first flattened to one list of paths, over which
 * cameraIdentities and formatProfiles then run independently of each other. Several steps let the
 * first fitting file speak for the rest, so the order of the list affects the answer. Missing
 * tools, unreadable files and malformed answers lead to fewer details, not to an error.
 */
#include "history/FormatProbe.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/PlainFile.h"
#include "foundation/TextRules.h"
#include "history/SidecarText.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FormatProbe {
namespace {

// Adds files depth-first in the order readdir gives, which is not sorted. The stop flag is shared
// by all levels: once the cap is reached, each open level leaves its loop and closes its
// directory. A subfolder that cannot be opened is skipped without a sign to the caller.
void walkRegularFiles(const QString& folder, QStringList& out, bool* stopped)
{
    DIR* dir = ::opendir(PathText::native(folder).constData());
    if (!dir)
        return;
    while (!*stopped) {
        dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* n = entry->d_name;
        // Following "." would walk the same folder without end, and ".." would leave the root.
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        const QString path = PathText::appending(folder, PathText::fromNative(QByteArray(n)));
        struct stat st {};
        // lstat describes a link itself, so a symbolic link is neither file nor folder here and is
        // dropped, which also keeps link loops out of the recursion.
        if (::lstat(PathText::native(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            out.append(path);
            if (out.size() >= fileCap)
                *stopped = true;
        } else if (S_ISDIR(st.st_mode)) {
            walkRegularFiles(path, out, stopped);
        }
    }
    ::closedir(dir);
}

std::optional<QString> readXmlText(const QString& path)
{
    auto bytes = PlainFile::readHead(path, xmlByteCap);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the QString is built, so hasError has to be asked after this line.
    // One invalid sequence rejects the whole text.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The order of keys is the order of preference. They must be given in lower case, as formatTags
// stores them.
std::optional<QString> firstTag(const QHash<QString, QString>& tags, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        auto it = tags.constFind(QString::fromLatin1(key));
        if (it != tags.constEnd())
            return *it;
    }
    return std::nullopt;
}

void addOnce(std::vector<CameraIdentity>& list, CameraIdentity identity)
{
    if (std::find(list.begin(), list.end(), identity) == list.end())
        list.push_back(std::move(identity));
}

QString lowerExtension(const QString& path) { return TextRules::lower(PathText::extension(path)); }

QString upperName(const QString& path) { return TextRules::upper(PathText::lastComponent(path)); }

// A file that cannot be examined counts as 0 bytes but still as a clip in its group. Unlike the
// walk, stat follows links, so a dropped link has its target's size.
qint64 fileSize(const QString& path)
{
    struct stat st {};
    if (::stat(PathText::native(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

} // namespace

std::optional<QStringList> sourceFiles(const std::optional<QString>& root, const std::optional<QStringList>& droppedFiles)
{
    // A drop wins over the root even when its list is empty, and it is passed on without the cap
    // or a check that the files exist.
    if (droppedFiles)
        return *droppedFiles;
    if (!root)
        return std::nullopt;
    // The walk cannot report a root it failed to open, so this trial opening tells an unlistable
    // root (none) from an empty one (an empty list).
    DIR* probe = ::opendir(PathText::native(*root).constData());
    if (!probe)
        return std::nullopt;
    ::closedir(probe);
    QStringList files;
    bool stopped = false;
    walkRegularFiles(*root, files, &stopped);
    return files;
}

std::optional<QStringList> sourceFiles(const SourceCard* card)
{
    if (!card)
        return std::nullopt;
    return sourceFiles(card->rootURL, card->sourceFiles);
}

std::vector<CameraIdentity> cameras(const SourceCard* card, const FormatProbeTools& tools)
{
    auto files = sourceFiles(card);
    if (!files || files->isEmpty())
        return {};
    return cameraIdentities(*files, tools);
}

std::vector<FormatProfile> formatProfiles(const SourceCard* card, const FormatProbeTools& tools)
{
    auto files = sourceFiles(card);
    if (!files || files->isEmpty())
        return {};
    return formatProfiles(*files, tools);
}

std::optional<QHash<QString, QString>> formatTags(const nlohmann::json& probeAnswer)
{
    if (!probeAnswer.is_object())
        return std::nullopt;
    auto format = probeAnswer.find("format");
    if (format == probeAnswer.end() || !format->is_object())
        return std::nullopt;
    auto tags = format->find("tags");
    if (tags == format->end() || !tags->is_object())
        return std::nullopt;
    QHash<QString, QString> result;
    // Values that are not strings are dropped. Keys that differ just in case fall together, and
    // the later insert wins.
    for (auto it = tags->begin(); it != tags->end(); ++it)
        if (it.value().is_string())
            result.insert(QString::fromStdString(it.key()).toLower(), QString::fromStdString(it.value().get<std::string>()));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::vector<CameraIdentity> cameraIdentities(const QStringList& files, const FormatProbeTools& tools)
{
    std::vector<CameraIdentity> cameras;

    // 1. Container tags, once per video extension.
    QSet<QString> seenExtensions;
    for (const QString& file : files) {
        if (FileClassifier::classify(file) != FileRole::video)
            continue;
        const QString ext = lowerExtension(file);
        if (seenExtensions.contains(ext))
            continue;
        // Marked before the probe runs, so a failed or tagless clip is not followed by another
        // try: 300 mov clips cost one probe.
        seenExtensions.insert(ext);
        if (!tools.probe)
            continue;
        auto answer = tools.probe(file);
        if (!answer)
            continue;
        auto tags = formatTags(*answer);
        if (!tags)
            continue;
        // These keys are tried first and end the work on this file, so its general make and model
        // tags cannot add a second entry.
        if (auto arriModel = firstTag(*tags, {"com.arri.camera.cameramodel"})) {
            addOnce(cameras, CameraIdentity{QStringLiteral("ARRI"), arriModel,
                                            firstTag(*tags, {"com.arri.camera.cameraserialnumber"}),
                                            firstTag(*tags, {"com.arri.camera.cameraindex"}), QStringLiteral("arri-tags")});
            continue;
        }
        auto make = firstTag(*tags, {"manufacturer", "com.apple.quicktime.make", "make"});
        auto model = firstTag(*tags, {"camera_type", "com.apple.quicktime.model", "model"});
        auto body = firstTag(*tags, {"camera_id", "com.apple.quicktime.camera.identifier"});
        // Any one of the three is enough for an entry; the others may stay empty.
        if (!make && !model && !body)
            continue;
        addOnce(cameras, CameraIdentity{make, model, body, firstTag(*tags, {"camera_number"}),
                                        body ? QStringLiteral("braw-tags") : QStringLiteral("qt-tags")});
    }

    // 2. Sony clip XML: only the first M01.XML.
    for (const QString& file : files) {
        if (!upperName(file).endsWith(QStringLiteral("M01.XML")))
            continue;
        if (auto text = readXmlText(file)) {
            if (auto serial = SidecarText::quotedAttribute(*text, QLatin1StringView("serialNo")))
                addOnce(cameras, CameraIdentity{QStringLiteral("Sony"),
                                                SidecarText::quotedAttribute(*text, QLatin1StringView("modelName")), serial,
                                                std::nullopt, QStringLiteral("sony-xml")});
        }
        // Stands outside the read test, so the stage ends here even if the file was unreadable or
        // held no serial number.
        break;
    }

    // 3. Canon NewsML: only the first other XML file.
    for (const QString& file : files) {
        // Without the second test a clip XML of the stage above could use up the single file
        // looked at here.
        if (lowerExtension(file) != QStringLiteral("xml") || upperName(file).endsWith(QStringLiteral("M01.XML")))
            continue;
        if (auto text = readXmlText(file)) {
            if (text->contains(QStringLiteral("NewsML")) || text->contains(QStringLiteral("<newsMessage"))) {
                auto body = SidecarText::newsMLSourceName(*text);
                if (!body)
                    body = SidecarText::deviceWord(*text);
                if (body)
                    addOnce(cameras, CameraIdentity{QStringLiteral("Canon"), std::nullopt, body->trimmed(), std::nullopt,
                                                    QStringLiteral("canon-xml")});
            }
        }
        break;
    }

    // 4. P2 clip XML: only the first XML file in a CLIP folder.
    for (const QString& file : files) {
        // The direct parent must be named CLIP, in upper or lower case: CLIP/0001.XML fits,
        // CLIP/SUB/0001.XML does not. The file examined for NewsML may be read again here.
        if (lowerExtension(file) != QStringLiteral("xml")
            || TextRules::upper(PathText::lastComponent(PathText::deletingLastComponent(file))) != QStringLiteral("CLIP"))
            continue;
        if (auto text = readXmlText(file)) {
            if (text->contains(QStringLiteral("P2Main")) || text->contains(QStringLiteral(":P2"))) {
                if (auto model = SidecarText::elementText(*text, QLatin1StringView("ModelName"))) {
                    auto make = SidecarText::elementText(*text, QLatin1StringView("Manufacturer"));
                    addOnce(cameras, CameraIdentity{make ? make : QStringLiteral("Panasonic"), model, std::nullopt,
                                                    std::nullopt, QStringLiteral("p2-xml")});
                }
            }
        }
        break;
    }

    // 5. The first still.
    for (const QString& file : files) {
        if (FileClassifier::classify(file) != FileRole::image)
            continue;
        if (tools.stillTags) {
            if (auto tags = tools.stillTags(file)) {
                // With a body serial number, make and model may be missing. Without it a model is
                // needed, and a still that gives just a make adds nothing.
                if (tags->bodySerialNumber)
                    addOnce(cameras, CameraIdentity{tags->make, tags->model, tags->bodySerialNumber, std::nullopt,
                                                    QStringLiteral("exif")});
                else if (tags->model)
                    addOnce(cameras, CameraIdentity{tags->make, tags->model, std::nullopt, std::nullopt,
                                                    QStringLiteral("exif-model-only")});
            }
        }
        break;
    }
    return cameras;
}

std::optional<VideoFacts> videoFacts(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    auto streams = answer.find("streams");
    if (streams == answer.end() || !streams->is_array())
        return std::nullopt;
    // Malformed entries and other kinds of stream are passed over, so an audio stream listed first
    // does not matter.
    for (const auto& stream : *streams) {
        if (!stream.is_object())
            continue;
        auto type = stream.find("codec_type");
        if (type == stream.end() || !type->is_string() || type->get<std::string>() != "video")
            continue;
        const auto text = [&](const char* key) -> std::optional<QString> {
            auto it = stream.find(key);
            if (it == stream.end() || !it->is_string())
                return std::nullopt;
            return QString::fromStdString(it->get<std::string>());
        };
        VideoFacts facts;
        // The rate comes as a fraction: "30000/1001" gives about 29.97. "0/0" fails the tests
        // above zero, which leaves fps empty and avoids a division by zero.
        if (auto rate = text("avg_frame_rate")) {
            const QStringList parts = rate->split(QLatin1Char('/'), Qt::SkipEmptyParts);
            bool okN = false, okD = false;
            if (parts.size() == 2) {
                const double n = parts[0].toDouble(&okN), d = parts[1].toDouble(&okD);
                if (okN && okD && n > 0 && d > 0)
                    facts.fps = n / d;
            }
        }
        bool ok = false;
        // A missing, zero or non-numeric bit count falls through to the pixel format name. With
        // neither field the depth stays empty.
        if (auto bits = text("bits_per_raw_sample"); bits && bits->toLongLong(&ok) > 0 && ok) {
            facts.bitDepth = bits->toLongLong();
        } else if (auto pix = text("pix_fmt")) {
            facts.bitDepth = pix->contains(QStringLiteral("10")) ? 10 : pix->contains(QStringLiteral("12")) ? 12 : 8;
        }
        facts.interlaced = text("field_order").value_or(QStringLiteral("progressive")) != QStringLiteral("progressive");
        facts.codec = text("codec_name").value_or(QStringLiteral("?"));
        auto height = stream.find("height");
        // The type is tested first because get throws on a value that is not a number. 0 stands
        // for an unknown height.
        facts.height = (height != stream.end() && height->is_number_integer()) ? height->get<qint64>() : 0;
        return facts;
    }
    return std::nullopt;
}

std::optional<VideoFacts> videoFacts(const QString& path, const FormatProbeTools& tools)
{
    if (!tools.probe)
        return std::nullopt;
    auto answer = tools.probe(path);
    if (!answer)
        return std::nullopt;
    return videoFacts(*answer);
}

// Counts and sizes cover a whole group, while codec, rate, depth, scan and resolution class come
// from its first file. Clips with one extension but mixed settings are therefore described by that
// sample.
std::vector<FormatProfile> formatProfiles(const QStringList& files, const FormatProbeTools& tools)
{
    struct Group {
        qint64 count = 0;
        qint64 bytes = 0;
        QString sample;
    };
    // QHash iterates in no fixed order, so the order of first sight is kept beside it.
    QStringList order;
    QHash<QString, Group> groups;
    for (const QString& file : files) {
        const QString ext = lowerExtension(file);
        // Files without an extension enter no profile, so the clip counts can add up to less than
        // the number of files.
        if (ext.isEmpty())
            continue;
        const qint64 size = fileSize(file);
        auto it = groups.find(ext);
        if (it == groups.end()) {
            groups.insert(ext, Group{1, size, file});
            order.append(ext);
        } else {
            // The sample stays the first file: two mov files of 3 and 5 bytes end as count 2 and 8
            // bytes.
            it->count += 1;
            it->bytes += size;
        }
    }
    std::vector<FormatProfile> profiles;
    for (const QString& ext : order) {
        const Group& group = groups[ext];
        FormatProfile profile;
        profile.container = ext;
        profile.clipCount = group.count;
        profile.bytes = group.bytes;
        // Groups of another role cost no probe and keep their stream fields unset, as does a video
        // whose probe fails.
        if (FileClassifier::classify(group.sample) == FileRole::video) {
            if (auto facts = videoFacts(group.sample, tools)) {
                profile.codec = facts->codec;
                profile.fps = facts->fps;
                profile.bitDepth = facts->bitDepth;
                profile.scan = facts->interlaced ? QStringLiteral("i") : QStringLiteral("p");
                profile.resolutionClass = FormatProfile::resolutionClassFor(facts->height);
            }
        }
        profiles.push_back(std::move(profile));
    }
    // Stable, so groups of equal size stay in the order in which their extensions were first seen.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const FormatProfile& a, const FormatProfile& b) { return a.bytes > b.bytes; });
    return profiles;
}

} // namespace tolvane::FormatProbe
