// The folder names built from the naming settings.

#include "naming/RenamerModel.h"

#include "foundation/TextRules.h"
#include "naming/NameCleaning.h"

namespace tolvane {

namespace {

const QString joint = QString::fromUtf16(NameCleaning::titleJoint);

// First letter of each word upper case, the rest lower case; words are
// separated by white space only ("a-cam" gives "A-cam").
QString capitalised(const QString& text)
{
    QString out;
    bool wordStart = true;
    for (const QString& g : NameCleaning::graphemes(text)) {
        if (g.at(0).isSpace()) {
            out += g;
            wordStart = true;
            continue;
        }
        out += wordStart ? TextRules::upper(g) : TextRules::lower(g);
        wordStart = false;
    }
    return out;
}

QString roleWordPart(const QString& cardRoleWord)
{
    return capitalised(NameCleaning::folderSafeText(cardRoleWord));
}

void appendSeparatorPart(QStringList& parts, const QString& text)
{
    if (!parts.isEmpty() && !RenamerModel::isSeparatorWord(parts.constLast()))
        parts.append(text);
}

} // namespace

QString RenamerModel::folderSafeName(const QString& text)
{
    return NameCleaning::folderSafeText(text);
}

QString RenamerModel::joinedFolderName(const QStringList& texts)
{
    return NameCleaning::joinWithDots(texts);
}

QString RenamerModel::numberedFolderName(qint64 number, const QString& text)
{
    const QString safe = NameCleaning::folderSafeText(text);
    if (number <= 0)
        return safe;
    return NameCleaning::joinWithDots({QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')), safe});
}

QString RenamerModel::projectFolderPath(const QString& client, const QString& project, const QString& dateText)
{
    const QString c = NameCleaning::folderSafeText(client);
    const QString p = NameCleaning::folderSafeText(project);
    if (c.isEmpty() && p.isEmpty())
        return {};
    // The date text is one more word of the folder name, never a path of its
    // own.
    const QString t = NameCleaning::joinWithDots({p, NameCleaning::safeComponent(dateText)});
    QString path;
    if (!c.isEmpty())
        path += c + u'/';
    if (!t.isEmpty())
        path += t + u'/';
    return path;
}

QString RenamerModel::folderTokenValue(TokenKind token) const
{
    switch (token) {
    case TokenKind::date:
        return formattedDate();
    // A folder is a place on the drive people look for and name again: a
    // placeholder word for a field nobody filled would deliver the card into
    // "PROJECT_CLIENT_…" as if that were its project. Empty fields drop out,
    // with the separators around them.
    case TokenKind::client:
        return nameSafeWord(client());
    case TokenKind::project:
        return nameSafeWord(project());
    case TokenKind::cam:
        return cardCameraWord();
    case TokenKind::reel:
        return QStringLiteral("R") + alpha();
    case TokenKind::scene:
        return QStringLiteral("SC01");
    case TokenKind::take:
        return QStringLiteral("T01");
    case TokenKind::alpha:
    case TokenKind::counter:
    case TokenKind::orig:
    case TokenKind::custom:
    case TokenKind::capdate:
    case TokenKind::captime:
        return {};
    }
    return {};
}

QString RenamerModel::schemeFolderName(const std::set<TokenKind>& leaveOut) const
{
    QStringList parts;
    for (const SchemeItem& item : scheme()) {
        if (const auto separator = item.separatorText()) {
            appendSeparatorPart(parts, *separator);
            continue;
        }
        const TokenKind token = *item.token();
        if (!item.isOn || token == TokenKind::alpha || token == TokenKind::counter || token == TokenKind::orig
            || leaveOut.contains(token))
            continue;
        const QString value = token == TokenKind::custom ? nameSafeWord(item.customText.value_or(QString()))
                                                         : folderTokenValue(token);
        if (!value.isEmpty())
            parts.append(value);
    }
    while (!parts.isEmpty() && isSeparatorWord(parts.constFirst()))
        parts.removeFirst();
    while (!parts.isEmpty() && isSeparatorWord(parts.constLast()))
        parts.removeLast();
    return NameCleaning::cleanFileName(parts.join(QString()));
}

// The card label as a folder word: the letter is free text (typed, restored,
// set by a droplet), so it is cleaned like any other component, and a letter
// that cleans to nothing is numbered as an empty letter is.
QString RenamerModel::folderCardLabel() const
{
    const QString label = NameCleaning::safeComponent(cardLabel());
    if (!label.isEmpty())
        return label;
    return QStringLiteral("1");
}

QString RenamerModel::cardFolderName(const QString& cardWord, bool leaveClientOut) const
{
    const QString s = schemeFolderName(leaveClientOut ? std::set<TokenKind>{TokenKind::client}
                                                      : std::set<TokenKind>{});
    if (!s.isEmpty())
        return s + u'/';
    const QString w = NameCleaning::folderSafeText(cardWord);
    const QString label = folderCardLabel();
    return (w.isEmpty() ? label : label + joint + w) + u'/';
}

QString RenamerModel::kindWordForRole(const QString& roleWord) const
{
    const QString kindWord = cardKindWord();
    if (!kindWord.isEmpty() && roleWord == cardKindRole())
        return kindWord;
    return roleWord;
}

QString RenamerModel::cardFolderTitle(bool addSchemeName) const
{
    QStringList words{folderCardLabel()};
    if (const QString kind = NameCleaning::safeComponent(cardKindWord()); !kind.isEmpty())
        words.append(kind);
    if (const QString role = roleWordPart(cardRoleWord()); !role.isEmpty())
        words.append(role);
    if (addSchemeName) {
        if (const QString s = schemeFolderName({}); !s.isEmpty())
            words.append(s);
    }
    return words.join(joint);
}

QString RenamerModel::roleFolderTitle(const QString& roleWord, bool addSchemeName) const
{
    QStringList words{folderCardLabel(), NameCleaning::safeComponent(kindWordForRole(roleWord))};
    if (const QString role = roleWordPart(cardRoleWord()); !role.isEmpty())
        words.append(role);
    if (addSchemeName) {
        if (const QString s = schemeFolderName({}); !s.isEmpty())
            words.append(s);
    }
    return words.join(joint);
}

QString RenamerModel::projectCardFolderName(const QString& cardWord) const
{
    const QString path = projectFolderPath(client(), project(), formattedDate());
    if (!path.isEmpty())
        return path;
    const QString w = NameCleaning::folderSafeText(cardWord);
    const QString label = folderCardLabel();
    return (w.isEmpty() ? label : label + joint + w) + u'/';
}

} // namespace tolvane
