// The remote-desktop element against the loopback test servers that
// scripts/test-server starts (FreeRDP's shadow server with NLA, and xrdp).
// Without their variables every test skips.

#include "RdpTestDoubles.h"

#include "common/RdpElementSetup.h"
#include "rdp/CRdpCertificateAsker.h"
#include "rdp/RdpElements.h"
#include "rdp/SRdpCtrl.h"
#include "rdpclient/RdpDisconnectReason.h"
#include "toolkit/SApplication.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SXmlLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using rdpclient::RdpConnectedState::Connected;
using rdpclient::RdpConnectedState::NotConnected;

// The key the element is wired with; every owner call checked below carries it back.
constexpr std::uint64_t kKey = 0xC0FFEE;

using testcommon::AcceptOnce;
using testcommon::LiveServer;
using testcommon::ServerFromEnv;
using testcommon::WireLiveElement;

class RdpElementLive : public ::testing::Test
{
protected:
    // Each test gets a fresh application with the remote-desktop element types registered, so the
    // XML in Element can create an rdpctrl.
    void SetUp() override
    {
        app = std::make_unique<toolkit::SApplication>();
        RegisterRdpElements(*app);
    }
    void TearDown() override
    {
        // The host window is released before the application it was created under.
        host.reset();
        app.reset();
    }

    // An element in a host window, set up the way the session tabs do it.
    SRdpCtrl* Element(const LiveServer& server)
    {
        // The element fills the host and starts hidden. WireLiveElement ties it to the recording
        // owner, the server's details, the accepting question handler and this test's data folder.
        host = std::make_unique<toolkit::SHostWnd>();
        EXPECT_TRUE(host->CreateFromXml(
            QStringLiteral("<SOUI name=\"host\" size=\"1100,820\"><root><rdpctrl name=\"rdp\" size=\"-2,-2\" "
                           "colorBkgnd=\"#1E1E1E\" display=\"0\" visible=\"0\"/></root></SOUI>")));
        auto* rdp =
            dynamic_cast<SRdpCtrl*>(toolkit::SXmlLoader::FindByNameQuiet(host.get(), QStringLiteral("rdp")));
        if (!rdp) {
            // A failed lookup returns null, so each test's ASSERT_NE stops there.
            return nullptr;
        }
        WireLiveElement(*rdp, owner, kKey, server, questions, data.path());
        host->show();
        return rdp;
    }

    std::unique_ptr<toolkit::SApplication> app;
    std::unique_ptr<toolkit::SHostWnd> host;
    QTemporaryDir data;
    AcceptOnce questions;
    RecordingOwner owner;
};

} // namespace

TEST_F(RdpElementLive, ConnectsAndDisconnects)
{
    const std::optional<LiveServer> server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    SRdpCtrl* rdp = Element(*server);
    ASSERT_NE(rdp, nullptr);
    // A return of 1 only means the attempt started. Waiting for either connected or disconnected
    // lets a failed connection end the wait at once instead of timing out.
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("connected") > 0 || owner.Count("disconnected") > 0; }));
    ASSERT_EQ(owner.Names(), "connecting,connected");
    EXPECT_EQ(owner.calls[0].key, kKey);
    EXPECT_EQ(owner.calls[1].key, kKey);
    EXPECT_EQ(rdp->AxClient()->get_Connected(), Connected);
    // A first connection with a fresh data folder raised exactly one question, which AcceptOnce
    // answered.
    EXPECT_EQ(questions.asked, 1);

    rdp->SetVisible(true);
    // Disconnect(1) hides the element at once, before the session has ended. The owner then hears
    // before and disconnected, with closeRequested 1 and a local-by-user reason.
    rdp->Disconnect(1);
    EXPECT_FALSE(rdp->IsVisible());
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Names(), "connecting,connected,before,disconnected");
    const RecordingOwner::Call* end = owner.Last("disconnected");
    EXPECT_EQ(end->key, kKey);
    EXPECT_EQ(end->closeRequested, 1);
    EXPECT_EQ(end->reason, rdpclient::DisconnectReason::LocalByUser);
    EXPECT_EQ(rdp->AxClient()->get_Connected(), NotConnected);
}

// The real question for a certificate seen for the first time: a user who
// just presses Enter refuses the server, nothing is sent past the question,
// and nothing is remembered.
TEST_F(RdpElementLive, EnterAtAnUnknownCertificateRefusesTheServer)
{
    const std::optional<LiveServer> server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    SRdpCtrl* rdp = Element(*server);
    ASSERT_NE(rdp, nullptr);
    CRdpCertificateAsker asker;
    rdp->SetQuestionHandler(&asker);
    QString asked;
    QTimer poll;
    // Every 20 ms this looks for a modal message box, reads its text, and presses Return on
    // whatever has focus there. The check that asked is empty keeps it from pressing a second
    // time.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = dynamic_cast<toolkit::SHostWnd*>(QApplication::activeModalWidget());
        toolkit::SElement* text = box ? box->FindChildByName(QStringLiteral("msgtext")) : nullptr;
        if (text && asked.isEmpty()) {
            asked = text->GetWindowText();
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(focus, &enter);
        }
    });
    poll.start(20);
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_TRUE(asked.contains(server->host)) << asked.toStdString();
    EXPECT_EQ(owner.Count("connected"), 0) << owner.Names();
    EXPECT_EQ(owner.Last("disconnected")->reason, rdpclient::DisconnectReason::SecurityError);
    // The known-hosts file may not exist when nothing was stored; if it does exist, the server's
    // port must not appear in it.
    QFile hosts(data.filePath(QStringLiteral("freerdp/known_hosts2")));
    if (hosts.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(hosts.readAll().contains(QString::number(server->port).toUtf8()));
    }
}

TEST_F(RdpElementLive, WrongPasswordIsReported)
{
    const std::optional<LiveServer> server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    SRdpCtrl* rdp = Element(*server);
    ASSERT_NE(rdp, nullptr);
    // A spoiled password must end without a connection: closeRequested 0 and a reason that is
    // neither zero nor local-by-user.
    rdp->pwd += QStringLiteral("-wrong");
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Count("connected"), 0);
    const RecordingOwner::Call* end = owner.Last("disconnected");
    EXPECT_EQ(end->closeRequested, 0);
    EXPECT_NE(end->reason, 0);
    EXPECT_NE(end->reason, rdpclient::DisconnectReason::LocalByUser);
}

TEST_F(RdpElementLive, ReconnectsThroughThePendingFlag)
{
    const std::optional<LiveServer> server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    SRdpCtrl* rdp = Element(*server);
    ASSERT_NE(rdp, nullptr);
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("connected") > 0 || owner.Count("disconnected") > 0; }));
    ASSERT_EQ(owner.Count("connected"), 1) << owner.Names();
    rdpclient::CMsTscAx* control = rdp->AxClient();

    // The owner's reconnect: flag it, then end the session through the
    // control itself. The owner hears the new connection, not the end.
    owner.calls.clear();
    // Setting the flag first turns the control's own disconnect into a reconnect, and the element
    // clears the flag once the new session is up.
    rdp->dispatch.reconnectPending = 1;
    ASSERT_TRUE(control->Disconnect());
    ASSERT_TRUE(WaitFor([&] { return owner.Count("connected") > 0 || owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Names(), "connecting,connected");
    EXPECT_EQ(rdp->dispatch.reconnectPending, 0);
    EXPECT_EQ(control->get_Connected(), Connected);

    // Disconnect(0) still reports local-by-user, only with closeRequested 0.
    rdp->Disconnect(0);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Names(), "connecting,connected,before,disconnected");
    EXPECT_EQ(owner.Last("disconnected")->reason, rdpclient::DisconnectReason::LocalByUser);
    EXPECT_EQ(owner.Last("disconnected")->closeRequested, 0);
}

TEST_F(RdpElementLive, ResizesALiveSession)
{
    const std::optional<LiveServer> server = ServerFromEnv("XRDP");
    if (!server) {
        GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
    }
    SRdpCtrl* rdp = Element(*server);
    ASSERT_NE(rdp, nullptr);
    ASSERT_EQ(rdp->Connect(0), 1);
    // The display channel's readiness comes as the status report.
    ASSERT_TRUE(WaitFor([&] { return owner.Count("status") > 0 || owner.Count("disconnected") > 0; },
                        kSessionStartLimitMs));
    ASSERT_EQ(owner.Names(), "connecting,connected,status");
    rdpclient::CMsTscAx* control = rdp->AxClient();

    // 2 comes back for 1024x768 at the start and again for 1280x800 once that size is in effect. 1
    // means a new size was accepted and stored in cx and cy, and 0 means it was refused. The
    // remote desktop follows an accepted size only later, hence the wait.
    EXPECT_EQ(rdp->UpdateDesktopSize(1024, 768), 2);
    ASSERT_EQ(rdp->UpdateDesktopSize(1280, 800), 1);
    EXPECT_EQ(rdp->cx, 1280);
    EXPECT_EQ(rdp->cy, 800);
    EXPECT_TRUE(WaitFor([&] { return control->RemoteDesktopSize() == QSize(1280, 800); }))
        << control->RemoteDesktopSize().width() << "x" << control->RemoteDesktopSize().height();
    EXPECT_EQ(rdp->UpdateDesktopSize(1280, 800), 2);
    // Refused sizes leave the element's size alone.
    EXPECT_EQ(rdp->UpdateDesktopSize(0, 0), 0);
    EXPECT_EQ(rdp->cx, 1280);
    EXPECT_EQ(control->get_Connected(), Connected);

    rdp->Disconnect(0);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Last("disconnected")->reason, rdpclient::DisconnectReason::LocalByUser);
}
