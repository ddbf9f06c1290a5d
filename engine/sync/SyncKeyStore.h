#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

// Where this machine keeps the crew's sync key. Never the settings file: the
// settings travel in support reports and backups, the key must not.
class SyncKeyStore {
public:
    virtual ~SyncKeyStore() = default;
    virtual std::optional<QByteArray> load() = 0;
    virtual bool store(const QByteArray& key) = 0;
    virtual void forget() = 0;
    // Where the key is, in words for the journal ("the desktop keyring").
    virtual QString where() const = 0;

    // The desktop's Secret Service (GNOME Keyring, KWallet). Where none
    // answers there is nowhere safe to keep the key: the store then holds
    // nothing and refuses to keep one, and sync says it needs a keyring.
    static std::unique_ptr<SyncKeyStore> standard();
};

// The Secret Service through libsecret.
class SecretServiceKeyStore final : public SyncKeyStore {
public:
    // Whether a Secret Service answers on this session's bus.
    static bool available();
    std::optional<QByteArray> load() override;
    bool store(const QByteArray& key) override;
    void forget() override;
    QString where() const override;
};

// A file of the key's phrase, mode 0600: the tests' store, never the
// program's (a key in a file is a key in the clear).
// No keyring on this machine: nothing is kept, and keeping is refused.
class NoKeyStore final : public SyncKeyStore {
public:
    std::optional<QByteArray> load() override { return std::nullopt; }
    bool store(const QByteArray&) override { return false; }
    void forget() override {}
    QString where() const override { return QStringLiteral("no keyring"); }
};

class FileKeyStore final : public SyncKeyStore {
public:
    explicit FileKeyStore(QString path);
    std::optional<QByteArray> load() override;
    bool store(const QByteArray& key) override;
    void forget() override;
    QString where() const override;

private:
    QString path_;
};

} // namespace tolvane
