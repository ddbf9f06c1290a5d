#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "report/ClipCheckFacts.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// After a run, the delivered folder trees of every copy are compared with
// what the copy engine says it verified: is every verified file where it was
// meant to land, which files sit in the delivered folders that this run did
// not write, and which empty folders of the source the delivery lacks.
//
// It only reads. Whatever cannot be read counts as not there, so a tree that
// vanished, a folder that cannot be listed or a drive that is no longer the
// one seated shows every verified file it should hold as missing from the
// delivered tree; it never counts as found.
namespace tolvane::TreeVerify {

// Whether the drive holding a folder treats names differing only in case as
// one name. Read from the drive itself (NameFolding::ofFolder) in a run.
using CaseFolding = std::function<bool(const QString& folder)>;

struct Delivered {
    QString rel;        // below the papers root, "/" between components
    QString url;        // the delivered file's absolute path
    QString papersRoot;

    bool operator==(const Delivered&) const = default;
};

TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders);

// The same, with the file system and each drive's case rule given: the seam
// tests use to fail a listing or to try both rules on one tree.
TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders, FileSystem& fs, const CaseFolding& foldsCase);

// The copies of a run as the check looks at them, in the job's order: each
// destination with verified deliveries or planned folders, then the folders
// planned for a drive the job does not name. Nothing is looked at yet.
// earlier: names of files an earlier run delivered for the same card and
// this run proved again, never strays.
std::vector<CopyTree> copyTrees(const CopyJob& job, const JobResult& result, const QSet<QString>& earlier = {});

// One copy looked at on the drive that must hold it (seated: that drive's
// identity): its deliveries, strays and missing planned folders.
TreeVerifyReport checkCopy(const CopyTree& copy, const DriveIdentity& seated, FileSystem& fs,
                           const CaseFolding& foldsCase);

// The copies' reports as one: counts summed, issues in order, each stray
// and each missing folder once.
TreeVerifyReport combine(const std::vector<TreeVerifyReport>& copies);

// The check of a finished run some of whose drives left before it could
// look (away, by destination id): every other copy is looked at and keeps
// what was found; a copy whose drive is away is not looked at and says
// nothing in the whole, so a drive that is away is never reported as
// missing what it holds. Its papers are owed, and look again when it is
// back (lookAgain). A drive found to be no longer the one seated for it,
// before or after its copy is read, left while the papers were filed: it is
// treated as away and named in `left`.
struct RunTrees {
    std::vector<CopyTree> copies;
    TreeVerifyReport whole;
    std::set<QUuid> left;
};
RunTrees verifyPresent(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                       bool scanSourceFolders, const std::set<QUuid>& away, const QSet<QString>& earlier = {});
RunTrees verifyPresent(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                       bool scanSourceFolders, const std::set<QUuid>& away, const QSet<QString>& earlier,
                       FileSystem& fs, const CaseFolding& foldsCase);

// The check once more, when papers are filed later: each copy `back` names
// is looked at on the drive that holds it now and keeps what is found; the
// others stand as last found, and a copy never looked at says nothing. The
// source's empty folders stay as `before` had them when the run planned no
// folders of its own (the card is not read again).
TreeVerifyReport lookAgain(std::vector<CopyTree>& copies, const std::function<bool(const CopyTree&)>& back,
                           const TreeVerifyReport& before);
TreeVerifyReport lookAgain(std::vector<CopyTree>& copies, const std::function<bool(const CopyTree&)>& back,
                           const TreeVerifyReport& before, FileSystem& fs, const CaseFolding& foldsCase);

// The verified deliveries on one destination, in the job's order.
std::vector<Delivered> deliveredOnCopy(const CopyJob& job, const EngineDestination& destination,
                                       const std::map<QString, EngineFileResult>& resultsByKey);

// One of this application's own papers, or hidden: never a stray file.
bool isOwnPaper(const QString& rel);

// The comparison form of a name on a drive: NFC, and lower case only where
// the drive folds case.
QString key(const QString& text, bool foldsCase);

// The key of the path down to the folder directly inside "Camera Data",
// when at least one more component follows that folder.
std::optional<QString> cameraDataPrefix(const QStringList& components, bool foldsCase);

bool topFolderDelivered(const QString& rel, const QSet<QString>& topFolders, bool answerAtRoot, bool foldsCase);

bool isInDeliveredFolder(const QString& rel, const QSet<QString>& topFolders, const QSet<QString>& cameraPrefixes,
                         bool rootFiles, bool foldsCase);

// No path issue, no stray file, and the stray scan was not skipped. Empty
// source folders do not count against it.
bool isClean(const TreeVerifyReport& report);

} // namespace tolvane::TreeVerify
