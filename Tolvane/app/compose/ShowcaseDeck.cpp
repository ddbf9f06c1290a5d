/*
 * Seats a made-up card and two drives, gives the run its file table and verified counts, then
 * starts the knob and posts a notice.
 */
#include "app/compose/ShowcaseDeck.h"

#include "app/compose/DeckRoot.h"

namespace tolvane::app::ShowcaseDeck {

void stageRun(DeckRoot& root)
{
    RootView& d = root.deck;
    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = QStringLiteral("/media/A001");
    card.cameraName = QStringLiteral("FX6");
    card.identity = {QStringLiteral("128 GB card"), QStringLiteral("ExFAT")};
    // The six sizes add up to 71.27 GB, which fits the 128 GB card and both drives' free space.
    const double sizes[] = {12.84, 9.31, 21.07, 4.62, 15.5, 7.93};
    for (int i = 0; i < 6; ++i) {
        MediaClip clip;
        // The number is padded to three digits: i = 0 gives A001C001_260403XY.MXF.
        clip.name = QStringLiteral("A001C%1_260403XY.MXF").arg(i + 1, 3, 10, QLatin1Char('0'));
        clip.sizeGB = sizes[i];
        card.clips.push_back(clip);
    }
    d.seats.card = card;
    DestinationDrive raid;
    raid.name = QStringLiteral("Raid Shuttle");
    raid.totalGB = 8000;
    raid.freeGB = 5210;
    DestinationDrive travel;
    travel.name = QStringLiteral("Travel SSD");
    travel.totalGB = 2000;
    travel.freeGB = 1420;
    d.seats.copies[0] = raid;
    d.seats.copies[1] = travel;
    std::map<QUuid, PlannedFile> files;
    for (int i = 0; i < 6; ++i) {
        PlannedFile f;
        f.id = QUuid::createUuid();
        files[f.id] = f;
    }
    d.run.fileByID.assign(files);
    // Keyed by drive id: 3 of the 6 files on the first drive, 2 on the second.
    d.run.laneVerified.set({{raid.id, 3}, {travel.id, 2}});
    d.go.beginRun();
    d.go.setPhaseWord(QStringLiteral("COPYING CLIPS"));
    d.go.tick(0.42);
    // The text is fixed: its 1.4 TB has to follow travel.freeGB, 1420 above.
    root.notices.post(QStringLiteral("TRAVEL SSD · 1.4 TB FREE · ROOM FOR THIS CARD"), Tone::amber(), 4);
}

} // namespace tolvane::app::ShowcaseDeck
