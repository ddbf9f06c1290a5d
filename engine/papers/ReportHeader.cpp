/*
 * Builds the header texts of the papers: report number, date, machine line and version line.
 * reportNumber makes a number and isReportNumber recognises one, both by the same character rule
 * and byte limit, so a change to one must be matched in the other. numberedOn picks the moment
 * whose day goes into the number. Machine and version facts that cannot be read are dropped or
 * replaced by a fallback, so these lines come out without an error path.
 */
#include "papers/ReportHeader.h"

#include <QRegularExpression>

#include <algorithm>

#include "foundation/DateText.h"
#include "foundation/TextRules.h"
#include "papers/HostInfo.h"
#include "papers/ManifestWriter.h"
#include "papers/PaperFile.h"

#include <QUuid>

namespace tolvane::ReportHeader {

namespace {
// Judges one UTF-16 unit at a time. Surrogate halves fall in neither refused category, so a
// character made of a pair passes whole.
bool unfitForName(QChar c)
{
    return c == u'/' || c == u':' || c == u'\0' || c.category() == QChar::Other_Control
           || c.category() == QChar::Other_Format;
}
} // namespace

QString reportNumber(const QString& cardText, const QString& cardLetter, const QDateTime& date, const QTimeZone& zone)
{
    QString card = cardText;
    for (QChar& c : card)
        if (unfitForName(c))
            c = u'-';
    const QString letter = TextRules::upper(cardLetter);
    QString number = QStringLiteral("TP-") + DateText::format(date, QStringLiteral("yyMMdd"), zone);
    if (!letter.isEmpty())
        number += QStringLiteral("-") + letter;
    number += QStringLiteral("-");
    // Cut at a whole character: never half of a surrogate pair.
    const qsizetype room = reportNumberMaxBytes - number.toUtf8().size();
    // The limit counts UTF-8 bytes while the text is indexed in UTF-16 units, so both are tracked.
    // "TP-250314-A-" takes 12 bytes and leaves 227: of 100 three-byte characters, 75 are kept (225
    // bytes).
    qsizetype keep = 0;
    qsizetype bytes = 0;
    while (keep < card.size()) {
        const qsizetype step = card.at(keep).isHighSurrogate() && keep + 1 < card.size() ? 2 : 1;
        const qsizetype size = card.mid(keep, step).toUtf8().size();
        if (bytes + size > room)
            break;
        bytes += size;
        keep += step;
    }
    return number + card.left(keep);
}

QDateTime numberedOn(const QString& startedStamp, const QDateTime& finishedAt, const QTimeZone& zone)
{
    const std::optional<QDate> began = ManifestWriter::stampDay(startedStamp);
    if (!began || *began > finishedAt.toTimeZone(zone).date())
        return finishedAt;
    // Noon stays on the same day when formatted in this zone, even where a clock change skips
    // midnight.
    return QDateTime(*began, QTime(12, 0), zone);
}

bool isReportNumber(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^TP-\\d{6}-(.+)$"));
    // In this pattern "$" also matches before a final newline; the character check below refuses
    // that text.
    if (!form.match(text).hasMatch() || text.toUtf8().size() > reportNumberMaxBytes)
        return false;
    return std::none_of(text.begin(), text.end(), unfitForName);
}

QString dateText(const QDateTime& moment, const QTimeZone& zone)
{
    return DateText::format(moment, QStringLiteral("yyyy-MM-dd 'at' h:mm a"), zone);
}

QString currentDateText()
{
    return dateText(QDateTime::currentDateTimeUtc());
}

QString machineLine(const QString& hostName, const QString& hardwareId)
{
    if (hostName.isEmpty())
        return hardwareId;
    if (hardwareId.isEmpty())
        return hostName;
    return hostName + QStringLiteral(" · ") + hardwareId;
}

QString hardwareUuid()
{
    // The firmware's UUID is readable by root only on most systems; the
    // machine ID that systemd keeps is the stable identity everyone can read.
    for (const char* path : {"/sys/class/dmi/id/product_uuid", "/etc/machine-id"}) {
        const auto text = PaperFile::readText(QString::fromLatin1(path), 4096);
        if (!text)
            continue;
        const QString line = text->section(QChar(u'\n'), 0, 0).trimmed();
        QUuid id = QUuid::fromString(line);
        // A machine ID has 32 digits and no dashes, which QUuid does not parse, so they are put
        // in: 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef.
        if (id.isNull() && line.size() == 32)
            id = QUuid::fromString(QStringLiteral("%1-%2-%3-%4-%5")
                                       .arg(line.mid(0, 8), line.mid(8, 4), line.mid(12, 4), line.mid(16, 4),
                                            line.mid(20, 12)));
        // Text that is no UUID, or the all-zero one, is null here and the next path is tried.
        if (!id.isNull())
            return id.toString(QUuid::WithoutBraces).toUpper();
    }
    return {};
}

QString machineName()
{
    return machineLine(HostInfo::computerName(), hardwareUuid());
}

QString appVersionText()
{
    const QVariantMap info = HostInfo::infoDictionary();
    const auto entry = [&](const char* key, const char* fallback) {
        const auto it = info.constFind(QString::fromLatin1(key));
        // An entry of another type counts as missing; with neither entry the line reads "v1.0 ·
        // b?".
        if (it == info.constEnd() || it->typeId() != QMetaType::QString)
            return QString::fromLatin1(fallback);
        return it->toString();
    };
    return QStringLiteral("v") + entry("CFBundleShortVersionString", "1.0") + QStringLiteral(" · b")
           + entry("CFBundleVersion", "?");
}

} // namespace tolvane::ReportHeader
