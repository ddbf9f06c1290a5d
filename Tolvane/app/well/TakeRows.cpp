/*
 * Builds the list of a card whose clips are joined into takes: one row per take, then the clips no
 * take used. After a rewrap, the run's movies are matched to those rows by the path of each take's
 * first part, and their marks and saved names are filed under the row's id. The result is empty
 * when joining doesn't apply.
 */
#include "app/well/TakeRows.h"

#include "app/run/RunSession.h"
#include "clipcheck/ScreeningFacts.h"
#include "foundation/PathText.h"

#include <QDir>

namespace tolvane::app::well {

TakeRows takeRows(const JoinedTakes& joined, const SourceCard& card, const RunSession& run, bool unwrapOn,
                  const QSet<QUuid>& refusedClips)
{
    TakeRows out;
    const auto& job = run.job();
    const bool rewrapped = job && !job->rewraps.empty();
    // Takes and parts are paired by position below, so lists of unequal length, or those of
    // another card, are turned away here.
    if ((!unwrapOn && !rewrapped) || joined.cardID != card.id || joined.takes.size() != joined.parts.size())
        return out;

    QHash<QString, const MediaClip*> clipAt;
    clipAt.reserve(qsizetype(card.clips.size()));
    for (const MediaClip& clip : card.clips)
        if (clip.sourceURL)
            clipAt.insert(QDir::cleanPath(*clip.sourceURL), &clip);

    QSet<QUuid> listed;
    QHash<QString, size_t> rowOfFirstPart;
    for (size_t i = 0; i < joined.takes.size(); ++i) {
        std::vector<const MediaClip*> parts;
        bool refused = false;
        for (const QString& part : joined.parts[i])
            if (const auto clip = clipAt.constFind(QDir::cleanPath(part)); clip != clipAt.cend()) {
                parts.push_back(*clip);
                refused = refused || refusedClips.contains((*clip)->id);
            }
        if (parts.empty())
            continue;
        for (const MediaClip* part : parts)
            listed.insert(part->id);
        // A take with even one refused part is shown as its separate clips. It gets no entry in
        // rowOfFirstPart, so no movie can mark it later.
        if (refused) {
            for (const MediaClip* part : parts)
                out.rows.push_back(*part);
            continue;
        }
        MediaClip row = joined.takes[i];
        // The row borrows the id of the first part found on the card, so marks filed under it
        // point to a real clip.
        row.id = parts.front()->id;
        row.date = parts.front()->date;
        // A position is kept, not a pointer, because rows may move in memory as more are appended;
        // positions stay right since nothing is inserted earlier.
        rowOfFirstPart.insert(QDir::cleanPath(joined.parts[i].front()), out.rows.size());
        out.rows.push_back(std::move(row));
    }
    for (const MediaClip& clip : card.clips)
        if (!listed.contains(clip.id))
            out.rows.push_back(clip);

    // A movie is planned under its take's first part: it keeps that part's
    // place below the card's root, though it is read from where it was made.
    if (!rewrapped || !card.rootURL)
        return out;
    const auto& files = run.fileByID.get();
    const auto& verified = run.verifiedFileIDs.get();
    const auto& flagged = run.flaggedFileIDs.get();
    const auto& screening = run.screening.get();
    const std::set<QString> checked = screening ? ScreeningFacts::flaggedSources(*screening) : std::set<QString>{};
    for (const auto& [id, lineage] : job->rewraps) {
        const auto file = files.find(id);
        if (file == files.end())
            continue;
        // Both paths are tidied the same way, so with root /card the planned A/1.mov finds the
        // take whose first part is /card/A/1.mov.
        const auto row = rowOfFirstPart.constFind(QDir::cleanPath(PathText::appending(*card.rootURL, file->second.original)));
        if (row == rowOfFirstPart.cend())
            continue;
        const QUuid rowID = out.rows[*row].id;
        out.movies.insert(id);
        // Flagged wins over verified, so a movie in both sets gives its row the flag alone.
        if (flagged.contains(id))
            out.flagged.insert(rowID);
        else if (verified.contains(id))
            out.verified.insert(rowID);
        out.names.insert(rowID, PathText::lastComponent(file->second.savedAs));
        if (file->second.sourceURL && checked.contains(*file->second.sourceURL))
            out.clipCheck.insert(rowID);
    }
    return out;
}

} // namespace tolvane::app::well
