#pragma once

#include "foundation/Error.h"
#include "foundation/MediaClip.h"
#include "naming/SchemeItem.h"
#include "naming/TokenKind.h"
#include "recognition/CaptureStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class UserDefaults;

// What a renamer model reads from the world. Every member may be left empty:
// the model then uses the process-wide settings store, the system clock, the
// machine's time zone and the shared capture-time service.
struct RenamerEnvironment {
    UserDefaults* defaults = nullptr;
    std::function<QDateTime()> now;
    std::optional<QTimeZone> zone;
    // The capture time of a file (its URL, the clip's own date as fallback);
    // none when nothing is known.
    std::function<std::optional<CaptureStamp>(const std::optional<QString>& url,
                                              const std::optional<QDateTime>& fallback)>
        captureStamp;
};

// The observed fields of a renamer model, for change notifications.
enum class RenamerField {
    scheme,
    renameOn,
    captureTag,
    captureTagCaution,
    startNumber,
    pad,
    alpha,
    client,
    project,
    date,
    reelUsed,
    dateFormatIndex,
    cardKindWord,
    cardRoleWord,
    cardKindRole,
    cardCameraWord,
    instanceKey,
    allowedKinds,
    sortKey,
    sortAscending,
    sortCache,
};

// The naming settings of the card on the deck and of the run that copies it,
// the names built from them, and the edits of the naming sentence.
//
// Main thread only; no lock. Every write of a saved field writes the whole
// saved record to the settings store at once (nothing is written before the
// model is ready). A write that leaves a field as it was still saves but
// notifies nobody; a write that changes it notifies the observers of that
// field after the save.
class RenamerModel {
public:
    enum class SortKey { name, size };

    template <class Map>
    struct KeyedCache {
        QString key;
        Map map;
        bool operator==(const KeyedCache&) const = default;
    };
    using ShotIndexCache = KeyedCache<QHash<QUuid, qint64>>;
    using NameCache = KeyedCache<QHash<QUuid, QString>>;
    struct SortCache {
        QString key;
        std::vector<MediaClip> clips;
    };

    // The saved record. Instants travel as seconds since 2001-01-01 UTC.
    struct Snapshot {
        std::vector<SchemeItem> scheme;
        bool renameOn = false;
        qint64 startNumber = 1;
        qint64 pad = 3;
        QString alpha;
        QString client;
        QString project;
        qint64 dateFormatIndex = 0;
        std::optional<QDateTime> date;
        std::optional<QDateTime> dateSavedOn;
        std::optional<QString> reelUsed;

        bool operator==(const Snapshot&) const = default;

        // One compact JSON object in UTF-8; "reelUsed" only when present.
        QByteArray encode() const;
        // Fails on anything but a complete record: not JSON, not an object,
        // a required key missing, a wrong type, a damaged scheme item, an
        // integer that is fractional or beyond 64 bits.
        static Result<Snapshot> decode(const QByteArray& bytes);
    };

    static constexpr auto mainInstanceKey = "renamerConfig_v2";
    static constexpr auto folderInstanceKey = "folderMatrix_v1";
    static constexpr qint64 nameByteBudget = 240;

    // The main model: defaults, then the record under "renamerConfig_v2"
    // restored with the roll-over to the next card and the new day.
    explicit RenamerModel(RenamerEnvironment environment = {});
    // A keyed model (the folder model): the given scheme, then the record
    // under instanceKey restored within allowedKinds, without roll-over.
    RenamerModel(QString instanceKey, std::set<TokenKind> allowedKinds, std::vector<SchemeItem> scheme,
                 RenamerEnvironment environment = {});
    // A model that reads nothing and never writes.
    static std::unique_ptr<RenamerModel> makeBlank(RenamerEnvironment environment = {});
    // The folder model of the main view.
    static std::unique_ptr<RenamerModel> makeFolderModel(RenamerEnvironment environment = {});
    // The same names as this model builds now, in a model of its own that a
    // worker may read while this one goes on changing on the main thread:
    // plain values only, no observers, no caches, and it never saves.
    std::unique_ptr<RenamerModel> detachedCopy() const;
    static std::set<TokenKind> folderAllowedKinds();
    static std::vector<SchemeItem> defaultFolderScheme();

    ~RenamerModel();
    RenamerModel(const RenamerModel&) = delete;
    RenamerModel& operator=(const RenamerModel&) = delete;

    // ---- fields ---------------------------------------------------------
    const std::vector<SchemeItem>& scheme() const;
    void setScheme(std::vector<SchemeItem> value);
    void modifyScheme(const std::function<void(std::vector<SchemeItem>&)>& change);

    bool renameOn() const;
    void setRenameOn(bool value);
    void modifyRenameOn(const std::function<void(bool&)>& change);

    QString captureTag() const;
    void setCaptureTag(QString value);
    void modifyCaptureTag(const std::function<void(QString&)>& change);

    bool captureTagCaution() const;
    void setCaptureTagCaution(bool value);
    void modifyCaptureTagCaution(const std::function<void(bool&)>& change);

    qint64 startNumber() const;
    void setStartNumber(qint64 value);
    void modifyStartNumber(const std::function<void(qint64&)>& change);

    qint64 pad() const;
    void setPad(qint64 value);
    void modifyPad(const std::function<void(qint64&)>& change);

    // Changing the letter forgets the letter a run has used.
    QString alpha() const;
    void setAlpha(QString value);
    void modifyAlpha(const std::function<void(QString&)>& change);

    QString client() const;
    void setClient(QString value);
    void modifyClient(const std::function<void(QString&)>& change);

    QString project() const;
    void setProject(QString value);
    void modifyProject(const std::function<void(QString&)>& change);

    QDateTime date() const;
    void setDate(QDateTime value);
    void modifyDate(const std::function<void(QDateTime&)>& change);

    std::optional<QString> reelUsed() const;
    void setReelUsed(std::optional<QString> value);
    void modifyReelUsed(const std::function<void(std::optional<QString>&)>& change);

    qint64 dateFormatIndex() const;
    void setDateFormatIndex(qint64 value);
    void modifyDateFormatIndex(const std::function<void(qint64&)>& change);

    QString cardKindWord() const;
    void setCardKindWord(QString value);
    void modifyCardKindWord(const std::function<void(QString&)>& change);

    QString cardRoleWord() const;
    void setCardRoleWord(QString value);
    void modifyCardRoleWord(const std::function<void(QString&)>& change);

    QString cardKindRole() const;
    void setCardKindRole(QString value);
    void modifyCardKindRole(const std::function<void(QString&)>& change);

    QString cardCameraWord() const;
    void setCardCameraWord(QString value);
    void modifyCardCameraWord(const std::function<void(QString&)>& change);

    QString instanceKey() const;
    void setInstanceKey(QString value);
    void modifyInstanceKey(const std::function<void(QString&)>& change);

    std::set<TokenKind> allowedKinds() const;
    void setAllowedKinds(std::set<TokenKind> value);
    void modifyAllowedKinds(const std::function<void(std::set<TokenKind>&)>& change);

    SortKey sortKey() const;
    void setSortKey(SortKey value);
    void modifySortKey(const std::function<void(SortKey&)>& change);

    bool sortAscending() const;
    void setSortAscending(bool value);
    void modifySortAscending(const std::function<void(bool&)>& change);

    // Writing it always counts as a change.
    const std::optional<SortCache>& sortCache() const;
    void setSortCache(std::optional<SortCache> value);
    void modifySortCache(const std::function<void(std::optional<SortCache>&)>& change);

    bool ready() const { return m_ready; }

    // Plain caches of the name previews: outside observation, never saved.
    std::optional<ShotIndexCache> shotIdxCache;
    std::optional<NameCache> audioPrevCache;
    std::optional<NameCache> plannedPrevCache;

    // ---- observation ----------------------------------------------------
    using Observer = std::function<void(RenamerField)>;
    // Called after each real change of one of the fields (any field when the
    // set is empty). The token unregisters the observer when released.
    [[nodiscard]] std::shared_ptr<void> observe(std::set<RenamerField> fields, Observer observer);
    // The fields reader read, so a view can observe exactly those.
    std::set<RenamerField> fieldsRead(const std::function<void()>& reader) const;

    // ---- card label and letters ----------------------------------------
    // The card letter when the first pill that is on is the alpha token;
    // otherwise the letter as a number ("A" 1, "B" 2, empty 1).
    QString cardLabel() const;
    // The form in which card letters and the labels of a card's folders
    // compare: upper-cased, so "a" and "A" are one reel.
    static QString letterKey(const QString& letter);
    // The letter after a card letter's first scalar: "A" to "Y" step on,
    // "Z" and every scalar above it (lower case included) give "Z", every
    // one below "A" gives "A", an empty letter "B".
    static QString nextCardLetter(const QString& letter);

    static QStringList separatorChoices();
    static bool isSeparatorWord(QStringView text);
    static std::vector<SchemeItem> defaultScheme();

    // ---- persistence ----------------------------------------------------
    // Writes the saved record under instanceKey (nothing before ready).
    void save();
    static std::vector<SchemeItem> addMissingTokens(std::vector<SchemeItem> scheme,
                                                    const std::set<TokenKind>& allowed);

    // ---- delivered names ------------------------------------------------
    static QStringList dateFormats();
    QString formattedDate() const;
    // The naming date as the calendar day the names wear, in the model's
    // zone; setting a day puts the date at its noon, clear of any shift.
    QDate namingDay() const;
    void setNamingDay(const QDate& day);
    QString tokenValue(TokenKind token, qint64 index, const MediaClip& clip) const;
    QString clipFileName(const MediaClip& clip, qint64 index) const;
    QString namingPattern() const;

    // Names many files the way clipFileName names one. What every name of a
    // run shares (the machine's time zone, the text of the naming date) is
    // read once when the namer is made rather than once per file: the
    // machine's zone is a look at the system's zone file each time, which on
    // a 100,000-file card was much of the plan. A capture date still prints
    // with its own offset in that zone, so names across a daylight-saving
    // change are the ones clipFileName gives. The model must outlive the
    // namer and not change while it names.
    class FileNamer {
    public:
        explicit FileNamer(const RenamerModel& model);
        QString clipFileName(const MediaClip& clip, qint64 index) const;
        QString tokenValue(TokenKind token, qint64 index, const MediaClip& clip) const;

    private:
        // One pill of the sentence as the namer reads it. A word that is the
        // same for every file (the project, the date, a custom word…) is
        // read once, when the namer is made, like the date: a card names
        // every file with the same few words.
        struct Pill {
            enum class Kind { separator, fixed, perFile } kind;
            QString text; // the separator, or the fixed word
            TokenKind token = TokenKind::alpha;
        };
        const RenamerModel& m_model;
        QTimeZone m_zone;
        std::optional<QString> m_date;
        std::vector<Pill> m_pills;
    };
    static QString nameSafeWord(const QString& text);

    // ---- folder names ---------------------------------------------------
    static QString folderSafeName(const QString& text);
    static QString joinedFolderName(const QStringList& texts);
    static QString numberedFolderName(qint64 number, const QString& text);
    static QString projectFolderPath(const QString& client, const QString& project, const QString& dateText);
    QString folderTokenValue(TokenKind token) const;
    QString schemeFolderName(const std::set<TokenKind>& leaveOut) const;
    QString cardFolderName(const QString& cardWord, bool leaveClientOut) const;
    QString cardFolderTitle(bool addSchemeName) const;
    QString roleFolderTitle(const QString& roleWord, bool addSchemeName) const;
    QString kindWordForRole(const QString& roleWord) const;
    // The names the planner knows these two by.
    QString cardTitleFolderName(bool addSchemeName) const { return cardFolderTitle(addSchemeName); }
    QString roleFolderName(const QString& roleWord, bool addSchemeName) const
    {
        return roleFolderTitle(roleWord, addSchemeName);
    }
    QString projectCardFolderName(const QString& cardWord) const;

    // ---- scheme editing -------------------------------------------------
    void togglePill(const QUuid& id);
    void removeItem(const QUuid& id);
    void addCustomPill(const QString& text, const std::optional<QUuid>& target = std::nullopt);
    void moveItem(const QUuid& id, const std::optional<QUuid>& target = std::nullopt);
    void addSeparator(const QString& text, const std::optional<QUuid>& target = std::nullopt);
    void appendSeparator(const QString& text);
    std::optional<qsizetype> indexOfItem(const QUuid& id) const;
    void advanceCard();
    void resetCard();
    void markReelUsed();
    void resetJob();
    QString pillLabel(const SchemeItem& item) const;
    // A dragged text dropped before target (none: after the last pill):
    // "SEP:<text>", "CUSTOM:<text>" or a pill identifier.
    void dropText(const QString& payload, const std::optional<QUuid>& target = std::nullopt);

private:
    struct Blank {};
    RenamerModel(Blank, RenamerEnvironment environment);

    void restoreMain();
    void restoreKeyed();
    std::optional<Snapshot> storedSnapshot() const;
    UserDefaults& defaults() const;
    QDateTime now() const;
    QTimeZone zone() const;
    QString captureText(const MediaClip& clip, const QString& format, const QTimeZone& zone) const;
    QString formattedDate(const QTimeZone& zone) const;
    QString folderCardLabel() const;
    void place(SchemeItem item, const std::optional<QUuid>& target);

    void noteRead(RenamerField field) const;
    void notify(RenamerField field);
    template <class T, class Equal>
    void assign(RenamerField field, T& slot, T value, bool saved, Equal equal);
    template <class T>
    void modify(RenamerField field, T& slot, const std::function<void(T&)>& change, bool saved);
    void afterLetterStore(const QString& previous);

    RenamerEnvironment m_env;

    std::vector<SchemeItem> m_scheme;
    bool m_renameOn = false;
    QString m_captureTag;
    bool m_captureTagCaution = false;
    qint64 m_startNumber = 1;
    qint64 m_pad = 3;
    QString m_alpha = QStringLiteral("A");
    QString m_client;
    QString m_project;
    QDateTime m_date;
    std::optional<QString> m_reelUsed;
    qint64 m_dateFormatIndex = 0;
    QString m_cardKindWord;
    QString m_cardRoleWord;
    QString m_cardKindRole;
    QString m_cardCameraWord;
    QString m_instanceKey = QString::fromLatin1(mainInstanceKey);
    std::set<TokenKind> m_allowedKinds;
    bool m_ready = false;
    SortKey m_sortKey = SortKey::name;
    bool m_sortAscending = true;
    std::optional<SortCache> m_sortCache;

    struct Observers;
    std::shared_ptr<Observers> m_observers;
    mutable std::vector<std::set<RenamerField>*> m_readRecorders;
};

} // namespace tolvane
