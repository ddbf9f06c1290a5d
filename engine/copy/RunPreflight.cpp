#include "copy/RunPreflight.h"

#include "copy/LeftoverTemps.h"
#include "copy/LocalCopyEngine.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "copy/RunTally.h"
#include "foundation/PathText.h"
#include "foundation/SideBySide.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {
// A card of a few files is looked at in turn; from this many on, side by side.
constexpr size_t sideBySideLooks = 64;
constexpr int lookWidth = 8;
} // namespace

RunPreflight::RunPreflight(RunContext& ctx, RunDrives& drives, RunTally& tally)
    : ctx_(ctx),
      drives_(drives),
      tally_(tally)
{}

bool RunPreflight::landsOnOwnSource()
{
    const std::vector<PlannedFile>& files = ctx_.job.files;
    sourcesAsFound_.assign(files.size(), std::nullopt);
    // Each file whose outputs may be its own source: those named as it is,
    // and not proven where they lie.
    struct Candidate {
        size_t file;
        std::vector<const QString*> outputs;
        std::optional<Result<FileStat>> source; // the source as looked at
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < files.size(); ++i) {
        const PlannedFile& file = files[i];
        if (!file.sourceURL)
            continue;
        if (auto lineage = ctx_.job.rewraps.find(file.id);
            lineage != ctx_.job.rewraps.end() && !lineage->second.outputHash.isEmpty())
            continue;
        const auto inPlace = ctx_.job.provenInPlace.find(file.id);
        const QString sourceName = TextRules::nameKey(PathText::lastComponent(*file.sourceURL));
        Candidate c{i, {}, std::nullopt};
        for (const auto& [destID, output] : file.outputs) {
            // Marked as its own source: proven where it lies, never written.
            if (inPlace != ctx_.job.provenInPlace.end() && inPlace->second.contains(destID))
                continue;
            if (TextRules::nameKey(PathText::lastComponent(output)) == sourceName)
                c.outputs.push_back(&output);
        }
        if (!c.outputs.empty())
            candidates.push_back(std::move(c));
    }
    // Each such source is looked at once, and the looks are made side by
    // side: on a card the cache has not seen, every look waits for the card,
    // and one after another they held the whole run back before its first
    // copy. The same look serves as the file's attributes before it is
    // copied: one look at the card per file, not two.
    const auto look = [&](size_t k) { candidates[k].source = ctx_.fs.stat(*files[candidates[k].file].sourceURL); };
    if (candidates.size() >= sideBySideLooks)
        sideBySide(candidates.size(), lookWidth, look);
    else
        for (size_t k = 0; k < candidates.size(); ++k)
            look(k);
    for (const Candidate& c : candidates) {
        if (const auto& b = *c.source)
            sourcesAsFound_[c.file] = SourceAttributes{b->mtimeSec, b->mtimeNsec, b->size};
    }
    for (const Candidate& c : candidates) {
        const QString& source = *files[c.file].sourceURL;
        const auto& b = *c.source;
        for (const QString* output : c.outputs) {
            // An existing source is its own file: the output is the source
            // only when it is there and is that file (by link or by name).
            // Resolving both paths link by link costs a look at every folder
            // of both, for each of thousands of files; it is left for a
            // source that is not there.
            bool same;
            if (b) {
                // An output its folder cannot hold is not there to be the source.
                if (!ctx_.folderPresence.mayHold(*output))
                    continue;
                const auto a = ctx_.fs.stat(*output);
                same = a && a->device == b->device && a->inode == b->inode;
            } else {
                same = PathText::standardized(PathText::resolvingSymlinks(*output))
                    == PathText::standardized(PathText::resolvingSymlinks(source));
            }
            if (same)
                return true;
        }
    }
    return false;
}

void RunPreflight::checkDestinations()
{
    for (const EngineDestination& d : ctx_.job.destinations)
        checkDestinationAtStart(d);
}

void RunPreflight::checkDestinationAtStart(const EngineDestination& d)
{
    // A drive pulled before the run leaves its mount point empty, or no
    // folder at all. Either way it is not the drive the user chose: nothing
    // is written there, and nothing is made in its place on the disk beneath.
    // A destination that does not say which drive was seated cannot be told
    // from such a folder, so it is refused the same way.
    QString why;
    if (d.seated.isEmpty()) {
        why = QStringLiteral("the drive that was seated there is not known");
    } else if (d.volumeURL) {
        const auto st = ctx_.fs.stat(*d.volumeURL);
        if (!st)
            why = QStringLiteral("its folder is missing");
        else if (!st->isFolder)
            why = QStringLiteral("its path is not a folder");
        else if (ctx_.fs.identity(*d.volumeURL) != d.seated)
            why = QStringLiteral("it is no longer the drive that was seated");
    }
    if (!why.isEmpty()) {
        drives_.disconnectedDestinations.insert(d.id);
        TPLog::journal(QStringLiteral("COPY · ") + d.name + QStringLiteral(" is not there at the start — ") + why
                       + QStringLiteral("; nothing is written to ") + d.volumeURL.value_or(d.name));
        return;
    }
    drives_.driveIdentities[d.id] = d.seated;
}

void RunPreflight::createJobFolders()
{
    for (const auto& [destID, folders] : ctx_.job.folders) {
        if (drives_.disconnectedDestinations.contains(destID))
            continue;
        const auto dest = std::find_if(ctx_.job.destinations.begin(), ctx_.job.destinations.end(),
                                       [&](const EngineDestination& d) { return d.id == destID; });
        const QString within = dest != ctx_.job.destinations.end() && dest->volumeURL ? *dest->volumeURL : QString();
        const auto seated = drives_.driveIdentities.find(destID);
        const DriveIdentity* drive = seated != drives_.driveIdentities.end() ? &seated->second : nullptr;
        for (const QString& folder : folders) {
            if (ctx_.stopRequested())
                return;
            std::vector<QString> created;
            const int code = ctx_.fs.makeFolders(folder, within, drive, &created);
            tally_.createdFolders.insert(created.begin(), created.end());
            if (code != 0) {
                TPLog::journal(QStringLiteral("EMPTY FOLDER not recreated · ") + PathText::lastComponent(folder)
                               + QStringLiteral(" · ") + qt_error_string(code));
            }
        }
    }
}

namespace {

bool isWithin(const QString& path, const QString& root)
{
    const QString clean = PathText::standardized(path);
    const QString top = PathText::standardized(root);
    return clean == top || clean.startsWith(top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/'));
}

} // namespace

void RunPreflight::clearLeftovers()
{
    // A run that was killed, or lost its drive, leaves its unverified copies
    // under their temporary names. Kept, they block the next run's names and
    // can fill a drive that would hold the card. Only this engine's own
    // temporaries go, only plain files, only in the folders this run writes,
    // and never while a live run (here or in another process) writes there.
    std::vector<QString> folders;
    std::set<QString> seen;
    // A card's files share a few folders: each is put in standard form and
    // tested against its drive once, not once per file.
    std::vector<QHash<QString, std::optional<QString>>> known(ctx_.job.destinations.size());
    for (const PlannedFile& file : ctx_.job.files) {
        if (!file.sourceURL)
            continue;
        for (size_t di = 0; di < ctx_.job.destinations.size(); ++di) {
            const EngineDestination& d = ctx_.job.destinations[di];
            const auto output = file.outputs.find(d.id);
            if (output == file.outputs.end() || drives_.disconnectedDestinations.contains(d.id))
                continue;
            const QString& path = output->second;
            const auto standardFolder = [&]() -> std::optional<QString> {
                QString folder = PathText::deletingLastComponent(PathText::standardized(path));
                if (d.volumeURL && !isWithin(folder, *d.volumeURL))
                    return std::nullopt;
                return folder;
            };
            // An absolute path whose last part is a plain name has the
            // folder of its written parent: that parent is the key.
            const qsizetype cut = path.lastIndexOf(u'/');
            const QStringView name = cut < 0 ? QStringView() : QStringView(path).mid(cut + 1);
            std::optional<QString> folder;
            if (path.startsWith(u'/') && !name.isEmpty() && name != u"." && name != u"..") {
                const QString parent = path.left(cut);
                auto it = known[di].find(parent);
                if (it == known[di].end())
                    it = known[di].insert(parent, standardFolder());
                folder = *it;
            } else {
                folder = standardFolder();
            }
            if (!folder)
                continue;
            if (seen.insert(*folder).second)
                folders.push_back(*folder);
        }
    }
    if (folders.empty() || ctx_.stopRequested())
        return;
    const QString registry = ctx_.engine->options().runRegistry.isEmpty() ? RunClaims::defaultRegistry()
                                                                          : ctx_.engine->options().runRegistry;
    claims_ = RunClaims::claim(registry, folders);
    if (!claims_) {
        TPLog::journal(QStringLiteral("COPY · temporaries of earlier runs stay: no run registry at ") + registry);
        return;
    }
    for (const QString& folder : folders) {
        if (ctx_.stopRequested())
            return;
        if (claims_->claimedByOther(folder))
            continue;
        const std::vector<QString> temps = LeftoverTemps::find(ctx_.fs, folder);
        if (temps.empty())
            continue;
        // A run that started since the claims were read, and already wrote
        // here, is seen now: it claimed the folder before it wrote.
        claims_->refresh();
        if (claims_->claimedByOther(folder))
            continue;
        const LeftoverTemps::Cleared cleared = LeftoverTemps::remove(ctx_.fs, folder, temps);
        if (!cleared.names.isEmpty())
            TPLog::journal(LeftoverTemps::journalLine(folder, cleared));
    }
}

void RunPreflight::releaseClaims()
{
    claims_.reset();
}

std::vector<std::optional<SourceAttributes>> RunPreflight::takeSourcesAsFound()
{
    return std::exchange(sourcesAsFound_, {});
}

} // namespace tolvane
