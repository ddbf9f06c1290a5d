#pragma once

#include "papers/RunVerdictWords.h"
#include "report/ReportData.h"
#include "report/ReportLook.h"

#include <QTimeZone>

#include <variant>

namespace tolvane {

// A report value that is known, was not given by the user, or could not be
// established by the system. A report never shows an unknown as a blank.
template <class T>
class Fact {
public:
    enum class Kind { value, notProvided, notAvailable };

    static Fact of(T v) { return Fact(Kind::value, std::move(v)); }
    static Fact notProvided() { return Fact(Kind::notProvided, T{}); }
    static Fact notAvailable() { return Fact(Kind::notAvailable, T{}); }

    Kind kind() const { return kind_; }
    bool isKnown() const { return kind_ == Kind::value; }
    std::optional<T> knownValue() const { return isKnown() ? std::optional<T>(value_) : std::nullopt; }

    template <class Render>
    QString text(Render render) const
    {
        switch (kind_) {
        case Kind::value: return render(value_);
        case Kind::notProvided: return QStringLiteral("not provided");
        case Kind::notAvailable: return QStringLiteral("not available");
        }
        return {};
    }

    bool operator==(const Fact&) const = default;

private:
    Fact(Kind k, T v) : kind_(k), value_(std::move(v)) {}
    Kind kind_ = Kind::notAvailable;
    T value_{};
};

using TextFact = Fact<QString>;

namespace Facts {
// A value of the untrimmed text unless only blanks and tabs are left after trimming.
TextFact ifProvided(const QString& text);
TextFact ifAvailable(const QString& text);
inline QString text(const TextFact& f)
{
    return f.text([](const QString& s) { return s; });
}
} // namespace Facts

struct FormatTally {
    QString ext;
    qint64 count = 0;
    qint64 bytes = 0;
    bool operator==(const FormatTally&) const = default;
};

// CAME IN: the source of the offload.
struct CardFacts {
    QString label;
    TextFact camera = TextFact::notAvailable();
    QString kind;
    TextFact identityLine = TextFact::notAvailable();
    QString volumePath;
    TextFact cardUUID = TextFact::notAvailable();
    qint64 fileCount = 0;
    qint64 mediaCount = 0;
    qint64 supportingCount = 0;
    qint64 bytes = 0;
    qint64 folderCount = 0;
    TextFact span = TextFact::notAvailable();
    TextFact runtime = TextFact::notAvailable();
    TextFact captureSources = TextFact::notAvailable();
    qint64 captureFallbacks = 0;
    TextFact dominantFormat = TextFact::notAvailable();
    std::vector<FormatTally> formats;
    QString sourceWord = QStringLiteral("CARD");
    bool sourceIsCard = true;

    std::optional<std::pair<QString, QString>> formatsLine() const;
    std::optional<QString> moreFormatsLine() const;
    QString sourcePlaceCaps() const;
    QString sourcePlace() const;
    QString sourcePlaceSentence() const;
    QString sourceFilesPhrase() const;
    QString keepAdvice() const;
    QString sourceTitle() const;
};

// WHAT HAPPENED: the run itself.
struct RunFacts {
    Fact<QDateTime> started = Fact<QDateTime>::notAvailable();
    Fact<QDateTime> finished = Fact<QDateTime>::notAvailable();
    TextFact durationText = TextFact::notAvailable();
    Fact<double> avgMBs = Fact<double>::notAvailable();
    qint64 filesCopied = 0;
    qint64 filesAlreadyPresent = 0;
    qint64 verified = 0;
    qint64 total = 0;
    qint64 mismatches = 0;
    qint64 namesAltered = 0;
    qint64 namesUnchecked = 0;
    // Verified files delivered under a name that is not the card's: renamed
    // by the run, or stored otherwise by a drive. The papers' "Names" count;
    // a name the run chose on purpose never weighs against the proof.
    qint64 namesChanged = 0;
    bool doubleChecked = false;
    bool essenceVerify = false;
};

// WHERE IT WENT: one destination.
struct DriveFacts {
    QUuid id;
    QString name;
    QString volumePath;
    QString spaceText;
    Fact<qint64> capacityBytes = Fact<qint64>::notAvailable();
    Fact<qint64> freeBytes = Fact<qint64>::notAvailable();
    Fact<qint64> bytesReceived = Fact<qint64>::notAvailable();
    qint64 verified = 0;
    qint64 total = 0;
    bool isFull = false;
    QString deliveredPath;
    std::vector<QString> shortfallNames;
    bool othersHold = true;
    // The drive was away when this paper was filed: nothing it says of the
    // drive's tree or clips was read from it, and its own papers are owed.
    bool papersOwed = false;

    qint64 missingCount() const { return std::max<qint64>(0, total - verified); }
    bool isComplete() const { return total > 0 && verified == total && !isFull; }
    std::optional<double> usedFraction() const;
    // The words for a drive whose papers are owed; none otherwise.
    std::optional<QString> owedLine() const;
};

// One delivered item: a clip with the companion files of its family.
struct ReportItem {
    QUuid id;
    QString onCard;
    QString delivered;
    QString folder;
    FileRole role = FileRole::video;
    qint64 bytes = 0;
    std::vector<ReportFile> files;
    bool ok = false;
    bool alreadyPresent = false;
    bool recreated = false;
    bool dup = false;
    QString hash;
    TextFact duration = TextFact::notAvailable();
    TextFact technical = TextFact::notAvailable();
    std::optional<QString> qcNote;

    QString deliveredLabel() const { return dup ? delivered + QStringLiteral(" ▪") : delivered; }
};

struct ReportFolder {
    QUuid id = QUuid::createUuid();
    QString path;
    std::vector<ReportItem> items;
    qint64 bytes = 0;
    qint64 flagged = 0;
    TextFact deliveredRange = TextFact::notAvailable();
};

using ReportRow = std::variant<ReportFolder, ReportItem>;

// One exception line: a case and its payload.
struct ReportException {
    enum class Kind {
        didNotVerify,    // a = name, b = cause
        nameAltered,     // a = asked, b = stored
        duplicate,       // a = name
        pathAltered,     // a = intended, b = stored ("" = missing)
        unexpectedFile,  // a = path
        emptyFolders,    // n = count
        censusMismatch,  // n = seen, m = accounted
        familySplit,     // a = delivered, b = missing
        sidecarMismatch, // a = sidecar, b = references
        notRead,         // a = folder
        notRewrapped,    // a = take
        wontPlay,        // a = name, b = note
    };
    Kind kind = Kind::didNotVerify;
    QString a;
    QString b;
    qint64 n = 0;
    qint64 m = 0;

    QString id() const;
    QString title() const;
    QString detail() const;
    bool isProblem() const;
    bool namesAFile() const;
};

// The file line a path on the papers names: the file whose delivered name
// (with its folders) the path is, or ends with below a folder of its own.
// Each look costs one probe per folder of the path.
class ReportFileNames {
public:
    explicit ReportFileNames(const std::vector<ReportFile>& files);
    std::optional<size_t> find(const QString& path) const;

private:
    QHash<QString, size_t> byName_;
};

struct ReconciliationLine {
    QString label;
    qint64 shot = 0;
    qint64 copied = 0;
    qint64 verified = 0;
    bool operator==(const ReconciliationLine&) const = default;
};

struct ReconciliationMiss {
    QString name;
    QString reason;
    bool operator==(const ReconciliationMiss&) const = default;
};

// The model of one Verification Report, built once from the report facts;
// every paper reads its words from here.
struct ReportDocument {
    QString reportNo;
    QString dateText;
    QString machine;
    QString seal;
    QString appVersion;
    RunVerdict verdict = RunVerdict::didNotVerify;
    // The takes the rewrap refused when they alone hold the card (the run's
    // result says so, ReportData::refusedTakesHolding).
    qint64 refusedTakes = 0;
    QString verdictNote;
    HashKind hashKind = HashKind::xxh64;
    bool mhlFiled = false;
    qint64 copiesCount = 0;
    qint64 physicalDriveCount = 0;
    qint64 driveCount = 0;
    TextFact client = TextFact::notProvided();
    TextFact project = TextFact::notProvided();
    TextFact namingPattern = TextFact::notAvailable();
    CardFacts cameIn;
    RunFacts happened;
    std::vector<DriveFacts> wentTo;
    std::vector<ReportFolder> folders;
    std::vector<ReportException> exceptions;
    std::vector<ReportFile> flatFiles;
    std::optional<TreeVerifyReport> treeVerify;
    std::optional<ScreeningReport> screening;
    bool qcDeferred = false;
    std::optional<SourceCensus> sourceCensus;
    qint64 pickupAlready = 0;
    qint64 pickupSessions = 0;
    std::optional<QDateTime> pickupLastSeen;
    std::vector<ReportFile> supportingFiles;
    QString unknownFormatNote;
    QString cardHealthNote;
    QString dupNote;
    double sourceGB = 0;
    std::map<QUuid, QByteArray> thumbs;
    QString sizeNote;

    // Builds the document. A clear verdict that the file and drive lines do
    // not support is never printed: the document carries the verdict those
    // lines support, and every word drawn from it follows. `zone` is the
    // machine's zone for capture times that record none.
    static ReportDocument build(const ReportData& data, const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The verdict a report may print for these facts.
    static RunVerdict supportedVerdict(const ReportData& data);
    static QString makeVerdictNote(const ReportData& data);
    static QString makeSizeNote(const ReportData& data);

    // Verdict words and notes.
    bool isClear() const;
    QString verdictChip() const;
    QString verdictHeadline() const;
    // The takes the rewrap refused that alone hold the card, and the word
    // that keeps the source: the verdict is didNotVerify yet every file
    // verified.
    RunVerdictWords::Refused refused() const;
    QString bannerHeadline() const;
    QString copyHeadline() const;
    QString hashName() const;
    QString methodLine() const;
    QString hashFootnote() const;
    std::optional<QString> drivesLine() const;
    QString handoffLine() const;
    QString verifiedTally() const;
    std::optional<QString> structureLine() const;
    std::optional<QString> clipCheckLine() const;
    std::optional<QString> clipCheckSummary() const;
    std::optional<QString> decodeSummary() const;
    std::vector<ScreeningFinding> screeningFindings() const;
    QString xxHashWord() const { return QStringLiteral("XXHASH64"); }
    bool isProven() const;
    bool allVerified() const;
    qint64 unverifiedCount() const;
    qint64 cleanItemCount() const;
    qint64 itemCount() const;
    std::vector<ReportItem> allItems() const;
    std::vector<ReportRow> rows() const;
    std::optional<DriveFacts> firstFullDrive() const;
    std::vector<ReconciliationLine> roleGroups() const;
    std::vector<ReconciliationMiss> problemLines() const;

    // One rendered cell of the HTML facts grid.
    struct Cell {
        QString html;
        // A column's head line.
        static Cell subject(const QString& text);
        // A labelled fact: the key is escaped here, the value and the right
        // part are HTML placed as given (callers escape what needs it).
        static Cell keyValue(const QString& key, const QString& valueHtml, const QString& colour = {},
                             const QString& rightHtml = {});
    };

    // The self-contained HTML page for this look; clock times in `zone`.
    QString htmlPage(const ReportLook& look, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    QString htmlPage() const;
    // The CAME IN / WHAT HAPPENED / WHERE IT WENT grid of the page.
    QString factsGridHtml(const ReportTheme::HTMLTokens& tokens, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    // The fixed-width text record; clock times in `zone`.
    QString plainTextRecord(const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
};

// Text made safe for HTML element content and for attribute values in either
// kind of quotation mark.
QString htmlEscape(const QString& text);

// Builder derivations, open for their tests.
namespace ReportDerivations {
QString joinFamilyNames(const std::vector<QString>& names);
TextFact deliveredRangeText(const std::vector<ReportItem>& items);
QString runtimeText(qint64 seconds);
} // namespace ReportDerivations

} // namespace tolvane
