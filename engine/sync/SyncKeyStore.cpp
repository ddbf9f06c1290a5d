// libsecret (through glib) must come before any Qt header: Qt's keyword
// macros clash with names in the GIO headers.
#include <libsecret/secret.h>

#include "sync/SyncKeyStore.h"

#include "foundation/AtomicFile.h"
#include "sync/RecordSeal.h"

#include <QFile>

namespace tolvane {

namespace {

// The schema name and the purpose attribute are what an item is found by, so changing either
// leaves a key stored earlier out of reach. The zeroed rest of the attribute array marks its end.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = "com.orvexlabs.Tolvane.MemoraSync";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

constexpr const char* purpose = "memora-sync-key";

} // namespace

bool SecretServiceKeyStore::available()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!service)
        return false;
    g_object_unref(service);
    return true;
}

// None can mean three things here: the lookup failed, nothing is stored, or the stored text does
// not pass keyFromPhrase. The caller cannot tell them apart.
std::optional<QByteArray> SecretServiceKeyStore::load()
{
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", purpose, nullptr);
    if (error)
        g_error_free(error);
    if (!text)
        return std::nullopt;
    const QString phrase = QString::fromUtf8(text);
    secret_password_free(text);
    return RecordSeal::keyFromPhrase(phrase);
}

bool SecretServiceKeyStore::store(const QByteArray& key)
{
    const QByteArray phrase = RecordSeal::keyPhrase(key).toUtf8();
    // keyPhrase gives nothing for a key of the wrong length; stopping here leaves an item stored
    // earlier untouched.
    if (phrase.isEmpty())
        return false;
    GError* error = nullptr;
    // An item with the same attributes is replaced, so storing again does not pile up keys. The
    // last nullptr ends the attribute list.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tolvane card-history sync key",
                                                   phrase.constData(), nullptr, &error, "purpose", purpose, nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

void SecretServiceKeyStore::forget()
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "purpose", purpose, nullptr);
    if (error)
        g_error_free(error);
}

QString SecretServiceKeyStore::where() const
{
    return QStringLiteral("the desktop keyring");
}

FileKeyStore::FileKeyStore(QString path) : path_(std::move(path)) {}

std::optional<QByteArray> FileKeyStore::load()
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A phrase is 65 characters, 55 digits and ten dashes, so 1024 bytes hold it with room to
    // spare. The line feed that store adds is skipped as a blank.
    return RecordSeal::keyFromPhrase(QString::fromUtf8(f.read(1024)));
}

bool FileKeyStore::store(const QByteArray& key)
{
    const QString phrase = RecordSeal::keyPhrase(key);
    if (phrase.isEmpty())
        return false;
    return AtomicFile::write(path_, phrase.toUtf8() + '\n', 0600).has_value();
}

void FileKeyStore::forget()
{
    QFile::remove(path_);
}

QString FileKeyStore::where() const
{
    return QStringLiteral("a private file (no desktop keyring answered)");
}

// The keyring is looked for at this call only: a NoKeyStore handed out here stays empty even if a
// keyring starts later.
std::unique_ptr<SyncKeyStore> SyncKeyStore::standard()
{
    if (SecretServiceKeyStore::available())
        return std::make_unique<SecretServiceKeyStore>();
    return std::make_unique<NoKeyStore>();
}

} // namespace tolvane
