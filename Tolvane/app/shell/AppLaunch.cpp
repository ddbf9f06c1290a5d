#include "app/shell/AppLaunch.h"
#include "app/sync/MemoraSync.h"

#include <QUrl>
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
            // The old store has no key listing; its file is one JSON object,
            // so reload() has read it and value() answers for any key we ask.
            const QString path = p_.oldProductDefaults->filePath();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
                for (const QString& key : doc.object().keys())
                    if (!d.contains(key)) {
                        const QVariant old = p_.oldProductDefaults->value(key);
                        if (old.isValid())
                            d.set(key, old);
                    }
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
        QString path = a;
        if (!a.startsWith(u'/')) {
            // An address: only a local file's is taken, and "file:" alone
            // names no file.
            const QUrl url(a);
            if (url.isLocalFile())
                path = url.toLocalFile();
            else if (url.scheme().size() > 1)
                continue;
            if (path.isEmpty())
                continue;
        }
        files << wholePath(path);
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
        const QUrl url = QUrl::fromEncoded(line.mid(5), QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && QFileInfo(url.toLocalFile()).isAbsolute())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace tolvane::app
