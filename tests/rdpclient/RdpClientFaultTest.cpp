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
// on 127.0.0.1:53 that reads nothing and answers nothing.
class SilentNameServer
{
public:
    SilentNameServer()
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
        // One try of three seconds keeps the background thread's wait short;
        // the window must not see any of it either way.
        if (!conf.open(QIODevice::WriteOnly) ||
            conf.write("nameserver 127.0.0.1\noptions timeout:3 attempts:1\n") < 0) {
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
    bool Ready() const { return m_ready; }
    // A query has arrived: the lookup is under way.
    bool Asked() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    QTemporaryDir m_folder;
    int m_fd = -1;
    bool m_ready = false;
};

} // namespace

TEST(NameLookup, ClosingWhileTheNameServerIsSilentDoesNotWaitForIt)
{
    if (!qEnvironmentVariableIsSet("DESKLOOM_IN_NETNS")) {
        if (::geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"),
                                                  {"-m", "-n", "--", "ip", "link", "set", "lo", "up"}) != 0) {
            GTEST_SKIP() << "no private mount and network namespace here (needs root, unshare and ip)";
        }
        // The test itself runs again in namespaces of its own.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESKLOOM_IN_NETNS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("--"),
             QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=NameLookup.ClosingWhileTheNameServerIsSilentDoesNotWaitForIt")});
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }

    SilentNameServer nameServer;
    ASSERT_TRUE(nameServer.Ready());
    auto c = std::make_unique<Control>(QStringLiteral("rdp.deskloom-test.invalid"), 3389);
    ASSERT_TRUE(c->control->Connect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameServer.Asked(); }, 10000))
        << "no lookup reached the name server";

    QElapsedTimer timer;
    timer.start();
    c.reset(); // what closing the tab does
    const qint64 closeMs = timer.elapsed();
    Report("closed while the name lookup hangs", closeMs);
    EXPECT_LT(closeMs, 1000);

    // The session thread ends by itself once the lookup gives up.
    EXPECT_TRUE(QTest::qWaitFor([] { return CSessionReaper::Instance().Pending() == 0; }, 30000));
    Report("the abandoned session thread ended", timer.elapsed());
}
