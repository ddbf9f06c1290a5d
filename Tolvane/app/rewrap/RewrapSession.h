#pragma once
#include "foundation/SeatedDrive.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tolvane::app {

class Journal;

// The folder of one rewrap pass on COPY 1's volume:
// "<volume>/Tolvane Session/<UUID>/" with "originals/" (the staged card
// files) and "rewrapped/<take>/" (the movies of spanned takes) inside.
//
// A volume may be shared: another run, on this machine or on another one,
// may be staging into a folder beside ours. So the folder carries a claim
// file naming this machine, locked for as long as the object lives, and the
// sweep of leftovers removes only folders this machine made whose run is
// over. Removal never follows a link, so nothing outside the folder goes.
class RewrapSession {
public:
    static inline const QString parentName = QStringLiteral("Tolvane Session");
    static inline const QString claimName = QStringLiteral(".tolvane-session");

    // Makes a fresh session folder with its claim on the volume; none when
    // it cannot be made (then nothing is left behind). Made only while the
    // volume is the drive seated there: a drive pulled from its mount point
    // gets no session folder on the disk beneath.
    static std::unique_ptr<RewrapSession> open(const SeatedDrive& volume);
    ~RewrapSession();
    RewrapSession(const RewrapSession&) = delete;
    RewrapSession& operator=(const RewrapSession&) = delete;

    QString folder() const { return folder_; }
    QString volumeRoot() const { return volumeRoot_; }
    // Where a staged card file lands: originals/<rel>.
    QString originalPath(const QString& rel) const;
    // The folder a spanned take's movie is written into: rewrapped/<idx>.
    QString rewrappedFolder(int takeIndex) const;

    // Removes this session's folder with everything in it, except any file
    // that is one of `keep` (the run's verified copies, compared as files,
    // however their path is spelled), then the parent when it is left
    // empty. Links inside are removed as links; a parent or folder that is
    // no longer a real folder is left alone. Answers whether the folder is
    // gone.
    bool remove(const QStringList& keep) const;

    // Removes the session folders on the volume that this machine made and
    // whose run has ended, journalling "REWRAP · swept a crashed run's
    // session folder (<name>)" for each (also when the removal failed).
    // Other machines' folders, live runs' folders, entries without a claim
    // and links are left where they are. Answers the names swept.
    static QStringList sweep(const QString& volumeRoot, Journal& journal);

    // This machine's word in a claim.
    static QString machineWord();

private:
    RewrapSession(QString volumeRoot, QString folder, int claimFd);

    QString volumeRoot_;
    QString folder_;
    int claimFd_ = -1; // holds the lock while the pass lives
};

// The main view's clean-up after a run or a STOP: removes the session (see
// RewrapSession::remove) and journals "REWRAP · session folder cleared",
// also when a removal failed. Nothing, and no journal line, when there is
// no session. The session is dropped either way.
void clearRewrapSession(std::unique_ptr<RewrapSession>& session, Journal& journal, const QStringList& keep = {});

} // namespace tolvane::app
