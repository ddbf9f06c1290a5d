// The droplet's drives on this machine: asking for a missing one, checking
// the located folders are still there, and taking a picked or dropped drive
// through the deck.
#include "app/droplet/DropletSession.h"

#include <QFileInfo>

#include <algorithm>

namespace tolvane::app {

void DropletSession::locateDrives()
{
    if (!droplet_)
        return;
    for (int i = 0; i < int(droplet_->destinations.size()); ++i) {
        if (!located_.contains(i)) {
            setPhase(Phase::needsDrive(i));
            journal(QStringLiteral("DROPLET ask · COPY %1 · ").arg(i + 1) + droplet_->destinations[size_t(i)].name +
                    (notAnswering_.contains(i) ? QStringLiteral(" is there and not answering") : QStringLiteral(" not found")));
            return;
        }
    }
    if (dropLostFolder()) {
        locateDrives();
        return;
    }
    // A droplet from another computer chose these folders: the person here
    // sees where it would write and agrees once before anything is seated.
    if (foreign()) {
        std::vector<QString> now;
        for (const auto& [index, path] : located_)
            now.push_back(path);
        if (now != memory_.acceptedPaths) {
            poll_.reset();
            journal(QStringLiteral("DROPLET places · made on another computer · ") +
                    placesToCheck().join(QStringLiteral(" · ")));
            setPhase(Phase::of(Phase::Kind::checkPlaces));
            return;
        }
    }
    setPhase(Phase::of(Phase::Kind::waitingForCard));
    waitForDeck([this] { seatDeck(); });
}

bool DropletSession::dropLostFolder()
{
    for (const auto& [index, path] : located_) {
        const bool there = s_.exists(path);
        if (there && !s_.onSystemRoot(path))
            continue;
        const int lost = index;
        const QString where = path;
        located_.erase(lost);
        substitutes_.erase(lost);
        foundNames_.erase(lost);
        emit changed();
        // A folder on the system's own disk is what a drive's mount point
        // leaves behind with the drive away: nothing is written there.
        journal(there ? QStringLiteral("DROPLET · COPY %1 · ").arg(lost + 1) + where +
                            QStringLiteral(" is on this computer's own disk, not on a drive")
                      : QStringLiteral("DROPLET · COPY %1 · the folder is gone from the drive: ").arg(lost + 1) + where);
        return true;
    }
    return false;
}

void DropletSession::chooseDrive(std::optional<int> index)
{
    if (!droplet_)
        return;
    int k = 0;
    if (!index) {
        if (phase_.kind != Phase::Kind::needsDrive)
            return;
        k = phase_.index;
    } else {
        k = *index;
    }
    if (k < 0 || k >= int(droplet_->destinations.size()) || located_.contains(k))
        return;
    waitForDeck([this, k] { promptForDrive(k); });
}

void DropletSession::promptForDrive(int k)
{
    if (!droplet_ || k < 0 || k >= int(droplet_->destinations.size()))
        return;
    QString prompt = QStringLiteral("Choose the drive for COPY %1").arg(k + 1);
    if (const QString name = droplet_->destinations[size_t(k)].name; !name.isEmpty())
        prompt += QStringLiteral(" — the droplet named ") + name;
    if (!bridge().chooseFolder)
        return;
    if (const auto folder = bridge().chooseFolder(prompt))
        takePick(*folder, k);
}

void DropletSession::dropDrive(const QString& url, int k)
{
    if (!droplet_ || k < 0 || k >= int(droplet_->destinations.size()) || located_.contains(k))
        return;
    waitForDeck([this, url, k] { takePick(url, k); });
}

void DropletSession::takePick(const QString& folder, int k)
{
    if (!droplet_)
        return;
    // A folder on the system's own disk is never a droplet's drive; the deck
    // is not even asked to seat it.
    if (s_.onSystemRoot(DropletLocate::standardized(folder))) {
        setNote(QStringLiteral("That folder is on this computer's own disk — choose a drive for COPY %1").arg(k + 1));
        journal(QStringLiteral("DROPLET pick refused · COPY %1 · ").arg(k + 1) + folder + QStringLiteral(" · ") + note_);
        return;
    }
    if (bridge().seat)
        bridge().seat(folder, DestinationRole{k + 1});
    const auto seated = bridge().seatedPaths ? bridge().seatedPaths() : std::vector<std::optional<QString>>{};
    std::optional<QString> seatedPath;
    if (k < int(seated.size()) && seated[size_t(k)])
        seatedPath = DropletLocate::standardized(*seated[size_t(k)]);
    const QString picked = DropletLocate::standardized(folder);
    if (!seatedPath || *seatedPath != picked) {
        const auto glass = bridge().lastGlassNote ? bridge().lastGlassNote() : std::nullopt;
        setNote(glass ? *glass : QStringLiteral("The deck did not accept that folder for COPY %1").arg(k + 1));
        journal(QStringLiteral("DROPLET pick refused · COPY %1 · ").arg(k + 1) + folder + QStringLiteral(" · ") + note_);
        return;
    }
    auto [volumeName, uuid] = s_.volumeOf ? s_.volumeOf(picked) : std::pair<QString, QString>{};
    const QString name = volumeName.isEmpty() ? QFileInfo(picked).fileName() : volumeName;
    // Kept as the folder below the drive's root too, so the pick is found
    // wherever the drive is mounted next time.
    const auto volumes = s_.volumes ? s_.volumes() : std::vector<DropletVolume>{};
    memory_.setPick({name, picked, uuid, DropletLocate::relativeOnDrive(picked, volumes)}, k);
    if (s_.journal)
        DropletLocalMemory::save(memory_, s_.memoryFolder, identity_, *s_.journal);
    located_[k] = picked;
    substitutes_[k] = name;
    notAnswering_.erase(k);
    emit changed();
    setNote(introNote(*droplet_));
    journal(QStringLiteral("DROPLET pick · COPY %1 · ").arg(k + 1) + name + u' ' + picked + QStringLiteral(" [") +
            uuid.left(8) + QStringLiteral("] — remembered on this computer"));
    locateDrives();
}

} // namespace tolvane::app
