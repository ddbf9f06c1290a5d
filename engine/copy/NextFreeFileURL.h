#pragma once

#include <QString>

#include <functional>

namespace tolvane {

// A path in the wanted path's folder at which nothing exists yet: the wanted
// path itself, else "<stem> 2.<ext>" … "<stem> 99.<ext>", else
// "<stem> <seconds since 1970>.<ext>". Creates nothing and never fails, so the
// caller must still create or move exclusively.
QString nextFreeFileURL(const QString& wanted);

// The same rule over another notion of "exists" (tests, other seams).
QString nextFreeFileURL(const QString& wanted, const std::function<bool(const QString&)>& exists);

} // namespace tolvane
