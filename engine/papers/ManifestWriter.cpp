/*
 * Composes the live offload manifest, writes it to each drive and reads it back to tell where a
 * run stood. Text goes out through composeHead, fileLine and compose, and parse takes the same
 * text apart, so the labels, separators and heading lines must change on both sides together.
 * Names are chosen first, and a file already there is replaced only when it reads as the same
 * run's manifest. standingStates and findInterrupted rebuild progress from what stands on the
 * drive, checking verified lines against the copies. The one state shared between calls is the set
 * of paths this process has written, kept under a mutex.
 */
#include "papers/ManifestWriter.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"
#include "papers/DrivePapers.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"
#include "papers/SizeText.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace tolvane::ManifestWriter {

namespace {

// These separators are part of the file format: the writers join with them and the readers cut at
// them, blanks included.
const QString arrow = QStringLiteral(" → ");
const QString dot = QStringLiteral(" · ");
const QString nl = QStringLiteral("\n");

// The source line may carry the card kind after the name, as in "A001 · SSD". Cutting at the first
// separator leaves "A001", and callers cut the expected name the same way before comparing.
QString firstPiece(const QString& text)
{
    const qsizetype at = text.indexOf(dot);
    return at < 0 ? text : text.left(at);
}

// "12 MB", "1.3 GB", "0 KB": the size words of a file line.
bool isSizeWords(QStringView text)
{
    // One blank, then exactly two characters: in "1.3 GB" the blank is at 3 and the size is 6. A
    // blank at 0 is refused too, so number below is never empty and front() and back() may be
    // called.
    const qsizetype space = text.indexOf(u' ');
    if (space <= 0 || text.size() != space + 3)
        return false;
    const QStringView unit = text.mid(space + 1);
    if (unit != u"KB" && unit != u"MB" && unit != u"GB" && unit != u"TB")
        return false;
    const QStringView number = text.left(space);
    int dots = 0;
    for (const QChar c : number) {
        if (c == u'.')
            ++dots;
        else if (c < u'0' || c > u'9')
            return false;
    }
    // "1.3" passes; "1.2.3", ".5" and "5." do not, so a piece of a file name is less likely to
    // pass for a size.
    return dots <= 1 && number.front() != u'.' && number.back() != u'.';
}

// known is false when the entry was listed but lstat failed on it; the search does not descend
// into such an entry.
struct Listed {
    QString name;
    bool isDirectory = false;
    bool known = true;
};

// ok tells an unreadable folder from an empty one, since both give an empty list.
std::vector<Listed> listVisible(const QString& folder, bool* ok)
{
    std::vector<Listed> entries;
    DIR* dir = ::opendir(PathText::native(folder).constData());
    *ok = dir != nullptr;
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = PathText::fromNative(QByteArray(entry->d_name));
        if (name.startsWith(QChar(u'.')))
            continue; // hidden entries, "." and ".."
        Listed item{name};
        struct stat st {};
        // lstat: a link to a folder is not walked into; the drive's own tree
        // is searched, never what a link on it points at.
        if (::lstat(PathText::native(PathText::appending(folder, name)).constData(), &st) == 0)
            item.isDirectory = S_ISDIR(st.st_mode);
        else
            item.known = false;
        entries.push_back(item);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes the search visit folders in the same order each
    // time, which matters where the first of two equal candidates wins.
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return PaperFile::plainLess(a.name, b.name); });
    return entries;
}

} // namespace

QString InterruptedOnDrive::folder() const
{
    return PathText::deletingLastComponent(manifest);
}

QString manifestName()
{
    return QStringLiteral("Tolvane Manifest.txt");
}

// A label that fills the width still gets two blanks, so it never runs into its value. The parser
// skips ten characters after the labels it knows, so the default width has to agree with that
// number.
QString pad(const QString& label, int width)
{
    if (label.size() >= width)
        return label + QStringLiteral("  ");
    return label + QString(width - label.size(), QChar(u' '));
}

// Compares whole path components, never characters, so "/V/Day1/a" and "/V/Day10/b" share "/V" and
// not "/V/Day1". The file names themselves are dropped before comparing.
std::optional<QString> commonFolder(const QStringList& filePaths)
{
    if (filePaths.isEmpty())
        return std::nullopt;
    const auto components = [](const QString& path) {
        // The root counts as a component of its own, so a list of fewer than two means the paths
        // share nothing but "/".
        QStringList parts{QStringLiteral("/")};
        for (const QString& part : PathText::deletingLastComponent(path).split(QChar(u'/'), Qt::SkipEmptyParts))
            parts.append(part);
        return parts;
    };
    QStringList common = components(filePaths.front());
    for (qsizetype i = 1; i < filePaths.size(); ++i) {
        const QStringList other = components(filePaths.at(i));
        qsizetype shared = 0;
        while (shared < common.size() && shared < other.size() && common.at(shared) == other.at(shared))
            ++shared;
        common = common.mid(0, shared);
        // Shared components only ever shrink, so the remaining paths need no look once just "/" is
        // left.
        if (common.size() < 2)
            return std::nullopt;
    }
    if (common.size() < 2)
        return std::nullopt;
    // Because the first component is itself "/", joining "/", "V" and "A" gives "//V/A"; the loop
    // brings that back to "/V/A".
    QString joined = common.join(QChar(u'/'));
    while (joined.contains(QLatin1String("//")))
        joined.replace(QLatin1String("//"), QLatin1String("/"));
    return joined;
}

// Gives the index in finalPath where the part below root begins, or -1 when the path does not lie
// below it. For root "/V/A/" the trimmed length is 4 and the result for "/V/A/c.mov" is 5.
qsizetype deliveredStart(const QString& finalPath, const QString& root)
{
    // Below the root without its trailing slashes, then one slash; compared
    // in place, as this runs once for every line of a manifest.
    qsizetype rootLength = root.size();
    while (rootLength > 1 && root.at(rootLength - 1) == u'/')
        --rootLength;
    const qsizetype prefixLength = rootLength + 1;
    // The size test comes first: it keeps at() and first() in range and demands at least one
    // character after the slash. The slash test keeps "/V/A1/c.mov" from counting as below "/V/A".
    if (finalPath.size() > prefixLength && finalPath.at(rootLength) == u'/'
        && QStringView(finalPath).first(rootLength) == QStringView(root).first(rootLength))
        return prefixLength;
    return -1;
}

// A path outside the root is shown by its file name alone. Manifest lines and the pairs used to
// recognise a run must both follow this rule, or a run would not know its own manifest.
QString deliveredPath(const QString& finalPath, const QString& root)
{
    const qsizetype start = deliveredStart(finalPath, root);
    return start >= 0 ? finalPath.mid(start) : PathText::lastComponent(finalPath);
}

QString localStamp(const QDateTime& moment)
{
    return DateText::format(moment, QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"), QTimeZone::systemTimeZone());
}

// Gives the day as written in the stamp, with no conversion between zones. The pattern checks only
// the shape; QDate and QTime then refuse values such as a 30th of February or an hour of 25.
std::optional<QDate> stampDay(QStringView stamp)
{
    // "yyyy-MM-dd HH:mm:ss", then a blank and the zone's short name.
    static const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2}:\\d{2})( [^\\s]{1,12})?$"));
    const QRegularExpressionMatch match = form.match(stamp.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
    const QTime time = QTime::fromString(match.captured(2), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return day;
}

namespace {
// A letter names the papers' files: one to three letters or digits.
bool isLetterWord(QStringView letter)
{
    return !letter.isEmpty() && letter.size() <= 3
           && std::all_of(letter.begin(), letter.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Control characters are refused because a line feed inside a word would break the Names line in
// two for the parser. An empty word passes, so an empty client is written as "" and stays distinct
// from no client.
bool isPlainWord(QStringView word)
{
    return std::none_of(word.begin(), word.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Quotes and backslashes get a backslash before them, so a word such as 5" reel is written as "5\"
// reel" and unquoted can find the true end.
QString quoted(const QString& word)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// A quoted word at the start of text: the word and what follows it.
std::optional<std::pair<QString, QStringView>> unquoted(QStringView text)
{
    if (!text.startsWith(u'"'))
        return std::nullopt;
    QString word;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        // The character after a backslash is taken as it is, even a quote. A backslash at the very
        // end of the text has nothing to protect and is kept, but the word then lacks its closing
        // quote.
        if (c == u'\\' && i + 1 < text.size()) {
            word += text[++i];
        } else if (c == u'"') {
            return std::pair(word, text.mid(i + 1));
        } else {
            word += c;
        }
    }
    // Without a closing quote there is no telling where the word ends, so nothing is returned.
    return std::nullopt;
}
} // namespace

// Writes only parts that parseNaming would accept again and leaves the others out. An empty result
// makes composeHead omit the Names line altogether.
QString namingText(const Naming& naming)
{
    QStringList parts;
    if (naming.letter && isLetterWord(*naming.letter))
        parts << QStringLiteral("reel ") + *naming.letter;
    if (naming.day && naming.day->isValid())
        parts << QStringLiteral("dated ") + naming.day->toString(Qt::ISODate);
    if (naming.client && isPlainWord(*naming.client))
        parts << QStringLiteral("client ") + quoted(*naming.client);
    if (naming.project && isPlainWord(*naming.project))
        parts << QStringLiteral("project ") + quoted(*naming.project);
    return parts.join(dot);
}

Naming parseNaming(QStringView text)
{
    // Read part by part: a quoted word may hold " · " itself.
    Naming naming;
    static const QRegularExpression dayForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    while (!text.isEmpty()) {
        QStringView rest;
        if (text.startsWith(u"client ") || text.startsWith(u"project ")) {
            const bool client = text.startsWith(u"client ");
            // 7 and 8 are the lengths of "client " and "project " with their blank, so the view
            // handed on begins at the opening quote.
            const auto word = unquoted(text.mid(client ? 7 : 8));
            // An unclosed word hides where the next part begins. Reading stops here and the parts
            // found so far are kept.
            if (!word)
                break;
            if (isPlainWord(word->first))
                (client ? naming.client : naming.project) = word->first;
            rest = word->second;
        } else {
            // Parts other than client and project are not quoted, so they run to the next
            // separator. One with an unknown opening word is passed over and reading goes on after
            // it.
            const qsizetype end = text.indexOf(dot);
            const QStringView part = end < 0 ? text : text.left(end);
            rest = end < 0 ? QStringView() : text.mid(end);
            if (part.startsWith(u"reel ")) {
                if (const QStringView letter = part.mid(5); isLetterWord(letter))
                    naming.letter = letter.toString();
            } else if (part.startsWith(u"dated ")) {
                const QString day = part.mid(6).toString();
                // Both tests are needed: the pattern holds the text to exactly four, two and two
                // digits, and isValid refuses days the calendar does not have.
                if (const QDate date = QDate::fromString(day, Qt::ISODate); dayForm.match(day).hasMatch() && date.isValid())
                    naming.day = date;
            }
        }
        if (rest.isEmpty())
            break;
        // Anything but a separator straight after a closing quote means the line is not in the
        // written form, so the rest is not read.
        if (!rest.startsWith(dot))
            break;
        text = rest.mid(dot.size());
    }
    return naming;
}

// Builds the part of the manifest that stays the same through the run. Empty card kind, client,
// project and naming leave no trace, while the other lines are written each time.
QString composeHead(const QString& sourceName, const QString& cardKind, const QString& client,
                    const QString& project, bool fromCard, qint64 fileCount, qint64 totalBytes,
                    const QString& startedStamp, const QString& destinationName, const Naming& naming)
{
    QString head = pad(fromCard ? QStringLiteral("Card") : QStringLiteral("Source")) + sourceName;
    // The kind follows the name after a separator, which is where firstPiece cuts when the name is
    // read back.
    if (!cardKind.isEmpty())
        head += dot + cardKind;
    head += nl;
    QStringList job;
    if (!client.isEmpty())
        job.append(client);
    if (!project.isEmpty())
        job.append(project);
    if (!job.isEmpty())
        head += pad(QStringLiteral("Job")) + job.join(dot) + nl;
    if (const QString names = namingText(naming); !names.isEmpty())
        head += pad(QStringLiteral("Names")) + names + nl;
    head += pad(QStringLiteral("Files")) + QString::number(fileCount) + dot + SizeText::text(totalBytes) + nl;
    head += pad(QStringLiteral("Started")) + startedStamp + nl;
    head += pad(QStringLiteral("Copy to")) + destinationName + nl;
    head += nl;
    // The parser takes this line as the start of the file list and matches its opening words
    // exactly. What stands above it is read as labels, what stands below as files.
    head += (fromCard ? QStringLiteral("ORIGINAL (on the card)") : QStringLiteral("ORIGINAL (at the source)"))
            + QStringLiteral("  →  DELIVERED AS  ·  SIZE") + nl;
    return head;
}

// Gives a line such as "a.mov → Clips/a.mov · 12 MB", with no state and no line feed. compose adds
// both, and standingStates relies on the size being the last piece.
QString fileLine(const QString& original, QStringView delivered, qint64 sizeBytes)
{
    // One allocation per line: a manifest holds one for every file, and its
    // size is worded on the stack.
    SizeText::Buffer buffer;
    // The view may point into buffer, so buffer has to live until the size has been appended.
    const QStringView size = SizeText::text(sizeBytes, buffer);
    QString line;
    line.reserve(original.size() + arrow.size() + delivered.size() + dot.size() + size.size());
    line += original;
    line += arrow;
    line += delivered;
    line += dot;
    line += size;
    return line;
}

// The same file has a state of its own on each destination, so the key joins both ids. States
// handed to compose must be keyed this way to be found.
QString stateKey(const QUuid& fileID, const QUuid& destinationID)
{
    return uuidText(fileID) + QStringLiteral("|") + uuidText(destinationID);
}

QString compose(const Plan& plan, const QHash<QString, QString>& states, Standing standing)
{
    // parse recognises a manifest by the opening words of this line.
    QString text = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)") + nl;
    // Stopped is tested first, so a run stopped before any file had a state is not described as
    // still waiting to begin.
    if (standing == Standing::stopped)
        text += QStringLiteral("STOPPED — this run was stopped before it finished; each line shows that file's last "
                               "state.");
    else if (states.isEmpty())
        text += QStringLiteral("Written at GO, before copying began, so an interrupted run still explains itself.");
    else
        text += QStringLiteral("LIVE — this file rewrites as the run progresses; each line shows that file's "
                               "state seconds ago.");
    text += nl;
    text += QStringLiteral("A file still ending in .tolv did NOT finish verifying. The report replaces this file at "
                           "the end of a clean run.")
            + nl;
    text += nl;
    text += plan.head;
    for (const Plan::Line& line : plan.lines) {
        text += line.text;
        const auto state = states.constFind(stateKey(line.id, plan.destinationID));
        // The state goes after the size, as in "a.mov → Clips/a.mov · 12 MB · copying". A file
        // without one keeps its bare line, which parse reads as an entry with an empty state.
        if (state != states.constEnd())
            text += dot + *state;
        text += nl;
    }
    return text;
}

QString chooseName(const QString& root, const QString& sourceName, const QSet<QString>& pairs)
{
    return chooseName(root, sourceName, [&] { return pairs; });
}

// Tries "Tolvane Manifest.txt", then "Tolvane Manifest 2.txt", 3 and so on, until a name is free
// or holds this run's own manifest. The name is not reserved, so writeOwn checks again when it
// writes.
QString chooseName(const QString& root, const QString& sourceName, const std::function<QSet<QString>()>& makePairs)
{
    // Filled at most once, and only after some name turned out to be taken. On a fresh folder the
    // pairs are never built.
    std::optional<QSet<QString>> pairs;
    QString name = manifestName();
    for (qint64 n = 2;; ++n) {
        const QString path = PathText::appending(root, name);
        struct stat st {};
        // lstat looks at the link itself, so a link whose target is gone still counts as a taken
        // name.
        if (::lstat(PathText::native(path).constData(), &st) != 0)
            return name;
        if (!pairs)
            pairs = makePairs();
        if (isSameRun(path, sourceName, *pairs))
            return name; // this run's own manifest, rewritten in place
        name = QStringLiteral("Tolvane Manifest ") + QString::number(n) + QStringLiteral(".txt");
    }
}

namespace {

// The manifests this process has put on drives: rewriting one of these in
// place needs no second look at what it holds.
QMutex ownManifestsLock;
// Read and changed only under ownManifestsLock. A path enters after a successful write, so its
// presence means this process put the file there.
QSet<QString> ownManifests;

// A file already under the chosen name is replaced only when it reads as this
// run's own manifest (one left by this run before it was cut short); anything
// else there, taken since the name was chosen, is never overwritten.
Result<PaperFile::Written> writeOwn(const SeatedDrive& drive, const QString& path, const QString& text)
{
    {
        // The lock is held until replace returns, so two rewrites of known manifests in this
        // process run one after the other.
        QMutexLocker lock(&ownManifestsLock);
        if (ownManifests.contains(path))
            return PaperFile::replace(drive, path, text.toUtf8());
    }
    auto result = PaperFile::createNew(drive, path, text.toUtf8());
    // Only a file already there leads to the comparison; other errors go straight back to the
    // caller. The plan is not at hand here, so the pairs are recovered by parsing the text about
    // to be written.
    if (!result && result.error().code == EEXIST) {
        const auto planned = parse(text);
        QSet<QString> pairs;
        if (planned)
            for (const ManifestEntry& e : planned->entries)
                pairs.insert(e.original + arrow + e.delivered);
        // A file that cannot be read as this run's manifest stays untouched, and the caller
        // receives the original EEXIST error.
        if (!planned || !isSameRun(path, planned->sourceName, pairs))
            return result;
        result = PaperFile::replace(drive, path, text.toUtf8());
    }
    if (result) {
        QMutexLocker lock(&ownManifestsLock);
        ownManifests.insert(path);
    }
    return result;
}

} // namespace

namespace {

// Each plan stands alone: a failure is logged and the next drive is still tried. The returned list
// holds only the paths that were written, so a caller can tell failures by what is absent.
QStringList writeAll(const std::vector<Plan>& plans, const QHash<QString, QString>& states, Standing standing)
{
    QStringList written;
    for (const Plan& plan : plans) {
        const QString path = PathText::appending(plan.root, plan.filename);
        if (auto made = PaperFile::makeFolders(plan.drive, plan.root); !made) {
            TPLog::runError(QStringLiteral("manifest write failed at %1: %2").arg(path, made.error().message));
            continue;
        }
        const auto result = writeOwn(plan.drive, path, compose(plan, states, standing));
        if (!result) {
            TPLog::runError(QStringLiteral("manifest write failed at %1: %2").arg(path, result.error().message));
            continue;
        }
        // A failed flush does not undo the write, so the path is still reported as written.
        if (!result->flushed)
            TPLog::runError(QStringLiteral("manifest flush failed at %1 — the paper rides the journal alone")
                                .arg(path));
        written.append(path);
    }
    return written;
}

} // namespace

QStringList write(const std::vector<Plan>& plans, const QHash<QString, QString>& states)
{
    return writeAll(plans, states, Standing::underWay);
}

QStringList writeStopped(const std::vector<Plan>& plans, const QHash<QString, QString>& states)
{
    return writeAll(plans, states, Standing::stopped);
}

// Rebuilds the states map from the manifests standing under the plans' names, keyed as compose
// expects. Plans whose manifest is absent or unreadable add nothing, and neither do lines without
// a state.
QHash<QString, QString> standingStates(const std::vector<Plan>& plans)
{
    QHash<QString, QString> states;
    for (const Plan& plan : plans) {
        // The name was chosen as free or as this same run's own manifest:
        // whatever stands there tells of this job, every line as it was
        // last told, whatever its state.
        const auto text = PaperFile::readText(PathText::appending(plan.root, plan.filename));
        if (!text)
            continue;
        const auto parsed = parse(*text);
        if (!parsed)
            continue;
        QHash<QString, QString> byPair;
        for (const ManifestEntry& e : parsed->entries) {
            if (e.state.isEmpty())
                continue;
            // A proof stands only while its copy does.
            if (e.verified) {
                // The ✓ on paper is not enough by itself: if the copy's size can't be read, the
                // line is dropped and the file has no state. Other states are taken without
                // looking at the drive.
                const auto copy = PaperPath::join(plan.root, e.delivered);
                if (!copy || !PaperFile::fileSize(*copy))
                    continue;
            }
            // The key is normalised on both sides, so an accented name matches whether the accent
            // was stored as one character or two.
            byPair.insert(TextRules::nfc(e.original + arrow + e.delivered), e.state);
        }
        if (byPair.isEmpty())
            continue;
        for (const Plan::Line& line : plan.lines) {
            // A line without state is "original → delivered · size".
            const qsizetype size = line.text.lastIndexOf(dot);
            // Cutting at the last separator turns "a.mov → Clips/a.mov · 12 MB" into the pair used
            // as key. The last one is right because a path may itself contain " · ".
            if (size < 0)
                continue;
            const auto state = byPair.constFind(TextRules::nfc(line.text.left(size)));
            if (state != byPair.constEnd())
                states.insert(stateKey(line.id, plan.destinationID), *state);
        }
    }
    return states;
}

std::optional<ParsedManifest> parse(const QString& text)
{
    // One line at a time: the whole text is never split into a list first,
    // which for a paper of nothing but line feeds would cost many times its
    // size.
    const auto lines = QStringView(text).tokenize(u'\n');
    // Only the opening words are compared, without the "(v1)" that follows them. Text that starts
    // otherwise is not a manifest, which callers must tell apart from a manifest with no entries.
    if (!QStringView(text).startsWith(u"Tolvane — OFFLOAD MANIFEST"))
        return std::nullopt;
    ParsedManifest parsed;
    bool inFiles = false;
    // Labels are padded before matching, so "Started" counts only with its blanks behind it, and
    // mid(10) then begins at the value.
    const QString cardLabel = pad(QStringLiteral("Card"));
    const QString sourceLabel = pad(QStringLiteral("Source"));
    const QString startedLabel = pad(QStringLiteral("Started"));
    const QString namesLabel = pad(QStringLiteral("Names"));
    for (const QStringView line : lines) {
        if (line.startsWith(cardLabel) || line.startsWith(sourceLabel)) {
            parsed.sourceName = firstPiece(line.mid(10).toString());
            continue;
        }
        // Once the file list has begun, a line that starts like this label is a file whose name
        // happens to look so; hence the inFiles test.
        if (!inFiles && line.startsWith(startedLabel)) {
            parsed.started = line.mid(10).toString();
            continue;
        }
        if (!inFiles && line.startsWith(namesLabel)) {
            parsed.naming = parseNaming(line.mid(10));
            continue;
        }
        if (line.startsWith(u"ORIGINAL (on the card)") || line.startsWith(u"ORIGINAL (at the source)")) {
            inFiles = true;
            // The heading holds an arrow too. Moving on here keeps it from being read as a file.
            continue;
        }
        if (!inFiles)
            continue;
        const qsizetype a = line.indexOf(arrow);
        if (a < 0)
            continue;
        ManifestEntry entry;
        entry.original = line.left(a).toString();
        QStringView rest = line.mid(a + arrow.size());
        // The state begins at the mark and keeps it: "C/a.mov · 12 MB · ✓ done" gives state "✓
        // done" and leaves "C/a.mov · 12 MB". Searching for separator and mark together lets the
        // state text hold further separators.
        if (const qsizetype v = rest.lastIndexOf(u" · ✓ "); v >= 0) {
            entry.verified = true;
            entry.state = rest.mid(v + dot.size()).toString();
            rest = rest.left(v);
        } else if (const qsizetype w = rest.lastIndexOf(u" · ⚠ "); w >= 0) {
            // A warning is kept as the state, but verified stays false, so the file never counts
            // as proven.
            entry.state = rest.mid(w + dot.size()).toString();
            rest = rest.left(w);
        }
        const qsizetype s = rest.lastIndexOf(dot);
        if (s < 0)
            continue;
        QStringView delivered = rest.left(s);
        // A line in another state ("copying", "skipped" …) still carries its
        // size words before the state: they are not part of the path.
        if (!isSizeWords(rest.mid(s + dot.size()))) {
            // For "C/a.mov · 12 MB · copying" the last piece is no size, but the one before it is.
            // So "copying" becomes the state and "C/a.mov" the path. When neither is a size, the
            // entry keeps an empty state and everything before the last separator as its path.
            const qsizetype s2 = delivered.lastIndexOf(dot);
            if (s2 >= 0 && isSizeWords(delivered.mid(s2 + dot.size()))) {
                entry.state = rest.mid(s + dot.size()).toString();
                delivered = delivered.left(s2);
            }
        }
        entry.delivered = delivered.toString();
        parsed.entries.push_back(std::move(entry));
    }
    return parsed;
}

// Two things make a manifest this run's own: the same source name and at least one identical
// original and delivered pair. An unreadable file, one that does not parse or an empty set of
// pairs gives false, so callers leave the file alone.
bool isSameRun(const QString& manifestPath, const QString& sourceName, const QSet<QString>& pairs)
{
    const auto text = PaperFile::readText(manifestPath);
    if (!text)
        return false;
    const auto parsed = parse(*text);
    if (!parsed)
        return false;
    // Both names are cut at the first separator and normalised, since the manifest's name was cut
    // the same way when parsed.
    if (TextRules::nfc(firstPiece(sourceName)) != TextRules::nfc(parsed->sourceName))
        return false;
    QSet<QString> wanted;
    for (const QString& pair : pairs)
        wanted.insert(TextRules::nfc(pair));
    // One shared pair is enough, so a run whose file list has grown or shrunk since still finds
    // its manifest.
    return std::any_of(parsed->entries.begin(), parsed->entries.end(), [&](const ManifestEntry& e) {
        return wanted.contains(TextRules::nfc(e.original + arrow + e.delivered));
    });
}

// Looks in the Reports folder beside the manifest for a receipt that shows the run was completed.
// It must name the same source, share a verified pair and have finished no earlier than the
// manifest started.
bool finishedBeside(const QString& manifestPath, const ParsedManifest& manifest)
{
    // The stamps are written in one form ("yyyy-MM-dd HH:mm:ss zone"): their
    // first nineteen characters order as the times do.
    const QString started = manifest.started.left(19);
    // Without a full stamp the order of the two times can't be judged, so the manifest is not
    // taken as finished.
    if (started.size() < 19)
        return false;
    QSet<QString> pairs;
    for (const ManifestEntry& e : manifest.entries)
        pairs.insert(TextRules::nfc(e.original + arrow + e.delivered));
    const QString reports = PathText::appending(PathText::deletingLastComponent(manifestPath), QStringLiteral("Reports"));
    bool ok = false;
    const QString cardLabel = pad(QStringLiteral("Card"));
    const QString sourceLabel = pad(QStringLiteral("Source"));
    const QString finishedLabel = pad(QStringLiteral("Finished"));
    // ok is not consulted: a Reports folder that is absent or can't be opened yields no entries,
    // and the answer is false.
    for (const Listed& entry : listVisible(reports, &ok)) {
        // The name test spares reading files that can't be receipts; the opening words are still
        // checked after reading.
        if (!entry.name.endsWith(QStringLiteral(".txt")) || !entry.name.contains(QStringLiteral("Receipt")))
            continue;
        const auto text = PaperFile::readText(PathText::appending(reports, entry.name));
        if (!text || !text->startsWith(QStringLiteral("Tolvane — OFFLOAD RECEIPT")))
            continue;
        QString source;
        QString finished;
        bool inFiles = false;
        bool shared = false;
        for (const QStringView line : QStringView(*text).tokenize(u'\n')) {
            // Source and Finished are read only above the file list, so a file name that resembles
            // a label can't change them.
            if (!inFiles && (line.startsWith(cardLabel) || line.startsWith(sourceLabel)))
                source = firstPiece(line.mid(10).toString());
            else if (!inFiles && line.startsWith(finishedLabel))
                finished = line.mid(10).left(19).toString();
            else if (line.startsWith(u"ORIGINAL (on the card)") || line.startsWith(u"ORIGINAL (at the source)"))
                inFiles = true;
            else if (inFiles && !shared)
                if (const auto verified = DrivePapers::matchReceiptLine(line))
                    shared = pairs.contains(
                        TextRules::nfc(verified->original.toString() + arrow + verified->delivered.toString()));
        }
        // Times of one form compare as text: "09:30:00" sorts before "10:05:12" on the same day. A
        // receipt from before this run began therefore does not count, even if it lists the same
        // files.
        if (shared && finished.size() == 19 && finished >= started
            && TextRules::nfc(source) == TextRules::nfc(manifest.sourceName))
            return true;
    }
    return false;
}

// Searches root for manifests of this card and returns the one with the most verified copies still
// in place. The work has two stages: collect the paths of manifests, then read and weigh each.
// None is returned when no manifest has even one such copy.
std::optional<InterruptedOnDrive> findInterrupted(const QString& root, const QHash<QString, qint64>& cardFiles,
                                                  const std::optional<QString>& cardName, int maxLevel,
                                                  int maxManifests, const std::function<bool(const QString&)>& finished)
{
    if (cardFiles.isEmpty())
        return std::nullopt;

    QStringList found;
    std::vector<std::pair<QString, int>> stack{{root, 0}};
    while (!stack.empty()) {
        // The limit is tested before each folder, and a folder once begun is read to its end, so
        // found may finish somewhat above maxManifests.
        if (found.size() >= maxManifests)
            break;
        // The pair is copied out, not bound by reference, because pop_back destroys the element.
        const auto [folder, level] = stack.back();
        stack.pop_back();
        bool ok = false;
        for (const Listed& entry : listVisible(folder, &ok)) {
            const QString path = PathText::appending(folder, entry.name);
            // The root is level 0, so with maxLevel 2 folders up to two levels below it are read.
            // Links to folders are not directories here, so they are not followed.
            if (isManifestName(entry.name))
                found.append(path);
            else if (level < maxLevel && entry.known && entry.isDirectory)
                stack.emplace_back(path, level + 1);
        }
    }

    // Card paths compared under canonical equivalence: a card read on one
    // system and a manifest written on another may spell accents differently.
    QHash<QString, qint64> sizes;
    for (auto it = cardFiles.constBegin(); it != cardFiles.constEnd(); ++it)
        sizes.insert(TextRules::nfc(it.key()), it.value());
    // An empty wanted name switches the name test off, and so does a manifest without a source
    // name. The files alone then decide.
    const QString wantedName = cardName ? TextRules::nfc(firstPiece(*cardName)) : QString();

    std::optional<InterruptedOnDrive> best;
    for (const QString& manifest : found) {
        const auto text = PaperFile::readText(manifest);
        if (!text)
            continue;
        const auto parsed = parse(*text);
        if (!parsed)
            continue;
        if (!wantedName.isEmpty() && !parsed->sourceName.isEmpty()
            && wantedName != TextRules::nfc(parsed->sourceName))
            continue;
        // A finished run's leftover is no stopped run, whatever its lines say.
        if ((finished && finished(manifest)) || finishedBeside(manifest, *parsed))
            continue;
        // Delivered paths are relative to the folder the manifest stands in, so a drive mounted
        // under another name still resolves them.
        const QString folder = PathText::deletingLastComponent(manifest);
        qint64 present = 0;
        qint64 presentBytes = 0;
        for (const ManifestEntry& e : parsed->entries) {
            if (!e.verified)
                continue;
            // The original must still be on the card under the same path; a verified line for a
            // file the card no longer holds adds nothing.
            const auto size = sizes.constFind(TextRules::nfc(e.original));
            if (size == sizes.constEnd())
                continue;
            const auto copy = PaperPath::join(folder, e.delivered);
            if (!copy)
                continue;
            const auto onDrive = PaperFile::fileSize(*copy);
            // Size is the only check on the copy, as no content is read here. If the card's file
            // has 500 bytes and the copy 480, the copy is not counted.
            if (onDrive && *onDrive == *size) {
                ++present;
                presentBytes += *size;
            }
        }
        if (present == 0)
            continue;
        // Only a strictly higher count replaces the best, so between equals the manifest found
        // first stays.
        if (best && best->present >= present)
            continue;
        InterruptedOnDrive candidate;
        candidate.manifest = manifest;
        candidate.present = present;
        candidate.presentBytes = presentBytes;
        // The whole card is counted, not just the files the manifest lists, so present can be set
        // against it to show how much is left.
        candidate.cardFiles = cardFiles.size();
        // Unverified entries are taken as well, so the map holds the planned place of files still
        // to be copied. Paths that are not safe relative ones are left out, since this text came
        // from a drive.
        for (const ManifestEntry& e : parsed->entries) {
            if (PaperPath::isSafeRelative(e.delivered))
                candidate.delivered.insert(e.original, e.delivered);
        }
        candidate.naming = parsed->naming;
        // The stamp is kept only when it has the written form and a real day and time; otherwise
        // started keeps its default.
        if (stampDay(parsed->started))
            candidate.started = parsed->started;
        best = std::move(candidate);
    }
    return best;
}

} // namespace tolvane::ManifestWriter
