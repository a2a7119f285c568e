// The session side of the main driver: opening a server in a tab, the
// remote-desktop element's reports (IRdpEvent), fitting the remote display
// and full screen. The tab pages and their remote-desktop element are built
// by the session-tab code; until it is part of the build these operations
// keep the tables consistent and start nothing.
#include "mainframe/CMainFrameDriver.h"

#include "mainframe/IServerListMirror.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

using namespace toolkit;

void CMainFrameDriver::OpenSession(HTreeItem key, int reconnect)
{
    // Session tabs: build the page from the template, connect (ConnectServer).
    (void)key;
    (void)reconnect;
}

int CMainFrameDriver::ConnectServer(tagServerItem& server, int reconnect)
{
    (void)reconnect;
    // Without a remote-desktop element there is nothing to connect.
    if (!server.rdpCtrl)
        return -1;
    return -1;
}

int CMainFrameDriver::FitSession(tagServerItem& server)
{
    constexpr std::int64_t kFollowArea = ServerConfig::kAdaptive | ServerConfig::kAdaptiveRealTime;
    if ((server.config & kFollowArea) != kFollowArea)
        return 1;
    if (!server.rdpCtrl)
        return -1;
    if (server.sessionState != SessionConnected)
        return -2;
    return -3;
}

int CMainFrameDriver::FitActiveSession()
{
    if (!m_chromeTab || m_chromeTab->GetTabCount() == 0)
        return -1;
    const int index = m_chromeTab->GetCurSel();
    if (index < 0)
        return -1;
    auto it = m_serverTable.find(m_chromeTab->GetTabData(m_chromeTab->TabAt(index)));
    if (it == m_serverTable.end())
        return -1;
    const int r = FitSession(it->second);
    it->second.displayFitted = r > 0 ? 1 : 0;
    return r;
}

void CMainFrameDriver::OnFullScreenNotify(HTreeItem key, HWND handle)
{
    (void)key;
    (void)handle;
}

void CMainFrameDriver::LeaveFullScreen(HTreeItem key)
{
    (void)key;
}

bool CMainFrameDriver::IsFullScreenShown() const
{
    if (m_fullScreenKey == 0)
        return false;
    auto it = m_serverTable.find(m_fullScreenKey);
    return it != m_serverTable.end() && it->second.fullScreenWnd && it->second.inFullScreen;
}

void CMainFrameDriver::OnSessionCommand(int id)
{
    if (id == 22) {
        if (m_menuTargetIsServer != 1)
            return;
        auto it = m_serverTable.find(m_menuTarget);
        if (it == m_serverTable.end()) {
            Toast(QStringLiteral("获取服务器数据失败,请重新操作！"));
            return;
        }
        OpenSession(m_menuTarget, 0);
    }
    // 31 full screen, 32 reconnect, 33 disconnect act on the selected tab's session.
}

void CMainFrameDriver::OnChromeTabClose(int index, quintptr userData)
{
    (void)index;
    OnRdpDisconnected(userData, 2, 0);
}

void CMainFrameDriver::OnChromeTabSelChanged(int index)
{
    if (m_tabRdpDesk && index >= 0 && index < m_tabRdpDesk->GetItemCount())
        m_tabRdpDesk->SetCurSel(index);
}

void CMainFrameDriver::RekeySession(tagServerItem& server, HTreeItem oldKey)
{
    // The tab, its reconnect button and its element carry the key.
    (void)oldKey;
    if (server.inFullScreen && m_fullScreenKey == oldKey)
        m_fullScreenKey = server.treeItem;
}

void CMainFrameDriver::RetitleSession(const tagServerItem& server)
{
    (void)server;
}

void CMainFrameDriver::OnRdpConnecting(std::uint64_t) {}

void CMainFrameDriver::OnRdpConnected(std::uint64_t key)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    it->second.sessionState = SessionConnected;
    if (m_tree)
        m_tree->SetItemImage(key, kImageConnected, kImageConnected);
    if (m_serverList && it->second.listItem)
        m_serverList->SetServerImage(it->second.listItem, kImageConnected);
}

void CMainFrameDriver::OnRdpReserved(std::uint64_t) {}

void CMainFrameDriver::OnRdpStatusChanged(std::uint64_t) {}

void CMainFrameDriver::OnRdpBeforeDisconnect(std::uint64_t key)
{
    LeaveFullScreen(key);
}

void CMainFrameDriver::OnRdpDisconnected(std::uint64_t key, std::int32_t closeRequested, std::int32_t reason)
{
    (void)reason;
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return;
    it->second.sessionState = closeRequested != 0 ? SessionNone : SessionDisconnected;
    if (m_tree)
        m_tree->SetItemImage(key, kImageServer, kImageServer);
    if (m_serverList && it->second.listItem)
        m_serverList->SetServerImage(it->second.listItem, kImageServer);
}
