/*
 * Keeps one table of setting keys with their defaults and answers reads from it when the store has
 * no value of the wanted type. A read asks UserDefaults first, then goes through known() and
 * fallback() to the table. A key found in neither place is logged and reads as false or as an
 * empty string.
 */
#include "foundation/SettingsKeys.h"

#include "foundation/TPLog.h"

namespace tolvane::SettingsKeys {

const std::vector<Entry>& catalogue()
{
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        // These two helpers fix each default's type as bool or QString, which is what flag() and
        // word() later convert from. Changing a default here changes what every user who never
        // stored that key reads.
        auto b = [&t](const char* key, bool v) { t.push_back({QString::fromLatin1(key), QVariant(v)}); };
        auto s = [&t](const char* key, const char* v) { t.push_back({QString::fromLatin1(key), QVariant(QString::fromLatin1(v))}); };
        // The Settings window's own keys.
        b("soundOn", true);
        b("notifyOnFinish", false);
        b("deckKeepOnTop", false);
        b("autoLoadCards", false);
        b("shareAnonymousData", false);
        b("shareCrashReports", false);
        b("beta.usage.consent", false);
        s("imageHandling", "TOGETHER");
        b("doubleCheckSource", false);
        b("qcDecode", false);
        b("pref.xmlBesideClips", false);
        s("verify.algorithm", "xxh64");
        b("ascManifest", false);
        b("pref.mhlManifest", false);
        // Written only through the sync switch; off until then.
        b("memoraSyncEnabled", false);
        // The deck's report panel.
        b("reportingOn", true);
        s("reportMode", "pdf");
        b("reportPicons", true);
        s("reportPiconMode", "");
        s("tearSheetMode", "off");
        b("signOffLine", true);
        b("textNotifyOn", false);
        s("textNotifyNumbers", "");
        // The deck's other standing switches.
        b("scanwise", false);
        b("hasSeenWelcome", false);
        b("crashAskAnswered", false);
        // The folder map's delivery folders.
        b("folderNested", false);
        b("folderTagged", false);
        return t;
    }();
    return table;
}

QVariant fallback(const QString& key)
{
    // A linear search in table order; if a key stood twice, the first entry would win.
    for (const Entry& e : catalogue())
        if (e.key == key)
            return e.fallback;
    return {};
}

namespace {
QVariant known(const QString& key)
{
    QVariant f = fallback(key);
    // Every entry holds a value, so a null variant means the key is not in the table. A stored
    // value returns before this point, so an uncatalogued key is logged only when its read finds
    // nothing usable.
    if (f.isNull())
        TPLog::engineError(QStringLiteral("settings: read of a setting with no default: %1").arg(key));
    return f;
}
} // namespace

bool flag(const UserDefaults& defaults, const QString& key)
{
    // Tests whether a value is there, not whether it is true: a stored false for "soundOn" is
    // returned as false although its default is true.
    if (const auto v = defaults.boolValue(key))
        return *v;
    return known(key).toBool();
}

QString word(const UserDefaults& defaults, const QString& key)
{
    if (const auto v = defaults.string(key))
        return *v;
    return known(key).toString();
}

} // namespace tolvane::SettingsKeys
