/*
 * Parses the stored bank into words and counts, then hands it with the folder settings to the
 * template code, reading defaults anew on each call.
 */
#include "app/FolderBankWords.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::app {

FolderTemplates::BankWords loadFolderBank(const UserDefaults& defaults)
{
    FolderTemplates::BankWords bank;
    QByteArray bytes = defaults.data(QStringLiteral("folderBank")).value_or(QByteArray());
    // The bank may be stored as bytes or as text; missing or empty bytes fall back to the text
    // form.
    if (bytes.isEmpty())
        bytes = defaults.string(QStringLiteral("folderBank")).value_or(QString()).toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();
    // Both arrays are required, even when "counts" later makes the contents of "armed" irrelevant.
    if (!doc.isObject() || !o.value(QStringLiteral("armed")).isArray() || !o.value(QStringLiteral("custom")).isArray())
        return bank;
    for (const QJsonValue& v : o.value(QStringLiteral("custom")).toArray())
        if (v.isString())
            bank.custom << v.toString();
    // A "counts" object wins over "armed", even when empty: armed ["A"] with counts {} counts
    // nothing, while without "counts" A gets 1.
    if (o.value(QStringLiteral("counts")).isObject()) {
        const QJsonObject counts = o.value(QStringLiteral("counts")).toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            bank.counts[it.key()] = it.value().toInteger();
    } else {
        for (const QJsonValue& v : o.value(QStringLiteral("armed")).toArray())
            if (v.isString())
                bank.counts[v.toString()] = 1;
    }
    return bank;
}

std::vector<FolderTemplates::BankEntry> plannedBankFolders(const UserDefaults& defaults, const std::optional<QString>& tag)
{
    const bool tagged = SettingsKeys::flag(defaults, QStringLiteral("folderTagged"));
    return FolderTemplates::bankFolders(loadFolderBank(defaults), SettingsKeys::flag(defaults, QStringLiteral("folderNested")),
                                        tagged ? tag : std::nullopt);
}

} // namespace tolvane::app
