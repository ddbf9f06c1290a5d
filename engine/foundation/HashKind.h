#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace tolvane {

class UserDefaults;

// The delivery hash the user chose (setting "verify.algorithm").
enum class HashKind { xxh64, md5, sha256 };

namespace HashKinds {
QString raw(HashKind kind);                          // "xxh64", "md5", "sha256"
std::optional<HashKind> fromRaw(const QString& raw); // exact, case-sensitive
QString label(HashKind kind);                        // "xxHash64", "MD5", "SHA-256"
// Anything but exactly "md5" or "sha256" is xxh64.
HashKind chosen(const UserDefaults& defaults);
HashKind chosen();
} // namespace HashKinds

// The optional second hash beside the spine hash. None for xxh64, where the
// spine hash serves. finalize() leaves the running state usable.
class DeliveryHasher {
public:
    static std::unique_ptr<DeliveryHasher> make(HashKind kind);
    ~DeliveryHasher();
    DeliveryHasher(const DeliveryHasher&) = delete;
    DeliveryHasher& operator=(const DeliveryHasher&) = delete;

    HashKind kind() const { return kind_; }
    void update(const void* data, std::ptrdiff_t count);
    // Lower-case hex: 32 characters for MD5, 64 for SHA-256.
    QString finalize() const;

private:
    explicit DeliveryHasher(HashKind kind);
    struct State;
    std::unique_ptr<State> state_;
    HashKind kind_;
};

// How the spine hash is named in stored records.
namespace SpineHash {
inline constexpr const char* algorithm = "xxh64";
inline constexpr int version = 1;
inline constexpr int seed = 0;
bool accepts(const std::optional<QString>& algorithm, std::optional<qint64> version);
} // namespace SpineHash

} // namespace tolvane
