// The main window over a temporary data folder: first start, the group and
// server commands with their questions and messages, the menus, the window
// state and the close behaviour.
#include "UiFixture.h"

#include "common/ProgramTypes.h"
#include "mainframe/CMainFrameWnd.h"
#include "shell/epool.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SMenu.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

using namespace toolkit;

namespace {

// Builds the window from the app's main-frame parts and shows it. It returns nullptr when Create
// fails, so callers can QVERIFY the pointer. The returned pointer owns the window, and tests reset
// it before fx.Stop() so that a restart on the same folder opens a fresh window.
std::unique_ptr<CMainFrameWnd> OpenMainWindow(CApp& app)
{
    auto wnd = std::make_unique<CMainFrameWnd>(app.MainFrameParts());
    if (!wnd->Create())
        return nullptr;
    wnd->show();
    return wnd;
}

// Gives -1 when no "tab_left" control is found, so a missing tab fails the comparisons against 0
// (no group) and 1 (at least one group) instead of dereferencing null.
int LeftPage(CMainFrameWnd& wnd)
{
    auto* tab = wnd.FindChildByName2<STabCtrl>(QStringLiteral("tab_left"));
    return tab ? tab->GetCurSel() : -1;
}

// Linear search of Groups() by display name; the first match met in iteration wins, and 0 stands
// for "not found", which tests check with QVERIFY(item != 0).
HTreeItem GroupItemNamed(CMainFrameWnd& wnd, const QString& name)
{
    for (const auto& [item, group] : wnd.Groups()) {
        if (group.name == name)
            return item;
    }
    return 0;
}

// Same search over Servers(); a server item changes when the server moves group, so tests call
// this again after a move rather than reuse an old handle.
HTreeItem ServerItemNamed(CMainFrameWnd& wnd, const QString& name)
{
    for (const auto& [item, server] : wnd.Servers()) {
        if (server.name == name)
            return item;
    }
    return 0;
}

// Fills all five fields, so the save passes every check that serverValidationMessagesComeInOrder
// walks through; the port 3389 is read back later as Servers().at(web).port.
void FillServer(SHostWnd* dlg, const QString& name)
{
    SetText(dlg, "edit_servername", name);
    SetText(dlg, "edit_serverip", QStringLiteral("10.0.0.15"));
    SetText(dlg, "edit_serverport", QStringLiteral("3389"));
    SetText(dlg, "edit_serveraccount", QStringLiteral("admin"));
    SetText(dlg, "edit_serverpassword", QStringLiteral("secret"));
}

// Adds a group through the "+" command and its dialog.
void AddGroup(CMainFrameWnd& wnd, const QString& name)
{
    // The answer is queued before the command because the command opens its dialog modally and
    // only returns once that dialog has been answered.
    AnswerDialog([name](SHostWnd* dlg) { SetText(dlg, "edit_name", name); }, "but_save");
    wnd.OnCommandNotify(cmd::kAddGroup);
}

// Adds a server to the group through the group's menu.
void AddServer(CMainFrameWnd& wnd, HTreeItem group, const QString& name)
{
    // Queued answers are taken in order: the group's context menu takes kAddServer as its choice,
    // then the server dialog that command opens takes the AnswerDialog.
    SModalAnswers::Push(cmd::kAddServer);
    AnswerDialog([name](SHostWnd* dlg) { FillServer(dlg, name); }, "but_save");
    wnd.OnTreeContextMenu(group);
}

} // namespace

class MainFrameTest : public QObject
{
    Q_OBJECT

private slots:
    // Toasts are cleared so each VisibleToasts() check sees only messages from the current test.
    void init() { ClearToasts(); }
    void cleanup()
    {
        ClearToasts();
        // Also drops any answer a failed test left unused, so it cannot be taken by the next
        // test's first modal.
        SModalAnswers::Clear();
    }

    void qtsOwnDialogsSpeakChineseUnderAnyLocale()
    {
        // Keeps the default locale so it can be put back at the end of the test.
        const QLocale before;
        // Forcing English before Start means the Chinese texts checked below must come from what
        // Start installs, not from the system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UiFixture fx;
        fx.Start();
        // The import dialog's file chooser is Qt's own widget dialog here.
        QFileDialog dialog(nullptr, QStringLiteral("选择导入文件"));
        // Without this flag Qt may use a platform dialog, and then the lookInLabel and the button
        // box would not exist as child widgets to inspect.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QLabel* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        // On failure the label's actual text is printed.
        QVERIFY2(!lookIn->text().contains(QStringLiteral("Look in")), qPrintable(lookIn->text()));
        QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QLocale::setDefault(before);
    }

    void firstStartShowsTheDefaultGroup()
    {
        UiFixture fx;
        CApp& app = fx.Start();
        auto wnd = OpenMainWindow(app);
        QVERIFY(wnd);
        // size_t(1) matches the type returned by size(), because QCOMPARE needs both sides to have
        // the same type.
        QCOMPARE(wnd->Groups().size(), size_t(1));
        const HTreeItem item = wnd->Groups().begin()->first;
        QCOMPARE(wnd->Groups().begin()->second.name, QStringLiteral("默认分组"));
        // The default group starts collapsed.
        QVERIFY(!wnd->Tree()->IsExpanded(item));
        QCOMPARE(LeftPage(*wnd), 1);
        QCOMPARE(wnd->FindChildByName(QStringLiteral("tt_bar_version"))->GetWindowText(),
                 QStringLiteral("Ver ") + app.VersionText());
        // Another start finds this window's handle in the settings.
        QCOMPARE(app.Settings()->GetWindowHandle(), static_cast<long long>(wnd->GetHwnd()));
        // Destroys the window before the fixture stops, so the second start begins with no window.
        wnd.reset();

        // The second start of the same folder adds no second default group.
        fx.Stop();
        // A start on the same folder loads the stored group instead of creating the default one
        // again.
        CApp& again = fx.Start();
        auto wnd2 = OpenMainWindow(again);
        QCOMPARE(wnd2->Groups().size(), size_t(1));
    }

    void groupsAreAddedRenamedAndDeletedWithTheirQuestions()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        AddGroup(*wnd, QStringLiteral("生产"));
        const HTreeItem prod = GroupItemNamed(*wnd, QStringLiteral("生产"));
        QVERIFY(prod != 0);
        QCOMPARE(wnd->Tree()->GetItemText(prod), QStringLiteral("生产"));

        // Rename from the group menu.
        SModalAnswers::Push(cmd::kChangeGroup);
        // A rename keeps the same tree item: the item handle prod is still valid afterwards, as
        // the two checks below show.
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("生产环境")); },
                     "but_save");
        wnd->OnTreeContextMenu(prod);
        QCOMPARE(wnd->Tree()->GetItemText(prod), QStringLiteral("生产环境"));
        QCOMPARE(wnd->Groups().at(prod).name, QStringLiteral("生产环境"));

        // Delete: the question names the group; Cancel keeps it.
        QString asked;
        SModalAnswers::Push(cmd::kDeleteGroup);
        // The message-box answer is a callable, so it can read the question text before returning
        // IDCANCEL.
        SModalAnswers::Push([&asked](SHostWnd* box) {
            asked = box->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
            return int(IDCANCEL);
        });
        wnd->OnTreeContextMenu(prod);
        QCOMPARE(asked, QStringLiteral("确定要删除分组\"生产环境\"么?"));
        // After Cancel, prod is still a key of Groups().
        QVERIFY(wnd->Groups().count(prod));

        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        wnd->OnTreeContextMenu(prod);
        QVERIFY(!wnd->Groups().count(prod));
        QVERIFY(!wnd->Tree()->ItemExists(prod));
        QVERIFY(VisibleToasts().contains(QStringLiteral("删除分组成功！")));
        // Page 1 stays because the default group remains.
        QCOMPARE(LeftPage(*wnd), 1);

        // Deleting the last group shows the empty page.
        const HTreeItem last = wnd->Groups().begin()->first;
        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        wnd->OnTreeContextMenu(last);
        QVERIFY(wnd->Groups().empty());
        QCOMPARE(LeftPage(*wnd), 0);

        // Nothing is deleted from the store, only marked.
        auto [ok, groups] = fx.App().Database()->SelectGroups();
        QVERIFY(ok);
        QVERIFY(groups.empty());
    }

    void deletingAGroupKeepsItsServersInTheStoreButOutOfView()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const HTreeItem group = wnd->Groups().begin()->first;
        AddServer(*wnd, group, QStringLiteral("web"));
        QCOMPARE(wnd->Servers().size(), size_t(1));
        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        wnd->OnTreeContextMenu(group);
        QVERIFY(wnd->Servers().empty());
        // The server row is still returned after its group was deleted.
        auto [ok, servers] = fx.App().Database()->SelectServers();
        QVERIFY(ok);
        QCOMPARE(servers.size(), size_t(1));

        // The next start does not show the server of the deleted group.
        wnd.reset();
        fx.Stop();
        auto wnd2 = OpenMainWindow(fx.Start());
        // The second start does not load a server whose group was deleted.
        QVERIFY(wnd2->Servers().empty());
    }

    void aGroupWithAnOpenSessionIsNotDeleted()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const HTreeItem group = wnd->Groups().begin()->first;
        AddServer(*wnd, group, QStringLiteral("web"));
        // Marks the server as having an open session without making any real connection.
        wnd->OnRdpConnected(ServerItemNamed(*wnd, QStringLiteral("web")));
        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        wnd->OnTreeContextMenu(group);
        // The IDOK queued above is not needed for this outcome: the group stays because of the
        // open session.
        QVERIFY(wnd->Groups().count(group));
        QVERIFY(VisibleToasts().contains(QStringLiteral("请先关闭分组内服务器远程桌面！")));
    }

    void serverValidationMessagesComeInOrder_data()
    {
        // Each row lists the fields to fill with "x" and the one toast expected when Save is
        // clicked.
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("message");
        // Listed in the order in which the dialog checks them, so mid(0, n) fills the first n
        // fields.
        const QStringList all{"edit_servername", "edit_serverip", "edit_serverport", "edit_serveraccount",
                              "edit_serverpassword"};
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("请填写服务器名称！");
        QTest::newRow("name") << all.mid(0, 1) << QStringLiteral("请填写服务器IP或域名！");
        QTest::newRow("name ip") << all.mid(0, 2) << QStringLiteral("请填写服务器端口！");
        QTest::newRow("up to port") << all.mid(0, 3) << QStringLiteral("请填写服务器登录账号！");
        QTest::newRow("up to account") << all.mid(0, 4) << QStringLiteral("请填写服务器登录密码！");
        // Only the password is filled, yet the name message still comes first: the first empty
        // field in the check order decides the message, not how many fields are empty.
        QTest::newRow("only password") << all.mid(4) << QStringLiteral("请填写服务器名称！");
    }
    void serverValidationMessagesComeInOrder()
    {
        QFETCH(QStringList, filled);
        QFETCH(QString, message);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QStringList toasts;
        // The whole dialog is handled inside one answer: it sets the fields, clicks Save, takes
        // the toasts while the dialog is still up, and returns 8 if Save left the dialog created,
        // -1 otherwise.
        SModalAnswers::Push([&](SHostWnd* dlg) {
            for (const char* name : {"edit_servername", "edit_serverip", "edit_serverport",
                                     "edit_serveraccount", "edit_serverpassword"})
                SetText(dlg, name, filled.contains(QLatin1String(name)) ? QStringLiteral("x") : QString());
            Click(dlg, "but_save");
            toasts = VisibleToasts();
            return dlg->IsCreated() ? 8 : -1;
        });
        wnd->OnCommandNotify(cmd::kAddServer);
        // Comparing with a one-element list proves that one failed save shows only the first
        // failing check.
        QCOMPARE(toasts, QStringList{message});
        QVERIFY(wnd->Servers().empty());
    }

    void addMenuWithNothingSelectedPassesNoGroup()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        AddGroup(*wnd, QStringLiteral("second"));
        const HTreeItem second = GroupItemNamed(*wnd, QStringLiteral("second"));
        // Menu answer 0 picks no command but leaves the menu target on second, as the trailing
        // comment says.
        SModalAnswers::Push(0);
        wnd->OnTreeContextMenu(second); // leaves a target behind, chooses nothing
        int chosenGroup = -1;
        SModalAnswers::Push(cmd::kAddServer);
        SModalAnswers::Push([&](SHostWnd* dlg) {
            // Records which group the server dialog preselects, and returns 8 without saving.
            chosenGroup = dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->GetCurSel();
            return 8;
        });
        // Opens the title-bar add menu; its choice is the queued kAddServer.
        wnd->ShowAddMenu(wnd->FindChildByName(QStringLiteral("ibtn_titleadd"))->Widget());
        QCOMPARE(wnd->MenuTarget(), HTreeItem(0));
        QCOMPARE(wnd->MenuTargetIsServer(), 0);
        // Index 0 rather than second's index shows the title menu cleared the target left behind
        // by the tree menu.
        QCOMPARE(chosenGroup, 0); // no group item: the first group
    }

    void serversAreAddedEditedAndDeleted()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const HTreeItem group = wnd->Groups().begin()->first;
        AddServer(*wnd, group, QStringLiteral("web"));
        const HTreeItem web = ServerItemNamed(*wnd, QStringLiteral("web"));
        QVERIFY(web != 0);
        // A new server becomes a child of its group's item, and the group is expanded.
        QCOMPARE(wnd->Tree()->GetParentItem(web), group);
        QVERIFY(wnd->Tree()->IsExpanded(group));
        QCOMPARE(wnd->Servers().at(web).port, 3389);
        // gid holds the group's store id, not its tree item.
        QCOMPARE(wnd->Servers().at(web).gid, wnd->Groups().at(group).id);

        // Edit the name only: same item, new text.
        SModalAnswers::Push(cmd::kChangeServer);
        // Only the name is changed: the server keeps its tree item and gets new text.
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_servername", QStringLiteral("web-01")); },
                     "but_save");
        wnd->OnTreeContextMenu(web);
        QCOMPARE(wnd->Tree()->GetItemText(web), QStringLiteral("web-01"));
        QCOMPARE(wnd->Servers().at(web).name, QStringLiteral("web-01"));

        // Edit the group: a new item under the other group.
        AddGroup(*wnd, QStringLiteral("other"));
        const HTreeItem other = GroupItemNamed(*wnd, QStringLiteral("other"));
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog(
            [](SHostWnd* dlg) {
                // Index 1 of the combobox is the entry that the check below expects to be the
                // group "other".
                dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->SetCurSel(1);
            },
            "but_save");
        wnd->OnTreeContextMenu(web);
        // Changing the group drops the old item and adds a new one, so web is stale from here on.
        QVERIFY(!wnd->Servers().count(web));
        const HTreeItem moved = ServerItemNamed(*wnd, QStringLiteral("web-01"));
        QCOMPARE(wnd->Tree()->GetParentItem(moved), other);

        // Delete with the question.
        QString asked;
        SModalAnswers::Push(cmd::kDeleteServer);
        // Takes the question text and answers IDOK.
        SModalAnswers::Push([&asked](SHostWnd* box) {
            asked = box->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
            return int(IDOK);
        });
        wnd->OnTreeContextMenu(moved);
        QCOMPARE(asked, QStringLiteral("确定要删除服务器\"web-01\"么?"));
        QVERIFY(wnd->Servers().empty());
        QVERIFY(!wnd->Tree()->ItemExists(moved));
    }

    void aConnectedServerIsNotDeleted()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        AddServer(*wnd, wnd->Groups().begin()->first, QStringLiteral("web"));
        const HTreeItem web = ServerItemNamed(*wnd, QStringLiteral("web"));
        wnd->OnRdpConnected(web);
        // Only the menu choice is queued: the delete is refused before any question could take an
        // answer.
        SModalAnswers::Push(cmd::kDeleteServer);
        wnd->OnTreeContextMenu(web);
        QVERIFY(wnd->Servers().count(web));
        QVERIFY(VisibleToasts().contains(QStringLiteral("请先关闭远程桌面！")));
        QCOMPARE(SModalAnswers::Pending(), 0); // no question was asked
    }

    void serverMenuListsTheOtherGroupsForMoving()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const HTreeItem first = wnd->Groups().begin()->first;
        AddServer(*wnd, first, QStringLiteral("web"));
        const HTreeItem web = ServerItemNamed(*wnd, QStringLiteral("web"));
        // One group: no move entry.
        QCOMPARE(wnd->MakeServerMenu(web)->ItemIds(), (QList<int>{22, 0, 21, 23, 24, 28}));
        // The first entry's text depends on session state; it changes after OnRdpConnected below.
        QCOMPARE(wnd->MakeServerMenu(web)->GetMenuString(0, MF_BYPOSITION), QStringLiteral("连接服务器"));

        // Store ids are handed out in sequence: the default group has id 1, so g2 to g5 get ids 2
        // to 5.
        for (const char* name : {"g2", "g3", "g4", "g5"})
            AddGroup(*wnd, QLatin1String(name));
        const tagGroupItem g5 = wnd->Groups().at(GroupItemNamed(*wnd, QStringLiteral("g5")));
        QCOMPARE(g5.id, 5);
        const QList<int> ids = wnd->MakeServerMenu(web)->ItemIds();
        QCOMPARE(ids, (QList<int>{22, 0, 21, 23, 24, 28, 0, 25, 62, 63, 64, 65}));

        wnd->OnRdpConnected(web);
        QCOMPARE(wnd->MakeServerMenu(web)->GetMenuString(0, MF_BYPOSITION), QStringLiteral("关闭远程连接"));

        // Command 65 moves the server to group 5; a connected server keeps image 1.
        SModalAnswers::Push(65);
        wnd->OnTreeContextMenu(web);
        const HTreeItem moved = ServerItemNamed(*wnd, QStringLiteral("web"));
        QVERIFY(moved != web);
        QCOMPARE(wnd->Tree()->GetParentItem(moved), g5.treeItem);
        // The item data of the moved server holds its parent group's tree item as well.
        QCOMPARE(wnd->Tree()->GetItemData(moved), static_cast<LPARAM>(g5.treeItem));
        QCOMPARE(wnd->Servers().at(moved).gid, 5);
        int image = -1, selected = -1;
        // Image and selected image are written through the two out parameters.
        wnd->Tree()->GetItemImage(moved, image, selected);
        QCOMPARE(image, 1);
        // The store also records the new gid.
        auto [ok, servers] = fx.App().Database()->SelectServers();
        QCOMPARE(servers.at(0).gid, 5);
        // The moved server's menu lists the first group instead of g5.
        QCOMPARE(wnd->MakeServerMenu(moved)->ItemIds().mid(8), (QList<int>{61, 62, 63, 64}));
    }

    void movingToAGroupDeletedMeanwhileChangesNothing()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        AddServer(*wnd, wnd->Groups().begin()->first, QStringLiteral("web"));
        const HTreeItem web = ServerItemNamed(*wnd, QStringLiteral("web"));
        // 60 + 42 names a group id that no group in the window has, so the move fails and web
        // keeps its item.
        SModalAnswers::Push(60 + 42);
        wnd->OnTreeContextMenu(web);
        QVERIFY(wnd->Servers().count(web));
        QVERIFY(VisibleToasts().contains(QStringLiteral("修改分组失败,请重试！")));
        // A stale group target gives the group message.
        SModalAnswers::Push(0);
        wnd->OnTreeContextMenu(wnd->Groups().begin()->first);
        const HTreeItem group = wnd->Groups().begin()->first;
        fx.App().Database()->MarkGroupDeleted(wnd->Groups().begin()->second.id);
        // The group is marked in the store and dropped from the window, so the menu target now
        // points at a group the window no longer holds.
        wnd->DeleteGroup(wnd->Groups().at(group));
        // The command reads that stale target and reports the group-data message instead of
        // opening the dialog.
        wnd->OnCommandNotify(cmd::kChangeGroup);
        QVERIFY(VisibleToasts().contains(QStringLiteral("获取分组数据失败,请重新操作！")));
    }

    void expandAndCollapseAll()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        AddGroup(*wnd, QStringLiteral("b"));
        // One server per group, named after its group, so every group has a child to expand or
        // collapse.
        for (const auto& [item, group] : wnd->Groups())
            AddServer(*wnd, item, group.name + QStringLiteral("-srv"));
        wnd->OnCommandNotify(cmd::kCollapseAll);
        for (const auto& [item, group] : wnd->Groups())
            QVERIFY(!wnd->Tree()->IsExpanded(item));
        wnd->OnCommandNotify(cmd::kExpandAll);
        for (const auto& [item, group] : wnd->Groups())
            QVERIFY(wnd->Tree()->IsExpanded(item));
    }

    void moreMenuWithoutTabsOffersProtectionTeamSourcesAndAbout()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        // With no tab open the more menu holds exactly these three commands.
        QCOMPARE(wnd->MakeMoreMenu()->ItemIds(), (QList<int>{cmd::kProtectPasswords, cmd::kTeamSources, cmd::kAbout}));
        // The protection entry asks how the saved passwords are to be
        // protected (closed here without a choice).
        SModalAnswers::Push(cmd::kProtectPasswords);
        // Answer 0 closes the protection question without a choice; Pending() of 0 below shows
        // both queued answers were taken, so the menu did open that question.
        SModalAnswers::Push(0);
        wnd->ShowMoreMenu(wnd->FindChildByName(QStringLiteral("ibtn_titlemenu"))->Widget());
        QCOMPARE(SModalAnswers::Pending(), 0);
        // Without a full-screen session the tray menu starts with "open".
        QCOMPARE(wnd->MakeTrayMenu()->ItemIds(), (QList<int>{2, 3, 4}));
        QCOMPARE(wnd->MakeTrayMenu()->GetMenuString(0, MF_BYPOSITION), QStringLiteral("打开主界面"));
        // The about command opens the about dialog.
        QString version;
        SModalAnswers::Push(cmd::kAbout);
        // The about dialog's answer reads its version label and returns 8.
        SModalAnswers::Push([&version](SHostWnd* dlg) {
            version = dlg->FindChildByName(QStringLiteral("text_version"))->GetWindowText();
            return 8;
        });
        wnd->ShowMoreMenu(wnd->FindChildByName(QStringLiteral("ibtn_titlemenu"))->Widget());
        QCOMPARE(version, QStringLiteral("当前版本：") + fx.App().VersionText());
    }

    void windowStateIsWrittenAndRestored()
    {
        UiFixture fx;
        // The ini text is written before Start: not maximised, no question on exit, and exit type
        // 0, which hides the window.
        fx.Settings("[syset]\nismax=0\n[sysexit]\nisask=0\ntype=0\n");
        {
            auto wnd = OpenMainWindow(fx.Start());
            // The size set here is what the close should store.
            wnd->resize(1000, 700);
            wnd->SendMessage(WM_CLOSE);
            QVERIFY(!wnd->isVisible()); // type 0: hidden, still running
            QVERIFY(wnd->IsCreated());
            const settings::IniRect r = fx.App().Settings()->windowRect;
            QCOMPARE(r.right - r.left, wnd->frameGeometry().width());
            // The stored rectangle matches the window's frame geometry.
            QCOMPARE(r.bottom - r.top, wnd->frameGeometry().height());
            QCOMPARE(fx.App().Settings()->isMax, false);
        }
        fx.Stop();
        auto wnd = OpenMainWindow(fx.Start());
        // After a restart, the 1000 x 700 written at close comes back as the window size.
        QCOMPARE(wnd->size(), QSize(1000, 700));

        // A saved 680 x 620 leaves the form's own size.
        wnd.reset();
        fx.Stop();
        // The rectangle is written straight into the settings file while the program is stopped.
        CIniDriver ini;
        ini.Init(fx.Folder());
        ini.WriteRect(u"syset", u"rcwnd", settings::IniRect{0, 0, 680, 620});
        auto form = OpenMainWindow(fx.Start());
        // The saved 680 x 620 gives 1135 x 620: the height 620 is kept but the saved width 680 is
        // not.
        QCOMPARE(form->size(), QSize(1135, 620));
    }

    void compactModeAndTheImmersiveLayout()
    {
        UiFixture fx;
        // Maximised with mode=1, so the window opens compact and immersive.
        fx.Settings("[syset]\nismax=1\nmode=1\n");
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd->IsCompact());
        QVERIFY(wnd->IsImmersive());
        QVERIFY(!wnd->FindChildByName(QStringLiteral("caption_title"))->IsVisible());
        QVERIFY(wnd->FindChildByName(QStringLiteral("wnd_full_right"))->IsVisible());
        // The immersive layout has no resize margins.
        QCOMPARE(wnd->ResizeMargins(), QMargins());
        // Switches the layout back by hand; compact mode is still on, so the tree-list button is
        // shown.
        wnd->SetImmersiveLayout(false, false);
        QVERIFY(wnd->FindChildByName(QStringLiteral("caption_title"))->IsVisible());
        QVERIFY(!wnd->FindChildByName(QStringLiteral("wnd_full_right"))->IsVisible());
        QVERIFY(wnd->FindChildByName(QStringLiteral("btn_popup_treesvr"))->IsVisible());

        // Switching compact mode off shows the tree pane and hides the list button.
        wnd->showNormal();
        auto* toggle = wnd->FindChildByName2<SButton>(QStringLiteral("tgl_left_expand"));
        // Clicking the toggle leaves compact mode.
        toggle->click();
        QVERIFY(!wnd->IsCompact());
        QVERIFY(wnd->FindChildByName(QStringLiteral("pane_left"))->IsVisible());
        QVERIFY(!wnd->FindChildByName(QStringLiteral("btn_popup_treesvr"))->IsVisible());
        wnd->SaveWindowState();
        // The saved mode follows the toggle.
        QCOMPARE(fx.App().Settings()->mode, 0);
    }

    void closeAsksAndFollowsTheAnswer()
    {
        UiFixture fx;
        // Exit type 0 as before, but isask=1 now makes close ask first.
        fx.Settings("[syset]\nismax=0\n[sysexit]\nisask=1\ntype=0\n");
        auto wnd = OpenMainWindow(fx.Start());
        // Cancel keeps the window open and the settings as they were.
        SModalAnswers::Push(8);
        // WM_CLOSE goes through the same close handling as a real close.
        wnd->SendMessage(WM_CLOSE);
        QVERIFY(wnd->isVisible());
        // askOnExit is still true: the cancelled question changed no setting.
        QCOMPARE(fx.App().Settings()->askOnExit, true);

        // "Exit" and "do not ask again": stored, and the window goes.
        AnswerDialog(
            [](SHostWnd* dlg) {
                dlg->FindChildByName2<SButton>(QStringLiteral("radio_exit"))->SetCheck(true);
                dlg->FindChildByName2<SButton>(QStringLiteral("check_tipno"))->SetCheck(true);
            },
            "btn_ok");
        wnd->SendMessage(WM_CLOSE);
        QVERIFY(!wnd->IsCreated());
        QVERIFY(wnd->MessageLoopEndRequested());
        // This close ends the message loop without setting the force-exit mark, which only
        // kForceExit sets (see trayNotificationsAndOpenCommandShowTheWindow).
        QVERIFY(!fx.App().IsForceExit());
        // A fresh driver reads the file back, which proves the answer was written to disk, not
        // only kept in memory.
        CIniDriver ini;
        ini.Init(fx.Folder());
        QCOMPARE(ini.exitType, 1);
        QCOMPARE(ini.askOnExit, false);
    }

    // On a desktop without a notification area "hide" would leave no way
    // back but a second start: the window goes to the taskbar instead, the
    // question says so, and a notification area that appears later is used.
    void withoutANotificationAreaCloseMinimisesToTheTaskbar()
    {
        UiFixture fx;
        fx.Settings("[syset]\nismax=0\n[sysexit]\nisask=1\ntype=0\n");
        CApp& app = fx.Start();
        bool tray = false;
        // The probe captures tray by reference, and it is asked again at each close, so setting
        // tray to true later changes the second close.
        app.SetTrayProbe([&] { return tray; });
        auto wnd = OpenMainWindow(app);
        QString offered;
        AnswerDialog(
            [&](SHostWnd* dlg) {
                // Takes the label of the hide choice, which names the taskbar when no notification
                // area is found.
                offered = dlg->FindChildByName(QStringLiteral("radio_hide"))->GetWindowText();
                dlg->FindChildByName2<SButton>(QStringLiteral("check_tipno"))->SetCheck(true);
            },
            "btn_ok");
        wnd->SendMessage(WM_CLOSE);
        QCOMPARE(offered, QStringLiteral("最小化到任务栏"));
        QVERIFY(wnd->isVisible());
        // Minimised but still visible and created: the window was not hidden.
        QVERIFY(wnd->isMinimized());
        QVERIFY(wnd->IsCreated());

        // Not asked again; a notification area has appeared meanwhile.
        wnd->showNormal();
        tray = true;
        wnd->SendMessage(WM_CLOSE);
        QVERIFY(!wnd->isVisible());
        QVERIFY(wnd->IsCreated());
    }

    void trayNotificationsAndOpenCommandShowTheWindow()
    {
        UiFixture fx;
        // Close hides without asking.
        fx.Settings("[sysexit]\nisask=0\ntype=0\n");
        auto wnd = OpenMainWindow(fx.Start());
        wnd->SendMessage(WM_CLOSE);
        QVERIFY(!wnd->isVisible());
        wnd->OnTrayNotify(WM_LBUTTONDOWN); // a click does not show a hidden window
        QVERIFY(!wnd->isVisible());
        wnd->OnTrayNotify(WM_LBUTTONDBLCLK);
        QVERIFY(wnd->isVisible());
        wnd->hide();
        // The low word of wParam is the command id, the high word the notification code, here 0.
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(cmd::kOpenMain, 0));
        QVERIFY(wnd->isVisible());
        // A command with a notification code is ignored.
        wnd->hide();
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(cmd::kOpenMain, 1));
        QVERIFY(!wnd->isVisible());
        // "Exit immediately" saves the state, marks the exit and ends the loop.
        QVERIFY(!wnd->MessageLoopEndRequested());
        // kForceExit requests the end of the loop and sets the app's force-exit mark.
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(cmd::kForceExit, 0));
        QVERIFY(wnd->MessageLoopEndRequested());
        QVERIFY(fx.App().IsForceExit());
    }

    void importJobsAddToTheTreeThroughTheWindow()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        tagGroupItem group;
        group.name = QStringLiteral("导入");
        // InsertGroup returns the new store id; the group is in the store but not yet in the
        // window.
        group.id = fx.App().Database()->InsertGroup(group);
        // Both are written inside the task and read by the test through QTRY_VERIFY, hence
        // atomics.
        std::atomic<HTreeItem> added{0};
        std::atomic<bool> found{false};
        const HWND hwnd = wnd->GetHwnd();
        CMainFrameWnd* raw = wnd.get();
        // hwnd and raw are copied into the task; group is taken by reference and stays alive
        // because the test waits for the task's result.
        QVERIFY(wnd->ExecuteTask([&, hwnd, raw] {
            const auto item = static_cast<HTreeItem>(
                toolkit::SendMessage(hwnd, msg::UM_IMPORT_ADD, reinterpret_cast<WPARAM>(&group), 1));
            found = raw->FindGroupByItem(item).first;
            added = item;
        }));
        // An empty task is refused.
        QVERIFY(!wnd->ExecuteTask({}));
        // QTRY_VERIFY keeps processing events while it waits, which lets the window handle the
        // task's message.
        QTRY_VERIFY(added != 0);
        QVERIFY(found);
        QCOMPARE(wnd->Tree()->GetItemText(added), QStringLiteral("导入"));
        // Other kinds of record are refused.
        QCOMPARE(wnd->SendMessage(msg::UM_IMPORT_ADD, reinterpret_cast<WPARAM>(&group), 7), LRESULT(0));
    }

    void oddNamesAreShownAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        // Quotes, markup and an entity, which must appear as typed and not be interpreted.
        QTest::newRow("quotes") << QStringLiteral("a \"quoted\" <b>&amp; 'x'");
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("emoji") << QStringLiteral("服务器 🚀🔥");
        // 1000 copies of one character, for the upper end of name length.
        QTest::newRow("long") << QString(1000, QChar(u'长'));
    }
    void oddNamesAreShownAsTyped()
    {
        QFETCH(QString, name);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        // The same odd name is used for the group and for a server inside it.
        AddGroup(*wnd, name);
        const HTreeItem group = GroupItemNamed(*wnd, name);
        QVERIFY(group != 0);
        AddServer(*wnd, group, name);
        const HTreeItem server = ServerItemNamed(*wnd, name);
        QVERIFY(server != 0);
        QCOMPARE(wnd->Tree()->GetItemText(server), name);
        // The other group lists the odd name in its move submenu as text.
        const HTreeItem first = wnd->Groups().begin()->first;
        AddServer(*wnd, first, QStringLiteral("plain"));
        auto menu = wnd->MakeServerMenu(ServerItemNamed(*wnd, QStringLiteral("plain")));
        QVERIFY(menu);
        const tagGroupItem odd = wnd->Groups().at(group);
        // The move entry for the odd group has id group id + 60, and its text must equal the name
        // exactly.
        QCOMPARE(menu->GetMenuString(static_cast<UINT>(odd.id + 60), MF_BYCOMMAND), name);
        // And everything comes back from the store unchanged.
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        // After the restart, both names are found unchanged.
        QVERIFY(GroupItemNamed(*again, name) != 0);
        QVERIFY(ServerItemNamed(*again, name) != 0);
    }

    void aDatabaseThatFailsToLoadIsReported()
    {
        UiFixture fx;
        // rdp.db is a folder: the database cannot be opened.
        QDir().mkpath(fx.Folder() + QStringLiteral("/dkdata/rdp.db"));
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        QVERIFY(VisibleToasts().contains(QStringLiteral("加载分组数据失败，请重启软件！")));
        QVERIFY(wnd->Groups().empty());
        // No groups loaded, so the left tab shows page 0.
        QCOMPARE(LeftPage(*wnd), 0);
        // The program keeps running: commands answer with their messages.
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("g")); }, "but_save");
        wnd->OnCommandNotify(cmd::kAddGroup);
        // The save fails with a message, and no group appears.
        QVERIFY(VisibleToasts().contains(QStringLiteral("保存失败！")));
        QVERIFY(wnd->Groups().empty());
    }

    // A data file that is no database, or one cut short, cannot be fixed by a
    // restart: the user is told which file is damaged, and the file is kept
    // byte for byte, with no new database made over or beside it.
    void aDamagedDataFileIsNamedAndKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("truncated") << QStringLiteral("truncated");
    }
    void aDamagedDataFileIsNamedAndKept()
    {
        QFETCH(QString, kind);
        UiFixture fx;
        const QString folder = fx.Folder() + QStringLiteral("/dkdata");
        const QString path = folder + QStringLiteral("/rdp.db");
        QByteArray content;
        if (kind == QStringLiteral("garbage")) {
            // The same line repeated 500 times, so the file has some size but is not a database.
            content = QByteArray("\x13garbage, not a database\r\n").repeated(500);
        } else {
            // Builds a real database of the same name and key as the program uses, with 400
            // servers, so that cutting it in half leaves a file that is clearly cut short.
            CDbHelper db;
            db.Init(fx.Folder(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), QStringLiteral("key"));
            QVERIFY(db.CreateTables());
            tagGroupItem group;
            group.name = QStringLiteral("g");
            QVERIFY(db.InsertGroup(group) > 0);
            tagServerItem server;
            server.gid = 1;
            server.ip = QStringLiteral("10.0.0.1");
            server.account = QStringLiteral("a");
            server.password = QStringLiteral("p");
            for (int i = 0; i < 400; ++i) {
                server.name = QStringLiteral("server %1").arg(i);
                QVERIFY(db.InsertServer(server) > 0);
            }
            // The database is closed before the file is read, so the bytes on disk are complete.
            db.Close();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            content = file.readAll();
            // Keeps the first half: 2n bytes become n.
            content.truncate(content.size() / 2);
        }
        QDir().mkpath(folder);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Checks that every byte was written, so the comparison at the end tests the program
            // and not a short write.
            QCOMPARE(file.write(content), content.size());
        }

        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        // Exactly one toast, and it ends with the full path of the damaged file.
        QCOMPARE(VisibleToasts(), QStringList{QStringLiteral("数据文件已损坏，无法读取！文件位置：") + path});
        QVERIFY(wnd->Groups().empty());
        // Adding a group does not write into it either.
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("g")); }, "but_save");
        wnd->OnCommandNotify(cmd::kAddGroup);
        QVERIFY(VisibleToasts().contains(QStringLiteral("保存失败！")));
        // The window is destroyed and the app stopped before the file is read back, so nothing
        // written at shutdown can be missed.
        wnd.reset();
        fx.Stop();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // The pattern together with Hidden would also match any file written beside rdp.db; only
        // rdp.db is there.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.db*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("rdp.db")});
    }

    void anUnusableDataFolderKeepsTheProgramRunning()
    {
        UiFixture fx;
        // dkdata is a file: neither settings nor database can be written.
        QFile blocker(fx.Folder() + QStringLiteral("/dkdata"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        QVERIFY(wnd->Groups().empty());
        // Saving the window state with no usable folder must not fail the program.
        wnd->SaveWindowState();
        // dkdata is still a file afterwards: it was neither replaced nor turned into a folder.
        QVERIFY(QFileInfo(fx.Folder() + QStringLiteral("/dkdata")).isFile());
    }
};

// Creates the application object and runs every private slot; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
