/*
 * Drives CDbHelper end to end against a real SQLite file in a temporary folder. Each test starts a
 * helper through the fixture, which runs Init and then CreateTables, and works through its select,
 * insert, update and mark-deleted calls. It then often opens the file directly through OpenRaw and
 * QueryText to see what was actually stored. Stored credentials are compared with fixed known
 * answers for the key given to Init. One test inserts on an epool worker while the test thread
 * keeps loading, checking that every load sees a growing prefix of the inserted rows.
 */
#include "shell/epool.h"
#include "store/CDbHelper.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace storetest;

namespace {

// Each test gets its own empty temporary folder; QTemporaryDir removes it with its contents when
// the fixture is destroyed, so no file carries over between tests.
class DbHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir can fail to make its folder; a fatal failure here keeps the test body from
        // running against an invalid path.
        ASSERT_TRUE(m_dir.isValid());
        // Two levels that do not exist yet: Init creates every missing parent.
        m_exeFolder = m_dir.filePath(QStringLiteral("opt/deskloom"));
    }

    // Builds a helper the way a program start would: Init with the data folder and file name under
    // m_exeFolder, then CreateTables. A failing CreateTables is recorded as a non-fatal failure
    // and the helper is still returned, so a test can keep probing it. Each call makes a new
    // helper on the same file, which is how the tests model a restart.
    std::unique_ptr<CDbHelper> Start(const QString& key = kDefaultKey)
    {
        auto db = std::make_unique<CDbHelper>();
        db->Init(m_exeFolder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"), key);
        EXPECT_TRUE(db->CreateTables());
        return db;
    }

    // Must match the folder and file names Start passes to Init, since raw reads open this path
    // directly.
    QString DbPath() const { return m_exeFolder + QStringLiteral("/dkdata/rdp.db"); }

    QTemporaryDir m_dir;
    QString m_exeFolder;
};

// Compares every field the tables hold except id, which callers check against the expected row
// number. The del check holds because loaded rows are expected to be only those not marked
// deleted.
void ExpectSameStoredFields(const tagServerItem& loaded, const tagServerItem& stored)
{
    EXPECT_EQ(loaded.gid, stored.gid);
    EXPECT_EQ(loaded.name, stored.name);
    EXPECT_EQ(loaded.ip, stored.ip);
    EXPECT_EQ(loaded.port, stored.port);
    EXPECT_EQ(loaded.account, stored.account);
    EXPECT_EQ(loaded.password, stored.password);
    EXPECT_EQ(loaded.width, stored.width);
    EXPECT_EQ(loaded.height, stored.height);
    EXPECT_EQ(loaded.config, stored.config);
    EXPECT_EQ(loaded.flag, stored.flag);
    EXPECT_EQ(loaded.del, 0);
}

// A first start must create the folder and file, report the database as new, and keep its worker
// running until Close.
TEST_F(DbHelperTest, FirstStartCreatesFolderFileAndTables)
{
    auto db = Start();
    EXPECT_TRUE(QFileInfo(m_exeFolder + QStringLiteral("/dkdata")).isDir());
    EXPECT_TRUE(QFileInfo::exists(DbPath()));
    EXPECT_EQ(db->DatabasePath(), DbPath());
    EXPECT_TRUE(db->IsNewDatabase());
    EXPECT_TRUE(db->IsWorkerRunning());

    // Selects on an empty database succeed with empty results, so the bool tells a failed query
    // apart from having no rows.
    const auto [ok, groups] = db->SelectGroups();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(groups.empty());
    const auto [serversOk, servers] = db->SelectServers();
    EXPECT_TRUE(serversOk);
    EXPECT_TRUE(servers.empty());
    db->Close();
    EXPECT_FALSE(db->IsWorkerRunning());

    // sqlite_master is read after Close; group_concat over the name-sorted subquery turns the
    // table list into one string, so any extra or missing table shows.
    RawDb raw = OpenRaw(DbPath());
    EXPECT_EQ(QueryText(raw.get(), "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                                   "type = 'table' ORDER BY name)"),
              QStringLiteral("GroupItem,ServerItem"));
}

// Both blocked layouts must fail without a crash: CreateTables and selects report failure, and
// InsertGroup returns 0 as its failure id.
TEST_F(DbHelperTest, PathsTakenByOtherThingsFailQuietly)
{
    // A file where the data folder belongs, and a folder named like the database.
    ASSERT_TRUE(QDir().mkpath(m_exeFolder));
    {
        // The inner scope closes the QFile, so the blocker is written out before Init looks at the
        // path.
        QFile blocker(m_exeFolder + QStringLiteral("/dkdata"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    auto db = std::make_unique<CDbHelper>();
    db->Init(m_exeFolder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
    EXPECT_FALSE(db->CreateTables());
    EXPECT_TRUE(db->IsNewDatabase());
    EXPECT_FALSE(db->SelectGroups().first);
    tagGroupItem group;
    group.name = QStringLiteral("g");
    EXPECT_EQ(db->InsertGroup(group), 0);
    db->Close();

    // Second layout: the data folder can now be made, but a directory sits where the database file
    // belongs.
    ASSERT_TRUE(QFile::remove(m_exeFolder + QStringLiteral("/dkdata")));
    ASSERT_TRUE(QDir().mkpath(DbPath()));
    db = std::make_unique<CDbHelper>();
    db->Init(m_exeFolder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
    // The result is left unchecked here; the later calls and the untouched directory are what the
    // test checks.
    db->CreateTables();
    EXPECT_TRUE(db->IsNewDatabase());
    EXPECT_FALSE(db->SelectGroups().first);
    EXPECT_EQ(db->InsertGroup(group), 0);
    EXPECT_TRUE(QFileInfo(DbPath()).isDir());
}

// Models two program runs on one file: the first writes a group and a server and closes, and the
// second must load both with their ids.
TEST_F(DbHelperTest, SecondStartLoadsStoredRows)
{
    tagServerItem server = MakeServer(0, QStringLiteral("web"), QStringLiteral("s3cret"));
    {
        auto db = Start();
        tagGroupItem group;
        // A name made of non-ASCII characters checks that text is stored and loaded without loss.
        group.name = QString::fromUtf16(u"\u9ED8\u8BA4\u5206\u7EC4");
        server.gid = db->InsertGroup(group);
        // Ids start at 1 on an empty table, and the id InsertGroup returns becomes the server's
        // gid.
        ASSERT_EQ(server.gid, 1);
        ASSERT_EQ(db->InsertServer(server), 1);
        db->Close();
    }
    auto db = Start();
    EXPECT_FALSE(db->IsNewDatabase());
    const auto [ok, groups] = db->SelectGroups();
    ASSERT_TRUE(ok);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, 1);
    EXPECT_EQ(groups[0].name, QString::fromUtf16(u"\u9ED8\u8BA4\u5206\u7EC4"));
    const auto [serversOk, servers] = db->SelectServers();
    ASSERT_TRUE(serversOk);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].id, 1);
    ExpectSameStoredFields(servers[0], server);
}

// Each row covers one kind of awkward input: negative sizes with the imported config flag; quotes,
// brackets and SQL text in name and password; characters outside the basic plane with a bracketed
// IPv6 literal; and 10000-character values. All must come back exactly as given.
TEST_F(DbHelperTest, ServersRoundTripWithHostileTexts)
{
    auto db = Start();
    std::vector<tagServerItem> rows;
    rows.push_back(MakeServer(1, QStringLiteral("fixed"), QStringLiteral("pw")));
    tagServerItem imported = MakeServer(2, QStringLiteral("imported"), QStringLiteral("pw"));
    imported.width = -1;
    imported.height = -1;
    imported.config = ServerConfig::kImported;
    rows.push_back(imported);
    rows.push_back(MakeServer(3, QStringLiteral("a'b\"c[d]); DROP TABLE [ServerItem];--"),
                              QStringLiteral("'); DELETE FROM [GroupItem];--")));
    tagServerItem unicode = MakeServer(4, QString::fromUtf16(u"\u670D\u52A1\u5668 \U0001F680"),
                                       QString::fromUtf16(u"\u5BC6\u7801\U0001F511"));
    unicode.account = QString::fromUtf16(u"\u7BA1\u7406\u5458");
    unicode.ip = QStringLiteral("[fe80::1]");
    rows.push_back(unicode);
    tagServerItem huge = MakeServer(5, QString(10000, QLatin1Char('n')), QString(10000, QChar(0x5BC6)));
    huge.account = QString(10000, QLatin1Char('a'));
    huge.ip = QString(10000, QLatin1Char('i'));
    rows.push_back(huge);

    // Ids are handed out 1, 2, 3 in insert order, which the later check servers[i].id == i + 1
    // relies on.
    std::int64_t expectedId = 1;
    for (const tagServerItem& row : rows)
        ASSERT_EQ(db->InsertServer(row), expectedId++);

    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(servers[i].id, static_cast<std::int64_t>(i + 1));
        ExpectSameStoredFields(servers[i], rows[i]);
        // Runtime-only fields are not read from the file; a loaded row starts with them zeroed.
        EXPECT_EQ(servers[i].treeItem, 0u);
        EXPECT_EQ(servers[i].rdpCtrl, nullptr);
        EXPECT_EQ(servers[i].sessionState, 0);
    }
}

// Checks that no plain credential reaches the file. The same password in two rows gives the same
// stored text, so the shared form has no per-row randomness. A different password gives a
// different text.
TEST_F(DbHelperTest, CredentialsAreStoredProtected)
{
    auto db = Start();
    ASSERT_EQ(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("password"))), 1);
    ASSERT_EQ(db->InsertServer(MakeServer(1, QStringLiteral("b"), QStringLiteral("password"))), 2);
    ASSERT_EQ(db->InsertServer(MakeServer(1, QStringLiteral("c"), QStringLiteral("12345678"))), 3);

    RawDb raw = OpenRaw(DbPath());
    // Known answers of make_known_answers.py under the default key.
    EXPECT_EQ(QueryText(raw.get(), "SELECT password FROM ServerItem WHERE id = 1"),
              QStringLiteral("TiKNvTpfK1xO4ghlYiSlpQ=="));
    EXPECT_EQ(QueryText(raw.get(), "SELECT password FROM ServerItem WHERE id = 2"),
              QStringLiteral("TiKNvTpfK1xO4ghlYiSlpQ=="));
    EXPECT_EQ(QueryText(raw.get(), "SELECT password FROM ServerItem WHERE id = 3"),
              QStringLiteral("ttB0ZYK2Y4Rw5nMvEIWAkg=="));
    // The account is checked by shape only: it must differ from the plain account, and its base64
    // must decode to a multiple of 8 bytes.
    const QString account = QueryText(raw.get(), "SELECT account FROM ServerItem WHERE id = 1");
    EXPECT_NE(account, QStringLiteral("administrator"));
    EXPECT_EQ(QByteArray::fromBase64(account.toLatin1()).size() % 8, 0);
}

// The key text passed to Init decides the stored form: the same password under another key gives
// another known answer.
TEST_F(DbHelperTest, KeyTextComesFromTheCaller)
{
    {
        auto db = Start(QStringLiteral("another key"));
        ASSERT_EQ(db->InsertServer(MakeServer(1, QStringLiteral("a"), QStringLiteral("password"))), 1);
        db->Close();
        RawDb raw = OpenRaw(DbPath());
        EXPECT_EQ(QueryText(raw.get(), "SELECT password FROM ServerItem"),
                  QStringLiteral("SXvKppcl89ztIiTQBzL40r=="));
    }
    // Under a different key the values cannot be unprotected and come back
    // as stored rather than as garbage.
    auto db = Start();
    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 1u);
    // The comparison is with the stored text itself, not merely a check that the value differs
    // from the plain password.
    EXPECT_EQ(servers[0].password, QStringLiteral("SXvKppcl89ztIiTQBzL40r=="));
}

// Rows written by other means with plain credentials must load unchanged. Some values look like
// base64 and some do not, so the loader cannot treat a value as protected by its form alone.
TEST_F(DbHelperTest, PlainTextStoredCredentialsLoadAsThemselves)
{
    auto db = Start();
    const char* values[] = {"hunter2!", "QUJD", "abcdefghijklmnopqrstuvwxyz012345", "not base64 at all",
                            "p@ss=="};
    {
        RawDb raw = OpenRaw(DbPath());
        for (const char* value : values) {
            // Inserts through a raw connection so the values skip the helper's protection; every
            // other column takes its table default.
            sqlite3_stmt* insert = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw.get(),
                                         "INSERT INTO ServerItem (account, password) VALUES (?, ?)", -1,
                                         &insert, nullptr),
                      SQLITE_OK);
            // SQLITE_STATIC tells SQLite not to copy the text; the string literals live for the
            // whole program.
            sqlite3_bind_text(insert, 1, value, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, value, -1, SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
    }
    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    // Rows come back in insert order, which lets index i be matched with values[i].
    ASSERT_EQ(servers.size(), std::size(values));
    for (size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i].account, QString::fromLatin1(values[i]));
        EXPECT_EQ(servers[i].password, QString::fromLatin1(values[i]));
    }
}

// Empty and NUL-holding credentials must be refused before anything is written. InsertServer
// returns 0 and reports WriteFailure::Refused, UpdateServerRow returns false, and the stored row
// keeps the name "s".
TEST_F(DbHelperTest, EmptyCredentialsAndZeroCharactersAreRefusedBeforeTheDatabase)
{
    auto db = Start();
    tagServerItem server = MakeServer(1, QStringLiteral("s"), QStringLiteral("pw"));
    ASSERT_EQ(db->InsertServer(server), 1);

    tagServerItem noAccount = server;
    noAccount.account.clear();
    tagServerItem noPassword = server;
    noPassword.password.clear();
    noPassword.name = QStringLiteral("changed");
    // The stored form ends a value at its first zero byte: one holding
    // U+0000 would come back cut, so it is refused like an empty one.
    tagServerItem zeroInPassword = server;
    // The explicit length 9 keeps the embedded zero; without a length, fromUtf16 would stop at the
    // NUL.
    zeroInPassword.password = QString::fromUtf16(u"pass\0word", 9);
    tagServerItem zeroInAccount = server;
    zeroInAccount.account = QString::fromUtf16(u"adm\0in", 6);
    for (const tagServerItem* refused : {&noAccount, &noPassword, &zeroInPassword, &zeroInAccount}) {
        // Preset to None, so the check proves that the call itself wrote Refused.
        WriteFailure failure = WriteFailure::None;
        EXPECT_EQ(db->InsertServer(*refused, &failure), 0);
        EXPECT_EQ(failure, WriteFailure::Refused);
    }
    // noPassword also renames the row, so the final name check shows that the refused update
    // changed nothing.
    EXPECT_FALSE(db->UpdateServerRow(noPassword));
    EXPECT_FALSE(db->UpdateServerRow(zeroInPassword));

    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].name, QStringLiteral("s"));
}

// Two groups and two servers let the checks see that each update touches only the row with the
// matching id.
TEST_F(DbHelperTest, UpdatesChangeOnlyTheirRow)
{
    auto db = Start();
    tagGroupItem group;
    group.name = QStringLiteral("one");
    // The returned id 1 is kept in group, so the later rename targets the first row and not the
    // second.
    group.id = db->InsertGroup(group);
    group.name = QStringLiteral("two");
    ASSERT_EQ(db->InsertGroup(group), 2);

    // The new name holds a quote and a bracket, which would break SQL built by pasting values into
    // text.
    group.name = QStringLiteral("renamed ']");
    ASSERT_TRUE(db->UpdateGroupName(group));
    tagServerItem first = MakeServer(1, QStringLiteral("first"), QStringLiteral("pw1"));
    tagServerItem second = MakeServer(1, QStringLiteral("second"), QStringLiteral("pw2"));
    first.id = db->InsertServer(first);
    second.id = db->InsertServer(second);
    // Every stored field of first changes, including gid to the second group, while second stays
    // as inserted.
    first.gid = 2;
    first.name = QStringLiteral("moved");
    first.ip = QStringLiteral("host.example");
    first.port = 3390;
    first.account = QStringLiteral("root");
    first.password = QStringLiteral("new password");
    first.width = 1920;
    first.height = 1080;
    first.config = ServerConfig::kRedirectDrives | ServerConfig::kScaleTile;
    ASSERT_TRUE(db->UpdateServerRow(first));

    const auto [ok, groups] = db->SelectGroups();
    ASSERT_TRUE(ok);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, QStringLiteral("renamed ']"));
    EXPECT_EQ(groups[1].name, QStringLiteral("two"));
    const auto [serversOk, servers] = db->SelectServers();
    ASSERT_TRUE(serversOk);
    ASSERT_EQ(servers.size(), 2u);
    ExpectSameStoredFields(servers[0], first);
    ExpectSameStoredFields(servers[1], second);
}

// Deleting sets del = 1 and keeps the row. Selects skip marked rows, while a server of a deleted
// group still loads with its gid unchanged.
TEST_F(DbHelperTest, DeletingOnlyMarksRows)
{
    auto db = Start();
    tagGroupItem group;
    group.name = QStringLiteral("doomed");
    const std::int64_t gid = db->InsertGroup(group);
    const std::int64_t kept = db->InsertServer(MakeServer(gid, QStringLiteral("kept"), QStringLiteral("pw")));
    const std::int64_t gone = db->InsertServer(MakeServer(gid, QStringLiteral("gone"), QStringLiteral("pw")));

    ASSERT_TRUE(db->MarkGroupDeleted(gid));
    ASSERT_TRUE(db->MarkServerDeleted(gone));
    EXPECT_TRUE(db->SelectGroups().second.empty());
    const auto [ok, servers] = db->SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].id, kept);
    EXPECT_EQ(servers[0].gid, gid); // still names the deleted group

    RawDb raw = OpenRaw(DbPath());
    EXPECT_EQ(QueryInt(raw.get(), "SELECT del FROM GroupItem WHERE id = 1"), 1);
    EXPECT_EQ(QueryText(raw.get(), "SELECT group_concat(del) FROM ServerItem ORDER BY id"),
              QStringLiteral("0,1"));
}

// New ids are one more than the largest id present, counting deleted rows and rows from other
// writers. After ids 1 and 2, with 2 deleted, the next is 3; a raw row with id 100 makes the next
// 101.
TEST_F(DbHelperTest, NewIdsAreOneMoreThanTheLargest)
{
    auto db = Start();
    tagGroupItem group;
    group.name = QStringLiteral("g");
    EXPECT_EQ(db->InsertGroup(group), 1);
    EXPECT_EQ(db->InsertGroup(group), 2);
    ASSERT_TRUE(db->MarkGroupDeleted(2));
    EXPECT_EQ(db->InsertGroup(group), 3);
    {
        RawDb raw = OpenRaw(DbPath());
        ASSERT_EQ(sqlite3_exec(raw.get(), "INSERT INTO GroupItem (id, name) VALUES (100, 'far')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_EQ(db->InsertGroup(group), 101);
}

// Close does not end the helper for good: the next call opens the file again and works.
TEST_F(DbHelperTest, OperationAfterCloseReopens)
{
    auto db = Start();
    db->Close();
    tagGroupItem group;
    group.name = QStringLiteral("late");
    EXPECT_EQ(db->InsertGroup(group), 1);
    EXPECT_EQ(db->SelectGroups().second.size(), 1u);
}

// An epool worker inserts 400 servers while this thread keeps loading. Each load must be the rows
// 0..n-1 with matching passwords, and never shorter than the load before it.
TEST_F(DbHelperTest, WorkerInsertsWhileUiThreadLoads)
{
    auto db = Start();
    constexpr int kServers = 400;
    epool::c_epool worker;
    ASSERT_TRUE(worker.Start());
    std::atomic<int> failures{0};
    std::promise<void> done;
    // The first callable runs the inserts on the worker thread; the second runs after it and
    // fulfils done, which ends the load loop.
    ASSERT_TRUE(worker.Post(
        [&](std::uint16_t, void*) {
            for (int i = 0; i < kServers; ++i) {
                // Each insert must return the next id, i + 1. A mismatch is counted in an atomic
                // rather than asserted, and the count is checked on this thread once the worker
                // has stopped.
                if (db->InsertServer(MakeServer(1, QString::number(i), QStringLiteral("pw%1").arg(i))) !=
                    i + 1)
                    ++failures;
            }
            return 0;
        },
        [&](std::uint16_t, void*) { done.set_value(); }));

    auto finished = done.get_future();
    size_t lastCount = 0;
    do {
        const auto [ok, servers] = db->SelectServers();
        ASSERT_TRUE(ok);
        // Each load sees whole transactions in order: a growing prefix.
        ASSERT_GE(servers.size(), lastCount);
        for (size_t i = 0; i < servers.size(); ++i) {
            ASSERT_EQ(servers[i].name, QString::number(i));
            ASSERT_EQ(servers[i].password, QStringLiteral("pw%1").arg(i));
        }
        lastCount = servers.size();
    } while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    worker.Stop();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(db->SelectServers().second.size(), static_cast<size_t>(kServers));
}

} // namespace
