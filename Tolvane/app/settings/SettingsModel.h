#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// This computer's running totals of the offloads that ended well, kept in
// the settings ("odo.…") so they outlive restarts and updates.
class OdometerStore : public QObject {
    Q_OBJECT
public:
    explicit OdometerStore(UserDefaults& defaults);
    qint64 cardsCopied() const { return cards_; }
    qint64 filesVerified() const { return files_; }
    qint64 bytesCopied() const { return bytes_; }
    qint64 itemsSent() const { return sent_; }
    // One clean run: the counters added, and written together.
    void record(qint64 cards, qint64 files, qint64 bytes);
    QString dataText() const { return bytesText(bytes_); }
    // Decimal units: "%.1f TB" from 1000 GB, "%.0f GB" from 1 GB, else "%.0f MB".
    static QString bytesText(qint64 bytes);

signals:
    void changed();

private:
    UserDefaults& d_;
    qint64 cards_, files_, bytes_, sent_;
};

// The rules of the Settings window's controls, apart from their drawing.
namespace SettingsRules {
// "Tolvane 1.2 · build 77", "—" for what is missing.
QString versionLine(const QString& version, const QString& build);
// The card-count line: none below 100.
std::optional<QString> milestone(qint64 cards);
// "RAW + JPEGs": what the picker shows for the stored word, and the word it stores.
QString imageHandlingShown(const std::optional<QString>& stored);
QString imageHandlingStored(const QString& chosen);
// "Keep Clip Folders Clean" is on while sidecars are not kept beside clips.
bool clipFoldersClean(const UserDefaults& d);
void setClipFoldersClean(UserDefaults& d, bool on);
} // namespace SettingsRules

// The consent to share anonymous statistics ("shareAnonymousData") and its
// record. Agreeing is the only way sharing turns on; turning it off again is
// always possible and is recorded with its moment.
namespace Consent {
inline constexpr int policyVersion = 2;
// "consent.policyVersion" 2, "consent.agreedAt" now, "consent.withdrawnAt" removed.
void record(UserDefaults& d, const QDateTime& now);
// The consent sheet's "Turn On Sharing": sharing on, then the record.
void agree(UserDefaults& d, const QDateTime& now);
// The Settings switch turned off: sharing off and "consent.withdrawnAt" now.
void withdraw(UserDefaults& d, const QDateTime& now);
bool sharing(const UserDefaults& d);
} // namespace Consent

} // namespace tolvane::app
