/*
 * Tests how CDbHelper protects the account and password columns through an IValueProtector: either
 * the shared-key form of CCredentialCipher under kDefaultKey, or sealed values from
 * SealedValueCipher under a test key. Each test starts helpers on one temporary folder, optionally
 * sets a protector, writes through the helper, and then reads or edits the file with raw SQLite.
 * The tests cover values bound to their row and column, unopenable values loaded and written back
 * unchanged, waiting on another program's lock, the protection mark, and SwitchProtection
 * rewriting every value, including a child process killed part way through a switch.
 */
#include "common/ProcessThreads.h"
#include "common/Wait.h"
#include "store/CCredentialCipher.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/SharedKeyProtector.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace storetest;

namespace {

// Fills every key byte with seed, so different seeds give different keys.
SecretKey KeyOf(std::uint8_t seed)
{
    SecretKey::Bytes bytes;
    bytes.fill(seed);
    return SecretKey(bytes);
}

// Seed 1 is the key the tests treat as the right one; the tests use Sealed(2) as another key that
// must not open its values.
std::shared_ptr<SealedValueCipher> Sealed(std::uint8_t seed = 1)
{
    return std::make_shared<SealedValueCipher>(KeyOf(seed));
}

// Builds the mark SwitchProtection stores with a new form: the source plus a check value from
// MakeCheck, which OpensCheck on the same cipher later accepts.
ProtectionMark MarkFor(const SealedValueCipher& cipher, ProtectionMark::Source source)
{
    ProtectionMark mark;
    mark.source = source;
    EXPECT_TRUE(cipher.MakeCheck(mark.check));
    return mark;
}

// Gives the text the shared-key form stores for plain, for comparing raw column values with what a
// helper without a sealed protector writes.
QString SharedForm(const QString& plain)
{
    CCredentialCipher cipher;
    cipher.SetKey(kDefaultKey);
    QString stored;
    EXPECT_TRUE(cipher.Protect(plain, stored));
    return stored;
}

// Passes values on to another protector and, at its `pauseAt`th value,
// tells the parent process through a pipe and waits to be killed.
class PausingProtector : public IValueProtector
{
public:
    // inner does the real protecting; pauseAt counts Protect calls from 1; fd is the write end of
    // the pipe to the parent.
    PausingProtector(std::shared_ptr<const IValueProtector> inner, int pauseAt, int fd)
        : m_inner(std::move(inner)), m_pauseAt(pauseAt), m_fd(fd)
    {}
    bool Protect(QStringView plain, const ValueSlot& slot, QString& stored) const override
    {
        // m_count is mutable because Protect is const. The process blocks in pause only once its
        // byte has reached the parent; if the write fails, it keeps protecting, so the child ends
        // and the parent reads EOF.
        if (++m_count == m_pauseAt) {
            const char byte = 'x';
            if (::write(m_fd, &byte, 1) == 1) {
                for (;;)
                    ::pause();
            }
        }
        return m_inner->Protect(plain, slot, stored);
    }
    // Unprotect passes straight through, so values read during the switch open as usual.
    bool Unprotect(QStringView stored, const ValueSlot& slot, QString& plain) const override
    {
        return m_inner->Unprotect(stored, slot, plain);
    }

private:
    std::shared_ptr<const IValueProtector> m_inner;
    int m_pauseAt;
    int m_fd;
    mutable std::atomic<int> m_count{0};
};

// Init gets the temporary folder itself, so dkdata is made directly under it.
class ProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The protector is set after CreateTables; with none, the helper stores the shared-key form.
    std::unique_ptr<CDbHelper> Start(std::shared_ptr<const IValueProtector> protector = {})
    {
        auto db = std::make_unique<CDbHelper>();
        db->Init(m_dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
        EXPECT_TRUE(db->CreateTables());
        if (protector)
            db->SetProtector(std::move(protector));
        return db;
    }

    // Streams the name with a failed expectation, so loops over many rows show which insert
    // failed.
    std::int64_t Insert(CDbHelper& db, const QString& name, const QString& password)
    {
        const std::int64_t id = db.InsertServer(MakeServer(1, name, password));
        EXPECT_GT(id, 0) << name.toStdString();
        return id;
    }

    QString DbPath() const { return m_dir.filePath(QStringLiteral("dkdata/rdp.db")); }
    // Opens and closes its own raw connection on each call. column is pasted into the SQL, so only
    // fixed column names are passed.
    QString RawValue(std::int64_t id, const char* column) const
    {
        const QByteArray sql =
            QByteArray("SELECT [") + column + "] FROM [ServerItem] WHERE [id] = " + QByteArray::number(id);
        return QueryText(OpenRaw(DbPath()).get(), sql.constData());
    }
    void RawExec(const char* sql) const
    {
        ASSERT_EQ(sqlite3_exec(OpenRaw(DbPath()).get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Keys loaded rows by name; a later row with the same name would overwrite an earlier one, so
    // the tests keep names unique.
    static std::map<QString, QString> PasswordsByName(CDbHelper& db)
    {
        const auto [ok, servers] = db.SelectServers();
        EXPECT_TRUE(ok);
        std::map<QString, QString> result;
        for (const tagServerItem& server : servers)
            result[server.name] = server.password;
        return result;
    }

    QTemporaryDir m_dir;
};

// With a sealed protector both columns are stored sealed, and the shared cipher cannot open them.
// Starts without a protector, or with Sealed(2), load the sealed text itself.
TEST_F(ProtectionTest, SealedValuesOpenOnlyWithTheirKey)
{
    auto db = Start(Sealed());
    const std::int64_t first = Insert(*db, QStringLiteral("a"), QStringLiteral("Admin@2024"));
    const std::int64_t second = Insert(*db, QStringLiteral("b"), QStringLiteral("Admin@2024"));
    EXPECT_EQ(PasswordsByName(*db)[QStringLiteral("a")], QStringLiteral("Admin@2024"));
    db->Close();

    CCredentialCipher shared;
    shared.SetKey(kDefaultKey);
    for (std::int64_t id : {first, second}) {
        for (const char* column : {"account", "password"}) {
            const QString stored = RawValue(id, column);
            EXPECT_TRUE(SealedValueCipher::IsSealed(stored)) << stored.toStdString();
            QString plain;
            EXPECT_FALSE(shared.Unprotect(stored, plain));
        }
    }
    // Equal passwords do not give equal stored texts.
    EXPECT_NE(RawValue(first, "password"), RawValue(second, "password"));

    // Another start without the key (or with another one) sees sealed text.
    for (auto protector : std::initializer_list<std::shared_ptr<const IValueProtector>>{nullptr, Sealed(2)}) {
        auto other = Start(protector);
        for (const auto& [name, password] : PasswordsByName(*other))
            EXPECT_TRUE(SealedValueCipher::IsSealed(password)) << name.toStdString();
    }
}

// Each case edits the file behind the helper. A new start with the right key must then load row
// 1's edited text unchanged, never row 2's password or the account.
TEST_F(ProtectionTest, ValuesMovedOrChangedInTheFileDoNotOpen)
{
    auto db = Start(Sealed());
    Insert(*db, QStringLiteral("a"), QStringLiteral("first"));
    Insert(*db, QStringLiteral("b"), QStringLiteral("second"));
    db->Close();
    const QString sealedSecond = RawValue(2, "password");

    // The cases run in order on the same row 1, each on top of the previous edit. The last one
    // sets character 21 to A, or to B if it already is A, so the text always changes.
    const struct
    {
        const char* name;
        const char* sql;
    } cases[] = {
        {"passwords swapped between rows",
         "UPDATE [ServerItem] SET [password] = (SELECT [password] FROM [ServerItem] WHERE [id] = 2) "
         "WHERE [id] = 1"},
        {"account moved into the password column",
         "UPDATE [ServerItem] SET [password] = [account] WHERE [id] = 1"},
        {"a character changed",
         "UPDATE [ServerItem] SET [password] = substr([password], 1, 20) || "
         "CASE substr([password], 21, 1) WHEN 'A' THEN 'B' ELSE 'A' END || substr([password], 22) "
         "WHERE [id] = 1"},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        RawExec(change.sql);
        const QString stored = RawValue(1, "password");
        auto reopened = Start(Sealed());
        const QString loaded = PasswordsByName(*reopened)[QStringLiteral("a")];
        EXPECT_EQ(loaded, stored); // kept as it is, neither opened nor replaced
        EXPECT_NE(loaded, QStringLiteral("second"));
        EXPECT_NE(loaded, QStringLiteral("administrator"));
        reopened->Close();
    }
    // Row 2 is only read by these edits and must keep its sealed text.
    EXPECT_EQ(RawValue(2, "password"), sealedSecond);
}

TEST_F(ProtectionTest, AValueThatDoesNotOpenIsWrittenBackAsItIs)
{
    auto db = Start(Sealed());
    Insert(*db, QStringLiteral("a"), QStringLiteral("secret"));
    db->Close();
    const QString sealed = RawValue(1, "password");

    // Without the key: an edit of the name keeps the sealed password, and
    // never writes the shared form over it.
    auto withoutKey = Start();
    auto [ok, servers] = withoutKey->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].password, sealed);
    servers[0].name = QStringLiteral("renamed");
    ASSERT_TRUE(withoutKey->UpdateServerRow(servers[0]));
    // New servers meanwhile are stored in the form in force.
    const std::int64_t added = Insert(*withoutKey, QStringLiteral("new"), QStringLiteral("fresh"));
    withoutKey->Close();
    EXPECT_EQ(RawValue(1, "password"), sealed);
    // A helper without a sealed protector writes the shared form, byte for byte the same as
    // SharedForm gives.
    EXPECT_EQ(RawValue(added, "password"), SharedForm(QStringLiteral("fresh")));

    // With the key everything opens: shared-form values too (other programs
    // write them into any database).
    auto withKey = Start(Sealed());
    const auto passwords = PasswordsByName(*withKey);
    // The renamed row's sealed password opens again once the key is back.
    EXPECT_EQ(passwords.at(QStringLiteral("renamed")), QStringLiteral("secret"));
    EXPECT_EQ(passwords.at(QStringLiteral("new")), QStringLiteral("fresh"));
}

// Sealed values are bound to their row id, so the id used when sealing must be the id the row
// gets. After a deleted row 1 and a raw row 41, the new row is 42, and its password opens.
TEST_F(ProtectionTest, InsertedValuesAreBoundToTheirNewRow)
{
    auto db = Start(Sealed());
    // Ids continue after deleted rows and after rows other programs wrote.
    Insert(*db, QStringLiteral("a"), QStringLiteral("one"));
    ASSERT_TRUE(db->MarkServerDeleted(1));
    db->Close();
    RawExec("INSERT INTO [ServerItem] ([id], [name]) VALUES (41, 'foreign')");
    auto reopened = Start(Sealed());
    EXPECT_EQ(Insert(*reopened, QStringLiteral("b"), QStringLiteral("two")), 42);
    EXPECT_EQ(PasswordsByName(*reopened)[QStringLiteral("b")], QStringLiteral("two"));
}

TEST_F(ProtectionTest, AnInsertWaitsForAnotherProgramsWriteLockInEitherForm)
{
    // Another program holds the write lock for a moment; the insert waits
    // for it (busy timeout) instead of failing, sealed or not.
    const std::pair<const char*, std::shared_ptr<const IValueProtector>> forms[] = {{"shared", nullptr},
                                                                                    {"sealed", Sealed()}};
    for (const auto& [form, protector] : forms) {
        SCOPED_TRACE(form);
        auto db = Start(protector);
        // The timeout is in milliseconds; 10 seconds outlasts the short time the raw connection
        // holds its lock.
        db->SetBusyTimeout(10000);
        Insert(*db, QStringLiteral("first"), QStringLiteral("one"));
        auto holder = OpenRaw(DbPath());
        // BEGIN IMMEDIATE takes the write lock at once, so the helper's insert has to wait for it.
        ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        // The insert runs on a thread of its own; the lock goes once that
        // thread sleeps in the lock wait (or the insert has ended already).
        std::atomic<pid_t> inserter{0};
        std::atomic<bool> ended{false};
        std::int64_t id = 0;
        std::thread insert([&] {
            inserter = testcommon::ThisThreadId();
            id = db->InsertServer(MakeServer(1, QStringLiteral("second"), QStringLiteral("two")));
            ended = true;
        });
        // Waits until the insert thread is seen sleeping, which the test takes as waiting on the
        // lock, or has already ended.
        EXPECT_TRUE(
            testcommon::SpinUntil([&] { return ended || (inserter && testcommon::ThreadSleeps(inserter)); }));
        // Releasing the lock lets the waiting insert go on and commit.
        sqlite3_exec(holder.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
        insert.join();
        EXPECT_GT(id, 0);
        EXPECT_EQ(PasswordsByName(*db)[QStringLiteral("second")], QStringLiteral("two"));
        db->Close();
        holder.reset();
        // The file is removed so the next form starts on a fresh database.
        QFile::remove(DbPath());
    }
}

// Without a protector, nothing new goes into the file: no extra table, and user_version stays 0.
// ReadProtectionMark reports SharedKey even though the mark passed in held another source.
TEST_F(ProtectionTest, ANewDatabaseKeepsItsTablesAndHasNoMark)
{
    auto db = Start();
    Insert(*db, QStringLiteral("a"), QStringLiteral("secret"));
    ProtectionMark mark;
    mark.source = ProtectionMark::Source::Keyring;
    ASSERT_TRUE(db->ReadProtectionMark(mark));
    EXPECT_EQ(mark.source, ProtectionMark::Source::SharedKey);
    db->Close();
    RawDb raw = OpenRaw(DbPath());
    EXPECT_EQ(QueryText(raw.get(), "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                                   "type = 'table' ORDER BY name)"),
              QStringLiteral("GroupItem,ServerItem"));
    EXPECT_EQ(QueryInt(raw.get(), "PRAGMA user_version"), 0);
    EXPECT_EQ(RawValue(1, "password"), SharedForm(QStringLiteral("secret")));
}

// Switching to sealed rewrites both columns of every row, deleted and raw-written rows too.
// Switching back gives exactly the shared form again.
TEST_F(ProtectionTest, SwitchingReprotectsEveryValueBothWays)
{
    auto db = Start();
    Insert(*db, QStringLiteral("a"), QStringLiteral("first"));
    const std::int64_t deleted = Insert(*db, QStringLiteral("gone"), QStringLiteral("deleted one"));
    ASSERT_TRUE(db->MarkServerDeleted(deleted));
    db->Close();
    // A value kept in plain text, and one without an account.
    RawExec(
        "INSERT INTO [ServerItem] ([name], [account], [password]) VALUES ('plain', 'root', 'not base64!')");
    RawExec("INSERT INTO [ServerItem] ([name], [password]) VALUES ('no account', 'x')");

    const auto sealed = Sealed();
    db = Start();
    // db was started without a protector; the switch itself puts sealed in force.
    ASSERT_TRUE(db->SwitchProtection(sealed, MarkFor(*sealed, ProtectionMark::Source::MasterPassword)));
    const std::map<QString, QString> expected = {{QStringLiteral("a"), QStringLiteral("first")},
                                                 {QStringLiteral("plain"), QStringLiteral("not base64!")},
                                                 {QStringLiteral("no account"), QStringLiteral("x")}};
    EXPECT_EQ(PasswordsByName(*db), expected);
    db->Close();
    // Ids 1 to 4 are row a, the deleted row, and the two raw rows.
    for (std::int64_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(SealedValueCipher::IsSealed(RawValue(id, "password"))) << id;
    EXPECT_EQ(RawValue(4, "account"), QString()); // empty stays empty
    QString plain;
    // Opening with the slot of table, row id and column shows that the deleted row was resealed
    // under its own id.
    EXPECT_TRUE(sealed->Unprotect(RawValue(deleted, "password"), {"ServerItem", deleted, "password"}, plain));
    EXPECT_EQ(plain, QStringLiteral("deleted one"));

    db = Start(sealed);
    ProtectionMark mark;
    ASSERT_TRUE(db->ReadProtectionMark(mark));
    EXPECT_EQ(mark.source, ProtectionMark::Source::MasterPassword);
    // The check stored in the mark opens with the key that made it.
    EXPECT_TRUE(sealed->OpensCheck(mark.check));

    // Back to the shared form: byte for byte what it always wrote.
    ASSERT_TRUE(db->SwitchProtection(std::make_shared<SharedKeyProtector>(kDefaultKey), ProtectionMark()));
    EXPECT_EQ(PasswordsByName(*db), expected);
    ASSERT_TRUE(db->ReadProtectionMark(mark));
    EXPECT_EQ(mark.source, ProtectionMark::Source::SharedKey);
    db->Close();
    EXPECT_EQ(RawValue(1, "password"), SharedForm(QStringLiteral("first")));
    EXPECT_EQ(RawValue(1, "account"), SharedForm(QStringLiteral("administrator")));
    EXPECT_EQ(RawValue(deleted, "password"), SharedForm(QStringLiteral("deleted one")));
    EXPECT_EQ(RawValue(3, "password"), SharedForm(QStringLiteral("not base64!")));
}

// A helper that cannot open the sealed values must refuse the switch, leaving the mark and every
// stored value as they were.
TEST_F(ProtectionTest, SwitchWithoutTheKeyChangesNothing)
{
    const auto sealed = Sealed();
    auto db = Start();
    Insert(*db, QStringLiteral("a"), QStringLiteral("first"));
    ASSERT_TRUE(db->SwitchProtection(sealed, MarkFor(*sealed, ProtectionMark::Source::Keyring)));
    db->Close();
    const QString before = RawValue(1, "password");

    for (auto protector : std::initializer_list<std::shared_ptr<const IValueProtector>>{nullptr, Sealed(2)}) {
        db = Start(protector);
        EXPECT_FALSE(
            db->SwitchProtection(std::make_shared<SharedKeyProtector>(kDefaultKey), ProtectionMark()));
        ProtectionMark mark;
        ASSERT_TRUE(db->ReadProtectionMark(mark));
        EXPECT_EQ(mark.source, ProtectionMark::Source::Keyring);
        db->Close();
        EXPECT_EQ(RawValue(1, "password"), before);
    }
}

// A kill -9 half way through a switch, in both directions: the file keeps
// the old form, every value readable with the old protection.
TEST_F(ProtectionTest, KillDuringSwitchLeavesTheOldFormReadable)
{
    // Each row has two protected columns, so a switch makes 2 × 200 = 400 Protect calls, and
    // pausing at call 200 stops it part way.
    constexpr int kServers = 200;
    const auto sealed = Sealed();
    const auto shared = std::make_shared<SharedKeyProtector>(kDefaultKey);
    const struct
    {
        const char* name;
        std::shared_ptr<const IValueProtector> from;
        std::shared_ptr<const IValueProtector> to;
        ProtectionMark::Source fromSource;
        ProtectionMark toMark;
    } cases[] = {
        {"shared to sealed", shared, sealed, ProtectionMark::Source::SharedKey,
         MarkFor(*sealed, ProtectionMark::Source::Keyring)},
        {"sealed to shared", sealed, shared, ProtectionMark::Source::Keyring, ProtectionMark()},
    };
    auto db = Start();
    for (int i = 0; i < kServers; ++i)
        Insert(*db, QString::number(i), QStringLiteral("password %1").arg(i));
    db->Close();

    for (const auto& run : cases) {
        SCOPED_TRACE(run.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Flushes stdio before fork, so buffered output is not written twice, once by each
        // process.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit skips atexit handlers and test teardown in the child. The child reaches it only if
        // it was not killed while paused.
        if (pid == 0) {
            ::close(fds[0]);
            auto child = Start(run.from);
            // Half the rows rewritten, none committed.
            child->SwitchProtection(std::make_shared<PausingProtector>(run.to, kServers, fds[1]), run.toMark);
            ::_exit(0);
        }
        ::close(fds[1]);
        char byte = 0;
        const bool paused = ::read(fds[0], &byte, 1) == 1; // EOF if the child ended without pausing
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Asserted only after the child is reaped, so a failed case leaves no stray process
        // behind.
        ASSERT_TRUE(paused);

        db = Start(run.from);
        ProtectionMark mark;
        ASSERT_TRUE(db->ReadProtectionMark(mark));
        EXPECT_EQ(mark.source, run.fromSource);
        const auto passwords = PasswordsByName(*db);
        ASSERT_EQ(passwords.size(), static_cast<size_t>(kServers));
        for (int i = 0; i < kServers; ++i)
            ASSERT_EQ(passwords.at(QString::number(i)), QStringLiteral("password %1").arg(i));
        // Rows 1 and 200, the first and last, must both still be in the old form.
        const bool sealedForm = run.from == sealed;
        for (std::int64_t id : {std::int64_t(1), std::int64_t(kServers)})
            EXPECT_EQ(SealedValueCipher::IsSealed(RawValue(id, "password")), sealedForm);

        // Now switch for real, so that the next case starts from here.
        ASSERT_TRUE(db->SwitchProtection(run.to, run.toMark));
        db->Close();
    }
}

} // namespace
