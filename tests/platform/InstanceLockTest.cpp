#include "platform/InstanceLock.h"

#include "common/TempFolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::FolderHash;
using platform::InstanceLock;
using platform::InstanceMutexName;

// Reference values from the xxhsum command-line tool (XXH64, seed 0).
TEST(InstanceName, HashesTheLowByteOfEveryCodeUnit)
{
    EXPECT_EQ(FolderHash(u"/opt/deskloom"), 0x6b250ccc838e7eeeULL);
    EXPECT_EQ(InstanceMutexName(u"/opt/deskloom"),
              QStringLiteral("Global\\QX_PORTICO_6B250CCC838E7EEE_MUTEX"));
    // U+4E2D and U+002D share their low byte, so both folders share a name.
    EXPECT_EQ(FolderHash(u"/opt/\u4E2D"), 0x20522f5fe036dadfULL);
    EXPECT_EQ(FolderHash(u"/opt/-"), FolderHash(u"/opt/\u4E2D"));
    EXPECT_NE(FolderHash(u"/opt/a"), FolderHash(u"/opt/b"));
    // Upper-case hex without leading zeros.
    const QRegularExpression form(QStringLiteral("^Global\\\\QX_PORTICO_[1-9A-F][0-9A-F]*_MUTEX$"));
    for (const char16_t* folder : {u"/", u"/a", u"/work/main/build"})
        EXPECT_TRUE(form.match(InstanceMutexName(folder)).hasMatch());
}

namespace {

// One probe process: prints "owner" and then "activated" for every request,
// or asks the owner to come forward and ends with 0.
class Probe
{
public:
    explicit Probe(const QString& folder) : Probe(QStringList{folder}) {}
    explicit Probe(const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(INSTANCE_PROBE));
        m_process.setArguments(arguments);
        m_process.start();
    }
    // A probe running as uid 65534 against the names of this test's user.
    static QStringList AsNobody(const QString& mode, const QString& folder, const QStringList& more = {})
    {
        return QStringList{QStringLiteral("--as-nobody"), mode, folder, QString::number(::getuid())} + more;
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The next line of output; empty at the end or after the time is up.
    QByteArray NextLine(int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() ||
                !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        m_lines.append(m_process.readLine().trimmed());
        return m_lines.back();
    }
    bool WaitForLine(const QByteArray& line, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QByteArray next = NextLine(static_cast<int>(deadline.remainingTime()));
            if (next == line)
                return true;
            if (next.isEmpty() && m_process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    // The first line, read to the end of the process.
    QByteArray Result()
    {
        m_process.waitForFinished(30000);
        return m_process.readAllStandardOutput().split('\n').front().trimmed();
    }
    // Every line read so far.
    const QList<QByteArray>& Lines() const { return m_lines; }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// Resident memory of a process in KiB.
long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

std::unique_ptr<QLocalSocket> ConnectToOwner(const QString& folder)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket->connectToServer(InstanceLock::SocketName(InstanceMutexName(folder), ::getuid(), 0));
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// Whether the owner closed the connection (reads past whatever it sent).
bool ClosedByOwner(const QLocalSocket& socket)
{
    char byte = 0;
    ssize_t n = 0;
    while ((n = ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

TEST(InstanceLock, OneInstancePerFolderWithRealProcesses)
{
    TempFolder dir;
    const QString folderA = dir.File("a"), folderB = dir.File("b");

    Probe first(folderA);
    ASSERT_TRUE(first.WaitForLine("owner"));

    // A second start in the same folder asks the first to come forward and ends with 0.
    Probe second(folderA);
    ASSERT_TRUE(second.Process().waitForFinished(20000));
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(second.Process().readAllStandardOutput().contains("forwarded"));
    EXPECT_TRUE(first.WaitForLine("activated"));

    // Another folder runs side by side.
    Probe other(folderB);
    EXPECT_TRUE(other.WaitForLine("owner"));

    // A first instance killed outright never blocks the next start.
    ::kill(static_cast<pid_t>(first.Process().processId()), SIGKILL);
    first.Process().waitForFinished();
    Probe third(folderA);
    EXPECT_TRUE(third.WaitForLine("owner"));
}

// Another user who binds the folder's name first does not stop this user's
// start: it takes a fallback name, and a second start still finds it there.
// With every name taken the folder is still this start's alone: it cannot
// be brought forward, but a second start ends all the same.
TEST(InstanceLock, NameTakenByAnotherUser)
{
    TempFolder dir;
    const QString folderA = dir.File("a"), folderB = dir.File("b");
    Probe squatter(Probe::AsNobody(QStringLiteral("squat"), folderA, {QStringLiteral("1")}));
    const QByteArray ready = squatter.NextLine();
    if (ready == "skip")
        GTEST_SKIP() << "cannot run as uid 65534 here";
    ASSERT_EQ(ready, QByteArray("squatting"));

    Probe first(folderA);
    ASSERT_TRUE(first.WaitForLine("owner fallback"));
    Probe second(folderA);
    EXPECT_EQ(second.Result(), QByteArray("forwarded"));
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(first.WaitForLine("activated"));

    Probe everywhere(Probe::AsNobody(QStringLiteral("squat"), folderB, {QStringLiteral("all")}));
    ASSERT_EQ(everywhere.NextLine(), QByteArray("squatting"));
    Probe unreachable(folderB);
    ASSERT_TRUE(unreachable.WaitForLine("owner unreachable"));
    Probe again(folderB);
    EXPECT_EQ(again.Result(), QByteArray("not-forwarded"));
    EXPECT_EQ(again.Process().exitCode(), 0);
}

// Another user's connection is closed unanswered and activates nothing; a
// flood of them leaves the owner serving its own user.
TEST(InstanceLock, OtherUsersAreNotHeard)
{
    TempFolder dir;
    const QString folder = dir.File("a");
    Probe owner(folder);
    ASSERT_TRUE(owner.WaitForLine("owner"));

    Probe intruder(Probe::AsNobody(QStringLiteral("activate"), folder));
    const QByteArray heard = intruder.Result();
    if (heard == "skip")
        GTEST_SKIP() << "cannot run as uid 65534 here";
    EXPECT_EQ(heard, QByteArray("closed"));

    Probe flood(Probe::AsNobody(QStringLiteral("flood"), folder, {QStringLiteral("200")}));
    EXPECT_EQ(flood.Result(), QByteArray("closed=200"));

    Probe second(folder);
    EXPECT_EQ(second.Result(), QByteArray("forwarded"));
    ASSERT_TRUE(owner.WaitForLine("activated"));
    EXPECT_EQ(owner.Lines().count("activated"), 1);
}

// Even this user's connections are bounded: a line without end is cut off
// after a few bytes, connections beyond a handful are closed, idle ones time
// out, and the owner keeps answering.
TEST(InstanceLock, ConnectionsAreBounded)
{
    TempFolder dir;
    const QString folder = dir.File("a");
    Probe owner(folder);
    ASSERT_TRUE(owner.WaitForLine("owner"));
    const qint64 pid = owner.Process().processId();
    const long before = ResidentKiB(pid);

    // 32 MiB without a line feed: the owner closes before taking it all.
    std::unique_ptr<QLocalSocket> endless = ConnectToOwner(folder);
    ASSERT_TRUE(endless);
    const QByteArray chunk(64 * 1024, 'x');
    qint64 sent = 0;
    bool refused = false;
    // Sends what the socket takes each time, until it is refused or all is sent.
    (void)QTest::qWaitFor(
        [&] {
            ssize_t n = 0;
            while ((n = ::send(static_cast<int>(endless->socketDescriptor()), chunk.constData(),
                               static_cast<size_t>(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT)) > 0)
                sent += n;
            refused = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            return refused || sent >= 32 * 1024 * 1024;
        },
        20000);
    EXPECT_TRUE(refused) << sent << " bytes taken";
    EXPECT_LT(ResidentKiB(pid) - before, 8 * 1024);

    // Many idle connections: all but a handful are closed at once, the rest
    // when their time is up.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 40; ++i) {
        if (std::unique_ptr<QLocalSocket> socket = ConnectToOwner(folder))
            idle.push_back(std::move(socket));
    }
    ASSERT_EQ(idle.size(), 40u);
    const auto closedCount = [&idle] {
        int closed = 0;
        for (const auto& socket : idle)
            closed += ClosedByOwner(*socket) ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedCount() >= 40 - InstanceLock::kMaxOpen; }, 5000))
        << closedCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedCount() == 40; }, InstanceLock::kIdleMs + 15000))
        << closedCount();

    Probe second(folder);
    EXPECT_EQ(second.Result(), QByteArray("forwarded"));
    EXPECT_TRUE(owner.WaitForLine("activated"));
}
