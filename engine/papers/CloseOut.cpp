/*
 * Compares a card with the folder it was delivered to and works out which items that folder lacks
 * or holds with other bytes. deliveryFolders() finds the folder for each destination, plan() sorts
 * the card's items against one folder, and apply() narrows the copy job to what the plans ask for,
 * in that order. An item with other bytes gets a free dated name beside the old copy. Folder scans
 * go through walk() and byte comparisons through Judge, which keeps its card reads. stamps() and
 * changedSince() are a separate pair that shows which files changed in between.
 */
#include "papers/CloseOut.h"

#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/XXH64.h"
#include "papers/DeliveryReturn.h"
#include "papers/DrivePapers.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"
#include "papers/PatrolPass.h"
#include "planner/OffloadPlanner.h"

#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace tolvane::CloseOut {

namespace {

// Papers of a delivery lie at most this deep below its folder.
constexpr int paperDepth = 4;
constexpr int paperDeliveries = 40;
// Upper end of n in plan(); an item that finds no free or equal name by then is listed as
// unresolved.
constexpr int datedNamesTried = 9999;

// Stands for no date: signature() starts a bundle's newest date here, and plan() takes an item
// still at this value as undated.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime modifiedOf(const struct stat& st)
{
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec), QTimeZone::utc())
        .addMSecs(st.st_mtim.tv_nsec / 1000000);
}

bool lstatOf(const QString& path, struct stat& st)
{
    return ::lstat(PathText::native(path).constData(), &st) == 0;
}

bool exists(const QString& path)
{
    struct stat st {};
    return lstatOf(path, st);
}

QString joinRel(const QString& rel, const QString& name)
{
    return rel.isEmpty() ? name : rel + u'/' + name;
}

// The extension is lower-cased before the search, so the entries of bundleExtensions() have to be
// lower case and without a dot.
bool isBundleName(const QString& name)
{
    const QString ext = PathText::extension(name).toLower();
    if (ext.isEmpty())
        return false;
    const auto& list = bundleExtensions();
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// What an operating system leaves on a volume and copies still being written:
// never a card's content, never compared. The same things an offload that
// copies hidden files leaves behind.
bool isLeftBySystem(const QString& name, const struct stat& st)
{
    return OffloadPlanner::isOSClutter(name) || (!S_ISDIR(st.st_mode) && TempLaw::isTemp(name));
}

// pass skips an entry and, for a folder, what lies in it; enter takes nothing but queues the
// folder; item and bundle both reach the taker, a bundle as one unit that is not walked into.
enum class Visit { pass, enter, item, bundle };

// Depth first below folder in plain order, links never followed and never
// taken; `visit` says what each entry is.
using Visitor = std::function<Visit(const QString& rel, const QString& name, const struct stat&)>;
using Taker = std::function<void(const QString& rel, bool bundle, const struct stat&)>;

// Paths given out are relative to folder, with the empty string standing for folder itself. The
// files of a folder are taken before those of its subfolders, as these wait on the stack.
void walk(const QString& folder, const Visitor& visit, const Taker& take)
{
    std::vector<QString> stack{QString()};
    while (!stack.empty()) {
        const QString rel = stack.back();
        stack.pop_back();
        const QString here = rel.isEmpty() ? folder : PathText::appending(folder, rel);
        // A folder that cannot be listed contributes nothing, and the walk goes on with the rest.
        auto listed = FolderListing::names(here);
        if (!listed)
            continue;
        QStringList names = *listed;
        std::sort(names.begin(), names.end(), PaperFile::plainLess);
        std::vector<QString> below;
        for (const QString& name : names) {
            const QString path = PathText::appending(here, name);
            struct stat st {};
            if (!lstatOf(path, st) || S_ISLNK(st.st_mode))
                continue;
            const QString itemRel = joinRel(rel, name);
            switch (visit(itemRel, name, st)) {
            case Visit::pass:
                break;
            case Visit::enter:
                below.push_back(itemRel);
                break;
            case Visit::item:
                take(itemRel, false, st);
                break;
            case Visit::bundle:
                take(itemRel, true, st);
                break;
            }
        }
        // Reversed onto the stack so folders are walked in plain order.
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
}

// Plain files inside a bundle, inner path -> size, hidden ones included.
std::map<QString, qint64> bundleFiles(const QString& bundle)
{
    std::map<QString, qint64> files;
    walk(
        bundle,
        [](const QString&, const QString& name, const struct stat& st) {
            if (isLeftBySystem(name, st))
                return Visit::pass;
            if (S_ISDIR(st.st_mode))
                return Visit::enter;
            return S_ISREG(st.st_mode) ? Visit::item : Visit::pass;
        },
        [&](const QString& rel, bool, const struct stat& st) { files[rel] = qint64(st.st_size); });
    return files;
}

// path's place below folder; path is folder joined with a relative path.
QString below(const QString& folder, const QString& path)
{
    // The base is cut off by length, plus one for the slash: /d/Reel is 7 long, so /d/Reel/A/x.mov
    // is cut at 8 and gives A/x.mov. The prefix is not checked, so path must really lie below
    // folder.
    const QString base = PathText::standardized(folder);
    return path.mid(base.endsWith(u'/') ? base.size() : base.size() + 1);
}

const QRegularExpression& datedPattern()
{
    // Tests the shape of the stamp and not the calendar, at the end of a name, with or without a
    // number and an extension after it. It must stay in step with what datedName() builds.
    static const QRegularExpression pattern(QStringLiteral(R"( \(\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\)( \d+)?(\.[^.]+)?$)"));
    return pattern;
}

// Papers of one delivery folder: below it, and in the folder (or the two
// folders, for "Camera Data") above it that a delivery's papers speak for.
KnownTable papersOf(const QString& folder)
{
    std::vector<PatrolWorker::FoundPaper> papers = PatrolWorker::walkPapers(folder, paperDepth, paperDeliveries);
    // For /d/Shoot/Camera Data/A001 the places are /d/Shoot/Camera Data and /d/Shoot.
    QStringList above{PathText::deletingLastComponent(folder)};
    if (PathText::lastComponent(above.front()) == u"Camera Data")
        above.append(PathText::deletingLastComponent(above.front()));
    for (const QString& place : above) {
        if (place.isEmpty() || place == PathText::standardized(folder))
            continue;
        for (const QString& path : DrivePapers::papersIn(place)) {
            if (auto found = PatrolWorker::foundPaper(path))
                papers.push_back(std::move(*found));
        }
    }
    return PatrolWorker::knownFrom(folder, std::move(papers));
}

// Decides whether a card item and an item in the delivery folder hold the
// same bytes. Both sides are read through the patrol's one safe reader: the
// card file is hashed, the hash the papers recorded for the drive's path (if
// any) must agree, and the drive's copy is read back against that hash.
class Judge {
public:
    // stopped says nothing about the bytes; the caller has to end its work instead of treating the
    // item as changed.
    enum class Verdict { same, different, stopped };

    Judge(const QString& cardRoot, const QString& folder, const KnownTable& papers,
          const PatrolWorker::KeepGoing& keepGoing)
        : cardRoot_(cardRoot), folder_(folder), card_(cardRoot, QString(), 0, keepGoing, {}),
          drive_(folder, QString(), 0, keepGoing, {})
    {
        // Keys are in NFC because papers and drive can spell one name in two Unicode forms;
        // sameFile() looks them up the same way.
        for (const auto& [path, line] : papers)
            papers_[TextRules::nfc(path)] = line;
    }

    // rel is the item's place on the card and driveRel its place in the delivery folder; they
    // differ for dated names. Size and file count are compared first, so items that differ there
    // are never read.
    Verdict compare(const QString& rel, const QString& driveRel, bool bundle)
    {
        const auto cardPath = PathText::safeJoin(cardRoot_, rel);
        const auto drivePath = PathText::safeJoin(folder_, driveRel);
        if (!cardPath || !drivePath)
            return Verdict::different;
        const auto mine = signature(*cardPath, bundle);
        const auto theirs = signature(*drivePath, bundle);
        if (!mine || !theirs || mine->size != theirs->size || mine->count != theirs->count)
            return Verdict::different;
        if (!bundle)
            return sameFile(rel, driveRel);
        // Each file of the card's bundle must match at the same inner path. As the counts are
        // equal by now and both sides are filtered alike, this also rules out extra files on the
        // drive. Two empty bundles are the same without a read.
        for (const auto& [inner, size] : bundleFiles(*cardPath)) {
            const Verdict v = sameFile(rel + u'/' + inner, driveRel + u'/' + inner);
            if (v != Verdict::same)
                return v;
        }
        return Verdict::same;
    }

private:
    Verdict sameFile(const QString& rel, const QString& driveRel)
    {
        // The card file is read once and its hash reused when plan() tries further dated names for
        // it.
        auto known = cardReads_.find(rel);
        if (known == cardReads_.end())
            known = cardReads_.emplace(rel, card_.read(rel)).first;
        const PatrolPass::Read& mine = known->second;
        using End = PatrolPass::Read::End;
        // A card file that is gone ends the comparison like a stop, so it is not mistaken for one
        // with other bytes.
        if (mine.end == End::stopped || mine.end == End::gone)
            return Verdict::stopped;
        if (mine.end != End::hashed)
            return Verdict::different; // not comparable: copied beside, so the run itself proves it

        const QString hash = XXH64::hex(mine.xxh);
        // A paper that disagrees settles it without reading the drive; with no paper for the path,
        // the read alone decides.
        if (const auto paper = papers_.find(TextRules::nfc(driveRel)); paper != papers_.end()) {
            if (paper->second.size != mine.size || paper->second.hash.toLower() != hash)
                return Verdict::different;
        }
        // The drive's copy is checked against the card's size and hash, and back() is then the
        // check that take() has just added. On a stop the list is not consulted.
        if (drive_.take(MHLLine{driveRel, mine.size, hash}) == PatrolPass::Step::stop)
            return Verdict::stopped;
        return drive_.outcome().checks.back().result == PatrolCheck::Result::ok ? Verdict::same : Verdict::different;
    }

    QString cardRoot_;
    QString folder_;
    PatrolPass card_;
    PatrolPass drive_;
    std::map<QString, MHLLine> papers_;
    std::map<QString, PatrolPass::Read> cardReads_;
};

} // namespace

const std::vector<QString>& bundleExtensions()
{
    static const std::vector<QString> list = {
        QStringLiteral("fcpbundle"), QStringLiteral("fcpxmld"),  QStringLiteral("imovielibrary"),
        QStringLiteral("photoslibrary"), QStringLiteral("aplibrary"), QStringLiteral("logicx"),
        QStringLiteral("band"),      QStringLiteral("lrdata"),   QStringLiteral("rtfd"),
        QStringLiteral("app"),       QStringLiteral("bundle"),   QStringLiteral("pages"),
        QStringLiteral("numbers"),   QStringLiteral("key")};
    return list;
}

bool isOwnPaper(const QString& rel)
{
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    if (std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(u'.'); }))
        return true;
    if (parts.front() == u"Reports" || parts.front() == u"ascmhl")
        return true;
    const QString& name = parts.back();
    return TempLaw::isTemp(name) || name == u"Tolvane Manifest.txt" || name == u"Tolvane Map.json"
           || name.endsWith(QLatin1String(" Receipt.txt")) || name.startsWith(QLatin1String("Tolvane Receipt"))
           || name.toLower().endsWith(QLatin1String(".mhl"));
}

QString datedName(const QString& rel, const QDateTime& date, int n, const QTimeZone& zone)
{
    const QString folder = PathText::deletingLastComponent(rel);
    const QString name = PathText::lastComponent(rel);
    const QString ext = PathText::extension(name);
    const QString base = ext.isEmpty() ? name : PathText::deletingExtension(name);
    QString stamp = u'(' + date.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH.mm")) + u')';
    // The first name carries the stamp alone and later ones a number: CLIP/A.MOV becomes "CLIP/A
    // (stamp).MOV" for n 1 and "CLIP/A (stamp) 2.MOV" for n 2. Both go before the extension, so
    // the file keeps its type.
    if (n >= 2)
        stamp += u' ' + QString::number(n);
    const QString dated = base + u' ' + stamp + (ext.isEmpty() ? QString() : u'.' + ext);
    return folder.isEmpty() ? dated : folder + u'/' + dated;
}

bool isDatedName(const QString& name)
{
    return datedPattern().match(name).hasMatch();
}

std::optional<QString> relativePath(const QString& item, const QString& base)
{
    const QString path = PathText::standardized(item);
    // The base may be reached through a link, so its resolved form is tried first and the written
    // one after it.
    for (const QString& b : {PathText::resolvingSymlinks(base), PathText::standardized(base)}) {
        if (b.isEmpty())
            continue;
        // The closing slash keeps /card from matching /card2/A.MOV; the base itself has no
        // relative path and gives nullopt.
        const QString prefix = b.endsWith(u'/') ? b : b + u'/';
        if (path.startsWith(prefix) && path.size() > prefix.size())
            return path.mid(prefix.size());
    }
    return std::nullopt;
}

std::map<QString, bool> inventory(const QString& folder)
{
    // The delivery folder's side leaves out hidden names and own papers. The value is true for a
    // bundle, which is listed as one item.
    std::map<QString, bool> items;
    walk(
        folder,
        [](const QString& rel, const QString& name, const struct stat& st) {
            if (name.startsWith(u'.') || isOwnPaper(rel))
                return Visit::pass;
            if (S_ISDIR(st.st_mode))
                return isBundleName(name) ? Visit::bundle : Visit::enter;
            return S_ISREG(st.st_mode) ? Visit::item : Visit::pass;
        },
        [&](const QString& rel, bool bundle, const struct stat&) { items[rel] = bundle; });
    return items;
}

std::map<QString, bool> cardInventory(const QString& cardRoot)
{
    // The card's side keeps hidden files, unlike inventory(), so that they are judged and copied
    // like the rest.
    std::map<QString, bool> items;
    walk(
        cardRoot,
        [](const QString&, const QString& name, const struct stat& st) {
            if (isLeftBySystem(name, st))
                return Visit::pass;
            if (S_ISDIR(st.st_mode))
                return isBundleName(name) ? Visit::bundle : Visit::enter;
            return S_ISREG(st.st_mode) ? Visit::item : Visit::pass;
        },
        [&](const QString& rel, bool bundle, const struct stat&) { items[rel] = bundle; });
    return items;
}

std::optional<Signature> signature(const QString& item, bool bundle)
{
    struct stat st {};
    if (!lstatOf(item, st))
        return std::nullopt;
    // The flag has to fit what is on disk: a folder where a file is expected, or the reverse,
    // gives nullopt, which compare() takes as different.
    if (!bundle) {
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        return Signature{qint64(st.st_size), 1, modifiedOf(st)};
    }
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;
    // Sums the sizes, counts the files and keeps the newest date; an empty bundle stays at 0, 0
    // and the distant past.
    Signature sig{0, 0, distantPast()};
    walk(
        item,
        [](const QString&, const QString& name, const struct stat& s) {
            if (isLeftBySystem(name, s))
                return Visit::pass;
            if (S_ISDIR(s.st_mode))
                return Visit::enter;
            return S_ISREG(s.st_mode) ? Visit::item : Visit::pass;
        },
        [&](const QString&, bool, const struct stat& s) {
            sig.size += qint64(s.st_size);
            ++sig.count;
            sig.modified = std::max(sig.modified, modifiedOf(s));
        });
    return sig;
}

bool sameContent(const QString& first, const QString& second, bool bundle)
{
    // Without papers the bytes alone decide. False also covers a read that was stopped, so it does
    // not prove a difference.
    Judge judge(PathText::deletingLastComponent(first), PathText::deletingLastComponent(second), KnownTable{}, {});
    return judge.compare(PathText::lastComponent(first), PathText::lastComponent(second), bundle)
           == Judge::Verdict::same;
}

std::map<QUuid, QString> deliveryFolders(const CopyJob& job, const QString& label)
{
    std::vector<DeliveryReturn::CardFile> cardFiles;
    cardFiles.reserve(job.files.size());
    for (const PlannedFile& f : job.files)
        cardFiles.push_back(DeliveryReturn::CardFile{f.original, f.sizeBytes});

    std::map<QUuid, QString> folders;
    for (const EngineDestination& d : job.destinations) {
        const auto output = std::find_if(job.files.begin(), job.files.end(),
                                         [&](const PlannedFile& f) { return f.outputs.contains(d.id); });
        if (output == job.files.end())
            continue;
        const auto located = DeliveryReturn::locateReelFolder(output->outputs.at(d.id), label);
        if (!located)
            continue;
        const auto match = DeliveryReturn::findMatch(located->root, cardFiles);
        // Two or more matching folders leave it open which one is meant, so the destination is
        // left out of the result, as it is after the other failed steps.
        if (!match || match->folders.size() != 1)
            continue;
        const QString& folder = match->folders.front();
        // The folder comes from papers: it must stay inside the root, be a
        // real folder there and belong to this card's reel.
        if (!PaperPath::isSafeRelative(folder))
            continue;
        const auto joined = PathText::safeJoin(located->root, folder);
        if (!joined)
            continue;
        // Locating the reel again from the joined path must lead back to the same folder; lstat
        // then refuses a link in its place.
        const auto reel = DeliveryReturn::locateReelFolder(*joined, label);
        struct stat st {};
        if (!reel || reel->folder != folder || !lstatOf(*joined, st) || !S_ISDIR(st.st_mode))
            continue;
        folders[d.id] = *joined;
    }
    return folders;
}

Plan plan(const QString& cardRoot, const QString& deliveryFolder, const PatrolWorker::KeepGoing& keepGoing,
          const QTimeZone& zone)
{
    Plan p;
    const std::map<QString, bool> card = cardInventory(cardRoot);
    Judge judge(cardRoot, deliveryFolder, papersOf(deliveryFolder), keepGoing);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    for (const auto& [rel, bundle] : card) {
        // A folder on the way that leads out of the delivery folder leaves no
        // place for the item on this drive. An entry of the item's own name
        // that leads out is no delivered file: the take goes beside it.
        // A drive written elsewhere may hold the name in its other Unicode
        // form; the copy found under either form is the one compared, and a
        // new version goes beside it.
        const auto target = PaperPath::join(deliveryFolder, rel);
        const QString driveRel = target ? below(deliveryFolder, *target) : rel;
        const QString parent = PathText::deletingLastComponent(rel);
        // Without a target, an item is refused if its parent folder cannot be joined either. If
        // the parent is fine, or the item lies at the top, it goes on to a dated name.
        if (!target && !parent.isEmpty()) {
            if (const auto room = PathText::safeJoin(deliveryFolder, parent); !room) {
                p.refused.push_back(Refusal{rel, room.error().message});
                continue;
            }
        }
        const auto sig = signature(PathText::appending(cardRoot, rel), bundle);
        if (target && !exists(*target)) {
            p.missing.push_back(rel);
            p.bytesToCopy += sig ? sig->size : 0;
            continue;
        }
        Judge::Verdict verdict = target ? judge.compare(rel, driveRel, bundle) : Judge::Verdict::different;
        if (verdict == Judge::Verdict::same) {
            p.identical.push_back(rel);
            continue;
        }
        // Other bytes, or bytes that could not be compared: a new version
        // beside the old copy, which is never touched. An item the card
        // cannot give a date for is dated now.
        const QDateTime date = sig && sig->modified != distantPast() ? sig->modified : now;
        bool placed = false;
        // If A.MOV differs and "A (stamp).MOV" exists with other bytes too, n 2 is tried and, if
        // free, planned. The loop ends at a free name, at equal bytes or at a stop; a stop from
        // the first comparison keeps it from starting.
        for (int n = 1; n <= datedNamesTried && verdict != Judge::Verdict::stopped; ++n) {
            const QString dated = datedName(driveRel, date, n, zone);
            const auto candidate = PathText::safeJoin(deliveryFolder, dated);
            if (!candidate)
                continue;
            if (!exists(*candidate)) {
                p.versions.push_back(NewVersion{rel, dated});
                p.bytesToCopy += sig ? sig->size : 0;
                placed = true;
                break;
            }
            verdict = judge.compare(rel, dated, bundle);
            if (verdict == Judge::Verdict::same) {
                p.identical.push_back(rel); // an earlier close-out already holds these bytes
                placed = true;
                break;
            }
        }
        // The plan returned here is partial and lacks the extras; apply() skips it by its flag.
        if (verdict == Judge::Verdict::stopped) {
            p.stopped = true;
            return p;
        }
        if (!placed)
            p.unresolved.push_back(rel);
    }

    struct stat st {};
    // Extras are delivered items the card does not have. Names are compared in NFC, and dated
    // names are left out, since that is how plan() names versions kept beside an item.
    if (lstatOf(deliveryFolder, st) && S_ISDIR(st.st_mode)) {
        QSet<QString> onCard;
        for (const auto& [rel, bundle] : card)
            onCard.insert(TextRules::nfc(rel));
        for (const auto& [rel, bundle] : inventory(deliveryFolder)) {
            if (!onCard.contains(TextRules::nfc(rel)) && !isDatedName(PathText::lastComponent(rel)))
                p.extras.push_back(rel);
        }
    }
    return p;
}

CopyJob apply(const std::map<QUuid, Plan>& plans, const std::map<QUuid, QString>& folders, const CopyJob& job,
              const QString& cardRoot)
{
    struct Aims {
        QSet<QString> missing;
        std::map<QString, QString> versions;
    };
    std::map<QUuid, Aims> aims;
    for (const auto& [id, plan] : plans) {
        if (plan.stopped)
            continue; // an unfinished plan aims nowhere
        // A finished plan gets an entry even when it asks for nothing, and that entry is what
        // keeps its destination in the job below.
        Aims& a = aims[id];
        a.missing = QSet<QString>(plan.missing.begin(), plan.missing.end());
        for (const NewVersion& v : plan.versions)
            a.versions.try_emplace(v.rel, v.datedRel);
    }

    std::vector<PlannedFile> files;
    for (const PlannedFile& file : job.files) {
        if (!file.sourceURL)
            continue;
        const auto rel = relativePath(*file.sourceURL, cardRoot);
        if (!rel)
            continue;
        // rel itself last: the shortest enclosing item decides first.
        QStringList keys;
        // A bundle is planned as one item while the job can list its files. For A/B.fcpbundle/x
        // the keys are A, A/B.fcpbundle and the whole path, and the second finds the plan's entry.
        const QStringList parts = rel->split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i <= parts.size(); ++i)
            keys.append(parts.mid(0, i).join(u'/'));

        std::map<QUuid, QString> outputs;
        for (const auto& [id, url] : file.outputs) {
            const auto folder = folders.find(id);
            const auto a = aims.find(id);
            if (folder == folders.end() || a == aims.end())
                continue;
            const QSet<QString>& missing = a->second.missing;
            if (std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return missing.contains(k); })) {
                outputs[id] = PathText::appending(folder->second, *rel);
                continue;
            }
            for (const QString& key : keys) {
                const auto v = a->second.versions.find(key);
                if (v == a->second.versions.end())
                    continue;
                // The enclosing item gets the dated name and the rest is appended: key B.fcpbundle
                // with rel B.fcpbundle/x gives "B (stamp).fcpbundle/x". For a plain file the key
                // is the whole path and the rest is empty.
                outputs[id] = PathText::appending(folder->second, v->second + rel->mid(key.size()));
                break;
            }
        }
        if (outputs.empty())
            continue;
        PlannedFile kept = file;
        kept.outputs = std::move(outputs);
        files.push_back(std::move(kept));
    }

    std::vector<EngineDestination> destinations;
    for (const EngineDestination& d : job.destinations) {
        if (aims.contains(d.id))
            destinations.push_back(d);
    }
    CopyJob out(std::move(files), std::move(destinations), job.doubleCheck);
    // The constructor takes three parts; these settings are carried over by hand, so a new one
    // that must survive has to be added here.
    out.deliveryHash = job.deliveryHash;
    out.mhlManifest = job.mhlManifest;
    out.ascManifest = job.ascManifest;
    out.cardFolderSuffix = job.cardFolderSuffix;
    out.census = job.census;
    return out;
}

std::map<QString, FileStamp> stamps(const QString& folder)
{
    std::map<QString, FileStamp> out;
    if (!exists(folder))
        return out;
    walk(
        folder,
        [](const QString& rel, const QString& name, const struct stat& st) {
            // Own papers are left out, so writing a report or manifest does not show up as a
            // change.
            if (name.startsWith(u'.') || isOwnPaper(rel))
                return Visit::pass;
            if (S_ISDIR(st.st_mode))
                return Visit::enter; // files inside bundles are stamped one by one
            return S_ISREG(st.st_mode) ? Visit::item : Visit::pass;
        },
        [&](const QString& rel, bool, const struct stat& st) {
            out[rel] = FileStamp{qint64(st.st_size), modifiedOf(st)};
        });
    return out;
}

std::vector<QString> changedSince(const std::map<QString, FileStamp>& before, const QString& folder)
{
    const std::map<QString, FileStamp> now = stamps(folder);
    std::vector<QString> changed;
    // Goes through the earlier files alone, so new ones are not reported; a vanished file counts
    // as changed, and with the folder gone all of them do.
    for (const auto& [rel, stamp] : before) {
        const auto it = now.find(rel);
        // A time shift of exactly 1000 ms still passes as unchanged, 1001 ms does not.
        if (it == now.end() || it->second.size != stamp.size
            || std::abs(stamp.modified.msecsTo(it->second.modified)) > 1000)
            changed.push_back(rel);
    }
    return changed;
}

} // namespace tolvane::CloseOut
