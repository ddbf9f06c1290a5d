#include "cloud/DropletRemote.h"

namespace tolvane {

std::optional<S3Config> DropletRemote::s3Config() const
{
    const QUrl url(endpoint, QUrl::StrictMode);
    // A web address needs at least a scheme; an empty or relative text is not one.
    if (endpoint.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return S3Config{url, region, bucket, pathStyle, QStringLiteral("s3")};
}

} // namespace tolvane
