/*
 * Keeps the server tree in step with team server lists held in PgServerStore databases, with one
 * Source for each configured setting. Start reconciles the configured settings with the open
 * sources. Open asks for a password when needed and opens the store on a detached thread; OnOpened
 * then registers the store, loads its groups and servers into the driver's tree, and starts a
 * change listener whose reports reach Apply on this thread. Apply refreshes single rows: it adds,
 * updates or removes them, but a deleted server with an open tab is only marked until TabClosed.
 * Passwords are cached per source name, and personal credentials per database location.
 */
#include "mainframe/CTeamTrees.h"

#include "dialogs/CTeamPasswordDlg.h"
#include "mainframe/CMainFrameDriver.h"
#include "mainframe/IServerListMirror.h"
#include "mainframe/MainFrameLog.h"
#include "mainframe/TreeTexts.h"
#include "shell/DetachedTask.h"
#include "store/ServerStores.h"
#include "store/TeamCredentials.h"
#include "teamstore/TeamChangeListener.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STreeCtrl.h"

#include <algorithm>
#include <unordered_map>

using teamstore::PgServerStore;
using teamstore::TeamChange;

namespace {

// Per host: a source that does not answer soon is tried again at the next
// start or after the sources dialog, and the user is not kept waiting.
constexpr int kConnectTimeoutS = 5;
// How long notes about source failures and team changes stay shown, in milliseconds.
constexpr int kNoteMs = 6000;

// A non-empty socket folder selects the local socket and ignores the hosts and CA file; otherwise
// TLS to the listed hosts is used. Port, database and user apply to both.
teamstore::TeamSource DescriptionOf(const TeamSourceSetting& setting)
{
    teamstore::TeamSource source;
    source.name = setting.name;
    if (!setting.socketFolder.isEmpty()) {
        source.transport = teamstore::TeamSource::Transport::LocalSocket;
        source.socketFolder = setting.socketFolder;
    } else {
        source.transport = teamstore::TeamSource::Transport::Tls;
        source.hosts = setting.hosts;
        source.caFile = setting.caFile;
    }
    source.port = setting.port;
    source.database = setting.database;
    source.user = setting.user;
    source.connectTimeoutS = kConnectTimeoutS;
    return source;
}

// Where a source's database is: its servers' ids are unique there. The
// source's name and role may change without losing this user's accounts.
QString CredentialsKey(const TeamSourceSetting& setting)
{
    // Example: hosts a and b, port 5432 and database team give "a,b:5432/team"; with socket folder
    // /run/x the key is "/run/x/team".
    const QString place = setting.socketFolder.isEmpty()
                              ? setting.hosts.join(u',') + u':' + QString::number(setting.port)
                              : setting.socketFolder;
    return place + u'/' + setting.database;
}

} // namespace

CTeamTrees::CTeamTrees(CMainFrameDriver& driver, ServerStores& stores, const CIniHelper& ini,
                       std::shared_ptr<TeamCredentials> credentials)
    : m_driver(driver), m_stores(stores), m_ini(ini), m_credentials(std::move(credentials))
{
    // The default prompt is a modal dialog over the driver's host window; cancelling it yields
    // nullopt.
    m_askPassword = [this](const TeamSourceSetting& setting) -> std::optional<QString> {
        CTeamPasswordDlg dlg(setting.name, setting.user);
        if (dlg.DoModal(m_driver.m_host) != toolkit::IDOK)
            return std::nullopt;
        return dlg.Password();
    };
}

CTeamTrees::~CTeamTrees()
{
    // The listeners' threads end before the stores and the trees they report to.
    for (auto& source : m_sources)
        source->listener.reset();
}

void CTeamTrees::Start()
{
    const QList<TeamSourceSetting> wanted = TeamSourceSettings(m_ini).Read();
    // A source kept as it is stays open (and keeps its password); the others go.
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        Source& source = **it;
        // A source counts as live while it is open or still opening. A failed source is closed
        // here and opened again below, even with an unchanged setting.
        const bool live = source.store || source.opening != nullptr;
        if (live && wanted.contains(source.setting)) {
            ++it;
            continue;
        }
        Close(source);
        it = m_sources.erase(it);
    }
    // A setting not matched by a kept source gets a new Source; a setting listed twice is opened
    // only once.
    for (const TeamSourceSetting& setting : wanted) {
        const bool open = std::any_of(m_sources.begin(), m_sources.end(),
                                      [&](const auto& source) { return source->setting == setting; });
        if (open)
            continue;
        auto source = std::make_unique<Source>();
        source->setting = setting;
        // The reference is taken before the move; the object keeps its address inside the
        // unique_ptr, which Open's callback relies on.
        Source& added = *source;
        m_sources.push_back(std::move(source));
        Open(added);
    }
}

int CTeamTrees::Pending() const
{
    // Counts the sources whose open is still running.
    return static_cast<int>(std::count_if(m_sources.begin(), m_sources.end(),
                                          [](const auto& source) { return source->opening != nullptr; }));
}

void CTeamTrees::Open(Source& source)
{
    teamstore::TeamSource description = DescriptionOf(source.setting);
    // Over TCP a role always signs in with its password; through the local
    // socket the server may know the user already, and a password is asked
    // only when it wants one.
    const bool socket = description.transport == teamstore::TeamSource::Transport::LocalSocket;
    // With no cached password for this source name, the prompt runs. Cancelling shows a note and
    // leaves the source neither open nor opening, so the next Start tries it again.
    if (!socket || source.wantsPassword) {
        auto known = m_passwords.find(source.setting.name);
        if (known == m_passwords.end()) {
            const std::optional<QString> typed = m_askPassword ? m_askPassword(source.setting) : std::nullopt;
            if (!typed) {
                m_driver.Toast(QStringLiteral("没有连接团队服务器列表“%1”。").arg(source.setting.name));
                return;
            }
            known = m_passwords.emplace(source.setting.name, *typed).first;
        }
        description.password = known->second;
    }
    // A fresh store id is taken for every attempt, so ids are not reused within this object.
    source.id = m_nextId++;
    qCInfo(lcMainframe) << "opening team source" << source.setting.name << "as store" << source.id;
    source.opening = std::make_unique<QFutureWatcher<PgServerStore::Opened>>();
    // The raw pointer stays usable because Close resets the watcher, and with it this connection,
    // before Start erases a Source.
    Source* target = &source;
    connect(source.opening.get(), &QFutureWatcherBase::finished, this,
            [this, target] { OnOpened(*target, target->opening->result()); });
    // The open runs off the GUI thread, and the lambda captures the description by value.
    source.opening->setFuture(RunDetached<PgServerStore::Opened>(
        [description, id = source.id] { return PgServerStore::Open(description, id); }));
}

void CTeamTrees::OnOpened(Source& source, const PgServerStore::Opened& opened)
{
    // The watcher is done; it goes once its signal has returned.
    source.opening.release()->deleteLater();
    if (!opened.store) {
        qCWarning(lcMainframe) << "team source" << source.setting.name << "not opened:" << opened.error;
        // A wrong password is asked again at the next attempt.
        m_passwords.erase(source.setting.name);
        // libpq's words when the server wants a password that was not given.
        if (!source.wantsPassword && opened.error.contains(QLatin1String("no password supplied"))) {
            // wantsPassword stays set, so the retry prompts for a password and this branch runs at
            // most once per source.
            source.wantsPassword = true;
            Open(source);
            return;
        }
        m_driver.Toast(opened.error, kNoteMs);
        return;
    }
    // The store is set first because SourceOf, and so the look of the items added in Load, only
    // finds sources that have a store.
    source.store = opened.store;
    m_stores.Add(source.store);
    Load(source);
    Listen(source);
    if (source.store->IsReadOnly())
        m_driver.Toast(mainframe::text::ReadOnlySource(source.setting.name), kNoteMs);
}

void CTeamTrees::Load(Source& source)
{
    PgServerStore& store = *source.store;
    // A fresh writable store gets one default group before anything is read.
    if (store.IsNewStore() && !store.IsReadOnly()) {
        tagGroupItem group;
        group.name = QStringLiteral("默认分组");
        group.store = source.id;
        store.InsertGroup(group);
    }
    auto [groupsOk, groups] = store.SelectGroups();
    auto [serversOk, servers] = store.SelectServers();
    // If either read fails, nothing of this source is added to the tree.
    if (!groupsOk || !serversOk) {
        m_driver.Toast(QStringLiteral("读取团队服务器列表“%1”失败，请稍后重试！").arg(source.setting.name));
        return;
    }
    toolkit::STreeCtrl* tree = m_driver.m_tree;
    // Repaints are paused during the bulk add and resumed at the end.
    if (tree)
        tree->setUpdatesEnabled(false);
    // Maps each database group id to its tree item, so that servers can find their group.
    std::unordered_map<std::int64_t, HTreeItem> itemOfGroup;
    for (tagGroupItem& group : groups) {
        group.store = source.id;
        const HTreeItem item = m_driver.AddGroupToTree(group);
        itemOfGroup.emplace(group.id, item);
        DecorateGroup(item);
    }
    for (tagServerItem& server : servers) {
        auto group = itemOfGroup.find(server.gid);
        // Servers whose group is missing from the rows, or whose group could not be added, are
        // skipped.
        if (group == itemOfGroup.end() || group->second == 0)
            continue;
        server.store = source.id;
        server.groupTreeItem = group->second;
        server.groupListItem = m_driver.m_groupTable.at(group->second).listItem;
        FillCredentials(source, server);
        DecorateServer(m_driver.AddServerToTree(server));
    }
    if (tree)
        tree->setUpdatesEnabled(true);
}

void CTeamTrees::Listen(Source& source)
{
    source.listener =
        std::make_unique<teamstore::TeamChangeListener>(source.store->Source(), source.store->Versions());
    // Reported from the listener's thread: queued to this one.
    connect(source.listener.get(), &teamstore::TeamChangeListener::Changed, this,
            [this, id = source.id](const QList<TeamChange>& changes) { Apply(id, changes); });
    source.listener->Start();
}

void CTeamTrees::Close(Source& source)
{
    // The listener and any pending open go first, so no report or finished open reaches a source
    // that is closing.
    source.listener.reset();
    source.opening.reset();
    if (!source.store)
        return;
    // Items are collected first because removing a group changes m_groupTable.
    std::vector<HTreeItem> groups;
    for (const auto& [item, group] : m_driver.m_groupTable) {
        if (group.store == source.id)
            groups.push_back(item);
    }
    for (HTreeItem item : groups) {
        m_goneGroups.erase(item);
        m_driver.RemoveGroupFromView(m_driver.m_groupTable.at(item));
    }
    m_stores.Remove(source.id);
    source.store.reset();
}

CTeamTrees::Source* CTeamTrees::SourceOf(StoreId id) const
{
    // Only sources with an open store match; one still opening or one that failed is not found.
    for (const auto& source : m_sources) {
        if (source->store && source->id == id)
            return source.get();
    }
    return nullptr;
}

PgServerStore* CTeamTrees::TeamStore(StoreId id) const
{
    Source* source = SourceOf(id);
    return source ? source->store.get() : nullptr;
}

QString CTeamTrees::SourceName(StoreId id) const
{
    Source* source = SourceOf(id);
    return source ? source->setting.name : QString();
}

void CTeamTrees::FillCredentials(const Source& source, tagServerItem& server) const
{
    // Without a credential store or a saved entry, the server keeps the account and password from
    // its row.
    if (!m_credentials)
        return;
    if (const std::optional<TeamCredentials::Entry> entry =
            m_credentials->Find(CredentialsKey(source.setting), server.id)) {
        server.account = entry->account;
        server.password = entry->password;
    }
}

void CTeamTrees::KeepCredentials(const tagServerItem& server)
{
    Source* source = SourceOf(server.store);
    // Only complete account and password pairs of a saved server (id nonzero) from a known source
    // are kept; a failed write only notifies the user.
    if (!source || !m_credentials || server.id == 0 || server.account.isEmpty() || server.password.isEmpty())
        return;
    if (!m_credentials->Keep(CredentialsKey(source->setting), server.id, {server.account, server.password}))
        m_driver.Toast(QStringLiteral("账号和密码没有保存到本机，下次需要重新输入。"));
}

HTreeItem CTeamTrees::GroupItem(StoreId store, std::int64_t id) const
{
    // A linear scan of the driver's groups; it returns 0 when the group is not shown.
    for (const auto& [item, group] : m_driver.m_groupTable) {
        if (group.store == store && group.id == id)
            return item;
    }
    return 0;
}

HTreeItem CTeamTrees::ServerItem(StoreId store, std::int64_t id) const
{
    return m_driver.ServerItemOf(store, id);
}

void CTeamTrees::Apply(StoreId id, const QList<TeamChange>& changes)
{
    for (const TeamChange& change : changes) {
        // A dialog's loop may have closed the source meanwhile.
        Source* source = SourceOf(id);
        if (!source)
            return;
        if (change.table == TeamChange::Table::Group)
            ApplyGroup(*source, change.id);
        else
            ApplyServer(*source, change.id);
    }
}

void CTeamTrees::ApplyGroup(Source& source, std::int64_t id)
{
    // The row is fetched again, and nullopt means it was deleted. A deleted group that is shown
    // goes through GroupGone; a present group not yet shown is added with its servers; a shown one
    // is renamed if its name changed.
    const std::optional<tagGroupItem> row = source.store->RefreshGroup(id);
    const HTreeItem item = GroupItem(source.id, id);
    if (!row) {
        if (item)
            GroupGone(item);
        return;
    }
    if (!item) {
        tagGroupItem group = *row;
        group.store = source.id;
        const HTreeItem added = m_driver.AddGroupToTree(group);
        if (!added)
            return;
        DecorateGroup(added);
        // Servers reported before their group was shown are added now, skipping those already in
        // the tree.
        AddServersOf(source, m_driver.m_groupTable.at(added));
        return;
    }
    tagGroupItem group = m_driver.m_groupTable.at(item);
    if (group.name != row->name) {
        group.name = row->name;
        m_driver.UpdateGroup(group);
    }
    DecorateGroup(item);
}

void CTeamTrees::AddServersOf(Source& source, const tagGroupItem& group)
{
    auto [ok, servers] = source.store->SelectServers();
    if (!ok)
        return;
    for (tagServerItem& server : servers) {
        if (server.gid != group.id || ServerItem(source.id, server.id))
            continue;
        server.store = source.id;
        server.groupTreeItem = group.treeItem;
        server.groupListItem = group.listItem;
        FillCredentials(source, server);
        DecorateServer(m_driver.AddServerToTree(server));
    }
}

void CTeamTrees::ApplyServer(Source& source, std::int64_t id)
{
    const std::optional<tagServerItem> row = source.store->RefreshServer(id);
    HTreeItem key = ServerItem(source.id, id);
    const HTreeItem groupItem = row ? GroupItem(source.id, row->gid) : 0;
    // A server whose group is not shown is treated like a deleted one.
    if (!row || !groupItem) {
        // Deleted, or its group is not shown (deleted meanwhile).
        if (key)
            ServerGone(key);
        return;
    }
    const tagGroupItem& group = m_driver.m_groupTable.at(groupItem);
    if (!key) {
        tagServerItem server = *row;
        server.store = source.id;
        server.groupTreeItem = groupItem;
        server.groupListItem = group.listItem;
        FillCredentials(source, server);
        DecorateServer(m_driver.AddServerToTree(server));
        return;
    }
    m_goneServers.erase(key); // brought back by an administrator
    const tagServerItem old = m_driver.m_serverTable.at(key);
    tagServerItem changed = old;
    // Stored columns come from the row; the store id and the tree and list links are set again
    // because the row carries none of them.
    AssignStoredFields(changed, *row);
    // This user's own account and password are no column of the team's.
    changed.account = old.account;
    changed.password = old.password;
    changed.store = source.id;
    changed.groupTreeItem = groupItem;
    changed.groupListItem = group.listItem;
    m_driver.ApplyServerChange(changed, old);
    // The item is looked up again after the change rather than reusing key.
    DecorateServer(ServerItem(source.id, id));
}

void CTeamTrees::ServerGone(HTreeItem key)
{
    auto it = m_driver.m_serverTable.find(key);
    if (it == m_driver.m_serverTable.end())
        return;
    const tagServerItem server = it->second;
    // A server without an open tab leaves the view at once.
    if (server.tabItem == 0) {
        m_driver.RemoveServerFromView(server);
        return;
    }
    // The session is the user's: its tab stays until the user closes it.
    if (m_goneServers.insert(key).second) {
        m_driver.Toast(mainframe::text::ServerDeletedElsewhere(server.name), kNoteMs);
        DecorateServer(key);
    }
}

void CTeamTrees::GroupGone(HTreeItem item)
{
    std::vector<HTreeItem> servers;
    for (const auto& [key, server] : m_driver.m_serverTable) {
        if (server.groupTreeItem == item)
            servers.push_back(key);
    }
    // keep becomes true when any server of the group stays because its tab is open.
    bool keep = false;
    for (HTreeItem key : servers) {
        ServerGone(key);
        keep = keep || m_goneServers.count(key) != 0;
    }
    auto group = m_driver.m_groupTable.find(item);
    if (group == m_driver.m_groupTable.end())
        return;
    if (keep)
        m_goneGroups.insert(item); // leaves with the last of its tabs
    else
        m_driver.RemoveGroupFromView(group->second);
}

void CTeamTrees::TabClosed(HTreeItem key)
{
    // Only servers marked gone leave when their tab closes; the others stay in the tree.
    if (m_goneServers.erase(key) == 0)
        return;
    auto it = m_driver.m_serverTable.find(key);
    if (it == m_driver.m_serverTable.end())
        return;
    const tagServerItem server = it->second;
    m_driver.RemoveServerFromView(server);
    // A marked group leaves once none of its servers remains in the table.
    if (m_goneGroups.count(server.groupTreeItem) == 0)
        return;
    const bool empty =
        std::none_of(m_driver.m_serverTable.begin(), m_driver.m_serverTable.end(),
                     [&](const auto& entry) { return entry.second.groupTreeItem == server.groupTreeItem; });
    auto group = m_driver.m_groupTable.find(server.groupTreeItem);
    if (empty && group != m_driver.m_groupTable.end()) {
        m_goneGroups.erase(server.groupTreeItem);
        m_driver.RemoveGroupFromView(group->second);
    }
}

void CTeamTrees::DecorateGroup(HTreeItem item)
{
    toolkit::STreeCtrl* tree = m_driver.m_tree;
    auto group = m_driver.m_groupTable.find(item);
    if (!tree || group == m_driver.m_groupTable.end())
        return;
    const QString name = SourceName(group->second.store);
    // Groups that do not belong to an open team source keep their usual look.
    if (name.isEmpty())
        return;
    const QString tip = mainframe::text::TeamGroupTip(name);
    tree->SetItemImage(item, CMainFrameDriver::kImageTeamGroup, CMainFrameDriver::kImageTeamGroup);
    tree->SetItemToolTip(item, tip);
    if (m_driver.m_serverList && group->second.listItem)
        m_driver.m_serverList->SetItemLook(group->second.listItem, CMainFrameDriver::kImageTeamGroup, tip);
}

void CTeamTrees::DecorateServer(HTreeItem key)
{
    toolkit::STreeCtrl* tree = m_driver.m_tree;
    auto server = m_driver.m_serverTable.find(key);
    if (!tree || server == m_driver.m_serverTable.end())
        return;
    PgServerStore* store = TeamStore(server->second.store);
    if (!store)
        return;
    // The tooltip is "name  ip:port", then a line with the last change when the store has one, and
    // a note when the server was deleted elsewhere.
    QString tip =
        QStringLiteral("%1  %2:%3").arg(server->second.name, server->second.ip).arg(server->second.port);
    if (const std::optional<teamstore::TeamStamp> stamp = store->ServerStamp(server->second.id))
        tip += u'\n' + mainframe::text::LastChange(stamp->changedBy, stamp->changedAt);
    if (m_goneServers.count(key))
        tip += u'\n' + QStringLiteral("已被其他用户删除");
    tree->SetItemToolTip(key, tip);
    if (m_driver.m_serverList && server->second.listItem)
        m_driver.m_serverList->SetItemLook(server->second.listItem, -1, tip);
}
