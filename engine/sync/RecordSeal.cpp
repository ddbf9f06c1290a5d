/*
 * Encrypts and authenticates record bodies with libsodium, and gives the crew's key two other
 * shapes: a short fingerprint and a phrase that can be typed. A sealed body is laid out as nonce,
 * ciphertext and tag, which open takes apart again given the same key and name. The phrase carries
 * the key and two check bytes, so keyPhrase and keyFromPhrase must agree on alphabet, bit order
 * and length.
 */
#include "sync/RecordSeal.h"

#include <sodium.h>

#include <mutex>

namespace tolvane::RecordSeal {

namespace {

constexpr int checkBytes = 2;
const char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool ready()
{
    // The static runs sodium_init once, even when several threads arrive together, and keeps the
    // answer. A result of 1 means the library was already set up, so it counts as success; failure
    // is -1.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The first two bytes of an unkeyed hash of the key. A random typing slip gets past them about
// once in 65536 times.
QByteArray check(const QByteArray& key)
{
    unsigned char out[crypto_generichash_BYTES_MIN];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.constData()),
                       static_cast<unsigned long long>(key.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char*>(out), checkBytes);
}

int digitOf(QChar c)
{
    const char u = c.toUpper().toLatin1();
    if (u == 'O')
        return 0;
    if (u == 'I' || u == 'L')
        return 1;
    // The bound of 32 keeps the alphabet's closing zero byte out of the search. A character
    // outside Latin-1 became 0 above and would otherwise match there instead of giving -1.
    for (int i = 0; i < 32; ++i)
        if (alphabet[i] == u)
            return i;
    return -1;
}

} // namespace

QByteArray newKey()
{
    if (!ready())
        return {};
    QByteArray key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, Qt::Uninitialized);
    crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

QByteArray seal(const QByteArray& key, const QString& recordName, const QByteArray& plain)
{
    if (!ready() || key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
        return {};
    const QByteArray ad = recordName.toUtf8();
    // For 100 plain bytes this is 24 of nonce, 100 of ciphertext and 16 of tag, 140 in all. The
    // nonce is drawn afresh on each call, so sealing the same body twice gives different bytes.
    QByteArray out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                                               reinterpret_cast<const unsigned char*>(plain.constData()),
                                               static_cast<unsigned long long>(plain.size()),
                                               reinterpret_cast<const unsigned char*>(ad.constData()),
                                               static_cast<unsigned long long>(ad.size()), nullptr, nonce,
                                               reinterpret_cast<const unsigned char*>(key.constData()));
    out.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + static_cast<qsizetype>(written));
    return out;
}

std::optional<QByteArray> open(const QByteArray& key, const QString& recordName, const QByteArray& sealed)
{
    // A sealed empty body is exactly these 40 bytes, and opens to an empty array rather than to
    // none. Anything shorter is turned away first, or the size worked out for plain below would go
    // negative.
    constexpr qsizetype overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (!ready() || key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || sealed.size() < overhead)
        return std::nullopt;
    const QByteArray ad = recordName.toUtf8();
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* cipher = nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const qsizetype cipherSize = sealed.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    QByteArray plain(cipherSize - crypto_aead_xchacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr,
                                                   cipher, static_cast<unsigned long long>(cipherSize),
                                                   reinterpret_cast<const unsigned char*>(ad.constData()),
                                                   static_cast<unsigned long long>(ad.size()), nonce,
                                                   reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return std::nullopt;
    plain.resize(static_cast<qsizetype>(written));
    return plain;
}

QString keyID(const QByteArray& key)
{
    if (!ready() || key.size() != keyBytes)
        return {};
    // This text is the hashed message, and the crew key is the hash's key. Changing a letter of it
    // changes every fingerprint, and a folder already claimed would no longer match its own crew's
    // key.
    static constexpr char context[] = "Tolvane crew key fingerprint";
    unsigned char out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(context), sizeof context - 1,
                       reinterpret_cast<const unsigned char*>(key.constData()), static_cast<size_t>(key.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

QString keyPhrase(const QByteArray& key)
{
    if (key.size() != keyBytes)
        return {};
    // 34 bytes are 272 bits, which take 55 digits: 54 full ones and a last one holding two bits
    // and three zeros. That makes eleven groups of five.
    const QByteArray bytes = key + check(key);
    QString digits;
    quint32 buffer = 0;
    int bits = 0;
    for (char b : bytes) {
        buffer = (buffer << 8) | static_cast<quint8>(b);
        bits += 8;
        while (bits >= 5) {
            digits += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        digits += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    QString out;
    for (qsizetype i = 0; i < digits.size(); i += 5) {
        if (!out.isEmpty())
            out += QLatin1Char('-');
        out += digits.mid(i, 5);
    }
    return out;
}

std::optional<QByteArray> keyFromPhrase(const QString& phrase)
{
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    int count = 0;
    for (QChar c : phrase) {
        if (c.isSpace() || c == QLatin1Char('-'))
            continue;
        const int d = digitOf(c);
        if (d < 0)
            return std::nullopt;
        ++count;
        buffer = (buffer << 5) | static_cast<quint32>(d);
        bits += 5;
        if (bits >= 8) {
            bytes += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // Rounds up: (272 + 4) / 5 is 55. Those digits bring 275 bits, so 34 bytes come out and the
    // three padding bits are left behind.
    constexpr int wanted = ((keyBytes + checkBytes) * 8 + 4) / 5;
    if (count != wanted || bytes.size() != keyBytes + checkBytes)
        return std::nullopt;
    const QByteArray key = bytes.left(keyBytes);
    if (check(key) != bytes.mid(keyBytes))
        return std::nullopt;
    return key;
}

} // namespace tolvane::RecordSeal
