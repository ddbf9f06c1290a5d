/*
 * Stores a launched job's field values as recents and works out when an empty field needs the
 * user's attention and what its help text says.
 */
#include "app/renamer/JobRecents.h"

#include "app/base/Recents.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <algorithm>

namespace tolvane::app::renamer::JobRecents {

void rememberLaunch(UserDefaults& defaults, const RenamerModel& naming)
{
    Recents::remember(defaults, QStringLiteral("CLIENT"), naming.client());
    Recents::remember(defaults, QStringLiteral("PROJECT"), naming.project());
    // The numbers are read from the settings at launch, not from the naming model.
    if (SettingsKeys::flag(defaults, QStringLiteral("textNotifyOn")))
        Recents::remember(defaults, QStringLiteral("PHONE"), SettingsKeys::word(defaults, QStringLiteral("textNotifyNumbers")));
}

bool waiting(const RenamerModel& naming, TokenKind kind, const QString& text)
{
    if (!naming.renameOn())
        return false;
    // all_of is true for an empty text, so an untouched field counts as blank. Other white space,
    // such as a line break, does not.
    const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    if (!blank)
        return false;
    const auto& scheme = naming.scheme();
    // The same item must be both of this kind and switched on; a pill that is present but off does
    // not make the field wait.
    return std::any_of(scheme.begin(), scheme.end(),
                       [&](const SchemeItem& item) { return item.isToken(kind) && item.isOn; });
}

QString capitalised(const QString& label)
{
    if (label.isEmpty())
        return label;
    // The rest is lowered as well, so "PROJECT" becomes "Project".
    return label.left(1).toUpper() + label.mid(1).toLower();
}

QString wellHelp(const QString& label, bool waiting)
{
    // The caller passes in the result of waiting(); "CLIENT" then reads "A Client pill … no client
    // yet".
    if (waiting)
        return QStringLiteral("A ") + capitalised(label) + QStringLiteral(" pill is in the name, but there is no ")
            + label.toLower() + QStringLiteral(" yet — type one, or turn the pill off.");
    return QStringLiteral("The ") + label.toLower() + QStringLiteral(" — it names the delivery folder and every pill that uses it.");
}

} // namespace tolvane::app::renamer::JobRecents
