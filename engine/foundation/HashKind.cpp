/*
 * Maps the delivery hash setting to words and labels, and computes MD5 or SHA-256 over data fed in
 * pieces through OpenSSL's EVP interface. A kind from chosen goes to make, which returns a hasher
 * that takes update calls and can report a digest between them. SpineHash is separate: it judges
 * the algorithm and version named in a record.
 */
#include "foundation/HashKind.h"
#include "foundation/SettingsKeys.h"

#include "foundation/UserDefaults.h"

#include <openssl/evp.h>

namespace tolvane {

namespace HashKinds {

QString raw(HashKind kind)
{
    switch (kind) {
    case HashKind::md5: return QStringLiteral("md5");
    case HashKind::sha256: return QStringLiteral("sha256");
    case HashKind::xxh64: break;
    }
    return QStringLiteral("xxh64");
}

std::optional<HashKind> fromRaw(const QString& text)
{
    if (text == u"xxh64") return HashKind::xxh64;
    if (text == u"md5") return HashKind::md5;
    if (text == u"sha256") return HashKind::sha256;
    return std::nullopt;
}

QString label(HashKind kind)
{
    switch (kind) {
    case HashKind::md5: return QStringLiteral("MD5");
    case HashKind::sha256: return QStringLiteral("SHA-256");
    case HashKind::xxh64: break;
    }
    return QStringLiteral("xxHash64");
}

HashKind chosen(const UserDefaults& defaults)
{
    const QString word = SettingsKeys::word(defaults, QStringLiteral("verify.algorithm"));
    if (word == u"md5") return HashKind::md5;
    if (word == u"sha256") return HashKind::sha256;
    return HashKind::xxh64;
}

HashKind chosen()
{
    return chosen(UserDefaults::standard());
}

} // namespace HashKinds

struct DeliveryHasher::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<DeliveryHasher> DeliveryHasher::make(HashKind kind)
{
    // Null is a normal answer here, so callers must test for it before calling update.
    if (kind == HashKind::xxh64)
        return nullptr;
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<DeliveryHasher>(new DeliveryHasher(kind));
}

DeliveryHasher::DeliveryHasher(HashKind kind) : state_(std::make_unique<State>()), kind_(kind)
{
    state_->ctx = EVP_MD_CTX_new();
    // Every kind but md5 gets SHA-256 here, so make has to keep xxh64 out.
    EVP_DigestInit_ex(state_->ctx, kind == HashKind::md5 ? EVP_md5() : EVP_sha256(), nullptr);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
DeliveryHasher::~DeliveryHasher() = default;

void DeliveryHasher::update(const void* data, std::ptrdiff_t count)
{
    // A negative count would turn into a huge size_t in the cast below.
    if (count <= 0)
        return;
    EVP_DigestUpdate(state_->ctx, data, static_cast<std::size_t>(count));
}

QString DeliveryHasher::finalize() const
{
    // Finish a copy so the running state can take more bytes afterwards.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX_copy_ex(copy, state_->ctx);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    // Only the first length bytes of the buffer are digest: 16 for MD5, which become 32 hex
    // characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

namespace SpineHash {

bool accepts(const std::optional<QString>& algorithm, std::optional<qint64> version)
{
    // A missing algorithm and an empty one both read as xxh64, and a missing version passes as 1.
    // So neither given is accepted, while "xxh64" with version 2 is refused.
    const QString word = algorithm.value_or(QString()).isEmpty() ? QStringLiteral("xxh64") : *algorithm;
    return word == u"xxh64" && (!version || *version == 1);
}

} // namespace SpineHash

} // namespace tolvane
