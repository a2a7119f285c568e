/*
 * Checks how the store's values are protected by a key held in the Secret Service, using the
 * private keyring that PrivateKeyringTest starts once for the program. Each test builds a store in
 * its own temporary folder through Start and usually switches it to the keyring with
 * MakeKeyringStore. It then changes the keyring by removing the entry, replacing the key or
 * locking the collections, and reopens the store through StoreProtection. RawValues reads the file
 * directly with SQLite, so a test can prove that a failed open or switch wrote nothing. Entries
 * are per data folder, and each test's folder is its own temporary directory.
 */
#include "PrivateKeyring.h"
#include "secrets/KeyringKeyStore.h"
#include "secrets/StoreProtection.h"
#include "store/CCredentialCipher.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/StoreTestSupport.h"

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace storetest;
using Outcome = StoreProtection::Outcome;

namespace {

// The tests share one keyring; the one that locks it runs last.
class KeyringTest : public PrivateKeyringTest
{
protected:
    // Matches the dkdata folder that Start passes to Init under m_dir, so the keyring entry and
    // the file belong together.
    QString DataFolder() const { return m_dir.filePath(QStringLiteral("dkdata")); }
    QString DbPath() const { return DataFolder() + QStringLiteral("/rdp.db"); }

    // An empty folder means the test's own directory. The copy test passes another root, so its
    // file and its key entry are separate.
    std::unique_ptr<CDbHelper> Start(const QString& folder = {})
    {
        auto db = std::make_unique<CDbHelper>();
        db->Init(folder.isEmpty() ? m_dir.path() : folder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"),
                 kDefaultKey);
        EXPECT_TRUE(db->CreateTables());
        return db;
    }

    // A store of two servers, switched to the keyring's key.
    void MakeKeyringStore(const KeyringKeyStore& keyring)
    {
        auto db = Start();
        ASSERT_GT(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("Admin@2024"))), 0);
        ASSERT_GT(db->InsertServer(MakeServer(1, QStringLiteral("b"), QStringLiteral("\u5bc6\u7801"))), 0);
        StoreProtection protection(*db, &keyring, kDefaultKey);
        // A fresh store opens in SharedForm. The switch must then report Open and record Keyring
        // as the source.
        ASSERT_EQ(protection.Open(false), Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToKeyring(), Outcome::Open);
        EXPECT_EQ(protection.Source(), ProtectionMark::Source::Keyring);
    }

    // Bypasses CDbHelper and its decryption. With two servers ordered by id it returns four
    // strings: the account, then the password, of each row.
    std::vector<QString> RawValues() const
    {
        std::vector<QString> values;
        RawDb raw = OpenRaw(DbPath());
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), "SELECT [account], [password] FROM [ServerItem] ORDER BY [id]", -1,
                           &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column : {0, 1})
                values.push_back(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
        }
        sqlite3_finalize(statement);
        return values;
    }

    // Loads through the store, so values come back plain only when the protection is open. The
    // success flag from SelectServers is not checked.
    static std::vector<QString> LoadedPasswords(CDbHelper& db)
    {
        std::vector<QString> passwords;
        for (const tagServerItem& server : db.SelectServers().second)
            passwords.push_back(server.password);
        return passwords;
    }
};

const std::vector<QString> kPasswords = {QStringLiteral("Admin@2024"), QStringLiteral("\u5bc6\u7801")};

TEST_F(KeyringTest, KeyIsCreatedOnceFetchedAndRemovedPerDataFolder)
{
    const KeyringKeyStore keyring(DataFolder());
    EXPECT_TRUE(keyring.IsRunning());
    SecretKey key;
    ASSERT_EQ(keyring.Fetch(key, false), KeyringKeyStore::Status::Missing)
        << keyring.LastError().toStdString();
    ASSERT_EQ(keyring.Create(key), KeyringKeyStore::Status::Found) << keyring.LastError().toStdString();
    // The created key must differ from a default-constructed SecretKey.
    EXPECT_NE(key.bytes(), SecretKey().bytes());

    SecretKey fetched;
    ASSERT_EQ(keyring.Fetch(fetched, false), KeyringKeyStore::Status::Found);
    EXPECT_EQ(fetched.bytes(), key.bytes());
    // A second Create never replaces the key values may depend on.
    SecretKey again;
    ASSERT_EQ(keyring.Create(again), KeyringKeyStore::Status::Found);
    EXPECT_EQ(again.bytes(), key.bytes());
    // Another data folder has a key of its own.
    SecretKey other;
    const KeyringKeyStore otherFolder(m_dir.filePath(QStringLiteral("elsewhere/dkdata")));
    EXPECT_EQ(otherFolder.Fetch(other, false), KeyringKeyStore::Status::Missing);
    ASSERT_EQ(otherFolder.Create(other), KeyringKeyStore::Status::Found);
    EXPECT_NE(other.bytes(), key.bytes());

    // Remove reports Found once and Missing after that, while the other folder's entry survives.
    EXPECT_EQ(keyring.Remove(), KeyringKeyStore::Status::Found);
    EXPECT_EQ(keyring.Fetch(fetched, false), KeyringKeyStore::Status::Missing);
    EXPECT_EQ(keyring.Remove(), KeyringKeyStore::Status::Missing);
    ASSERT_EQ(otherFolder.Fetch(fetched, false), KeyringKeyStore::Status::Found);
    EXPECT_EQ(fetched.bytes(), other.bytes());
    EXPECT_EQ(otherFolder.Remove(), KeyringKeyStore::Status::Found);
}

TEST_F(KeyringTest, AnotherProcessReadingTheFileGetsNoPassword)
{
    const KeyringKeyStore keyring(DataFolder());
    ASSERT_NO_FATAL_FAILURE(MakeKeyringStore(keyring));

    // The file as any other program sees it.
    QProcess reader;
    // The sqlite3 command-line tool, in read-only mode, prints each row's account and password on
    // lines of their own, so two servers give four lines.
    reader.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), DbPath(),
                                             QStringLiteral("SELECT [account] || char(10) || [password] FROM "
                                                            "[ServerItem];")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QStringList values =
        QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 4);
    CCredentialCipher builtIn;
    ASSERT_TRUE(builtIn.SetKey(kDefaultKey));
    for (const QString& value : values) {
        // Accounts are sealed as well as passwords, and the built-in key opens none of them.
        EXPECT_TRUE(SealedValueCipher::IsSealed(value)) << value.toStdString();
        QString plain;
        EXPECT_FALSE(builtIn.Unprotect(value, plain)) << value.toStdString();
        for (const QString& secret : kPasswords)
            EXPECT_FALSE(value.contains(secret));
    }

    // A copy in another place (another machine's folder) finds no key.
    const QString copyFolder = m_dir.filePath(QStringLiteral("copy"));
    QDir().mkpath(copyFolder + QStringLiteral("/dkdata"));
    ASSERT_TRUE(QFile::copy(DbPath(), copyFolder + QStringLiteral("/dkdata/rdp.db")));
    {
        auto copy = Start(copyFolder);
        const KeyringKeyStore copyKeyring(copyFolder + QStringLiteral("/dkdata"));
        StoreProtection protection(*copy, &copyKeyring, kDefaultKey);
        // Open finds no key entry for the copy's folder, so the values stay sealed even after
        // loading.
        EXPECT_EQ(protection.Open(false), Outcome::KeyringEntryMissing);
        for (const QString& password : LoadedPasswords(*copy))
            EXPECT_TRUE(SealedValueCipher::IsSealed(password));
    }

    // The program itself opens them with the keyring's key.
    auto db = Start();
    StoreProtection protection(*db, &keyring, kDefaultKey);
    ASSERT_EQ(protection.Open(false), Outcome::Open);
    EXPECT_EQ(LoadedPasswords(*db), kPasswords);
    EXPECT_EQ(keyring.Remove(), KeyringKeyStore::Status::Found);
}

TEST_F(KeyringTest, EntryDeletedWhileClosedKeepsTheValues)
{
    const KeyringKeyStore keyring(DataFolder());
    ASSERT_NO_FATAL_FAILURE(MakeKeyringStore(keyring));
    const std::vector<QString> before = RawValues();
    ASSERT_EQ(keyring.Remove(), KeyringKeyStore::Status::Found);

    auto db = Start();
    StoreProtection protection(*db, &keyring, kDefaultKey);
    ASSERT_EQ(protection.Open(false), Outcome::KeyringEntryMissing);
    const QString message = StoreProtection::Message(Outcome::KeyringEntryMissing);
    EXPECT_TRUE(message.contains(QStringLiteral("已被删除")));
    EXPECT_TRUE(message.contains(QStringLiteral("原样保留")));
    EXPECT_TRUE(message.contains(QStringLiteral("恢复")));

    // The tree still loads; nothing is re-protected with a new key or the
    // built-in one, and no new key appears in the keyring.
    EXPECT_EQ(LoadedPasswords(*db).size(), 2u);
    // With the key gone, both switches fail instead of resealing under a new key or the built-in
    // one. The Fetch after them shows that no entry was created.
    EXPECT_EQ(protection.SwitchToKeyring(), Outcome::Failed);
    EXPECT_EQ(protection.SwitchToSharedForm(), Outcome::Failed);
    SecretKey key;
    EXPECT_EQ(keyring.Fetch(key, false), KeyringKeyStore::Status::Missing);
    auto servers = db->SelectServers().second;
    servers[0].name = QStringLiteral("renamed");
    // An edit of another field still saves, and the raw account and password text stays equal to
    // what was read before.
    ASSERT_TRUE(db->UpdateServerRow(servers[0]));
    db->Close();
    EXPECT_EQ(RawValues(), before);
}

TEST_F(KeyringTest, KeyOfAnotherStoreIsNotTaken)
{
    const KeyringKeyStore keyring(DataFolder());
    ASSERT_NO_FATAL_FAILURE(MakeKeyringStore(keyring));
    const std::vector<QString> before = RawValues();
    // The entry replaced by one with another key (a restored old keyring).
    ASSERT_EQ(keyring.Remove(), KeyringKeyStore::Status::Found);
    SecretKey other;
    // A new entry under the same folder with a freshly made key, so the stored values and the key
    // no longer match.
    ASSERT_EQ(keyring.Create(other), KeyringKeyStore::Status::Found);

    auto db = Start();
    StoreProtection protection(*db, &keyring, kDefaultKey);
    // Open reports a mismatch as distinct from a missing entry, and switching to the shared form
    // is refused.
    EXPECT_EQ(protection.Open(false), Outcome::KeyMismatch);
    EXPECT_EQ(protection.SwitchToSharedForm(), Outcome::Failed);
    db->Close();
    EXPECT_EQ(RawValues(), before);
    EXPECT_EQ(keyring.Remove(), KeyringKeyStore::Status::Found);
}

// Last: the keyring stays locked (unlocking would need a prompt).
TEST_F(KeyringTest, ZLockedKeyringIsToldAndChangesNothing)
{
    const KeyringKeyStore keyring(DataFolder());
    ASSERT_NO_FATAL_FAILURE(MakeKeyringStore(keyring));
    const std::vector<QString> before = RawValues();

    // Locks every collection through libsecret. The count of locked objects must be positive, and
    // the error message is shown if it is not.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    // The list and each collection in it are released, then the service.
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_GT(locked, 0) << (error ? error->message : "");

    auto db = Start();
    StoreProtection protection(*db, &keyring, kDefaultKey);
    // A locked keyring is reported as such rather than as a missing entry, and the values still
    // load sealed.
    EXPECT_EQ(protection.Open(false), Outcome::KeyringLocked);
    EXPECT_TRUE(StoreProtection::Message(Outcome::KeyringLocked).contains(QStringLiteral("已锁定")));
    for (const QString& password : LoadedPasswords(*db))
        EXPECT_TRUE(SealedValueCipher::IsSealed(password));
    EXPECT_EQ(protection.SwitchToSharedForm(), Outcome::Failed);
    db->Close();
    EXPECT_EQ(RawValues(), before);
}

} // namespace
