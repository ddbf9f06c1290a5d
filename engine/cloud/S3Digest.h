#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace tolvane::S3Digest {

// Raw digests (32 bytes for SHA-256, 16 for MD5) through OpenSSL's EVP layer.
QByteArray sha256(const QByteArray& data);
QByteArray md5(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

// Lower-case hex, two digits per byte.
QString hex(const QByteArray& digest);
// Standard Base64 with padding, no line breaks.
QString base64(const QByteArray& digest);

// A running SHA-256 over data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, qsizetype count);
    void update(const QByteArray& data) { update(data.constData(), data.size()); }
    // The digest of everything so far; the running state stays usable.
    QByteArray digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tolvane::S3Digest
