// The control against peers that misbehave without any RDP server: one that
// accepts the connection and then says nothing, and a name server that never
// answers (in a network namespace of its own, which needs root).

#include "rdpclient/CMsTscAx.h"
#include "rdpclient/CSessionReaper.h"
#include "rdpclient/RdpDisconnectReason.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace rdpclient;

namespace {

void Report(const char* what, qint64 ms)
{
    std::printf("[ measured ] %s: %lld ms\n", what, static_cast<long long>(ms));
}

struct Control
{
    explicit Control(const QString& server, int port) : control(std::make_unique<CMsTscAx>())
    {
        control->put_Server(server);
        control->put_UserName(QStringLiteral("user"));
        control->get_AdvancedSettings()->put_ClearTextPassword(QStringLiteral("password"));
        control->get_AdvancedSettings()->PutProperty(QStringLiteral("RDPPort"), port);
        control->SetDataFolder(data.path());
        QObject::connect(control.get(), &CMsTscAx::ControlEvent, [this](int id, const QVariantList& args) {
            if (id == RdpDispId::Disconnected) {
                reason = args.value(0).toInt();
            }
        });
    }
    QTemporaryDir data;
    std::unique_ptr<CMsTscAx> control;
    int reason = -1;
};

} // namespace

TEST(ConnectTimeout, TheDefaultLeavesSlowLinksTimeAndStaysUnderAMinute)
{
    EXPECT_EQ(RdpConnectionSettings().connectTimeoutMs, 20000);
}

TEST(ConnectTimeout, AServerThatAcceptsAndSaysNothingEndsTheAttempt)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            accepted.emplace_back(socket); // held open, never answered
        }
    });

    Control c(QStringLiteral("127.0.0.1"), silent.serverPort());
    c.control->SetConnectTimeout(1000);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(c.control->Connect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.reason >= 0; }, 15000)) << "still connecting";
    Report("silent server, 1 s time-out: disconnected", timer.elapsed());
    EXPECT_EQ(c.reason, DisconnectReason::ConnectTimedOut);
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_FALSE(accepted.empty()) << "the probe and FreeRDP reached the listener";
    EXPECT_EQ(c.control->get_Connected(), RdpConnectedState::NotConnected);
}

namespace {

// Inside `unshare -m -n`: loopback up, the resolver pointed at a UDP socket
// on 127.0.0.1:53 that holds every query unanswered until AnswerAll().
class SilentNameServer
{
public:
    // options: the resolver's, e.g. how long it waits for an answer.
    explicit SilentNameServer(const QByteArray& options)
    {
        if (QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}) != 0) {
            return;
        }
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return;
        }
        QFile conf(m_folder.filePath(QStringLiteral("resolv.conf")));
        if (!conf.open(QIODevice::WriteOnly) ||
            conf.write("nameserver 127.0.0.1\noptions " + options + "\n") < 0) {
            return;
        }
        conf.close();
        m_ready = ::mount(QFile::encodeName(conf.fileName()).constData(), "/etc/resolv.conf", nullptr,
                          MS_BIND, nullptr) == 0;
    }
    ~SilentNameServer()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool Ready() const { return m_ready; }
    // A query has arrived: the lookup is under way.
    bool Asked() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Answers every query waiting so far with "no such name", which ends
    // the lookups at once.
    void AnswerAll()
    {
        for (;;) {
            unsigned char packet[512];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t size = ::recvfrom(m_fd, packet, sizeof(packet), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) {
                return;
            }
            if (size < 12) {
                continue;
            }
            packet[2] |= 0x80; // a response
            packet[3] = 0x83;  // recursion available, NXDOMAIN
            ::sendto(m_fd, packet, size_t(size), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

private:
    QTemporaryDir m_folder;
    int m_fd = -1;
    bool m_ready = false;
};

constexpr const char* kInNamespaces = "DESKLOOM_IN_NETNS";

// Runs the current test again in a child process with private mount and
// network namespaces and checks that it passed there; skips where those
// cannot be made.
void RunInOwnNamespaces()
{
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"),
                                              {"-m", "-n", "--", "ip", "link", "set", "lo", "up"}) != 0) {
        GTEST_SKIP() << "no private mount and network namespace here (needs root, unshare and ip)";
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInNamespaces), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// A lookup that waits 30 s for each of five tries: left to itself it hangs
// for minutes, so nothing the test sees can come from its end.
constexpr const char* kSlowResolver = "timeout:30 attempts:5";

// Ends the abandoned session threads by answering their lookups.
bool ReaperDrained(SilentNameServer& nameServer)
{
    return QTest::qWaitFor(
        [&] {
            nameServer.AnswerAll();
            return CSessionReaper::Instance().Pending() == 0;
        },
        60000);
}

// Starts connecting to a name only the silent name server is asked about;
// true once its lookup has reached it.
bool LookupStarted(CMsTscAx& control, const SilentNameServer& nameServer)
{
    return control.Connect() && QTest::qWaitFor([&] { return nameServer.Asked(); }, 10000);
}

const QString kUnknownHost = QStringLiteral("rdp.deskloom-test.invalid");

} // namespace

TEST(NameLookup, ClosingWhileTheNameServerIsSilentDoesNotWaitForIt)
{
    if (!qEnvironmentVariableIsSet(kInNamespaces)) {
        RunInOwnNamespaces();
        return;
    }

    SilentNameServer nameServer(kSlowResolver);
    ASSERT_TRUE(nameServer.Ready());
    auto c = std::make_unique<Control>(kUnknownHost, 3389);
    ASSERT_TRUE(LookupStarted(*c->control, nameServer)) << "no lookup reached the name server";

    QElapsedTimer timer;
    timer.start();
    c.reset(); // what closing the tab does
    Report("closed while the name lookup hangs", timer.elapsed());
    // The lookup is still unanswered: closing did not wait for it.
    EXPECT_EQ(CSessionReaper::Instance().Pending(), 1u);

    EXPECT_TRUE(ReaperDrained(nameServer));
    Report("the abandoned session thread ended", timer.elapsed());
}

TEST(NameLookup, AHangingLookupEndsWithTheConnectTimeout)
{
    if (!qEnvironmentVariableIsSet(kInNamespaces)) {
        RunInOwnNamespaces();
        return;
    }

    SilentNameServer nameServer(kSlowResolver);
    ASSERT_TRUE(nameServer.Ready());
    {
        Control c(kUnknownHost, 3389);
        c.control->SetConnectTimeout(1000);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(LookupStarted(*c.control, nameServer)) << "no lookup reached the name server";
        // The ceiling is far below the lookup's own end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.reason >= 0; }, 60000)) << "still connecting";
        Report("hanging name lookup, 1 s time-out: disconnected", timer.elapsed());
        EXPECT_EQ(c.reason, DisconnectReason::ConnectTimedOut);
        EXPECT_EQ(c.control->get_Connected(), RdpConnectedState::NotConnected);
        // The control takes the next connection while the old lookup hangs.
        c.reason = -1;
        EXPECT_TRUE(c.control->Connect());
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.reason >= 0; }, 60000)) << "still connecting";
        EXPECT_EQ(c.reason, DisconnectReason::ConnectTimedOut);
    }
    EXPECT_TRUE(ReaperDrained(nameServer));
}
