#include "copy/ManifestNames.h"

#include <QList>

namespace tolvane::ManifestWriter {

bool isManifestName(const QString& name)
{
    static const QString plain = QStringLiteral("Tolvane Manifest.txt");
    static const QString head = QStringLiteral("Tolvane Manifest ");
    static const QString tail = QStringLiteral(".txt");
    if (name == plain)
        return true;
    if (!name.startsWith(head) || !name.endsWith(tail) || name.size() <= head.size() + tail.size())
        return false;
    // Walk code points so a digit outside the BMP counts as one number character.
    const QString middle = name.mid(head.size(), name.size() - head.size() - tail.size());
    for (char32_t c : middle.toUcs4()) {
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

} // namespace tolvane::ManifestWriter
