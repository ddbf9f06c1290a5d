// The letter a renamed card is delivered under: never one another card of
// the project already wears on the drives.

#include "planner/OffloadPlanner.h"

#include "foundation/PathText.h"
#include "history/FootagePrint.h"
#include "naming/NameCleaning.h"
#include "naming/RenamerModel.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

namespace tolvane::OffloadPlanner {

namespace {

const QString joint = QString::fromUtf16(NameCleaning::titleJoint);
const QString cameraDataWord = QStringLiteral("Camera Data");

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
    const QString key = RenamerModel::letterKey(label);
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
                if (RenamerModel::letterKey(firstWord(parts[k])) == key) {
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
            held.insert(RenamerModel::letterKey(firstWord(name)));
    }
    return held;
}

bool meetsOwnFiles(const CopyJob& job, const BesideFiles& beside)
{
    // A file of the planned size and date may still be another card's: the
    // cards of one camera's settings, or made from one template, hold the
    // same names, sizes and dates, and a small note such as a camera's
    // version file is the same on every card. The card's own copies hold its
    // footage: the first few outputs that look like its files, its media
    // first, are told by their prints, and one of other footage says the
    // files under these names are another card's. A movie an earlier run
    // made of one of its takes lies beside that take's first part, with the
    // size that run recorded; it has no card file to hold a print against.
    constexpr int printsTold = 3;
    int told = 0;
    bool movieBeside = false;
    for (const bool media : {true, false}) {
        for (const PlannedFile& file : job.files) {
            const bool isMedia =
                file.role == FileRole::video || file.role == FileRole::image || file.role == FileRole::audio;
            if (isMedia != media)
                continue;
            if (media && beside && !movieBeside) {
                for (const BesideFile& other : beside(file))
                    for (const auto& [destination, output] : file.outputs)
                        if (matchesSource(PathText::appending(PathText::deletingLastComponent(output), other.name),
                                          other.size, std::nullopt))
                            movieBeside = true;
            }
            if (!file.sourceURL || file.sizeBytes == 0)
                continue;
            std::optional<std::optional<QString>> cardPrint;
            for (const auto& [destination, output] : file.outputs) {
                if (!matchesSource(output, file.sizeBytes, file.sourceURL))
                    continue;
                if (!cardPrint)
                    cardPrint = FootagePrint::quickPrint(*file.sourceURL);
                const std::optional<QString> there = FootagePrint::quickPrint(output);
                if (!there || *there != *cardPrint)
                    return false;
                if (++told == printsTold)
                    return true;
            }
        }
    }
    return told > 0 || movieBeside;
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
    if (!held.contains(RenamerModel::letterKey(folderLabel(naming))))
        return own;
    // The card's own copies from an earlier run, with nothing of another
    // card's in the way: it comes back to its letter.
    if (cardSeen && !meetsOtherFiles(planned) && meetsOwnFiles(planned, beside))
        return own;
    QString letter = own;
    for (;;) {
        const QString next = RenamerModel::nextCardLetter(letter);
        if (RenamerModel::letterKey(next) == RenamerModel::letterKey(letter))
            break;
        letter = next;
        naming.setAlpha(letter);
        if (!held.contains(RenamerModel::letterKey(folderLabel(naming)))) {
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
