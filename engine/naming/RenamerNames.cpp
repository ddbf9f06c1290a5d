// The names delivered files get from the naming sentence.

#include "naming/RenamerModel.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/UuidText.h"
#include "recognition/CaptureTime.h"
#include "naming/NameCleaning.h"

#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

namespace tolvane {

namespace {

// No name can hold more digits than the byte budget, so a wider pad would
// only make a huge text that the cut throws away.
constexpr qint64 widestCounter = RenamerModel::nameByteBudget;

// "%0wd" of start + index, exact even where the sum leaves 64 bits.
QString counterText(qint64 start, qint64 index, qint64 pad)
{
    const __int128 value = __int128(start) + __int128(index);
    const qint64 width = std::min(pad >= 2 ? pad : 1, widestCounter);
    unsigned __int128 magnitude = value < 0 ? (unsigned __int128)(-(value + 1)) + 1 : (unsigned __int128)value;
    // Written from the right into one buffer: a name per file, one string.
    char16_t digits[48];
    qsizetype count = 0;
    do {
        digits[std::size(digits) - 1 - size_t(count++)] = char16_t(u'0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    // As printf pads: the sign counts toward the width.
    const qint64 signWidth = value < 0 ? 1 : 0;
    const qint64 zeros = std::max<qint64>(width - signWidth - count, 0);
    QString text;
    text.reserve(qsizetype(signWidth + zeros) + count);
    if (value < 0)
        text += u'-';
    if (zeros > 0)
        text += QString(qsizetype(zeros), u'0');
    text += QStringView(digits + std::size(digits) - count, count);
    return text;
}

QString orDefault(const QString& text, const QString& fallback)
{
    return NameCleaning::nameSafeWord(text.isEmpty() ? fallback : text);
}

// Separator pills join words: one is added only after a word, never two in a
// row, and the ends are trimmed afterwards.
void appendSeparatorPart(QStringList& parts, const QString& text)
{
    if (!parts.isEmpty() && !RenamerModel::isSeparatorWord(parts.constLast()))
        parts.append(text);
}

QString joinTrimmed(QStringList parts)
{
    while (!parts.isEmpty() && RenamerModel::isSeparatorWord(parts.constFirst()))
        parts.removeFirst();
    while (!parts.isEmpty() && RenamerModel::isSeparatorWord(parts.constLast()))
        parts.removeLast();
    return parts.join(QString());
}

} // namespace

QStringList RenamerModel::dateFormats()
{
    return {QStringLiteral("MM-dd-yyyy"), QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd-MM-yyyy"),
            QStringLiteral("yyyyMMdd")};
}

QString RenamerModel::formattedDate() const
{
    return formattedDate(zone());
}

QDate RenamerModel::namingDay() const
{
    return date().toTimeZone(zone()).date();
}

void RenamerModel::setNamingDay(const QDate& day)
{
    setDate(QDateTime(day, QTime(12, 0), zone()));
}

QString RenamerModel::formattedDate(const QTimeZone& zone) const
{
    static const QStringList formats = dateFormats();
    const qint64 index = std::clamp<qint64>(dateFormatIndex(), 0, 3);
    return DateText::format(date(), formats[index], zone);
}

QString RenamerModel::nameSafeWord(const QString& text)
{
    return NameCleaning::nameSafeWord(text);
}

QString RenamerModel::captureText(const MediaClip& clip, const QString& format, const QTimeZone& zone) const
{
    const auto stamp = m_env.captureStamp ? m_env.captureStamp(clip.sourceURL, clip.date)
                                          : CaptureTime::stampOrFileTime(clip.sourceURL, clip.date);
    if (!stamp || !stamp->date.isValid())
        return {};
    // A capture prints in the zone it was made in, when the source tells it.
    return DateText::format(stamp->date, format, stamp->tz.value_or(zone));
}

QString RenamerModel::tokenValue(TokenKind token, qint64 index, const MediaClip& clip) const
{
    return FileNamer(*this).tokenValue(token, index, clip);
}

namespace {

bool hasDateToken(const std::vector<SchemeItem>& scheme)
{
    return std::any_of(scheme.begin(), scheme.end(), [](const SchemeItem& item) {
        return item.isOn && item.token() == TokenKind::date;
    });
}

} // namespace

RenamerModel::FileNamer::FileNamer(const RenamerModel& model)
    : m_model(model)
    , m_zone(model.zone())
    // Only a scheme that shows the date reads it, so a view observing what
    // the names read is not woken by a date the names do not hold.
    , m_date(hasDateToken(model.scheme()) ? std::optional(model.formattedDate(m_zone)) : std::nullopt)
{
    const MediaClip none{QUuid()};
    for (const SchemeItem& item : model.scheme()) {
        if (const auto separator = item.separatorText()) {
            m_pills.push_back({Pill::Kind::separator, *separator});
            continue;
        }
        if (!item.isOn)
            continue;
        const TokenKind token = *item.token();
        switch (token) {
        case TokenKind::counter:
        case TokenKind::orig:
        case TokenKind::capdate:
        case TokenKind::captime:
            m_pills.push_back({Pill::Kind::perFile, QString(), token});
            break;
        case TokenKind::custom:
            m_pills.push_back({Pill::Kind::fixed, nameSafeWord(item.customText.value_or(QString())), token});
            break;
        default:
            m_pills.push_back({Pill::Kind::fixed, tokenValue(token, 0, none), token});
            break;
        }
    }
}

QString RenamerModel::FileNamer::tokenValue(TokenKind token, qint64 index, const MediaClip& clip) const
{
    const RenamerModel& model = m_model;
    switch (token) {
    case TokenKind::alpha:
        return model.alpha();
    case TokenKind::counter:
        return counterText(model.startNumber(), index, model.pad());
    case TokenKind::date:
        return m_date ? *m_date : model.formattedDate(m_zone);
    case TokenKind::client:
        return orDefault(model.client(), QStringLiteral("CLIENT"));
    case TokenKind::project:
        return orDefault(model.project(), QStringLiteral("PROJECT"));
    case TokenKind::cam:
        return model.cardCameraWord();
    case TokenKind::reel:
        return QStringLiteral("R") + model.alpha();
    case TokenKind::orig:
        return PathText::deletingExtension(clip.name);
    case TokenKind::scene:
        return QStringLiteral("SC01");
    case TokenKind::take:
        return QStringLiteral("T01");
    case TokenKind::custom:
        return {};
    case TokenKind::capdate:
        return model.captureText(clip, QStringLiteral("yyyyMMdd"), m_zone);
    case TokenKind::captime:
        return model.captureText(clip, QStringLiteral("HHmmss"), m_zone);
    }
    return {};
}

QString RenamerModel::clipFileName(const MediaClip& clip, qint64 index) const
{
    return FileNamer(*this).clipFileName(clip, index);
}

QString RenamerModel::FileNamer::clipFileName(const MediaClip& clip, qint64 index) const
{
    // The words of the name, as appendSeparatorPart and joinTrimmed put
    // them together, without a list or a string per word: each word is read
    // where it lies (a pill's text, or this file's own value) and the name
    // is written once at its full length. Every file of a card is named
    // here, and copying, comparing and appending each word was most of it.
    QVarLengthArray<QStringView, 16> parts;
    // The values the views above read: a QString's characters stay where
    // they are when the QString itself moves.
    QVarLengthArray<QString, 4> values;
    for (const Pill& pill : m_pills) {
        switch (pill.kind) {
        case Pill::Kind::separator:
            if (!parts.isEmpty() && !RenamerModel::isSeparatorWord(parts.last()))
                parts.append(pill.text);
            break;
        case Pill::Kind::fixed:
            if (!pill.text.isEmpty())
                parts.append(pill.text);
            break;
        case Pill::Kind::perFile:
            // The card's own name is read where it lies: most schemes keep it.
            if (pill.token == TokenKind::orig) {
                if (const QStringView stem = PathText::deletingExtensionView(clip.name); !stem.isEmpty())
                    parts.append(stem);
            } else if (QString value = tokenValue(pill.token, index, clip); !value.isEmpty()) {
                values.append(std::move(value));
                parts.append(values.last());
            }
            break;
        }
    }
    qsizetype first = 0;
    qsizetype end = parts.size();
    while (first < end && RenamerModel::isSeparatorWord(parts[first]))
        ++first;
    while (end > first && RenamerModel::isSeparatorWord(parts[end - 1]))
        --end;
    qsizetype length = 0;
    for (qsizetype i = first; i < end; ++i)
        length += parts[i].size();
    QString joined(length, Qt::Uninitialized);
    if (length > 0) {
        QChar* to = joined.data();
        for (qsizetype i = first; i < end; ++i)
            to = std::copy(parts[i].begin(), parts[i].end(), to);
    }

    QString base = NameCleaning::cleanFileName(joined);
    if (base.isEmpty())
        base = NameCleaning::cleanFileName(PathText::deletingExtension(clip.name));

    // The extension comes from the card's own file name; it holds no "/",
    // but NUL never reaches a path either way.
    // Read in place, copied only in the rare name that holds a NUL.
    QStringView extension = PathText::dottedExtensionView(clip.name);
    QString cleanedExtension;
    if (extension.contains(QChar(u'\0'))) {
        cleanedExtension = extension.toString();
        cleanedExtension.remove(QChar(u'\0'));
        extension = cleanedExtension;
    }
    const qint64 budget = nameByteBudget - NameCleaning::utf8Size(extension);
    const QString stem = NameCleaning::trimToUTF8Bytes(base, budget);
    QString name;
    name.reserve(stem.size() + extension.size());
    name += stem;
    name += extension;

    // Whatever the scheme and the card hold, a delivered name stays one name
    // inside its folder: never empty, ".", ".." or holding "/".
    if (PathText::isSafeComponent(name))
        return name;
    if (PathText::isSafeComponent(clip.name))
        return clip.name;
    return uuidText(clip.id) + extension.toString();
}

QString RenamerModel::namingPattern() const
{
    MediaClip sample;
    sample.id = QUuid::createUuid();
    sample.name = QStringLiteral("x.mov");
    sample.sizeGB = 0;

    QStringList parts;
    for (const SchemeItem& item : scheme()) {
        if (const auto separator = item.separatorText()) {
            appendSeparatorPart(parts, *separator);
            continue;
        }
        if (!item.isOn)
            continue;
        switch (*item.token()) {
        case TokenKind::counter:
            parts.append(QString(qsizetype(std::min(std::max<qint64>(pad(), 2), widestCounter)), u'#'));
            break;
        case TokenKind::orig:
            parts.append(QStringLiteral("[original]"));
            break;
        case TokenKind::custom:
            parts.append(nameSafeWord(item.customText.value_or(QString())));
            break;
        case TokenKind::capdate:
            parts.append(QStringLiteral("[shot date]"));
            break;
        case TokenKind::captime:
            parts.append(QStringLiteral("[shot time]"));
            break;
        default:
            if (const QString value = tokenValue(*item.token(), startNumber(), sample); !value.isEmpty())
                parts.append(value);
        }
    }
    return joinTrimmed(parts);
}

} // namespace tolvane
