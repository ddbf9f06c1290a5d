/*
 * Computes SHA-256, MD5 and HMAC-SHA-256 with OpenSSL, in one call or, for SHA-256, over pieces
 * fed to a running context. Digests are raw bytes, which hex and base64 turn into text. A failing
 * OpenSSL call ends the process, so callers get no error to check.
 */
#include "cloud/S3Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace tolvane::S3Digest {

namespace {

QByteArray digestOf(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1)
        std::abort(); // only fails when OpenSSL itself is broken
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

} // namespace

QByteArray sha256(const QByteArray& data) { return digestOf(EVP_sha256(), data); }

QByteArray md5(const QByteArray& data) { return digestOf(EVP_md5(), data); }

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
              out, &length))
        std::abort();
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

QString hex(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

QString base64(const QByteArray& digest) { return QString::fromLatin1(digest.toBase64()); }

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        std::abort();
}

// Defined here because State is incomplete in the header; the unique_ptr frees State but not the
// OpenSSL context it points to.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(const char* data, qsizetype count)
{
    // An empty piece leaves the hash as it was, and its pointer, which may be null, does not reach
    // OpenSSL.
    if (count > 0 && EVP_DigestUpdate(state_->context, data, size_t(count)) != 1)
        std::abort();
}

QByteArray Sha256::digest() const
{
    // Finalizing closes a context to further updates, so a copy is finalized: update "a", digest,
    // update "b", digest gives the hash of "a" and then of "ab".
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy, state_->context) != 1 || EVP_DigestFinal_ex(copy, out, &length) != 1)
        std::abort();
    EVP_MD_CTX_free(copy);
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

} // namespace tolvane::S3Digest
