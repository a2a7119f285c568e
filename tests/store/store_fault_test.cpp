// Files users may end up with: not a database, cut short, locked by another
// program, read-only, on a full disk, or left by a killed process. The store
// must report failure by its results, keep going, and never rewrite the file.
#include "ChildProcess.h"
#include "store/CDbHelper.h"
#include "StoreOps.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace storetest;

namespace {

const std::string kHelper = STORE_FAULT_HELPER;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StoreFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Another user must reach the files when the helper drops root.
        chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_exeFolder = m_dir.filePath(QStringLiteral("app"));
        m_dbPath = m_exeFolder + QStringLiteral("/dkdata/rdp.db");
    }

    // A database with group 1 and `servers` servers (ids 1...).
    void Seed(int servers = 1)
    {
        CDbHelper db;
        Init(db);
        ASSERT_TRUE(db.CreateTables());
        tagGroupItem group;
        group.name = QStringLiteral("group");
        ASSERT_EQ(db.InsertGroup(group), 1);
        for (int i = 0; i < servers; ++i)
            ASSERT_GT(
                db.InsertServer(MakeServer(1, QStringLiteral("server %1").arg(i), QStringLiteral("pw"))), 0);
        db.Close();
    }

    void Init(CDbHelper& db) const
    {
        db.Init(m_exeFolder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kDefaultKey);
    }

    // `busyTimeoutMs` shortens the wait for another process's lock.
    QString RunInProcess(bool* damaged = nullptr, int busyTimeoutMs = -1) const
    {
        CDbHelper db;
        Init(db);
        if (busyTimeoutMs >= 0)
            db.SetBusyTimeout(busyTimeoutMs);
        const QString results = RunAllOperations(db);
        if (damaged)
            *damaged = db.IsDamaged();
        db.Close();
        return results;
    }

    // Files in the data folder: a damaged database gets nothing beside it.
    QStringList DataFiles() const
    {
        return QDir(QFileInfo(m_dbPath).path()).entryList(QDir::Files | QDir::Hidden);
    }

    std::string Folder() const { return QFile::encodeName(m_exeFolder).toStdString(); }

    // The database is opened only by its owner: when the helper drops root,
    // the file becomes that user's, read-only all the same.
    void GiveDatabaseToHelper() const
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(m_dbPath).constData(), 65534, 65534), 0);
        }
    }

    QTemporaryDir m_dir;
    QString m_exeFolder;
    QString m_dbPath;
};

TEST_F(StoreFaultTest, NotADatabaseIsLeftAlone)
{
    QDir().mkpath(QFileInfo(m_dbPath).path());
    const QByteArray texts[] = {
        QByteArray("[syset]\r\nmode=1\r\n").repeated(300), // someone's INI file
        QByteArray(8192, '\xA5'), QByteArray("SQLite format 3").append(QByteArray(100, '\0')), // header only
    };
    for (const QByteArray& content : texts) {
        QFile file(m_dbPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        bool damaged = false;
        EXPECT_EQ(RunInProcess(&damaged), kUnusableResults);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(ReadAll(m_dbPath), content);
        EXPECT_EQ(DataFiles(), QStringList{QStringLiteral("rdp.db")});
    }
}

TEST_F(StoreFaultTest, TruncatedDatabaseFailsWithoutBeingRewritten)
{
    Seed(400);
    const QByteArray whole = ReadAll(m_dbPath);
    ASSERT_GT(whole.size(), 12 * 4096);
    for (const qsizetype size :
         {qsizetype(4096 * 3), qsizetype(whole.size() / 2 + 100), whole.size() - 4096}) {
        SCOPED_TRACE(size);
        const QByteArray cut = whole.left(size);
        {
            QFile file(m_dbPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(cut);
        }
        CDbHelper db;
        Init(db);
        EXPECT_TRUE(db.CreateTables());
        const auto [ok, servers] = db.SelectServers();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(servers.empty());
        EXPECT_TRUE(db.IsDamaged());
        WriteFailure failure = WriteFailure::None;
        EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("new"), QStringLiteral("pw")), &failure), 0);
        EXPECT_EQ(failure, WriteFailure::Database);
        EXPECT_EQ(db.InsertGroup(tagGroupItem()), 0);
        EXPECT_FALSE(db.MarkServerDeleted(1));
        db.Close();
        EXPECT_EQ(ReadAll(m_dbPath), cut);
        EXPECT_EQ(DataFiles(), QStringList{QStringLiteral("rdp.db")});
    }
}

TEST_F(StoreFaultTest, DamagedPageFailsTheWholeLoad)
{
    Seed(400);
    QByteArray damaged = ReadAll(m_dbPath);
    ASSERT_GT(damaged.size(), 8 * 4096);
    // A leaf in the middle of the server table: the rows before it read fine.
    damaged.replace(4 * 4096, 4096, QByteArray(4096, '\xFF'));
    {
        QFile file(m_dbPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    CDbHelper db;
    Init(db);
    EXPECT_TRUE(db.CreateTables());
    // Failure, not a silently shorter list the user might then edit.
    const auto [ok, servers] = db.SelectServers();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(servers.empty());
    EXPECT_TRUE(db.SelectGroups().first);
    EXPECT_TRUE(db.IsDamaged());
    // Nothing is written into it any more, not even into a sound page.
    EXPECT_EQ(db.InsertGroup(tagGroupItem()), 0);
    db.Close();
    EXPECT_EQ(ReadAll(m_dbPath), damaged);
}

TEST_F(StoreFaultTest, LockedByAnotherProcess)
{
    Seed();
    const QByteArray before = ReadAll(m_dbPath);
    {
        ChildProcess locker({kHelper, "lock", QFile::encodeName(m_dbPath).toStdString(), "exclusive"});
        std::string line;
        ASSERT_TRUE(locker.ReadLine(line));
        ASSERT_EQ(line, "locked");
        bool damaged = true;
        EXPECT_EQ(RunInProcess(&damaged, 100), kUnusableResults);
        // Locked is not damaged: the user is told something else.
        EXPECT_FALSE(damaged);
        locker.CloseInput();
        EXPECT_EQ(locker.Wait(), 0);
    }
    EXPECT_EQ(ReadAll(m_dbPath), before);
    // Once the other program lets go, everything works again.
    EXPECT_EQ(
        RunInProcess(),
        QStringLiteral("CreateTables=1 SelectGroups=1/1 SelectServers=1/1 InsertGroup=2 UpdateGroupName=1 "
                       "MarkGroupDeleted=1 InsertServer=2 UpdateServerRow=1 MarkServerDeleted=1"));
}

// Another program that lets go within the busy timeout delays a change
// instead of failing it.
TEST_F(StoreFaultTest, ALockReleasedWithinTheBusyTimeoutIsWaitedFor)
{
    Seed();
    CDbHelper db;
    Init(db);
    ASSERT_TRUE(db.CreateTables());
    ChildProcess locker({kHelper, "lock", QFile::encodeName(m_dbPath).toStdString(), "exclusive"});
    std::string line;
    ASSERT_TRUE(locker.ReadLine(line));
    ASSERT_EQ(line, "locked");
    std::thread release([&locker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        locker.CloseInput();
    });
    EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("waited"), QStringLiteral("pw"))), 2);
    release.join();
    EXPECT_EQ(locker.Wait(), 0);
    db.Close();
}

// Once the file is in write-ahead-log mode (our first change switches it), a
// reader in another process no longer blocks our changes.
TEST_F(StoreFaultTest, ReaderDoesNotBlockChangesOnceLogging)
{
    Seed();
    CDbHelper db;
    Init(db);
    ASSERT_TRUE(db.CreateTables());
    ASSERT_TRUE(db.MarkServerDeleted(1));
    {
        ChildProcess reader({kHelper, "lock", QFile::encodeName(m_dbPath).toStdString(), "shared"});
        std::string line;
        ASSERT_TRUE(reader.ReadLine(line));
        ASSERT_EQ(line, "locked");
        EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("beside a reader"), QStringLiteral("pw"))), 2);
        reader.CloseInput();
        EXPECT_EQ(reader.Wait(), 0);
    }
    db.Close();
    RawDb raw = OpenRaw(m_dbPath);
    EXPECT_EQ(QueryText(raw.get(), "PRAGMA journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(QueryInt(raw.get(), "SELECT count(*) FROM ServerItem"), 2);
}

// Before our first change the file is in rollback-journal mode, where a
// reader's shared lock keeps the switch and the commit from happening.
TEST_F(StoreFaultTest, ReaderInAnotherProcessBlocksOnlyTheCommit)
{
    Seed();
    CDbHelper db;
    Init(db);
    db.SetBusyTimeout(100);
    ASSERT_TRUE(db.CreateTables());
    {
        ChildProcess reader({kHelper, "lock", QFile::encodeName(m_dbPath).toStdString(), "shared"});
        std::string line;
        ASSERT_TRUE(reader.ReadLine(line));
        ASSERT_EQ(line, "locked");
        EXPECT_TRUE(db.SelectServers().first);
        EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("blocked"), QStringLiteral("pw"))), 0);
        EXPECT_FALSE(db.MarkServerDeleted(1));
        reader.CloseInput();
        EXPECT_EQ(reader.Wait(), 0);
    }
    // The failed commits left no transaction open behind them.
    EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("later"), QStringLiteral("pw"))), 2);
    const auto [ok, servers] = db.SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[1].name, QStringLiteral("later"));
}

// Root writes regardless of permission bits, so the helper drops to "nobody"
// when we run as root; for an ordinary user the bits alone decide.
TEST_F(StoreFaultTest, ReadOnlyFileAndFolder)
{
    Seed();
    const QByteArray dbFile = QFile::encodeName(m_dbPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_dbPath).path());
    struct Case
    {
        const char* name;
        mode_t fileMode;
        mode_t folderMode;
    };
    // A writable file in a read-only folder: the rollback journal cannot be made.
    for (const Case& c : {Case{"read-only file", 0444, 0755}, Case{"read-only folder", 0666, 0555}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(dbFile.constData(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.constData(), c.folderMode), 0);
        GiveDatabaseToHelper();
        const QByteArray before = ReadAll(m_dbPath);

        ChildProcess helper({kHelper, "ops", Folder(), "nobody"});
        std::string line;
        ASSERT_TRUE(helper.ReadLine(line));
        const int status = helper.Wait();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "cannot run the helper as another user here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(QString::fromStdString(line), kReadOnlyResults);
        EXPECT_EQ(ReadAll(m_dbPath), before);
    }
    chmod(folder.constData(), 0755);
}

// The helper runs under a file size limit (RLIMIT_FSIZE) a little above the
// seeded file: writes past it fail as they would on a full disk (EFBIG rather
// than ENOSPC), for the database and its journal alike, without needing
// privileges to mount a small file system.
TEST_F(StoreFaultTest, FullDiskKeepsEveryCommittedRowAndTheFileSound)
{
    Seed();
    const qint64 limit = QFileInfo(m_dbPath).size() + 48 * 1024;
    ChildProcess helper({kHelper, "fill", Folder(), std::to_string(limit)});
    std::string line;
    ASSERT_TRUE(helper.ReadLine(line));
    EXPECT_EQ(helper.Wait(), 0);
    int stored = -1;
    int selectOk = -1;
    size_t selected = 0;
    char failure[32] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "stored=%d select=%d/%zu failure=%31s", &stored, &selectOk, &selected,
                          failure),
              4)
        << line;
    // The refusal is the database's, not one of the values.
    EXPECT_STREQ(failure, "database");
    EXPECT_GT(stored, 0);
    EXPECT_EQ(selectOk, 1);
    EXPECT_EQ(selected, static_cast<size_t>(stored + 1));
    EXPECT_LE(QFileInfo(m_dbPath).size(), limit);

    RawDb raw = OpenRaw(m_dbPath);
    EXPECT_EQ(QueryText(raw.get(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(QueryInt(raw.get(), "SELECT count(*) FROM ServerItem"), stored + 1);
    raw.reset();

    // With room again the same file takes new rows.
    CDbHelper db;
    Init(db);
    EXPECT_EQ(db.InsertServer(MakeServer(1, QStringLiteral("after"), QStringLiteral("pw"))), stored + 2);
    db.Close();
}

TEST_F(StoreFaultTest, KillDuringInsertsLosesAtMostTheTransactionInFlight)
{
    Seed(0);
    for (const long long killAfter : {150LL, 400LL, 700LL}) {
        SCOPED_TRACE(killAfter);
        long long lastReported = 0;
        {
            ChildProcess inserter({kHelper, "insert-forever", Folder()});
            std::string line;
            while (lastReported < killAfter && inserter.ReadLine(line))
                lastReported = std::stoll(line);
            ASSERT_GE(lastReported, killAfter);
            inserter.Kill(SIGKILL);
            inserter.Wait();
            while (inserter.ReadLine(line))
                lastReported = std::max(lastReported, std::stoll(line));
        }
        RawDb raw = OpenRaw(m_dbPath);
        ASSERT_TRUE(raw);
        EXPECT_EQ(QueryText(raw.get(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        const long long rows = QueryInt(raw.get(), "SELECT count(*) FROM ServerItem");
        EXPECT_EQ(QueryInt(raw.get(), "SELECT max(id) FROM ServerItem"), rows);
        // Every reported insert is there; at most one more was committed
        // before the report could be written.
        EXPECT_GE(rows, lastReported);
        EXPECT_LE(rows, lastReported + 1);
    }
    CDbHelper db;
    Init(db);
    const auto [ok, servers] = db.SelectServers();
    EXPECT_TRUE(ok);
    EXPECT_GE(servers.size(), 700u);
    db.Close();
}

} // namespace

namespace {

// An import into a store that cannot write is a failure, whatever the cause
// (the import dialog then says the data could not be saved instead of
// reporting success); it stops at the first item the store fails, keeps
// what was stored before and leaves the file sound.
TEST_F(StoreFaultTest, ImportIntoAStoreThatCannotWriteFails)
{
    QByteArray text = "导入组\n";
    for (int i = 0; i < 2000; ++i)
        text += QByteArray(200, 'n') + QByteArray::number(i) + " 10.0.0.1 3389 admin password\n";
    const QString importFile = m_dir.filePath(QStringLiteral("servers.txt"));
    {
        QFile file(importFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    chmod(QFile::encodeName(importFile).constData(), 0644);
    const std::string importPath = QFile::encodeName(importFile).toStdString();

    enum Cause
    {
        Locked,
        ReadOnly,
        Full
    };
    for (const Cause cause : {Locked, ReadOnly, Full}) {
        SCOPED_TRACE(cause);
        Seed();
        const QByteArray dbFile = QFile::encodeName(m_dbPath);
        std::unique_ptr<ChildProcess> locker;
        std::string condition = "plain";
        if (cause == Locked) {
            locker = std::make_unique<ChildProcess>(
                std::vector<std::string>{kHelper, "lock", dbFile.toStdString(), "exclusive"});
            std::string line;
            ASSERT_TRUE(locker->ReadLine(line));
            ASSERT_EQ(line, "locked");
        } else if (cause == ReadOnly) {
            ASSERT_EQ(chmod(dbFile.constData(), 0444), 0);
            GiveDatabaseToHelper();
            condition = "nobody";
        } else {
            condition = "fsize=" + std::to_string(QFileInfo(m_dbPath).size() + 48 * 1024);
        }
        const QByteArray before = ReadAll(m_dbPath);

        ChildProcess importer({kHelper, "import", Folder(), importPath, condition});
        std::string line;
        ASSERT_TRUE(importer.ReadLine(line));
        const int status = importer.Wait();
        if (cause == ReadOnly && WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "cannot run the helper as another user here";
        EXPECT_EQ(status, 0);
        long long count = -1;
        int failed = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "count=%lld failed=%d", &count, &failed), 2) << line;
        EXPECT_EQ(failed, 1);
        if (locker) {
            locker->CloseInput();
            EXPECT_EQ(locker->Wait(), 0);
        }
        chmod(dbFile.constData(), 0600);
        if (cause == Full) {
            // Some fitted; the rest were not tried once the store failed.
            EXPECT_GT(count, 0);
            EXPECT_LT(count, 2001);
            RawDb raw = OpenRaw(m_dbPath);
            EXPECT_EQ(QueryText(raw.get(), "PRAGMA integrity_check"), QStringLiteral("ok"));
            EXPECT_EQ(QueryInt(raw.get(), "SELECT count(*) FROM ServerItem") +
                          QueryInt(raw.get(), "SELECT count(*) FROM GroupItem"),
                      count + 2);
        } else {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(ReadAll(m_dbPath), before);
        }
        QFile::remove(m_dbPath);
    }
}

} // namespace
