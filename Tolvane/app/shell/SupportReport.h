#pragma once
#include "app/base/Ports.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {
class FileLedger;
}

namespace tolvane::app {

// "Send a Report…": one folder on the Desktop with what support needs to
// diagnose a problem and no footage (a plain-text report, the last runs'
// reliability lines, the newest receipts found on mounted drives, the newest
// run records, the journal's tail), a zip of it beside it, and a mail draft
// to support with the zip attached.
//
// Everything copied into the folder comes from places other programs and
// other machines write to (drives, synced card history), so: a job
// identifier names a file only when it is a UUID; receipts are plain files
// only, opened without following links; the drive walk never goes through a
// link.
class SupportReport {
public:
    struct Built {
        QString folder;
        QString zip; // may be missing when the archive could not be made
        QString build;
        QString body;
    };

    // Where the report looks and what it says about the machine.
    struct Sources {
        QDateTime now;
        QString desktop;       // the report folder and zip go here
        QString supportFolder; // ~/.local/share/Tolvane
        FileLedger* ledger = nullptr; // none: no stored bodies
        std::vector<QString> volumes; // mount points searched for receipts
        QString version = QStringLiteral("\u2014");
        QString build = QStringLiteral("\u2014");
        QString osVersion;
        QString machine;

        // The machine's own: the user's Desktop, the support folder, the
        // card-history store and the local removable drives mounted now.
        static Sources standard(const QDateTime& now);
    };

    // None only when the report folder cannot be made.
    static std::optional<Built> build(const Sources& sources);

    // The mail draft: the zip when it was made, else the folder, attached.
    // Without a mail program that takes it (none started, or it failed) the
    // attachment is shown in the file manager and a plain mail link with the
    // subject alone is opened, once the mail program's answer is in. The
    // revealer and opener must outlive that answer.
    static void draftMail(const Built& built, MailComposer& mail, FileRevealer& reveal, UrlOpener& opener);

    // The newest receipts ("TP-….txt", plain files changed in the last 14
    // days) at most four levels below each volume root, newest first.
    static std::vector<QString> newestReceipts(const std::vector<QString>& volumes, const QDateTime& now, int limit);
    // The last count non-empty lines of a UTF-8 file; none when unreadable.
    static QStringList tailLines(const QString& file, int count);
    // Mounted local drives where a person's media is: below /media and
    // /run/media (and /mnt), never network shares.
    static std::vector<QString> localDriveRoots();
    // folder zipped into zip, its entries under the folder's own name.
    static bool zipFolder(const QString& folder, const QString& zip);
    // "2025-01-31T10-20-30Z".
    static QString stamp(const QDateTime& now);

    static constexpr int reliabilityLines = 5;
    static constexpr int receiptLimit = 3;
    static constexpr int runFileLimit = 3;
    static constexpr int journalLines = 200;
    static constexpr int walkEntryLimit = 20000;
    static constexpr int walkDepth = 4;
    static constexpr int receiptDays = 14;
};

// One report at a time: a second "Send a Report…" while one is being built
// does nothing and says nothing. The build runs off the main thread through
// runAside, which calls back on the main thread once the work is done.
class SupportReportSender {
public:
    using Aside = std::function<void(std::function<void()> work, std::function<void()> done)>;
    struct Ports {
        Aside runAside;
        std::function<SupportReport::Sources()> sources;
        MailComposer* mail = nullptr;
        FileRevealer* reveal = nullptr;
        UrlOpener* opener = nullptr;
    };
    explicit SupportReportSender(Ports ports) : p_(std::move(ports)) {}

    // False when a report is being built already.
    bool send();
    bool busy() const { return busy_; }

private:
    Ports p_;
    bool busy_ = false;
};

} // namespace tolvane::app
