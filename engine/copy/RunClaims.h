#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace tolvane {

// The folders a live run writes into, told to every other run on this
// machine. Each run leaves a small file in a machine-local registry folder
// naming its folders, and holds a lock on that file for as long as it lives;
// the kernel lets go of the lock when the process ends, however it ends. A
// run that finds another's file unlocked knows that run is over, and removes
// the file. Only a run that knows no live run writes into a folder may clear
// the temporaries left there.
class RunClaims {
public:
    // Claims the folders for as long as the object lives. Nothing when the
    // registry cannot be used: then nobody can tell which runs are alive.
    static std::unique_ptr<RunClaims> claim(const QString& registry, const std::vector<QString>& folders);
    ~RunClaims();
    RunClaims(const RunClaims&) = delete;
    RunClaims& operator=(const RunClaims&) = delete;

    // The folders of the runs that ended without tidying up (their process
    // quit or was killed mid-run), oldest claim first. Each claim read here
    // is removed, so its folders are handed out once.
    struct EndedRun {
        QDateTime claimed;
        std::vector<QString> folders;
    };
    static std::vector<EndedRun> takeEnded(const QString& registry);

    // Looks again at which other runs are alive and what they claim.
    void refresh();
    // True when a live run other than this one claims the folder, or when
    // another run's claim cannot be read.
    bool claimedByOther(const QString& folder) const;

    // The registry of this user on this machine: the user's runtime folder
    // when there is one, else a folder of the user's own under the system's
    // temporary folder.
    static QString defaultRegistry();
    // Two paths of one folder give one key: links resolved, letter case and
    // Unicode form ignored (a folder taken for another's only means it is
    // left alone).
    static QString folderKey(const QString& folder);

private:
    RunClaims(QString registry, QString path, int fd);

    QString registry_;
    QString path_; // this run's claim
    int fd_ = -1;  // holds the lock
    std::set<QString> others_;
    bool everything_ = false; // a live claim that could not be read
};

} // namespace tolvane
