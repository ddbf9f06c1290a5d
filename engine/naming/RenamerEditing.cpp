// Edits of the naming sentence and the card letter's steps.

#include "naming/RenamerModel.h"

#include <QRegularExpression>

#include <algorithm>

namespace tolvane {

// The index holds only for the sentence as it stands now, so callers use it before they insert or
// erase anything. An id that no item carries gives nullopt.
std::optional<qsizetype> RenamerModel::indexOfItem(const QUuid& id) const
{
    const auto& items = scheme();
    const auto it = std::find_if(items.begin(), items.end(), [&](const SchemeItem& item) { return item.id() == id; });
    if (it == items.end())
        return std::nullopt;
    return qsizetype(it - items.begin());
}

// An unknown id does nothing, and neither does a tap on a separator, since it has no token.
void RenamerModel::togglePill(const QUuid& id)
{
    const auto index = indexOfItem(id);
    if (!index)
        return;
    // A reference into the live sentence, which setOn edits: each branch reads isOn before it
    // calls setOn and not afterwards.
    const SchemeItem& item = m_scheme[size_t(*index)];
    const auto token = item.token();
    if (!token)
        return;

    const auto setOn = [&](bool on) {
        modifyScheme([&](std::vector<SchemeItem>& items) { items[size_t(*index)].isOn = on; });
    };

    switch (*token) {
    case TokenKind::date:
        // Each tap shows the next date format; after the last one the pill
        // goes off, and coming back on starts from the first format.
        if (!item.isOn) {
            setOn(true);
            setDateFormatIndex(0);
        } else if (dateFormatIndex() <= 2) {
            // From index 0 the taps give 1, 2 and 3; the next tap finds 3, fails the test above
            // and switches the pill off.
            setDateFormatIndex(dateFormatIndex() + 1);
        } else {
            setOn(false);
        }
        return;
    case TokenKind::cam:
        // A camera pill has nothing to show without a camera word.
        if (cardCameraWord().isEmpty() && !item.isOn)
            return;
        // A pill that is already on can still be switched off after the camera word has gone.
        setOn(!item.isOn);
        return;
    default:
        setOn(!item.isOn);
        return;
    }
}

void RenamerModel::removeItem(const QUuid& id)
{
    std::vector<SchemeItem> items = scheme();
    std::erase_if(items, [&](const SchemeItem& item) { return item.id() == id; });
    setScheme(std::move(items));
}

// Before the target pill when it is in the sentence, else at the end.
void RenamerModel::place(SchemeItem item, const std::optional<QUuid>& target)
{
    std::vector<SchemeItem> items = scheme();
    auto at = items.end();
    if (target) {
        at = std::find_if(items.begin(), items.end(), [&](const SchemeItem& i) { return i.id() == *target; });
    }
    items.insert(at, std::move(item));
    setScheme(std::move(items));
}

void RenamerModel::addCustomPill(const QString& text, const std::optional<QUuid>& target)
{
    // Text of white space alone adds no pill.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    place(SchemeItem::makeToken(TokenKind::custom, true, trimmed), target);
}

void RenamerModel::moveItem(const QUuid& id, const std::optional<QUuid>& target)
{
    // Without this return a pill dropped on itself would jump to the end: it is erased first, so
    // place would no longer find its target.
    if (target && *target == id)
        return;
    const auto index = indexOfItem(id);
    if (!index)
        return;
    std::vector<SchemeItem> items = scheme();
    SchemeItem moved = items[size_t(*index)];
    items.erase(items.begin() + *index);
    // Stored before place runs, because place starts again from scheme() and would otherwise leave
    // the pill in twice. Moving C before A in "A B C" stores "A B", then "C A B".
    setScheme(std::move(items));
    place(std::move(moved), target);
}

void RenamerModel::addSeparator(const QString& text, const std::optional<QUuid>& target)
{
    // The text is passed on untrimmed, unlike a custom word, so a blank can serve as a separator.
    place(SchemeItem::makeSeparator(text, true), target);
}

void RenamerModel::appendSeparator(const QString& text)
{
    std::vector<SchemeItem> items = scheme();
    auto lastOn = std::find_if(items.rbegin(), items.rend(),
                               [](const SchemeItem& item) { return !item.isSeparator() && item.isOn; });
    // base() is the position just after the pill found from the back. With date on, then "_", then
    // camera off, the new separator lands between date and "_". With no pill on, it goes at the
    // end.
    const auto at = lastOn == items.rend() ? items.end() : lastOn.base();
    items.insert(at, SchemeItem::makeSeparator(text, true));
    setScheme(std::move(items));
}

void RenamerModel::advanceCard()
{
    setAlpha(nextCardLetter(alpha()));
    setStartNumber(1);
    setReelUsed(std::nullopt);
}

void RenamerModel::resetCard()
{
    setAlpha(QStringLiteral("A"));
    setStartNumber(1);
    setReelUsed(std::nullopt);
}

void RenamerModel::markReelUsed()
{
    // Keeps the current letter, not a flag; advanceCard and resetCard clear it.
    setReelUsed(alpha());
}

void RenamerModel::resetJob()
{
    setClient(QString());
    setProject(QString());
    setDate(now());
    resetCard();
}

QString RenamerModel::pillLabel(const SchemeItem& item) const
{
    // Separators must leave here, because the dereference of token() below needs an item that has
    // one.
    if (const auto separator = item.separatorText())
        return *separator;
    const TokenKind token = *item.token();
    switch (token) {
    case TokenKind::date:
        if (!item.isOn)
            return QStringLiteral("Date");
        // An index from elsewhere than the tap cycle shows the format the
        // names are actually built with.
        return dateFormats().at(std::clamp<qint64>(dateFormatIndex(), 0, 3)).toUpper();
    case TokenKind::cam:
        if (item.isOn && !cardCameraWord().isEmpty())
            return cardCameraWord();
        return QStringLiteral("Camera");
    case TokenKind::custom:
        // The fallback covers only an absent text; a stored empty one is returned empty.
        return item.customText.value_or(QStringLiteral("Custom"));
    default:
        return TokenKinds::title(token);
    }
}

// The prefix picks the action: "SEP:_" adds "_" and "CUSTOM:Day" adds the word "Day". Without a
// prefix, only a UUID written without braces moves a pill, and other text is ignored.
void RenamerModel::dropText(const QString& payload, const std::optional<QUuid>& target)
{
    if (payload.startsWith(u"SEP:")) {
        addSeparator(payload.mid(4), target);
        return;
    }
    if (payload.startsWith(u"CUSTOM:")) {
        addCustomPill(payload.mid(7), target);
        return;
    }
    static const QRegularExpression uuidForm(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (uuidForm.match(payload).hasMatch())
        moveItem(QUuid::fromString(payload), target);
}

} // namespace tolvane
