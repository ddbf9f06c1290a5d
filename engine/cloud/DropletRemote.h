#pragma once

#include "cloud/S3Config.h"

#include <QString>

#include <optional>

namespace tolvane {

// A droplet's cloud entry as the droplet file carries it (the droplet record
// names this type as its Remote). It never holds keys: each machine keeps
// its own.
struct DropletRemote {
    QString kind = QStringLiteral("s3");
    QString label;
    QString endpoint;
    QString region;
    QString bucket;
    QString prefix;
    bool pathStyle = false;

    bool operator==(const DropletRemote&) const = default;

    // The store configuration of this entry (service "s3"), or none when the
    // endpoint is not a web address. Label, kind and prefix are not part of it.
    std::optional<S3Config> s3Config() const;
};

} // namespace tolvane
