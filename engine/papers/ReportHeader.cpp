#include "papers/ReportHeader.h"

#include "foundation/DateText.h"
#include "foundation/TextRules.h"
#include "papers/HostInfo.h"
#include "papers/PaperFile.h"

#include <QUuid>

namespace tolvane::ReportHeader {

QString reportNumber(const QString& cardText, const QString& cardLetter, const QDateTime& date, const QTimeZone& zone)
{
    QString card = cardText;
    card.replace(QChar(u'/'), QChar(u'-'));
    card.replace(QChar(u':'), QChar(u'-'));
    const QString letter = TextRules::upper(cardLetter);
    QString number = QStringLiteral("TP-") + DateText::format(date, QStringLiteral("yyMMdd"), zone);
    if (!letter.isEmpty())
        number += QStringLiteral("-") + letter;
    return number + QStringLiteral("-") + card;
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
        if (id.isNull() && line.size() == 32)
            id = QUuid::fromString(QStringLiteral("%1-%2-%3-%4-%5")
                                       .arg(line.mid(0, 8), line.mid(8, 4), line.mid(12, 4), line.mid(16, 4),
                                            line.mid(20, 12)));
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
        if (it == info.constEnd() || it->typeId() != QMetaType::QString)
            return QString::fromLatin1(fallback);
        return it->toString();
    };
    return QStringLiteral("v") + entry("CFBundleShortVersionString", "1.0") + QStringLiteral(" · b")
           + entry("CFBundleVersion", "?");
}

} // namespace tolvane::ReportHeader
