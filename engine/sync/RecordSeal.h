#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The seal on every synced record's body: XChaCha20-Poly1305 under the crew's
// shared key, with the record's name as associated data, so a body cannot be
// read without the key, and neither altered nor moved under another name
// without the change being seen. Anyone who can write the shared folder can
// drop files into it; only a holder of the key can make one that opens.
namespace tolvane::RecordSeal {

inline constexpr int keyBytes = 32;

// A new key from the system's secure random source.
QByteArray newKey();

// A random nonce followed by the ciphertext and its tag. Empty when the key
// has the wrong length.
QByteArray seal(const QByteArray& key, const QString& recordName, const QByteArray& plain);

// The plain body; none when the key is wrong, the bytes were altered, or
// they were sealed under another name.
std::optional<QByteArray> open(const QByteArray& key, const QString& recordName, const QByteArray& sealed);

// The key's fingerprint, which a shared folder may show to say which key its
// crew seals with: a keyed one-way hash that gives nothing of the key away.
// Empty when the key has the wrong length.
QString keyID(const QByteArray& key);

// The key as people copy it from one machine to another: groups of five
// characters of Crockford's base 32, with a check so a mistyped phrase is
// told apart from a wrong one.
QString keyPhrase(const QByteArray& key);
// Reads a phrase back, forgiving case, blanks, dashes and the letters O, I
// and L typed for digits; none when it is not a whole phrase or its check
// fails.
std::optional<QByteArray> keyFromPhrase(const QString& phrase);

} // namespace tolvane::RecordSeal
