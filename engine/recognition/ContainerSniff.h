#pragma once

#include "recognition/CardFingerprint.h"

#include <QByteArray>

// Names a file's container from its first bytes.
namespace tolvane::ContainerSniff {

inline constexpr qint64 headBytes = 4096;
// The common start of an MXF partition pack key.
inline const QByteArray& mxfKey()
{
    static const QByteArray key = QByteArray::fromHex("060E2B34020501010D0102");
    return key;
}

CardFingerprint::ContainerID identify(const QByteArray& head);
// One character per byte: printable ASCII as itself, anything else "?".
QString printable(const QByteArray& bytes, qsizetype from, qsizetype to);

} // namespace tolvane::ContainerSniff
