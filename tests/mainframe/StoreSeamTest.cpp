// The main window over two stores: rdp.db and a store kept in memory whose
// row ids overlap the local ones. Each group and server is shown under its
// own store's groups and every command writes back to the store it came from.
#include "MemoryStore.h"
#include "UiFixture.h"

#include "common/ProgramTypes.h"
#include "mainframe/CMainFrameWnd.h"
#include "store/ServerStores.h"
#include "toolkit/SMenu.h"
#include "toolkit/STreeCtrl.h"

#include <QTest>

#include <memory>

using namespace toolkit;

namespace {

constexpr StoreId kTeam = 7;

HTreeItem ItemNamed(const GroupTable& groups, const QString& name)
{
    for (const auto& [item, group] : groups) {
        if (group.name == name)
            return item;
    }
    return 0;
}

HTreeItem ItemNamed(const ServerTable& servers, const QString& name)
{
    for (const auto& [item, server] : servers) {
        if (server.name == name)
            return item;
    }
    return 0;
}

// A team store with groups "team" (id 1, as the local default group) and
// "ops", and server "db01" in "team".
std::shared_ptr<MemoryStore> TeamStore()
{
    auto store = std::make_shared<MemoryStore>(kTeam);
    tagGroupItem group;
    group.name = QStringLiteral("team");
    const std::int64_t team = store->InsertGroup(group);
    group.name = QStringLiteral("ops");
    store->InsertGroup(group);
    tagServerItem server;
    server.gid = team;
    server.name = QStringLiteral("db01");
    server.ip = QStringLiteral("10.1.0.1");
    server.port = 3389;
    server.account = QStringLiteral("admin");
    server.password = QStringLiteral("secret");
    store->InsertServer(server);
    return store;
}

struct TwoStores
{
    UiFixture fx;
    std::shared_ptr<MemoryStore> team = TeamStore();
    std::unique_ptr<CMainFrameWnd> wnd;

    TwoStores()
    {
        CApp& app = fx.Start();
        app.Stores()->Add(team);
        wnd = std::make_unique<CMainFrameWnd>(app.MainFrameParts());
        if (wnd->Create())
            wnd->show();
    }
};

} // namespace

class StoreSeamTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SModalAnswers::Clear();
        ClearToasts();
    }

    void aSecondStoreShowsAfterTheLocalGroupsUnderItsOwnGroups()
    {
        TwoStores s;
        const GroupTable& groups = s.wnd->Groups();
        QCOMPARE(groups.size(), std::size_t{3});
        const HTreeItem local = ItemNamed(groups, QStringLiteral("默认分组"));
        const HTreeItem team = ItemNamed(groups, QStringLiteral("team"));
        QCOMPARE(groups.at(local).id, groups.at(team).id); // the same row id in two stores
        QCOMPARE(groups.at(local).store, kLocalStore);
        QCOMPARE(groups.at(team).store, kTeam);
        QCOMPARE(s.wnd->Tree()->GetChildItems(STVI_ROOT),
                 (QList<HSTREEITEM>{local, team, ItemNamed(groups, QStringLiteral("ops"))}));

        const HTreeItem db01 = ItemNamed(s.wnd->Servers(), QStringLiteral("db01"));
        QVERIFY(db01 != 0);
        QCOMPARE(s.wnd->Tree()->GetParentItem(db01), team);
        QCOMPARE(s.wnd->Servers().at(db01).store, kTeam);
    }

    void commandsOnAnItemWriteToItsOwnStore()
    {
        TwoStores s;
        const HTreeItem db01 = ItemNamed(s.wnd->Servers(), QStringLiteral("db01"));

        // Editing: the dialog offers only the groups of the server's store.
        int offered = -1;
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog(
            [&offered](SHostWnd* dlg) {
                offered = dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->GetCount();
                SetText(dlg, "edit_servername", QStringLiteral("db01-new"));
            },
            "but_save");
        s.wnd->OnTreeContextMenu(db01);
        QCOMPARE(offered, 2);
        QCOMPARE(s.team->servers.at(0).name, QStringLiteral("db01-new"));
        auto [read, local] = s.fx.App().Database()->SelectServers();
        QVERIFY(read);
        QVERIFY(local.empty());

        // Moving: only "ops" of the same store is listed (command 60 + its id, under item 25).
        const HTreeItem renamed = ItemNamed(s.wnd->Servers(), QStringLiteral("db01-new"));
        QCOMPARE(s.wnd->MakeServerMenu(renamed)->ItemIds().mid(6), (QList<int>{0, 25, 62}));
        SModalAnswers::Push(62);
        s.wnd->OnTreeContextMenu(renamed);
        QCOMPARE(s.team->servers.at(0).gid, 2);
        const HTreeItem moved = ItemNamed(s.wnd->Servers(), QStringLiteral("db01-new"));
        QCOMPARE(s.wnd->Tree()->GetParentItem(moved), ItemNamed(s.wnd->Groups(), QStringLiteral("ops")));

        // Deleting marks the row of its own store.
        SModalAnswers::Push(cmd::kDeleteServer);
        SModalAnswers::Push(IDOK);
        s.wnd->OnTreeContextMenu(moved);
        QCOMPARE(s.team->servers.at(0).del, 1);
        QVERIFY(s.wnd->Servers().empty());
    }

    void aSessionInAGroupOfOneStoreDoesNotHoldTheSameIdInAnother()
    {
        TwoStores s;
        const HTreeItem local = ItemNamed(s.wnd->Groups(), QStringLiteral("默认分组"));
        // A connected local server in local group 1.
        tagServerItem server;
        server.gid = s.wnd->Groups().at(local).id;
        server.name = QStringLiteral("web");
        server.groupTreeItem = local;
        const HTreeItem web = s.wnd->AddServerToTree(server);
        QVERIFY(web != 0);
        s.wnd->OnRdpConnected(web);

        // Team group 1 has no session of its own: it goes, the local group stays.
        const HTreeItem team = ItemNamed(s.wnd->Groups(), QStringLiteral("team"));
        SModalAnswers::Push(IDOK);
        QVERIFY(s.wnd->DeleteGroupAsked(team, s.wnd.get()));
        QCOMPARE(s.team->Group(1)->del, 1);
        QVERIFY(s.wnd->Groups().count(local));
        auto [read, groups] = s.fx.App().Database()->SelectGroups();
        QCOMPARE(groups.size(), std::size_t{1});
    }
};

QTEST_MAIN(StoreSeamTest)
#include "StoreSeamTest.moc"
