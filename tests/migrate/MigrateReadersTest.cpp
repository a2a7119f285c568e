// Each reader over files written the way the other programs write them
// (data/make_data.py): Chinese names, nested groups, odd ports, missing
// fields, entries of other protocols and broken files.
#include "MigrateTestSupport.h"

#include "migrate/MigrateFiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ReadCase
{
    ReadCase(const char* title, QStringList paths, QString filePassword, QStringList expected, int notes = 0,
             QString error = {}, bool needsFilePassword = false)
        : title(title), paths(std::move(paths)), filePassword(std::move(filePassword)),
          expected(std::move(expected)), notes(notes), error(std::move(error)),
          needsFilePassword(needsFilePassword)
    {}

    const char* title;
    QStringList paths; // relative to the data folder
    QString filePassword;
    QStringList expected; // Describe()
    int notes;
    QString error;
    bool needsFilePassword;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.title;
}

class MigrateRead : public testing::TestWithParam<ReadCase>
{};

TEST_P(MigrateRead, Reads)
{
    const ReadCase& c = GetParam();
    QStringList paths;
    for (const QString& p : c.paths)
        paths << DataPath(p);
    const MigrateResult result = MigrateFiles::Read(paths, c.filePassword);
    EXPECT_EQ(Describe(result), c.expected);
    EXPECT_EQ(result.notes.size(), c.notes) << result.notes.join(u'|').toStdString();
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.needsFilePassword, c.needsFilePassword);
}

const QString kEncrypted = u"该文件已整体加密，请输入它的密码。"_s;
const QString kUnacceptedXml = u"文件使用了不接受的 XML 功能（DTD 或实体引用），为安全起见没有读取。"_s;

INSTANTIATE_TEST_SUITE_P(
    Rdp, MigrateRead,
    testing::Values(
        // A folder becomes a group of its name; a loose file goes to the .rdp group.
        ReadCase{"folder and loose files",
                 {u"rdp/机房甲"_s, u"rdp/单机.rdp"_s, u"rdp/损坏.rdp"_s},
                 {},
                 {u"机房甲"_s, u"  动态分辨率 fe80::1:4489 / -1x-1 0x60"_s,
                  u"  网关服务器 10.1.2.3:33890 CORP\\运维/ 1600x900 0x7"_s, u"RDP 文件"_s,
                  u"  单机 host.example:5000 管理员/ -1x-1 0x60"_s, u"skip 缺地址: 文件中没有服务器地址"_s,
                  u"skip 损坏: 文件内容无法识别，不是远程桌面连接文件"_s},
                 1},
        // One file that cannot be read at all is the result's error.
        ReadCase{"missing file", {u"rdp/没有这个.rdp"_s}, {}, {}, 0, u"文件无法读取。"_s}));

INSTANTIATE_TEST_SUITE_P(
    Remmina, MigrateRead,
    testing::Values(
        ReadCase{"profiles",
                 {u"remmina/web.remmina"_s, u"remmina/shell.remmina"_s, u"remmina/noname.remmina"_s,
                  u"remmina/noserver.remmina"_s, u"remmina/broken.remmina"_s},
                 {},
                 {u"华东 / 上海 / 一号机房"_s, u"  前端服务器 192.168.10.5:3390 张三/ 1280x720 0x12"_s,
                  u"Remmina"_s, u"  noname 10.0.0.7:3389 / -1x-1 0x60"_s,
                  u"skip 跳板机: SSH 连接不是远程桌面，未导入"_s, u"skip 空地址: 缺少服务器地址"_s,
                  u"skip broken.remmina: 文件中没有 [remmina] 连接设置"_s},
                 1},
        // A folder of profiles: each keeps its own group, files in name order.
        ReadCase{"folder",
                 {u"remmina"_s},
                 {},
                 {u"Remmina"_s, u"  noname 10.0.0.7:3389 / -1x-1 0x60"_s, u"华东 / 上海 / 一号机房"_s,
                  u"  前端服务器 192.168.10.5:3390 张三/ 1280x720 0x12"_s,
                  u"skip broken.remmina: 文件中没有 [remmina] 连接设置"_s, u"skip 空地址: 缺少服务器地址"_s,
                  u"skip 跳板机: SSH 连接不是远程桌面，未导入"_s},
                 1}));

INSTANTIATE_TEST_SUITE_P(
    Mremoteng, MigrateRead,
    testing::Values(
        // Default key: passwords come through, inherited ones too.
        ReadCase{"default key",
                 {u"mremoteng/confCons.xml"_s},
                 {},
                 {u"生产环境 / 数据库"_s, u"  主库 db1.corp:13389 CORP\\dba/库密码! 1366x768 0x13"_s,
                  u"  从库 db2.corp:3389 ops/父级密码 -1x-1 0x60"_s, u"mRemoteNG"_s,
                  u"  散户 10.9.9.9:65000 / -1x-1 0x60"_s, u"skip 终端: SSH2 连接不是远程桌面，未导入"_s,
                  u"skip 无地址: 缺少服务器地址"_s}},
        ReadCase{"custom master password",
                 {u"mremoteng/custom.xml"_s},
                 {},
                 {u"mRemoteNG"_s, u"  自定义 10.1.1.1:3389 u/ -1x-1 0x60"_s},
                 1},
        ReadCase{"custom master password given",
                 {u"mremoteng/custom.xml"_s},
                 u"主密码"_s,
                 {u"mRemoteNG"_s, u"  自定义 10.1.1.1:3389 u/p -1x-1 0x60"_s}},
        ReadCase{"before 2.6",
                 {u"mremoteng/old.xml"_s},
                 {},
                 {u"mRemoteNG"_s, u"  老版本 10.2.2.2:3389 old/ -1x-1 0x60"_s},
                 1},
        ReadCase{"fully encrypted, no password", {u"mremoteng/full.xml"_s}, {}, {}, 0, kEncrypted, true},
        ReadCase{"fully encrypted, wrong password",
                 {u"mremoteng/full.xml"_s},
                 u"错的"_s,
                 {},
                 0,
                 u"密码不正确，无法打开该文件。"_s,
                 true},
        ReadCase{"fully encrypted, right password",
                 {u"mremoteng/full.xml"_s},
                 u"整个文件"_s,
                 {u"加密的"_s, u"  机器 172.16.0.1:3390 root/内层 -1x-1 0x60"_s}},
        ReadCase{"broken",
                 {u"mremoteng/broken.xml"_s},
                 {},
                 {},
                 0,
                 u"文件内容不完整或已损坏（第 4 行），没有读到任何连接。"_s},
        ReadCase{
            "entities that expand a billion times", {u"mremoteng/bomb.xml"_s}, {}, {}, 0, kUnacceptedXml},
        // A million iterations per password: passwords are left out, the rest is read.
        ReadCase{"key count far too high",
                 {u"mremoteng/costly.xml"_s},
                 {},
                 {u"mRemoteNG"_s, u"  昂贵一 10.3.3.1:3389 a/ -1x-1 0x60"_s,
                  u"  昂贵二 10.3.3.2:3389 b/ -1x-1 0x60"_s},
                 1},
        ReadCase{"fully encrypted, key count far too high",
                 {u"mremoteng/costly-full.xml"_s},
                 {},
                 {},
                 0,
                 u"该文件要求的密钥计算次数（1000000 次）过大，为免长时间无响应，无法打开。"_s}));

INSTANTIATE_TEST_SUITE_P(
    Rdg, MigrateRead,
    testing::Values(
        ReadCase{"nested groups",
                 {u"rdg/servers.rdg"_s},
                 {},
                 {u"运维"_s, u"  10.8.0.1 10.8.0.1:3389 / -1x-1 0x60"_s, u"北京 / 亦庄"_s,
                  u"  网站一号 web1.bj:3391 BJ\\admin/ 1280x1024 0x12"_s,
                  u"skip 没有主机名: 缺少服务器地址"_s,
                  u"skip 全部网站: 智能分组按条件列出服务器，本身不是服务器，未导入"_s},
                 1},
        ReadCase{"older schema", {u"rdg/old.rdg"_s}, {}, {u"老机器"_s, u"  老一 old1:3392 / -1x-1 0x60"_s}},
        // Accounts set on the file and on groups reach the servers that
        // inherit them; a named profile gives its account.
        ReadCase{"inherited credentials",
                 {u"rdg/inherit.rdg"_s},
                 {},
                 {u"总部"_s, u"  hq1 hq1:3389 HQ\\rdadmin/ -1x-1 0x60"_s,
                  u"  hq2 hq2:3389 HQ\\rdadmin/ -1x-1 0x60"_s, u"分行"_s,
                  u"  br1 br1:3389 BR\\branchops/ -1x-1 0x60"_s, u"分行 / 网点"_s,
                  u"  br2 br2:3389 BR\\branchops/ -1x-1 0x60"_s, u"  br3 br3:3389 OPS\\opsuser/ -1x-1 0x60"_s,
                  u"  br4 br4:3389 own@corp.example/ -1x-1 0x60"_s},
                 1},
        ReadCase{"external entity", {u"rdg/entity.rdg"_s}, {}, {}, 0, kUnacceptedXml},
        ReadCase{"DTD", {u"rdg/dtd.rdg"_s}, {}, {}, 0, kUnacceptedXml},
        ReadCase{"broken",
                 {u"rdg/broken.rdg"_s},
                 {},
                 {},
                 0,
                 u"文件内容不完整或已损坏（第 2 行），没有读到任何服务器。"_s},
        ReadCase{"not RDCMan",
                 {u"rdg/other.rdg"_s},
                 {},
                 {},
                 0,
                 u"这不是远程桌面连接管理器（RDCMan）的 .rdg 文件。"_s},
        // Among several files a broken one is listed; the others still count.
        ReadCase{"several, one broken",
                 {u"rdg/old.rdg"_s, u"rdg/broken.rdg"_s},
                 {},
                 {u"老机器"_s, u"  老一 old1:3392 / -1x-1 0x60"_s,
                  u"skip broken.rdg: 文件内容不完整或已损坏（第 2 行），没有读到任何服务器。"_s}},
        ReadCase{"unknown type",
                 {u"rdp/../make_data.py"_s},
                 {},
                 {},
                 0,
                 u"不认识这种文件，请选择 .rdp、.remmina、.rdg 或 mRemoteNG 的 confCons.xml 文件。"_s}));

// The account typed for servers without one fills only what the file
// leaves open: user names read from it stay, the password is the typed one.
TEST(MigrateResult, TypedAccountFillsOnlyWhatIsMissing)
{
    MigrateResult result = MigrateFiles::Read({DataPath(u"rdg/inherit.rdg"_s)});
    ASSERT_EQ(result.ServerCount(), 6);
    result.groups.front().servers.front().account.clear();
    result.FillCredentials(u"HQ\\migrated"_s, u"键入的"_s);
    QStringList accounts;
    for (const MigratedGroup& group : result.groups) {
        for (const MigratedServer& server : group.servers)
            accounts << server.account + u'/' + server.password;
    }
    EXPECT_EQ(accounts, (QStringList{u"HQ\\migrated/键入的"_s, u"HQ\\rdadmin/键入的"_s,
                                     u"BR\\branchops/键入的"_s, u"BR\\branchops/键入的"_s,
                                     u"OPS\\opsuser/键入的"_s, u"own@corp.example/键入的"_s}));
}

// Nothing longer than its column reaches the store, as with the text import;
// a server without a name is named after its address.
TEST(MigrateResult, KeepsTheColumnBounds)
{
    struct Row
    {
        QString group;
        MigratedServer server;
        QStringList expected;
    };
    auto server = [](QString name, QString address, QString account, QString password) {
        MigratedServer s;
        s.name = std::move(name);
        s.address = std::move(address);
        s.account = std::move(account);
        s.password = std::move(password);
        return s;
    };
    const QString tooLong(261, u'名');
    const Row rows[] = {
        {u"g"_s,
         server({}, u"10.0.0.1"_s, u"a"_s, u"p"_s),
         {u"g"_s, u"  10.0.0.1 10.0.0.1:3389 a/p -1x-1 0x60"_s}},
        {u"g"_s,
         server(QString(260, u'名'), u"h"_s, {}, {}),
         {u"g"_s, u"  "_s + QString(260, u'名') + u" h:3389 / -1x-1 0x60"_s}},
        {u"g"_s,
         server(tooLong, u"h"_s, {}, {}),
         {u"skip "_s + tooLong.left(40) + u": 名称、地址、账号或密码过长"_s}},
        {tooLong, server(u"n"_s, u"h"_s, {}, {}), {u"skip n: 名称、地址、账号或密码过长"_s}},
        {u"g"_s, server(u"n"_s, QString(101, u'h'), {}, {}), {u"skip n: 名称、地址、账号或密码过长"_s}},
        {u"g"_s, server(u"n"_s, u"h"_s, QString(101, u'a'), {}), {u"skip n: 名称、地址、账号或密码过长"_s}},
        {u"g"_s, server(u"n"_s, u"h"_s, {}, QString(257, u'p')), {u"skip n: 名称、地址、账号或密码过长"_s}},
    };
    for (const Row& row : rows) {
        MigrateResult result;
        result.AddServer(row.group, row.server);
        EXPECT_EQ(Describe(result), row.expected);
    }
}

TEST(MigratePaths, AcceptsTheFormatsAndFolders)
{
    for (const QString& path : {DataPath(u"rdp/单机.rdp"_s), DataPath(u"rdg/old.rdg"_s),
                                DataPath(u"remmina"_s), u"/x/confCons.XML"_s, u"/x/a.Remmina"_s})
        EXPECT_TRUE(MigrateFiles::IsMigratePath(path)) << path.toStdString();
    for (const QString& path : {u"/x/list.txt"_s, u"/x/noext"_s})
        EXPECT_FALSE(MigrateFiles::IsMigratePath(path)) << path.toStdString();
}

// Addresses as the programs write them.
TEST(MigrateAddress, Splits)
{
    struct Row
    {
        QString text;
        QString host;
        int port;
    };
    for (const Row& row : {Row{u"host"_s, u"host"_s, 3389}, Row{u"host:5000"_s, u"host"_s, 5000},
                           Row{u"[::1]:2222"_s, u"::1"_s, 2222}, Row{u"fe80::2"_s, u"fe80::2"_s, 3389},
                           Row{u"host:0"_s, u"host"_s, 3389}, Row{u"host:70000"_s, u"host"_s, 3389},
                           Row{u"host:x"_s, u"host"_s, 3389}, Row{u" 主机 "_s, u"主机"_s, 3389}}) {
        QString host;
        std::int32_t port = 3389;
        SplitAddress(row.text, host, port);
        EXPECT_EQ(host, row.host) << row.text.toStdString();
        EXPECT_EQ(port, row.port) << row.text.toStdString();
    }
}

} // namespace
