/*
 * Reads and writes the switches straight through the settings store, keeping no copy of a value
 * here.
 */
#include "app/run/DeckViewState.h"

#include "foundation/UserDefaults.h"
#include "foundation/SettingsKeys.h"

namespace tolvane::app {

bool DeckSwitches::flag(const char* key) const
{
    return SettingsKeys::flag(settings_, QString::fromLatin1(key));
}

void DeckSwitches::set(const char* key, bool on) { settings_.set(QString::fromLatin1(key), on); }

} // namespace tolvane::app
