// The text export against the real import: what is written reads back as the
// same groups and servers through the parser and the store, and what cannot
// be read back is listed instead of written.
#include "export/TextExport.h"
#include "export/PrivateFileWriter.h"
#include "import/ImportParser.h"
#include "import/ImportRunner.h"
#include "import/ImportStoreSink.h"
#include "import/ImportText.h"
#include "store/CDbHelper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

const QString kKey = QString::fromUtf16(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");

// A server database in a temporary folder.
class Store
{
public:
    Store()
    {
        m_db.Init(m_dir.path(), u"dkdata"_s, u"rdp.db"_s, kKey);
        m_db.CreateTables();
    }
    ~Store() { m_db.Close(); }
    CDbHelper& Db() { return m_db; }

    std::int64_t Group(const QString& name)
    {
        tagGroupItem group;
        group.name = name;
        return m_db.InsertGroup(group);
    }
    void Server(std::int64_t gid, const QString& name, const QString& ip, int port, const QString& account,
                const QString& password)
    {
        tagServerItem server;
        server.gid = gid;
        server.name = name;
        server.ip = ip;
        server.port = port;
        server.account = account;
        server.password = password;
        server.width = 1280;
        server.height = 800;
        server.config = ServerConfig::kRedirectDrives | ServerConfig::kCustomResolution |
                        ServerConfig::kScaleProportional;
        ASSERT_GT(m_db.InsertServer(server), 0) << name.toStdString();
    }

    // What the main window would show, in its order: groups by id, each with
    // its servers by id.
    QList<ExportGroupEntry> Tree()
    {
        QList<ExportGroupEntry> tree;
        for (const tagGroupItem& group : m_db.SelectGroups().second)
            tree << ExportGroupEntry{group, {}};
        for (const tagServerItem& server : m_db.SelectServers().second) {
            for (ExportGroupEntry& entry : tree) {
                if (entry.group.id == server.gid)
                    entry.servers << server;
            }
        }
        return tree;
    }

private:
    QTemporaryDir m_dir;
    CDbHelper m_db;
};

// The fields the import format carries, per group name.
using Flat = std::multimap<QString, QStringList>;

Flat Flatten(const QList<ExportGroupEntry>& tree)
{
    Flat flat;
    for (const ExportGroupEntry& entry : tree) {
        flat.emplace(entry.group.name, QStringList{});
        for (const tagServerItem& s : entry.servers)
            flat.emplace(entry.group.name,
                         QStringList{s.name, s.ip, QString::number(s.port), s.account, s.password});
    }
    return flat;
}

// A tree with Chinese names, every field of the format and the odd values
// that still fit it (a tab in a group name, an empty group, odd ports).
void FillTree(Store& store)
{
    const std::int64_t web = store.Group(u"生产环境"_s);
    const std::int64_t ops = store.Group(u"运维\t二组"_s);
    store.Group(u"空分组"_s);
    const std::int64_t test = store.Group(u"测试"_s);
    store.Server(web, u"网站服务器"_s, u"10.0.0.15"_s, 3389, u"管理员"_s, u"密码Pa$$w0rd!"_s);
    store.Server(web, u"数据库"_s, u"db.内网.example"_s, 3390, u"DOMAIN\\张三"_s, u"\"引号'<&>"_s);
    store.Server(ops, u"跳板机"_s, u"fe80::1"_s, 0, u"root"_s, u"跳板#Key9"_s);
    store.Server(test, u"测试机"_s, u"192.168.1.2"_s, -1, u"tester"_s, u"12345678"_s);
    store.Server(test, u"测试机"_s, u"192.168.1.3"_s, 65535, u"tester"_s, u"pa:ss;word"_s);
}

} // namespace

TEST(TextExport, RoundTripThroughFileImportAndStore)
{
    for (PasswordChoice choice : {PasswordChoice::Include, PasswordChoice::LeaveOut}) {
        SCOPED_TRACE(choice == PasswordChoice::Include ? "passwords included" : "passwords left out");
        Store source;
        FillTree(source);
        const QList<ExportGroupEntry> tree = source.Tree();
        const TextExportResult result = ExportImportText(tree, choice);
        EXPECT_TRUE(result.leftOut.isEmpty());
        EXPECT_EQ(result.groupsWritten, 4);
        EXPECT_EQ(result.serversWritten, 5);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"导出.txt"_s);
        ASSERT_TRUE(WritePrivateFile(path, result.bytes).ok);

        Store target;
        ImportStoreSink sink(target.Db());
        // Servers exported without their password get the one typed at the import.
        const QString typed = choice == PasswordChoice::LeaveOut ? u"重新填写的密码"_s : QString();
        EXPECT_EQ(RunImport(ImportMixed, path, {}, sink, typed), 4 + 5);

        Flat expected = Flatten(tree);
        if (choice == PasswordChoice::LeaveOut) {
            for (auto& [group, fields] : expected) {
                if (!fields.isEmpty())
                    fields[4] = typed;
            }
            for (const ExportGroupEntry& entry : tree) {
                for (const tagServerItem& server : entry.servers)
                    EXPECT_FALSE(QString::fromUtf8(result.bytes).contains(server.password))
                        << server.password.toStdString();
            }
        }
        EXPECT_EQ(Flatten(target.Tree()), expected);
    }
}

TEST(TextExport, WritesUtf8WithMarkAndCrLfThatTheImportDetects)
{
    tagGroupItem group;
    group.name = u"分组"_s;
    tagServerItem server;
    server.name = u"服务器"_s;
    server.ip = u"10.0.0.1"_s;
    server.port = 3389;
    server.account = u"admin"_s;
    server.password = u"secret"_s;
    const TextExportResult result =
        ExportImportText({ExportGroupEntry{group, {server}}}, PasswordChoice::Include);
    EXPECT_EQ(result.bytes,
              QByteArray("\xEF\xBB\xBF") + u"分组\r\n服务器 10.0.0.1 3389 admin secret\r\n"_s.toUtf8());
    EXPECT_EQ(DetectHeadEncoding(result.bytes), EncodingUtf8Bom);
    EXPECT_EQ(DecodeImportText(result.bytes), u"分组\r\n服务器 10.0.0.1 3389 admin secret\r\n"_s);
}

TEST(TextExport, ListsAndLeavesOutWhatTheImportWouldReadBackChanged)
{
    const QString longName(kMaxImportNameLength + 1, u'名');
    const QString longField(kMaxImportFieldLength + 1, u'a');
    const struct
    {
        const char* label;
        QString name, ip, account, password;
        PasswordChoice choice;
        bool leftOut;
        ExportField field;
        ExportProblem problem;
    } rows[] = {
        {"space in name", u"网站 一"_s, u"h"_s, u"a"_s, u"p"_s, PasswordChoice::Include, true,
         ExportField::Name, ExportProblem::Blank},
        {"tab in name", u"网站\t一"_s, u"h"_s, u"a"_s, u"p"_s, PasswordChoice::Include, true,
         ExportField::Name, ExportProblem::Blank},
        {"space in address", u"n"_s, u"h h"_s, u"a"_s, u"p"_s, PasswordChoice::Include, true,
         ExportField::Address, ExportProblem::Blank},
        {"space in account", u"n"_s, u"h"_s, u"张 三"_s, u"p"_s, PasswordChoice::LeaveOut, true,
         ExportField::Account, ExportProblem::Blank},
        {"space in password", u"n"_s, u"h"_s, u"a"_s, u"p p"_s, PasswordChoice::Include, true,
         ExportField::Password, ExportProblem::Blank},
        {"space in a password left out",
         u"n"_s,
         u"h"_s,
         u"a"_s,
         u"p p"_s,
         PasswordChoice::LeaveOut,
         false,
         {},
         {}},
        {"line break in password", u"n"_s, u"h"_s, u"a"_s, u"p\np"_s, PasswordChoice::Include, true,
         ExportField::Password, ExportProblem::Blank},
        {"empty address", u"n"_s, u""_s, u"a"_s, u"p"_s, PasswordChoice::Include, true, ExportField::Address,
         ExportProblem::Empty},
        {"empty account", u"n"_s, u"h"_s, u""_s, u"p"_s, PasswordChoice::LeaveOut, true, ExportField::Account,
         ExportProblem::Empty},
        {"name too long", longName, u"h"_s, u"a"_s, u"p"_s, PasswordChoice::Include, true, ExportField::Name,
         ExportProblem::TooLong},
        {"account too long", u"n"_s, u"h"_s, longField, u"p"_s, PasswordChoice::Include, true,
         ExportField::Account, ExportProblem::TooLong},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        tagGroupItem group;
        group.id = 1;
        group.name = u"分组"_s;
        tagServerItem odd;
        odd.id = 7;
        odd.name = row.name;
        odd.ip = row.ip;
        odd.port = 3389;
        odd.account = row.account;
        odd.password = row.password;
        tagServerItem plain = odd;
        plain.id = 8;
        plain.name = u"正常"_s;
        plain.ip = u"10.1.1.1"_s;
        plain.account = u"admin"_s;
        plain.password = u"pw"_s;
        const TextExportResult result = ExportImportText({ExportGroupEntry{group, {odd, plain}}}, row.choice);
        EXPECT_EQ(result.serversWritten, row.leftOut ? 1 : 2);
        ASSERT_EQ(result.leftOut.size(), row.leftOut ? 1 : 0);

        // The import of the written text gives exactly the servers counted.
        struct Collect : ImportSink
        {
            std::vector<tagServerItem> servers;
            std::optional<tagGroupItem> FindGroup(QStringView) override { return std::nullopt; }
            std::optional<tagGroupItem> CreateGroup(QStringView name) override
            {
                tagGroupItem g;
                g.id = 1;
                g.name = name.toString();
                return g;
            }
            bool CreateServer(const tagServerItem& s) override
            {
                servers.push_back(s);
                return true;
            }
        } sink;
        // Passwords left out are typed at the import.
        RunImportText(ImportMixed, DecodeImportText(result.bytes), {}, sink, u"重新填写"_s);
        ASSERT_EQ(sink.servers.size(), size_t(result.serversWritten));
        EXPECT_EQ(sink.servers.back().name, u"正常"_s);
        if (!row.leftOut) {
            EXPECT_EQ(sink.servers.front().name, row.name);
            continue;
        }
        const LeftOutEntry& entry = result.leftOut.front();
        EXPECT_EQ(entry.server.id, 7);
        EXPECT_EQ(entry.groupName, u"分组"_s);
        EXPECT_FALSE(entry.wholeGroup);
        EXPECT_EQ(entry.field, row.field);
        EXPECT_EQ(entry.problem, row.problem);
    }
}

// Values that stayed sealed (their key was not at hand) are never written as
// if they were the account or password.
TEST(TextExport, SealedValuesAreNotWrittenAsText)
{
    const QString sealed = u"$dk1$AAAAAAAAAAAAAAAAft3GrcJD8dnIC6KPCm6ewl2NxJa6HiTq"_s;
    tagGroupItem group;
    group.id = 1;
    group.name = u"分组"_s;
    tagServerItem lockedPassword;
    lockedPassword.id = 7;
    lockedPassword.name = u"a"_s;
    lockedPassword.ip = u"h"_s;
    lockedPassword.port = 3389;
    lockedPassword.account = u"admin"_s;
    lockedPassword.password = sealed;
    tagServerItem lockedAccount = lockedPassword;
    lockedAccount.id = 8;
    lockedAccount.name = u"b"_s;
    lockedAccount.account = sealed;
    lockedAccount.password = u"pw"_s;

    const TextExportResult result =
        ExportImportText({ExportGroupEntry{group, {lockedPassword, lockedAccount}}}, PasswordChoice::Include);
    EXPECT_EQ(result.serversWritten, 1);
    ASSERT_EQ(result.leftOut.size(), 1);
    EXPECT_EQ(result.leftOut.front().server.id, 8);
    EXPECT_EQ(result.leftOut.front().field, ExportField::Account);
    EXPECT_EQ(result.leftOut.front().problem, ExportProblem::Sealed);
    const QString text = QString::fromUtf8(result.bytes);
    EXPECT_FALSE(text.contains(u"$dk1$"_s));
    EXPECT_TRUE(text.contains(u"a h 3389 admin *\r\n"_s));
}

TEST(TextExport, GroupWhoseNameCannotBeAGroupLineIsLeftOutWithItsServers)
{
    const struct
    {
        QString name;
        ExportProblem problem;
    } rows[] = {
        {u"生产 环境"_s, ExportProblem::Blank},
        {u"两行\r\n"_s, ExportProblem::Blank},
        {u""_s, ExportProblem::Empty},
        {QString(kMaxImportNameLength + 1, u'组'), ExportProblem::TooLong},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        tagGroupItem odd;
        odd.name = row.name;
        tagGroupItem fine;
        fine.name = u"正常"_s;
        tagServerItem server;
        server.id = 3;
        server.name = u"s"_s;
        server.ip = u"h"_s;
        server.account = u"a"_s;
        server.password = u"p"_s;
        const TextExportResult result =
            ExportImportText({ExportGroupEntry{odd, {server, server}}, ExportGroupEntry{fine, {server}}},
                             PasswordChoice::Include);
        EXPECT_EQ(result.groupsWritten, 1);
        EXPECT_EQ(result.serversWritten, 1);
        ASSERT_EQ(result.leftOut.size(), 3);
        EXPECT_TRUE(result.leftOut[0].wholeGroup);
        for (const LeftOutEntry& entry : result.leftOut) {
            EXPECT_EQ(entry.field, ExportField::GroupName);
            EXPECT_EQ(entry.problem, row.problem);
        }
        EXPECT_EQ(result.leftOut[1].server.id, 3);
        EXPECT_EQ(DecodeImportText(result.bytes), u"正常\r\ns h 0 a p\r\n"_s);
    }
}
