#pragma once

#include <QString>

namespace tolvane::ManifestWriter {

// "Tolvane Manifest.txt" or "Tolvane Manifest <digits>.txt", case-sensitive.
// Lets walkers of a destination leave the live manifests alone.
bool isManifestName(const QString& name);

} // namespace tolvane::ManifestWriter
