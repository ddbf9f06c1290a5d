#include "app/run/GoGate.h"

#include "app/run/DeckRules.h"
#include "app/words/RunPhrases.h"

#include <QSet>

#include <algorithm>

namespace tolvane::app {

GoGate::GoGate(Ports ports, Deck deck)
    : s_(ports),
      d_(deck),
      alive_(std::make_shared<GoGate*>(this))
{
    d_.road.stopPressed.connect([this] { callOff(); });
}

GoGate::~GoGate()
{
    alive_.reset();
}

void GoGate::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

void GoGate::goPressed()
{
    s_.readers.cancelLearnWalk();
    s_.readers.cancelPatrol();
    s_.readers.abandonProve();

    if (d_.go.state() == GoState::running)
        return;
    if (d_.go.state() == GoState::done) {
        notice(QStringLiteral("✓ ALREADY VERIFIED"));
        return;
    }
    // Every copy with a folder counts here; one whose seat has not read its
    // drive yet is refused below, with the others' verdicts.
    const size_t destinations = size_t(std::count_if(d_.seats.copies.begin(), d_.seats.copies.end(), [](const auto& drive) {
        return drive && drive->volumeURL;
    }));
    if (!d_.seats.hasSource()) {
        notice(destinations == 0 ? QStringLiteral("DROP A CARD AND A DRIVE")
                                        : QStringLiteral("DROP A CARD FIRST"));
        return;
    }
    if (destinations == 0) {
        notice(QStringLiteral("ADD A DESTINATION DRIVE"));
        return;
    }
    // Each drive's folder is resolved through its links on a worker: a hung
    // drive must never hold the deck. The answer counts only for this press
    // and these very drives.
    std::vector<QString> seated;
    for (const DestinationDrive& drive : d_.seats.seatedCopies()) {
        if (drive.volumeURL)
            seated.push_back(*drive.volumeURL);
    }
    const QUuid press = QUuid::createUuid();
    pressID_ = press;
    std::weak_ptr<GoGate*> weak = alive_;
    MainQueue* main = &s_.main;
    const VolumeFacts* volumes = &s_.volumes;
    s_.background.start([weak, main, press, seated, volumes] {
        QStringList folders;
        std::vector<std::optional<DriveIdentity>> found;
        for (const QString& volume : seated) {
            folders.append(DeckRules::resolvedPath(volume));
            found.push_back(volumes->folderIdentity(volume));
        }
        main->post([weak, press, seated, folders, found] {
            if (const auto view = weak.lock())
                (*view)->goFoldersResolved(press, seated, folders, found);
        });
    });
}

void GoGate::goFoldersResolved(const QUuid& press, const std::vector<QString>& seated, const QStringList& folders,
                               const std::vector<std::optional<DriveIdentity>>& found)
{
    if (press != pressID_ || d_.go.state() == GoState::running || d_.go.state() == GoState::done)
        return;
    // A drive seated a moment ago may not have been read by its seat yet;
    // refusing it as missing would call a drive that is there gone.
    const bool seatStillReading = std::any_of(d_.seats.copies.begin(), d_.seats.copies.end(), [](const auto& drive) {
        return drive && drive->volumeURL && drive->seatReading;
    });
    if (seatStillReading) {
        awaitingSeat_ = [this, press, seated, folders, found] { goFoldersResolved(press, seated, folders, found); };
        return;
    }
    awaitingSeat_ = nullptr;
    pressID_ = QUuid();
    std::vector<QString> now;
    for (const DestinationDrive& drive : d_.seats.seatedCopies()) {
        if (drive.volumeURL)
            now.push_back(*drive.volumeURL);
    }
    // The drives changed while their folders were read: this press is
    // over, and the next one reads the drives as they are.
    if (now != seated || !d_.seats.hasSource() || seated.empty())
        return;
    // One folder reached twice, or one copy's folder inside another's: the
    // copies would not stand apart, and each would hold the other's papers.
    const auto inside = [](const QString& folder, const QString& outer) {
        return folder.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
    };
    bool shared = QSet<QString>(folders.begin(), folders.end()).size() < folders.size();
    for (const QString& a : folders)
        for (const QString& b : folders)
            shared = shared || inside(a, b);
    if (shared) {
        notice(QStringLiteral("EACH COPY NEEDS ITS OWN FOLDER"));
        return;
    }
    size_t looked = 0; // the copies with a folder, as `seated` and `found` hold them
    for (auto& drive : d_.seats.copies) {
        if (!drive)
            continue;
        if (drive->volumeURL) {
            // A drive pulled since it was seated: its folder is gone, or is
            // what its mount point left on the disk beneath. A copy whose
            // seat never read its drive cannot be told from that either.
            const auto& there = found[looked++];
            const bool gone = drive->seatedAs && (!there || *there != *drive->seatedAs);
            if (gone)
                drive.edit([](DestinationDrive& pulled) { pulled.verdict = DriveVerdict::missing(); });
            if (gone || !drive->seatedAs) {
                notice(QStringLiteral("✕ ") + RunPhrases::refusalWord(DriveVerdict::Case::missing));
                return;
            }
        }
        if (!drive->verdict)
            continue;
        const QString word = RunPhrases::refusalWord(drive->verdict->kase);
        if (!word.isEmpty()) {
            notice(QStringLiteral("✕ ") + word);
            return;
        }
    }
    d_.seats.refreshSeatedFreeSpace(s_.volumes, s_.main, s_.background);
    if (DeckRules::startsFresh(d_.seats, d_.run)) {
        if (const auto roomless = d_.seats.roomlessDestination()) {
            notice(RunPhrases::notEnoughRoom(roomless->name));
            return;
        }
    } else if (const auto refusal = d_.questions.resumeRoomRefusal()) {
        // Run again on a drive still full, it would only fill up again and
        // file its papers a second time.
        notice(*refusal);
        return;
    }
    d_.handoffs.startRun();
}

void GoGate::seatRead()
{
    if (!awaitingSeat_)
        return;
    // The press goes on only if it is still the last one: goFoldersResolved
    // checks that, and that the same drives are seated.
    const auto press = std::move(awaitingSeat_);
    awaitingSeat_ = nullptr;
    press();
}

void GoGate::callOff()
{
    pressID_ = QUuid();
    awaitingSeat_ = nullptr;
}

} // namespace tolvane::app
