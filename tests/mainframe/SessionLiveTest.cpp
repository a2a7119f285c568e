// Session tabs of the real main window against the loopback test servers
// that scripts/test-server starts (FreeRDP's shadow server with NLA, and
// xrdp). Without their variables every test skips.
#include "SessionFixture.h"

#include "common/LiveServers.h"
#include "common/ProcessThreads.h"
#include "common/Wait.h"
#include "common/XKeyState.h"
#include "rdp/CFullDlg.h"
#include "rdp/CToolbarWnd.h"
#include "rdpclient/CMsTscAx.h"
#include "rdpclient/CRdpSession.h"
#include "rdpclient/CSessionReaper.h"
#include "toolkit/SMenu.h"
#include "toolkit/SModalAnswers.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace toolkit;
using testcommon::WaitFor;

namespace {

constexpr int kConnectMs = 60000;

using testcommon::LiveServer;
using testcommon::ServerFromEnv;

// Forwards loopback connections to the server until Cut() drops them all,
// which the client sees as the server going away mid-session.
class CuttableProxy
{
public:
    explicit CuttableProxy(const LiveServer& target) : m_target(target)
    {
        m_listener.listen(QHostAddress::LocalHost);
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                upstream->connectToHost(m_target.host, quint16(m_target.port));
                QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                    if (upstream->state() == QAbstractSocket::ConnectedState)
                        upstream->write(client->readAll());
                });
                QObject::connect(upstream, &QTcpSocket::connected, client,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [client, upstream] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                 &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, upstream,
                                 &QTcpSocket::disconnectFromHost);
            }
        });
    }
    int Port() const { return m_listener.serverPort(); }
    void Cut()
    {
        m_listener.close();
        for (QTcpSocket* s : m_listener.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            s->abort();
    }

private:
    LiveServer m_target;
    QTcpServer m_listener;
};

// With DESKLOOM_SHOT_DIR set, keeps a picture of the window for a person to look at.
void Shot(QWidget& window, const char* name)
{
    const QString dir = qEnvironmentVariable("DESKLOOM_SHOT_DIR");
    if (!dir.isEmpty())
        window.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class SessionLive : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SModalAnswers::Clear();
        ClearToasts();
    }

    // Trusts the test server's certificate for the data folder of this run.
    static void TrustCertificate() { SModalAnswers::Push(IDYES); }

    static bool WaitState(SessionFixture& fx, std::int64_t id, std::int32_t state, int ms = kConnectMs)
    {
        return WaitFor([&] { return fx.Key(id) && fx.Server(id).sessionState == state; }, ms);
    }
};

} // namespace

TEST_F(SessionLive, ConnectDisconnectReconnectAndCloseOnTheShadowServer)
{
    const std::optional<LiveServer> target = ServerFromEnv("SHADOW");
    if (!target)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("影子"), target->host, target->port,
                                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                                         target->user, target->password);
    CMainFrameWnd& wnd = fx.Open();
    TrustCertificate();

    // The tree's double click.
    wnd.OpenSession(fx.Key(id), 0);
    EXPECT_EQ(fx.Server(id).sessionState, SessionConnecting);
    EXPECT_TRUE(fx.Shown("wnd_conning_", id));
    EXPECT_FALSE(fx.Shown("rdp_", id));
    EXPECT_EQ(fx.Element("text_conning_", id)->GetWindowText(), QStringLiteral("远程桌面连接中，请稍候..."));
    Shot(wnd, "session-connecting");

    ASSERT_TRUE(WaitState(fx, id, SessionConnected))
        << fx.Element("text_disconn_", id)->GetWindowText().toStdString();
    EXPECT_TRUE(fx.Shown("rdp_", id));
    EXPECT_FALSE(fx.Shown("wnd_conning_", id));
    EXPECT_FALSE(fx.Shown("wnd_disconn_", id));
    EXPECT_EQ(fx.Image(id), 1);
    EXPECT_EQ(fx.Server(id).rdpCtrl->AxClient()->get_Connected(), rdpclient::RdpConnectedState::Connected);
    SessionFixture::Pump(1000);
    Shot(wnd, "session-connected");
    // A fixed size needs no fitting: full screen is allowed at once.
    EXPECT_EQ(fx.Server(id).displayFitted, 1);

    // Disconnect (33): the page shows why and keeps its tab.
    wnd.OnCommandNotify(cmd::kDisconnect);
    ASSERT_TRUE(WaitState(fx, id, SessionDisconnected));
    EXPECT_TRUE(fx.Shown("wnd_disconn_", id));
    EXPECT_FALSE(fx.Shown("rdp_", id));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^  远程桌面连接已断开\\(\\d+\\)$"))
                    .match(fx.Element("text_disconn_", id)->GetWindowText())
                    .hasMatch())
        << fx.Element("text_disconn_", id)->GetWindowText().toStdString();
    EXPECT_EQ(fx.Image(id), 2);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
    Shot(wnd, "session-disconnected");

    // The reconnect button.
    Click(&wnd, qPrintable(QStringLiteral("btn_conn_%1").arg(id)));
    EXPECT_TRUE(fx.Shown("wnd_conning_", id));
    ASSERT_TRUE(WaitState(fx, id, SessionConnected));
    EXPECT_EQ(fx.Image(id), 1);

    // Reconnect (32) on a live session: it drops and comes back by itself.
    wnd.OnCommandNotify(cmd::kReconnect);
    EXPECT_TRUE(fx.Shown("wnd_conning_", id));
    ASSERT_TRUE(WaitFor(
        [&] { return fx.Server(id).sessionState == SessionConnected && fx.Shown("rdp_", id); }, kConnectMs));

    // The tab's close button ends the session and the tab.
    fx.Tabs().CloseTab(0);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 0);
    EXPECT_EQ(fx.Pages().GetItemCount(), 0);
    EXPECT_EQ(fx.Server(id).sessionState, SessionNone);
    EXPECT_EQ(fx.Image(id), 2);
    SessionFixture::Pump(200);
}

TEST_F(SessionLive, CommandTwentyTwoConnectsAndThenClosesTheTabAfterTheDisconnect)
{
    const std::optional<LiveServer> target = ServerFromEnv("SHADOW");
    if (!target)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    SessionFixture fx;
    const std::int64_t other = fx.AddServer(QStringLiteral("旁边"), QStringLiteral(" "), 3389);
    const std::int64_t id = fx.AddServer(QStringLiteral("影子"), target->host, target->port,
                                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                                         target->user, target->password);
    CMainFrameWnd& wnd = fx.Open();
    wnd.OpenSession(fx.Key(other), 0);

    // The menu takes its answer first, the certificate question comes later.
    SModalAnswers::Push(cmd::kConnectServer);
    TrustCertificate();
    wnd.OnTreeContextMenu(fx.Key(id));
    ASSERT_TRUE(WaitState(fx, id, SessionConnected));
    ASSERT_EQ(fx.Tabs().GetTabCount(), 2);
    EXPECT_EQ(fx.Tabs().GetCurSel(), 1);

    SModalAnswers::Push(cmd::kConnectServer);
    wnd.OnTreeContextMenu(fx.Key(id));
    // Not at once: the tab goes when the disconnection is reported.
    EXPECT_EQ(fx.Server(id).sessionState, SessionDisconnecting);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 2);
    ASSERT_TRUE(WaitState(fx, id, SessionNone));
    EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
    EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("旁边"));
    EXPECT_EQ(fx.Tabs().GetCurSel(), 0);
    EXPECT_EQ(fx.Image(id), 2);
}

TEST_F(SessionLive, ADroppedServerShowsTheReasonAndKeepsTheTab)
{
    const std::optional<LiveServer> target = ServerFromEnv("SHADOW");
    if (!target)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    CuttableProxy proxy(*target);
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("会掉线"), QStringLiteral("127.0.0.1"), proxy.Port(),
                                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                                         target->user, target->password);
    CMainFrameWnd& wnd = fx.Open();
    TrustCertificate();
    wnd.OpenSession(fx.Key(id), 0);
    ASSERT_TRUE(WaitState(fx, id, SessionConnected));

    proxy.Cut();
    ASSERT_TRUE(WaitState(fx, id, SessionDisconnected));
    const QString text = fx.Element("text_disconn_", id)->GetWindowText();
    const auto match = QRegularExpression(QStringLiteral("^  远程桌面连接已断开\\((\\d+)\\)$")).match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_NE(match.captured(1).toInt(), 0) << "a dropped connection has a reason";
    EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
    EXPECT_EQ(fx.Image(id), 2);
}

TEST_F(SessionLive, AdaptiveResolutionFollowsTheSessionAreaOnXrdpOnceAMoveEnds)
{
    const std::optional<LiveServer> target = ServerFromEnv("XRDP");
    if (!target)
        GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("xrdp"), target->host, target->port,
                                         ServerConfig::kImported, target->user, target->password);
    CMainFrameWnd& wnd = fx.Open({1200, 800});
    TrustCertificate();
    wnd.OpenSession(fx.Key(id), 0);
    ASSERT_TRUE(WaitState(fx, id, SessionConnected));
    // In device pixels: on a HiDPI screen the remote desktop has the
    // physical resolution of the session area (a ctest run scales 2×).
    const auto area = [&] {
        const QWidget* page = fx.Pages().Widget();
        return page->size() * page->devicePixelRatio();
    };
    const auto remote = [&] {
        return fx.Server(id).rdpCtrl->AxClient()->RemoteDesktopSize();
    };
    // Remote desktops have even widths: an odd session area loses its last column.
    const auto even = [](QSize size) {
        return QSize(size.width() & ~1, size.height());
    };
    // Connected at the size of the session area; fitted once the display channel is up.
    EXPECT_EQ(remote(), even(area()));
    ASSERT_TRUE(WaitFor([&] { return fx.Server(id).displayFitted == 1; }, kConnectMs));

    // A window resize: nothing is sent while it runs, the final size once it ends.
    SendMessage(wnd.GetHwnd(), WM_ENTERSIZEMOVE);
    const int cxBefore = fx.Server(id).rdpCtrl->cx;
    for (int w = 1180; w >= 1000; w -= 30) {
        wnd.resize(w, 800 - (1200 - w) / 4);
        SessionFixture::Pump(20);
        EXPECT_EQ(fx.Server(id).rdpCtrl->cx, cxBefore) << "sent during the resize";
    }
    SendMessage(wnd.GetHwnd(), WM_EXITSIZEMOVE);
    // At once when the display channel is up; otherwise when it reports
    // itself ready (the status-changed report fits the session again).
    EXPECT_TRUE(WaitFor([&] { return QSize(fx.Server(id).rdpCtrl->cx, fx.Server(id).rdpCtrl->cy) == area(); },
                        20000));
    ASSERT_TRUE(WaitFor([&] { return remote() == even(area()); }, 20000))
        << remote().width() << "x" << remote().height() << " vs " << area().width() << "x" << area().height();

    // A splitter drag: the same, through its enter/exit events.
    auto* splitter = wnd.FindChildByName(QStringLiteral("sc_pane"));
    ASSERT_NE(splitter, nullptr);
    SEvent enter = splitter->MakeEvent(evt::kSplitPaneMovedEnter);
    splitter->FireEvent(enter);
    const QSize during = QSize(fx.Server(id).rdpCtrl->cx, fx.Server(id).rdpCtrl->cy);
    wnd.resize(1100, 700);
    SessionFixture::Pump(50);
    EXPECT_EQ(QSize(fx.Server(id).rdpCtrl->cx, fx.Server(id).rdpCtrl->cy), during);
    SEvent exit = splitter->MakeEvent(evt::kSplitPaneMovedExit);
    splitter->FireEvent(exit);
    ASSERT_TRUE(WaitFor([&] { return remote() == even(area()); }, 20000));
    EXPECT_EQ(fx.Server(id).sessionState, SessionConnected);
}

TEST_F(SessionLive, FixedResolutionWithEachScalingMode)
{
    // xrdp gives the session the size asked for (a shadow server shows its own screen's).
    const std::optional<LiveServer> target = ServerFromEnv("XRDP");
    if (!target)
        GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
    struct Case
    {
        const char* what;
        std::int64_t scaling;
        int smartSizingOff;
    };
    const Case cases[] = {
        {"proportional", ServerConfig::kScaleProportional, 0},
        {"tile", ServerConfig::kScaleTile, 0},
        {"actual size", ServerConfig::kScaleActualSize, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture fx;
        const std::int64_t id =
            fx.AddServer(QStringLiteral("固定"), target->host, target->port,
                         ServerConfig::kCustomResolution | c.scaling, target->user, target->password);
        CMainFrameWnd& wnd = fx.Open();
        TrustCertificate();
        wnd.OpenSession(fx.Key(id), 0);
        ASSERT_TRUE(WaitState(fx, id, SessionConnected));
        SRdpCtrl* rdp = fx.Server(id).rdpCtrl;
        EXPECT_EQ(rdp->smartSizingOff, c.smartSizingOff);
        EXPECT_EQ(QSize(rdp->cx, rdp->cy), QSize(1024, 768));
        EXPECT_EQ(rdp->AxClient()->RemoteDesktopSize(), QSize(1024, 768));
        // Proportional scaling keeps the aspect inside the page.
        if (c.scaling == ServerConfig::kScaleProportional)
            EXPECT_EQ(rdp->FitSize(), QSize(1024, 768));
        else
            EXPECT_EQ(rdp->FitSize(), QSize(0, 0));
        fx.Tabs().CloseTab(0);
        SessionFixture::Pump(100);
    }
}

TEST_F(SessionLive, FullScreenLendsTheControlAndGetsItBackEveryWayItEnds)
{
    const std::optional<LiveServer> target = ServerFromEnv("SHADOW");
    if (!target)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("全屏"), target->host, target->port,
                                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                                         target->user, target->password);
    const std::int64_t otherGroup = fx.AddGroup(QStringLiteral("另一组"));
    CMainFrameWnd& wnd = fx.Open();
    TrustCertificate();
    wnd.OpenSession(fx.Key(id), 0);
    ASSERT_TRUE(WaitState(fx, id, SessionConnected));
    SRdpCtrl* rdp = fx.Server(id).rdpCtrl;
    QWidget* control = rdp->ControlWindow();
    ASSERT_NE(control, nullptr);
    // The tray menu offers "exit full screen" only while a session is full screen.
    const int trayItems = wnd.MakeTrayMenu()->GetMenuItemCount();

    enum class Way
    {
        ToolbarButton,
        TrayCommand,
        Disconnect
    };
    for (const Way way : {Way::ToolbarButton, Way::TrayCommand, Way::Disconnect}) {
        SCOPED_TRACE(int(way));
        bool shownFullScreen = false;
        SModalAnswers::Push([&](SHostWnd* dlg) {
            // Inside the running full-screen window.
            // (The shadow server keeps its own screen size, so the desktop
            // size itself cannot follow the monitor here.)
            EXPECT_EQ(control->parentWidget(), dlg);
            EXPECT_TRUE(wnd.IsFullScreenShown());
            EXPECT_EQ(fx.Server(id).inFullScreen, 1);
            EXPECT_EQ(fx.Server(id).fullScreenWnd, dlg->GetHwnd());
            EXPECT_TRUE(rdp->HasExplicitSize());
            shownFullScreen = control->parentWidget() == dlg && wnd.IsFullScreenShown();
            EXPECT_EQ(wnd.MakeTrayMenu()->GetMenuItemCount(), trayItems + 1);
            switch (way) {
            case Way::ToolbarButton:
                if (auto* full = dynamic_cast<CFullDlg*>(dlg)) {
                    // The server moves to another group meanwhile: its key
                    // changes and the full-screen window learns the new one.
                    EXPECT_TRUE(
                        wnd.MoveServerToGroup(fx.Server(id), cmd::kMoveToGroupBase + int(otherGroup)));
                    EXPECT_EQ(full->Driver().Key(), fx.Key(id));
                    EXPECT_TRUE(wnd.IsFullScreenShown());
                    Click(full->Toolbar(), "ibtn_close");
                }
                break;
            case Way::TrayCommand:
                SendMessage(wnd.GetHwnd(), WM_COMMAND, cmd::kFullExit, 0);
                break;
            case Way::Disconnect:
                wnd.OnCommandNotify(cmd::kDisconnect);
                break;
            }
            return -1;
        });
        wnd.OnCommandNotify(cmd::kFullScreen);
        EXPECT_TRUE(shownFullScreen);
        EXPECT_EQ(control->parentWidget(), rdp);
        EXPECT_FALSE(wnd.IsFullScreenShown());
        EXPECT_EQ(fx.Server(id).inFullScreen, 0);
        EXPECT_EQ(fx.Server(id).fullScreenWnd, 0u);
        EXPECT_FALSE(rdp->HasExplicitSize());
        if (way != Way::Disconnect) {
            EXPECT_EQ(fx.Server(id).sessionState, SessionConnected);
            EXPECT_EQ(QSize(rdp->cx, rdp->cy), QSize(1024, 768));
        }
    }
    ASSERT_TRUE(WaitState(fx, id, SessionDisconnected));
    EXPECT_EQ(control->parentWidget(), rdp);
    EXPECT_TRUE(fx.Shown("wnd_disconn_", id));
}

TEST_F(SessionLive, TheMainWindowClosesWithLiveSessions)
{
    const std::optional<LiveServer> shadow = ServerFromEnv("SHADOW");
    const std::optional<LiveServer> xrdp = ServerFromEnv("XRDP");
    if (!shadow || !xrdp)
        GTEST_SKIP() << "no test servers (scripts/test-server)";
    SessionFixture fx;
    const std::int64_t a = fx.AddServer(QStringLiteral("影子"), shadow->host, shadow->port,
                                        ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                                        shadow->user, shadow->password);
    const std::int64_t b = fx.AddServer(QStringLiteral("xrdp"), xrdp->host, xrdp->port,
                                        ServerConfig::kImported, xrdp->user, xrdp->password);
    CMainFrameWnd& wnd = fx.Open();
    TrustCertificate();
    wnd.OpenSession(fx.Key(a), 0);
    ASSERT_TRUE(WaitState(fx, a, SessionConnected));
    TrustCertificate();
    wnd.OpenSession(fx.Key(b), 0);
    ASSERT_TRUE(WaitState(fx, b, SessionConnected));
    Shot(wnd, "two-sessions");
    const auto sessionThreads = [] {
        return testcommon::ThreadsNamed(rdpclient::CRdpSession::kSessionThreadName);
    };
    EXPECT_GE(sessionThreads(), 2);
    // The window goes while both sessions run: no report reaches the driver
    // afterwards (the sanitizer would see it) and no session thread is left.
    fx.CloseWindow();
    EXPECT_TRUE(
        WaitFor([&] { return sessionThreads() == 0 && rdpclient::CSessionReaper::Instance().Pending() == 0; },
                kConnectMs))
        << sessionThreads() << " session threads left";
}

namespace {

// The shadow server types what it receives into its own X display, where
// the test reads which keys are down.
struct ShadowKeys
{
    std::optional<LiveServer> server = testcommon::ServerFromEnv("SHADOW");
    testcommon::XKeyState remote{qgetenv("DESKLOOM_SHADOW_DISPLAY")};

    QColor background{QStringLiteral("#") + qEnvironmentVariable("DESKLOOM_SHADOW_BACKGROUND")};

    bool Usable() const { return server && remote.IsOpen() && background.isValid(); }
    // The session shows the server's desktop: from here on it takes input
    // (the server may drop keys that come before its first picture).
    bool WaitPicture(SessionFixture& fx, std::int64_t id) const
    {
        return testcommon::WaitFor([&] {
            const QImage frame = fx.Server(id).rdpCtrl->AxClient()->GrabFrame();
            return !frame.isNull() && frame.pixelColor(frame.width() / 2, frame.height() / 2) == background;
        });
    }
    // The server as `name` in the tree of the opened main window, its
    // certificate trusted.
    std::int64_t Open(SessionFixture& fx, const QString& name) const
    {
        const std::int64_t id =
            fx.AddServer(name, server->host, server->port,
                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional, server->user,
                         server->password);
        fx.Open();
        SModalAnswers::Push(IDYES);
        return id;
    }
};

// The server's line in the tree, in the window's coordinates.
QPoint ServerInTree(CMainFrameWnd& wnd, const QString& name)
{
    STreeCtrl& tree = *wnd.Tree();
    const QList<QTreeWidgetItem*> found = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return {};
    tree.scrollToItem(found.first());
    return tree.viewport()->mapTo(&wnd, tree.visualItemRect(found.first()).center());
}

// Through the window system, as the user clicks: presses and releases, of
// which Qt makes the double click itself.
void DoubleClickServer(CMainFrameWnd& wnd, const QString& name)
{
    QTest::mouseDClick(wnd.windowHandle(), Qt::LeftButton, {}, ServerInTree(wnd, name));
}

void ClickServer(CMainFrameWnd& wnd, const QString& name)
{
    QTest::mouseClick(wnd.windowHandle(), Qt::LeftButton, {}, ServerInTree(wnd, name));
}

// A key as the X server reports it (with its key code), delivered where Qt
// delivers keys: to the focus widget of the active window.
void TypeKey(QWidget& window, QEvent::Type type, int key, unsigned x11KeyCode)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent event(type, key, Qt::NoModifier, x11KeyCode, 0, 0);
    QApplication::sendEvent(target, &event);
}

bool ActivateWindow(QWidget& window)
{
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Types a key (down and up) into whatever has the keyboard; true when the
// server's display saw it go down and up again.
bool KeyReachesServer(QWidget& window, const testcommon::XKeyState& remote, int key, unsigned x11KeyCode)
{
    TypeKey(window, QEvent::KeyPress, key, x11KeyCode);
    const bool down = testcommon::WaitFor([&] { return remote.Down(x11KeyCode); });
    TypeKey(window, QEvent::KeyRelease, key, x11KeyCode);
    return down && testcommon::WaitFor([&] { return !remote.Down(x11KeyCode); });
}

} // namespace

// Double-click a server, wait for its picture, type: the keys reach the
// server without a click into the picture. A click on the tree takes the
// keyboard back, and opening the live session again gives it to the session.
TEST_F(SessionLive, AnOpenedSessionTakesTheKeyboardWithoutAClick)
{
    ShadowKeys shadow;
    if (!shadow.Usable())
        GTEST_SKIP() << "no shadow test server or its display (scripts/test-server)";
    SessionFixture fx;
    const QString name = QStringLiteral("影子键盘");
    const std::int64_t id = shadow.Open(fx, name);
    CMainFrameWnd& wnd = fx.Wnd();
    ASSERT_TRUE(ActivateWindow(wnd));
    ASSERT_FALSE(ServerInTree(wnd, name).isNull()) << "the server is not in the tree";

    DoubleClickServer(wnd, name);
    ASSERT_TRUE(WaitState(fx, id, SessionConnected)) << "the session never connected";
    ASSERT_TRUE(shadow.WaitPicture(fx, id)) << "the session never showed its desktop";
    // The certificate question's window was active meanwhile; the window
    // manager gives the main window back the activation it had.
    ASSERT_TRUE(ActivateWindow(wnd));
    QWidget* view = fx.Server(id).rdpCtrl->ControlWindow();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(KeyReachesServer(wnd, shadow.remote, Qt::Key_A, testcommon::xkey::kA))
        << "the key never reached the server";

    ClickServer(wnd, name);
    EXPECT_TRUE(wnd.Tree()->hasFocus());
    // The live session's tab again, from the tree.
    DoubleClickServer(wnd, name);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
}

// Alt held in the session while the keyboard goes elsewhere (Alt+Tab to
// another window, a click on the tree) is let go of on the server, where
// every later key would otherwise arrive with Alt.
TEST_F(SessionLive, KeysHeldInTheSessionAreReleasedWhenItLosesTheKeyboard)
{
    ShadowKeys shadow;
    if (!shadow.Usable())
        GTEST_SKIP() << "no shadow test server or its display (scripts/test-server)";
    SessionFixture fx;
    const QString name = QStringLiteral("影子按键");
    const std::int64_t id = shadow.Open(fx, name);
    CMainFrameWnd& wnd = fx.Wnd();
    ASSERT_TRUE(ActivateWindow(wnd));
    wnd.OpenSession(fx.Key(id), 0);
    ASSERT_TRUE(WaitState(fx, id, SessionConnected)) << "the session never connected";
    ASSERT_TRUE(shadow.WaitPicture(fx, id)) << "the session never showed its desktop";
    ASSERT_TRUE(ActivateWindow(wnd)); // after the certificate question
    QWidget* view = fx.Server(id).rdpCtrl->ControlWindow();
    const auto altDown = [&] {
        return shadow.remote.Down(testcommon::xkey::kAltLeft);
    };
    // Another window of the desktop, shown now: showing it can activate it.
    QWidget other;
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(ActivateWindow(wnd));
    ASSERT_TRUE(KeyReachesServer(wnd, shadow.remote, Qt::Key_A, testcommon::xkey::kA))
        << "the session takes no keys";

    const struct
    {
        const char* name;
        std::function<void()> leave;
    } rows[] = {
        {"a click on the tree",
         [&] {
             ClickServer(wnd, name);
         }},
        {"another window",
         [&] {
             ActivateWindow(other);
         }},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(ActivateWindow(wnd)) << row.name;
        view->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(view->hasFocus()) << row.name;
        TypeKey(wnd, QEvent::KeyPress, Qt::Key_Alt, testcommon::xkey::kAltLeft);
        ASSERT_TRUE(testcommon::WaitFor(altDown)) << row.name << ": Alt never reached the server";
        row.leave();
        EXPECT_FALSE(view->hasFocus()) << row.name;
        EXPECT_TRUE(testcommon::WaitFor([&] { return !altDown(); })) << row.name << ": Alt stays down";
        // The user lets go of Alt elsewhere.
        TypeKey(wnd, QEvent::KeyRelease, Qt::Key_Alt, testcommon::xkey::kAltLeft);
    }
}
