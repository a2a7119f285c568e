/*
 * Tests the master-password protection of the store: the text form of Argon2id costs, key
 * derivation from a password and salt, and StoreProtection opening, refusing and resealing a store
 * across restarts. StoreProtectionTest opens a fresh CDbHelper on one file per test, so each
 * braced block acts as a separate run of the program. RawPassword reads the stored value straight
 * from SQLite to check what was written. The master-password tests pass no keyring. The last test
 * points the session bus at a path with nothing behind it, to show how a missing Secret Service is
 * reported.
 */
#include "secrets/KeyringKeyStore.h"
#include "secrets/MasterPasswordKey.h"
#include "secrets/StoreProtection.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/StoreTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// Cheap costs: the tests are about the protection, not about Argon2's speed.
const KdfParams kCheap{256, 1, 1};

TEST(KdfParams, TextRoundTripsAndHostileCostsAreRefused)
{
    KdfParams parsed;
    // The default costs write out as an argon2id text that reads back to the same costs.
    ASSERT_TRUE(KdfParams::FromText(KdfParams().ToText(), parsed));
    EXPECT_EQ(KdfParams().ToText(), QStringLiteral("argon2id$v=19$m=65536,t=3,p=1"));
    EXPECT_EQ(parsed.ToText(), KdfParams().ToText());

    // Each entry must be refused whole, including an empty text, a trailing space and a number
    // that overflows.
    const char16_t* refused[] = {
        u"",
        u"argon2i$v=19$m=65536,t=3,p=1",     // another algorithm
        u"argon2id$v=16$m=65536,t=3,p=1",    // another version
        u"argon2id$v=19$m=4194304,t=3,p=1",  // 4 GiB of memory
        u"argon2id$v=19$m=65536,t=1000,p=1", // a thousand passes
        u"argon2id$v=19$m=65536,t=0,p=1",
        u"argon2id$v=19$m=65536,t=3,p=0",
        u"argon2id$v=19$m=4,t=3,p=1",           // less memory than Argon2 takes
        u"argon2id$v=19$m=99999999999,t=3,p=1", // past 32 bits
        u"argon2id$v=19$m=65536,t=3,p=1 ",
    };
    for (const char16_t* text : refused) {
        KdfParams params;
        EXPECT_FALSE(KdfParams::FromText(QString::fromUtf16(text), params))
            << QString::fromUtf16(text).toStdString();
        // A refused text leaves the output at its default costs, so a failed parse never
        // half-fills it.
        EXPECT_EQ(params.ToText(), KdfParams().ToText()); // left as it was
    }
}

TEST(MasterPasswordKey, KeyDependsOnPasswordSaltAndCosts)
{
    // Two salts drawn in a row must differ, and each must have kSaltSize bytes.
    const QByteArray salt = master_password::NewSalt();
    ASSERT_EQ(salt.size(), master_password::kSaltSize);
    EXPECT_NE(master_password::NewSalt(), salt);

    SecretKey key;
    ASSERT_TRUE(master_password::DeriveKey(u"correct horse", kCheap, salt, key));
    SecretKey again;
    ASSERT_TRUE(master_password::DeriveKey(u"correct horse", kCheap, salt, again));
    // The same password, salt and costs give the same key. Changing any one of the three, even by
    // a single dropped character, gives another key.
    EXPECT_EQ(key.bytes(), again.bytes());

    SecretKey other;
    ASSERT_TRUE(master_password::DeriveKey(u"correct hors", kCheap, salt, other));
    EXPECT_NE(key.bytes(), other.bytes());
    ASSERT_TRUE(master_password::DeriveKey(u"correct horse", kCheap, master_password::NewSalt(), other));
    EXPECT_NE(key.bytes(), other.bytes());
    ASSERT_TRUE(master_password::DeriveKey(u"correct horse", KdfParams{256, 2, 1}, salt, other));
    EXPECT_NE(key.bytes(), other.bytes());

    // An empty password and a 4-byte salt are refused instead of yielding a key.
    EXPECT_FALSE(master_password::DeriveKey(u"", kCheap, salt, other));
    EXPECT_FALSE(master_password::DeriveKey(u"pw", kCheap, QByteArray(4, 'x'), other)); // salt too short
}

class StoreProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::unique_ptr<CDbHelper> Start()
    {
        auto db = std::make_unique<CDbHelper>();
        db->Init(m_dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
        EXPECT_TRUE(db->CreateTables());
        return db;
    }
    QString DbPath() const { return m_dir.filePath(QStringLiteral("dkdata/rdp.db")); }
    QString RawPassword() const
    {
        return QueryText(OpenRaw(DbPath()).get(), "SELECT [password] FROM [ServerItem] WHERE [id] = 1");
    }
    // Returns a marker text when the load fails or there is not exactly one row, so a failed load
    // never compares equal to a real password.
    static QString LoadedPassword(CDbHelper& db)
    {
        const auto [ok, servers] = db.SelectServers();
        return ok && servers.size() == 1 ? servers[0].password : QStringLiteral("<no server>");
    }

    QTemporaryDir m_dir;
};

TEST_F(StoreProtectionTest, MasterPasswordRightWrongAndChanged)
{
    using Outcome = StoreProtection::Outcome;
    {
        auto db = Start();
        ASSERT_GT(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("Admin@2024"))), 0);
        StoreProtection protection(*db, nullptr, kDefaultKey);
        // With no keyring, Open still finds a fresh store in SharedForm. The switch seals the
        // stored value under the master password but leaves it loaded plain in this session.
        ASSERT_EQ(protection.Open(), Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToMasterPassword(u"first master", kCheap), Outcome::Open);
        EXPECT_EQ(LoadedPassword(*db), QStringLiteral("Admin@2024"));
    }
    const QString sealed = RawPassword();
    EXPECT_TRUE(SealedValueCipher::IsSealed(sealed));

    {
        auto db = Start();
        StoreProtection protection(*db, nullptr, kDefaultKey);
        // On restart the store asks for the master password. Until it is given, loads return the
        // sealed text and both switches answer NeedsMasterPassword.
        ASSERT_EQ(protection.Open(), Outcome::NeedsMasterPassword);
        EXPECT_FALSE(StoreProtection::Message(Outcome::NeedsMasterPassword).isEmpty());
        // Until the password is given nothing opens and nothing switches.
        EXPECT_EQ(LoadedPassword(*db), sealed);
        EXPECT_EQ(protection.SwitchToSharedForm(), Outcome::NeedsMasterPassword);
        EXPECT_EQ(protection.SwitchToMasterPassword(u"taken over", kCheap), Outcome::NeedsMasterPassword);

        // A shortened password, a case change and an empty password are each WrongPassword, and
        // the store stays closed and unchanged on disk.
        for (const char16_t* wrong : {u"first maste", u"First master", u""}) {
            EXPECT_EQ(protection.OpenWithMasterPassword(QString::fromUtf16(wrong)), Outcome::WrongPassword);
            EXPECT_FALSE(protection.IsOpen());
        }
        EXPECT_EQ(StoreProtection::Message(Outcome::WrongPassword),
                  QStringLiteral("主密码不正确，已保存的账号和密码仍无法读取，也未做任何改动。"));
        EXPECT_EQ(RawPassword(), sealed);

        ASSERT_EQ(protection.OpenWithMasterPassword(u"first master"), Outcome::Open);
        EXPECT_EQ(LoadedPassword(*db), QStringLiteral("Admin@2024"));
        // Changing the master password reseals the value, so the raw value differs after this
        // block and the old password becomes WrongPassword.
        ASSERT_EQ(protection.SwitchToMasterPassword(u"second master", kCheap), Outcome::Open);
    }
    EXPECT_NE(RawPassword(), sealed);

    {
        auto db = Start();
        StoreProtection protection(*db, nullptr, kDefaultKey);
        ASSERT_EQ(protection.Open(), Outcome::NeedsMasterPassword);
        EXPECT_EQ(protection.OpenWithMasterPassword(u"first master"), Outcome::WrongPassword);
        ASSERT_EQ(protection.OpenWithMasterPassword(u"second master"), Outcome::Open);
        EXPECT_EQ(LoadedPassword(*db), QStringLiteral("Admin@2024"));
        // Switching back to the shared form leaves the raw value unsealed, and later opens need no
        // password.
        ASSERT_EQ(protection.SwitchToSharedForm(), Outcome::SharedForm);
    }
    auto db = Start();
    StoreProtection protection(*db, nullptr, kDefaultKey);
    EXPECT_EQ(protection.Open(), Outcome::SharedForm);
    EXPECT_EQ(LoadedPassword(*db), QStringLiteral("Admin@2024"));
    EXPECT_FALSE(SealedValueCipher::IsSealed(RawPassword()));
}

TEST_F(StoreProtectionTest, HostileCostsInTheFileAreRefusedBeforeDeriving)
{
    {
        auto db = Start();
        StoreProtection protection(*db, nullptr, kDefaultKey);
        ASSERT_EQ(protection.Open(), StoreProtection::Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToMasterPassword(u"master", kCheap), StoreProtection::Outcome::Open);
    }
    // Writes costs of 4 GiB and 64 passes into the Protection table without going through the
    // store.
    ASSERT_EQ(sqlite3_exec(OpenRaw(DbPath()).get(),
                           "UPDATE [Protection] SET [kdf] = 'argon2id$v=19$m=4194304,t=64,p=1'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    auto db = Start();
    StoreProtection protection(*db, nullptr, kDefaultKey);
    ASSERT_EQ(protection.Open(), StoreProtection::Outcome::NeedsMasterPassword);
    // The right password gives Failed, not WrongPassword, because the stored costs themselves are
    // rejected.
    EXPECT_EQ(protection.OpenWithMasterPassword(u"master"), StoreProtection::Outcome::Failed);
}

// No Secret Service on the session bus: said so, and the store stays in
// its form. (A bus address that leads nowhere; nothing else in this
// process talks to D-Bus.)
TEST_F(StoreProtectionTest, NoKeyringIsToldAndChangesNothing)
{
    // A socket path inside the test directory where nothing listens, set before anything in this
    // process connects to D-Bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
    auto db = Start();
    ASSERT_GT(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("Admin@2024"))), 0);
    const QString before = RawPassword();
    const KeyringKeyStore keyring(m_dir.path());
    EXPECT_FALSE(keyring.IsRunning());
    SecretKey key;
    // The key store reports Unavailable, yet the store still opens in SharedForm. Only the switch
    // reports KeyringUnavailable, and it leaves the raw value and the source as they were.
    EXPECT_EQ(keyring.Fetch(key, false), KeyringKeyStore::Status::Unavailable);
    StoreProtection protection(*db, &keyring, kDefaultKey);
    ASSERT_EQ(protection.Open(), StoreProtection::Outcome::SharedForm);
    EXPECT_EQ(protection.SwitchToKeyring(), StoreProtection::Outcome::KeyringUnavailable);
    EXPECT_EQ(RawPassword(), before);
    EXPECT_EQ(protection.Source(), ProtectionMark::Source::SharedKey);
}

} // namespace
