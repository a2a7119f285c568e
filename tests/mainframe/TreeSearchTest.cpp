// The search field above the server tree, in the main window and in the
// pop-up server list: filtering as the user types, Esc, Enter, the arrows,
// the tree given back as it was, and both trees kept right while a filter is on.
#include "UiFixture.h"

#include "mainframe/CMainFrameWnd.h"
#include "mainframe/CTreeSearch.h"
#include "mainframe/CTreeServerDlg.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SEdit.h"
#include "toolkit/STreeCtrl.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace toolkit;

namespace {

struct Opened
{
    std::unique_ptr<CMainFrameWnd> wnd;
    CTreeServerDlg* list = nullptr;
};

// Servers without a port: opening one makes its tab without connecting. The
// new database adds its default group after these.
void Seed(UiFixture& fx)
{
    CDbHelper& db = *fx.App().Database();
    auto group = [&](const char* name) {
        tagGroupItem g;
        g.name = QString::fromUtf8(name);
        return db.InsertGroup(g);
    };
    auto server = [&](std::int64_t gid, const char* name, const char* ip) {
        tagServerItem s;
        s.gid = gid;
        s.name = QString::fromUtf8(name);
        s.ip = QString::fromUtf8(ip);
        s.port = 0;
        s.account = QStringLiteral("admin");
        s.password = QStringLiteral("pw");
        s.width = 1024;
        s.height = 768;
        s.config = 0x04;
        db.InsertServer(s);
    };
    const auto prod = group("生产环境");
    server(prod, "Web-01", "10.0.0.1");
    server(prod, "数据库主机", "192.168.1.20");
    const auto test = group("测试");
    server(test, "Mail", "mail.example.com");
    server(test, "Web-02", "10.0.0.2");
    group("空组");
}

Opened Open(UiFixture& fx, bool compact = false)
{
    fx.Settings(QByteArray("[syset]\nismax=0\nmode=") + (compact ? "1" : "0") +
                "\n[sysexit]\nisask=0\ntype=0\n[svrtree]\nexpand=1\n");
    fx.Start();
    Seed(fx);
    Opened o;
    o.wnd = std::make_unique<CMainFrameWnd>(fx.App().MainFrameParts());
    if (!o.wnd->Create())
        return o;
    o.wnd->resize(1000, 700);
    o.wnd->show();
    for (QWidget* child : o.wnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* list = dynamic_cast<CTreeServerDlg*>(child))
            o.list = list;
    if (compact && o.list)
        o.wnd->ShowServerList();
    return o;
}

SEdit* SearchField(SHostWnd* wnd)
{
    return wnd->FindChildByName2<SEdit>(QStringLiteral("edit_search"));
}

HTreeItem ItemNamed(STreeCtrl* tree, const QString& name)
{
    for (HTreeItem group : tree->GetChildItems(STVI_ROOT)) {
        if (tree->GetItemText(group) == name)
            return group;
        for (HTreeItem server : tree->GetChildItems(group))
            if (tree->GetItemText(server) == name)
                return server;
    }
    return 0;
}

// What the tree shows: "group" for a group row, "group/server" for a server
// row under an expanded group.
QStringList Shown(STreeCtrl* tree)
{
    QStringList rows;
    for (HTreeItem group : tree->GetChildItems(STVI_ROOT)) {
        if (tree->IsItemHidden(group))
            continue;
        const QString name = tree->GetItemText(group);
        rows << name;
        if (!tree->IsExpanded(group))
            continue;
        for (HTreeItem server : tree->GetChildItems(group))
            if (!tree->IsItemHidden(server))
                rows << name + u'/' + tree->GetItemText(server);
    }
    return rows;
}

QStringList Everything(STreeCtrl* tree)
{
    QStringList rows;
    for (HTreeItem group : tree->GetChildItems(STVI_ROOT)) {
        rows << tree->GetItemText(group);
        for (HTreeItem server : tree->GetChildItems(group))
            rows << tree->GetItemText(group) + u'/' + tree->GetItemText(server);
    }
    return rows;
}

// The line a filter that leaves nothing shows on the tree.
bool SaysNoMatch(STreeCtrl* tree)
{
    const auto* line = tree->findChild<QLabel*>(QStringLiteral("search_nomatch"));
    return line && line->isVisibleTo(tree) && line->text() == QStringLiteral("没有匹配的服务器") &&
           line->geometry().intersects(tree->viewport()->rect());
}

void Type(SEdit* field, const QString& text)
{
    field->setFocus();
    // Key by key, as an input method hands over Chinese characters.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void AddServerIn(CMainFrameWnd& wnd, HTreeItem group, const QString& name)
{
    SModalAnswers::Push(cmd::kAddServer);
    AnswerDialog(
        [name](SHostWnd* dlg) {
            SetText(dlg, "edit_servername", name);
            SetText(dlg, "edit_serverip", QStringLiteral("10.1.1.1"));
            SetText(dlg, "edit_serverport", QStringLiteral("3389"));
            SetText(dlg, "edit_serveraccount", QStringLiteral("admin"));
            SetText(dlg, "edit_serverpassword", QStringLiteral("pw"));
        },
        "but_save");
    wnd.OnTreeContextMenu(group);
}

} // namespace

class TreeSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ClearToasts();
        SModalAnswers::Clear();
    }

    void bothWindowsFilterAsTheUserTypes_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        const QStringList prod{"生产环境", "生产环境/Web-01", "生产环境/数据库主机"};
        for (bool inList : {false, true}) {
            const char* where = inList ? "list: " : "main: ";
            auto row = [&](const char* what) -> QTestData& {
                return QTest::newRow(qPrintable(where + QString::fromUtf8(what)));
            };
            row("initials of a group") << inList << QStringLiteral("sc") << prod;
            row("pinyin of a group") << inList << QStringLiteral("ShengChan") << prod;
            row("characters of a server")
                << inList << QStringLiteral("数据") << QStringList{"生产环境", "生产环境/数据库主机"};
            row("initials of a server")
                << inList << QStringLiteral("sjk") << QStringList{"生产环境", "生产环境/数据库主机"};
            row("name in two groups") << inList << QStringLiteral("WEB")
                                      << QStringList{"生产环境", "生产环境/Web-01", "测试", "测试/Web-02"};
            row("address") << inList << QStringLiteral("EXAMPLE.com") << QStringList{"测试", "测试/Mail"};
            row("group without servers") << inList << QStringLiteral("kongzu") << QStringList{"空组"};
            row("nothing") << inList << QStringLiteral("zzz") << QStringList{};
            row("nothing, past a match") << inList << QStringLiteral("web-03") << QStringList{};
        }
    }
    void bothWindowsFilterAsTheUserTypes()
    {
        QFETCH(bool, inList);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        UiFixture fx;
        Opened o = Open(fx, inList);
        SHostWnd* wnd = inList ? static_cast<SHostWnd*>(o.list) : o.wnd.get();
        QVERIFY(wnd);
        STreeCtrl* tree = inList ? o.list->Tree() : o.wnd->Tree();
        SEdit* field = SearchField(wnd);
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QStringLiteral("搜索名称、地址或分组"));
        // The user's own expansion, to be given back.
        tree->Expand(ItemNamed(tree, QStringLiteral("测试")), TVE_EXPAND);
        const QStringList before = Shown(tree);

        QVERIFY(!SaysNoMatch(tree));
        Type(field, typed);
        QCOMPARE(Shown(tree), shown);
        QCOMPARE(SaysNoMatch(tree), shown.isEmpty());
        // The other window's tree does not follow.
        STreeCtrl* other = inList ? o.wnd->Tree() : nullptr;
        if (other) {
            QCOMPARE(Shown(other).size(), 4);
            QVERIFY(!SaysNoMatch(other));
        }

        // Erased key by key, the filter widens back to the whole tree.
        for (qsizetype i = 0; i < typed.size(); ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(Shown(tree), before);
        QVERIFY(!SaysNoMatch(tree));
        Type(field, typed);
        QCOMPARE(Shown(tree), shown);
        QCOMPARE(SaysNoMatch(tree), shown.isEmpty());

        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QCOMPARE(Shown(tree), before);
        QVERIFY(!SaysNoMatch(tree));
        QCOMPARE(
            Shown(tree).join(u','),
            (QStringList{"生产环境", "测试", "测试/Mail", "测试/Web-02", "空组", "默认分组"}).join(u','));
    }

    void enterOpensAMatchAndTheArrowsMoveThroughThem_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::newRow("main") << false;
        QTest::newRow("list") << true;
    }
    void enterOpensAMatchAndTheArrowsMoveThroughThem()
    {
        QFETCH(bool, inList);
        UiFixture fx;
        Opened o = Open(fx, inList);
        SHostWnd* wnd = inList ? static_cast<SHostWnd*>(o.list) : o.wnd.get();
        STreeCtrl* tree = inList ? o.list->Tree() : o.wnd->Tree();
        SEdit* field = SearchField(wnd);
        auto* tabs = o.wnd->FindChildByName2<SChromeTabCtrl>(QStringLiteral("chrometab_rdpdesk"));
        QVERIFY(tabs);

        // Enter without moving: the first match, the double click's path.
        Type(field, QStringLiteral("10.0"));
        QCOMPARE(tree->GetSelectedItem(), HTreeItem(0));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(tabs->GetTabCount(), 1);
        QCOMPARE(tabs->GetTabTitle(0), QStringLiteral("Web-01"));

        // Down, Down, Down stops at the last match; Up goes back.
        const HTreeItem web1 = ItemNamed(tree, QStringLiteral("Web-01"));
        const HTreeItem web2 = ItemNamed(tree, QStringLiteral("Web-02"));
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(tree->GetSelectedItem(), web1);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(tree->GetSelectedItem(), web2);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(tree->GetSelectedItem(), web2);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(tree->GetSelectedItem(), web1);
        QTest::keyClick(field, Qt::Key_Down);
        // Enter opens the selected match.
        QTest::keyClick(field, Qt::Key_Enter);
        QTRY_COMPARE(tabs->GetTabCount(), 2);
        QCOMPARE(tabs->GetTabTitle(1), QStringLiteral("Web-02"));

        // Esc gives the tree back with the selection kept; Enter with no
        // text opens nothing.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(tree->GetSelectedItem(), web2);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(tabs->GetTabCount(), 2);
        // Nothing matches: Enter opens nothing.
        Type(field, QStringLiteral("zzz"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(tabs->GetTabCount(), 2);
    }

    // Adds, renames, moves and deletes while both trees are filtered: each
    // tree keeps every record, shows what matches, and comes back whole.
    void changesWhileFilteringKeepBothTreesRight()
    {
        UiFixture fx;
        Opened o = Open(fx, true);
        QVERIFY(o.list);
        CMainFrameWnd& wnd = *o.wnd;
        CTreeServerDlg& list = *o.list;
        STreeCtrl* mainTree = wnd.Tree();
        STreeCtrl* listTree = list.Tree();
        const HTreeItem prod = ItemNamed(mainTree, QStringLiteral("生产环境"));
        const HTreeItem test = ItemNamed(mainTree, QStringLiteral("测试"));
        Type(SearchField(&wnd), QStringLiteral("sc"));
        Type(SearchField(&list), QStringLiteral("sc"));
        const QStringList prodRows{"生产环境", "生产环境/Web-01", "生产环境/数据库主机"};
        QCOMPARE(Shown(mainTree), prodRows);
        QCOMPARE(Shown(listTree), prodRows);

        // A server of a matching group shows; one of another group does not.
        AddServerIn(wnd, prod, QStringLiteral("新机器"));
        AddServerIn(wnd, test, QStringLiteral("邮件二"));
        const QStringList withNew = prodRows + QStringList{"生产环境/新机器"};
        QTRY_COMPARE(Shown(mainTree), withNew);
        QTRY_COMPARE(Shown(listTree), withNew);

        // Renamed into the filter ("shengchan ceshi"): the group and its servers show.
        SModalAnswers::Push(cmd::kChangeGroup);
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("生产测试")); },
                     "but_save");
        wnd.OnTreeContextMenu(test);
        const QStringList renamed =
            withNew + QStringList{"生产测试", "生产测试/Mail", "生产测试/Web-02", "生产测试/邮件二"};
        QTRY_COMPARE(Shown(mainTree), renamed);
        QTRY_COMPARE(Shown(listTree), renamed);

        // A server renamed in the list window's menu, out of the filter but
        // in a matching group: it stays.
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_servername", QStringLiteral("mail-2")); },
                     "but_save");
        list.OnTreeContextMenu(ItemNamed(listTree, QStringLiteral("Mail")));
        QTRY_VERIFY(Shown(mainTree).contains(QStringLiteral("生产测试/mail-2")));
        QTRY_VERIFY(Shown(listTree).contains(QStringLiteral("生产测试/mail-2")));

        // Deleted while shown.
        SModalAnswers::Push(cmd::kDeleteServer);
        SModalAnswers::Push(int(IDOK));
        wnd.OnTreeContextMenu(ItemNamed(mainTree, QStringLiteral("Web-01")));
        QTRY_VERIFY(!Shown(mainTree).contains(QStringLiteral("生产环境/Web-01")));
        QTRY_VERIFY(!Shown(listTree).contains(QStringLiteral("生产环境/Web-01")));
        QCOMPARE(ItemNamed(listTree, QStringLiteral("Web-01")), HTreeItem(0));

        // A server renamed out of every match in a group that does not match.
        QTest::keyClick(SearchField(&wnd), Qt::Key_Escape);
        Type(SearchField(&wnd), QStringLiteral("新"));
        QCOMPARE(Shown(mainTree), (QStringList{"生产环境", "生产环境/新机器"}));
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_servername", QStringLiteral("旧机器")); },
                     "but_save");
        wnd.OnTreeContextMenu(ItemNamed(mainTree, QStringLiteral("新机器")));
        QTRY_COMPARE(Shown(mainTree), QStringList{});
        QVERIFY(SaysNoMatch(mainTree));
        QVERIFY(!SaysNoMatch(listTree));

        // Cleared: every record in both trees, the same in each, the
        // expansion as before the filters (the add expanded its group).
        QTest::keyClick(SearchField(&wnd), Qt::Key_Escape);
        QTest::keyClick(SearchField(&list), Qt::Key_Escape);
        QVERIFY(!SaysNoMatch(mainTree));
        QCOMPARE(Everything(listTree), Everything(mainTree));
        QCOMPARE(mainTree->GetCount(), int(wnd.Groups().size() + wnd.Servers().size()));
        QCOMPARE(listTree->GetCount(), mainTree->GetCount());
        for (HTreeItem group : mainTree->GetChildItems(STVI_ROOT)) {
            QVERIFY(!mainTree->IsItemHidden(group));
            for (HTreeItem server : mainTree->GetChildItems(group))
                QVERIFY(!mainTree->IsItemHidden(server));
        }
        QCOMPARE(Shown(mainTree), (QStringList{"生产环境", "生产测试", "空组", "默认分组"}));
        QCOMPARE(Shown(listTree), (QStringList{"生产环境", "生产测试", "空组", "默认分组"}));
    }

    // Pictures for a person to look at, with DESKLOOM_SHOT_DIR set.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("DESKLOOM_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("needs DESKLOOM_SHOT_DIR");
        QDir().mkpath(dir);
        UiFixture fx;
        Opened o = Open(fx, false);
        o.wnd->Tree()->Expand(ItemNamed(o.wnd->Tree(), QStringLiteral("测试")), TVE_EXPAND);
        QVERIFY(o.wnd->grab().save(dir + QStringLiteral("/search-main-empty.png")));
        Type(SearchField(o.wnd.get()), QStringLiteral("sc"));
        QTest::keyClick(SearchField(o.wnd.get()), Qt::Key_Down);
        QVERIFY(o.wnd->grab().save(dir + QStringLiteral("/search-main-sc.png")));
        QTest::keyClick(SearchField(o.wnd.get()), Qt::Key_Escape);
        Type(SearchField(o.wnd.get()), QStringLiteral("yinhang"));
        QVERIFY(o.wnd->grab().save(dir + QStringLiteral("/search-main-nomatch.png")));
        QTest::keyClick(SearchField(o.wnd.get()), Qt::Key_Escape);
        o.wnd->FindChildByName2<SButton>(QStringLiteral("tgl_left_expand"))->click();
        o.wnd->ShowServerList();
        Type(SearchField(o.list), QStringLiteral("web"));
        QVERIFY(o.list->grab().save(dir + QStringLiteral("/search-list-web.png")));
    }
};

QTEST_MAIN(TreeSearchTest)
#include "TreeSearchTest.moc"
