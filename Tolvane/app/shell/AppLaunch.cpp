#include "app/shell/AppLaunch.h"
#include "app/sync/MemoraSync.h"

#include <QUrl>
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace tolvane::app {

AppLaunch::AppLaunch(Ports ports) : p_(std::move(ports)) {}

void AppLaunch::restoreFirstRunSnapshot() {
    UserDefaults& d = *p_.defaults;
    const auto snapshot = d.dictionary(QStringLiteral("demo.firstRunSnapshot"));
    if (!snapshot)
        return;
    static const char* keys[] = {"hasSeenWelcome", "launchCount", "safeCopyShown", "crashAskAnswered",
                                 "shareCrashReports"};
    // Consent is the user's own answer: a file written from outside may take
    // it away but never give it.
    static const QStringList consentKeys = {QStringLiteral("shareCrashReports"), QStringLiteral("shareAnonymousData")};
    for (const char* k : keys) {
        const QString key = QString::fromLatin1(k);
        const auto it = snapshot->constFind(key);
        if (it == snapshot->constEnd()) {
            d.remove(key);
            continue;
        }
        if (consentKeys.contains(key) && it->toBool())
            continue;
        d.set(key, *it);
    }
    d.remove(QStringLiteral("demo.firstRunSnapshot"));
}

void AppLaunch::run() {
    p_.journal->line(QString::fromLatin1(journalOpening));
    (void)p_.updater; // made and started by the program before run(); nothing to touch here
    migrateOldProductName();
    applyCrashReportChoice();
    UserDefaults& d = *p_.defaults;
    const qint64 count = d.integer(QStringLiteral("launchCount")).value_or(0);
    d.set(QStringLiteral("launchCount"), std::min<qint64>(count + 1, launchCountCap));
}

void AppLaunch::applyCrashReportChoice() {
    const bool share = SettingsKeys::flag(*p_.defaults, QStringLiteral("shareCrashReports"));
    if (!share && crashRunning_) {
        p_.crashReporter->close();
        crashRunning_ = false;
    } else if (share && !crashRunning_) {
        crashRunning_ = true;
        p_.crashReporter->start();
    }
}

void AppLaunch::answerIntro(bool shareCrashReports, bool turnSyncOn) {
    p_.defaults->set(QStringLiteral("shareCrashReports"), shareCrashReports);
    applyCrashReportChoice();
    if (p_.sync && p_.sync->inThisBuild() && p_.sync->enabled() != turnSyncOn)
        p_.sync->setEnabled(turnSyncOn);
    p_.defaults->set(QStringLiteral("crashAskAnswered"), true);
}

void AppLaunch::migrateOldProductName() {
    UserDefaults& d = *p_.defaults;
    if (!d.boolValue(QStringLiteral("nameShift.migrated")).value_or(false)) {
        if (p_.oldProductDefaults) {
            // The old store has read its file as a kept file, as this one has.
            for (const QString& key : p_.oldProductDefaults->keys())
                if (!d.contains(key)) {
                    const QVariant old = p_.oldProductDefaults->value(key);
                    if (old.isValid())
                        d.set(key, old);
                }
        }
        d.set(QStringLiteral("nameShift.migrated"), true);
    }
    if (p_.dataRoot.isEmpty())
        return;
    const QString oldFolder = p_.dataRoot + QStringLiteral("/Tolvane Pro");
    const QString newFolder = p_.dataRoot + QStringLiteral("/Tolvane");
    if (QFileInfo(oldFolder).isDir() && !QFileInfo::exists(newFolder))
        QDir().rename(oldFolder, newFolder); // a failed move is tried again next launch
}

AppLaunch::HistoryNotice AppLaunch::noticeFor(const MemoraGuardian::Outcome& o) {
    HistoryNotice n;
    n.banner = MemoraGuardian::banner(o);
    if (o.restoredFromBackup) {
        const QString day = QLocale::c().toString(o.restoredFromBackup->toLocalTime(), QStringLiteral("MMM d"));
        n.deckLine = QStringLiteral("CARD HISTORY RESTORED FROM ") + day.toUpper() + QStringLiteral(" BACKUP");
    } else if (o.couldNotSetAside) {
        n.deckLine = QStringLiteral("CARD HISTORY DAMAGED \u2014 FREE SPACE, THEN RELAUNCH");
    } else if (o.restoreFailed) {
        n.deckLine = QStringLiteral("CARD HISTORY DAMAGED, KEPT \u2014 FREE SPACE, RELAUNCH");
    } else if (o.damagedButNoBackup) {
        n.deckLine = QStringLiteral("CARD HISTORY DAMAGED \u2014 KEPT, STARTING FRESH");
    }
    n.alert = o.couldNotSetAside || o.restoreFailed.has_value();
    return n;
}

bool AppLaunch::unattended(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QStringLiteral("--")))
            return true;
    return false;
}

namespace {

// The file a path names, absolute and with no doubled or dotted parts: what
// is written into the hand-over must read back as the same file ("//" as an
// address would read back as no file at all).
QString wholePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The file on this computer a "file:" address names, cleaned as a handed
// path is; none for an address of any other kind. A host other than this
// one ("file://otherhost/path") names a file over there: taking its path
// here would open whatever lies at "/otherhost/path" on this computer. A
// file address holds no relative path, and no name holds a zero byte.
std::optional<QString> localFileOf(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != u"file")
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != u"localhost")
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return std::nullopt;
    return wholePath(path);
}

} // namespace

QStringList AppLaunch::handedFiles(const QStringList& arguments)
{
    static const QStringList takesValue{QStringLiteral("--droplet"), QStringLiteral("--screenshots")};
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (takesValue.contains(a)) {
            ++i;
            continue;
        }
        if (a.isEmpty() || a.startsWith(u'-'))
            continue;
        if (a.startsWith(u'/')) {
            files << wholePath(a);
            continue;
        }
        // An address: only a local file's is taken. A one-letter scheme or
        // none is a relative path.
        const QUrl url(a);
        if (url.scheme().size() > 1) {
            if (const std::optional<QString> file = localFileOf(url))
                files << *file;
            continue;
        }
        files << wholePath(a);
    }
    return files;
}

QByteArray AppLaunch::handOverMessage(const QStringList& files)
{
    QByteArray message("raise\n");
    for (const QString& file : files)
        message += "open " + QUrl::fromLocalFile(wholePath(file)).toEncoded() + '\n';
    return message;
}

QStringList AppLaunch::filesInHandOver(const QByteArray& message)
{
    QStringList files;
    for (const QByteArray& line : message.split('\n')) {
        if (!line.startsWith("open "))
            continue;
        if (const std::optional<QString> file = localFileOf(QUrl::fromEncoded(line.mid(5), QUrl::StrictMode)))
            files << *file;
    }
    return files;
}

} // namespace tolvane::app
