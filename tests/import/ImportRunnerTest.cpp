#include "import/ImportRunner.h"

#include "ExportedWithoutPasswords.h"
#include "import/ImportParser.h"
#include "import/ImportText.h"
#include "ImportStoreSink.h"
#include "ImportTestSupport.h"
#include "store/CDbHelper.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

tagGroupItem Target()
{
    tagGroupItem group;
    group.id = 5;
    group.name = u"目标"_s;
    group.treeItem = 1005;
    group.listItem = 2005;
    return group;
}

// Counts without keeping anything, for files too large to record.
class CountingSink : public ImportSink
{
public:
    std::int64_t groups = 0;
    std::int64_t servers = 0;

    std::optional<tagGroupItem> FindGroup(QStringView name) override
    {
        if (name != m_last.name)
            return std::nullopt;
        return m_last;
    }
    std::optional<tagGroupItem> CreateGroup(QStringView name) override
    {
        m_last.id = ++groups;
        m_last.name = name.toString();
        return m_last;
    }
    bool CreateServer(const tagServerItem&) override
    {
        ++servers;
        return true;
    }

private:
    tagGroupItem m_last;
};

// A real store in a temporary data folder, holding one group to import into.
struct Store
{
    Store()
    {
        db.Init(dir.path(), u"dkdata"_s, u"rdp.db"_s, u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H"_s);
        db.CreateTables();
        target.name = u"目标"_s;
        target.id = db.InsertGroup(target);
    }
    ~Store() { db.Close(); }

    QStringList GroupNames()
    {
        QStringList names;
        for (const tagGroupItem& group : db.SelectGroups().second)
            names << group.name;
        return names;
    }

    QTemporaryDir dir;
    CDbHelper db;
    tagGroupItem target;
};

} // namespace

TEST(ImportRunner, GroupsMode)
{
    TempFiles files;
    const QString path = files.Write(u"groups.txt"_s, u"已有分组\n"
                                                      u"新分组\n"
                                                      u"有 空格\n"
                                                      u"\n"
                                                      u"新分组\n"
                                                      u"\t\n"
                                                      u"被拒绝\n"
                                                      u"已存未返回\n"
                                                      u"已存未返回\n"
                                                      u"另一个\r\n"_s.toUtf8());
    RecordingSink sink;
    sink.Known(u"已有分组"_s, 1);
    sink.refusedNames = {u"被拒绝"_s};
    sink.hiddenNames = {u"已存未返回"_s};

    EXPECT_EQ(RunImport(ImportGroups, path, Target(), sink), 3);
    EXPECT_EQ(sink.CreatedGroupNames(), (QStringList{u"新分组"_s, u"\t"_s, u"另一个"_s}));
    // Known names, also those created earlier in the file, are not created again.
    EXPECT_EQ(sink.groupCalls,
              (QStringList{u"新分组"_s, u"\t"_s, u"被拒绝"_s, u"已存未返回"_s, u"另一个"_s}));
    EXPECT_TRUE(sink.createdServers.empty());
}

TEST(ImportRunner, ServersMode)
{
    TempFiles files;
    const QString path = files.Write(u"servers.txt"_s, u"组名\n"
                                                       u"web01 10.0.0.1\n"
                                                       u"web01 10.0.0.1\n"
                                                       u"web02\t10.0.0.2\t3390\tu\tp\n"
                                                       u"单字段 \n"
                                                       u"\n"
                                                       u" 数据库 db.example.cn 3391 管理员 密码"_s.toUtf8());
    RecordingSink sink;
    EXPECT_EQ(RunImport(ImportServers, path, Target(), sink), 3);
    EXPECT_EQ(sink.CreatedServerKeys(), (QStringList{u"web01@5"_s, u"web01@5"_s, u"数据库@5"_s}));
    EXPECT_TRUE(sink.groupCalls.isEmpty());

    const tagServerItem& server = sink.createdServers.back();
    EXPECT_EQ(server.id, 0);
    EXPECT_EQ(server.groupTreeItem, 1005u);
    EXPECT_EQ(server.groupListItem, 2005u);
    EXPECT_EQ(server.ip, u"db.example.cn"_s);
    EXPECT_EQ(server.port, 3391);
    EXPECT_EQ(server.account, u"管理员"_s);
    EXPECT_EQ(server.password, u"密码"_s);
    EXPECT_EQ(server.width, -1);
    EXPECT_EQ(server.height, -1);
    EXPECT_EQ(server.config, 0x60);
    EXPECT_EQ(server.flag, 0);
    EXPECT_EQ(server.del, 0);
    EXPECT_EQ(server.treeItem, 0u);
    EXPECT_EQ(server.listItem, 0u);
    EXPECT_EQ(server.sessionState, 0);

    // A store that needs an account and a password refuses the short lines,
    // and they are not counted.
    RecordingSink strict;
    strict.refuseServersWithoutAccount = true;
    EXPECT_EQ(RunImport(ImportServers, path, Target(), strict), 1);
}

TEST(ImportRunner, MixedMode)
{
    TempFiles files;
    const QString path = files.Write(u"mixed.txt"_s, u"孤儿 1.1.1.1\n"
                                                     u"新组\n"
                                                     u"s1 10.0.0.1\n"
                                                     u"\n"
                                                     u"已有\n"
                                                     u"s2 10.0.0.2 22 u p\n"
                                                     u"被拒\n"
                                                     u"s3 10.0.0.3\n"
                                                     u"制表\t符\n"
                                                     u"s4\t10.0.0.4\n"
                                                     u"s5 h\n"
                                                     u"新组\n"
                                                     u"s6 h"_s.toUtf8());
    RecordingSink sink;
    sink.Known(u"已有"_s, 4);
    sink.refusedNames = {u"被拒"_s};

    EXPECT_EQ(RunImport(ImportMixed, path, Target(), sink), 7);
    // A line separated by tabs only is a group line in this mode.
    EXPECT_EQ(sink.CreatedGroupNames(), (QStringList{u"新组"_s, u"制表\t符"_s, u"s4\t10.0.0.4"_s}));
    // Server lines before the first group and after a refused group are
    // skipped; an existing group becomes current without being created.
    EXPECT_EQ(sink.CreatedServerKeys(), (QStringList{u"s1@5"_s, u"s2@4"_s, u"s5@7"_s, u"s6@5"_s}));
    EXPECT_EQ(sink.createdServers[1].groupTreeItem, 1004u);
    EXPECT_EQ(sink.createdServers[1].groupListItem, 2004u);
    EXPECT_EQ(sink.createdServers[1].config, 0x60);
}

TEST(ImportRunner, MixedModeSkipsServersOfAGroupWithoutId)
{
    TempFiles files;
    const QString path = files.Write(u"mixed.txt"_s, "unsaved\na 1.1.1.1\n");
    RecordingSink sink;
    sink.Known(u"unsaved"_s, 0);
    EXPECT_EQ(RunImport(ImportMixed, path, Target(), sink), 0);
    EXPECT_TRUE(sink.createdServers.empty());
}

TEST(ImportRunner, FilesWithoutUsableLinesCountZero)
{
    TempFiles files;
    const QString paths[] = {
        files.Write(u"empty.txt"_s, QByteArray()),
        files.Write(u"feeds.txt"_s, QByteArray(1000, '\n')),
        files.Write(u"crlf.txt"_s, "\r\n\r\n\r\n"),
        files.Write(u"mark.txt"_s, "\xFF\xFE"),
        files.Path(u"missing.txt"_s),
        files.Path(QString()),
    };
    for (const QString& path : paths) {
        for (ImportMode mode : {ImportGroups, ImportServers, ImportMixed, static_cast<ImportMode>(3)}) {
            SCOPED_TRACE(path.toStdString() + " mode " + std::to_string(mode));
            RecordingSink sink;
            EXPECT_EQ(RunImport(mode, path, Target(), sink), 0);
            EXPECT_TRUE(sink.groupCalls.isEmpty());
            EXPECT_TRUE(sink.createdServers.empty());
        }
    }
}

TEST(ImportRunner, BinaryFileCountsWhatWasCreated)
{
    TempFiles files;
    QRandomGenerator random(4);
    for (int round = 0; round < 4; ++round) {
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        if (round == 1)
            bytes.prepend("\xFF\xFE");
        if (round == 2)
            bytes.prepend("\xEF\xBB\xBF");
        const QString path = files.Write(QString::number(round), bytes);
        for (ImportMode mode : {ImportGroups, ImportServers, ImportMixed}) {
            RecordingSink sink;
            const std::int64_t count = RunImport(mode, path, Target(), sink);
            EXPECT_EQ(count,
                      static_cast<std::int64_t>(sink.createdGroups.size() + sink.createdServers.size()));
        }
    }
}

// A 200 MB file is read whole and imported line by line; it must neither
// crash nor lose lines.
TEST(ImportRunner, LargeFile)
{
    const QByteArray name = QString(250, u'名').toUtf8();
    QByteArray chunk = "大文件组\n";
    constexpr int kServersPerChunk = 1000;
    for (int i = 0; i < kServersPerChunk; ++i)
        chunk += name + " 10.0.0.1 3389 用户 密码\r\n";
    TempFiles files;
    const QString path = files.Path(u"large.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    qint64 chunks = 0;
    while (file.size() < 200LL * 1024 * 1024) {
        ASSERT_EQ(file.write(chunk), chunk.size());
        ++chunks;
    }
    file.close();

    CountingSink sink;
    EXPECT_EQ(RunImport(ImportMixed, path, Target(), sink), 1 + chunks * kServersPerChunk);
    EXPECT_EQ(sink.groups, 1);
    EXPECT_EQ(sink.servers, chunks * kServersPerChunk);
}

// Names, addresses and accounts as long as their columns, and passwords as
// long as a logon takes, are stored and come back whole; one character more
// and the line is not imported, in every mode.
TEST(ImportRunner, FieldsLongerThanTheirColumnsAreNotImported)
{
    const QString name260(260, u'名'), ip100(100, u'a'), account100(100, u'账'), password256(256, u'密');
    TempFiles files;
    Store store;

    const QString groups =
        files.Write(u"groups.txt"_s, (name260 + u"\n"_s + name260 + u"组\n短\n"_s).toUtf8());
    ImportStoreSink groupSink(store.db);
    EXPECT_EQ(RunImport(ImportGroups, groups, tagGroupItem(), groupSink), 2);
    EXPECT_EQ(store.GroupNames(), (QStringList{u"目标"_s, name260, u"短"_s}));
    EXPECT_LE(groupSink.longestName, kMaxImportNameLength);

    const QString servers = files.Write(
        u"servers.txt"_s, (u"s "_s + ip100 + u" 1 "_s + account100 + u' ' + password256 + u"\n"_s + name260 +
                           u" h 2 a p\n"_s + name260 + u"名 h 3 a p\ns "_s + ip100 + u"a 4 a p\ns h 5 "_s +
                           account100 + u"账 p\ns h 6 a "_s + password256 + u"密\n"_s)
                              .toUtf8());
    ImportStoreSink serverSink(store.db);
    EXPECT_EQ(RunImport(ImportServers, servers, store.target, serverSink), 2);
    const auto [ok, stored] = store.db.SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].ip, ip100);
    EXPECT_EQ(stored[0].account, account100);
    EXPECT_EQ(stored[0].password, password256);
    EXPECT_EQ(stored[1].name, name260);

    // A group line too long to import leaves its servers without a group.
    const QString mixed =
        files.Write(u"mixed.txt"_s, (name260 + u"名\nlost h 1 a p\n目标\nkept h 1 a p\n"_s).toUtf8());
    ImportStoreSink mixedSink(store.db);
    EXPECT_EQ(RunImport(ImportMixed, mixed, tagGroupItem(), mixedSink), 1);
    EXPECT_EQ(store.db.SelectServers().second.back().name, u"kept"_s);
    EXPECT_EQ(store.GroupNames().size(), 3);
}

// The stored form ends a value at its first zero byte, so a password or an
// account holding U+0000 would come back as a different text: such a line
// is not imported (a refusal, not a failing store), the others are.
TEST(ImportRunner, ACredentialWithU0000IsNotImported)
{
    TempFiles files;
    Store store;
    QByteArray text = "\xEF\xBB\xBF"
                      "cut 10.0.0.1 22 admin pass";
    text += '\0';
    text += "word\ncut2 10.0.0.2 22 ad";
    text += '\0';
    text += "min password\nwhole 10.0.0.3 22 admin password\n";
    const QString path = files.Write(u"nul.txt"_s, text);
    ImportStoreSink sink(store.db);
    EXPECT_EQ(RunImport(ImportServers, path, store.target, sink), 1);
    EXPECT_FALSE(sink.StoreFailed());
    const auto [ok, stored] = store.db.SelectServers();
    ASSERT_TRUE(ok);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, u"whole"_s);
    EXPECT_EQ(stored[0].password, u"password"_s);
}

// One 100 MB line, a group line and a server line: nothing is
// imported, no name that long ever reaches the sink, and the data file stays
// as small as it was (every later start would load what it stored).
TEST(ImportRunner, AHundredMegabyteLineStaysOutOfTheStore)
{
    TempFiles files;
    Store store;
    const qint64 before = QFileInfo(store.db.DatabasePath()).size();
    constexpr qsizetype kLine = 100 * 1024 * 1024;
    // With a byte-order mark the text is decoded as UTF-8, the quick way.
    const QString group = files.Write(u"group.txt"_s, "\xEF\xBB\xBF" + QByteArray(kLine, 'g') + '\n');
    const QString server =
        files.Write(u"server.txt"_s, "\xEF\xBB\xBFgiant " + QByteArray(kLine, 'h') + " 22 a p\n");
    const struct
    {
        const QString& path;
        ImportMode mode;
    } runs[] = {{group, ImportGroups}, {group, ImportMixed}, {server, ImportServers}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.mode);
        ImportStoreSink sink(store.db);
        EXPECT_EQ(RunImport(run.mode, run.path, store.target, sink), 0);
        EXPECT_LE(sink.longestName, kMaxImportNameLength);
    }
    EXPECT_EQ(store.GroupNames(), QStringList{u"目标"_s});
    EXPECT_TRUE(store.db.SelectServers().second.empty());
    store.db.Close();
    EXPECT_EQ(QFileInfo(store.db.DatabasePath()).size(), before);
}

// A store that cannot write (locked, read-only, full) ends the import at the
// first item it fails: every later line would only fail again.
TEST(ImportRunner, AFailingStoreEndsTheImport)
{
    TempFiles files;
    const QString path = files.Write(u"mixed.txt"_s, "g1\ns1 h 1 a p\ns2 h 1 a p\ng2\ns3 h 1 a p\ng3\n");
    const struct
    {
        ImportMode mode;
        int failsAt;
        std::int64_t count;
        int calls;
    } rows[] = {
        {ImportMixed, 1, 0, 1},  {ImportMixed, 2, 1, 2},   {ImportMixed, 4, 3, 4},
        {ImportGroups, 2, 1, 2}, {ImportServers, 3, 2, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.mode << " fails at " << row.failsAt);
        RecordingSink sink;
        sink.storeFailsAtCall = row.failsAt;
        EXPECT_EQ(RunImport(row.mode, path, Target(), sink), row.count);
        EXPECT_EQ(sink.createCalls, row.calls);
        EXPECT_TRUE(sink.StoreFailed());
    }
}

// A sink may hand its items over only when the loop ends: it is told so once,
// after the last create call (also when the store broke off the import), and
// what it refuses then is not counted.
TEST(ImportRunner, TheSinkFinishesOnceAndItsLateRefusalsAreNotCounted)
{
    TempFiles files;
    const QString path = files.Write(u"mixed.txt"_s, "g1\ns1 h 1 a p\ns2 h 1 a p\ng2\ns3 h 1 a p\ng3\n");
    const struct
    {
        ImportMode mode;
        int failsAt;
        std::int64_t refusedAtFinish;
        std::int64_t count;
        int calls;
    } rows[] = {
        {ImportMixed, 0, 0, 6, 6},  {ImportMixed, 0, 2, 4, 6}, {ImportServers, 0, 1, 2, 3},
        {ImportGroups, 0, 3, 0, 3}, {ImportMixed, 4, 1, 2, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.mode << " refusing " << row.refusedAtFinish);
        RecordingSink sink;
        sink.storeFailsAtCall = row.failsAt;
        sink.refusedAtFinish = row.refusedAtFinish;
        EXPECT_EQ(RunImport(row.mode, path, Target(), sink), row.count);
        EXPECT_EQ(sink.finishCalls, 1);
        EXPECT_EQ(sink.createCallsAtFinish, row.calls);
    }
}

// A file exported without passwords carries the export's mark in every
// password field. The mark is never stored: without the password typed for
// those servers they are left out, with it they all get it; real passwords
// that merely contain the mark stay as they are.
struct OmittedPasswordCase
{
    const char* name;
    ImportMode mode;
    QString text;
    QString typed;
    std::int64_t omitted;
    QStringList stored; // "name:password" of each server created
};

class OmittedPasswords : public testing::TestWithParam<OmittedPasswordCase>
{};

TEST_P(OmittedPasswords, TheMarkIsNeverStored)
{
    const OmittedPasswordCase& c = GetParam();
    RecordingSink sink;
    sink.refuseServersWithoutAccount = true;
    EXPECT_EQ(CountOmittedPasswords(c.mode, c.text), c.omitted);
    RunImportText(c.mode, c.text, Target(), sink, c.typed);
    QStringList stored;
    for (const tagServerItem& server : sink.createdServers)
        stored << server.name + u':' + server.password;
    EXPECT_EQ(stored, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    ImportRunner, OmittedPasswords,
    testing::Values(
        OmittedPasswordCase{"ServersWithoutTyped",
                            ImportServers,
                            u"a 10.0.0.1 3389 u *\nb 10.0.0.2 3389 u 真密码\nc 10.0.0.3 3389 u **\n"_s,
                            {},
                            1,
                            {u"b:真密码"_s, u"c:**"_s}},
        OmittedPasswordCase{"ServersWithTyped",
                            ImportServers,
                            u"a 10.0.0.1 3389 u *\nb 10.0.0.2 3389 u 真密码\n"_s,
                            u"填写的"_s,
                            1,
                            {u"a:填写的"_s, u"b:真密码"_s}},
        // Server lines above the first group are not read, so not asked for.
        OmittedPasswordCase{"MixedWithTyped",
                            ImportMixed,
                            u"x 1.1.1.1 22 u *\n华东\na 10.0.0.1 3389 u *\nb 10.0.0.2 22 u *\n"_s,
                            u"p"_s,
                            2,
                            {u"a:p"_s, u"b:p"_s}},
        OmittedPasswordCase{"MixedWithoutTyped", ImportMixed, u"华东\na 10.0.0.1 3389 u *\n"_s, {}, 1, {}},
        OmittedPasswordCase{
            "GroupsModeHasNoPasswords", ImportGroups, u"华东\na 10.0.0.1 3389 u *\n"_s, {}, 0, {}}),
    [](const testing::TestParamInfo<OmittedPasswordCase>& info) { return info.param.name; });

// What the export writes without passwords comes back with the typed
// password, never with the export's mark.
TEST(ImportRunner, AnExportWithoutPasswordsComesBackWithTheTypedPassword)
{
    const QString text = DecodeImportText(ExportedWithoutPasswords());
    EXPECT_EQ(CountOmittedPasswords(ImportMixed, text), 2);

    RecordingSink without;
    RunImportText(ImportMixed, text, {}, without);
    EXPECT_TRUE(without.createdServers.empty());

    RecordingSink with;
    RunImportText(ImportMixed, text, {}, with, u"新密码"_s);
    ASSERT_EQ(with.createdServers.size(), 2u);
    for (const tagServerItem& server : with.createdServers)
        EXPECT_EQ(server.password, u"新密码"_s);
}
