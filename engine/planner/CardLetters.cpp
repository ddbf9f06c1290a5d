// The letter a renamed card is delivered under: never one another card of
// the project already wears on the drives.

#include "planner/OffloadPlanner.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "naming/NameCleaning.h"
#include "naming/RenamerModel.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

namespace tolvane::OffloadPlanner {

namespace {

const QString joint = QString::fromUtf16(NameCleaning::titleJoint);
const QString cameraDataWord = QStringLiteral("Camera Data");

QString labelKey(const QString& label)
{
    return TextRules::upper(TextRules::nfc(label));
}

// The folder's first word: "A" of "A · Stills · 2", the whole name when it
// has no joint.
QString firstWord(const QString& name)
{
    const qsizetype at = name.indexOf(joint);
    return at < 0 ? name : name.left(at);
}

// The card letter as its folders on the drives begin.
QString folderLabel(const RenamerModel& naming)
{
    const QString label = NameCleaning::safeComponent(naming.cardLabel());
    return label.isEmpty() ? QStringLiteral("1") : label;
}

} // namespace

QSet<QString> labelsHeld(const CopyJob& job, const QString& label)
{
    const QString key = labelKey(label);
    // The folders that hold the plan's label folders: the project folder,
    // its Camera Data folder. Outputs of one folder come together, so each
    // folder is looked at once.
    // Only below each drive's root: the folders the drive itself sits in
    // are not the project's.
    QHash<QUuid, qsizetype> rootDepth;
    for (const EngineDestination& d : job.destinations) {
        if (d.volumeURL)
            rootDepth.insert(d.id, PathText::standardized(*d.volumeURL).split(u'/', Qt::SkipEmptyParts).size() + 1);
    }
    QSet<QString> homes;
    QString lastFolder;
    for (const PlannedFile& file : job.files) {
        for (const auto& [destination, output] : file.outputs) {
            const QString folder = PathText::deletingLastComponent(output);
            if (folder == lastFolder)
                continue;
            lastFolder = folder;
            const QStringList parts = folder.split(u'/');
            for (qsizetype k = rootDepth.value(destination, 1); k < parts.size(); ++k) {
                if (labelKey(firstWord(parts[k])) == key) {
                    homes.insert(parts.first(k).join(u'/'));
                    break;
                }
            }
        }
    }
    // A card's sidecars lie in the project's Camera Data folder, under a
    // folder of its letter, whether or not this plan has any.
    const QSet<QString> planned = homes;
    for (const QString& home : planned) {
        if (PathText::lastComponent(home) != cameraDataWord)
            homes.insert(home + u'/' + cameraDataWord);
    }
    QSet<QString> held;
    for (const QString& home : homes) {
        const QStringList names = QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& name : names)
            held.insert(labelKey(firstWord(name)));
    }
    return held;
}

bool meetsOwnFiles(const CopyJob& job, const BesideFiles& beside)
{
    for (const PlannedFile& file : job.files) {
        const std::vector<BesideFile> others = beside ? beside(file) : std::vector<BesideFile>{};
        for (const auto& [destination, output] : file.outputs) {
            if (matchesSource(output, file.sizeBytes, file.sourceURL))
                return true;
            const QString folder = PathText::deletingLastComponent(output);
            for (const BesideFile& other : others) {
                if (matchesSource(PathText::appending(folder, other.name), other.size, std::nullopt))
                    return true;
            }
        }
    }
    return false;
}

namespace {

// The letter rule itself. `cardSeen`: the plan is of the card's own files,
// which may already lie under its letter; a stand-in has no copies.
QString freeLetter(RenamerModel& naming, const std::function<CopyJob()>& plan, CopyJob& planned, bool cardSeen,
                   const BesideFiles& beside = {})
{
    const QString own = naming.alpha();
    planned = plan();
    const QSet<QString> held = labelsHeld(planned, folderLabel(naming));
    if (!held.contains(labelKey(folderLabel(naming))))
        return own;
    // The card's own copies from an earlier run, with nothing of another
    // card's in the way: it comes back to its letter.
    if (cardSeen && !meetsOtherFiles(planned) && meetsOwnFiles(planned, beside))
        return own;
    QString letter = own;
    for (;;) {
        const QString next = RenamerModel::nextCardLetter(letter);
        if (next == letter)
            break;
        letter = next;
        naming.setAlpha(letter);
        if (!held.contains(labelKey(folderLabel(naming)))) {
            planned = plan();
            return letter;
        }
    }
    // Every letter to Z is held: the card keeps its own and moves into a
    // numbered folder as before.
    naming.setAlpha(own);
    planned = plan();
    return own;
}

} // namespace

QString freeCardLetter(RenamerModel& naming, const std::function<CopyJob()>& plan, CopyJob& planned,
                       const BesideFiles& beside)
{
    return freeLetter(naming, plan, planned, true, beside);
}

QString freeLetterAhead(RenamerModel& naming, const std::function<CopyJob(const std::vector<SurveyEntry>&)>& plan)
{
    // A clip lands where any of a card's files would: in the project's
    // folders, beside the letters it holds. It is dated, so nothing is read
    // for it.
    const QString rel = QStringLiteral("CLIP/C0001.MP4");
    const std::vector<SurveyEntry> card{
        SurveyEntry{u'/' + rel, rel, FileRole::video, 1, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())}};
    CopyJob planned;
    return freeLetter(naming, [&] { return plan(card); }, planned, false);
}

} // namespace tolvane::OffloadPlanner
