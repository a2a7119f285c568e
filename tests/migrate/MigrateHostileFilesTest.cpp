// Files of other programs made to hang, exhaust or mislead the import: pipes
// and devices under a file's name, empty files, nesting that would run the
// readers out of stack, XML entities, key counts that would keep the import
// busy for minutes. Each gives its own problem and stores nothing.
#include "MigrateTestSupport.h"

#include "common/ForkedRun.h"
#include "migrate/MigrateFiles.h"
#include "migrate/MremotengCipher.h"
#include "migrate/MremotengReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Generous: a read that blocks never ends, one that runs out of stack dies.
constexpr int kChildTimeoutMs = 60000;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads `paths` in a child process: the problem of the result, or nothing
// when the read blocked or crashed.
std::optional<MigrateProblem> ProblemInChild(const QStringList& paths)
{
    const std::optional<int> code =
        RunInChild([&] { return static_cast<int>(MigrateFiles::Read(paths).problem); }, kChildTimeoutMs);
    if (!code)
        return std::nullopt;
    return static_cast<MigrateProblem>(*code);
}

QString Text(MigrateProblem problem)
{
    return MigrateProblemText(problem) + u'。';
}

QByteArray NestedMremoteng(int levels)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Connections Name=\"Connections\">\n";
    for (int i = 0; i < levels; ++i)
        xml += "<Node Name=\"g" + QByteArray::number(i) + "\" Type=\"Container\">";
    xml += "<Node Name=\"deep\" Type=\"Connection\" Protocol=\"RDP\" Hostname=\"10.4.4.4\"/>";
    for (int i = 0; i < levels; ++i)
        xml += "</Node>";
    return xml + "\n</Connections>\n";
}

QByteArray NestedRdg(int levels)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RDCMan schemaVersion=\"3\"><file>"
                     "<properties><name>f</name></properties>";
    for (int i = 0; i < levels; ++i)
        xml += "<group><properties><name>g" + QByteArray::number(i) + "</name></properties>";
    xml += "<server><properties><name>10.5.5.5</name></properties></server>";
    for (int i = 0; i < levels; ++i)
        xml += "</group>";
    return xml + "</file></RDCMan>\n";
}

} // namespace

// A pipe with the name of a connection file blocks an ordinary open until a
// writer comes; a device would be read for ever. Neither is a file to read.
TEST(MigrateHostileFiles, PipesAndDevicesAreRefusedWithoutBlocking)
{
    QTemporaryDir dir;
    QStringList paths;
    for (const QString& name : {u"confCons.xml"_s, u"servers.rdg"_s, u"web.rdp"_s, u"web.remmina"_s}) {
        const QString path = dir.filePath(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        paths << path;
    }
    const QString device = dir.filePath(u"zero.xml"_s);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device).constData()), 0);
    paths << device;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ProblemInChild({path}), MigrateProblem::NotAFile);
    }
    // Among other files the pipe is listed and the rest is read.
    const QStringList expected{u"老机器"_s, u"  老一 old1:3392 / -1x-1 0x60"_s,
                               u"skip confCons.xml: "_s + Text(MigrateProblem::NotAFile)};
    const std::optional<int> several = RunInChild(
        [&] {
            return Describe(MigrateFiles::Read({paths.first(), DataPath(u"rdg/old.rdg"_s)})) == expected ? 0
                                                                                                         : 1;
        },
        kChildTimeoutMs);
    EXPECT_EQ(several, 0);
}

// An empty file says so, in every format, instead of "not recognised"; so
// does a file too large to be a connection file.
TEST(MigrateHostileFiles, EmptyAndOversizedFilesSaySo)
{
    struct Row
    {
        QString name;
        QByteArray bytes;
        qint64 size; // made sparse to this size when not 0
        MigrateProblem problem;
    };
    const Row rows[] = {
        {u"empty.rdp"_s, {}, 0, MigrateProblem::Empty},
        {u"bom.rdp"_s, QByteArrayLiteral("\xFF\xFE\r\0\n\0"), 0, MigrateProblem::Empty},
        {u"empty.remmina"_s, "\n\n", 0, MigrateProblem::Empty},
        {u"empty.rdg"_s, {}, 0, MigrateProblem::Empty},
        {u"confCons.xml"_s, " \r\n\t", 0, MigrateProblem::Empty},
        {u"huge.xml"_s, {}, 65 * 1024 * 1024, MigrateProblem::TooLarge},
        {u"huge.rdp"_s, {}, 2 * 1024 * 1024, MigrateProblem::TooLarge},
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const QString path = dir.filePath(row.name);
        ASSERT_TRUE(WriteFile(path, row.bytes));
        if (row.size > 0) {
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), row.size), 0);
        }
        const MigrateResult result = MigrateFiles::Read({path});
        EXPECT_EQ(result.problem, row.problem);
        EXPECT_EQ(result.error, Text(row.problem));
        EXPECT_TRUE(result.groups.empty());
    }
    EXPECT_EQ(Text(MigrateProblem::Empty), u"文件是空的，没有任何内容。"_s);
}

// Thousands of nested containers or groups would run the readers out of
// stack (and copy the group path per level); past the bound the file is
// refused whole. Within it, deep groups are read as usual.
TEST(MigrateHostileFiles, DeepNestingIsRefusedWhole)
{
    struct Row
    {
        const char* title;
        QString name;
        QByteArray bytes;
        MigrateProblem problem;
        int servers;
    };
    const Row rows[] = {
        {"30,000 mRemoteNG containers", u"confCons.xml"_s, NestedMremoteng(30000), MigrateProblem::TooDeep,
         0},
        {"20,000 RDCMan groups", u"deep.rdg"_s, NestedRdg(20000), MigrateProblem::TooDeep, 0},
        {"RDCMan groups just past the bound", u"edge.rdg"_s, NestedRdg(60), MigrateProblem::TooDeep, 0},
        {"20 mRemoteNG containers", u"fine.xml"_s, NestedMremoteng(20), MigrateProblem::None, 1},
        {"20 RDCMan groups", u"fine.rdg"_s, NestedRdg(20), MigrateProblem::None, 1},
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const QString path = dir.filePath(row.name);
        ASSERT_TRUE(WriteFile(path, row.bytes));
        // Read in a child: on a fault the stack runs out.
        const std::optional<int> code = RunInChild(
            [&] {
                const MigrateResult result = MigrateFiles::Read({path});
                if (result.problem != row.problem)
                    return 1;
                if (row.problem != MigrateProblem::None)
                    return result.error == Text(row.problem) && result.groups.empty() &&
                                   result.skipped.empty()
                               ? 0
                               : 2;
                const QString& group = result.groups.front().name;
                return result.ServerCount() == row.servers && group.startsWith(u"g0 / g1 / g2"_s) &&
                               group.endsWith(u"g18 / g19"_s)
                           ? 0
                           : 3;
            },
            kChildTimeoutMs);
        EXPECT_EQ(code, 0);
    }
}

TEST(MigrateHostileFiles, DtdsAndEntitiesAreRefused)
{
    for (const QString& name : {u"rdg/entity.rdg"_s, u"rdg/dtd.rdg"_s, u"mremoteng/bomb.xml"_s}) {
        SCOPED_TRACE(name.toStdString());
        const MigrateResult result = MigrateFiles::Read({DataPath(name)});
        EXPECT_EQ(result.problem, MigrateProblem::UnacceptedXml);
        EXPECT_TRUE(result.groups.empty());
    }
    // Inside a fully encrypted file too.
    const QByteArray salt(16, '\x07');
    const QByteArray body = mremoteng::Encrypt(
        "<!DOCTYPE x [<!ENTITY e \"10.1.1.1\">]><Node Name=\"&e;\" Type=\"Connection\" Protocol=\"RDP\""
        " Hostname=\"&e;\"/>",
        u"mR3m"_s, salt, salt);
    const QByteArray file = "<Connections Name=\"Connections\" BlockCipherMode=\"GCM\" KdfIterations=\"1000\""
                            " FullFileEncryption=\"true\" ConfVersion=\"2.6\">" +
                            body + "</Connections>";
    const MigrateResult inner = MremotengReader::ReadBytes(file);
    EXPECT_NE(inner.problem, MigrateProblem::None);
    EXPECT_TRUE(inner.groups.empty());
}

// One key per salt in a read: a file whose passwords share a salt costs one
// derivation, not one per password. The work of one read is bounded too.
TEST(MigrateHostileFiles, KeysAreDerivedOncePerSaltAndWithinABudget)
{
    const QByteArray salt(16, '\x2a');
    auto fileWith = [&](int servers, bool sharedSalt) {
        QByteArray xml = "<Connections Name=\"Connections\" BlockCipherMode=\"GCM\" KdfIterations=\"1000\""
                         " FullFileEncryption=\"false\" Protected=\"" +
                         mremoteng::Encrypt("ThisIsNotProtected", u"mR3m"_s, salt, QByteArray(16, 'n')) +
                         "\" ConfVersion=\"2.6\">\n";
        for (int i = 0; i < servers; ++i) {
            QByteArray own = salt;
            if (!sharedSalt)
                own[0] = static_cast<char>(i + 1);
            xml +=
                "<Node Name=\"s" + QByteArray::number(i) +
                "\" Type=\"Connection\" Protocol=\"RDP\" Hostname=\"10.0.0.1\" Username=\"u\" Password=\"" +
                mremoteng::Encrypt("pw" + QByteArray::number(i), u"mR3m"_s, own, QByteArray(16, char(i))) +
                "\"/>\n";
        }
        return xml + "</Connections>\n";
    };
    {
        mremoteng::KeyCache keys;
        const MigrateResult result = MremotengReader::ReadBytes(fileWith(200, true), {}, keys);
        ASSERT_EQ(result.ServerCount(), 200);
        EXPECT_EQ(result.groups.front().servers.back().password, u"pw199"_s);
        EXPECT_EQ(keys.Derivations(), 1);
    }
    {
        // Room for the check of the file and two passwords.
        mremoteng::KeyCache keys(3000);
        const MigrateResult result = MremotengReader::ReadBytes(fileWith(5, false), {}, keys);
        ASSERT_EQ(result.ServerCount(), 5);
        EXPECT_EQ(keys.Derivations(), 3);
        EXPECT_TRUE(keys.Exhausted());
        QStringList passwords;
        for (const MigratedServer& server : result.groups.front().servers)
            passwords << server.password;
        EXPECT_EQ(passwords, (QStringList{u"pw0"_s, u"pw1"_s, {}, {}, {}}));
        EXPECT_EQ(result.notes, QStringList{u"文件中的密码太多，解开它们耗时过长，其余的密码没有导入。"_s});
    }
}

// The dialog reads off the UI thread: readers share nothing between reads,
// so reads on several threads at once give what one read alone gives.
TEST(MigrateHostileFiles, ReadsOnSeveralThreadsAtOnceAgree)
{
    const QStringList paths{DataPath(u"mremoteng/confCons.xml"_s), DataPath(u"rdg/inherit.rdg"_s),
                            DataPath(u"rdp/机房甲"_s), DataPath(u"remmina"_s)};
    const QStringList expected = Describe(MigrateFiles::Read(paths));
    ASSERT_GT(expected.size(), 10);
    std::vector<QStringList> seen(4);
    std::vector<std::thread> threads;
    for (QStringList& lines : seen)
        threads.emplace_back([&paths, &lines] {
            for (int i = 0; i < 5; ++i)
                lines = Describe(MigrateFiles::Read(paths));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& lines : seen)
        EXPECT_EQ(lines, expected);
}
