// The control against peers that misbehave without any RDP server: one that
// accepts the connection and then says nothing.

#include "rdpclient/CMsTscAx.h"
#include "rdpclient/RdpDisconnectReason.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace rdpclient;

namespace {

bool WaitFor(const std::function<bool()>& condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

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
    ASSERT_TRUE(WaitFor([&] { return c.reason >= 0; }, 15000)) << "still connecting";
    Report("silent server, 1 s time-out: disconnected", timer.elapsed());
    EXPECT_EQ(c.reason, DisconnectReason::ConnectTimedOut);
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_FALSE(accepted.empty()) << "the probe and FreeRDP reached the listener";
    EXPECT_EQ(c.control->get_Connected(), RdpConnectedState::NotConnected);
}
