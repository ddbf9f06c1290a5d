/*
 * Works out what the history knows of the card on the deck and hands it back through the public
 * fields and the changed callback. On the deck thread, start() resets the fields, swaps in a fresh
 * cancel flag and sends run() to the background, which measures the read speed, looks for an
 * unfinished run and, only if there is none, recalls footage copied before. Background work never
 * writes the fields itself: it posts to the main queue, and each posted step first checks that its
 * card is still the one on the deck. Recall results must also carry the current flag and a token
 * newer than the last one shown. Naming dates and the capture tag go to the renamer along the same
 * route.
 */
#include "app/intake/CardHistoryCheck.h"

#include "app/intake/ClipOrders.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "foundation/XXH64.h"
#include "history/FileLedger.h"
#include "history/FootagePrint.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"
#include "papers/PatrolPass.h"
#include "records/ResumeFromPapers.h"
#include "recognition/CaptureTime.h"
#include "scan/SourceScan.h"

#include <QElapsedTimer>
#include <QLocale>

#include <sys/stat.h>

namespace tolvane::app {

// One sequence for the whole process, so tokens from different checks can be compared with each
// other.
GreetingSeq& GreetingSeq::shared()
{
    static GreetingSeq seq;
    return seq;
}

// Called on background threads while draw() runs on the deck's, hence the lock. The first token is
// 1, above the initial drawn_ of 0, so the first result can pass.
qint64 GreetingSeq::issue()
{
    std::lock_guard guard(lock_);
    return ++issued_;
}

// Accepts a token only if it is higher than the last one accepted, and remembers it. If 6 was
// drawn first, a late 5 is refused, and so is a second 6.
bool GreetingSeq::draw(qint64 token)
{
    std::lock_guard guard(lock_);
    if (drawn_ >= token)
        return false;
    drawn_ = token;
    return true;
}

namespace {

// These words are also the keys refreshCaptureTag() counts by. A word missing from its order list
// would be counted but could never become the tag.
QString captureTagWord(CaptureSource source)
{
    switch (source) {
    case CaptureSource::exif: return QStringLiteral("EXIF");
    case CaptureSource::clipXML: return QStringLiteral("XML");
    case CaptureSource::container: return QStringLiteral("CLIP");
    case CaptureSource::bext: return QStringLiteral("BWF");
    case CaptureSource::fileTime: return QStringLiteral("FILE");
    }
    return QStringLiteral("FILE");
}

// A card file read whole for the recall's confirmations: a plain file only,
// opened without following a link or waiting on a pipe.
std::optional<QString> wholeCardFileHash(const QString& path, const std::function<bool()>& keepGoing)
{
    PatrolPass pass(PathText::deletingLastComponent(path), QString(), 0, keepGoing, {});
    const PatrolPass::Read got = pass.read(PathText::lastComponent(path));
    // Any other end, a read stopped by keepGoing among them, yields no hash, so a partial read is
    // never taken for the whole file.
    if (got.end != PatrolPass::Read::End::hashed)
        return std::nullopt;
    return XXH64::hex(got.xxh);
}

// The C locale keeps the month in English whatever language the machine runs in; the day is the
// local one.
QString dayWord(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("MMM d"));
}

} // namespace

// Each entry is a function called while a check runs, so Ledger::entries() is asked for anew at
// every identity lookup instead of being held from construction.
CardHistoryCheck::Services CardHistoryCheck::Services::system()
{
    Services s;
    s.bench = [](const QStringList& files, const std::function<bool()>& keepGoing, const std::function<void(qint64)>& progress) {
        return CardReadBench::measure(files, 268435456, 6.0, true, keepGoing, progress);
    };
    s.identity = [](const SourceCard& card, const QString& kindWord) {
        return Ledger::mediaIdentity(&card, kindWord, Ledger::entries(), standardProbeTools());
    };
    s.openRun = [](const QString& key) { return CardIndex::openRun(key); };
    s.candidates = [](const std::vector<qint64>& sizes) { return Ledger::store().footageCandidates(sizes); };
    s.printQP2 = [](const QString& path) { return FootagePrint::quickPrint(path, QStringLiteral("qp2")); };
    s.printQP1 = [](const QString& path) { return FootagePrint::quickPrint(path, QStringLiteral("qp1")); };
    s.wholeHash = wholeCardFileHash;
    s.captureSource = [](const QString& path) -> std::optional<QString> {
        const auto stamp = CaptureTime::stamp(path);
        if (!stamp)
            return std::nullopt;
        return captureTagWord(stamp->source);
    };
    return s;
}

// The card is held by reference, not copied: stillShows() must see the deck's card change under a
// running check. The caller's optional therefore has to outlive this object.
CardHistoryCheck::CardHistoryCheck(const std::optional<SourceCard>& card, RenamerModel& renamer, UserDefaults& settings,
                                   MainQueue& main, Background& background, GlassNotices& notices, Journal& journal,
                                   Services services)
    : card_(card), renamer_(renamer), settings_(settings), main_(main), background_(background), notices_(notices),
      journal_(journal), services_(std::move(services))
{
}

void CardHistoryCheck::told()
{
    if (changed)
        changed();
}

// Without a volume id the name stands in, so two such cards of the same name share one key.
QString CardHistoryCheck::speedKey(const SourceCard& card)
{
    return QStringLiteral("CARD:") + (card.cardID ? *card.cardID : card.name);
}

// The room is 52 less the 12 characters of "INTERRUPTED ", which leaves 40. "MAR 4 · 2:15 PM → "
// takes 18, so a drive name may have 22 characters; a longer one keeps 21 and gets the ellipsis.
// At least 3 characters of the name stay, even when a very long time text then pushes the line
// past 40.
QString CardHistoryCheck::interruptedRunLine(const QString& timeText, const QString& destination)
{
    const qsizetype room = 52 - QStringLiteral("INTERRUPTED ").size();
    const QString head = timeText.toUpper() + QStringLiteral(" → ");
    QString dest = destination.toUpper();
    if (head.size() + dest.size() > room)
        dest = dest.left(std::max<qsizetype>(3, room - head.size() - 1)) + QStringLiteral("…");
    return head + dest;
}

// Tries the path recorded at the scan, then the part below the root, then the bare file name. The
// root must come in with its links already resolved, as cardFiles() passes it, because it is
// compared with a resolved path.
QString CardHistoryCheck::cardRelativePath(const QString& path, const SourceCard& card, const std::optional<QString>& root)
{
    if (const auto it = card.sourceRels.find(path); it != card.sourceRels.end())
        return it->second;
    if (root) {
        const QString resolved = PathText::resolvingSymlinks(path);
        // The added slash keeps a root /Volumes/A1 from matching /Volumes/A10/x.mov; the extra 1
        // in mid() drops that slash from the result.
        if (resolved.startsWith(*root + u'/'))
            return resolved.mid(root->size() + 1);
    }
    return PathText::lastComponent(path);
}

// The walked list already holds sizes and relative paths, so it is used as it is. Only a card
// without one has its clips examined file by file.
std::vector<FootageRecall::CardFile> CardHistoryCheck::cardFiles(const SourceCard& card)
{
    std::vector<FootageRecall::CardFile> files;
    if (!card.walked.empty()) {
        for (const WalkedFile& f : card.walked)
            files.push_back({f.rel, f.url, f.size, f.date});
        return files;
    }
    const std::optional<QString> root =
        card.rootURL ? std::optional<QString>(PathText::resolvingSymlinks(*card.rootURL)) : std::nullopt;
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        for (const MediaClip& clip : *list) {
            if (!clip.sourceURL)
                continue;
            struct stat st {};
            // A file that cannot be examined stays in the list with size -1, distinct from an
            // empty file's 0.
            const qint64 bytes = ::stat(PathText::native(*clip.sourceURL).constData(), &st) == 0 ? qint64(st.st_size) : -1;
            files.push_back({cardRelativePath(*clip.sourceURL, card, root), *clip.sourceURL, bytes, clip.date});
        }
    return files;
}

bool CardHistoryCheck::stillShows(const QUuid& cardID) const
{
    return card_ && card_->id == cardID;
}

// Only raises the flag; the background work notices it when it next asks keepGoing.
void CardHistoryCheck::cancel()
{
    historyCheck_->cancel();
}

// The old flag is cancelled before a new one replaces it. The new pointer matters as much as the
// cancelling, since showCardHistory() compares flags to tell an older check of the same card from
// the current one.
void CardHistoryCheck::start(const QString& kindWord)
{
    cardIdentity.reset();
    cardHistoryLine.reset();
    cardHistoryKey = QStringLiteral("COPIED");
    cardHistoryAlarm = false;
    insertReadBenching = false;
    insertReadMBs.reset();
    insertReadSustained = false;
    insertFingerprints.clear();
    historyCheck_->cancel();
    historyCheck_ = ScanFlag::make();
    if (!card_) {
        told();
        return;
    }
    insertReadBenching = true;
    told();
    // The background needs a card that cannot change while it reads, so it gets a shared constant
    // copy and never card_ itself. The key is taken from card_ because the local pointer is moved
    // into the same lambda.
    std::shared_ptr<const SourceCard> card = sharedCard ? sharedCard() : nullptr;
    if (!card || card->id != card_->id)
        card = std::make_shared<const SourceCard>(*card_);
    background_.start([this, card = std::move(card), flag = historyCheck_, key = speedKey(*card_), kindWord] {
        run(card, flag, key, kindWord);
    });
}

// Runs on a background thread. The bench comes first and its result is posted at once, so the
// speed does not wait for the history lookups.
void CardHistoryCheck::run(const std::shared_ptr<const SourceCard>& shared, ScanFlagPtr flag, QString key,
                           QString kindWord)
{
    const SourceCard& card = *shared;
    const QUuid cardID = card.id;
    const auto keepGoing = [flag] { return !flag->cancelled(); };

    // The insertion read bench, largest files first.
    const auto reading = services_.bench(ClipOrders::largestFirst(card), keepGoing, [this, cardID, key](qint64 mbs) {
        main_.post([this, cardID, key, mbs] {
            if (stillShows(cardID) && showSpeedNote)
                showSpeedNote(mbs, QStringLiteral("CARD"), false, key);
        });
    });
    main_.post([this, cardID, key, reading] {
        if (!stillShows(cardID))
            return;
        // A bench without a reading clears the speed, the sustained mark and the fingerprints, yet
        // still ends the benching state below.
        insertReadMBs = reading ? std::optional<double>(reading->mbs) : std::nullopt;
        insertReadSustained = reading && reading->sustained;
        insertFingerprints = reading ? reading->fingerprints : std::map<QString, QString>{};
        // The final figure is sent with hold set, unlike the passing ones above, and rounded: 87.6
        // shows as 88. A zero is not shown.
        if (reading && reading->mbs > 0 && showSpeedNote)
            showSpeedNote(qint64(std::llround(reading->mbs)), QStringLiteral("CARD"), true, key);
        insertReadBenching = false;
        told();
    });

    // The identity and a run of this card that never finished.
    const LedgerMediaIdentity identity = services_.identity(card, kindWord);
    // The first identity key with an open run decides, and the return below skips the recall
    // altogether: an interrupted run takes the place of the copied-before line.
    for (const QString& k : identity.identityKeys()) {
        const auto open = services_.openRun(k);
        if (!open)
            continue;
        const QString time = QLocale::c().toString(open->started.toLocalTime(), QStringLiteral("MMM d · h:mm AP"));
        const QString line = interruptedRunLine(time, open->destinations.empty() ? QStringLiteral("—") : open->destinations.front());
        // Looked up under the key stored with the run, which need not be the key that found it.
        const auto date = storedNamingDate(open->mediaKey);
        main_.post([this, cardID, identity, line, date] {
            if (!stillShows(cardID))
                return;
            cardIdentity = identity;
            cardHistoryLine = line;
            cardHistoryKey = QStringLiteral("INTERRUPTED");
            if (date)
                restoreNamingDate(*date, cardID);
            told();
        });
        return;
    }

    // Footage copied before.
    const std::vector<FootageRecall::CardFile> files = cardFiles(card);
    // Posted ahead of the recall, so the naming date does not wait for file reads.
    if (const auto date = storedNamingDate(identity.mediaKey))
        main_.post([this, cardID, date = *date] { restoreNamingDate(date, cardID); });
    std::vector<qint64> sizes;
    sizes.reserve(files.size());
    for (const auto& f : files)
        sizes.push_back(f.bytes);
    FootageRecall::Inputs in;
    in.files = files;
    in.candidates = services_.candidates(sizes);
    in.skipSidecars = card.isCameraMedia;
    in.confirmLimit = 13;
    in.printQP2 = services_.printQP2;
    in.printQP1 = services_.printQP1;
    in.wholeHash = services_.wholeHash;
    in.confirmBudget = 10;
    in.printBudget = 20;
    in.keepGoing = keepGoing;
    // Progress words are thinned to one every quarter second.
    auto since = std::make_shared<QElapsedTimer>();
    in.progress = [this, since, cardID, flag, identity, cardKey = card.cardID](const FootageRecall::Result& partial) {
        // The timer is not valid until first started, so the first partial result passes at once.
        // The final result below does not go through this check.
        if (since->isValid() && since->elapsed() <= 250)
            return;
        since->start();
        const auto words = FootageRecall::speech(partial, cardKey, dayWord);
        const qint64 token = GreetingSeq::shared().issue();
        main_.post([this, cardID, flag, token, identity, words] { showCardHistory(cardID, flag, token, identity, words); });
    };
    const FootageRecall::Result result = FootageRecall::recall(in);
    const auto words = FootageRecall::speech(result, card.cardID, dayWord);
    // Written even if a newer check has begun meanwhile; the post after it is then dropped by
    // showCardHistory().
    journal_.line(FootageRecall::journalLine(result, words) + QStringLiteral(" · key=") + identity.mediaKey);
    const qint64 token = GreetingSeq::shared().issue();
    main_.post([this, cardID, flag, token, identity, words] { showCardHistory(cardID, flag, token, identity, words); });
}

void CardHistoryCheck::showCardHistory(const QUuid& cardID, const ScanFlagPtr& flag, qint64 token,
                                       const LedgerMediaIdentity& identity,
                                       const std::optional<FootageRecall::Speech>& speech)
{
    // The draw comes last because it changes the sequence. Were a stale result to draw 9 before
    // being turned away, the current check's 8 arriving after it would be refused.
    if (!stillShows(cardID) || historyCheck_ != flag || !GreetingSeq::shared().draw(token))
        return;
    cardIdentity = identity;
    // No speech means nothing to say: the line is emptied and the key and alarm return to their
    // resting values, clearing what an earlier partial result showed.
    cardHistoryLine = speech ? std::optional<QString>(speech->line) : std::nullopt;
    cardHistoryKey = speech ? speech->key : QStringLiteral("COPIED");
    cardHistoryAlarm = speech && speech->alarm;
    told();
}

std::optional<QDateTime> CardHistoryCheck::storedNamingDate(const QString& mediaKey) const
{
    if (mediaKey.isEmpty())
        return std::nullopt;
    return settings_.date(QStringLiteral("resume.namingDate.") + mediaKey);
}

namespace {
QString namingDateWords(const QDate& day)
{
    return QStringLiteral("NAMING DATE ") + QLocale().toString(day, QStringLiteral("MMM d")).toUpper();
}
} // namespace

void CardHistoryCheck::restoreNamingDate(const QDateTime& date, const QUuid& cardID)
{
    // The drive's own papers tell the stopped run's day; a date stored on
    // this machine (lost by CLEAR ALL, absent on another machine, or left
    // by a later launch elsewhere) does not overrule them.
    if (!stillShows(cardID) || dayFromPapers_ == cardID)
        return;
    // Compares local calendar days, not times: 08:10 and 23:50 of one day count as equal, so the
    // renamer's date stays and no notice appears.
    if (date.toLocalTime().date() == renamer_.date().toLocalTime().date())
        return;
    renamer_.setDate(date);
    notices_.post(namingDateWords(date.toLocalTime().date()), Tone::amber(), 4.0);
    told();
}

void CardHistoryCheck::takeUpStoppedRunNames(const ManifestWriter::Naming& names, const QUuid& cardID,
                                             const QString& drive)
{
    if (!stillShows(cardID))
        return;
    // Set before the early return below, so a stored date is kept out even when there was nothing
    // left to take up from the papers.
    if (names.day)
        dayFromPapers_ = cardID;
    const ManifestWriter::Naming taken = ResumeFromPapers::takeUpNames(renamer_, names);
    if (taken == ManifestWriter::Naming{})
        return;
    journal_.line(QStringLiteral("RESUME · the stopped run on %1 is named %2 — the deck takes its names up again")
                      .arg(drive, ManifestWriter::namingText(names)));
    // The notice names only what was taken up, while the journal line gives all the names the
    // papers tell.
    QStringList words;
    if (taken.letter)
        words << QStringLiteral("REEL ") + RenamerModel::letterKey(*taken.letter);
    if (taken.day)
        words << namingDateWords(*taken.day);
    // Reached when something was taken but neither a letter nor a day, so the notice still has
    // words.
    if (words.isEmpty())
        words << QStringLiteral("JOB NAMES OF THE STOPPED RUN");
    notices_.post(words.join(QStringLiteral(" · ")), Tone::amber(), 4.0);
    told();
}

void CardHistoryCheck::refreshCaptureTag()
{
    // No card, or a card with no sample files, clears the tag right here without a background job.
    const QStringList sample = card_ ? ClipOrders::captureSample(*card_) : QStringList();
    if (sample.isEmpty()) {
        renamer_.setCaptureTag(QString());
        renamer_.setCaptureTagCaution(false);
        told();
        return;
    }
    background_.start([this, cardID = card_->id, sample, captureSource = services_.captureSource] {
        // Sources in a fixed order, so a tie always goes the same way.
        static const QStringList order{QStringLiteral("EXIF"), QStringLiteral("XML"), QStringLiteral("CLIP"),
                                       QStringLiteral("BWF"), QStringLiteral("FILE")};
        std::map<QString, int> counts;
        for (const QString& path : sample)
            if (const auto source = captureSource(path))
                ++counts[*source];
        // Caution is raised only when no sampled file gave a source. FILE won by counting, say
        // five files with only file times, shows the same word without caution.
        QString tag = QStringLiteral("FILE");
        bool caution = counts.empty();
        int best = 0;
        // Only a strictly higher count replaces the leader: with EXIF 3 and XML 3, EXIF stays
        // because it comes first in the order.
        for (const QString& source : order)
            if (const auto it = counts.find(source); it != counts.end() && it->second > best) {
                best = it->second;
                tag = source;
            }
        main_.post([this, cardID, tag, caution] {
            if (!stillShows(cardID))
                return;
            renamer_.setCaptureTag(tag);
            renamer_.setCaptureTagCaution(caution);
            told();
        });
    });
}

} // namespace tolvane::app
