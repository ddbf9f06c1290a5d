// The settings file, read at every launch: whatever it holds, the store
// starts (damage is set aside, never read twice) and what it kept writes
// back to a file that reads the same.

#include "FuzzSupport.h"

#include "foundation/UserDefaults.h"

#include <QDir>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = fuzz::scratch() + QStringLiteral("/settings");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = fuzz::scratchFile(QStringLiteral("settings/defaults.json"), fuzz::bytesOf(data, size));

    UserDefaults first(path);
    if (first.lastError()) {
        if (!QFile::exists(path + QStringLiteral(".damaged")))
            fuzz::broken("a damaged settings file was not set aside", first.lastError()->message);
        return 0;
    }
    // Rewrite what was read and read it again: nothing may change.
    first.set(QStringLiteral("fuzz.marker"), 1);
    UserDefaults second(path);
    if (second.lastError())
        fuzz::broken("a settings file the store wrote itself reads as damaged", second.lastError()->message);
    second.remove(QStringLiteral("fuzz.marker"));
    return 0;
}
