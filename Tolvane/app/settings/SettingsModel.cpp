/*
 * Turns stored settings into the values and texts shown for them, and writes choices back. The
 * odometer loads its four totals once, when built, then counts in memory and writes three of them
 * out at each run; a change made to those keys elsewhere is not picked up and is overwritten by
 * the next run. The rule and consent functions keep no state and work on what each call passes in.
 */
#include "app/settings/SettingsModel.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include <QLocale>

namespace tolvane::app {

namespace {
// A value that does not read as an integer is tried as a double, cut toward zero (12.9 gives 12);
// when neither reads, the count starts at 0.
qint64 readCounter(const UserDefaults& d, const char* key) {
    const QString k = QString::fromLatin1(key);
    if (const auto i = d.integer(k))
        return *i;
    if (const auto x = d.doubleValue(k))
        return qint64(*x);
    return 0;
}
} // namespace

OdometerStore::OdometerStore(UserDefaults& defaults)
    : d_(defaults),
      cards_(readCounter(defaults, "odo.cardsCopied")),
      files_(readCounter(defaults, "odo.filesVerified")),
      bytes_(readCounter(defaults, "odo.bytesCopied")),
      sent_(readCounter(defaults, "odo.itemsSent")) {}

void OdometerStore::record(qint64 cards, qint64 files, qint64 bytes) {
    cards_ += cards;
    files_ += files;
    bytes_ += bytes;
    // One write of the settings file for the three: each write waits for the
    // disk, and this one comes at a run's finish on the deck's thread, while
    // the drives are still taking the copies' last writes.
    d_.set({{QStringLiteral("odo.cardsCopied"), cards_},
            {QStringLiteral("odo.filesVerified"), files_},
            {QStringLiteral("odo.bytesCopied"), bytes_}});
    // Three zeros still write the settings but tell no listener, since no total moved.
    if (cards || files || bytes)
        emit changed();
}

QString OdometerStore::bytesText(qint64 bytes) {
    const QLocale c = QLocale::c(); // never the user's decimal mark
    const double gb = double(bytes) / 1e9;
    // The unit is chosen before rounding: 1,500,000,000,000 bytes is 1500 GB and gives "1.5 TB",
    // while 999,600,000,000 is below the limit and gives "1000 GB".
    if (gb >= 1000)
        return c.toString(gb / 1000, 'f', 1) + QStringLiteral(" TB");
    if (gb >= 1)
        return c.toString(gb, 'f', 0) + QStringLiteral(" GB");
    return c.toString(double(bytes) / 1e6, 'f', 0) + QStringLiteral(" MB");
}

namespace SettingsRules {

QString versionLine(const QString& version, const QString& build) {
    const QString dash = QStringLiteral("\u2014");
    return QStringLiteral("Tolvane ") + (version.isEmpty() ? dash : version) + QStringLiteral(" \u00b7 build ") +
           (build.isEmpty() ? dash : build);
}

std::optional<QString> milestone(qint64 cards) {
    // The highest mark is tested first: 1,200 cards would pass all three tests.
    if (cards >= 1000)
        return QStringLiteral("\u2605 HALL OF FAME \u00b7 1,000 CARDS \u2605");
    if (cards >= 500)
        return QStringLiteral("\u2605 500 CARDS COPIED \u2605");
    if (cards >= 100)
        return QStringLiteral("\u2605 100 CARDS COPIED \u2605");
    return std::nullopt;
}

QString imageHandlingShown(const std::optional<QString>& stored) {
    // Two stored words show as split; any other word, or none, shows as together.
    const bool separate = stored && (*stored == QLatin1String("SEPARATE") || *stored == QLatin1String("KEEP NAMES SPLIT"));
    return separate ? QStringLiteral("split") : QStringLiteral("together");
}

QString imageHandlingStored(const QString& chosen) {
    return chosen == QLatin1String("split") ? QStringLiteral("SEPARATE") : QStringLiteral("TOGETHER");
}

// The stored flag has the opposite sense, so reading and writing both negate it: on stores false.
bool clipFoldersClean(const UserDefaults& d) { return !SettingsKeys::flag(d, QStringLiteral("pref.xmlBesideClips")); }
void setClipFoldersClean(UserDefaults& d, bool on) { d.set(QStringLiteral("pref.xmlBesideClips"), !on); }

} // namespace SettingsRules

namespace Consent {

void record(UserDefaults& d, const QDateTime& now)
{
    d.set(QStringLiteral("consent.policyVersion"), qint64(policyVersion));
    d.set(QStringLiteral("consent.agreedAt"), now.toUTC());
    // A new agreement clears an earlier withdrawal, so the record never shows both after agreeing.
    d.remove(QStringLiteral("consent.withdrawnAt"));
}

void agree(UserDefaults& d, const QDateTime& now)
{
    d.set(QStringLiteral("shareAnonymousData"), true);
    record(d, now);
}

void withdraw(UserDefaults& d, const QDateTime& now)
{
    d.set(QStringLiteral("shareAnonymousData"), false);
    // The agreed version and moment are left in place, so the record still tells what was agreed
    // to before.
    d.set(QStringLiteral("consent.withdrawnAt"), now.toUTC());
}

bool sharing(const UserDefaults& d) { return SettingsKeys::flag(d, QStringLiteral("shareAnonymousData")); }

} // namespace Consent

} // namespace tolvane::app
