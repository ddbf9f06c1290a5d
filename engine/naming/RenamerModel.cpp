/*
 * Holds the naming settings of a renamer model and routes each read and write of them through
 * shared helpers. Getters report the field to whichever recorder fieldsRead has on top, while
 * setters and modifiers go through assign or modify, which store, then save, then notify. Changing
 * the card letter takes one step more and clears the used letter. Constructors fill in defaults
 * and restore a stored record before setting m_ready, so their own writes don't reach the store.
 * The rest derives card labels, successor letters and default schemes from that state.
 */
#include "naming/RenamerModel.h"

#include "foundation/TextRules.h"
#include "foundation/UserDefaults.h"
#include "naming/NameCleaning.h"

#include <QTimeZone>
#include <algorithm>

#include <map>

namespace tolvane {

// ---- observation ------------------------------------------------------------

struct RenamerModel::Observers {
    struct Entry {
        std::set<RenamerField> fields;
        Observer observer;
    };
    // Keyed by rising id, so notify calls observers in the order they registered.
    std::map<quint64, Entry> entries;
    // Ids are never handed out twice, so releasing an old token can't remove a newer observer.
    quint64 nextId = 1;
};

std::shared_ptr<void> RenamerModel::observe(std::set<RenamerField> fields, Observer observer)
{
    const quint64 id = m_observers->nextId++;
    m_observers->entries.emplace(id, Observers::Entry{std::move(fields), std::move(observer)});
    // The token holds the table weakly: it may outlive the model, and releasing it then does
    // nothing.
    std::weak_ptr<Observers> weak = m_observers;
    // shared_ptr runs its deleter even for a null pointer, and that is what unregisters the
    // observer. The token itself therefore tests as false, so don't use a null check to see
    // whether an observation is active.
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto observers = weak.lock())
            observers->entries.erase(id);
    });
}

// Pushes a local set as the innermost recorder while reader runs. Calls may nest: an inner call
// collects its own reads, and they are not added to the outer set.
std::set<RenamerField> RenamerModel::fieldsRead(const std::function<void()>& reader) const
{
    std::set<RenamerField> fields;
    m_readRecorders.push_back(&fields);
    reader();
    m_readRecorders.pop_back();
    return fields;
}

void RenamerModel::noteRead(RenamerField field) const
{
    // Outside fieldsRead there is no recorder, and a getter costs just this check.
    if (!m_readRecorders.empty())
        m_readRecorders.back()->insert(field);
}

void RenamerModel::notify(RenamerField field)
{
    // A copy: an observer may register or unregister others while it runs.
    std::vector<Observer> due;
    // The copy fixes who is called for this change: an observer registered during the round waits
    // for the next one, and one unregistered during the round is still called.
    for (const auto& [id, entry] : m_observers->entries) {
        if (entry.fields.empty() || entry.fields.contains(field))
            due.push_back(entry.observer);
    }
    for (const auto& observer : due)
        observer(field);
}

// ---- the assignment rule ------------------------------------------------------

namespace {

bool sameText(const QString& a, const QString& b)
{
    // Composed and decomposed spellings count as the same text, so "é" as one character equals "e"
    // followed by a combining accent. The plain comparison comes first to spare normalizing in the
    // usual case.
    return a == b || TextRules::nfc(a) == TextRules::nfc(b);
}

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both sides are present or both absent by now, so testing a alone makes it safe to
    // dereference both.
    return !a || sameText(*a, *b);
}

template <class T>
bool sameValue(const T& a, const T& b)
{
    return a == b;
}

} // namespace

// Stores and saves even when equal says nothing changed, so a respelled but equivalent text is
// kept in its new form without waking observers. The save comes before notify, so observers run
// when the record has already been handed on.
template <class T, class Equal>
void RenamerModel::assign(RenamerField field, T& slot, T value, bool saved, Equal equal)
{
    // Must be worked out before the move, which overwrites the old value.
    const bool unchanged = equal(slot, value);
    slot = std::move(value);
    if (saved)
        save();
    if (!unchanged)
        notify(field);
}

// Edits the slot in place and has no old value to compare with, so observers are notified even if
// change leaves the value as it was.
template <class T>
void RenamerModel::modify(RenamerField field, T& slot, const std::function<void(T&)>& change, bool saved)
{
    change(slot);
    if (saved)
        save();
    notify(field);
}

// Generates the getter, setter and modifier of one field. The getter returns a copy and records
// the read; code that uses the member directly goes unrecorded. The saved argument decides whether
// a write calls save, and equal must be a template that can be instantiated with Type. A Type with
// a bare comma in it would split into two macro arguments.
#define TOLVANE_RENAMER_FIELD(Type, getter, Setter, member, field, saved, equal)                   \
    Type RenamerModel::getter() const                                                              \
    {                                                                                              \
        noteRead(RenamerField::field);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void RenamerModel::set##Setter(Type value)                                                     \
    {                                                                                              \
        assign(RenamerField::field, member, std::move(value), saved, equal<Type>);                 \
    }                                                                                              \
    void RenamerModel::modify##Setter(const std::function<void(Type&)>& change)                    \
    {                                                                                              \
        modify(RenamerField::field, member, change, saved);                                        \
    }

namespace {
template <class T>
bool textEqual(const T& a, const T& b)
{
    // Chosen at compile time, so one name serves both QString and optional QString fields in the
    // macro.
    if constexpr (std::is_same_v<T, QString>)
        return sameText(a, b);
    else
        return sameOptionalText(a, b);
}
} // namespace

TOLVANE_RENAMER_FIELD(bool, renameOn, RenameOn, m_renameOn, renameOn, true, sameValue)
TOLVANE_RENAMER_FIELD(QString, captureTag, CaptureTag, m_captureTag, captureTag, false, textEqual)
TOLVANE_RENAMER_FIELD(bool, captureTagCaution, CaptureTagCaution, m_captureTagCaution, captureTagCaution, false, sameValue)
TOLVANE_RENAMER_FIELD(qint64, startNumber, StartNumber, m_startNumber, startNumber, true, sameValue)
TOLVANE_RENAMER_FIELD(qint64, pad, Pad, m_pad, pad, true, sameValue)
TOLVANE_RENAMER_FIELD(QString, client, Client, m_client, client, true, textEqual)
TOLVANE_RENAMER_FIELD(QString, project, Project, m_project, project, true, textEqual)
TOLVANE_RENAMER_FIELD(QDateTime, date, Date, m_date, date, true, sameValue)
TOLVANE_RENAMER_FIELD(std::optional<QString>, reelUsed, ReelUsed, m_reelUsed, reelUsed, true, textEqual)
TOLVANE_RENAMER_FIELD(qint64, dateFormatIndex, DateFormatIndex, m_dateFormatIndex, dateFormatIndex, true, sameValue)
TOLVANE_RENAMER_FIELD(QString, cardKindWord, CardKindWord, m_cardKindWord, cardKindWord, false, textEqual)
TOLVANE_RENAMER_FIELD(QString, cardRoleWord, CardRoleWord, m_cardRoleWord, cardRoleWord, false, textEqual)
TOLVANE_RENAMER_FIELD(QString, cardKindRole, CardKindRole, m_cardKindRole, cardKindRole, false, textEqual)
TOLVANE_RENAMER_FIELD(QString, cardCameraWord, CardCameraWord, m_cardCameraWord, cardCameraWord, false, textEqual)
TOLVANE_RENAMER_FIELD(QString, instanceKey, InstanceKey, m_instanceKey, instanceKey, false, textEqual)
TOLVANE_RENAMER_FIELD(std::set<TokenKind>, allowedKinds, AllowedKinds, m_allowedKinds, allowedKinds, false, sameValue)
TOLVANE_RENAMER_FIELD(RenamerModel::SortKey, sortKey, SortKey, m_sortKey, sortKey, false, sameValue)
TOLVANE_RENAMER_FIELD(bool, sortAscending, SortAscending, m_sortAscending, sortAscending, false, sameValue)

#undef TOLVANE_RENAMER_FIELD

// The scheme compares item by item (identifier, kind, on, custom text).
const std::vector<SchemeItem>& RenamerModel::scheme() const
{
    // The caller gets a reference to the live vector, so references to its items don't survive a
    // later write that replaces or resizes it.
    noteRead(RenamerField::scheme);
    return m_scheme;
}

void RenamerModel::setScheme(std::vector<SchemeItem> value)
{
    assign(RenamerField::scheme, m_scheme, std::move(value), true, sameValue<std::vector<SchemeItem>>);
}

void RenamerModel::modifyScheme(const std::function<void(std::vector<SchemeItem>&)>& change)
{
    modify(RenamerField::scheme, m_scheme, change, true);
}

QString RenamerModel::alpha() const
{
    noteRead(RenamerField::alpha);
    return m_alpha;
}

void RenamerModel::setAlpha(QString value)
{
    // Copied before the store, since afterLetterStore needs the old letter to tell whether it
    // really changed.
    const QString previous = m_alpha;
    assign(RenamerField::alpha, m_alpha, std::move(value), true, textEqual<QString>);
    afterLetterStore(previous);
}

void RenamerModel::modifyAlpha(const std::function<void(QString&)>& change)
{
    const QString previous = m_alpha;
    modify(RenamerField::alpha, m_alpha, change, true);
    afterLetterStore(previous);
}

// A letter a run has used belongs to the card that had it: a new letter
// starts unused.
void RenamerModel::afterLetterStore(const QString& previous)
{
    // Going from "A" to "B" with a used letter on record clears it, which saves and notifies
    // reelUsed in turn. A mere respelling of the same letter keeps it. Observers of alpha have
    // already run at this point, so they still see the old reelUsed.
    if (!sameText(previous, m_alpha) && m_reelUsed)
        setReelUsed(std::nullopt);
    save();
}

const std::optional<RenamerModel::SortCache>& RenamerModel::sortCache() const
{
    noteRead(RenamerField::sortCache);
    return m_sortCache;
}

void RenamerModel::setSortCache(std::optional<SortCache> value)
{
    // The comparison always answers "different", so every write notifies; SortCache defines no
    // equality of its own.
    assign(RenamerField::sortCache, m_sortCache, std::move(value), false,
           [](const auto&, const auto&) { return false; });
}

void RenamerModel::modifySortCache(const std::function<void(std::optional<SortCache>&)>& change)
{
    modify(RenamerField::sortCache, m_sortCache, change, false);
}

// ---- construction -------------------------------------------------------------

RenamerModel::RenamerModel(Blank, RenamerEnvironment environment)
    : m_env(std::move(environment))
    , m_allowedKinds(TokenKinds::all())
    , m_observers(std::make_shared<Observers>())
{
    // Needs m_env, which the initializer list has already set, because now() may use the
    // environment's clock.
    m_date = now();
    m_scheme = defaultScheme();
}

RenamerModel::RenamerModel(RenamerEnvironment environment)
    : RenamerModel(Blank{}, std::move(environment))
{
    // Restoring comes before m_ready is set, so any save it triggers writes nothing.
    restoreMain();
    m_ready = true;
}

RenamerModel::RenamerModel(QString instanceKey, std::set<TokenKind> allowedKinds, std::vector<SchemeItem> scheme,
                           RenamerEnvironment environment)
    : RenamerModel(Blank{}, std::move(environment))
{
    // The key must be in place before restoreKeyed looks for the record under it. These setters
    // also call save, which writes nothing yet, so the scheme passed in can't overwrite a stored
    // one.
    setInstanceKey(std::move(instanceKey));
    setAllowedKinds(std::move(allowedKinds));
    setScheme(std::move(scheme));
    restoreKeyed();
    m_ready = true;
}

RenamerModel::~RenamerModel() = default;

std::unique_ptr<RenamerModel> RenamerModel::makeBlank(RenamerEnvironment environment)
{
    // Uses new because the Blank constructor is private and out of make_unique's reach.
    return std::unique_ptr<RenamerModel>(new RenamerModel(Blank{}, std::move(environment)));
}

std::unique_ptr<RenamerModel> RenamerModel::detachedCopy() const
{
    // Never ready: the copy has no record of its own to write.
    std::unique_ptr<RenamerModel> copy(new RenamerModel(Blank{}, m_env));
    // Copies members directly, so no reads are recorded on the source. A new field that affects
    // names must be added to this list, or the copy keeps its default. The sort cache and name
    // caches are left out on purpose.
    copy->m_scheme = m_scheme;
    copy->m_renameOn = m_renameOn;
    copy->m_captureTag = m_captureTag;
    copy->m_captureTagCaution = m_captureTagCaution;
    copy->m_startNumber = m_startNumber;
    copy->m_pad = m_pad;
    copy->m_alpha = m_alpha;
    copy->m_client = m_client;
    copy->m_project = m_project;
    copy->m_date = m_date;
    copy->m_reelUsed = m_reelUsed;
    copy->m_dateFormatIndex = m_dateFormatIndex;
    copy->m_cardKindWord = m_cardKindWord;
    copy->m_cardRoleWord = m_cardRoleWord;
    copy->m_cardKindRole = m_cardKindRole;
    copy->m_cardCameraWord = m_cardCameraWord;
    copy->m_instanceKey = m_instanceKey;
    copy->m_allowedKinds = m_allowedKinds;
    copy->m_sortKey = m_sortKey;
    copy->m_sortAscending = m_sortAscending;
    return copy;
}

std::set<TokenKind> RenamerModel::folderAllowedKinds()
{
    return {TokenKind::alpha, TokenKind::date, TokenKind::client, TokenKind::project,
            TokenKind::cam,   TokenKind::reel, TokenKind::custom};
}

std::vector<SchemeItem> RenamerModel::defaultFolderScheme()
{
    return {
        SchemeItem::makeToken(TokenKind::project, true),
        SchemeItem::makeSeparator(QStringLiteral("_")),
        SchemeItem::makeToken(TokenKind::client, true),
        SchemeItem::makeSeparator(QStringLiteral("_")),
        SchemeItem::makeToken(TokenKind::date, true),
        SchemeItem::makeToken(TokenKind::reel, false),
        SchemeItem::makeToken(TokenKind::cam, false),
    };
}

std::unique_ptr<RenamerModel> RenamerModel::makeFolderModel(RenamerEnvironment environment)
{
    return std::make_unique<RenamerModel>(QString::fromLatin1(folderInstanceKey), folderAllowedKinds(),
                                          defaultFolderScheme(), std::move(environment));
}

UserDefaults& RenamerModel::defaults() const
{
    // The environment's store is borrowed, not owned, so it must outlive the model.
    return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

QDateTime RenamerModel::now() const
{
    return m_env.now ? m_env.now() : QDateTime::currentDateTimeUtc();
}

QTimeZone RenamerModel::zone() const
{
    return m_env.zone ? *m_env.zone : QTimeZone::systemTimeZone();
}

// ---- card label, letters, default scheme ------------------------------------

namespace {

std::optional<char32_t> firstScalar(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Two UTF-16 units are enough for one scalar, even one stored as a surrogate pair, so the rest
    // of the text is not converted.
    const QList<uint> scalars = text.left(2).toUcs4();
    return scalars.isEmpty() ? std::nullopt : std::optional<char32_t>(scalars.first());
}

} // namespace

QString RenamerModel::cardLabel() const
{
    // Goes through scheme() and alpha() rather than the members, so a view that records its reads
    // also learns that the label depends on them.
    for (const SchemeItem& item : scheme()) {
        if (item.isSeparator() || !item.isOn)
            continue;
        if (item.isToken(TokenKind::alpha))
            return alpha();
        // Only the first pill that is on matters; an alpha token further along doesn't count.
        break;
    }
    const auto scalar = firstScalar(alpha());
    if (!scalar)
        return QStringLiteral("1");
    // "C" is 67 and gives 3. Scalars below "A" are raised to 65 and give 1, while those above "Z"
    // are not capped: "a" is 97 and gives 33.
    return QString::number(qint64(std::max<char32_t>(*scalar, 65)) - 64);
}

QString RenamerModel::letterKey(const QString& letter)
{
    // Normalizes before upper-casing, so two spellings of one accented letter also share a key.
    return TextRules::upper(TextRules::nfc(letter));
}

QString RenamerModel::nextCardLetter(const QString& letter)
{
    const auto scalar = firstScalar(letter);
    if (!scalar)
        return QStringLiteral("B");
    // The letters run A to Z and stop there: anything past Z, lower case
    // included, stays at Z, where the project's numbered folders keep its
    // cards apart; anything before A starts at A.
    const char32_t next = std::clamp<char32_t>(*scalar, 64, 89) + 1;
    return QString::fromUcs4(&next, 1);
}

QStringList RenamerModel::separatorChoices()
{
    return {QStringLiteral("_"), QStringLiteral("-"), QStringLiteral(".")};
}

bool RenamerModel::isSeparatorWord(QStringView text)
{
    // Matches the whole text, so "__" is no separator word. Keep this in step with
    // separatorChoices.
    return text == u"_" || text == u"-" || text == u".";
}

std::vector<SchemeItem> RenamerModel::defaultScheme()
{
    std::vector<SchemeItem> scheme{
        SchemeItem::makeToken(TokenKind::alpha, true),
        SchemeItem::makeToken(TokenKind::counter, true),
        SchemeItem::makeSeparator(QStringLiteral("_")),
        SchemeItem::makeToken(TokenKind::project, true),
        SchemeItem::makeSeparator(QStringLiteral("_")),
        SchemeItem::makeToken(TokenKind::client, true),
        SchemeItem::makeSeparator(QStringLiteral("_")),
        SchemeItem::makeToken(TokenKind::date, true),
    };
    // These tokens start switched off and without separators between them, so they are present in
    // the scheme but not on.
    for (TokenKind token : {TokenKind::cam, TokenKind::reel, TokenKind::orig, TokenKind::scene, TokenKind::take,
                            TokenKind::capdate, TokenKind::captime})
        scheme.push_back(SchemeItem::makeToken(token, false));
    return scheme;
}

} // namespace tolvane
