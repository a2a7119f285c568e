// Session tabs of the main window without a remote-desktop server: the page
// built for each server, the refusals that end on the disconnected panel,
// the selection when tabs close, the commands on sessions that are not
// connected, and servers that accept a connection but never answer.
#include "SessionFixture.h"

#include "common/Wait.h"

#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

using namespace toolkit;
using testcommon::WaitFor;

namespace {

const QString kConnectFailed = QStringLiteral("连接服务器失败，请重试！");

// Accepts connections and never sends a byte.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_sockets.push_back(s);
        });
    }
    int Port() const { return m_server.serverPort(); }
    int Accepted() const { return static_cast<int>(m_sockets.size()); }
    // Connections the client has not closed yet.
    int StillOpen() const
    {
        int open = 0;
        for (QTcpSocket* s : m_sockets)
            open += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return open;
    }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_sockets; // owned by m_server
};

// Threads of the process, less Qt's shared pool: painting a large picture
// scaled hands stripes of it to pool threads, which then idle for 30 s.
int ThreadCount()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            continue;
        ++count;
    }
    return count;
}

class SessionTabs : public ::testing::Test
{
protected:
    void TearDown() override { ClearToasts(); }
};

} // namespace

TEST_F(SessionTabs, EachServerGetsItsOwnPageEvenWithTheSameName)
{
    SessionFixture fx;
    const std::int64_t a = fx.AddServer(QStringLiteral("同名"), QStringLiteral(" "), 3389);
    const std::int64_t b = fx.AddServer(QStringLiteral("同名"), QStringLiteral(" "), 3389);
    CMainFrameWnd& wnd = fx.Open();

    wnd.OpenSession(fx.Key(a), 0);
    wnd.OpenSession(fx.Key(b), 0);
    ASSERT_EQ(fx.Tabs().GetTabCount(), 2);
    ASSERT_EQ(fx.Pages().GetItemCount(), 2);
    for (const std::int64_t id : {a, b}) {
        for (const char* prefix :
             {"rdp_", "wnd_conning_", "text_conning_", "wnd_disconn_", "btn_conn_", "text_disconn_"})
            EXPECT_NE(fx.Element(prefix, id), nullptr) << prefix << id;
        EXPECT_NE(wnd.Servers().at(fx.Key(id)).rdpCtrl, nullptr);
    }
    EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("同名"));
    EXPECT_EQ(fx.Tabs().GetTabData(fx.Tabs().TabAt(1)), fx.Key(b));
    // The session area is shown from the first tab on.
    EXPECT_EQ(wnd.FindChildByName2<STabCtrl>(QStringLiteral("tab_right"))->GetCurSel(), 1);
}

// A saved password that no key at hand opens is asked for at connect; what
// is typed serves that connect only, and no connect is tried without it.
TEST_F(SessionTabs, SealedPasswordIsAskedForAtConnectAndNotSaved)
{
    const QString sealed = QStringLiteral("$dk1$AAAAAAAAAAAAAAAAft3GrcJD8dnIC6KPCm6ewl2NxJa6HiTq");
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "cancelled");
        SessionFixture fx;
        const std::int64_t id =
            fx.AddServer(QStringLiteral("密封"), QStringLiteral(" "), 3389,
                         ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
                         QStringLiteral("user"), sealed);
        std::vector<QString> askedFor;
        CMainFrameWnd& wnd = fx.Open({1200, 800}, [&](MainFrameContext& context) {
            context.askCredentials = [&](QWidget*,
                                         const tagServerItem& server) -> std::optional<TypedCredentials> {
                askedFor.push_back(server.name);
                if (!typed)
                    return std::nullopt;
                return TypedCredentials{QStringLiteral("not asked"), QStringLiteral("typed password")};
            };
        });
        wnd.OpenSession(fx.Key(id), 0);
        ASSERT_EQ(askedFor, std::vector<QString>{QStringLiteral("密封")});
        const tagServerItem& server = fx.Server(id);
        if (typed) {
            ASSERT_NE(server.rdpCtrl, nullptr);
            EXPECT_EQ(server.rdpCtrl->user, QStringLiteral("user")); // the account opened: not asked
            EXPECT_EQ(server.rdpCtrl->pwd, QStringLiteral("typed password"));
        } else {
            EXPECT_TRUE(fx.Shown("wnd_disconn_", id));
        }
        EXPECT_EQ(server.password, sealed);
        const auto [ok, saved] = fx.Ui().App().Database()->SelectServers();
        ASSERT_TRUE(ok);
        EXPECT_EQ(saved.at(0).password, sealed);
    }
}

TEST_F(SessionTabs, ThePageTemplateFollowsTheServersSize)
{
    tagServerItem server;
    server.id = 42;
    server.width = 1280;
    server.height = 720;
    server.config = ServerConfig::kCustomResolution | ServerConfig::kScaleProportional;
    const QString fixed = CMainFrameDriver::SessionPageXml(server);
    EXPECT_TRUE(fixed.contains(QStringLiteral("name=\"rdp_42\"")));
    EXPECT_TRUE(fixed.contains(QStringLiteral("clsWidth=\"1280\" clsHeight=\"720\"")));
    EXPECT_TRUE(fixed.contains(QStringLiteral("name=\"btn_conn_42\"")));

    server.config = ServerConfig::kImported;
    EXPECT_TRUE(
        CMainFrameDriver::SessionPageXml(server).contains(QStringLiteral("clsWidth=\"0\" clsHeight=\"0\"")));
}

TEST_F(SessionTabs, RefusedConnectionsEndOnTheDisconnectedPanelWithReasonZero)
{
    struct Case
    {
        const char* what;
        QString ip;
        int port;
        bool toast; // the driver refuses itself (no attempt) and says so
    };
    const Case cases[] = {
        {"blank address", QStringLiteral(" "), 3389, false},
        {"port the control refuses", QStringLiteral("127.0.0.1"), 0, false},
        {"port above 65535", QStringLiteral("127.0.0.1"), 70000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture fx;
        const std::int64_t id = fx.AddServer(QStringLiteral("拒绝"), c.ip, c.port);
        CMainFrameWnd& wnd = fx.Open();
        wnd.OpenSession(fx.Key(id), 0);
        const tagServerItem& server = wnd.Servers().at(fx.Key(id));
        EXPECT_EQ(server.sessionState, SessionDisconnected);
        EXPECT_TRUE(fx.Shown("wnd_disconn_", id));
        EXPECT_FALSE(fx.Shown("wnd_conning_", id));
        EXPECT_FALSE(fx.Shown("rdp_", id));
        EXPECT_EQ(fx.Element("text_disconn_", id)->GetWindowText(),
                  QStringLiteral("  远程桌面连接已断开(0)"));
        EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
        EXPECT_EQ(fx.Image(id), 2);
    }
}

TEST_F(SessionTabs, AnEmptyAddressIsRefusedWithTheMessage)
{
    SessionFixture fx;
    // Stored without an address (an old or hand-edited database).
    const std::int64_t id = fx.AddServer(QStringLiteral("无地址"), QString(), 3389);
    CMainFrameWnd& wnd = fx.Open();
    wnd.OpenSession(fx.Key(id), 0);
    EXPECT_TRUE(VisibleToasts().contains(kConnectFailed));
    EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionDisconnected);
    EXPECT_EQ(fx.Element("text_disconn_", id)->GetWindowText(), QStringLiteral("  远程桌面连接已断开(0)"));

    // The reconnect button tries again, with the same outcome.
    ClearToasts();
    Click(&wnd, qPrintable(QStringLiteral("btn_conn_%1").arg(id)));
    EXPECT_TRUE(VisibleToasts().contains(kConnectFailed));
    EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionDisconnected);
}

TEST_F(SessionTabs, AutomaticSizeWithACollapsedSessionAreaIsRefused)
{
    SessionFixture fx;
    const std::int64_t id =
        fx.AddServer(QStringLiteral("自适应"), QStringLiteral("127.0.0.1"), 3389, ServerConfig::kImported);
    CMainFrameWnd& wnd = fx.Open();
    auto* pages = wnd.FindChildByName2<STabCtrl>(QStringLiteral("tab_rdpdesk"));
    pages->Widget()->setFixedHeight(0);
    wnd.OpenSession(fx.Key(id), 0);
    EXPECT_TRUE(VisibleToasts().contains(kConnectFailed));
    EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionDisconnected);
}

TEST_F(SessionTabs, OpeningAnOpenServerOnlySelectsItsTab)
{
    SessionFixture fx;
    const std::int64_t a = fx.AddServer(QStringLiteral("甲"), QStringLiteral(" "), 3389);
    const std::int64_t b = fx.AddServer(QStringLiteral("乙"), QStringLiteral(" "), 3389);
    CMainFrameWnd& wnd = fx.Open();
    wnd.OpenSession(fx.Key(a), 0);
    wnd.OpenSession(fx.Key(b), 0);
    fx.Tabs().SetCurSel(1);

    ClearToasts();
    wnd.OpenSession(fx.Key(a), 0); // shows the disconnected panel: no new attempt
    EXPECT_EQ(fx.Tabs().GetTabCount(), 2);
    EXPECT_EQ(fx.Tabs().GetCurSel(), 0);
    EXPECT_EQ(fx.Pages().GetCurSel(), 0);
    EXPECT_TRUE(VisibleToasts().isEmpty());
    EXPECT_EQ(wnd.Servers().at(fx.Key(a)).sessionState, SessionDisconnected);

    // A key that is not a server does nothing.
    wnd.OpenSession(wnd.Groups().begin()->first, 0);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 2);
}

TEST_F(SessionTabs, ClosingATabSelectsTheNextOneOrThePreviousWhenLast)
{
    struct Case
    {
        const char* what;
        int tabs;
        int selected;
        int closing;
        int expectedSelection; // after the close; -1 none
        const char* expectedTitle;
    };
    const Case cases[] = {
        {"last of three", 3, 2, 2, 1, "服务器1"},
        {"middle of three", 3, 0, 1, 1, "服务器2"},
        {"first of three", 3, 1, 0, 0, "服务器1"},
        {"only tab", 1, 0, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture fx;
        std::vector<std::int64_t> ids;
        for (int i = 0; i < c.tabs; ++i)
            ids.push_back(fx.AddServer(QStringLiteral("服务器%1").arg(i), QStringLiteral(" "), 3389));
        CMainFrameWnd& wnd = fx.Open();
        for (const std::int64_t id : ids)
            wnd.OpenSession(fx.Key(id), 0);
        fx.Tabs().SetCurSel(c.selected);

        fx.Tabs().CloseTab(c.closing);
        ASSERT_EQ(fx.Tabs().GetTabCount(), c.tabs - 1);
        ASSERT_EQ(fx.Pages().GetItemCount(), c.tabs - 1);
        EXPECT_EQ(fx.Tabs().GetCurSel(), c.expectedSelection);
        if (c.expectedTitle) {
            EXPECT_EQ(fx.Tabs().GetTabTitle(fx.Tabs().GetCurSel()), QString::fromUtf8(c.expectedTitle));
            EXPECT_EQ(fx.Pages().GetCurSel(), c.expectedSelection);
        }
        const tagServerItem& closed = wnd.Servers().at(fx.Key(ids[c.closing]));
        EXPECT_EQ(closed.sessionState, SessionNone);
        EXPECT_EQ(closed.rdpCtrl, nullptr);
        EXPECT_EQ(closed.tabItem, 0u);
        EXPECT_EQ(fx.Element("wnd_disconn_", ids[c.closing], false), nullptr);
        // Every remaining tab still shows its own page.
        for (int i = 0; i < fx.Tabs().GetTabCount(); ++i) {
            const HTreeItem key = fx.Tabs().GetTabData(fx.Tabs().TabAt(i));
            const std::int64_t id = wnd.Servers().at(key).id;
            EXPECT_EQ(fx.Pages().GetItem(i)->findChild<QWidget*>(QStringLiteral("rdp_%1").arg(id)) != nullptr,
                      true);
        }
    }
}

TEST_F(SessionTabs, CommandsOnSessionsThatAreNotConnectedAnswerWithTheirMessages)
{
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("未连"), QStringLiteral(" "), 3389);
    CMainFrameWnd& wnd = fx.Open();

    // No tab: nothing happens.
    wnd.OnCommandNotify(cmd::kDisconnect);
    wnd.OnCommandNotify(cmd::kFullScreen);
    EXPECT_TRUE(VisibleToasts().isEmpty());

    wnd.OpenSession(fx.Key(id), 0);
    ClearToasts();
    wnd.OnCommandNotify(cmd::kDisconnect);
    EXPECT_EQ(VisibleToasts(), QStringList{QStringLiteral("未连接!")});
    ClearToasts();
    wnd.OnCommandNotify(cmd::kFullScreen);
    EXPECT_EQ(VisibleToasts(), QStringList{QStringLiteral("连接中,请稍后操作！")});
    // Reconnect (32): the control refuses a blank address, and the page
    // shows the disconnected panel again.
    ClearToasts();
    wnd.OnCommandNotify(cmd::kReconnect);
    EXPECT_TRUE(VisibleToasts().isEmpty());
    EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionDisconnected);
    EXPECT_TRUE(fx.Shown("wnd_disconn_", id));
    EXPECT_FALSE(fx.Shown("wnd_conning_", id));
}

TEST_F(SessionTabs, ADeletedServerTakesItsDisconnectedTabAlong)
{
    SessionFixture fx;
    const std::int64_t gone = fx.AddServer(QStringLiteral("将删除"), QStringLiteral(" "), 3389);
    const std::int64_t kept = fx.AddServer(QStringLiteral("保留"), QStringLiteral(" "), 3389);
    CMainFrameWnd& wnd = fx.Open();
    wnd.OpenSession(fx.Key(kept), 0);
    wnd.OpenSession(fx.Key(gone), 0);
    ASSERT_EQ(fx.Tabs().GetTabCount(), 2);

    tagServerItem server = wnd.Servers().at(fx.Key(gone));
    ASSERT_TRUE(wnd.DeleteServer(server));
    EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
    EXPECT_EQ(fx.Pages().GetItemCount(), 1);
    EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("保留"));
    EXPECT_EQ(fx.Tabs().GetCurSel(), 0);
}

TEST_F(SessionTabs, RenamingAndMovingKeepTheTabWithItsServer)
{
    SessionFixture fx;
    const std::int64_t id = fx.AddServer(QStringLiteral("旧名"), QStringLiteral(" "), 3389);
    const std::int64_t otherGroup = fx.AddGroup(QStringLiteral("另一组"));
    CMainFrameWnd& wnd = fx.Open();
    wnd.OpenSession(fx.Key(id), 0);

    tagServerItem old = wnd.Servers().at(fx.Key(id));
    tagServerItem renamed = old;
    renamed.name = QStringLiteral("新名");
    wnd.UpdateServer(renamed, old);
    EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("新名"));

    ASSERT_TRUE(wnd.MoveServerToGroup(wnd.Servers().at(fx.Key(id)), cmd::kMoveToGroupBase + int(otherGroup)));
    const HTreeItem newKey = fx.Key(id);
    EXPECT_EQ(fx.Tabs().GetTabData(fx.Tabs().TabAt(0)), newKey);
    EXPECT_EQ(wnd.Servers().at(newKey).rdpCtrl->dispatch.sessionKey, newKey);
    EXPECT_EQ(fx.Element("btn_conn_", id)->GetUserData(), newKey);
    // The reconnect button and the close button still find the server.
    fx.Tabs().CloseTab(0);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 0);
    EXPECT_EQ(wnd.Servers().at(newKey).sessionState, SessionNone);
}

TEST_F(SessionTabs, TabsToAServerThatNeverAnswersOpenAndCloseWithoutHanging)
{
    SilentServer silent;
    SessionFixture fx;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(
            fx.AddServer(QStringLiteral("沉默%1").arg(i), QStringLiteral("127.0.0.1"), silent.Port()));
    CMainFrameWnd& wnd = fx.Open();
    const int threadsBefore = ThreadCount();

    for (int round = 0; round < 2; ++round) {
        for (const std::int64_t id : ids)
            wnd.OpenSession(fx.Key(id), 0);
        ASSERT_EQ(fx.Tabs().GetTabCount(), 10);
        for (const std::int64_t id : ids) {
            EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionConnecting);
            EXPECT_TRUE(fx.Shown("wnd_conning_", id));
        }
        fx.Pump(300);
        // Closing while connecting, in a different order than opened.
        while (fx.Tabs().GetTabCount() > 0)
            fx.Tabs().CloseTab(fx.Tabs().GetTabCount() / 2);
        EXPECT_EQ(fx.Pages().GetItemCount(), 0);
        fx.Pump(50);
    }
    EXPECT_GE(silent.Accepted(), 1);
    for (const std::int64_t id : ids)
        EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionNone);
    // No session thread and no connection outlives its tab.
    EXPECT_TRUE(WaitFor([&] { return silent.StillOpen() == 0; }, 5000)) << silent.StillOpen();
    // Closed sessions end on the reaper's thread, which stays for the next ones.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore + 2; }, 10000))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(SessionTabs, TheMainWindowClosesWithSessionsStillConnecting)
{
    SilentServer silent;
    SessionFixture fx;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(
            fx.AddServer(QStringLiteral("未完%1").arg(i), QStringLiteral("127.0.0.1"), silent.Port()));
    const int threadsBefore = ThreadCount();
    CMainFrameWnd& wnd = fx.Open();
    for (const std::int64_t id : ids)
        wnd.OpenSession(fx.Key(id), 0);
    // Every session is inside its connection phase when the window goes: its
    // reachability probe came and went, its connection waits for an answer.
    ASSERT_TRUE(WaitFor([&] { return silent.Accepted() == 6 && silent.StillOpen() == 3; }, 10000))
        << silent.Accepted() << " accepted, " << silent.StillOpen() << " open";
    for (const std::int64_t id : ids)
        EXPECT_EQ(wnd.Servers().at(fx.Key(id)).sessionState, SessionConnecting);
    fx.CloseWindow();
    // No connection and no session thread outlives the window.
    EXPECT_TRUE(WaitFor([&] { return silent.StillOpen() == 0; }, 10000)) << silent.StillOpen();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore + 2; }, 10000))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(SessionTabs, ADeletedGroupTakesItsServersDisconnectedTabsAlong)
{
    SessionFixture fx;
    const std::int64_t gone = fx.AddServer(QStringLiteral("组内一"), QStringLiteral(" "), 3389);
    const std::int64_t goneToo = fx.AddServer(QStringLiteral("组内二"), QStringLiteral(" "), 3389);
    const std::int64_t otherGroup = fx.AddGroup(QStringLiteral("另一组"));
    fx.Open();
    const std::int64_t groupId = fx.Server(gone).gid;
    tagServerItem stays;
    stays.gid = otherGroup;
    stays.name = QStringLiteral("保留");
    stays.ip = QStringLiteral(" ");
    stays.port = 3389;
    stays.account = QStringLiteral("user");
    stays.password = QStringLiteral("pw");
    const std::int64_t kept = fx.Ui().App().Database()->InsertServer(stays);
    ASSERT_GT(kept, 0);
    fx.CloseWindow();
    CMainFrameWnd& reopened = fx.Open();

    // Tabs in the order: group member, other group, group member.
    reopened.OpenSession(fx.Key(gone), 0);
    reopened.OpenSession(fx.Key(kept), 0);
    reopened.OpenSession(fx.Key(goneToo), 0);
    ASSERT_EQ(fx.Tabs().GetTabCount(), 3);
    ASSERT_EQ(fx.Server(gone).sessionState, SessionDisconnected);

    const auto group = std::find_if(reopened.Groups().begin(), reopened.Groups().end(),
                                    [groupId](const auto& entry) { return entry.second.id == groupId; });
    ASSERT_NE(group, reopened.Groups().end());
    ASSERT_TRUE(reopened.DeleteGroup(group->second));

    // Only the other group's tab is left, on its own page.
    ASSERT_EQ(fx.Tabs().GetTabCount(), 1);
    ASSERT_EQ(fx.Pages().GetItemCount(), 1);
    EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("保留"));
    EXPECT_EQ(fx.Tabs().GetTabData(fx.Tabs().TabAt(0)), fx.Key(kept));
    EXPECT_NE(fx.Element("rdp_", kept), nullptr);
    EXPECT_EQ(fx.Element("rdp_", gone), nullptr);
    EXPECT_EQ(fx.Element("rdp_", goneToo), nullptr);
    // Closing it removes its own page, leaving nothing behind.
    fx.Tabs().CloseTab(0);
    EXPECT_EQ(fx.Tabs().GetTabCount(), 0);
    EXPECT_EQ(fx.Pages().GetItemCount(), 0);
    EXPECT_EQ(fx.Server(kept).sessionState, SessionNone);
}

TEST_F(SessionTabs, SavingTheServerDialogKeepsTheSessionAsItIsNow)
{
    // Reports handled while the dialog is open change the session; saving
    // the dialog must not put the state from before back.
    struct Case
    {
        const char* what;
        bool moveGroup;
    };
    for (const Case c : {Case{"same group", false}, Case{"moved to another group", true}}) {
        SCOPED_TRACE(c.what);
        SessionFixture fx;
        const std::int64_t id = fx.AddServer(QStringLiteral("编辑中"), QStringLiteral(" "), 3389);
        const std::int64_t otherGroup = fx.AddGroup(QStringLiteral("另一组"));
        CMainFrameWnd& wnd = fx.Open();
        wnd.OpenSession(fx.Key(id), 0);
        ASSERT_EQ(fx.Server(id).sessionState, SessionDisconnected);
        ASSERT_NE(fx.Server(id).tabItem, 0u);

        SModalAnswers::Push(cmd::kChangeServer);
        SModalAnswers::Push([&](SHostWnd* dlg) {
            // The tab is closed while the dialog is open.
            fx.Tabs().CloseTab(0);
            SetText(dlg, "edit_servername", QStringLiteral("改名"));
            if (c.moveGroup) {
                auto* box = dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"));
                for (int i = 0; box && i < box->GetCount(); ++i) {
                    if (box->GetText(i) == QStringLiteral("另一组"))
                        box->SetCurSel(i);
                }
            }
            Click(dlg, "but_save");
            return dlg->IsCreated() ? int(IDCANCEL) : -1;
        });
        wnd.OnTreeContextMenu(fx.Key(id));

        const tagServerItem& server = fx.Server(id);
        EXPECT_EQ(server.name, QStringLiteral("改名"));
        if (c.moveGroup) {
            EXPECT_EQ(server.gid, otherGroup);
        }
        EXPECT_EQ(server.sessionState, SessionNone);
        EXPECT_EQ(server.tabItem, 0u);
        EXPECT_EQ(server.rdpCtrl, nullptr);
        EXPECT_EQ(server.reconnectButton, nullptr);
        EXPECT_EQ(fx.Tabs().GetTabCount(), 0);
        // The server opens again as a new tab.
        wnd.OpenSession(fx.Key(id), 0);
        EXPECT_EQ(fx.Tabs().GetTabCount(), 1);
        EXPECT_EQ(fx.Tabs().GetTabTitle(0), QStringLiteral("改名"));
    }
}

TEST_F(SessionTabs, EveryTabsCloseButtonSitsTheSameDistanceFromItsEdge)
{
    SessionFixture fx;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(fx.AddServer(QStringLiteral("标签%1").arg(i), QStringLiteral(" "), 3389));
    CMainFrameWnd& wnd = fx.Open();
    for (const std::int64_t id : ids)
        wnd.OpenSession(fx.Key(id), 0);
    fx.Pump(50);
    QTabBar* bar = fx.Tabs().TabBar();
    ASSERT_EQ(bar->count(), 3);
    std::vector<int> gaps;
    for (int i = 0; i < bar->count(); ++i) {
        QWidget* close = bar->tabButton(i, QTabBar::RightSide);
        ASSERT_NE(close, nullptr);
        gaps.push_back(bar->tabRect(i).right() - close->geometry().right());
    }
    // The form says 5 px from the right edge ("-5,5"), for every tab.
    EXPECT_EQ(gaps, (std::vector<int>{5, 5, 5}));
    // With DESKLOOM_SHOT_DIR set, a picture of the strip for a person to look at.
    if (const QString dir = qEnvironmentVariable("DESKLOOM_SHOT_DIR"); !dir.isEmpty())
        wnd.grab().save(dir + QStringLiteral("/session-tabs.png"));
    // Still so after the selection moves.
    fx.Tabs().SetCurSel(0);
    EXPECT_EQ(bar->tabRect(1).right() - bar->tabButton(1, QTabBar::RightSide)->geometry().right(), 5);
    EXPECT_EQ(bar->tabRect(0).right() - bar->tabButton(0, QTabBar::RightSide)->geometry().right(), 5);
}
