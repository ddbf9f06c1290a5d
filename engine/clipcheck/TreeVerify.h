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
