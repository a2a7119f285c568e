/*
 * Drives the main window's server tree. It loads each store's groups and servers into two tables
 * keyed by tree item, m_groupTable and m_serverTable, builds the context menus, and runs the group
 * and server commands that the menus and other windows send. A command looks up its record, copies
 * it before a dialog or question can change the tables, and checks the tables again afterwards. It
 * then writes to the record's own store before changing the tree, the tables and the optional
 * server-list mirror. A server finds its group through groupTreeItem, and a worker pool runs
 * background jobs between StartWorker and StopWorker.
 */
#include "mainframe/CMainFrameDriver.h"

#include "dialogs/CAboutDlg.h"
#include "dialogs/CGroupEditDlg.h"
#include "dialogs/CServerEditDlg.h"
#include "dialogs/CTeamSourcesDlg.h"
#include "dialogs/CToastWnd.h"
#include "dialogs/DialogText.h"
#include "mainframe/CTeamTrees.h"
#include "mainframe/CTreeSearch.h"
#include "mainframe/GroupOrder.h"
#include "mainframe/IServerListMirror.h"
#include "mainframe/MainFrameLog.h"
#include "mainframe/TreeTexts.h"
#include "settings/CIniDriver.h"
#include "shell/epool.h"
#include "store/ServerStores.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMenu.h"
#include "toolkit/SSplitWnd.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QCursor>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>
#include <vector>

using namespace toolkit;

namespace {

// The fixed part of the server menu; ServerMenuXml appends the move submenu and the closing tag.
// The connect item comes first, which MakeServerMenu relies on when it retitles position 0.
const char kMenuHead[] = "<menu itemHeight=\"25\" textMargin=\"8\" minWidth=\"110\" maxWidth=\"200\" "
                         "colorText=\"#CCCCCC\" colorTextSel=\"#CCCCCC\" cororTextGray=\"#CCCCCC\">"
                         "<item id=\"22\">@string/menu_tree_connectsvr</item><sep/>"
                         "<item id=\"21\">@string/menu_tree_addsvr</item>"
                         "<item id=\"23\">@string/menu_tree_changesvr</item>"
                         "<item id=\"24\">@string/menu_tree_delesvr</item>"
                         "<item id=\"28\">@string/menu_tree_exportrdp</item>";
// Opens the move-to-group submenu; each entry inside it gets the id kMoveToGroupBase plus the
// group's id.
const char kMoveHead[] = "<sep/><item id=\"25\" text=\"移动到分组\">";
// The name goes in an attribute: item text content is trimmed by the menu loader.
const char kMoveItem[] = "<item id=\"{0}\" text=\"{1}\"/>";
const char kMoveTail[] = "</item>";
const char kMenuTail[] = "</menu>";

} // namespace

// The pool is created here but accepts jobs only after StartWorker.
CMainFrameDriver::CMainFrameDriver(MainFrameContext context)
    : m_context(std::move(context)), m_worker(std::make_shared<epool::c_epool>())
{}

CMainFrameDriver::~CMainFrameDriver()
{
    // The pool is stopped before the driver's members are destroyed.
    StopWorker();
}

void CMainFrameDriver::StartWorker()
{
    m_worker->Start();
}

void CMainFrameDriver::StopWorker()
{
    // Waits while dispatching messages, so a job blocked in SendMessage to
    // this window can finish.
    m_worker->Stop();
}

int CMainFrameDriver::ExecuteTask(std::function<void()> job)
{
    // Returns 0 for an empty job or a stopped pool and 1 once the job is queued; the caller is not
    // told when the job has run.
    if (!job || !m_worker->IsRunning())
        return 0;
    const bool queued = m_worker->Post(
        [job = std::move(job)](std::uint16_t, void*) {
            job();
            return 0;
        },
        [](std::uint16_t, void*) {});
    return queued ? 1 : 0;
}

void CMainFrameDriver::BindElements(SHostWnd* host)
{
    m_host = host;
    m_tree = host->FindChildByName2<STreeCtrl>(QStringLiteral("tree_server"));
    m_tabLeft = host->FindChildByName2<STabCtrl>(QStringLiteral("tab_left"));
    m_tabRight = host->FindChildByName2<STabCtrl>(QStringLiteral("tab_right"));
    m_tabRdpDesk = host->FindChildByName2<STabCtrl>(QStringLiteral("tab_rdpdesk"));
    m_chromeTab = host->FindChildByName2<SChromeTabCtrl>(QStringLiteral("chrometab_rdpdesk"));
    m_splitter = host->FindChildByName2<SSplitWnd>(QStringLiteral("sc_pane"));
    m_paneLeft = host->FindChildByName(QStringLiteral("pane_left"));
    m_paneRight = host->FindChildByName(QStringLiteral("pane_right"));
    m_versionText = host->FindChildByName(QStringLiteral("tt_bar_version"));
    // Search needs the tree. It gets each item's address through m_serverTable (empty for a
    // non-server) and opens a session on the item it picks.
    if (m_tree) {
        m_treeSearch = new CTreeSearch(
            host->FindChildByName2<SEdit>(QStringLiteral("edit_search")), m_tree,
            [this](HTreeItem item) {
                auto it = m_serverTable.find(item);
                return it != m_serverTable.end() ? it->second.ip : QString();
            },
            [this](HTreeItem item) { OpenSession(item, 0); }, m_tree);
    }
}

void CMainFrameDriver::Toast(const QString& text, int durationMs) const
{
    CToastWnd::ShowToast(m_host, text, durationMs);
}

void CMainFrameDriver::ToastLoadFailure(const IServerStore& store, const QString& text) const
{
    // A damaged store gets its own message with the file's location, shown for longer than the
    // caller's text.
    if (!store.IsDamaged()) {
        Toast(text);
        return;
    }
    Toast(QStringLiteral("数据文件已损坏，无法读取！文件位置：%1")
              .arg(QDir::toNativeSeparators(store.Location())),
          kDamagedDataToastMs);
}

IServerStore* CMainFrameDriver::StoreOf(StoreId id) const
{
    // A missing store is logged and returned as null, so every caller must check it.
    IServerStore* store = m_context.stores ? m_context.stores->Find(id) : nullptr;
    if (!store)
        qCWarning(lcMainframe) << "no store" << id << "for an item of the tree";
    return store;
}

bool CMainFrameDriver::Ask(const QString& text) const
{
    return dialogs::AskQuestion(m_host, text);
}

void CMainFrameDriver::SelectLeftPage(int page)
{
    if (m_tabLeft)
        m_tabLeft->SetCurSel(page);
}

void CMainFrameDriver::LoadTree()
{
    if (m_versionText)
        m_versionText->SetWindowText(QStringLiteral("Ver ") + m_context.versionText);
    if (!m_context.stores)
        return;
    // Each store loads on its own; one that fails shows its toast and the others still load.
    for (const auto& store : m_context.stores->All())
        LoadStore(*store);
    // The team sources join as they answer; a password question waits until
    // the window is up.
    if (m_context.settings && !m_team) {
        m_team = std::make_unique<CTeamTrees>(*this, *m_context.stores, *m_context.settings,
                                              m_context.teamCredentials);
        QTimer::singleShot(0, m_team.get(), [team = m_team.get()] { team->Start(); });
    }
}

bool CMainFrameDriver::RefusedAsReadOnly(StoreId id) const
{
    // Only an existing store that reports read-only refuses; an unknown id is left to the caller's
    // own checks.
    IServerStore* store = m_context.stores ? m_context.stores->Find(id) : nullptr;
    if (!store || !store->IsReadOnly())
        return false;
    Toast(mainframe::text::ReadOnlySource(m_team ? m_team->SourceName(id) : QString()), kRefusalToastMs);
    return true;
}

void CMainFrameDriver::ToastRefusal(StoreId id, const QString& otherwise) const
{
    IServerStore* store = m_context.stores ? m_context.stores->Find(id) : nullptr;
    const QString refusal = store ? store->LastRefusal() : QString();
    // The store's own reason for refusing comes first and is shown for longer; the caller's text
    // is used only when the store gives none.
    if (refusal.isEmpty())
        Toast(otherwise);
    else
        Toast(refusal, kRefusalToastMs);
}

void CMainFrameDriver::OpenTeamSources()
{
    if (!m_context.settings)
        return;
    CTeamSourcesDlg dlg(*m_context.settings);
    dlg.DoModal(m_host);
    // Changed sources are opened again, and a source that did not answer
    // (or whose password was not given) is tried again.
    if (m_team)
        m_team->Start();
}

void CMainFrameDriver::LoadStore(IServerStore& store)
{
    // A brand-new store gets one default group, so a first start is never empty.
    if (store.IsNewStore()) {
        tagGroupItem group;
        group.name = QStringLiteral("默认分组");
        group.store = store.Id();
        store.InsertGroup(group);
    }
    auto [groupsOk, groups] = store.SelectGroups();
    if (!groupsOk) {
        ToastLoadFailure(store, QStringLiteral("加载分组数据失败，请重启软件！"));
        return;
    }
    auto [serversOk, servers] = store.SelectServers();
    if (!serversOk) {
        ToastLoadFailure(store, QStringLiteral("加载服务器数据失败，请重启软件！"));
        return;
    }
    // A store without groups adds nothing: none of its servers would have a parent item.
    if (groups.empty() || !m_tree)
        return;
    SelectLeftPage(1);
    // Row ids are the store's own: a server finds its group among the
    // groups of the same store.
    std::unordered_map<std::int64_t, HTreeItem> itemOfGroup;
    itemOfGroup.reserve(groups.size());
    std::vector<HTreeItem> added;
    added.reserve(groups.size());
    // Painting once at the end keeps a large tree quick to load.
    m_tree->setUpdatesEnabled(false);
    // A group item's data is its group id, while a server item carries its group's item instead
    // (see InsertServerItem).
    for (tagGroupItem& group : groups) {
        group.store = store.Id();
        group.treeItem =
            m_tree->InsertItem(group.name, kImageGroup, kImageGroup, static_cast<LPARAM>(group.id));
        itemOfGroup.emplace(group.id, group.treeItem);
        added.push_back(group.treeItem);
        m_groupTable.emplace(group.treeItem, std::move(group));
    }
    for (tagServerItem& server : servers) {
        auto group = itemOfGroup.find(server.gid);
        if (group == itemOfGroup.end())
            continue; // its group was deleted: kept in the store, not shown
        server.store = store.Id();
        server.groupTreeItem = group->second;
        server.treeItem = InsertServerItem(server);
        m_serverTable.emplace(server.treeItem, std::move(server));
    }
    // New groups start collapsed.
    for (HTreeItem item : added)
        m_tree->Expand(item, TVE_COLLAPSE);
    m_tree->setUpdatesEnabled(true);
}

HTreeItem CMainFrameDriver::InsertServerItem(const tagServerItem& server)
{
    if (!m_tree)
        return 0;
    // Only a connected session gets the connected image; any other state shows the plain server
    // image.
    const int image = server.sessionState == SessionConnected ? kImageConnected : kImageServer;
    // The group's item is both the item data and the parent; MenuTargetGroup reads the data back
    // to find a server's group.
    return m_tree->InsertItem(server.name, image, image, static_cast<LPARAM>(server.groupTreeItem),
                              server.groupTreeItem);
}

void CMainFrameDriver::OnCommandNotify(int id)
{
    switch (id) {
    case cmd::kExpandAll:
    case cmd::kCollapseAll:
        OnExpandAll(id == cmd::kExpandAll);
        break;
    case cmd::kFullScreen:
    case cmd::kReconnect:
    case cmd::kDisconnect:
        OnSessionCommand(id);
        break;
    case cmd::kAbout:
        OnAbout();
        break;
    case cmd::kProtectPasswords:
        if (m_context.choosePasswordProtection)
            m_context.choosePasswordProtection(m_host);
        break;
    case cmd::kTeamSources:
        OpenTeamSources();
        break;
    default:
        // Any other id goes to RunCommand with the target of the last tree menu and a window that
        // has no modal callback.
        RunCommand(id, MenuCommandTarget(), {m_host, {}});
        break;
    }
}

CMainFrameDriver::CommandTarget CMainFrameDriver::MenuCommandTarget() const
{
    CommandTarget target;
    // The target key is the item the last tree menu was opened on, or 0 for a blank spot.
    target.isServer = m_menuTargetIsServer == 1;
    target.key = m_menuTarget;
    target.group = MenuTargetGroup();
    return target;
}

const tagGroupItem* CMainFrameDriver::TargetGroup(const CommandTarget& target) const
{
    auto it = m_groupTable.find(target.key);
    // Key 0 (a menu opened on blank space) is reported like a missing group.
    if (target.key == 0 || it == m_groupTable.end()) {
        Toast(mainframe::text::kGroupMissing);
        return nullptr;
    }
    return &it->second;
}

const tagServerItem* CMainFrameDriver::TargetServer(const CommandTarget& target, const QString& ownMiss,
                                                    const QString& mainMiss) const
{
    // Key 0 and a key no longer in the table are reported with the caller's two different texts.
    if (target.key == 0) {
        Toast(ownMiss);
        return nullptr;
    }
    auto it = m_serverTable.find(target.key);
    if (it == m_serverTable.end()) {
        Toast(mainMiss);
        return nullptr;
    }
    return &it->second;
}

namespace {

// The giving window's part while a command that may show a window runs.
class CommandModal
{
public:
    // The modal part is set on construction and cleared on destruction, so every return inside a
    // command's scope ends it.
    explicit CommandModal(const CMainFrameDriver::CommandWindow& window) : m_window(window)
    {
        if (m_window.modal)
            m_window.modal(true);
    }
    ~CommandModal()
    {
        if (m_window.modal)
            m_window.modal(false);
    }
    CommandModal(const CommandModal&) = delete;
    CommandModal& operator=(const CommandModal&) = delete;

private:
    // Held by reference: the window passed to RunCommand outlives each guard, which lives only
    // inside it.
    const CMainFrameDriver::CommandWindow& m_window;
};

} // namespace

CMainFrameDriver::CommandOutcome CMainFrameDriver::RunCommand(int command, const CommandTarget& target,
                                                              const CommandWindow& window)
{
    using Outcome = CommandOutcome;
    // RunCommand expects target.missing to be set; it supplies the texts for a server that cannot
    // be found.
    const mainframe::text::ServerMissTexts& missing = *target.missing;
    QWidget* const parent = window.parent;
    // The group commands need a group, the server commands (but adding one) a server.
    const bool groupCommand =
        command == cmd::kChangeGroup || command == cmd::kDeleteGroup || command == cmd::kExportGroup;
    // Ids above kMoveToGroupBase are moves, so they count as server commands.
    const bool serverCommand = command == cmd::kConnectServer || command == cmd::kDeleteServer ||
                               command == cmd::kExportRdp || command > cmd::kMoveToGroupBase;
    // A command given for the wrong kind of item does nothing and returns Kept.
    if ((groupCommand && target.isServer) || (serverCommand && !target.isServer))
        return Outcome::Kept;
    // Past the look-ups: copies of the records, since a dialog's or question's
    // loop may change the tables, and the giving window's modal part.
    if (groupCommand) {
        const tagGroupItem* found = TargetGroup(target);
        if (!found)
            return Outcome::Kept;
        // Copied before the modal part begins, since a dialog may erase or replace the table
        // entry.
        const tagGroupItem group = *found;
        const CommandModal modal(window);
        switch (command) {
        case cmd::kChangeGroup:
            ChangeGroup(group, parent);
            return Outcome::Done;
        case cmd::kDeleteGroup:
            return DeleteGroupAsked(group, parent);
        default:
            ExportGroup(group, parent);
            return Outcome::Done;
        }
    }
    switch (command) {
    case cmd::kAddGroup: {
        const CommandModal modal(window);
        AddGroup(parent, target.key);
        return Outcome::Done;
    }
    case cmd::kAddServer: {
        const CommandModal modal(window);
        AddServer(target.group, parent);
        return Outcome::Done;
    }
    // Connecting takes no modal part, unlike the commands that open a dialog or question.
    case cmd::kConnectServer:
        if (!TargetServer(target, missing.ownConnect, missing.main))
            return Outcome::Kept;
        ConnectOrCloseServer(target.key);
        return Outcome::Done;
    case cmd::kChangeServer: {
        // Editing needs at least one group to choose from, and the target must be a server.
        if (m_groupTable.empty()) {
            Toast(mainframe::text::kAddGroupFirst);
            return Outcome::Kept;
        }
        if (!target.isServer) {
            Toast(mainframe::text::kChooseServer);
            return Outcome::Kept;
        }
        const tagServerItem* server = TargetServer(target, missing.own, missing.main);
        if (!server)
            return Outcome::Kept;
        const tagServerItem copy = *server;
        const CommandModal modal(window);
        ChangeServer(copy, parent);
        return Outcome::Done;
    }
    case cmd::kDeleteServer: {
        const tagServerItem* server = TargetServer(target, missing.own, missing.main);
        if (!server)
            return Outcome::Kept;
        const tagServerItem copy = *server;
        const CommandModal modal(window);
        return DeleteServerAsked(copy, parent);
    }
    case cmd::kImport: {
        const CommandModal modal(window);
        Import(parent);
        return Outcome::Done;
    }
    case cmd::kExportAll: {
        const CommandModal modal(window);
        ExportAll(parent);
        return Outcome::Done;
    }
    case cmd::kExportRdp: {
        const tagServerItem* server = TargetServer(target, missing.own, missing.main);
        if (!server)
            return Outcome::Kept;
        const tagServerItem copy = *server;
        const CommandModal modal(window);
        ExportServerRdp(copy, parent);
        return Outcome::Done;
    }
    default:
        // A move to the group with id 7 arrives as kMoveToGroupBase + 7; a move that fails returns
        // Failed rather than Kept.
        if (command > cmd::kMoveToGroupBase) {
            if (!TargetServer(target, missing.moveOwn, missing.moveMain))
                return Outcome::Kept;
            return ToGroupUI(target.key, command) ? Outcome::Done : Outcome::Failed;
        }
        return Outcome::Kept;
    }
}

HTreeItem CMainFrameDriver::MenuTargetGroup() const
{
    // For a server, the item data is its group's item; for a group, the menu's own item; with no
    // menu target, the tree's selection.
    if (m_menuTargetIsServer == 1)
        return m_tree ? static_cast<HTreeItem>(m_tree->GetItemData(m_menuTarget)) : 0;
    if (m_menuTarget != 0)
        return m_menuTarget;
    return m_tree ? m_tree->GetSelectedItem() : 0;
}

// --- groups -----------------------------------------------------------------

HTreeItem CMainFrameDriver::AddGroupToTree(const tagGroupItem& stored)
{
    if (!m_tree)
        return 0;
    tagGroupItem group = stored;
    // The group is inserted at the root, after the position GroupInsertAfter picks among the
    // groups of its store, with its id as item data.
    group.treeItem = m_tree->InsertItem(group.name, kImageGroup, kImageGroup, static_cast<LPARAM>(group.id),
                                        STVI_ROOT, GroupInsertAfter(*m_tree, m_groupTable, group.store));
    // The mirror's item is kept in the record, so later renames and removals reach it.
    group.listItem = m_serverList ? m_serverList->AddGroup(group) : 0;
    m_groupTable[group.treeItem] = group;
    SelectLeftPage(1);
    return group.treeItem;
}

void CMainFrameDriver::AddGroup(QWidget* parent, HTreeItem near)
{
    // New groups go to the local store, or to the store of the team item
    // whose menu gave the command.
    if (!m_context.stores)
        return;
    StoreId id = kLocalStore;
    // The store comes from the group or server the menu was opened on; an unknown store id also
    // falls back to the local store.
    if (auto group = m_groupTable.find(near); group != m_groupTable.end())
        id = group->second.store;
    else if (auto server = m_serverTable.find(near); server != m_serverTable.end())
        id = server->second.store;
    IServerStore* store = m_context.stores->Find(id);
    if (!store)
        store = &m_context.stores->Local();
    // Read-only stores are refused before the dialog opens, with the store's reason.
    if (RefusedAsReadOnly(store->Id()))
        return;
    CGroupEditDlg dlg(*store);
    if (dlg.DoModal(parent) != IDOK)
        return;
    // A shared store may have reported the new group while the dialog was open.
    const tagGroupItem& group = dlg.Record();
    for (const auto& [item, shown] : m_groupTable) {
        if (shown.store == group.store && shown.id == group.id)
            return;
    }
    const HTreeItem item = AddGroupToTree(group);
    if (m_team)
        m_team->DecorateGroup(item);
}

void CMainFrameDriver::ChangeGroup(const tagGroupItem& group, QWidget* parent)
{
    IServerStore* store = StoreOf(group.store);
    if (!store) {
        Toast(mainframe::text::kGroupMissing);
        return;
    }
    if (RefusedAsReadOnly(store->Id()))
        return;
    CGroupEditDlg dlg(*store, group);
    if (dlg.DoModal(parent) != IDOK)
        return;
    // The dialog's record keeps its tree item, which UpdateGroup uses to find the entry.
    UpdateGroup(dlg.Record());
}

void CMainFrameDriver::UpdateGroup(const tagGroupItem& group)
{
    auto it = m_groupTable.find(group.treeItem);
    // A group removed while the dialog was open stays removed; the edit is dropped.
    if (it == m_groupTable.end())
        return; // deleted meanwhile
    if (m_tree)
        m_tree->SetItemText(group.treeItem, group.name);
    it->second = group;
    if (m_serverList)
        m_serverList->RenameGroup(group);
}

bool CMainFrameDriver::GroupHasOpenSessions(HTreeItem groupKey) const
{
    for (const auto& [key, server] : m_serverTable) {
        // A session counts as open in any state except none and disconnected.
        if (server.groupTreeItem == groupKey && server.sessionState != SessionNone &&
            server.sessionState != SessionDisconnected)
            return true;
    }
    return false;
}

CMainFrameDriver::CommandOutcome CMainFrameDriver::DeleteGroupAsked(const tagGroupItem& group,
                                                                    QWidget* parent)
{
    // The read-only check comes first, then the question, then the sessions check again.
    if (RefusedAsReadOnly(group.store))
        return CommandOutcome::Kept;
    if (!dialogs::AskQuestion(parent, mainframe::text::AskDeleteGroup(group.name)))
        return CommandOutcome::Kept;
    // Sessions may have started while the question was open.
    if (GroupHasOpenSessions(group.treeItem)) {
        Toast(mainframe::text::kCloseGroupSessionsFirst, kGroupBusyToastMs);
        return CommandOutcome::Kept;
    }
    const bool ok = DeleteGroup(group);
    if (ok)
        Toast(mainframe::text::kGroupDeleted);
    else
        ToastRefusal(group.store, mainframe::text::kGroupDeleteFailed);
    return ok ? CommandOutcome::Done : CommandOutcome::Failed;
}

bool CMainFrameDriver::DeleteGroup(const tagGroupItem& group)
{
    IServerStore* store = StoreOf(group.store);
    // The group is only marked deleted in its store, and the view drops it only once the store has
    // accepted.
    const bool ok = store && store->MarkGroupDeleted(group.id);
    if (ok)
        RemoveGroupFromView(group);
    else if (m_groupTable.empty())
        SelectLeftPage(0);
    return ok;
}

void CMainFrameDriver::RemoveGroupFromView(const tagGroupItem& stored)
{
    // A copy: the record itself goes below.
    const tagGroupItem group = stored;
    {
        // Tabs still showing a disconnected page go with their servers, as
        // for a deleted server; a tab left without its record would shift
        // every later tab off its page.
        std::vector<HTreeItem> withTabs;
        // Keys are gathered first, so the table is not walked while OnRdpDisconnected runs for
        // them.
        for (const auto& [key, server] : m_serverTable) {
            if (server.groupTreeItem == group.treeItem && server.tabItem)
                withTabs.push_back(key);
        }
        for (HTreeItem key : withTabs)
            OnRdpDisconnected(key, 1, 0);
        // Erasing through the returned iterator keeps the walk valid while entries go.
        for (auto it = m_serverTable.begin(); it != m_serverTable.end();) {
            if (it->second.groupTreeItem == group.treeItem)
                it = m_serverTable.erase(it);
            else
                ++it;
        }
        if (m_tree)
            m_tree->DeleteItem(group.treeItem);
        m_groupTable.erase(group.treeItem);
    }
    // With no groups left, the left pane goes back to page 0.
    if (m_groupTable.empty())
        SelectLeftPage(0);
    if (m_serverList)
        m_serverList->RemoveGroup(group);
}

void CMainFrameDriver::OnExpandAll(bool expand)
{
    if (!m_tree)
        return;
    // Every group item gets the same state; server items are left as they are.
    for (const auto& [item, group] : m_groupTable)
        m_tree->Expand(item, expand ? TVE_EXPAND : TVE_COLLAPSE);
}

// --- servers ----------------------------------------------------------------

HTreeItem CMainFrameDriver::AddServerToTree(const tagServerItem& stored)
{
    // A server whose group left the tree meanwhile has no place in it.
    if (!m_tree || m_groupTable.find(stored.groupTreeItem) == m_groupTable.end())
        return 0;
    tagServerItem server = stored;
    server.treeItem = InsertServerItem(server);
    // Unlike AddServer, which passes true, this server is added to the mirror with false.
    server.listItem = m_serverList ? m_serverList->AddServer(server, false) : 0;
    m_serverTable[server.treeItem] = server;
    return server.treeItem;
}

void CMainFrameDriver::AddServer(HTreeItem groupKey, QWidget* parent)
{
    // A server needs a group to go into.
    if (m_groupTable.empty()) {
        Toast(mainframe::text::kAddGroupFirst);
        return;
    }
    // A new server joins the store of the group it is added to.
    auto target = m_groupTable.find(groupKey);
    // A key with no group falls back to the local store.
    IServerStore* store = StoreOf(target != m_groupTable.end() ? target->second.store : kLocalStore);
    if (!store || RefusedAsReadOnly(store->Id()))
        return;
    CServerEditDlg dlg(*m_context.settings, *store, m_groupTable, groupKey);
    if (dlg.DoModal(parent) != IDOK)
        return;
    tagServerItem server = dlg.Record();
    // A team server's account and password stay on this machine.
    if (m_team)
        m_team->KeepCredentials(server);
    // A server whose chosen group left the tree while the dialog was open is not shown.
    if (m_groupTable.find(server.groupTreeItem) == m_groupTable.end())
        return;
    // A shared store may have reported the new server while the dialog was open.
    if (HTreeItem shown = ServerItemOf(server.store, server.id)) {
        // Only the credentials are taken over, since the shown record already came from the store.
        m_serverTable[shown].account = server.account;
        m_serverTable[shown].password = server.password;
        return;
    }
    // Both trees show it with its group expanded.
    server.treeItem = InsertServerItem(server);
    server.listItem = m_serverList ? m_serverList->AddServer(server, true) : 0;
    m_serverTable[server.treeItem] = server;
    if (m_tree)
        m_tree->Expand(server.groupTreeItem, TVE_EXPAND);
}

void CMainFrameDriver::ChangeServer(const tagServerItem& server, QWidget* parent)
{
    const tagServerItem old = server;
    IServerStore* store = StoreOf(old.store);
    if (!store) {
        Toast(mainframe::text::kServerMissing);
        return;
    }
    if (RefusedAsReadOnly(store->Id()))
        return;
    CServerEditDlg dlg(*m_context.settings, *store, m_groupTable, old.groupTreeItem);
    // The dialog starts from the old record, so unchanged fields keep their values.
    dlg.Record() = old;
    if (dlg.DoModal(parent) != IDOK)
        return;
    if (m_team)
        m_team->KeepCredentials(dlg.Record());
    ApplyServerChange(dlg.Record(), old);
}

void CMainFrameDriver::ApplyServerChange(tagServerItem changed, const tagServerItem& old)
{
    // The list applies the edit first, so that the main record learns its item.
    if (m_serverList)
        changed.listItem = m_serverList->ApplyEditedServer(changed, old);
    UpdateServer(changed, old);
}

HTreeItem CMainFrameDriver::ServerItemOf(StoreId store, std::int64_t id) const
{
    for (const auto& [key, server] : m_serverTable) {
        if (server.store == store && server.id == id)
            return key;
    }
    return 0;
}

void CMainFrameDriver::UpdateServer(const tagServerItem& changedIn, const tagServerItem& old)
{
    auto it = m_serverTable.find(old.treeItem);
    if (it == m_serverTable.end())
        return; // deleted meanwhile
    // Only what the dialog edits comes from its copy: the session's fields
    // stay the live ones, since its reports may have arrived while the
    // dialog was open.
    tagServerItem changed = it->second;
    // The stored fields come from the dialog; the session fields stay as they are in the table.
    AssignStoredFields(changed, changedIn);
    changed.listItem = changedIn.listItem;
    // A change to an unknown group is treated as no move, so the server is not orphaned.
    if (changedIn.groupTreeItem == old.groupTreeItem ||
        m_groupTable.find(changedIn.groupTreeItem) == m_groupTable.end()) {
        // Same group (or the chosen group left the tree meanwhile): the item stays.
        if (changed.name != old.name) {
            // Only a rename retitles the session and the tree item.
            RetitleSession(changed);
            if (m_tree)
                m_tree->SetItemText(old.treeItem, changed.name);
        }
        it->second = changed;
        return;
    }
    // A group change moves the item: the old one is deleted, a new one is inserted under the new
    // group, and the session and mirror are re-keyed to it.
    changed.groupTreeItem = changedIn.groupTreeItem;
    changed.groupListItem = changedIn.groupListItem;
    if (m_tree)
        m_tree->DeleteItem(old.treeItem);
    m_serverTable.erase(it);
    changed.treeItem = InsertServerItem(changed);
    RekeySession(changed, old.treeItem);
    m_serverTable[changed.treeItem] = changed;
    if (m_serverList && changed.listItem)
        m_serverList->SetMainKey(changed.listItem, changed.treeItem);
}

CMainFrameDriver::CommandOutcome CMainFrameDriver::DeleteServerAsked(const tagServerItem& stored,
                                                                     QWidget* parent)
{
    // A server counts as busy in any session state except none and disconnected.
    const auto busy = [](const tagServerItem& server) {
        return server.sessionState != SessionNone && server.sessionState != SessionDisconnected;
    };
    // A copy: the question's loop may let the record go.
    const tagServerItem server = stored;
    if (RefusedAsReadOnly(server.store))
        return CommandOutcome::Kept;
    // Checked before asking, and again after the question, since a session may start meanwhile.
    if (busy(server)) {
        Toast(mainframe::text::kCloseSessionFirst);
        return CommandOutcome::Kept;
    }
    if (!dialogs::AskQuestion(parent, mainframe::text::AskDeleteServer(server.name)))
        return CommandOutcome::Kept;
    // The question's loop may have let the server go or start a session.
    auto now = m_serverTable.find(server.treeItem);
    // A record that went while the question was open returns Failed.
    if (now == m_serverTable.end())
        return CommandOutcome::Failed;
    if (busy(now->second)) {
        Toast(mainframe::text::kCloseSessionFirst);
        return CommandOutcome::Kept;
    }
    return DeleteServer(now->second) ? CommandOutcome::Done : CommandOutcome::Failed;
}

bool CMainFrameDriver::DeleteServer(const tagServerItem& stored)
{
    // A copy: the record itself goes below.
    const tagServerItem server = stored;
    IServerStore* store = StoreOf(server.store);
    // The view changes only after the store has marked the server deleted.
    if (!store || !store->MarkServerDeleted(server.id))
        return false;
    RemoveServerFromView(server);
    return true;
}

void CMainFrameDriver::RemoveServerFromView(const tagServerItem& stored)
{
    const tagServerItem server = stored;
    // A tab still showing the disconnected page goes with its server.
    if (server.tabItem)
        OnRdpDisconnected(server.treeItem, 1, 0);
    if (m_tree)
        m_tree->DeleteItem(server.treeItem);
    m_serverTable.erase(server.treeItem);
    if (m_serverList)
        m_serverList->RemoveServer(server);
}

bool CMainFrameDriver::ToGroupUI(HTreeItem key, int commandId)
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end()) {
        Toast(mainframe::text::kServerMissing);
        return false;
    }
    return MoveServerToGroup(it->second, commandId);
}

bool CMainFrameDriver::MoveServerToGroup(tagServerItem server, int commandId)
{
    // A move to kMoveToGroupBase + 12 targets the group with id 12 in the server's own store.
    const std::int64_t groupId = commandId - cmd::kMoveToGroupBase;
    // Group ids are unique within a store: the target is a group of the server's own.
    auto group = std::find_if(m_groupTable.begin(), m_groupTable.end(), [&](const auto& entry) {
        return entry.second.id == groupId && entry.second.store == server.store;
    });
    const HTreeItem oldKey = server.treeItem;
    // A group deleted meanwhile cannot take the server: it would hang in the
    // tree without a group and vanish at the next start.
    if (group == m_groupTable.end() || m_serverTable.find(oldKey) == m_serverTable.end()) {
        Toast(mainframe::text::kMoveFailed);
        return false;
    }
    // The read-only check comes after both records are confirmed, so a missing group is reported
    // first.
    if (RefusedAsReadOnly(server.store))
        return false;
    // Only the copy gets the new group id, so the table entry keeps the old one if the store
    // refuses.
    server.gid = groupId;
    IServerStore* store = StoreOf(server.store);
    if (!store || !store->UpdateServerRow(server)) {
        ToastRefusal(server.store, mainframe::text::kMoveFailed);
        return false;
    }
    if (m_tree)
        m_tree->DeleteItem(oldKey);
    server.groupTreeItem = group->second.treeItem;
    server.groupListItem = group->second.listItem;
    server.treeItem = InsertServerItem(server);
    server.listItem = m_serverList ? m_serverList->ReinsertMovedServer(server) : 0;
    // The session is re-keyed to the new item before the old entry is erased and the new one
    // stored.
    RekeySession(server, oldKey);
    m_serverTable.erase(oldKey);
    m_serverTable[server.treeItem] = server;
    return true;
}

std::pair<bool, tagServerItem> CMainFrameDriver::FindServer(HTreeItem key) const
{
    auto it = m_serverTable.find(key);
    if (it == m_serverTable.end())
        return {false, {}};
    return {true, it->second};
}

std::pair<bool, tagGroupItem> CMainFrameDriver::FindGroupByItem(HTreeItem item) const
{
    auto it = m_groupTable.find(item);
    if (it == m_groupTable.end())
        return {false, {}};
    return {true, it->second};
}

void CMainFrameDriver::Import(QWidget* parent)
{
    if (!m_importRunner)
        return; // no import dialog in this build
    int imported = 0;
    // The runner writes the count into imported, and the toast is shown only when the dialog ends
    // with OK.
    if (m_importRunner(parent, m_groupTable, imported) == IDOK)
        Toast(mainframe::text::Imported(imported));
}

ExportGroupEntry CMainFrameDriver::ExportGroupOf(const tagGroupItem& group) const
{
    ExportGroupEntry entry{group, {}};
    // Table order is the tree's: items are handed out in increasing order
    // and a moved server is appended to its new group.
    for (const auto& [item, server] : m_serverTable) {
        if (server.groupTreeItem == group.treeItem)
            entry.servers << server;
    }
    return entry;
}

void CMainFrameDriver::ExportAll(QWidget* parent)
{
    if (m_groupTable.empty()) {
        Toast(mainframe::text::kAddGroupFirst);
        return;
    }
    QList<ExportGroupEntry> groups;
    // Each group is exported in table order, with its servers gathered by ExportGroupOf.
    for (const auto& [item, group] : m_groupTable)
        groups << ExportGroupOf(group);
    // An empty name marks an export of the whole list rather than one group.
    m_export.ExportText(groups, QString(), parent, m_host);
}

void CMainFrameDriver::ExportGroup(const tagGroupItem& group, QWidget* parent)
{
    m_export.ExportText({ExportGroupOf(group)}, group.name, parent, m_host);
}

void CMainFrameDriver::ExportServerRdp(const tagServerItem& server, QWidget* parent)
{
    m_export.ExportRdp(server, parent, m_host);
}

void CMainFrameDriver::OnAbout()
{
    CAboutDlg dlg(m_context.versionText);
    dlg.DoModal(m_host);
}

// --- menus ------------------------------------------------------------------

QString CMainFrameDriver::ServerMenuXml(const GroupTable& groups, HTreeItem ownGroupItem)
{
    std::string xml = kMenuHead;
    auto own = groups.find(ownGroupItem);
    // The submenu lists only groups of the server's store; a server with no known group uses the
    // local store.
    const StoreId store = own != groups.end() ? own->second.store : kLocalStore;
    const auto ofStore = std::count_if(groups.begin(), groups.end(),
                                       [store](const auto& entry) { return entry.second.store == store; });
    // With only its own group in that store there is nowhere to move, so the submenu is left out;
    // three groups give a submenu of two.
    if (ofStore > 1) {
        xml += kMoveHead;
        for (const auto& [item, group] : groups) {
            if (item == ownGroupItem || group.store != store)
                continue;
            // Names are user text: escaped so that quotes and brackets stay text.
            xml += fmt::format(fmt::runtime(kMoveItem), group.id + cmd::kMoveToGroupBase,
                               group.name.toHtmlEscaped().toStdString());
        }
        xml += kMoveTail;
    }
    xml += kMenuTail;
    return QString::fromStdString(xml);
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeServerMenu(HTreeItem item) const
{
    auto server = m_serverTable.find(item);
    const HTreeItem ownGroup = server != m_serverTable.end() ? server->second.groupTreeItem : 0;
    auto menu = std::make_unique<SMenu>();
    if (!menu->LoadMenuFromText(ServerMenuXml(m_groupTable, ownGroup)))
        return nullptr;
    // Position 0 is the connect item, whose text says whether choosing it connects or closes the
    // session.
    if (server != m_serverTable.end()) {
        const bool connected = server->second.sessionState == SessionConnected;
        menu->ModifyMenuString(0, MF_BYPOSITION,
                               connected ? QStringLiteral("关闭远程连接") : QStringLiteral("连接服务器"));
    }
    return menu;
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeMoreMenu() const
{
    auto menu = std::make_unique<SMenu>();
    if (!menu->LoadMenu(QStringLiteral("SMENU:menu_more")))
        return nullptr;
    // The session commands are removed when no tab is open.
    if (!m_chromeTab || m_chromeTab->GetTabCount() == 0) {
        for (int id : {cmd::kFullScreen, cmd::kReconnect, cmd::kDisconnect})
            menu->DeleteMenu(static_cast<UINT>(id), MF_BYCOMMAND);
    }
    // The password-protection item appears only when the context can handle it.
    if (!m_context.choosePasswordProtection)
        menu->DeleteMenu(static_cast<UINT>(cmd::kProtectPasswords), MF_BYCOMMAND);
    menu->InsertItem(cmd::kAbout, cmd::kTeamSources, QStringLiteral("团队服务器列表"));
    return menu;
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeTrayMenu() const
{
    auto menu = std::make_unique<SMenu>();
    if (!menu->LoadMenu(QStringLiteral("SMENU:menu_tray")))
        return nullptr;
    // The first tray item is removed unless IsFullScreenShown reports true.
    if (!IsFullScreenShown())
        menu->DeleteMenu(0, MF_BYPOSITION);
    return menu;
}

void CMainFrameDriver::TrackMenu(SMenu& menu, const QPoint& globalPos)
{
    if (!m_host)
        return;
    m_host->activateWindow();
    menu.TrackPopupMenu(0, globalPos.x(), globalPos.y(), m_host->GetHwnd());
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeAddGroupMenu()
{
    auto menu = std::make_unique<SMenu>();
    if (!menu->LoadMenu(QStringLiteral("SMENU:menu_addgroup")))
        return nullptr;
    return menu;
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeGroupMenu()
{
    auto menu = std::make_unique<SMenu>();
    if (!menu->LoadMenu(QStringLiteral("SMENU:menu_group")))
        return nullptr;
    return menu;
}

std::unique_ptr<SMenu> CMainFrameDriver::MakeTreeMenu(HTreeItem item)
{
    std::unique_ptr<SMenu> menu;
    // The target is reset first, so an item in neither table leaves no target and no menu.
    m_menuTarget = 0;
    m_menuTargetIsServer = 0;
    StoreId store = kLocalStore;
    if (item == 0) {
        menu = MakeAddGroupMenu();
    } else if (auto group = m_groupTable.find(item); group != m_groupTable.end()) {
        m_menuTarget = item;
        store = group->second.store;
        menu = MakeGroupMenu();
    } else if (auto server = m_serverTable.find(item); server != m_serverTable.end()) {
        m_menuTarget = item;
        m_menuTargetIsServer = 1;
        store = server->second.store;
        menu = MakeServerMenu(item);
    }
    // What a read-only store cannot do is greyed (its reason was said when
    // the store opened, and is said again if a command is tried anyway).
    IServerStore* target = m_context.stores ? m_context.stores->Find(store) : nullptr;
    // A read-only store's menu keeps its changing items but greys them out.
    if (menu && target && target->IsReadOnly()) {
        for (int id : menu->ItemIds()) {
            const bool changes =
                id == cmd::kAddGroup || id == cmd::kChangeGroup || id == cmd::kDeleteGroup ||
                id == cmd::kAddServer || id == cmd::kChangeServer || id == cmd::kDeleteServer ||
                (m_menuTargetIsServer == 1 && (id == cmd::kImport || id > cmd::kMoveToGroupBase));
            if (changes)
                menu->EnableItem(id, false);
        }
    }
    return menu;
}

void CMainFrameDriver::OnTreeContextMenu(HTreeItem item)
{
    if (std::unique_ptr<SMenu> menu = MakeTreeMenu(item))
        TrackMenu(*menu, QCursor::pos());
}

void CMainFrameDriver::ShowAddMenu(QWidget* button)
{
    // The add button has no tree target, so a new group goes to the local store.
    m_menuTarget = 0;
    m_menuTargetIsServer = 0;
    std::unique_ptr<SMenu> menu = MakeAddGroupMenu();
    if (!button || !menu)
        return;
    TrackMenu(*menu, button->mapToGlobal(QPoint(0, button->height() + 5)));
}

void CMainFrameDriver::ShowMoreMenu(QWidget* button)
{
    std::unique_ptr<SMenu> menu = MakeMoreMenu();
    if (!button || !menu)
        return;
    TrackMenu(*menu, button->mapToGlobal(QPoint(0, button->height() + 5)));
}

void CMainFrameDriver::ShowTrayMenu()
{
    if (std::unique_ptr<SMenu> menu = MakeTrayMenu())
        TrackMenu(*menu, QCursor::pos());
}

// --- server-list window -----------------------------------------------------

void CMainFrameDriver::SetGroupListItem(HTreeItem groupKey, HTreeItem listItem)
{
    if (auto it = m_groupTable.find(groupKey); it != m_groupTable.end())
        it->second.listItem = listItem;
    // The team trees decorate the group once its mirror item is known.
    if (m_team)
        m_team->DecorateGroup(groupKey);
}

void CMainFrameDriver::SetServerListItems(HTreeItem key, HTreeItem listItem, HTreeItem groupListItem)
{
    // Both the server's own item and its group's item in the mirror are recorded.
    if (auto it = m_serverTable.find(key); it != m_serverTable.end()) {
        it->second.listItem = listItem;
        it->second.groupListItem = groupListItem;
    }
    if (m_team)
        m_team->DecorateServer(key);
}

void CMainFrameDriver::ShowServerList()
{
    // The pop-up server-list window plugs in through SetServerList.
    if (!m_serverList || !m_host)
        return;
    // The width is the saved width clamped between 180 and the host's width, so a saved 120 gives
    // 180.
    const int width = qMin(qMax(m_context.settings->listWidth, 180), m_host->width());
    QWidget* toggle = nullptr;
    if (SElement* e = m_host->FindChildByName(QStringLiteral("tgl_left_expand")))
        toggle = e->Widget();
    if (!toggle || !m_tabRight)
        return;
    // The window opens just below the toggle, one pixel to its left, and is two pixels taller than
    // the right tab area.
    const QPoint topLeft = toggle->mapToGlobal(QPoint(-1, toggle->height()));
    m_serverList->ShowAt(QRect(topLeft, QSize(width, m_tabRight->Widget()->height() + 2)));
}
