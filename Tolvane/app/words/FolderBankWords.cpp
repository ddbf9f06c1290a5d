/*
 * Carries the user's folder bank from the saved settings to folders on a drive. loadFolderBank
 * reads the stored JSON, plannedBankFolders turns it into a plan, bankDelivery works out the
 * relative folders and the one a given card lands in, and makeBankFolders creates them. Only the
 * last step touches the disk, and the last two both pass paths through within.
 */
#include "app/words/FolderBankWords.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

#include "foundation/PathText.h"
#include "planner/OffloadPlanner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace tolvane::app {

FolderTemplates::BankWords loadFolderBank(const UserDefaults& defaults)
{
    FolderTemplates::BankWords bank;
    // The bank may be stored as raw data or as text under the same key; the text is tried only
    // when the data is absent or empty.
    QByteArray bytes = defaults.data(QStringLiteral("folderBank")).value_or(QByteArray());
    if (bytes.isEmpty())
        bytes = defaults.string(QStringLiteral("folderBank")).value_or(QString()).toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();
    // Both arrays are required, even "armed", which is read only when there are no counts. Text
    // that does not parse ends here too, with an empty bank.
    if (!doc.isObject() || !o.value(QStringLiteral("armed")).isArray() || !o.value(QStringLiteral("custom")).isArray())
        return bank;
    for (const QJsonValue& v : o.value(QStringLiteral("custom")).toArray())
        if (v.isString())
            bank.custom << v.toString();
    if (o.value(QStringLiteral("counts")).isObject()) {
        const QJsonObject counts = o.value(QStringLiteral("counts")).toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            bank.counts[it.key()] = FolderTemplates::heldCount(it.value().toInteger());
    } else {
        // Without counts, each armed name stands for one folder; a name listed twice still counts
        // as 1.
        for (const QJsonValue& v : o.value(QStringLiteral("armed")).toArray())
            if (v.isString())
                bank.counts[v.toString()] = 1;
    }
    return bank;
}

std::vector<FolderTemplates::BankEntry> plannedBankFolders(const UserDefaults& defaults, const std::optional<QString>& tag)
{
    const bool tagged = SettingsKeys::flag(defaults, QStringLiteral("folderTagged"));
    // The tag takes part only while its setting is on, whatever the caller passes.
    return FolderTemplates::bankFolders(loadFolderBank(defaults), SettingsKeys::flag(defaults, QStringLiteral("folderNested")),
                                        tagged ? tag : std::nullopt);
}

namespace {

std::optional<QString> keyFor(CardKind kind)
{
    // These words must match the keys of the plan's entries exactly. Photo and generic cards have
    // none, so bankDelivery leaves them at the base.
    switch (kind) {
    case CardKind::camera: return QStringLiteral("Camera");
    case CardKind::drone: return QStringLiteral("Drone");
    case CardKind::audio: return QStringLiteral("Audio_Recorder");
    case CardKind::multitrack: return QStringLiteral("Multitrack_Audio");
    case CardKind::photo:
    case CardKind::generic: break;
    }
    return std::nullopt;
}

// A relative path with no empty, "." or ".." part; empty when it has one.
QString within(const QString& rel)
{
    const QString clean = OffloadPlanner::safeRelativePath(rel);
    // Any change made by the clean-up counts as a refusal, so a folder is never quietly created
    // under another name than the one asked for.
    return clean == rel ? clean : QString();
}

} // namespace

BankDelivery bankDelivery(const std::vector<FolderTemplates::BankEntry>& plan, const QString& base, CardKind kind,
                          const QString& letter)
{
    BankDelivery out;
    QString top = base;
    // "Shoot//" becomes "Shoot", so the prefix below ends in exactly one slash.
    while (top.endsWith(u'/'))
        top.chop(1);
    top = top.isEmpty() ? QString() : within(top);
    const QString prefix = top.isEmpty() ? QString() : top + u'/';
    for (const FolderTemplates::BankEntry& entry : plan)
        for (const QString& folder : entry.folders)
            if (const QString rel = within(prefix + folder); !rel.isEmpty() && !out.folders.contains(rel))
                out.folders << rel;
    // The base is the landing place until a matching entry below replaces it.
    out.landing = top;
    out.base = prefix;
    const auto key = keyFor(kind);
    if (!key)
        return out;
    for (const FolderTemplates::BankEntry& entry : plan) {
        if (entry.key != *key || entry.folders.isEmpty())
            continue;
        // Letter "C" gives index 2. With only two folders that is out of range and falls back to
        // the first, as do other kinds of card and any letter outside A to Z.
        qsizetype at = 0;
        // Cameras are lettered A, B, … in the order of their folders.
        if (*key == u"Camera" && letter.size() == 1 && letter.at(0) >= u'A' && letter.at(0) <= u'Z')
            at = letter.at(0).unicode() - u'A';
        if (at >= entry.folders.size())
            at = 0;
        if (const QString rel = within(prefix + entry.folders.at(at)); !rel.isEmpty())
            out.landing = rel;
    }
    return out;
}

QStringList makeBankFolders(const QString& drive, const QStringList& folders)
{
    // A failure ends only its own folder and the rest are still tried; an empty list means that
    // none failed.
    QStringList failed;
    for (const QString& folder : folders) {
        const QString rel = within(folder);
        if (rel.isEmpty()) {
            failed << folder + QStringLiteral(" — not a folder inside the drive");
            continue;
        }
        QString path = drive;
        // mkdir makes one level at a time, so "Shoot/Audio" is walked as "Shoot" and then
        // "Shoot/Audio".
        for (const QString& part : rel.split(u'/')) {
            path = PathText::appending(path, part);
            const QByteArray native = QFile::encodeName(path);
            struct stat st {};
            // lstat looks at a link itself and not at its target, so a link to a folder is
            // reported instead of followed, perhaps off the drive. If lstat fails for any reason,
            // mkdir is tried and its error is the one reported.
            if (::lstat(native.constData(), &st) == 0) {
                if (S_ISDIR(st.st_mode))
                    continue;
                failed << folder + QStringLiteral(" — something that is not a folder stands at ") + part;
                break;
            }
            // EEXIST is no failure: something else may have made the folder since the check above.
            if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
                failed << folder + QStringLiteral(" — ") + QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
        }
    }
    return failed;
}

} // namespace tolvane::app
