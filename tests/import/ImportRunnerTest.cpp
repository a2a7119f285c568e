#include "import/ImportRunner.h"

#include "ImportTestSupport.h"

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
    const QByteArray name = QString(300, u'名').toUtf8();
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
