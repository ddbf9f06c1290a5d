#include "app/run/DeckViewState.h"

#include "foundation/UserDefaults.h"

namespace tolvane::app {

bool DeckSwitches::flag(const char* key, bool absent) const
{
    return settings_.boolValue(QString::fromLatin1(key)).value_or(absent);
}

void DeckSwitches::set(const char* key, bool on) { settings_.set(QString::fromLatin1(key), on); }

} // namespace tolvane::app
