#include "foundation/AppLinks.h"

namespace tolvane::AppLinks {

namespace {
// Plain text, so the addresses are safe to reach from any static initialiser.
constexpr const char site[] = "https://tolvane.app";
} // namespace

const QUrl& website()
{
    static const QUrl url(QString::fromLatin1(site), QUrl::StrictMode);
    return url;
}

const QUrl& privacy()
{
    static const QUrl url(QString::fromLatin1(site) + QStringLiteral("/privacy"), QUrl::StrictMode);
    return url;
}

const QUrl& support()
{
    static const QUrl url(QString::fromLatin1(site) + QStringLiteral("/support"), QUrl::StrictMode);
    return url;
}

} // namespace tolvane::AppLinks
