#pragma once

#include "common/ProgramTypes.h"
#include "exportdlg/CExportFlow.h"
#include "mainframe/MainFrameContext.h"
#include "mainframe/TreeTexts.h"
#include "rdp/IRdpEvent.h"
#include "store/Records.h"
#include "toolkit/CTimerMgr.h"

#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class CTeamTrees;
class IServerStore;

class CTreeSearch;
class IServerListMirror;
class QWidget;
namespace epool {
class c_epool;
}
namespace toolkit {
class SChromeTabCtrl;
class SElement;
class SHostWnd;
class SMenu;
class SSplitWnd;
class STabCtrl;
class STreeCtrl;
} // namespace toolkit

// The controller behind the main window: the tables of groups and servers,
// the server tree, every group and server command with its checks,
// questions and messages, the menus, the background worker, and the owner
// side of the sessions' remote-desktop elements.
class CMainFrameDriver : public IRdpEvent, public CTimerMgr
{
public:
    // The images of both trees.
    static constexpr int kImageGroup = 0;
    static constexpr int kImageConnected = 1;
    static constexpr int kImageServer = 2;
    // A group of a team source.
    static constexpr int kImageTeamGroup = 3;

    // Runs the import dialog over the groups; returns its end code and sets
    // the number of records imported. Installed by the import dialog's code.
    using ImportDialogRunner = std::function<int(QWidget* parent, const GroupTable& groups, int& imported)>;

    explicit CMainFrameDriver(MainFrameContext context);
    virtual ~CMainFrameDriver();
    CMainFrameDriver(const CMainFrameDriver&) = delete;
    CMainFrameDriver& operator=(const CMainFrameDriver&) = delete;

    void BindElements(toolkit::SHostWnd* host);
    // Shows the groups and servers of every store, the local store's first.
    void LoadTree();

    // --- commands ---
    // What a tree command acts on: the item its menu was opened on, as the
    // tree that gave the command found it.
    struct CommandTarget
    {
        // The menu was opened on a server (else on a group or empty space).
        bool isServer = false;
        // Main-tree key of that group or server; 0 when the giving tree has
        // lost its record.
        HTreeItem key = 0;
        // The main-tree group a new server is offered in (0: the first).
        HTreeItem group = 0;
        // How the giving tree words a server that is gone.
        const mainframe::text::ServerMissTexts* missing = &mainframe::text::kMainTreeMiss;
    };
    // The window a tree command comes from: the parent of the command's
    // dialogs and questions, and what that window does while the command may
    // show one (called with true before, false after).
    struct CommandWindow
    {
        QWidget* parent = nullptr;
        std::function<void(bool open)> modal;
    };
    enum class CommandOutcome
    {
        Kept, // refused by a check, or the user said no
        Done,
        Failed, // the store refused
    };
    // A menu or button command on the main tree's menu target.
    void OnCommandNotify(int id);
    // The tree commands (12 to 14, 21 to 28, 61 and up) of either tree, with
    // their checks in one order: the target is looked up, then the command's
    // own checks, questions and dialogs run in `window`. Messages are toasts
    // on the main window.
    CommandOutcome RunCommand(int command, const CommandTarget& target, const CommandWindow& window);
    // Closes a connected session of the server, or opens one.
    void ConnectOrCloseServer(HTreeItem key);
    bool ToGroupUI(HTreeItem key, int commandId);
    // Queues a job for the background worker; nonzero when it was queued.
    int ExecuteTask(std::function<void()> job);
    HTreeItem AddGroupToTree(const tagGroupItem& group);
    HTreeItem AddServerToTree(const tagServerItem& server);
    std::pair<bool, tagServerItem> FindServer(HTreeItem key) const;
    std::pair<bool, tagGroupItem> FindGroupByItem(HTreeItem item) const;

    void UpdateGroup(const tagGroupItem& group);
    // Marks the group deleted and removes it with its servers from view.
    bool DeleteGroup(const tagGroupItem& group);
    void UpdateServer(const tagServerItem& changed, const tagServerItem& old);
    // An edit stored already, applied to both trees.
    void ApplyServerChange(tagServerItem changed, const tagServerItem& old);
    bool DeleteServer(const tagServerItem& server);
    // A server or a group (with its servers) leaves both trees; the store is not asked.
    void RemoveServerFromView(const tagServerItem& server);
    void RemoveGroupFromView(const tagGroupItem& group);
    // The main key of a store's server, 0 when the trees do not show it.
    HTreeItem ServerItemOf(StoreId store, std::int64_t id) const;
    bool MoveServerToGroup(tagServerItem server, int commandId);
    bool GroupHasOpenSessions(HTreeItem groupKey) const;

    // --- menus ---
    // A right click on the tree (item 0: empty space) opens its menu.
    void OnTreeContextMenu(HTreeItem item);
    // That menu, its target set; what a read-only store cannot do greyed.
    std::unique_ptr<toolkit::SMenu> MakeTreeMenu(HTreeItem item);
    void ShowAddMenu(QWidget* button);
    void ShowMoreMenu(QWidget* button);
    void ShowTrayMenu();
    // The menus as they would open now, for the openers above and for tests.
    // The menu of a server of the main tree: its item 22 says what a click does now.
    std::unique_ptr<toolkit::SMenu> MakeServerMenu(HTreeItem item) const;
    static std::unique_ptr<toolkit::SMenu> MakeGroupMenu();
    static std::unique_ptr<toolkit::SMenu> MakeAddGroupMenu();
    std::unique_ptr<toolkit::SMenu> MakeMoreMenu() const;
    std::unique_ptr<toolkit::SMenu> MakeTrayMenu() const;
    // The server menu's XML for a server whose group item is ownGroupItem:
    // it may move to the other groups of its own store.
    static QString ServerMenuXml(const GroupTable& groups, HTreeItem ownGroupItem);

    // --- sessions (CMainFrameSessions.cpp) ---
    void OpenSession(HTreeItem key, int reconnect);
    int ConnectServer(tagServerItem& server, int reconnect);
    int FitSession(tagServerItem& server);
    int FitActiveSession();
    void OnFullScreenNotify(HTreeItem key, HWND handle);
    void LeaveFullScreen(HTreeItem key);
    void OnSessionCommand(int id);
    void OnChromeTabClose(int index, quintptr userData);
    void OnChromeTabSelChanged(int index);
    bool IsFullScreenShown() const;
    void OnRdpConnecting(std::uint64_t key) override;
    void OnRdpConnected(std::uint64_t key) override;
    void OnRdpReserved(std::uint64_t key) override;
    void OnRdpStatusChanged(std::uint64_t key) override;
    void OnRdpBeforeDisconnect(std::uint64_t key) override;
    void OnRdpDisconnected(std::uint64_t key, std::int32_t closeRequested, std::int32_t reason) override;
    // The page of a server's tab, built from the page template.
    static QString SessionPageXml(const tagServerItem& server);
    // The window is going: its elements must not report to this driver any more.
    void DetachSessions();

    // --- server-list window ---
    void SetServerList(IServerListMirror* list) { m_serverList = list; }
    // The list's items of a record, when the list fills its tree.
    void SetGroupListItem(HTreeItem groupKey, HTreeItem listItem);
    void SetServerListItems(HTreeItem key, HTreeItem listItem, HTreeItem groupListItem);
    void ShowServerList();
    void SetImportDialogRunner(ImportDialogRunner runner) { m_importRunner = std::move(runner); }
    void SetExportFileChooser(ExportFileChooser chooser) { m_export.SetFileChooser(std::move(chooser)); }

    // --- worker ---
    void StartWorker();
    void StopWorker();

    const GroupTable& Groups() const { return m_groupTable; }
    const ServerTable& Servers() const { return m_serverTable; }
    HTreeItem MenuTarget() const { return m_menuTarget; }
    int MenuTargetIsServer() const { return m_menuTargetIsServer; }
    toolkit::STreeCtrl* Tree() const { return m_tree; }
    CTreeSearch* TreeSearch() const { return m_treeSearch; }
    // The team sources in the trees (made by LoadTree).
    CTeamTrees* TeamTrees() const { return m_team.get(); }

protected:
    friend class CTeamTrees;

    static constexpr int kGroupBusyToastMs = 2500;
    // Long enough to read who changed an item and when.
    static constexpr int kRefusalToastMs = 6000;
    // Long enough to read the path of a damaged data file.
    static constexpr int kDamagedDataToastMs = 8000;

    void Toast(const QString& text, int durationMs = 2000) const;
    // A load that failed: `text`, or for a damaged data file which file it
    // is, since a restart cannot help then.
    void ToastLoadFailure(const IServerStore& store, const QString& text) const;
    // The store that keeps a group or a server; null (after a toast) when
    // that store is gone.
    IServerStore* StoreOf(StoreId id) const;
    bool Ask(const QString& text) const;
    // True (after saying why) when the store may only be read.
    bool RefusedAsReadOnly(StoreId id) const;
    // A refused change: the store's own words (who changed the item first,
    // and when) or `otherwise`.
    void ToastRefusal(StoreId id, const QString& otherwise) const;
    void OpenTeamSources();
    void SelectLeftPage(int page);
    HTreeItem InsertServerItem(const tagServerItem& server);
    // Adds one store's groups and servers to the tree.
    void LoadStore(IServerStore& store);
    // Gives an open tab, its reconnect button and element the server's new key.
    void RekeySession(tagServerItem& server, HTreeItem oldKey);
    // Gives an open tab the server's (new) name.
    void RetitleSession(const tagServerItem& server);
    void TrackMenu(toolkit::SMenu& menu, const QPoint& globalPos);

    // --- session tabs ---
    enum class PageState
    {
        Connecting,
        Connected,
        Disconnected
    };
    void ShowSessionPage(const tagServerItem& server, PageState state);
    void BindSessionPage(tagServerItem& server, int page);
    void SetFitSizeForReconnect(const tagServerItem& server);
    // Connects; false (after the message and the disconnected page) when no attempt was made.
    bool StartConnecting(tagServerItem& server, int reconnect);
    void SelectSessionTab(const tagServerItem& server);
    tagServerItem* SelectedSession();
    bool IsSelectedTab(const tagServerItem& server) const;
    // A live session in the selected tab types what the user types, as the
    // window of a single session would; a click elsewhere takes it back.
    void GiveSessionTheKeyboard(const tagServerItem& server);
    void SetSessionImage(const tagServerItem& server, int image);
    // The client area of the session pages, in device pixels: the remote
    // desktop is drawn 1:1 on a HiDPI screen, not scaled up from half the
    // resolution.
    QSize SessionArea() const;
    void EnterFullScreen(tagServerItem& server);

    // The main tree's menu target as a command target.
    CommandTarget MenuCommandTarget() const;
    // The group a new server goes to by default: the menu target's.
    HTreeItem MenuTargetGroup() const;
    // The commands behind RunCommand, on a target it has found.
    // near: the item whose menu gave the command (0: none); a team item's
    // source gets the new group, else the local store.
    void AddGroup(QWidget* parent, HTreeItem near = 0);
    void ChangeGroup(const tagGroupItem& group, QWidget* parent);
    // Asks, refuses while a server of the group has a session.
    CommandOutcome DeleteGroupAsked(const tagGroupItem& group, QWidget* parent);
    // groupKey preselects the dialog's group (0: the first).
    void AddServer(HTreeItem groupKey, QWidget* parent);
    void ChangeServer(const tagServerItem& old, QWidget* parent);
    // Refuses while the server has a session, asks, and checks again.
    CommandOutcome DeleteServerAsked(const tagServerItem& server, QWidget* parent);
    void Import(QWidget* parent);
    // Export of the whole tree or of one group in the import format, and of
    // one server as an .rdp file.
    void ExportAll(QWidget* parent);
    void ExportGroup(const tagGroupItem& group, QWidget* parent);
    void ExportServerRdp(const tagServerItem& server, QWidget* parent);
    // The target's record, or null after the giving tree's message.
    const tagGroupItem* TargetGroup(const CommandTarget& target) const;
    const tagServerItem* TargetServer(const CommandTarget& target, const QString& ownMiss,
                                      const QString& mainMiss) const;
    void OnExpandAll(bool expand);
    void OnAbout();
    // The groups in tree order, each with its servers in tree order.
    ExportGroupEntry ExportGroupOf(const tagGroupItem& group) const;

    MainFrameContext m_context;
    toolkit::SHostWnd* m_host = nullptr;
    toolkit::STreeCtrl* m_tree = nullptr;
    toolkit::STabCtrl* m_tabLeft = nullptr;
    toolkit::STabCtrl* m_tabRight = nullptr;
    toolkit::STabCtrl* m_tabRdpDesk = nullptr;
    toolkit::SChromeTabCtrl* m_chromeTab = nullptr;
    toolkit::SSplitWnd* m_splitter = nullptr;
    toolkit::SElement* m_paneLeft = nullptr;
    toolkit::SElement* m_paneRight = nullptr;
    toolkit::SElement* m_versionText = nullptr;
    // The search field's filter; a child of the tree.
    CTreeSearch* m_treeSearch = nullptr;

    HTreeItem m_menuTarget = 0;
    int m_menuTargetIsServer = 0;
    HTreeItem m_fullScreenKey = 0;
    int m_layoutBusy = 0;
    GroupTable m_groupTable;
    ServerTable m_serverTable;
    std::shared_ptr<epool::c_epool> m_worker;
    IServerListMirror* m_serverList = nullptr;
    ImportDialogRunner m_importRunner;
    CExportFlow m_export;
    // Last: it goes first, its listeners before the tables they report to.
    std::unique_ptr<CTeamTrees> m_team;
};
