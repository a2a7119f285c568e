/*
 * Keeps a data folder's 32-byte key in a Secret Service through libsecret, as Base64 text under
 * two attributes: the program name and the cleaned folder path. Fetch opens a fresh service
 * connection, searches by those attributes and returns the first item whose text decodes to a key.
 * Create calls Fetch first and stores a new key only when Fetch reports Missing, and Remove clears
 * the matching items. StatusOf sorts failures into Status values and leaves the message in
 * m_lastError. The unique_ptr deleters and ErrorSlot release GLib objects and errors, and key text
 * is zeroed after use.
 */
#include "secrets/KeyringKeyStore.h"

#include "secrets/SecretsLog.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <mbedtls/platform_util.h>

#include <QByteArray>
#include <QDir>

#include <cstring>
#include <memory>

namespace {

const SecretSchema* Schema()
{
    // Both attributes are strings, and the entry with a null name ends the list. Lookups pass
    // both, so each data folder has its own key.
    static const SecretSchema schema = {"org.deskloom.StoreKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"program", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Stored in the "program" attribute, so searches match only items that carry it.
constexpr const char* kProgram = "deskloom";

// These are deleters for std::unique_ptr, each calling the GLib release function for its type.
// ListFree also unrefs every object in the list.
struct ErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ListFree
{
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct TableUnref
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref
{
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct VariantUnref
{
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Owns the GError a call may leave.
class ErrorSlot
{
public:
    // GLib expects the pointed-to error to be null when a call starts. take() empties the slot so
    // it can be passed again.
    GError** out() { return &m_raw; }
    Error take()
    {
        Error error(m_raw);
        m_raw = nullptr;
        return error;
    }
    ~ErrorSlot()
    {
        if (m_raw)
            g_error_free(m_raw);
    }

private:
    GError* m_raw = nullptr;
};

KeyringKeyStore::Status StatusOf(const GError* error, QString& text)
{
    // Only the message is kept, and it overwrites the caller's m_lastError on each failure routed
    // here.
    text = QString::fromUtf8(error->message);
    // No bus, no service on it, or one that went away.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return KeyringKeyStore::Status::Unavailable;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return KeyringKeyStore::Status::Locked;
    return KeyringKeyStore::Status::Failed;
}

// The key kept as text: the Base64 of its 32 bytes.
bool KeyFromText(const char* text, std::size_t length, SecretKey& key)
{
    // Copied so the Base64 text can be zeroed afterwards. AbortOnBase64DecodingErrors refuses
    // stray characters instead of skipping them.
    QByteArray encoded(text, static_cast<qsizetype>(length));
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    mbedtls_platform_zeroize(encoded.data(), static_cast<size_t>(encoded.size()));
    // Exactly SecretKey::kSize bytes are needed, which is 44 Base64 characters for 32 bytes. On
    // any other size `key` stays as the caller wiped it.
    const bool ok = decoded && static_cast<std::size_t>(decoded.decoded.size()) == SecretKey::kSize;
    if (ok)
        std::memcpy(key.bytes().data(), decoded.decoded.constData(), SecretKey::kSize);
    // Zeroed whether or not the size matched.
    mbedtls_platform_zeroize(decoded.decoded.data(), static_cast<size_t>(decoded.decoded.size()));
    return ok;
}

} // namespace

// cleanPath makes "/a/b/" and "/a/./b" the same attribute value, so both find one item.
KeyringKeyStore::KeyringKeyStore(QString dataFolder) : m_dataFolder(QDir::cleanPath(std::move(dataFolder))) {}

bool KeyringKeyStore::IsRunning() const
{
    // GLib would launch a bus of its own without an address; a desktop
    // session always gives one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    ErrorSlot error;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return false;
    constexpr int kTimeoutMs = 5000;
    // NO_AUTO_START asks only whether the name is owned now, so the question activates no service.
    // The 5000 ms limit bounds the wait.
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, error.out()));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    // Any nonzero gboolean converts to true.
    return owned;
}

KeyringKeyStore::Status KeyringKeyStore::Fetch(SecretKey& key, bool mayAsk) const
{
    // Wiped first, so `key` holds nothing from before on any failure path.
    key.Wipe();
    ErrorSlot error;
    // A service object of its own: the shared one keeps items whose locked
    // state it learnt earlier and may not have heard change.
    std::unique_ptr<SecretService, ObjectUnref> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service)
        return StatusOf(error.take().get(), m_lastError);

    // The same UTF-8 text that Create stores, so the search finds that item.
    const QByteArray folder = m_dataFolder.toUtf8();
    std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // The table holds borrowed pointers and has no free functions, so `folder` must outlive the
    // search.
    g_hash_table_insert(attributes.get(), const_cast<char*>("program"), const_cast<char*>(kProgram));
    g_hash_table_insert(attributes.get(), const_cast<char*>("data-folder"),
                        const_cast<char*>(folder.constData()));
    // LOAD_SECRETS fetches the values along with the items. UNLOCK is added only with mayAsk,
    // which lets the service prompt the user.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                                      (mayAsk ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
    std::unique_ptr<GList, ListFree> items(
        secret_service_search_sync(service.get(), Schema(), attributes.get(), flags, nullptr, error.out()));
    if (Error failure = error.take())
        return StatusOf(failure.get(), m_lastError);
    // A null list with no error means nothing matched.
    if (!items)
        return Status::Missing;

    bool locked = false;
    // Items are tried in the service's order, and the first that decodes to a key wins. Locked
    // items matter only when none does.
    for (GList* at = items.get(); at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        // Services hand out no secret of a locked item.
        if (!value) {
            locked = true;
            continue;
        }
        gsize length = 0;
        const gchar* text = secret_value_get(value.get(), &length);
        if (KeyFromText(text, length, key))
            return Status::Found;
    }
    // Locked is returned only when no item gave a key and at least one was locked or gave no
    // secret.
    if (locked)
        return Status::Locked;
    // Reached when every item gave a secret but none was a 32-byte Base64 key.
    m_lastError = QStringLiteral("the keyring entry holds no key");
    return Status::Failed;
}

KeyringKeyStore::Status KeyringKeyStore::Create(SecretKey& key) const
{
    // Any status but Missing is returned as it is. A locked, unavailable or failing keyring
    // therefore never leads to a second key.
    const Status existing = Fetch(key, true);
    if (existing != Status::Missing)
        return existing;
    if (!SecretKey::Generate(key))
        return Status::Failed;

    // Zeroed right after the store call, whether or not the key was kept.
    QByteArray text =
        QByteArray(reinterpret_cast<const char*>(key.bytes().data()), SecretKey::kSize).toBase64();
    const QByteArray folder = m_dataFolder.toUtf8();
    // The label only names the item for people browsing the keyring, while lookups use the
    // attributes.
    const QByteArray label = QStringLiteral("Deskloom 已保存密码的密钥（%1）").arg(m_dataFolder).toUtf8();
    ErrorSlot error;
    // The attributes follow as name/value pairs ended by a null pointer, cast so the variadic call
    // receives a pointer.
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), text.constData(), nullptr, error.out(),
        "program", kProgram, "data-folder", folder.constData(), static_cast<const char*>(nullptr));
    mbedtls_platform_zeroize(text.data(), static_cast<size_t>(text.size()));
    if (!stored) {
        // Wiped so that a key that was not kept cannot go on to seal values.
        key.Wipe();
        return StatusOf(error.take().get(), m_lastError);
    }
    qCInfo(lcSecrets) << "kept a new key in the keyring for" << m_dataFolder;
    return Status::Found;
}

KeyringKeyStore::Status KeyringKeyStore::Remove() const
{
    const QByteArray folder = m_dataFolder.toUtf8();
    ErrorSlot error;
    // Clears the items matching both attributes. removed is false, with no error, when nothing
    // matched.
    const gboolean removed =
        secret_password_clear_sync(Schema(), nullptr, error.out(), "program", kProgram, "data-folder",
                                   folder.constData(), static_cast<const char*>(nullptr));
    if (Error failure = error.take())
        return StatusOf(failure.get(), m_lastError);
    return removed ? Status::Found : Status::Missing;
}
