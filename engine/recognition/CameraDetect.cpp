/*
 * Names the kind of camera card from the folders and file names at a root, and can add the make
 * and model read from its images. detect lists the root once and tests known layouts in a fixed
 * order, calling the deeper looks only where a layout needs them. Those looks rest on listNames
 * and walk, which do not follow links inside the card, and the searches that could grow large stop
 * after a set number of entries.
 */
#include "recognition/CameraDetect.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "recognition/ExifReader.h"

#include <QSet>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <sys/stat.h>

namespace tolvane::CameraDetect {
namespace {

// Every entry name of a folder, hidden ones included, in the file system's
// order; none when the folder cannot be listed. Only the root given by the
// caller may be reached through a symbolic link; a link met inside the card
// is never listed, so no look leaves the card.
std::optional<QStringList> listNames(const QString& folder, bool followLink = false)
{
    const int fd = ::open(PathText::native(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return std::nullopt;
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QStringList names;
    while (dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        names.append(PathText::fromNative(QByteArray(n)));
    }
    ::closedir(dir);
    return names;
}

bool isHidden(const QString& name) { return name.startsWith(QLatin1Char('.')); }

// The entry itself, never a symbolic link's target.
bool isFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(PathText::native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests the entry itself, so a link whose target is gone still exists here.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(PathText::native(path).constData(), &st) == 0;
}

// skipDescendants leaves out what lies below the entry but goes on with its siblings; stop ends
// the whole walk at every level.
enum class Step { goOn, skipDescendants, stop };

// Depth first, hidden entries skipped, symbolic links never followed; depth 1
// is a direct child. Returns false when the walk was stopped.
bool walk(const QString& folder, int depth, const std::function<Step(const QString& path, int depth)>& visit,
          bool followTop = false)
{
    // A folder that cannot be listed counts as walked to its end, so its siblings are still
    // visited.
    auto names = listNames(folder, followTop);
    if (!names)
        return true;
    for (const QString& name : *names) {
        if (isHidden(name))
            continue;
        const QString path = PathText::appending(folder, name);
        const Step step = visit(path, depth);
        if (step == Step::stop)
            return false;
        // followTop is not passed on, so only the folder the walk began with may be a link.
        // isFolder uses lstat and so keeps linked folders out too.
        if (step == Step::goOn && isFolder(path) && !walk(path, depth + 1, visit))
            return false;
    }
    return true;
}

QString upperExtension(const QString& name)
{
    return PathText::extension(TextRules::upper(name));
}

} // namespace

QString unknownLabel() { return QStringLiteral("Unknown"); }
// isCameraCard and judgeCameraCard compare labels with this text, so detect has to take it from
// here.
QString dcimCardLabel() { return QStringLiteral("DCIM card"); }

bool clipFolderExists(const QString& root, const QString& name)
{
    return exists(PathText::appending(root, QStringLiteral("PRIVATE/") + name))
        || exists(PathText::appending(root, QStringLiteral("CONTENTS/") + name));
}

bool hasCinemaRawFiles(const QString& root)
{
    // Counted across both top folders: 300 entries are judged in all, and the next one ends the
    // search. exhausted carries that out of the callback, so the second folder is not begun.
    int looked = 0;
    bool found = false;
    bool exhausted = false;
    for (const QString& top : {QStringLiteral("CONTENTS"), QStringLiteral("CRM")}) {
        walk(PathText::appending(root, top), 1, [&](const QString& path, int depth) {
            if (++looked >= 301) {
                exhausted = true;
                return Step::stop;
            }
            // Names are judged down to depth 4, as in CONTENTS/a/b/c/x.crm; deeper entries are
            // neither judged nor entered.
            if (depth >= 5)
                return Step::skipDescendants;
            if (upperExtension(PathText::lastComponent(path)) == QStringLiteral("CRM")) {
                found = true;
                return Step::stop;
            }
            return Step::goOn;
        });
        if (found || exhausted)
            break;
    }
    return found;
}

// Takes one letter, three digits, an R and three letters or digits, in either case: "A001R2EC"
// passes, "A01R2EC" is too short. Counting code points rather than UTF-16 units keeps a letter
// stored as a surrogate pair from counting twice.
bool isArriReelName(const QString& name)
{
    const QList<uint> chars = TextRules::upper(name).toUcs4();
    if (chars.size() != 8)
        return false;
    const auto letter = [](uint c) { return QChar::isLetter(char32_t(c)); };
    const auto number = [](uint c) { return QChar::isNumber(char32_t(c)); };
    if (!letter(chars[0]) || !number(chars[1]) || !number(chars[2]) || !number(chars[3]) || chars[4] != 'R')
        return false;
    for (int i = 5; i < 8; ++i)
        if (!letter(chars[i]) && !number(chars[i]))
            return false;
    return true;
}

// The name alone is not enough: one of the first 400 entries must also look like a clip of this
// reel.
bool isArriReelFolder(const QString& folder)
{
    const QString name = PathText::lastComponent(folder);
    if (!isArriReelName(name) || !isFolder(folder))
        return false;
    auto names = listNames(folder);
    if (!names)
        return false;
    // The clips share the reel's first four characters, followed by C: reel "A001R2EC" looks for
    // names starting with "A001C".
    const QString prefix = TextRules::upper(name).left(4) + QLatin1Char('C');
    static const QSet<QString> clipExtensions{QStringLiteral("MOV"), QStringLiteral("MXF"), QStringLiteral("ARI"),
                                              QStringLiteral("ARX"), QString()};
    int looked = 0;
    for (const QString& entry : *names) {
        if (++looked > 400)
            break;
        const QString upper = TextRules::upper(entry);
        if (upper.startsWith(prefix) && clipExtensions.contains(PathText::extension(upper)))
            return true;
    }
    return false;
}

QStringList arriReelFolders(const QString& root)
{
    QStringList reels;
    auto names = listNames(root, true);
    if (!names)
        return reels;
    for (const QString& name : *names) {
        if (isHidden(name))
            continue;
        const QString path = PathText::appending(root, name);
        if (isArriReelFolder(path))
            reels.append(path);
    }
    // listNames gives the file system's order, so sorting makes the result repeatable.
    std::sort(reels.begin(), reels.end(), [](const QString& a, const QString& b) {
        return PathText::lastComponent(a) < PathText::lastComponent(b);
    });
    return reels;
}

// One of the three MISC names is enough. Otherwise the first 8 entries of DCIM are opened and up
// to 50 names in each compared; an entry that cannot be listed still uses up one of the 8.
bool isDJICard(const QString& root)
{
    if (auto misc = listNames(PathText::appending(root, QStringLiteral("MISC")))) {
        for (const QString& name : *misc) {
            const QString upper = TextRules::upper(name);
            if (upper == QStringLiteral("GIS") || upper == QStringLiteral("IDX") || upper == QStringLiteral("THM"))
                return true;
        }
    }
    const QString dcim = PathText::appending(root, QStringLiteral("DCIM"));
    auto folders = listNames(dcim);
    if (!folders)
        return false;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, folders->size()); ++i) {
        auto inner = listNames(PathText::appending(dcim, folders->at(i)));
        if (!inner)
            continue;
        for (qsizetype j = 0; j < std::min<qsizetype>(50, inner->size()); ++j)
            if (TextRules::upper(inner->at(j)).startsWith(QStringLiteral("DJI_")))
                return true;
    }
    return false;
}

// Avoids repeating the maker when the model already begins with it. "Acme" and "X1" give "Acme
// X1"; "Acme Corp" and "Acme X1" match on the first word and also give "Acme X1". An empty make
// leaves the model alone, and two blank texts give none.
std::optional<QString> joinMakeModel(const QString& rawMake, const QString& rawModel)
{
    const QString make = rawMake.trimmed();
    const QString model = rawModel.trimmed();
    const QStringList words = make.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString firstWord = words.isEmpty() ? make : words.first();
    const QString lowerModel = TextRules::lower(model);
    QString result;
    if (lowerModel.startsWith(TextRules::lower(make)))
        result = model;
    else if (!firstWord.isEmpty() && lowerModel.startsWith(TextRules::lower(firstWord)))
        result = model;
    else
        result = (make + QLatin1Char(' ') + model).trimmed();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> imageMakeModel(const QString& imagePath)
{
    auto facts = ExifReader::fromFile(imagePath);
    if (!facts || !facts->hasTiff)
        return std::nullopt;
    return joinMakeModel(facts->make.value_or(QString()), facts->model.value_or(QString()));
}

std::optional<QString> cardMakeModel(const QString& root)
{
    if (!listNames(root, true))
        return std::nullopt;
    QStringList readings;
    int looked = 0;
    walk(root, 1, [&](const QString& path, int) {
        // Stops at three readings or 201 entries, whichever comes first. An image without a usable
        // reading costs a look but does not count as a reading.
        if (looked >= 201 || readings.size() >= 3)
            return Step::stop;
        ++looked;
        const QString ext = TextRules::lower(PathText::extension(path));
        if (FileClassifier::imageExtensions().contains(ext) && !isFolder(path)) {
            if (auto reading = imageMakeModel(path))
                readings.append(*reading);
        }
        return Step::goOn;
    }, true);
    if (readings.isEmpty())
        return std::nullopt;
    // The readings must all agree: two of "Acme X1" and one of "Acme X2" give none, as the card
    // then has no single camera.
    for (const QString& reading : readings)
        if (reading != readings.first())
            return std::nullopt;
    return readings.first();
}

// A root that cannot be listed leaves names empty and ends as unknownLabel.
CameraProfile detect(const QString& root, bool readMakeModel)
{
    QSet<QString> names;
    bool endsWithRDM = false;
    for (const QString& name : listNames(root, true).value_or(QStringList())) {
        const QString upper = TextRules::upper(name);
        names.insert(upper);
        if (upper.endsWith(QStringLiteral(".RDM")))
            endsWithRDM = true;
    }
    // Names were stored in upper case, so n must be given in upper case too.
    const auto has = [&](const char* n) { return names.contains(QString::fromLatin1(n)); };

    QString label;
    // The first match wins, so the order is part of the result: a root with both XDROOT and DCIM
    // is labelled by XDROOT. Plain DCIM has to stay behind the more specific tests, or they would
    // not be reached on cards that also have that folder.
    if (has("RDM") || endsWithRDM)
        label = QStringLiteral("RED");
    else if (has("XDROOT"))
        label = QStringLiteral("Sony XDCAM");
    else if (has("BPAV"))
        label = QStringLiteral("Sony XDCAM EX");
    else if (has("PRIVATE") && clipFolderExists(root, QStringLiteral("AVCHD")))
        label = QStringLiteral("AVCHD camcorder");
    else if (has("CONTENTS") && (has("CRM") || clipFolderExists(root, QStringLiteral("CLIPS001"))))
        label = hasCinemaRawFiles(root) ? QStringLiteral("Canon Cinema RAW") : QStringLiteral("Canon Cinema");
    else if (has("CLIP") && has("VIDEO"))
        label = QStringLiteral("Panasonic P2");
    else if (!arriReelFolders(root).isEmpty())
        label = QStringLiteral("ARRI");
    else if (has("DCIM") && isDJICard(root))
        label = QStringLiteral("DJI");
    else if (has("DCIM"))
        label = dcimCardLabel();
    else
        label = unknownLabel();

    CameraProfile profile{label, std::nullopt};
    // Reading images is the costly part, so callers that need only the label, such as
    // isCameraCard, pass false and get no makeModel.
    if (readMakeModel)
        profile.makeModel = cardMakeModel(root);
    return profile;
}

} // namespace tolvane::CameraDetect
