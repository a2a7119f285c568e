// The session side of the main driver: opening a server in a tab, the
// remote-desktop element's reports (IRdpEvent), fitting the remote display
// and full screen.
#include "mainframe/CMainFrameDriver.h"
#include "mainframe/CTeamTrees.h"

#include "common/ProgramTypes.h"
#include "mainframe/IServerListMirror.h"
#include "mainframe/MainFrameLog.h"
#include "mainframe/TreeTexts.h"
#include "rdp/CFullDlg.h"
#include "rdp/SRdpCtrl.h"
#include "settings/CIniDriver.h"
#include "store/SealedValueCipher.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QGuiApplication>
#include <QScreen>

#include <fmt/format.h>

using namespace toolkit;

namespace {

// Drives the remote-desktop tabs of the main window: each opened server gets a tab in the chrome
// tab bar plus a page in the desk tab control, built from an XML template and bound back into the
// server's record. Tabs and pages are addressed by the same index, and the server table is keyed
// by the tree item, which is also stored in the tab data, the reconnect button and the control's
// dispatch key. OpenSession, StartConnecting and ConnectServer start a connection, and the OnRdp
// callbacks move the session state and the visible panel. FitSession resizes the remote display to
// the page area. EnterFullScreen runs a modal dialog while m_layoutBusy holds off refitting.
const QString kConnectFailed = QStringLiteral("连接服务器失败，请重试！");

// Converts a logical widget size to device pixels, rounding each side: 800x600 at ratio 1.5 gives
// 1200x900, and 801 at 1.25 gives 1001.
QSize DevicePixels(QSize logical, qreal ratio)
{
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

// One page of "tab_rdpdesk": {0} the server's store id, {1}/{2} the fit size.
constexpr char kPageTemplate[] =
    "<page>"
    "<rdpctrl name=\"rdp_{0}\" size=\"-2,-2\" colorBkgnd=\"#1E1E1E\" clsWidth=\"{1}\" clsHeight=\"{2}\" "
    "display=\"0\" visible=\"0\"/>"
    "<window name=\"wnd_conning_{0}\" pos=\"0,0,-0,-0\" colorBkgnd=\"#1E1E1E\" display=\"0\">"
    "<text name=\"text_conning_{0}\" pos=\"|-100,|-10,|100,|10\" colorText=\"#CCCCCC\">"
    "远程桌面连接中，请稍候...</text>"
    "</window>"
    "<window name=\"wnd_disconn_{0}\" pos=\"0,0,-0,-0\" interval=\"8\" colorBkgnd=\"#1E1E1E\" display=\"0\" "
    "visible=\"0\" layout=\"vbox\" gravity=\"center\">"
    "<window size=\"1,0\" weight=\"1\"/>"
    "<img size=\"160,110\" skin=\"_skin.user.rdpdisconnect\"/>"
    "<window size=\"1,15\"/>"
    "<button size=\"120,28\" name=\"btn_conn_{0}\" class=\"cls_btn_def\">重新连接</button>"
    "<window size=\"1,8\"/>"
    "<text name=\"text_disconn_{0}\" size=\"-1,-1\" colorText=\"#CCCCCC\">远程桌面连接已断开</text>"
    "<window size=\"1,0\" weight=\"1\"/>"
    "</window>"
    "</page>";

// Returns null both for a null widget and for a plain widget that is not a toolkit element.
SElement* ElementOf(QWidget* widget)
{
    return dynamic_cast<SElement*>(widget);
}

// Toolkit elements are shown through their own visibility call, and plain widgets through Qt's; a
// null widget is ignored.
void Show(QWidget* widget, bool show)
{
    if (SElement* e = ElementOf(widget))
        e->SetVisible(show);
    else if (widget)
        widget->setVisible(show);
}

// True only when the server neither follows the area (kAdaptive clear) nor ignores proportional
// scaling (kScaleProportional set).
bool FixedSize(const tagServerItem& server)
{
    return (server.config & ServerConfig::kAdaptive) == 0 &&
           (server.config & ServerConfig::kScaleProportional) != 0;
}

} // namespace

// Element names carry the store id, so several sessions can share the desk control and
// BindSessionPage can find them again. For example, id 7 with proportional scaling at 1280x720
// yields rdp_7 with clsWidth 1280 and clsHeight 720. Without proportional scaling both sizes are
// 0.
QString CMainFrameDriver::SessionPageXml(const tagServerItem& server)
{
    const bool proportional = (server.config & ServerConfig::kScaleProportional) != 0;
    const std::string xml = fmt::format(kPageTemplate, server.id, proportional ? server.width : 0,
                                        proportional ? server.height : 0);
    return QString::fromStdString(xml);
}

// Exactly one of the three panels is shown for a state. Missing elements are skipped, so a page
// that failed to bind does not crash.
void CMainFrameDriver::ShowSessionPage(const tagServerItem& server, PageState state)
{
    Show(server.connectingPanel, state == PageState::Connecting);
    Show(server.disconnectedPanel, state == PageState::Disconnected);
    if (server.rdpCtrl)
        server.rdpCtrl->SetVisible(state == PageState::Connected);
}

// Before a reconnect the control's fit size is reset: fixed-size servers keep their configured
// size, and all others get 0,0.
void CMainFrameDriver::SetFitSizeForReconnect(const tagServerItem& server)
{
    if (!server.rdpCtrl)
        return;
    if (FixedSize(server))
        server.rdpCtrl->SetFitSize(server.width, server.height);
    else
        server.rdpCtrl->SetFitSize(0, 0);
}

// The page size is returned in device pixels, because that is what the remote desktop size is
// expressed in. An empty size means there is no desk control, and callers treat it as unusable.
QSize CMainFrameDriver::SessionArea() const
{
    if (!m_tabRdpDesk)
        return {};
    const QWidget* page = m_tabRdpDesk->Widget();
    return DevicePixels(page->size(), page->devicePixelRatioF());
}

// Called with reconnect 1 only from the page's reconnect button, which reconnects only when the
// session is Disconnected; in any other state the call just brings the tab forward. A lookup miss
// is silently ignored.
void CMainFrameDriver::OpenSession(HTreeItem key, int reconnect)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    qCInfo(lcMainframe) << "open" << server.name << "(store" << server.store << "row" << server.id
                        << "), session state" << server.sessionState << (reconnect ? "reconnect" : "");

    // First open: the state becomes Connecting before anything else. A connect that fails to start
    // still leaves the tab and page in place, shown as disconnected through OnRdpDisconnected.
    if (server.sessionState == SessionNone) {
        if (!m_chromeTab || !m_tabRdpDesk)
            return;
        server.sessionState = SessionConnecting;
        if (m_tabRight)
            m_tabRight->SetCurSel(1);
        // The tab data holds the tree key, which is how SelectedSession and OnChromeTabClose map a
        // tab back to its server.
        const SChromeTabCtrl::TabId tab = m_chromeTab->InsertTab(server.name);
        server.tabItem = tab;
        const int page = m_tabRdpDesk->InsertItem(SessionPageXml(server));
        m_chromeTab->SetTabData(tab, key);
        BindSessionPage(server, page);
        ShowSessionPage(server, PageState::Connecting);

        if (StartConnecting(server, 0))
            SelectSessionTab(server);
        return;
    }

    if (server.sessionState == SessionDisconnected && reconnect == 1) {
        ShowSessionPage(server, PageState::Connecting);
        SetFitSizeForReconnect(server);
        // If the reconnect cannot start, the tab is not selected. StartConnecting has already
        // shown the failure.
        if (!StartConnecting(server, 0))
            return;
    }
    SelectSessionTab(server);
}

// Resets displayFitted, so full screen stays refused until a fit succeeds again. Any ConnectServer
// result other than -1 counts as started, including 1, which means a live connection was told to
// disconnect first.
bool CMainFrameDriver::StartConnecting(tagServerItem& server, int reconnect)
{
    server.displayFitted = 0;
    if (ConnectServer(server, reconnect) != -1)
        return true;
    // No attempt was made: say so, and show the page as disconnected (reason 0).
    Toast(kConnectFailed);
    OnRdpDisconnected(server.treeItem, 0, 0);
    return false;
}

// A negative page index or a root that is not an element leaves every bound pointer null, which is
// why the other methods null-check them.
void CMainFrameDriver::BindSessionPage(tagServerItem& server, int page)
{
    QWidget* pageWidget = page >= 0 ? m_tabRdpDesk->GetItem(page) : nullptr;
    SElement* root = ElementOf(pageWidget);
    const QString id = QString::number(server.id);
    const auto find = [root](const QString& name) -> SElement* {
        return root ? root->FindChildByName(name) : nullptr;
    };
    const auto widget = [](SElement* e) {
        return e ? e->Widget() : nullptr;
    };

    SElement* rdp = find(QStringLiteral("rdp_") + id);
    server.rdpCtrl = dynamic_cast<SRdpCtrl*>(rdp);
    if (rdp && !server.rdpCtrl)
        qWarning("session page: rdp_%s is not a remote-desktop element", qPrintable(id));
    server.connectingPanel = widget(find(QStringLiteral("wnd_conning_") + id));
    server.connectingText = widget(find(QStringLiteral("text_conning_") + id));
    server.disconnectedPanel = widget(find(QStringLiteral("wnd_disconn_") + id));
    server.disconnectedText = widget(find(QStringLiteral("text_disconn_") + id));

    SElement* button = find(QStringLiteral("btn_conn_") + id);
    server.reconnectButton = widget(button);
    if (button) {
        // The key is read from the button when it is clicked rather than captured, so RekeySession
        // only has to update the button's user data.
        button->SetUserData(server.treeItem);
        button->Subscribe(evt::kCommand, [this, button](SEvent&) { OpenSession(button->GetUserData(), 1); });
    }
    if (server.rdpCtrl) {
        server.rdpCtrl->SetDataFolder(m_context.dataFolder);
        // Size changes refit the session being shown, not necessarily this one. While
        // EnterFullScreen holds m_layoutBusy at 1, the resizes it causes do nothing.
        server.rdpCtrl->Subscribe(evt::kSize, [this](SEvent&) {
            if (m_layoutBusy == 0)
                FitActiveSession();
        });
    }
}

void CMainFrameDriver::SelectSessionTab(const tagServerItem& server)
{
    if (!m_chromeTab || !server.tabItem)
        return;
    const int index = m_chromeTab->IndexOf(server.tabItem);
    if (index >= 0) {
        m_chromeTab->SetCurSel(index);
        // Selecting the tab that is already current raises no event.
        OnChromeTabSelChanged(index);
    }
}

// Returns -1 when nothing was attempted: no control, credentials prompt cancelled or missing,
// unusable area, no ActiveX client, or an empty IP. Returns 1 when an existing connection was told
// to disconnect. Otherwise it returns the control's Connect result.
int CMainFrameDriver::ConnectServer(tagServerItem& server, int reconnect)
{
    SRdpCtrl* rdp = server.rdpCtrl;
    if (!rdp)
        return -1;
    // Values still sealed (their key is not at hand) are asked for; what is
    // typed serves this connect and is not saved.
    QString account = server.account;
    QString password = server.password;
    const bool accountSealed = SealedValueCipher::IsSealed(account);
    const bool passwordSealed = SealedValueCipher::IsSealed(password);
    if (accountSealed || passwordSealed) {
        const std::optional<TypedCredentials> typed =
            m_context.askCredentials ? m_context.askCredentials(m_host, server) : std::nullopt;
        if (!typed)
            return -1;
        if (accountSealed)
            account = typed->account;
        if (passwordSealed)
            password = typed->password;
    }
    // The driver becomes the control's event sink, so the OnRdp callbacks below receive its
    // reports, keyed by dispatch.sessionKey.
    rdp->dispatch.eventSink = this;
    rdp->dispatch.internalSink = rdp;
    rdp->ip = server.ip;
    rdp->port = server.port;
    rdp->user = account;
    rdp->pwd = password;

    // A fixed configured size is used only when it is at least 1x1 and adaptive mode is off.
    // kScaleActualSize then turns smart sizing off.
    if ((server.config & ServerConfig::kAdaptive) == 0 && server.width >= 1 && server.height >= 1) {
        rdp->cx = server.width;
        rdp->cy = server.height;
        rdp->smartSizingOff = (server.config & ServerConfig::kScaleActualSize) != 0 ? 1 : 0;
    } else {
        // Adaptive servers take the page area. Smart sizing stays on only in real-time adaptive
        // mode, where FitSession later follows the area.
        const QSize area = SessionArea();
        if (area.width() < 1 || area.height() < 1)
            return -1;
        rdp->cx = area.width();
        rdp->cy = area.height();
        rdp->smartSizingOff = (server.config & ServerConfig::kAdaptiveRealTime) == 0 ? 1 : 0;
    }
    rdp->lockdrives = (server.config & ServerConfig::kRedirectDrives) != 0 ? 1 : 0;
    rdp->dispatch.sessionKey = server.treeItem;
    rdp->dispatch.reconnectPending = reconnect;
    rdp->dispatch.closeRequested = 0;

    rdpclient::CMsTscAx* control = rdp->AxClient();
    if (!control || server.ip.isEmpty())
        return -1;
    if (control->get_Connected() == rdpclient::RdpConnectedState::Connected) {
        // The control's own disconnect keeps reconnectPending: the element
        // connects again when the disconnection arrives.
        control->Disconnect();
        return 1;
    }
    // A refused connect is reported at once (reason 0), so the page shows the
    // disconnected panel instead of waiting for a report that never comes.
    return rdp->Connect(1);
}

// Acts only when both kAdaptive and kAdaptiveRealTime are set; any other server returns 1, meaning
// there is nothing to fit. The negative codes mean no control (-1), not connected (-2) or empty
// area (-3). Otherwise the control's resize result is returned.
int CMainFrameDriver::FitSession(tagServerItem& server)
{
    constexpr std::int64_t kFollowArea = ServerConfig::kAdaptive | ServerConfig::kAdaptiveRealTime;
    if ((server.config & kFollowArea) != kFollowArea)
        return 1;
    if (!server.rdpCtrl)
        return -1;
    if (server.sessionState != SessionConnected)
        return -2;
    const QSize area = SessionArea();
    if (area.width() <= 0 || area.height() <= 0)
        return -3;
    return server.rdpCtrl->UpdateDesktopSize(area.width(), area.height());
}

// displayFitted becomes 1 only for a positive result, so a failed fit blocks full screen until a
// later fit succeeds.
int CMainFrameDriver::FitActiveSession()
{
    tagServerItem* server = SelectedSession();
    if (!server)
        return -1;
    const int r = FitSession(*server);
    server->displayFitted = r > 0 ? 1 : 0;
    return r;
}

tagServerItem* CMainFrameDriver::SelectedSession()
{
    if (!m_chromeTab)
        return nullptr;
    const int index = m_chromeTab->GetCurSel();
    if (index < 0)
        return nullptr;
    // The current tab's data is the tree key stored by OpenSession or RekeySession.
    auto it = m_serverTable.find(m_chromeTab->GetTabData(m_chromeTab->TabAt(index)));
    return it == m_serverTable.end() ? nullptr : &it->second;
}

bool CMainFrameDriver::IsSelectedTab(const tagServerItem& server) const
{
    // The GetCurSel check keeps a tab that is not found (IndexOf -1) from matching an empty
    // selection (-1).
    return m_chromeTab && server.tabItem && m_chromeTab->GetCurSel() >= 0 &&
           m_chromeTab->GetCurSel() == m_chromeTab->IndexOf(server.tabItem);
}

// A nonzero handle records the full-screen window. inFullScreen itself is set by EnterFullScreen.
// A zero handle means full screen ended: the state is cleared, the control's explicit size is
// dropped and the main window is brought back to the front.
void CMainFrameDriver::OnFullScreenNotify(HTreeItem key, HWND handle)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    if (handle != 0) {
        m_fullScreenKey = key;
        server.fullScreenWnd = handle;
        return;
    }
    m_fullScreenKey = 0;
    server.inFullScreen = 0;
    server.fullScreenWnd = 0;
    if (server.rdpCtrl)
        server.rdpCtrl->SetExplicitSize(false);
    if (m_host) {
        QWidget* w = m_host;
        w->raise();
        w->activateWindow();
    }
}

// Acts only when a live full-screen window is recorded and the session is in full screen. The
// state is cleared before the synchronous SendMessage, so IsFullScreenShown already reports false
// while the window handles the message.
void CMainFrameDriver::LeaveFullScreen(HTreeItem key)
{
    if (key == 0)
        return;
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    if (!server.fullScreenWnd || !server.inFullScreen || !IsWindow(server.fullScreenWnd))
        return;
    const HWND window = server.fullScreenWnd;
    m_fullScreenKey = 0;
    server.inFullScreen = 0;
    server.fullScreenWnd = 0;
    SendMessage(window, msg::UM_FULLSCREEN, 1, 16);
    if (server.rdpCtrl)
        server.rdpCtrl->SetExplicitSize(false);
}

bool CMainFrameDriver::IsFullScreenShown() const
{
    if (m_fullScreenKey == 0)
        return false;
    auto it = m_serverTable.find(m_fullScreenKey);
    return it != m_serverTable.end() && it->second.fullScreenWnd && it->second.inFullScreen;
}

// Toggles the session: a connected session is asked to disconnect with argument 1, and any other
// state goes through OpenSession, which only selects the tab unless the session is new.
void CMainFrameDriver::ConnectOrCloseServer(HTreeItem key)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end()) {
        Toast(mainframe::text::kServerMissing);
        return;
    }
    tagServerItem& server = it->second;
    if (server.sessionState == SessionConnected && server.rdpCtrl) {
        server.sessionState = SessionDisconnecting;
        server.rdpCtrl->Disconnect(1);
        return;
    }
    OpenSession(key, 0);
}

void CMainFrameDriver::OnSessionCommand(int id)
{
    tagServerItem* server = SelectedSession();
    if (!server)
        return;
    switch (id) {
    // Full screen is allowed only once the session is connected and its display has been fitted.
    // Otherwise a toast asks the user to wait.
    case cmd::kFullScreen:
        if (!server->rdpCtrl)
            return;
        if (server->sessionState == SessionConnected && server->displayFitted)
            EnterFullScreen(*server);
        else
            Toast(QStringLiteral("连接中,请稍后操作！"));
        return;
    case cmd::kReconnect: {
        if (!server->rdpCtrl)
            return;
        // Unlike the page button, this path starts a reconnect in any state and passes reconnect
        // 1, so ConnectServer disconnects a live connection first.
        ShowSessionPage(*server, PageState::Connecting);
        SetFitSizeForReconnect(*server);
        StartConnecting(*server, 1);
        return;
    }
    case cmd::kDisconnect:
        if (server->sessionState == SessionConnected) {
            if (server->rdpCtrl) {
                server->sessionState = SessionDisconnecting;
                server->rdpCtrl->Disconnect(0);
            }
        } else {
            Toast(QStringLiteral("未连接!"));
        }
        return;
    default:
        return;
    }
}

// Value 2 runs the full teardown in OnRdpDisconnected but skips its RemoveTab call, which only
// value 1 makes.
void CMainFrameDriver::OnChromeTabClose(int index, quintptr userData)
{
    (void)index;
    OnRdpDisconnected(userData, 2, 0);
}

void CMainFrameDriver::OnChromeTabSelChanged(int index)
{
    // The page with the same index as the tab is shown; this relies on pages and tabs keeping the
    // same order.
    if (m_tabRdpDesk && index >= 0 && index < m_tabRdpDesk->GetItemCount())
        m_tabRdpDesk->SetCurSel(index);
    if (tagServerItem* server = SelectedSession())
        GiveSessionTheKeyboard(*server);
}

void CMainFrameDriver::GiveSessionTheKeyboard(const tagServerItem& server)
{
    // Full screen has a window of its own, which takes the keyboard itself.
    if (server.sessionState != SessionConnected || server.inFullScreen || !server.rdpCtrl)
        return;
    if (QWidget* view = server.rdpCtrl->ControlWindow())
        view->setFocus(Qt::OtherFocusReason);
}

// server.treeItem must already hold the new key. Each place that stored the old key is updated:
// tab data, reconnect button, dispatch key, and the full-screen key, which is also sent to the
// full-screen window.
void CMainFrameDriver::RekeySession(tagServerItem& server, HTreeItem oldKey)
{
    const HTreeItem key = server.treeItem;
    if (m_chromeTab && server.tabItem)
        m_chromeTab->SetTabData(server.tabItem, key);
    if (SElement* button = ElementOf(server.reconnectButton))
        button->SetUserData(key);
    if (server.rdpCtrl)
        server.rdpCtrl->dispatch.sessionKey = key;
    if (m_fullScreenKey == oldKey && oldKey != 0) {
        m_fullScreenKey = key;
        if (server.fullScreenWnd && IsWindow(server.fullScreenWnd))
            SendMessage(server.fullScreenWnd, msg::UM_FULLSCREEN, key, 1024);
    }
}

void CMainFrameDriver::RetitleSession(const tagServerItem& server)
{
    if (m_chromeTab && server.tabItem)
        m_chromeTab->SetTabTitle(server.tabItem, server.name);
}

// Every session is reset to SessionNone and unbound. The event sink is cleared so that control
// reports no longer reach the driver, and subscriptions are dropped so that their lambdas no
// longer call into it. Tabs and pages are left as they are.
void CMainFrameDriver::DetachSessions()
{
    for (auto& [key, server] : m_serverTable) {
        (void)key;
        if (server.rdpCtrl) {
            server.rdpCtrl->dispatch.eventSink = nullptr;
            server.rdpCtrl->UnsubscribeAll(evt::kSize);
        }
        if (SElement* button = ElementOf(server.reconnectButton))
            button->UnsubscribeAll(evt::kCommand);
        server.rdpCtrl = nullptr;
        server.connectingPanel = server.connectingText = nullptr;
        server.disconnectedPanel = server.disconnectedText = nullptr;
        server.reconnectButton = nullptr;
        server.tabItem = 0;
        server.sessionState = SessionNone;
    }
}

void CMainFrameDriver::OnRdpConnecting(std::uint64_t) {}

// The state becomes Connected before the fit, because FitSession returns -2 in any other state.
// Only the visible tab is fitted and focused; the others are fitted later through size or status
// events.
void CMainFrameDriver::OnRdpConnected(std::uint64_t key)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    ShowSessionPage(server, PageState::Connected);
    if (server.rdpCtrl)
        server.rdpCtrl->SetExplicitSize(false);
    server.sessionState = SessionConnected;
    SetSessionImage(server, kImageConnected);
    if (IsSelectedTab(server)) {
        if (FitSession(server) > 0)
            server.displayFitted = 1;
        GiveSessionTheKeyboard(server);
    }
}

void CMainFrameDriver::OnRdpReserved(std::uint64_t) {}

void CMainFrameDriver::OnRdpStatusChanged(std::uint64_t key)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    // Fitting is retried on status changes until it succeeds. Only a result of exactly 1 marks the
    // display fitted here.
    if (!server.displayFitted && IsSelectedTab(server) && FitSession(server) == 1)
        server.displayFitted = 1;
}

// Full screen is closed before the connection goes away, so the dialog does not outlive its
// session.
void CMainFrameDriver::OnRdpBeforeDisconnect(std::uint64_t key)
{
    LeaveFullScreen(key);
}

// A nonzero closeRequested tears down the tab and page. Zero keeps them and shows the disconnected
// panel with the reason, as when StartConnecting fails to start.
void CMainFrameDriver::OnRdpDisconnected(std::uint64_t key, std::int32_t closeRequested, std::int32_t reason)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    tagServerItem& server = it->second;
    qCInfo(lcMainframe) << "session of" << server.name << "ended, reason" << reason
                        << (closeRequested ? "(closed by the user)" : "");

    if (closeRequested != 0) {
        // The index is taken before tabItem is cleared; it addresses both the chrome tab and the
        // matching desk page.
        const int c = (m_chromeTab && server.tabItem) ? m_chromeTab->IndexOf(server.tabItem) : -1;
        const SChromeTabCtrl::TabId tab = server.tabItem;
        server.tabItem = 0;
        if (SElement* button = ElementOf(server.reconnectButton))
            button->UnsubscribeAll(evt::kCommand);
        if (server.rdpCtrl)
            server.rdpCtrl->UnsubscribeAll(evt::kSize);
        server.rdpCtrl = nullptr;
        server.connectingPanel = server.connectingText = nullptr;
        server.disconnectedPanel = server.disconnectedText = nullptr;
        server.reconnectButton = nullptr;

        // With one tab left nothing is selected. Otherwise the neighbour to the right is selected,
        // or the one to the left when closing the last tab. For example, with 3 tabs closing index
        // 1 selects 2, and closing index 2 selects 1.
        if (m_chromeTab) {
            const int n = m_chromeTab->GetTabCount();
            if (n == 1)
                m_chromeTab->SetCurSel(-1);
            else if (c < 0)
                m_chromeTab->SetCurSel(n > 1 ? 0 : -1);
            else if (n == c + 1)
                m_chromeTab->SetCurSel(c - 1);
            else
                m_chromeTab->SetCurSel(c + 1);
            if (closeRequested == 1 && tab)
                m_chromeTab->RemoveTab(tab);
        }
        if (m_tabRdpDesk && c >= 0 && c < m_tabRdpDesk->GetItemCount()) {
            m_tabRdpDesk->RemoveItem(c);
            m_tabRdpDesk->Widget()->update();
        }
        server.sessionState = SessionNone;
        // A team server someone else deleted leaves the trees with its tab.
        if (m_team && m_team->IsGone(key)) {
            SetSessionImage(server, kImageServer);
            m_team->TabClosed(key);
            return;
        }
    } else {
        ShowSessionPage(server, PageState::Disconnected);
        if (SElement* text = ElementOf(server.disconnectedText))
            text->SetWindowText(QString::fromStdString(fmt::format("  远程桌面连接已断开({0})", reason)));
        server.sessionState = SessionDisconnected;
    }
    SetSessionImage(server, kImageServer);
}

// The image is mirrored to the server list only when the server has a list item there.
void CMainFrameDriver::SetSessionImage(const tagServerItem& server, int image)
{
    if (m_tree) {
        m_tree->SetItemImage(server.treeItem, image, image);
        m_tree->Widget()->update();
    }
    if (m_serverList && server.listItem)
        m_serverList->SetServerImage(server.listItem, image);
}

// Does nothing without a control, a control window or a host. m_layoutBusy stays 1 for the whole
// modal run, so the control's size events do not refit.
void CMainFrameDriver::EnterFullScreen(tagServerItem& server)
{
    SRdpCtrl* rdp = server.rdpCtrl;
    QWidget* control = rdp ? rdp->ControlWindow() : nullptr;
    if (!rdp || !control || !m_host)
        return;
    m_layoutBusy = 1;
    QScreen* screen = m_host->screen() ? m_host->screen() : QGuiApplication::primaryScreen();
    // The fixed rectangle is used only when no screen can be found.
    const QRect rect = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    // The monitor's own resolution, however the desktop scales it.
    const QSize desktop = DevicePixels(rect.size(), screen ? screen->devicePixelRatio() : 1.0);

    server.inFullScreen = 1;
    // The size set by ConnectServer is kept here so that the remote desktop can be resized back
    // after full screen.
    const int cx = rdp->cx;
    const int cy = rdp->cy;
    // The explicit size is in logical pixels, while the remote desktop gets the device-pixel size.
    rdp->SetExplicitSize(true, rect.width(), rect.height());
    rdp->UpdateDesktopSize(desktop.width(), desktop.height());

    // After the dialog, the store id and the copied sizes are all that is used; the server
    // reference may no longer be valid.
    const std::int64_t id = server.id;
    const FullScreenMonitor monitor{rect.left(), rect.top(), rect.left() + rect.width(),
                                    rect.top() + rect.height()};
    {
        CFullDlg dlg(m_host, control, server, monitor, *m_context.settings);
        dlg.DoModal(m_host);
    }

    // While full screen ran the server may have moved (a new key) or its tab
    // may have closed: find it again by its store id.
    for (auto& [key, record] : m_serverTable) {
        (void)key;
        // If no record has this id any more, nothing is resized.
        if (record.id == id) {
            if (record.rdpCtrl)
                record.rdpCtrl->UpdateDesktopSize(cx, cy);
            break;
        }
    }
    m_layoutBusy = 0;
}
