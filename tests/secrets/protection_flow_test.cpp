// The questions about the protection of saved passwords, answered in advance:
// the master password at start, the one offer of the keyring (a real one, on
// a private D-Bus), and the main menu's choice.

#include "PrivateKeyring.h"
#include "protection/CProtectionFlow.h"
#include "secrets/KeyringKeyStore.h"
#include "secrets/StoreProtection.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/StoreTestSupport.h"
#include "toolkit/SApplication.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/WinTypes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace storetest;
using toolkit::SModalAnswers;
using Outcome = StoreProtection::Outcome;

namespace {

// Answers the password dialog from a list; nothing (cancel) once it is used up.
struct ScriptedAsker
{
    // Replies handed out front first; once the list is empty every call returns nullopt, which the
    // flow takes as a cancel.
    std::deque<QString> answers;
    // Counts every call, including those answered with a cancel, so a test can check how often the
    // dialog came up.
    int asked = 0;
    MasterPasswordAsker Asker()
    {
        // The parent, prompt text and flag are ignored; only the queued list decides the reply.
        return [this](QWidget*, const QString&, bool) -> std::optional<QString> {
            ++asked;
            if (answers.empty())
                return std::nullopt;
            QString next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

class ProtectionFlowTest : public PrivateKeyringTest
{
protected:
    void SetUp() override
    {
        PrivateKeyringTest::SetUp();
        // If the keyring base setup failed fatally, stop here so no application or store is made
        // on a broken fixture.
        if (HasFatalFailure())
            return;
        // Drops answers left over from an earlier test so the queue holds only what this test
        // pushes.
        SModalAnswers::Clear();
        // The message boxes are the toolkit's.
        m_app = std::make_unique<toolkit::SApplication>();
        m_app->LoadSystemSkins();
        // Creates the tables and one server with id 1, so every test has a stored password to look
        // at; this helper is destroyed when SetUp returns.
        auto db = Start();
        ASSERT_GT(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("Admin@2024"))), 0);
    }
    void TearDown() override
    {
        // This check must come before Clear, which would otherwise hide an answer that no dialog
        // consumed.
        EXPECT_EQ(SModalAnswers::Pending(), 0) << "a question expected by the test was not asked";
        SModalAnswers::Clear();
        // Removes the keyring entry so a key stored by one test cannot reach the next.
        m_keys.Remove();
        m_app.reset();
    }

    // Each call opens the same dkdata/rdp.db in the temporary folder, so several helpers in one
    // test share one store.
    std::unique_ptr<CDbHelper> Start()
    {
        auto db = std::make_unique<CDbHelper>();
        db->Init(m_dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
        EXPECT_TRUE(db->CreateTables());
        return db;
    }
    // Reads the column with plain SQL, bypassing CDbHelper, so the stored form (sealed or not) is
    // seen rather than the decoded value.
    QString RawPassword() const
    {
        return QueryText(OpenRaw(m_dir.filePath(QStringLiteral("dkdata/rdp.db"))).get(),
                         "SELECT [password] FROM [ServerItem] WHERE [id] = 1");
    }
    // Goes through SelectServers, so it shows the value as the store hands it out; at(0) relies on
    // the single server inserted in SetUp.
    static QString Loaded(CDbHelper& db) { return db.SelectServers().second.at(0).password; }

    // A store under the master password "right one" (cheap costs).
    void UnderMasterPassword()
    {
        auto db = Start();
        // No keyring store is passed to this protection; it only moves the store from the built-in
        // form to the master password.
        StoreProtection protection(*db, nullptr, kDefaultKey);
        ASSERT_EQ(protection.Open(false), Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToMasterPassword(u"right one", KdfParams{256, 1, 1}), Outcome::Open);
    }

    std::unique_ptr<toolkit::SApplication> m_app;
    // m_dir belongs to the base class, so it already exists when this member is built from its
    // path.
    KeyringKeyStore m_keys{m_dir.filePath(QStringLiteral("dkdata"))};
};

TEST_F(ProtectionFlowTest, MasterPasswordIsAskedUntilRightAndWrongOnesAreTold)
{
    ASSERT_NO_FATAL_FAILURE(UnderMasterPassword());
    auto db = Start();
    StoreProtection protection(*db, &m_keys, kDefaultKey);
    // Wrong first, then right: the flow must ask again after a failure, so asked ends at 2.
    ScriptedAsker asker{{QStringLiteral("wrong"), QStringLiteral("right one")}};
    CProtectionFlow flow(protection, &m_keys, asker.Asker());
    SModalAnswers::Push(toolkit::IDOK); // "wrong password"
    bool offered = false;
    flow.AtStart(nullptr, offered);
    EXPECT_EQ(asker.asked, 2);
    EXPECT_TRUE(protection.IsOpen());
    EXPECT_EQ(Loaded(*db), QStringLiteral("Admin@2024"));
    EXPECT_FALSE(offered); // the keyring is offered only to stores in the built-in form
}

TEST_F(ProtectionFlowTest, CancelledMasterPasswordKeepsEverything)
{
    ASSERT_NO_FATAL_FAILURE(UnderMasterPassword());
    // Taken before the flow runs, so the final comparison proves the file was not rewritten.
    const QString before = RawPassword();
    auto db = Start();
    StoreProtection protection(*db, &m_keys, kDefaultKey);
    // No answers: the very first ask returns a cancel.
    ScriptedAsker asker;
    CProtectionFlow flow(protection, &m_keys, asker.Asker());
    SModalAnswers::Push(toolkit::IDOK); // "passwords stay sealed"
    bool offered = false;
    flow.AtStart(nullptr, offered);
    EXPECT_FALSE(protection.IsOpen());
    // The loaded value is still sealed text because the store could not be opened.
    EXPECT_TRUE(SealedValueCipher::IsSealed(Loaded(*db)));
    // The menu cannot switch what it cannot open.
    SModalAnswers::Push(toolkit::IDOK);
    flow.Choose(nullptr);
    db->Close();
    EXPECT_EQ(RawPassword(), before);
}

TEST_F(ProtectionFlowTest, KeyringIsOfferedOnceAndTakenOnYes)
{
    // One pass declines and one accepts; each pushes only the answers its path shows, and the
    // Pending check proves they were all used.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        auto db = Start();
        StoreProtection protection(*db, &m_keys, kDefaultKey);
        CProtectionFlow flow(protection, &m_keys, ScriptedAsker().Asker());
        SModalAnswers::Push(yes ? toolkit::IDYES : toolkit::IDNO);
        if (yes)
            SModalAnswers::Push(toolkit::IDOK); // "switched"
        bool offered = false;
        flow.AtStart(nullptr, offered);
        EXPECT_TRUE(offered);
        EXPECT_EQ(SModalAnswers::Pending(), 0);
        EXPECT_EQ(protection.Source(),
                  yes ? ProtectionMark::Source::Keyring : ProtectionMark::Source::SharedKey);
        // Only taking the keyring seals the stored value; declining leaves it in the built-in
        // form, which IsSealed reports as not sealed.
        EXPECT_EQ(SealedValueCipher::IsSealed(RawPassword()), yes);
        EXPECT_EQ(Loaded(*db), QStringLiteral("Admin@2024"));

        // Offered before: not asked again.
        db = Start();
        StoreProtection again(*db, &m_keys, kDefaultKey);
        // No answer is queued for this second start, so it must ask nothing, and the password must
        // still load.
        CProtectionFlow(again, &m_keys, ScriptedAsker().Asker()).AtStart(nullptr, offered);
        EXPECT_EQ(Loaded(*db), QStringLiteral("Admin@2024"));
    }
}

TEST_F(ProtectionFlowTest, MenuSwitchesToMasterPasswordAndBackToTheBuiltInKey)
{
    auto db = Start();
    StoreProtection protection(*db, &m_keys, kDefaultKey);
    ScriptedAsker asker{{QStringLiteral("menu master")}};
    CProtectionFlow flow(protection, &m_keys, asker.Asker());
    bool offered = true;
    // No answer is queued, so AtStart must show no question here.
    flow.AtStart(nullptr, offered);

    SModalAnswers::Push(2);             // master password
    SModalAnswers::Push(toolkit::IDOK); // "switched"
    flow.Choose(nullptr);
    EXPECT_EQ(protection.Source(), ProtectionMark::Source::MasterPassword);
    EXPECT_TRUE(SealedValueCipher::IsSealed(RawPassword()));

    SModalAnswers::Push(3);              // built-in key
    SModalAnswers::Push(toolkit::IDYES); // after the risk is said
    SModalAnswers::Push(toolkit::IDOK);  // "switched"
    flow.Choose(nullptr);
    EXPECT_EQ(protection.Source(), ProtectionMark::Source::SharedKey);
    EXPECT_FALSE(SealedValueCipher::IsSealed(RawPassword()));
    EXPECT_EQ(Loaded(*db), QStringLiteral("Admin@2024"));
}

TEST_F(ProtectionFlowTest, DeletedKeyringEntryIsToldAndNothingIsWritten)
{
    {
        auto db = Start();
        StoreProtection protection(*db, &m_keys, kDefaultKey);
        ASSERT_EQ(protection.Open(false), Outcome::SharedForm);
        ASSERT_EQ(protection.SwitchToKeyring(), Outcome::Open);
    }
    const QString before = RawPassword();
    // Found confirms there was an entry to delete, so the next start really meets a missing key.
    ASSERT_EQ(m_keys.Remove(), KeyringKeyStore::Status::Found);

    auto db = Start();
    StoreProtection protection(*db, &m_keys, kDefaultKey);
    CProtectionFlow flow(protection, &m_keys, ScriptedAsker().Asker());
    SModalAnswers::Push(toolkit::IDOK); // what happened and how to restore
    bool offered = false;
    flow.AtStart(nullptr, offered);
    EXPECT_FALSE(offered);
    EXPECT_FALSE(protection.IsOpen());
    db->Close();
    // The raw value is unchanged, so the failed start wrote nothing.
    EXPECT_EQ(RawPassword(), before);
}

} // namespace
