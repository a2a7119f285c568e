// The main window over a team source on the PostgreSQL cluster of
// scripts/test-postgres, with a second user changing the same source through
// a store of their own: what they change shows by itself, a stale edit is
// refused with who and when, a read-only role is told once, and a server
// deleted under an open tab keeps the tab.
#include "teamstore/PgCluster.h"
#include "UiFixture.h"

#include "common/ProgramTypes.h"
#include "mainframe/CMainFrameWnd.h"
#include "mainframe/CTeamTrees.h"
#include "mainframe/CTreeServerDlg.h"
#include "teamstore/PgServerStore.h"
#include "toolkit/SMenu.h"
#include "toolkit/STreeCtrl.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTest>

using namespace teamtest;
using teamstore::PgServerStore;
using toolkit::SHostWnd;
using toolkit::SMenu;
using toolkit::SModalAnswers;
using toolkit::STVI_ROOT;

namespace {

constexpr int kWaitMs = 15000;
const QString kSource = QStringLiteral("研发团队");

template <typename Table> HTreeItem ItemNamed(const Table& table, const QString& name)
{
    for (const auto& [item, record] : table) {
        if (record.name == name)
            return item;
    }
    return 0;
}

int ToastsContaining(const QString& part)
{
    int count = 0;
    for (const QString& text : VisibleToasts())
        count += text.contains(part) ? 1 : 0;
    return count;
}

bool Enabled(const SMenu& menu, int id)
{
    QList<QMenu*> pending{menu.GetQMenu()};
    while (!pending.isEmpty()) {
        for (QAction* action : pending.takeFirst()->actions()) {
            if (action->menu())
                pending << action->menu();
            if (!action->isSeparator() && action->data().toInt() == id)
                return action->isEnabled();
        }
    }
    ADD_FAILURE() << "no item " << id;
    return false;
}

// The pop-up list shows what the main tree shows: each group with its
// image and tooltip, each server under the same group.
void ExpectListMirrorsTree(CMainFrameWnd& wnd, CTreeServerDlg& list)
{
    ASSERT_TRUE(list.Tree());
    EXPECT_EQ(list.Groups().size(), wnd.Groups().size());
    EXPECT_EQ(list.Servers().size(), wnd.Servers().size());
    for (const auto& [item, group] : wnd.Groups()) {
        SCOPED_TRACE(group.name.toStdString());
        ASSERT_EQ(list.Groups().count(group.listItem), 1u);
        EXPECT_EQ(list.Tree()->GetItemText(group.listItem), group.name);
        int mainImage = -1, listImage = -1, selected = -1;
        wnd.Tree()->GetItemImage(item, mainImage, selected);
        list.Tree()->GetItemImage(group.listItem, listImage, selected);
        EXPECT_EQ(listImage, mainImage);
        EXPECT_EQ(list.Tree()->GetItemToolTip(group.listItem), wnd.Tree()->GetItemToolTip(item));
    }
    QStringList listOrder, treeOrder;
    for (HTreeItem item : list.Tree()->GetChildItems(STVI_ROOT))
        listOrder << list.Tree()->GetItemText(item);
    for (HTreeItem item : wnd.Tree()->GetChildItems(STVI_ROOT))
        treeOrder << wnd.Tree()->GetItemText(item);
    EXPECT_EQ(listOrder, treeOrder);
    for (const auto& [key, server] : wnd.Servers()) {
        SCOPED_TRACE(server.name.toStdString());
        ASSERT_EQ(list.Servers().count(server.listItem), 1u);
        EXPECT_EQ(list.Tree()->GetItemText(server.listItem), server.name);
        EXPECT_EQ(list.Tree()->GetItemText(list.Tree()->GetParentItem(server.listItem)),
                  wnd.Tree()->GetItemText(wnd.Tree()->GetParentItem(key)));
    }
}

class TeamTreeTest : public ClusterTest
{
protected:
    void SetUp() override
    {
        ClusterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The other user: the owner, who made the schema and the first rows.
        PgServerStore::Opened opened = PgServerStore::Open(SourceFor(Role::Owner), 1);
        ASSERT_TRUE(opened.store) << opened.error.toStdString();
        m_other = opened.store;
        tagGroupItem group;
        group.name = QStringLiteral("运维");
        m_group = m_other->InsertGroup(group);
        ASSERT_NE(m_group, 0);
        m_server = AddServer(m_group, QStringLiteral("db01"));
    }
    void TearDown() override
    {
        m_wnd.reset();
        m_fx.Stop();
        m_other.reset();
        ClusterTest::TearDown();
    }

    std::int64_t AddServer(std::int64_t gid, const QString& name)
    {
        tagServerItem server;
        server.gid = gid;
        server.name = name;
        server.ip = QStringLiteral("127.0.0.1");
        server.port = 1; // nothing answers: a tab opens and shows its disconnected page
        const std::int64_t id = m_other->InsertServer(server);
        EXPECT_NE(id, 0);
        return id;
    }

    // The other user's change of a server, based on what they read last.
    void OtherChangesServer(std::int64_t id, const std::function<void(tagServerItem&)>& change)
    {
        std::optional<tagServerItem> server = m_other->RefreshServer(id);
        ASSERT_TRUE(server);
        change(*server);
        ASSERT_EQ(m_other->ChangeServer(*server).outcome, teamstore::TeamWriteResult::Outcome::Written);
    }

    // The main window of a user of `role`, the source's password typed in
    // its dialog; returns once the source's groups are in the tree.
    void OpenWindow(Role role)
    {
        const teamstore::TeamSource source = SourceFor(role);
        const QByteArray ini = "[teamsources]\ncount=1\n[teamsource1]\nname=" + kSource.toUtf8() +
                               "\nhosts=" + source.hosts.join(u',').toUtf8() +
                               "\nport=" + QByteArray::number(source.port) +
                               "\ndatabase=" + source.database.toUtf8() + "\nuser=" + source.user.toUtf8() +
                               "\ncafile=" + source.caFile.toUtf8() + "\n";
        m_fx.Settings(ini);
        m_asked = 0;
        SModalAnswers::Push([this, password = source.password](SHostWnd* dlg) {
            ++m_asked;
            SetText(dlg, "edit_teampassword", password);
            Click(dlg, "but_save");
            return dlg->IsCreated() ? 8 : -1;
        });
        CApp& app = m_fx.Start();
        m_wnd = std::make_unique<CMainFrameWnd>(app.MainFrameParts());
        ASSERT_TRUE(m_wnd->Create());
        m_wnd->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return GroupItem(QStringLiteral("运维")) != 0; }, kWaitMs));
        EXPECT_EQ(m_asked, 1);
    }

    HTreeItem GroupItem(const QString& name) const { return ItemNamed(m_wnd->Groups(), name); }
    HTreeItem ServerItem(const QString& name) const { return ItemNamed(m_wnd->Servers(), name); }
    // A tree command on a server of the main tree, as the server's menu gives it.
    void RunOnServer(int command, HTreeItem key)
    {
        CMainFrameDriver::CommandTarget target;
        target.isServer = true;
        target.key = key;
        m_wnd->RunCommand(command, target, {m_wnd.get(), {}});
    }
    toolkit::STreeCtrl& Tree() const { return *m_wnd->Tree(); }

    UiFixture m_fx;
    std::unique_ptr<CMainFrameWnd> m_wnd;
    std::shared_ptr<PgServerStore> m_other;
    std::int64_t m_group = 0;
    std::int64_t m_server = 0;
    int m_asked = 0;
};

} // namespace

TEST_F(TeamTreeTest, TheSourceFollowsTheLocalGroupsMarkedAndStamped)
{
    OpenWindow(Role::Editor);
    const HTreeItem local = GroupItem(QStringLiteral("默认分组"));
    const HTreeItem team = GroupItem(QStringLiteral("运维"));
    EXPECT_EQ(Tree().GetChildItems(STVI_ROOT), (QList<HSTREEITEM>{local, team}));
    int image = -1, selected = -1;
    ASSERT_TRUE(Tree().GetItemImage(team, image, selected));
    EXPECT_EQ(image, CMainFrameDriver::kImageTeamGroup);
    ASSERT_TRUE(Tree().GetItemImage(local, image, selected));
    EXPECT_EQ(image, CMainFrameDriver::kImageGroup);
    EXPECT_TRUE(Tree().GetItemToolTip(team).contains(kSource));
    EXPECT_TRUE(Tree().GetItemToolTip(local).isEmpty());

    const HTreeItem db01 = ServerItem(QStringLiteral("db01"));
    ASSERT_NE(db01, 0u);
    EXPECT_EQ(Tree().GetParentItem(db01), team);
    const QString tip = Tree().GetItemToolTip(db01);
    EXPECT_TRUE(tip.contains(QStringLiteral("最后修改：") + RoleUser(Role::Owner))) << tip.toStdString();

    // A local group added now still goes before the team's groups.
    SModalAnswers::Push([](SHostWnd* dlg) {
        SetText(dlg, "edit_name", QStringLiteral("本地二"));
        Click(dlg, "but_save");
        return dlg->IsCreated() ? 8 : -1;
    });
    m_wnd->RunCommand(cmd::kAddGroup, {}, {m_wnd.get(), {}});
    const HTreeItem second = GroupItem(QStringLiteral("本地二"));
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Tree().GetChildItems(STVI_ROOT), (QList<HSTREEITEM>{local, second, team}));

    // "Add group" from a team group's menu adds to the team: the other user reads it.
    SModalAnswers::Push(cmd::kAddGroup);
    SModalAnswers::Push([](SHostWnd* dlg) {
        SetText(dlg, "edit_name", QStringLiteral("共享新组"));
        Click(dlg, "but_save");
        return dlg->IsCreated() ? 8 : -1;
    });
    m_wnd->OnTreeContextMenu(team);
    const HTreeItem shared = GroupItem(QStringLiteral("共享新组"));
    ASSERT_NE(shared, 0u);
    EXPECT_NE(m_wnd->Groups().at(shared).store, kLocalStore);
    EXPECT_EQ(Tree().GetChildItems(STVI_ROOT).back(), shared);
    auto [read, groups] = m_other->SelectGroups();
    ASSERT_TRUE(read);
    EXPECT_EQ(groups.back().name, QStringLiteral("共享新组"));
}

TEST_F(TeamTreeTest, AnotherUsersChangesShowByThemselves)
{
    OpenWindow(Role::Editor);
    const HTreeItem team = GroupItem(QStringLiteral("运维"));
    Tree().Expand(team, toolkit::TVE_EXPAND);
    CTreeServerDlg* list = nullptr;
    for (QWidget* child : m_wnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* found = dynamic_cast<CTreeServerDlg*>(child))
            list = found;
    }
    ASSERT_TRUE(list);
    m_wnd->ShowServerList();
    ExpectListMirrorsTree(*m_wnd, *list);

    // Added: a group with a server in it.
    tagGroupItem group;
    group.name = QStringLiteral("数据库");
    const std::int64_t databases = m_other->InsertGroup(group);
    ASSERT_NE(databases, 0);
    const std::int64_t db02 = AddServer(databases, QStringLiteral("db02"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerItem(QStringLiteral("db02")) != 0; }, kWaitMs));
    EXPECT_EQ(Tree().GetParentItem(ServerItem(QStringLiteral("db02"))), GroupItem(QStringLiteral("数据库")));

    // Renamed, then moved.
    OtherChangesServer(m_server, [](tagServerItem& s) { s.name = QStringLiteral("db01-主"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerItem(QStringLiteral("db01-主")) != 0; }, kWaitMs));
    EXPECT_EQ(Tree().GetItemText(ServerItem(QStringLiteral("db01-主"))), QStringLiteral("db01-主"));
    OtherChangesServer(db02, [this](tagServerItem& s) { s.gid = m_group; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Tree().GetParentItem(ServerItem(QStringLiteral("db02"))) == team; }, kWaitMs));

    // Deleted: a server, then a group renamed and deleted.
    ASSERT_TRUE(m_other->MarkServerDeleted(m_server));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerItem(QStringLiteral("db01-主")) == 0; }, kWaitMs));
    ASSERT_TRUE(m_other->UpdateGroupName({databases, QStringLiteral("数据库组")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GroupItem(QStringLiteral("数据库组")) != 0; }, kWaitMs));
    ASSERT_TRUE(m_other->MarkGroupDeleted(databases));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GroupItem(QStringLiteral("数据库组")) == 0; }, kWaitMs));

    // Nothing collapsed on the way; the moved server's tooltip names the mover.
    ExpectListMirrorsTree(*m_wnd, *list);
    EXPECT_TRUE(Tree().IsExpanded(team));
    EXPECT_EQ(m_wnd->Servers().size(), 1u);
    EXPECT_TRUE(Tree().GetItemToolTip(ServerItem(QStringLiteral("db02"))).contains(RoleUser(Role::Owner)));
}

TEST_F(TeamTreeTest, AStaleEditIsRefusedWithWhoAndWhenAndTheCurrentValues)
{
    OpenWindow(Role::Editor);
    const HTreeItem db01 = ServerItem(QStringLiteral("db01"));
    QString shown;
    int refusals = 0;
    SModalAnswers::Push([&](SHostWnd* dlg) {
        // The other user saves first, while this dialog is open.
        OtherChangesServer(m_server, [](tagServerItem& s) { s.ip = QStringLiteral("10.9.9.9"); });
        SetText(dlg, "edit_servername", QStringLiteral("mine"));
        SetText(dlg, "edit_serveraccount", QStringLiteral("me"));
        SetText(dlg, "edit_serverpassword", QStringLiteral("pw"));
        Click(dlg, "but_save");
        refusals = ToastsContaining(RoleUser(Role::Owner) + QStringLiteral(" 已于 "));
        shown = dlg->FindChildByName(QStringLiteral("edit_serverip"))->GetWindowText();
        const QString name = dlg->FindChildByName(QStringLiteral("edit_servername"))->GetWindowText();
        EXPECT_EQ(name, QStringLiteral("db01")); // the stored name again, not the refused one
        return dlg->IsCreated() ? 8 : -1;
    });
    RunOnServer(cmd::kChangeServer, db01);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(shown, QStringLiteral("10.9.9.9"));
    // Nothing was written over the other user's change.
    const std::optional<tagServerItem> stored = m_other->RefreshServer(m_server);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("db01"));
    EXPECT_EQ(stored->ip, QStringLiteral("10.9.9.9"));
}

TEST_F(TeamTreeTest, AReadOnlyRoleIsToldOnceAndItsCommandsAreGreyed)
{
    OpenWindow(Role::Reader);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return ToastsContaining(QStringLiteral("只有查看权限")) == 1; }, kWaitMs));

    const HTreeItem db01 = ServerItem(QStringLiteral("db01"));
    const std::unique_ptr<SMenu> serverMenu = m_wnd->MakeTreeMenu(db01);
    ASSERT_TRUE(serverMenu);
    EXPECT_TRUE(Enabled(*serverMenu, cmd::kConnectServer));
    for (int id : {cmd::kAddServer, cmd::kChangeServer, cmd::kDeleteServer})
        EXPECT_FALSE(Enabled(*serverMenu, id)) << id;
    const std::unique_ptr<SMenu> groupMenu = m_wnd->MakeTreeMenu(GroupItem(QStringLiteral("运维")));
    for (int id : {cmd::kChangeGroup, cmd::kDeleteGroup})
        EXPECT_FALSE(Enabled(*groupMenu, id)) << id;
    // The local group's commands stay.
    const std::unique_ptr<SMenu> localMenu = m_wnd->MakeTreeMenu(GroupItem(QStringLiteral("默认分组")));
    EXPECT_TRUE(Enabled(*localMenu, cmd::kChangeGroup));

    // A command given anyway (from the pop-up list, say) opens no dialog
    // and says why again.
    ClearToasts();
    RunOnServer(cmd::kChangeServer, db01);
    EXPECT_EQ(ToastsContaining(QStringLiteral("只有查看权限")), 1);
}

TEST_F(TeamTreeTest, AServerDeletedUnderItsOpenTabKeepsTheTabAndSaysSoOnce)
{
    OpenWindow(Role::Editor);
    const HTreeItem db01 = ServerItem(QStringLiteral("db01"));
    m_wnd->OpenSession(db01, 0);
    const tagServerItem opened = m_wnd->Servers().at(db01);
    ASSERT_NE(opened.tabItem, 0u);

    // Changed elsewhere: the record (used at the next connection) follows,
    // the open session and its tab stay as they are.
    OtherChangesServer(m_server, [](tagServerItem& s) { s.ip = QStringLiteral("127.0.0.2"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_wnd->Servers().at(db01).ip == QStringLiteral("127.0.0.2"); },
                                kWaitMs));
    EXPECT_EQ(m_wnd->Servers().at(db01).tabItem, opened.tabItem);
    EXPECT_EQ(m_wnd->Servers().at(db01).rdpCtrl, opened.rdpCtrl);

    ASSERT_TRUE(m_other->MarkServerDeleted(m_server));
    const QString note = QStringLiteral("已被其他用户删除");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ToastsContaining(note) == 1; }, kWaitMs));
    ASSERT_EQ(m_wnd->Servers().count(db01), 1u);
    EXPECT_NE(m_wnd->Servers().at(db01).tabItem, 0u);

    // Its group deleted too: the group stays while the tab does, and the
    // server is not said again. A later report shows the first was handled.
    const HTreeItem group = GroupItem(QStringLiteral("运维"));
    ASSERT_TRUE(m_other->MarkGroupDeleted(m_group));
    tagGroupItem later;
    later.name = QStringLiteral("之后");
    ASSERT_NE(m_other->InsertGroup(later), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return GroupItem(QStringLiteral("之后")) != 0; }, kWaitMs));
    EXPECT_EQ(ToastsContaining(note), 1);
    EXPECT_TRUE(Tree().ItemExists(group));
    EXPECT_NE(m_wnd->Servers().at(db01).tabItem, 0u);

    // Closing the tab takes the server and its deleted group out of the tree.
    m_wnd->OnChromeTabClose(0, db01);
    EXPECT_EQ(m_wnd->Servers().count(db01), 0u);
    EXPECT_FALSE(Tree().ItemExists(db01));
    EXPECT_FALSE(Tree().ItemExists(group));
    EXPECT_EQ(m_wnd->Groups().count(group), 0u);
}

TEST_F(TeamTreeTest, AccountsAndPasswordsStayOnThisMachine)
{
    const QString password = QStringLiteral("Geheim-42-xyz");
    OpenWindow(Role::Editor);
    SModalAnswers::Push([&](SHostWnd* dlg) {
        SetText(dlg, "edit_serveraccount", QStringLiteral("ops-admin"));
        SetText(dlg, "edit_serverpassword", password);
        Click(dlg, "but_save");
        return dlg->IsCreated() ? 8 : -1;
    });
    RunOnServer(cmd::kChangeServer, ServerItem(QStringLiteral("db01")));
    EXPECT_EQ(ToastsContaining(QStringLiteral("没有保存到本机")), 0)
        << VisibleToasts().join(u'|').toStdString();
    EXPECT_EQ(m_wnd->Servers().at(ServerItem(QStringLiteral("db01"))).password, password);

    // Nothing of it reached the team's database: no row holds it.
    const teamstore::PgResult rows = AdminHere().Exec("SELECT count(*) FROM deskloom_servers s WHERE s::text "
                                                      "LIKE '%' || $1 || '%' OR s::text LIKE '%ops-admin%'",
                                                      teamstore::PgParams().Text(password));
    ASSERT_TRUE(rows.Ok()) << rows.Error().toStdString();
    EXPECT_EQ(rows.Int(0, 0), 0);

    // This user's next start finds them again; rdp.db keeps them protected.
    m_wnd.reset();
    m_fx.Stop();
    OpenWindow(Role::Editor);
    const tagServerItem db01 = m_wnd->Servers().at(ServerItem(QStringLiteral("db01")));
    EXPECT_EQ(db01.account, QStringLiteral("ops-admin"));
    EXPECT_EQ(db01.password, password);
    m_wnd.reset();
    m_fx.Stop();
    for (const char* file : {"/dkdata/rdp.db", "/dkdata/rdp.db-wal"}) {
        QFile stored(m_fx.Folder() + QLatin1String(file));
        if (stored.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(stored.readAll().contains(password.toUtf8())) << file;
        }
    }
}
