// The shadow test server reached with a password that the store kept sealed
// under the keyring's key: stored, switched to the keyring, read back after a
// restart through the keyring, and used for a real NLA logon.

#include "../rdpclient/LiveSession.h"
#include "PrivateKeyring.h"
#include "secrets/KeyringKeyStore.h"
#include "secrets/StoreProtection.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/StoreTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rdpclienttest;

namespace {

TEST(KeyringLive, ConnectsWithThePasswordTheKeyringOpens)
{
    // The test is skipped when ServerFromEnv finds no server for the SHADOW prefix.
    const auto server = ServerFromEnv("SHADOW");
    if (!server)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << keyring.Errors().toStdString();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Built with the same data folder the store lives in, so this entry belongs to this store
    // alone.
    const KeyringKeyStore keys(data.filePath(QStringLiteral("dkdata")));
    // Each call opens a fresh CDbHelper on the same file, so the second half sees the store as a
    // restarted program would.
    const auto start = [&] {
        auto db = std::make_unique<CDbHelper>();
        db->Init(data.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), storetest::kDefaultKey);
        EXPECT_TRUE(db->CreateTables());
        return db;
    };
    {
        auto db = start();
        tagServerItem record = storetest::MakeServer(1, QStringLiteral("shadow"), server->password);
        record.ip = server->host;
        record.port = server->port;
        record.account = server->user;
        ASSERT_GT(db->InsertServer(record), 0);
        StoreProtection protection(*db, &keys, storetest::kDefaultKey);
        // A fresh store reports SharedForm, and the switch reseals its values under the keyring's
        // key.
        ASSERT_EQ(protection.Open(false), StoreProtection::Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToKeyring(), StoreProtection::Outcome::Open);
        db->Close();
    }

    auto db = start();
    StoreProtection protection(*db, &keys, storetest::kDefaultKey);
    // After the restart Open reports Open and the loaded password is plain again, which needs the
    // key fetched from the keyring.
    ASSERT_EQ(protection.Open(false), StoreProtection::Outcome::Open);
    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_FALSE(SealedValueCipher::IsSealed(servers[0].password));

    // The logon uses the account and password as loaded from the store, not the values taken from
    // the environment.
    Server stored = *server;
    stored.user = servers[0].account;
    stored.password = servers[0].password;
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    Session s(stored, &questions, data.path());
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
    // Removes the key entry that the switch created.
    keys.Remove();
}

} // namespace
