#include "store/SQLiteWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// One call of the error callback, field for field, so tests can compare every argument afterwards.
struct Report
{
    std::int32_t level;
    std::int32_t stage;
    QString text;
    std::uint32_t code;
    std::uint32_t location;
};

class SqliteWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        // Installed before any Open, so even failures to open are recorded.
        m_db.SetErrorCallback([this](std::int32_t level, std::int32_t stage, const QString& text,
                                     std::uint32_t code, std::uint32_t location) {
            m_reports.push_back({level, stage, text, code, location});
        });
    }

    // Execute refuses an empty parameter list (see ExecuteReportsEachStage), so CREATE TABLE gets
    // an unused Integer(0). Reports are cleared so each test starts from none.
    void OpenWithTable()
    {
        ASSERT_TRUE(m_db.Open(m_path));
        ASSERT_TRUE(m_db.Execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"),
                                 {SqlParam::Integer(0)}));
        m_reports.clear();
    }

    QString PragmaText(const char* name)
    {
        SqlStatement statement;
        EXPECT_TRUE(m_db.Prepare(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)), statement));
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
    }

    // Keeps the permission bits, including setuid, setgid and sticky, so an extra bit fails a 0600
    // check. A file that cannot be stat'ed reads as 0, which fails it too.
    static mode_t ModeOf(const QString& path)
    {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // An unreadable or missing file yields an empty array, which then differs from any expected
    // content.
    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int RowCount()
    {
        SqlStatement statement;
        EXPECT_TRUE(m_db.Prepare(QStringLiteral("SELECT count(*) FROM t"), statement));
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
        return sqlite3_column_int(statement.get(), 0);
    }

    // Every failure in these tests reports level 4. Clearing here means a later ExpectOneReport
    // counts only new reports.
    void ExpectOneReport(std::int32_t stage, const QString& text, std::uint32_t code, std::uint32_t location)
    {
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_EQ(m_reports[0].level, 4);
        EXPECT_EQ(m_reports[0].stage, stage);
        EXPECT_EQ(m_reports[0].text, text);
        EXPECT_EQ(m_reports[0].code, code);
        EXPECT_EQ(m_reports[0].location, location);
        m_reports.clear();
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Declared after m_dir, so it is destroyed first and the connection closes before the
    // temporary folder is removed.
    SQLiteWrapper m_db;
    std::vector<Report> m_reports;
};

TEST_F(SqliteWrapperTest, OpensLazilyOnceWithSynchronousNormalAndABusyTimeout)
{
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_FALSE(m_db.IsOpen());
    // The database file is created only by this call, not by constructing the wrapper or setting
    // the callback.
    ASSERT_TRUE(m_db.Open(m_path));
    // An open connection is kept; another path does not switch files.
    EXPECT_TRUE(m_db.Open(m_dir.filePath(QStringLiteral("other.db"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("other.db"))));

    // SQLite reports synchronous as a number, and 1 is NORMAL.
    EXPECT_EQ(PragmaText("synchronous"), QStringLiteral("1"));
    EXPECT_EQ(PragmaText("busy_timeout"), QString::number(SQLiteWrapper::kDefaultBusyTimeoutMs));
    m_db.SetBusyTimeout(250);
    EXPECT_EQ(PragmaText("busy_timeout"), QStringLiteral("250"));
    EXPECT_TRUE(m_reports.empty());
}

// Changes go through a write-ahead log while the connection is open; closed,
// the file is a plain rollback-journal database again with nothing beside it.
TEST_F(SqliteWrapperTest, WriteAheadLogWhileOpenRollbackJournalAtRest)
{
    OpenWithTable();
    // A fresh connection is in rollback-journal (delete) mode until UseWriteAheadLog is called. A
    // second call also returns SQLITE_OK.
    EXPECT_EQ(PragmaText("journal_mode"), QStringLiteral("delete"));
    ASSERT_EQ(m_db.UseWriteAheadLog(), SQLITE_OK);
    EXPECT_EQ(m_db.UseWriteAheadLog(), SQLITE_OK);
    EXPECT_EQ(PragmaText("journal_mode"), QStringLiteral("wal"));
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(QStringLiteral("a"))}));
    // The log file appears once a change is written in WAL mode.
    EXPECT_TRUE(QFile::exists(m_path + QStringLiteral("-wal")));
    m_db.Close();

    // Close leaves neither the log nor the shared-memory index behind.
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral("-shm")));
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first 100 bytes are the SQLite header.
    const QByteArray header = file.read(100);
    // File format write and read versions: 1 is the rollback journal, 2 WAL.
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
    // The row written through the log survives the close and reopen.
    ASSERT_TRUE(m_db.Open(m_path));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_TRUE(m_reports.empty());
}

// Accounts and passwords are in the file: whatever the umask, only the owner
// may read it, its write-ahead log and its shared-memory index.
TEST_F(SqliteWrapperTest, FilesAreOwnerOnly)
{
    // With umask 022 a new file would be 0644, so 0600 below shows the wrapper sets the mode
    // itself.
    const mode_t previous = umask(022);
    OpenWithTable();
    // A rollback journal while a transaction runs in that mode.
    ASSERT_TRUE(m_db.Begin());
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(QStringLiteral("j"))}));
    EXPECT_EQ(ModeOf(m_path + QStringLiteral("-journal")), 0600);
    ASSERT_TRUE(m_db.Commit());
    ASSERT_EQ(m_db.UseWriteAheadLog(), SQLITE_OK);
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(QStringLiteral("a"))}));
    // The empty suffix checks the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(ModeOf(m_path + QLatin1String(suffix)), 0600);
    }
    m_db.Close();

    // A file an earlier version left readable by all (with a stale journal
    // beside it) is narrowed on open; its bytes stay as they are.
    ASSERT_EQ(chmod(QFile::encodeName(m_path).constData(), 0644), 0);
    const QString journal = m_path + QStringLiteral("-journal");
    {
        // An empty journal is enough to test whether open narrows its mode too.
        QFile stale(journal);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(chmod(QFile::encodeName(journal).constData(), 0644), 0);
    const QByteArray before = ReadAll(m_path);
    ASSERT_TRUE(m_db.Open(m_path));
    EXPECT_EQ(ModeOf(m_path), 0600);
    EXPECT_EQ(ModeOf(journal), 0600);
    // Narrowing the modes must not rewrite the database.
    EXPECT_EQ(ReadAll(m_path), before);
    m_db.Close();
    umask(previous);
}

TEST_F(SqliteWrapperTest, OpenFailuresAreReportedAndRetried)
{
    EXPECT_FALSE(m_db.Open(QString()));
    // A null and an empty path fail the same way, with no path text in the report.
    ExpectOneReport(0, {}, 0xFFFFFC19u, 74);
    EXPECT_FALSE(m_db.Open(QString(QLatin1String(""))));
    ExpectOneReport(0, {}, 0xFFFFFC19u, 74);

    const QString missing = m_dir.filePath(QStringLiteral("no/such/folder/x.db"));
    EXPECT_FALSE(m_db.Open(missing));
    // Unlike the empty path, this report carries the path, and the code is SQLite's own.
    ExpectOneReport(0, missing, SQLITE_CANTOPEN, 87);
    EXPECT_FALSE(m_db.IsOpen());

    // The failed attempt left nothing behind, so a good path opens.
    EXPECT_TRUE(m_db.Open(m_path));
    EXPECT_TRUE(m_db.IsOpen());
}

// Files another user put where the database goes are never opened: not
// their database (they would read every password stored in it), not a link
// of theirs (it would make SQLite write a file of ours elsewhere), not their
// journal (SQLite would roll it back into our file). The user's own link is
// still followed.
TEST_F(SqliteWrapperTest, FilesOfAnotherUserAreNotOpened)
{
    // lchown to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    constexpr uid_t kOther = 65534;
    const QByteArray ours = "our own file\n";
    const QString victim = m_dir.filePath(QStringLiteral("notes.txt"));
    const QString empty = m_dir.filePath(QStringLiteral("empty.txt"));
    // Writes the bytes, then sets the mode and owner with lchown, which changes a link itself
    // instead of its target.
    const auto make = [](const QString& path, const QByteArray& bytes, mode_t mode, uid_t owner) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, owner), 0);
    };
    const auto link = [](const QString& target, const QString& path, uid_t owner) {
        ASSERT_TRUE(QFile::link(target, path));
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, owner), 0);
    };
    struct Case
    {
        const char* name;
        std::function<void(const QString& db)> plant;
        bool opens;
    } cases[] = {
        {"another user's empty database", [&](const QString& db) { make(db, {}, 0666, kOther); }, false},
        {"another user's link to an empty file of ours",
         [&](const QString& db) {
             make(empty, {}, 0600, 0);
             link(empty, db, kOther);
         },
         false},
        {"our link to another user's database",
         [&](const QString& db) {
             make(db + QStringLiteral(".theirs"), {}, 0666, kOther);
             link(db + QStringLiteral(".theirs"), db, 0);
         },
         false},
        {"another user's journal beside our database",
         [&](const QString& db) {
             make(db, {}, 0600, 0);
             make(db + QStringLiteral("-journal"), "x", 0666, kOther);
         },
         false},
        {"our link to our database",
         [&](const QString& db) {
             make(db + QStringLiteral(".real"), {}, 0600, 0);
             link(db + QStringLiteral(".real"), db, 0);
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten before each case; its bytes are checked afterwards, so any write that reached
        // it would show.
        make(victim, ours, 0600, 0);
        // Each case gets its own file name, so what an earlier case planted does not affect the
        // next.
        const QString db = m_dir.filePath(QStringLiteral("case%1.db").arg(index++));
        c.plant(db);
        // Taken after planting, so a refused open must leave no journal, log or other new file.
        const QStringList before =
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        SQLiteWrapper wrapper;
        // Counts as opened only if a write also succeeds, so a refusal at open time and a refusal
        // at first write both count as not opened.
        const bool opened = wrapper.Open(db) && wrapper.Execute(QStringLiteral("CREATE TABLE t (v TEXT);"),
                                                                {SqlParam::Integer(0)});
        EXPECT_EQ(opened, c.opens);
        wrapper.Close();
        EXPECT_EQ(ReadAll(victim), ours);
        EXPECT_EQ(QFileInfo(empty).size(), 0);
        if (!c.opens) {
            EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
            EXPECT_EQ(QFileInfo(db).size(), 0);
        }
    }
}

TEST_F(SqliteWrapperTest, ExecuteReportsEachStage)
{
    OpenWithTable();
    const QString syntax = QStringLiteral("INSERT INTO t (v) VALUES (?"); // missing ')'
    const QString returnsRows = QStringLiteral("SELECT v FROM t WHERE id > ?");
    const QString duplicate = QStringLiteral("INSERT INTO t (id, v) VALUES (?, 'x')");
    // Row 1 now exists, so running the same statement again below breaks the primary key.
    ASSERT_TRUE(m_db.Execute(duplicate, {SqlParam::Integer(1)}));
    const int rowsBefore = RowCount();

    // Failures found before stepping report stage 1; failures while stepping report stage 2.
    EXPECT_FALSE(m_db.Execute(QString(), {SqlParam::Integer(1)}));
    ExpectOneReport(1, {}, 0xFFFFFC19u, 183);
    // An empty parameter list is refused on its own, even for SQL that needs no parameters.
    EXPECT_FALSE(m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES ('runs')"), {}));
    ExpectOneReport(1, {}, 0xFFFFFC1Au, 188);
    EXPECT_FALSE(m_db.Execute(syntax, {SqlParam::Text(QStringLiteral("x"))}));
    ExpectOneReport(1, syntax, SQLITE_ERROR, 201);
    // A statement that yields a row counts as a failure for Execute, with SQLITE_ROW as its code.
    EXPECT_FALSE(m_db.Execute(returnsRows, {SqlParam::Integer(0)}));
    ExpectOneReport(2, returnsRows, SQLITE_ROW, 225);
    EXPECT_FALSE(m_db.Execute(duplicate, {SqlParam::Integer(1)}));
    ExpectOneReport(2, duplicate, SQLITE_CONSTRAINT, 225);

    // None of the failed statements stored anything.
    EXPECT_EQ(RowCount(), rowsBefore);
}

TEST_F(SqliteWrapperTest, PrepareAndLastInsertIdReports)
{
    // With no connection, Begin fails with SQLITE_MISUSE.
    EXPECT_FALSE(m_db.Begin());
    ExpectOneReport(7, {}, SQLITE_MISUSE, 408); // no connection yet
    // LastInsertId returns 0 and reports, with code 0, when there is no connection.
    EXPECT_EQ(m_db.LastInsertId(), 0);
    ExpectOneReport(5, {}, 0, 242);

    OpenWithTable();
    SqlStatement statement;
    EXPECT_FALSE(m_db.Prepare(QString(), statement));
    ExpectOneReport(6, {}, 0xFFFFFC19u, 327);
    const QString bad = QStringLiteral("SELECT * FROM missing_table");
    EXPECT_FALSE(m_db.Prepare(bad, statement));
    // A failed Prepare leaves the statement null.
    EXPECT_EQ(statement, nullptr);
    ExpectOneReport(6, bad, SQLITE_ERROR, 340);

    // With nothing inserted yet it also returns 0 and reports, just as with no connection.
    EXPECT_EQ(m_db.LastInsertId(), 0);
    ExpectOneReport(5, {}, 0, 242);
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (id, v) VALUES (?, 'x')"), {SqlParam::Integer(41)}));
    // The explicit id 41 is what LastInsertId returns, and no report follows.
    EXPECT_EQ(m_db.LastInsertId(), 41);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(SqliteWrapperTest, TransactionFailuresCarrySqliteMessages)
{
    OpenWithTable();
    EXPECT_FALSE(m_db.Commit());
    // The report text is SQLite's error message for the failed statement.
    ExpectOneReport(8, QStringLiteral("cannot commit - no transaction is active"), SQLITE_ERROR, 426);
    EXPECT_FALSE(m_db.Rollback());
    ExpectOneReport(9, QStringLiteral("cannot rollback - no transaction is active"), SQLITE_ERROR, 450);
    ASSERT_TRUE(m_db.Begin());
    EXPECT_TRUE(m_db.InTransaction());
    // A nested Begin fails but leaves the outer transaction open, so the Rollback below succeeds.
    EXPECT_FALSE(m_db.Begin());
    ExpectOneReport(7, QStringLiteral("cannot start a transaction within a transaction"), SQLITE_ERROR, 406);
    ASSERT_TRUE(m_db.Rollback());
    EXPECT_FALSE(m_db.InTransaction());
}

TEST_F(SqliteWrapperTest, CommitBlockedByAReaderReportsItsMessage)
{
    OpenWithTable();
    // The commit gives up after the busy timeout; no need to wait long here.
    m_db.SetBusyTimeout(50);
    // A second connection in the middle of reading holds a shared lock, so
    // our commit cannot get the exclusive lock it needs (rollback journal).
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &reader), SQLITE_OK);
    // Inserted before the reader prepares its query, so the reader's step has a row and stays in
    // the middle of reading.
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(QStringLiteral("a"))}));
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT * FROM t", -1, &read, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);

    ASSERT_TRUE(m_db.Begin());
    ASSERT_TRUE(
        m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(QStringLiteral("b"))}));
    // Fails after about 50 ms with SQLITE_BUSY instead of waiting longer.
    EXPECT_FALSE(m_db.Commit());
    ExpectOneReport(8, QStringLiteral("database is locked"), SQLITE_BUSY, 426);
    // A failed commit keeps the transaction, so the caller can still roll back.
    EXPECT_TRUE(m_db.InTransaction());
    EXPECT_TRUE(m_db.Rollback());

    // The reader is released only after the rollback, so the lock lasts through the whole failed
    // commit.
    sqlite3_finalize(read);
    sqlite3_close(reader);
}

TEST_F(SqliteWrapperTest, TextParametersRoundTripUtf16)
{
    OpenWithTable();
    // Cases: CJK, an emoji outside the BMP and quote characters; a 10000-character string; and a
    // string with a NUL inside.
    const QString texts[] = {
        QString::fromUtf16(u"\u9ED8\u8BA4\u5206\u7EC4 \U0001F600 '\"[x]"),
        QString(10000, QChar(0x4E2D)),
        QString::fromUtf16(u"a\u0000b", 3),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {SqlParam::Text(text)}));
        SqlStatement statement;
        ASSERT_TRUE(m_db.Prepare(QStringLiteral("SELECT v FROM t ORDER BY id DESC LIMIT 1"), statement));
        ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
        const auto* data = static_cast<const QChar*>(sqlite3_column_text16(statement.get(), 0));
        // The length comes from the byte count divided by two, not from a terminator, so the
        // embedded NUL and the characters after it survive.
        EXPECT_EQ(QString(data, sqlite3_column_bytes16(statement.get(), 0) / 2), text);
    }
}

// Execute keeps the statements it prepared: one run again after its table
// was made anew (other column order) is prepared again by SQLite, and one run
// again after many others still runs.
TEST_F(SqliteWrapperTest, KeptStatementsFollowTheTableAndMakeRoomForOthers)
{
    OpenWithTable();
    const QString insert = QStringLiteral("INSERT INTO t (v) VALUES (?)");
    ASSERT_TRUE(m_db.Execute(insert, {SqlParam::Text(QStringLiteral("a"))}));
    // Dropped and recreated with the columns swapped, so the kept INSERT must be prepared again
    // against the new table.
    ASSERT_TRUE(m_db.Execute(QStringLiteral("DROP TABLE t"), {SqlParam::Integer(0)}));
    ASSERT_TRUE(m_db.Execute(QStringLiteral("CREATE TABLE t (v TEXT, id INTEGER PRIMARY KEY)"),
                             {SqlParam::Integer(0)}));
    ASSERT_TRUE(m_db.Execute(insert, {SqlParam::Text(QStringLiteral("b"))}));
    for (int i = 0; i < 20; ++i) {
        // The number in each text makes 20 distinct statements, so the kept statements must make
        // room for them.
        ASSERT_TRUE(m_db.Execute(QStringLiteral("INSERT INTO t (v) VALUES (? || '%1')").arg(i),
                                 {SqlParam::Text(QStringLiteral("c"))}));
    }
    ASSERT_TRUE(m_db.Execute(insert, {SqlParam::Text(QStringLiteral("d"))}));
    EXPECT_TRUE(m_reports.empty());

    SqlStatement statement;
    ASSERT_TRUE(m_db.Prepare(QStringLiteral("SELECT v FROM t ORDER BY id"), statement));
    QStringList values;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
    // Row a went with the old table, which leaves b, c0..c19 and d: 22 rows. values[1] is "c0"
    // because the parameter "c" is joined with '0'.
    ASSERT_EQ(values.size(), 22);
    EXPECT_EQ(values.first(), QStringLiteral("b"));
    EXPECT_EQ(values[1], QStringLiteral("c0"));
    EXPECT_EQ(values.last(), QStringLiteral("d"));
}

TEST_F(SqliteWrapperTest, CloseAndReopen)
{
    OpenWithTable();
    m_db.Close();
    EXPECT_FALSE(m_db.IsOpen());
    ASSERT_TRUE(m_db.Open(m_path));
    // The count works only if the table was kept on disk, and 0 rows means nothing was added
    // since.
    EXPECT_EQ(RowCount(), 0);
}

} // namespace
