// The pop-up server-list window over the real main window and a temporary
// data folder: where and how wide it opens, its transparency, when it hides,
// and that its tree and the main tree (and the store) stay the same.
#include "UiFixture.h"

#include "importdlg/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "mainframe/CTreeServerDlg.h"
#include "toolkit/SEdit.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace toolkit;

namespace {

// Ties the main window to the list window found inside it. The main window is owned here. The list
// is only a pointer to one of the main window's direct children, so it lives and dies with the
// main window. It stays null when Create fails or no such child exists.
struct Opened
{
    std::unique_ptr<CMainFrameWnd> wnd;
    CTreeServerDlg* list = nullptr;
};

// The main window in compact mode, normal size, with the list shown once.
Opened OpenWithList(UiFixture& fx, const QByteArray& extraIni = {}, bool show = true)
{
    // The fixed sections come first and the caller's text is appended after them. A test's
    // [svrtree] keys therefore go into the same settings text. That text is written before
    // fx.Start(), so the window reads it as it is created.
    fx.Settings("[syset]\nismax=0\nmode=1\n[sysexit]\nisask=0\ntype=0\n" + extraIni);
    Opened o;
    // fx.Start() runs before the window is built, so the parts it hands over come from the fixture
    // just configured.
    o.wnd = std::make_unique<CMainFrameWnd>(fx.Start().MainFrameParts());
    // On a failed Create the result has no list pointer and the window was never resized or shown.
    if (!o.wnd->Create())
        return o;
    o.wnd->resize(1000, 700);
    o.wnd->show();
    // Only direct children are searched. If several matched, the last one found would be kept.
    for (QWidget* child : o.wnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* list = dynamic_cast<CTreeServerDlg*>(child))
            o.list = list;
    // With show false the list is found but never shown. Tests that need a list still in
    // PopupNone, or one not yet filled from the main tree, depend on this.
    if (o.list && show)
        o.wnd->ShowServerList();
    return o;
}

// Returns the left tab control's current page, or -1 when the window has no such control. Across
// these tests, page 0 follows deleting every group and page 1 is the one shown while groups exist.
int Page(SHostWnd* wnd)
{
    auto* tab = wnd->FindChildByName2<STabCtrl>(QStringLiteral("tab_left"));
    return tab ? tab->GetCurSel() : -1;
}

// Returns an empty string when no element carries that name, so a missing label fails a comparison
// rather than crashing.
QString TextOf(SHostWnd* wnd, const char* name)
{
    SElement* e = wnd->FindChildByName(QLatin1String(name));
    return e ? e->GetWindowText() : QString();
}

// Linear search by display name over the main window's group records. It returns the first match
// in the map's order and 0 when there is none. Tests read 0 as "not there".
HTreeItem MainGroup(CMainFrameWnd& wnd, const QString& name)
{
    for (const auto& [item, group] : wnd.Groups())
        if (group.name == name)
            return item;
    return 0;
}

// The same name search over the main window's server records; 0 when the name is absent.
HTreeItem MainServer(CMainFrameWnd& wnd, const QString& name)
{
    for (const auto& [item, server] : wnd.Servers())
        if (server.name == name)
            return item;
    return 0;
}

// The same name search over the list's own group records. Its handles belong to the list's tree,
// not the main tree.
HTreeItem ListGroup(CTreeServerDlg& list, const QString& name)
{
    for (const auto& [item, group] : list.Groups())
        if (group.name == name)
            return item;
    return 0;
}

// The same name search over the list's server records; 0 when absent, which tests use to check
// that a deletion reached the list.
HTreeItem ListServer(CTreeServerDlg& list, const QString& name)
{
    for (const auto& [item, server] : list.Servers())
        if (server.name == name)
            return item;
    return 0;
}

// Walks the first child and then its siblings, so names come out in tree order. A parent of 0
// yields the top-level items, which TreeShape uses to list the groups.
QStringList Children(STreeCtrl* tree, HTreeItem parent)
{
    QStringList names;
    for (HTreeItem c = tree->GetChildItem(parent); c; c = tree->GetNextSiblingItem(c))
        names << tree->GetItemText(c);
    return names;
}

// Both trees show the same groups with the same servers, and each side's
// records lead to the other's items.
void ExpectMirrored(CMainFrameWnd& wnd, CTreeServerDlg& list)
{
    // Counts come first, so the per-item look-ups below only run on trees of equal size.
    QCOMPARE(list.Groups().size(), wnd.Groups().size());
    QCOMPARE(list.Servers().size(), wnd.Servers().size());
    QCOMPARE(list.Tree()->GetCount(), wnd.Tree()->GetCount());
    // Each main group's listItem must key a list record whose treeItem points back at the main
    // item. The list item's data must hold the group id.
    for (const auto& [mainItem, group] : wnd.Groups()) {
        QVERIFY2(list.Groups().count(group.listItem), qPrintable(group.name));
        const tagGroupItem& mirror = list.Groups().at(group.listItem);
        QCOMPARE(mirror.id, group.id);
        QCOMPARE(mirror.treeItem, mainItem);
        QCOMPARE(list.Tree()->GetItemText(group.listItem), group.name);
        QCOMPARE(list.Tree()->GetItemData(group.listItem), static_cast<LPARAM>(group.id));
        // Only the number of children is compared here; their order is checked separately where a
        // test cares about it.
        QCOMPARE(Children(list.Tree(), group.listItem).size(), Children(wnd.Tree(), mainItem).size());
    }
    // A server's list item stores its parent group's list item as data. That parent must be the
    // same handle the main record keeps in groupListItem, and its group id must match the server's
    // gid.
    for (const auto& [mainKey, server] : wnd.Servers()) {
        QVERIFY2(list.Servers().count(server.listItem), qPrintable(server.name));
        const tagServerItem& mirror = list.Servers().at(server.listItem);
        QCOMPARE(mirror.treeItem, mainKey);
        QCOMPARE(mirror.gid, server.gid);
        QCOMPARE(list.Tree()->GetItemText(server.listItem), server.name);
        const HTreeItem parent = list.Tree()->GetParentItem(server.listItem);
        QCOMPARE(list.Groups().at(parent).id, server.gid);
        QCOMPARE(list.Tree()->GetItemData(server.listItem), static_cast<LPARAM>(parent));
        QCOMPARE(server.groupListItem, parent);
    }
    // The list must show the same page as the main window, for example 0 on both once the last
    // group is gone.
    QCOMPARE(Page(&list), Page(&wnd));
}

// Every field except the name is fixed, so servers added by the tests differ only in their names.
void FillServer(SHostWnd* dlg, const QString& name)
{
    SetText(dlg, "edit_servername", name);
    SetText(dlg, "edit_serverip", QStringLiteral("10.0.0.15"));
    SetText(dlg, "edit_serverport", QStringLiteral("3389"));
    SetText(dlg, "edit_serveraccount", QStringLiteral("admin"));
    SetText(dlg, "edit_serverpassword", QStringLiteral("secret"));
}

// The dialog answer is registered before the command runs, because the command opens the group
// dialog modally. The registered callback then types the name and presses save.
void AddGroupInMain(CMainFrameWnd& wnd, const QString& name)
{
    AnswerDialog([name](SHostWnd* dlg) { SetText(dlg, "edit_name", name); }, "but_save");
    wnd.OnCommandNotify(cmd::kAddGroup);
}

// Queued answers are used in the order modal windows appear. The context menu on the group takes
// kAddServer first, then the server dialog gets filled and saved.
void AddServerInMain(CMainFrameWnd& wnd, HTreeItem group, const QString& name)
{
    SModalAnswers::Push(cmd::kAddServer);
    AnswerDialog([name](SHostWnd* dlg) { FillServer(dlg, name); }, "but_save");
    wnd.OnTreeContextMenu(group);
}

// What a modal window shows, for comparing the trees' paths: a question's
// text, or which edit dialog opened with the group or name it offers.
QString Describe(SHostWnd* w)
{
    // Checks run in a fixed order: question text first, then the group combo, then the name edit.
    // A dialog having both a combo and a name edit is therefore reported as a server dialog. The
    // prefixes match the strings in the "shown" columns below.
    if (SElement* text = w->FindChildByName(QStringLiteral("msgtext")))
        return QStringLiteral("问:") + text->GetWindowText();
    if (auto* group = w->FindChildByName2<SComboBox>(QStringLiteral("cbx_group")))
        return QStringLiteral("服务器:") + group->GetText(group->GetCurSel());
    if (SElement* name = w->FindChildByName(QStringLiteral("edit_name")))
        return QStringLiteral("分组:") + name->GetWindowText();
    return QStringLiteral("?");
}

// Groups in tree order, each with its servers: "a[x,y] b[]".
QString TreeShape(CMainFrameWnd& wnd)
{
    // For a default group holding "web" and an empty second group, the result is "默认分组[web] 组二[]".
    // This is the form of the "shape" column.
    QStringList groups;
    for (HTreeItem g = wnd.Tree()->GetChildItem(0); g; g = wnd.Tree()->GetNextSiblingItem(g))
        groups << wnd.Tree()->GetItemText(g) + u'[' + Children(wnd.Tree(), g).join(u',') + u']';
    return groups.join(u' ');
}

// Which tree a command is given in.
enum GivenIn
{
    MainTree,
    ListTree,
};

// Activates a window and waits until the platform has reported it.
bool Activate(QWidget* w)
{
    // Waits with qWaitFor's default timeout. It returns false if the platform never reports the
    // window as active, so callers wrap it in QVERIFY.
    w->activateWindow();
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
}

// Notes when a window loses the activation.
class DeactivationSpy : public QObject
{
public:
    // The spy filters events on the watched window and only records that a deactivation arrived.
    // Tests construct it just before the action whose deactivation they wait for.
    explicit DeactivationSpy(QWidget* watched) { watched->installEventFilter(this); }
    bool seen = false;

protected:
    // Returning false passes every event on, so the list's own handling of its deactivation still
    // runs while the spy watches.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate)
            seen = true;
        return false;
    }
};

// What happens in the main window while the list is up.
enum Activation
{
    // ClickMain is a press inside the main window followed by its activation. ActivateMain
    // activates it without a click. ActivateOther activates an unrelated top-level window.
    ClickMain,
    ActivateMain,
    ActivateOther,
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows to the slot of the same
// name, which runs once per row with its columns fetched. init and cleanup run around every test
// function.
class TreeServerTest : public QObject
{
    Q_OBJECT

private slots:
    // Toasts are cleared before each test, so VisibleToasts() only ever shows messages raised by
    // the current one.
    void init() { ClearToasts(); }
    void cleanup()
    {
        ClearToasts();
        // Answers a test queued but never used are dropped, so they cannot answer a modal window
        // in the next test.
        SModalAnswers::Clear();
    }

    // Saved widths below 180, including negative ones, open at 180. Widths above the 1000-pixel
    // main window open at 1000. Values in between are kept, as the default of 200 is.
    void opensBelowTheTabBarWithAClampedWidth_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("expected");
        QTest::newRow("narrow") << 100 << 180;
        QTest::newRow("just below") << 179 << 180;
        QTest::newRow("minimum") << 180 << 180;
        QTest::newRow("default") << 200 << 200;
        QTest::newRow("negative") << -50 << 180;
        QTest::newRow("main width") << 1000 << 1000;
        QTest::newRow("wider than main") << 5000 << 1000;
    }
    void opensBelowTheTabBarWithAClampedWidth()
    {
        QFETCH(int, saved);
        QFETCH(int, expected);
        UiFixture fx;
        // The saved width is written as the only [svrtree] key, so every other list setting keeps
        // its default.
        Opened o = OpenWithList(fx, "[svrtree]\nwidth=" + QByteArray::number(saved) + "\n");
        QVERIFY(o.list);
        QVERIFY(o.list->isVisible());
        QCOMPARE(o.list->State(), int(CTreeServerDlg::PopupShown));
        QCOMPARE(o.list->width(), expected);
        QWidget* toggle = o.wnd->FindChildByName(QStringLiteral("tgl_left_expand"))->Widget();
        QWidget* tabRight = o.wnd->FindChildByName(QStringLiteral("tab_right"))->Widget();
        // The list's top-left is one pixel left of the toggle button's left edge, level with the
        // toggle's bottom, in screen coordinates.
        QCOMPARE(o.list->pos(), toggle->mapToGlobal(QPoint(-1, toggle->height())));
        // The height follows the right tab area plus two pixels, not the list's content.
        QCOMPARE(o.list->height(), tabRight->height() + 2);

        // A narrower main window takes the list with it while it is shown.
        o.wnd->resize(o.wnd->minimumWidth(), 600);
        // QTRY_COMPARE retries until the resize has reached the list. The expected width is
        // whichever is smaller: the width the row asked for or the narrowed main window.
        QTRY_COMPARE(o.list->width(), qMin(expected, o.wnd->width()));
        QCOMPARE(o.list->height(), tabRight->height() + 2);
    }

    // A saved alpha above 60 is clamped to 60 and a negative one to 0. The percentage shown is
    // alpha plus 40: 30 shows 70 and 0 shows 40. An empty saved value writes no [svrtree] section
    // at all, so the default applies.
    void alphaIsClampedAndShownAsAPercentage_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QString>("percent");
        QTest::newRow("default 90") << QByteArray() << 60 << QStringLiteral("100");
        QTest::newRow("90") << QByteArray("90") << 60 << QStringLiteral("100");
        QTest::newRow("60") << QByteArray("60") << 60 << QStringLiteral("100");
        QTest::newRow("30") << QByteArray("30") << 30 << QStringLiteral("70");
        QTest::newRow("0") << QByteArray("0") << 0 << QStringLiteral("40");
        QTest::newRow("negative") << QByteArray("-7") << 0 << QStringLiteral("40");
    }
    void alphaIsClampedAndShownAsAPercentage()
    {
        QFETCH(QByteArray, saved);
        QFETCH(int, alpha);
        QFETCH(QString, percent);
        UiFixture fx;
        Opened o = OpenWithList(fx, saved.isEmpty() ? QByteArray() : "[svrtree]\nalpha=" + saved + "\n");
        QVERIFY(o.list);
        // 90 (the default) is clamped to 60: fully opaque.
        QCOMPARE(qRound(o.list->windowOpacity() * 255), 3 * alpha + 75);
        // The clamped value is also the one kept in the settings held in memory, not the saved
        // text.
        QCOMPARE(fx.App().Settings()->listAlpha, alpha);
        auto* slider = o.list->FindChildByName2<SSliderBar>(QStringLiteral("slider_alpha"));
        QCOMPARE(slider->GetValue(), alpha);
        QCOMPARE(TextOf(o.list, "text_alpha"), percent);

        // The panel opens under its button.
        SElement* panel = o.list->FindChildByName(QStringLiteral("win_alpha"));
        // The transparency panel starts hidden and only appears after its title button is clicked.
        QVERIFY(!panel->IsVisible());
        Click(o.list, "ibtn_titlealpha");
        QVERIFY(panel->IsVisible(true));
        QWidget* button = o.list->FindChildByName(QStringLiteral("ibtn_titlealpha"))->Widget();
        const QPoint buttonAt = button->mapTo(o.list, QPoint(0, 0));
        // The panel sits 7 pixels left of the button and 5 pixels below its bottom edge. Those 5
        // pixels are the gap the hover test keeps it open over.
        QTRY_COMPARE(panel->Widget()->mapTo(o.list, QPoint(0, 0)),
                     buttonAt + QPoint(-7, button->height() + 5));
        QCOMPARE(panel->Widget()->size(), QSize(32, 100));

        // Moving the slider changes the opacity and the percentage.
        slider->SetValue(10);
        // Slider value 10 gives 3 × 10 + 75 = 105 and a percentage of 10 + 40 = 50.
        QCOMPARE(qRound(o.list->windowOpacity() * 255), 105);
        QCOMPARE(TextOf(o.list, "text_alpha"), QStringLiteral("50"));
        slider->SetValue(60);
        // At 60 the formula reaches 255 exactly, so the opacity compares equal to 1.0.
        QCOMPARE(o.list->windowOpacity(), 1.0);
        QCOMPARE(TextOf(o.list, "text_alpha"), QStringLiteral("100"));
    }

    void transparencyPanelHidesWhenTheMouseGoesOrTheWindowResizes()
    {
        UiFixture fx;
        // A width of 300 makes the list wide enough to move the pointer away from the panel inside
        // the list.
        Opened o = OpenWithList(fx, "[svrtree]\nwidth=300\n");
        SElement* panel = o.list->FindChildByName(QStringLiteral("win_alpha"));
        Click(o.list, "ibtn_titlealpha");
        QVERIFY(panel->IsVisible());
        // Over the panel, and just above it (the gap to the button), it stays.
        QWidget* p = panel->Widget();
        QWindow* window = o.list->windowHandle();
        // Moves go to the list's native window, in list coordinates mapped from the panel. Point
        // (10, 50) lies inside the 32 × 100 panel.
        QTest::mouseMove(window, p->mapTo(o.list, QPoint(10, 50)));
        QVERIFY(panel->IsVisible());
        // y = -4 lies in the 5-pixel gap between the button and the panel, which still counts as
        // over it.
        QTest::mouseMove(window, p->mapTo(o.list, QPoint(10, -4)));
        QVERIFY(panel->IsVisible());
        // Elsewhere in the window it hides.
        QTest::mouseMove(window, QPoint(20, o.list->height() - 20));
        QTRY_VERIFY(!panel->IsVisible());

        Click(o.list, "ibtn_titlealpha");
        QVERIFY(panel->IsVisible());
        // Any resize of the list hides an open panel; 20 pixels wider is enough.
        o.list->resize(o.list->width() + 20, o.list->height());
        QTRY_VERIFY(!panel->IsVisible());
    }

    void settingsAreWrittenWhenTheWindowGoes()
    {
        // The inner block makes the window go at its closing brace. The reads after it see what
        // the window wrote as it went.
        UiFixture fx;
        {
            Opened o = OpenWithList(fx, "[svrtree]\nalpha=90\nwidth=250\nexpand=0\n");
            auto* pin = o.list->FindChildByName2<SButton>(QStringLiteral("tog_titleexpand"));
            QVERIFY(!pin->IsChecked());
            // The pin button's tooltip switches with its checked state. These two strings are the
            // unpinned and pinned wording.
            QCOMPARE(pin->toolTip(), QStringLiteral("固定服务器列表窗口"));
            pin->click();
            QCOMPARE(pin->toolTip(), QStringLiteral("取消固定服务器列表窗口"));
            o.list->FindChildByName2<SSliderBar>(QStringLiteral("slider_alpha"))->SetValue(20);
            // The user's own resize holds when the list is placed again.
            o.list->resize(320, o.list->height());
            // WM_EXITSIZEMOVE marks the end of the user's resize. Because of it, ShowServerList
            // placing the list again keeps 320 instead of the saved 250.
            o.list->SendMessage(WM_EXITSIZEMOVE);
            o.wnd->ShowServerList();
            QCOMPARE(o.list->width(), 320);
            // Nothing is written before the window goes.
            CIniDriver before;
            before.Init(fx.Folder());
            QCOMPARE(before.listAlpha, 90);
            QCOMPARE(before.listPinned, false);
        }
        CIniDriver ini;
        ini.Init(fx.Folder());
        QCOMPARE(ini.listWidth, 320);
        QCOMPARE(ini.listAlpha, 20);
        QCOMPARE(ini.listPinned, true);

        // The next start opens it pinned, at the saved width and opacity.
        fx.Stop();
        UiFixture again(fx.Folder());
        Opened o = OpenWithList(again, "[svrtree]\nalpha=20\nwidth=320\nexpand=1\n");
        QVERIFY(o.list->IsPinned());
        QCOMPARE(o.list->FindChildByName2<SButton>(QStringLiteral("tog_titleexpand"))->toolTip(),
                 QStringLiteral("取消固定服务器列表窗口"));
        QCOMPARE(o.list->width(), 320);
        // Alpha 20 gives 3 × 20 + 75 = 135.
        QCOMPARE(qRound(o.list->windowOpacity() * 255), 135);
    }

    void aWindowNeverShownWritesNothing()
    {
        UiFixture fx;
        {
            // Never shown, the list stays in PopupNone, has no tree, and on closing writes none of
            // its settings. The saved alpha of 90 therefore survives unclamped.
            Opened o = OpenWithList(fx, "[svrtree]\nalpha=90\n", false);
            QVERIFY(o.list);
            QCOMPARE(o.list->State(), int(CTreeServerDlg::PopupNone));
            // The main driver's changes are ignored until it has a tree.
            AddGroupInMain(*o.wnd, QStringLiteral("g"));
            QVERIFY(o.list->Groups().empty());
        }
        CIniDriver ini;
        ini.Init(fx.Folder());
        QCOMPARE(ini.listAlpha, 90);
    }

    // Only a click into the main window, or activating another window, hides an unpinned list; a
    // pinned one always stays. Activating the main window without a click leaves even an unpinned
    // list up.
    void hidesOnAClickIntoTheMainWindowUnlessPinned_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<int>("activation");
        QTest::addColumn<bool>("stays");
        QTest::newRow("unpinned, click in main") << false << int(ClickMain) << false;
        QTest::newRow("pinned, click in main") << true << int(ClickMain) << true;
        QTest::newRow("unpinned, main activated without a click") << false << int(ActivateMain) << true;
        QTest::newRow("unpinned, another window") << false << int(ActivateOther) << false;
        QTest::newRow("pinned, another window") << true << int(ActivateOther) << true;
    }
    void hidesOnAClickIntoTheMainWindowUnlessPinned()
    {
        QFETCH(bool, pinned);
        QFETCH(int, activation);
        QFETCH(bool, stays);
        UiFixture fx;
        Opened o = OpenWithList(fx, pinned ? "[svrtree]\nexpand=1\n" : "[svrtree]\nexpand=0\n");
        QVERIFY(o.list->isVisible());
        // The list must be the active window first, or it would have no activation to lose.
        QVERIFY(Activate(o.list));

        // A plain top-level widget used as the unrelated window in the ActivateOther rows.
        QWidget other;
        other.resize(100, 100);
        QWidget* sessions = o.wnd->FindChildByName(QStringLiteral("tab_rdpdesk"))->Widget();
        // A point 10 pixels inside the bottom-right corner of the session tab area, well inside
        // the main window.
        const QPoint inMain(sessions->width() - 10, sessions->height() - 10);
        // The list reacts as it loses the activation; the checks wait for that moment.
        DeactivationSpy spy(o.list);
        switch (activation) {
        case ClickMain:
            // The press comes first, then the platform activates the main window.
            QCursor::setPos(sessions->mapToGlobal(inMain));
            QTest::mousePress(o.wnd->windowHandle(), Qt::LeftButton, {},
                              sessions->mapTo(o.wnd.get(), inMain));
            o.wnd->activateWindow();
            // The release is sent only after the list has lost the activation, so the deactivation
            // happens while the button is still down.
            QTRY_VERIFY(spy.seen);
            QTest::mouseRelease(o.wnd->windowHandle(), Qt::LeftButton, {},
                                sessions->mapTo(o.wnd.get(), inMain));
            break;
        case ActivateMain:
            o.wnd->activateWindow();
            break;
        case ActivateOther:
            other.show();
            QVERIFY(Activate(&other));
            break;
        }
        QTRY_VERIFY(spy.seen);
        QCOMPARE(o.list->isVisible(), stays);
        // A list that stays keeps PopupShown. One that hides moves to PopupHidden rather than back
        // to PopupNone.
        QCOMPARE(o.list->State(), int(stays ? CTreeServerDlg::PopupShown : CTreeServerDlg::PopupHidden));
        if (activation == ActivateMain) // it takes the activation back
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(o.list));
        QCOMPARE(o.list->IsShown(), stays);

        // Shown again by the main window's button, where it was.
        if (!stays) {
            // The main window's popup button brings a hidden list back.
            Click(o.wnd.get(), "btn_popup_treesvr");
            QVERIFY(o.list->IsShown());
        }
    }

    void closeButtonAndCompactModeHideIt()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        // The close button hides even a pinned list and leaves it in PopupHidden.
        Click(o.list, "ibtn_titleclose");
        QVERIFY(!o.list->isVisible());
        QCOMPARE(o.list->State(), int(CTreeServerDlg::PopupHidden));
        o.wnd->ShowServerList();
        QVERIFY(o.list->IsShown());
        // The main window going to the tray takes a pinned list with it.
        o.wnd->SendMessage(WM_CLOSE);
        QVERIFY(!o.wnd->isVisible());
        QVERIFY(!o.list->isVisible());
        QCOMPARE(o.list->State(), int(CTreeServerDlg::PopupHidden));
        o.wnd->show();
        o.wnd->ShowServerList();
        QVERIFY(o.list->IsShown());
        // Leaving compact mode hides a pinned list too.
        o.wnd->FindChildByName2<SButton>(QStringLiteral("tgl_left_expand"))->click();
        QVERIFY(!o.wnd->IsCompact());
        QVERIFY(!o.list->isVisible());
    }

    void aDialogOpenedFromItDoesNotHideIt()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=0\n");
        QVERIFY(Activate(o.list));
        // Every flag starts at the opposite of its expected value, so a callback that never runs
        // fails the checks below.
        bool dialogActive = false, listShown = false, modal = false, contentsEnabled = true;
        QWidget* parent = nullptr;
        // The first answer picks the group entry from the "+" menu. The callback after it handles
        // the group dialog that entry opens.
        SModalAnswers::Push(cmd::kAddGroup); // the "+" menu
        SModalAnswers::Push([&](SHostWnd* dlg) {
            dialogActive = QTest::qWaitFor([dlg] { return QApplication::activeWindow() == dlg; });
            listShown = o.list->isVisible();
            modal = o.list->ModalOpen();
            // While the dialog is open the list is still visible but its root is disabled, and
            // ModalOpen reports the modal state.
            contentsEnabled = o.list->GetRoot()->isEnabled();
            parent = dlg->parentWidget();
            SetText(dlg, "edit_name", QStringLiteral("从列表添加"));
            Click(dlg, "but_save");
            return dlg->IsCreated() ? 8 : -1;
        });
        Click(o.list, "ibtn_titleadd");
        QVERIFY(dialogActive);
        QVERIFY(listShown);
        QVERIFY(modal);
        QVERIFY(!contentsEnabled);
        // The add-group dialog is parented to the main window, not to the list that asked for it.
        QCOMPARE(parent, static_cast<QWidget*>(o.wnd.get()));
        QVERIFY(o.list->isVisible());
        // Once the dialog closes, the modal flag is cleared and the list's contents take input
        // again.
        QVERIFY(!o.list->ModalOpen());
        QVERIFY(o.list->GetRoot()->isEnabled());
        QVERIFY(MainGroup(*o.wnd, QStringLiteral("从列表添加")) != 0);
        ExpectMirrored(*o.wnd, *o.list);

        // The delete-server question belongs to the list window itself.
        const HTreeItem group = ListGroup(*o.list, QStringLiteral("从列表添加"));
        SModalAnswers::Push(cmd::kAddServer);
        AnswerDialog([](SHostWnd* dlg) { FillServer(dlg, QStringLiteral("web")); }, "but_save");
        o.list->OnTreeContextMenu(group);
        QWidget* questionParent = nullptr;
        SModalAnswers::Push(cmd::kDeleteServer);
        // Cancelling the question keeps "web", as the look-up after it confirms. Unlike the group
        // dialog above, this question is parented to the list.
        SModalAnswers::Push([&](SHostWnd* box) {
            questionParent = box->parentWidget();
            listShown = o.list->isVisible();
            return int(IDCANCEL);
        });
        o.list->OnTreeContextMenu(ListServer(*o.list, QStringLiteral("web")));
        QCOMPARE(questionParent, static_cast<QWidget*>(o.list));
        QVERIFY(listShown);
        QVERIFY(o.list->isVisible());
        QVERIFY(ListServer(*o.list, QStringLiteral("web")) != 0);
    }

    void mainTreeChangesWhileHiddenAppearWhenShown()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx);
        CMainFrameWnd& wnd = *o.wnd;
        // The first entry of the main window's group map, used as the group the two servers go
        // into.
        const HTreeItem first = wnd.Groups().begin()->first;
        AddServerInMain(wnd, first, QStringLiteral("a"));
        AddServerInMain(wnd, first, QStringLiteral("b"));
        ExpectMirrored(wnd, *o.list);
        // Every change below happens while the list is hidden; the list is only compared after it
        // is shown again.
        o.list->HideList();

        AddGroupInMain(wnd, QStringLiteral("second"));
        const HTreeItem second = MainGroup(wnd, QStringLiteral("second"));
        AddServerInMain(wnd, second, QStringLiteral("c"));
        // Rename the first group, edit a server's name, move one, delete one.
        SModalAnswers::Push(cmd::kChangeGroup);
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("first")); }, "but_save");
        wnd.OnTreeContextMenu(first);
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_servername", QStringLiteral("a2")); },
                     "but_save");
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("a")));
        // A menu answer equal to a group's id plus 60 is the move entry for that group, so this
        // moves "b" into "second".
        SModalAnswers::Push(int(wnd.Groups().at(second).id) + 60);
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("b")));
        SModalAnswers::Push(cmd::kDeleteServer);
        // Two answers: kDeleteServer picks the menu entry, and IDOK accepts the question that
        // follows.
        SModalAnswers::Push(IDOK);
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("c")));
        // An edit that changes the group re-creates the item on both sides.
        SModalAnswers::Push(cmd::kChangeServer);
        AnswerDialog(
            [](SHostWnd* dlg) {
                // Index 1 of the group combo is the second group, so "a2" ends up under "second",
                // after "b".
                dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->SetCurSel(1);
            },
            "but_save");
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("a2")));
        QVERIFY(!o.list->isVisible());

        wnd.ShowServerList();
        QVERIFY(o.list->IsShown());
        ExpectMirrored(wnd, *o.list);
        QCOMPARE(o.list->Tree()->GetItemText(ListGroup(*o.list, QStringLiteral("first"))),
                 QStringLiteral("first"));
        // "b" was moved into "second" before "a2" was re-created there, so "b" comes first in the
        // list's order too.
        QCOMPARE(Children(o.list->Tree(), ListGroup(*o.list, QStringLiteral("second"))),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a2")}));
        QVERIFY(Children(o.list->Tree(), ListGroup(*o.list, QStringLiteral("first"))).isEmpty());

        // Connection images follow the main tree's.
        wnd.OnRdpConnected(MainServer(wnd, QStringLiteral("b")));
        int image = -1, selected = -1;
        o.list->Tree()->GetItemImage(ListServer(*o.list, QStringLiteral("b")), image, selected);
        QCOMPARE(image, 1);

        // Deleting the last groups in the main window leaves the empty page here too.
        wnd.OnRdpDisconnected(MainServer(wnd, QStringLiteral("b")), 1, 0);
        // Each group deletion takes the menu entry and then an OK for its question; both groups go
        // in turn.
        for (const char* name : {"first", "second"}) {
            SModalAnswers::Push(cmd::kDeleteGroup);
            SModalAnswers::Push(IDOK);
            wnd.OnTreeContextMenu(MainGroup(wnd, QLatin1String(name)));
        }
        QVERIFY(wnd.Groups().empty());
        ExpectMirrored(wnd, *o.list);
        // With no groups left, the list shows page 0 like the main window, which ExpectMirrored
        // has just compared.
        QCOMPARE(Page(o.list), 0);
    }

    void firstFillIsSortedByStoreId()
    {
        UiFixture fx;
        // The list is not shown yet, so its first fill happens only at the ShowServerList below.
        Opened o = OpenWithList(fx, {}, false);
        CMainFrameWnd& wnd = *o.wnd;
        const HTreeItem first = wnd.Groups().begin()->first;
        AddGroupInMain(wnd, QStringLiteral("second"));
        for (const char* name : {"s1", "s2", "s3"})
            AddServerInMain(wnd, first, QLatin1String(name));
        // s1 goes away and comes back: last in the main tree, first by id.
        const auto firstId = wnd.Groups().at(first).id;
        const auto secondId = wnd.Groups().at(MainGroup(wnd, QStringLiteral("second"))).id;
        // "s1" moves to "second" and back. The main tree appends it to the end again, while its
        // store id stays the lowest of the three servers.
        SModalAnswers::Push(int(secondId) + 60);
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("s1")));
        SModalAnswers::Push(int(firstId) + 60);
        wnd.OnTreeContextMenu(MainServer(wnd, QStringLiteral("s1")));
        QCOMPARE(Children(wnd.Tree(), first), (QStringList{"s2", "s3", "s1"}));

        wnd.ShowServerList();
        const HTreeItem listFirst = wnd.Groups().at(first).listItem;
        // The first fill orders each group's servers by store id, so "s1" comes first here while
        // it is last in the main tree.
        QCOMPARE(Children(o.list->Tree(), listFirst), (QStringList{"s1", "s2", "s3"}));
        // The first fill leaves groups collapsed and switches to page 1.
        QVERIFY(!o.list->Tree()->IsExpanded(listFirst));
        QCOMPARE(Page(o.list), 1);
        ExpectMirrored(wnd, *o.list);
        // Later additions are appended.
        AddServerInMain(wnd, first, QStringLiteral("s0"));
        QCOMPARE(Children(o.list->Tree(), listFirst), (QStringList{"s1", "s2", "s3", "s0"}));
    }

    void itsCommandsMirrorIntoTheMainTreeAndTheStore()
    {
        UiFixture fx;
        QStringList groupsSeen;
        QStringList serversSeen;
        {
            Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
            CMainFrameWnd& wnd = *o.wnd;
            CTreeServerDlg& list = *o.list;

            // 12 from the "+" menu.
            SModalAnswers::Push(cmd::kAddGroup);
            AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("列表组")); },
                         "but_save");
            list.ShowAddMenu();
            // The "+" menu is not opened on a tree item, so it records no target.
            QCOMPARE(list.MenuTarget(), HTreeItem(0));
            const HTreeItem listGroup = ListGroup(list, QStringLiteral("列表组"));
            QVERIFY(listGroup != 0);
            QVERIFY(MainGroup(wnd, QStringLiteral("列表组")) != 0);
            ExpectMirrored(wnd, list);

            // 21 from the group's menu: the dialog offers this tree's group.
            int offered = -1;
            SModalAnswers::Push(cmd::kAddServer);
            SModalAnswers::Push([&](SHostWnd* dlg) {
                offered = dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->GetCurSel();
                FillServer(dlg, QStringLiteral("srv"));
                Click(dlg, "but_save");
                return dlg->IsCreated() ? 8 : -1;
            });
            list.OnTreeContextMenu(listGroup);
            // The dialog opened from the list's new group preselects combo index 1, that group's
            // place in the combo after the default group.
            QCOMPARE(offered, 1);
            QVERIFY(list.Tree()->IsExpanded(listGroup));
            QVERIFY(wnd.Tree()->IsExpanded(MainGroup(wnd, QStringLiteral("列表组"))));
            ExpectMirrored(wnd, list);

            // 13: rename.
            SModalAnswers::Push(cmd::kChangeGroup);
            AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("改名组")); },
                         "but_save");
            list.OnTreeContextMenu(listGroup);
            QCOMPARE(list.Tree()->GetItemText(listGroup), QStringLiteral("改名组"));
            ExpectMirrored(wnd, list);

            // 23: a new name and the other group.
            SModalAnswers::Push(cmd::kChangeServer);
            AnswerDialog(
                [](SHostWnd* dlg) {
                    SetText(dlg, "edit_servername", QStringLiteral("srv2"));
                    // Index 0 is the default group, as the parent check below confirms.
                    dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"))->SetCurSel(0);
                },
                "but_save");
            list.OnTreeContextMenu(ListServer(list, QStringLiteral("srv")));
            QVERIFY(ListServer(list, QStringLiteral("srv2")) != 0);
            QCOMPARE(list.Tree()->GetParentItem(ListServer(list, QStringLiteral("srv2"))),
                     ListGroup(list, QStringLiteral("默认分组")));
            ExpectMirrored(wnd, list);

            // 61+: back to the renamed group.
            const auto renamedId = list.Groups().at(listGroup).id;
            SModalAnswers::Push(int(renamedId) + 60);
            list.OnTreeContextMenu(ListServer(list, QStringLiteral("srv2")));
            QCOMPARE(list.Tree()->GetParentItem(ListServer(list, QStringLiteral("srv2"))), listGroup);
            ExpectMirrored(wnd, list);

            // 15, 16 act on this tree only.
            wnd.OnCommandNotify(cmd::kCollapseAll);
            list.OnCommandNotify(cmd::kExpandAll);
            QVERIFY(list.Tree()->IsExpanded(listGroup));
            QVERIFY(!wnd.Tree()->IsExpanded(MainGroup(wnd, QStringLiteral("改名组"))));
            list.OnCommandNotify(cmd::kCollapseAll);
            QVERIFY(!list.Tree()->IsExpanded(listGroup));

            // 24: deleted after the question, with its message.
            AddServerInMain(wnd, MainGroup(wnd, QStringLiteral("改名组")), QStringLiteral("gone"));
            SModalAnswers::Push(cmd::kDeleteServer);
            SModalAnswers::Push(IDOK);
            list.OnTreeContextMenu(ListServer(list, QStringLiteral("gone")));
            QVERIFY(VisibleToasts().contains(QStringLiteral("删除服务器成功！")));
            QCOMPARE(MainServer(wnd, QStringLiteral("gone")), HTreeItem(0));
            ExpectMirrored(wnd, list);

            // 14 on the default group: its server-less group goes from both trees.
            SModalAnswers::Push(cmd::kDeleteGroup);
            SModalAnswers::Push(IDOK);
            list.OnTreeContextMenu(ListGroup(list, QStringLiteral("默认分组")));
            QVERIFY(VisibleToasts().contains(QStringLiteral("删除分组成功！")));
            QCOMPARE(Page(&list), 1);
            ExpectMirrored(wnd, list);
            QVERIFY(list.isVisible());

            // The names are collected before the window goes, for comparison with what a fresh
            // start reads from the store.
            for (const auto& [item, group] : list.Groups())
                groupsSeen << group.name;
            for (const auto& [item, server] : list.Servers())
                serversSeen << server.name + u'@' + list.Groups().at(server.groupListItem).name;
        }
        QCOMPARE(groupsSeen, QStringList{QStringLiteral("改名组")});
        QCOMPARE(serversSeen, QStringList{QStringLiteral("srv2@改名组")});

        // The store holds what the list showed.
        fx.Stop();
        // OpenWithList writes its settings and starts the fixture again, so the list is filled
        // from the store alone.
        Opened again = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        QStringList groupsStored, serversStored;
        for (const auto& [item, group] : again.list->Groups())
            groupsStored << group.name;
        for (const auto& [item, server] : again.list->Servers())
            serversStored << server.name + u'@' + again.list->Groups().at(server.groupListItem).name;
        // Both lists come from iterating the list's maps, so equal content in equal order means
        // the store gave back the same groups and servers.
        QCOMPARE(groupsStored, groupsSeen);
        QCOMPARE(serversStored, serversSeen);
        ExpectMirrored(*again.wnd, *again.list);
    }

    void deletingTheLastGroupFromTheListShowsTheEmptyPages()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        // The fixture's only group is the first entry of the map; deleting it leaves no groups.
        o.list->OnTreeContextMenu(o.list->Groups().begin()->first);
        QVERIFY(o.list->Groups().empty());
        QCOMPARE(Page(o.list), 0);
        QCOMPARE(Page(o.wnd.get()), 0);
        // Adding a server without groups is refused.
        o.list->OnCommandNotify(cmd::kAddServer);
        QVERIFY(VisibleToasts().contains(QStringLiteral("请先添加分组！")));
        // The empty page's button adds a group in both windows.
        AnswerDialog([](SHostWnd* dlg) { SetText(dlg, "edit_name", QStringLiteral("新组")); }, "but_save");
        // The empty page's own button runs the add-group dialog answered just above and switches
        // both windows back to page 1.
        Click(o.list, "btn_addgroup");
        QCOMPARE(Page(o.list), 1);
        ExpectMirrored(*o.wnd, *o.list);
    }

    // Every tree command given in the list runs the main tree's path: the same
    // checks in the same order, the same questions and dialogs, the same
    // messages (the list's own wording of its look-ups and of a deletion aside).
    void listCommandsRunTheMainTreesChecks_data()
    {
        QTest::addColumn<int>("command");    // 0: move to "组二"
        QTest::addColumn<QString>("target"); // "" for empty space
        QTest::addColumn<bool>("connected"); // "web" has an open session
        QTest::addColumn<bool>("stale");     // "web" goes after the menu opened
        QTest::addColumn<int>("answer");     // for every dialog and question
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("mainToasts");
        QTest::addColumn<QStringList>("listToasts");
        QTest::addColumn<QString>("shape");
        const QString web = QStringLiteral("web");
        const QString first = QStringLiteral("默认分组");
        const QString second = QStringLiteral("组二");
        const QString unchanged = QStringLiteral("默认分组[web] 组二[]");
        const QStringList none;
        const QString askServer = QStringLiteral("问:确定要删除服务器\"web\"么?");
        const QString askGroup = QStringLiteral("问:确定要删除分组\"默认分组\"么?");
        const QString serverGone = QStringLiteral("获取服务器数据失败,请重新操作！");
        const QString groupBusy = QStringLiteral("请先关闭分组内服务器远程桌面！");
        // Builds one row from typed arguments, so the string-list columns can be written as brace
        // lists.
        auto row = [](const char* name, int command, const QString& target, bool connected, bool stale,
                      int answer, const QStringList& shown, const QStringList& mainToasts,
                      const QStringList& listToasts, const QString& shape) {
            QTest::newRow(name) << command << target << connected << stale << answer << shown << mainToasts
                                << listToasts << shape;
        };
        // Edit a server.
        row("edit: a group is no server", cmd::kChangeServer, first, false, false, IDCANCEL, none,
            {QStringLiteral("请选择要修改的服务器！")}, {QStringLiteral("请选择要修改的服务器！")},
            unchanged);
        row("edit: empty space", cmd::kChangeServer, QString(), false, false, IDCANCEL, none,
            {QStringLiteral("请选择要修改的服务器！")}, {QStringLiteral("请选择要修改的服务器！")},
            unchanged);
        // An open session does not block editing: the server dialog still opens with its group.
        row("edit: an open session does not stop it", cmd::kChangeServer, web, true, false, IDCANCEL,
            {QStringLiteral("服务器:默认分组")}, none, none, unchanged);
        // After the menu opens, the target server is deleted. Main and list then show differently
        // worded messages, and the tree keeps the deletion.
        row("edit: gone meanwhile", cmd::kChangeServer, web, false, true, IDCANCEL, none, {serverGone},
            {QStringLiteral("获取服务器数据失败,请重新操作 (-2) ！")}, QStringLiteral("默认分组[] 组二[]"));
        // Delete a server.
        row("delete: an open session first", cmd::kDeleteServer, web, true, false, IDOK, none,
            {QStringLiteral("请先关闭远程桌面！")}, {QStringLiteral("请先关闭远程桌面！")}, unchanged);
        row("delete: cancelled", cmd::kDeleteServer, web, false, false, IDCANCEL, {askServer}, none, none,
            unchanged);
        row("delete: done", cmd::kDeleteServer, web, false, false, IDOK, {askServer}, none,
            {QStringLiteral("删除服务器成功！")}, QStringLiteral("默认分组[] 组二[]"));
        row("delete: a group is no server", cmd::kDeleteServer, first, false, false, IDOK, none, none, none,
            unchanged);
        // Groups.
        row("delete group: asked, then its open session refuses", cmd::kDeleteGroup, first, true, false, IDOK,
            {askGroup}, {groupBusy}, {groupBusy}, unchanged);
        row("delete group: with its servers", cmd::kDeleteGroup, first, false, false, IDOK, {askGroup},
            {QStringLiteral("删除分组成功！")}, {QStringLiteral("删除分组成功！")}, QStringLiteral("组二[]"));
        row("delete group: a server is no group", cmd::kDeleteGroup, web, false, false, IDOK, none, none,
            none, unchanged);
        row("rename group", cmd::kChangeGroup, second, false, false, IDCANCEL, {QStringLiteral("分组:组二")},
            none, none, unchanged);
        row("rename group: a server is no group", cmd::kChangeGroup, web, false, false, IDCANCEL, none, none,
            none, unchanged);
        // Add a server: the target's group is offered.
        row("add server: on a server", cmd::kAddServer, web, false, false, IDCANCEL,
            {QStringLiteral("服务器:默认分组")}, none, none, unchanged);
        row("add server: on a group", cmd::kAddServer, second, false, false, IDCANCEL,
            {QStringLiteral("服务器:组二")}, none, none, unchanged);
        // Move.
        row("move", 0, web, true, false, IDOK, none, none, none, QStringLiteral("默认分组[] 组二[web]"));
        row("move: a group is no server", 0, first, false, false, IDOK, none, none, none, unchanged);
        row("move: gone meanwhile", 0, web, false, true, IDOK, none, {serverGone}, {serverGone},
            QStringLiteral("默认分组[] 组二[]"));
        // Connect and export need a server.
        row("connect: a group is no server", cmd::kConnectServer, first, false, false, IDOK, none, none, none,
            unchanged);
        row("connect: gone meanwhile", cmd::kConnectServer, web, false, true, IDOK, none, {serverGone},
            {QStringLiteral("获取服务器数据失败,请重新操作 (-2)！")}, QStringLiteral("默认分组[] 组二[]"));
        row("export rdp: a group is no server", cmd::kExportRdp, first, false, false, IDOK, none, none, none,
            unchanged);
    }
    void listCommandsRunTheMainTreesChecks()
    {
        QFETCH(int, command);
        QFETCH(QString, target);
        QFETCH(bool, connected);
        QFETCH(bool, stale);
        QFETCH(int, answer);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, mainToasts);
        QFETCH(QStringList, listToasts);
        QFETCH(QString, shape);
        // Each row runs twice, in the main tree and then in the list, each time on a fresh
        // fixture. Both trees must come to the same outcome for that row.
        for (GivenIn tree : {MainTree, ListTree}) {
            const char* treeName = tree == MainTree ? "main tree" : "list";
            UiFixture fx;
            Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
            CMainFrameWnd& wnd = *o.wnd;
            CTreeServerDlg& list = *o.list;
            AddGroupInMain(wnd, QStringLiteral("组二"));
            // The default group already exists; "组二" and "web" are added for each run.
            AddServerInMain(wnd, MainGroup(wnd, QStringLiteral("默认分组")), QStringLiteral("web"));
            const HTreeItem webKey = MainServer(wnd, QStringLiteral("web"));
            if (connected)
                wnd.OnRdpConnected(webKey);
            // Command 0 becomes the move entry for "组二": its group id plus 60.
            const int id =
                command != 0 ? command : int(wnd.Groups().at(MainGroup(wnd, QStringLiteral("组二"))).id) + 60;

            // The menu opens on the target, nothing chosen; the command comes as the menu sends it.
            HTreeItem item = 0;
            if (tree == MainTree)
                item = target.isEmpty() ? 0 : qMax(MainGroup(wnd, target), MainServer(wnd, target));
            else
                item = target.isEmpty() ? 0 : qMax(ListGroup(list, target), ListServer(list, target));
            QVERIFY(target.isEmpty() || item != 0);
            // Answering the menu with 0 closes it without a choice but leaves the target recorded.
            // The command then arrives separately as a WM_COMMAND, as the menu sends it.
            SModalAnswers::Push(0);
            if (tree == MainTree)
                wnd.OnTreeContextMenu(item);
            else
                list.OnTreeContextMenu(item);
            if (stale)
                QVERIFY(wnd.DeleteServer(wnd.Servers().at(webKey)));
            ClearToasts();
            QStringList seen;
            QList<bool> listModal;
            // Three answers cover the most windows any row opens. Each one records what was shown
            // and whether the list was in its modal state, then returns the row's answer.
            for (int i = 0; i < 3; ++i) {
                SModalAnswers::Push([&seen, &listModal, &list, answer](SHostWnd* w) {
                    seen << Describe(w);
                    listModal << list.ModalOpen();
                    return answer;
                });
            }
            SHostWnd& window = tree == MainTree ? static_cast<SHostWnd&>(wnd) : list;
            window.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0));
            // Answers left unused are dropped, so the checks below only see this command's
            // windows.
            SModalAnswers::Clear();

            QVERIFY2(seen == shown,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(treeName), seen.join(u'|'))));
            const QStringList& toasts = tree == MainTree ? mainToasts : listToasts;
            QVERIFY2(VisibleToasts() == toasts, qPrintable(QStringLiteral("%1: %2").arg(
                                                    QLatin1String(treeName), VisibleToasts().join(u'|'))));
            QVERIFY2(TreeShape(wnd) == shape,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(treeName), TreeShape(wnd))));
            ExpectMirrored(wnd, list);
            // The list stays up, taking no input, while its own command shows a window.
            QCOMPARE(listModal, QList<bool>(seen.size(), tree == ListTree));
            QVERIFY(!list.ModalOpen());
        }
    }

    // Connect, edit and delete report a stale server with a message carrying (-2); the move gives
    // the plain wording. Edit and delete put a space before the final mark, connect does not.
    void staleTargetsGiveTheirMessages_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("connect") << int(cmd::kConnectServer)
                                 << QStringLiteral("获取服务器数据失败,请重新操作 (-2)！");
        QTest::newRow("edit") << int(cmd::kChangeServer)
                              << QStringLiteral("获取服务器数据失败,请重新操作 (-2) ！");
        QTest::newRow("delete") << int(cmd::kDeleteServer)
                                << QStringLiteral("获取服务器数据失败,请重新操作 (-2) ！");
        // 61 is a move entry: the first group's id plus 60.
        QTest::newRow("move") << 61 << QStringLiteral("获取服务器数据失败,请重新操作！");
    }
    void staleTargetsGiveTheirMessages()
    {
        QFETCH(int, command);
        QFETCH(QString, message);
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        AddServerInMain(*o.wnd, o.wnd->Groups().begin()->first, QStringLiteral("web"));
        SModalAnswers::Push(0); // the menu opens, nothing chosen
        o.list->OnTreeContextMenu(ListServer(*o.list, QStringLiteral("web")));
        // After the menu closes, the list still remembers that its target was a server.
        QCOMPARE(o.list->MenuTargetIsServer(), 1);
        // Deleted in the main window meanwhile.
        SModalAnswers::Push(cmd::kDeleteServer);
        SModalAnswers::Push(IDOK);
        o.wnd->OnTreeContextMenu(MainServer(*o.wnd, QStringLiteral("web")));
        ClearToasts();
        o.list->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0));
        QCOMPARE(VisibleToasts(), QStringList{message});
        // No queued answer is left over after the stale command.
        QCOMPARE(SModalAnswers::Pending(), 0);
    }

    void staleGroupTargetGivesTheGroupMessage()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        AddGroupInMain(*o.wnd, QStringLiteral("g2"));
        SModalAnswers::Push(0);
        o.list->OnTreeContextMenu(ListGroup(*o.list, QStringLiteral("g2")));
        SModalAnswers::Push(cmd::kDeleteGroup);
        SModalAnswers::Push(IDOK);
        o.wnd->OnTreeContextMenu(MainGroup(*o.wnd, QStringLiteral("g2")));
        // Both group commands on the stale group give the same group message.
        for (int command : {int(cmd::kChangeGroup), int(cmd::kDeleteGroup)}) {
            ClearToasts();
            o.list->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0));
            QCOMPARE(VisibleToasts(), QStringList{QStringLiteral("获取分组数据失败,请重新操作！")});
        }
        // A command with a notification code is ignored.
        ClearToasts();
        // A WM_COMMAND with a non-zero notification code is not acted on, so no message appears.
        o.list->SendMessage(WM_COMMAND, MAKEWPARAM(cmd::kChangeGroup, 1));
        QVERIFY(VisibleToasts().isEmpty());
    }

    void aConnectedServerIsNotDeletedFromTheList()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        AddServerInMain(*o.wnd, o.wnd->Groups().begin()->first, QStringLiteral("web"));
        const HTreeItem web = ListServer(*o.list, QStringLiteral("web"));
        o.wnd->OnRdpConnected(MainServer(*o.wnd, QStringLiteral("web")));
        SModalAnswers::Push(0);
        o.list->OnTreeContextMenu(web);
        // The menu closed without a choice but kept "web" as its target.
        QCOMPARE(o.list->MenuTarget(), web);
        QCOMPARE(o.list->MenuTargetIsServer(), 1);
        // A connected server cannot be deleted from the list either.
        SModalAnswers::Push(cmd::kDeleteServer);
        o.list->OnTreeContextMenu(web);
        QVERIFY(VisibleToasts().contains(QStringLiteral("请先关闭远程桌面！")));
        QVERIFY(o.list->Servers().count(web));
    }

    void importFromTheListGetsItsGroupsAndReportsOnTheMainWindow()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n");
        QWidget* parent = nullptr;
        GroupTable offered;
        bool modal = false;
        // The runner replaces the import dialog. It records its parent, the offered groups and the
        // list's modal state, reports 3 records imported, and returns IDOK. The success message
        // then shows that count.
        o.wnd->SetImportDialogRunner([&](QWidget* p, const GroupTable& groups, int& imported) {
            parent = p;
            offered = groups;
            modal = o.list->ModalOpen();
            imported = 3;
            return int(IDOK);
        });
        SModalAnswers::Push(cmd::kImport);
        o.list->ShowAddMenu();
        QCOMPARE(parent, static_cast<QWidget*>(o.wnd.get()));
        QVERIFY(modal);
        QCOMPARE(offered.size(), size_t(1));
        // The same groups as this window shows; the import runs on the main
        // driver's table, whose keys are the ones the new records need.
        QCOMPARE(offered.begin()->second.id, o.list->Groups().begin()->second.id);
        QCOMPARE(offered.begin()->first, o.wnd->Groups().begin()->first);
        QVERIFY(VisibleToasts().contains(QStringLiteral("成功导入( 3 )条数据！")));
    }

    void importFromTheListStoresInTheGroupChosenThere()
    {
        UiFixture fx;
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\n", false);
        // Here the real import dialog is installed, so the file import below runs for real.
        fx.App().InstallImportDialog(*o.wnd);
        // A group that comes and goes before the list fills itself numbers
        // the two trees' items differently from then on.
        std::int64_t chosenId = 0;
        for (const QString& name : {QStringLiteral("临时"), QStringLiteral("一组"), QStringLiteral("二组"),
                                    QStringLiteral("三组")}) {
            tagGroupItem g;
            g.name = name;
            // Each group is stored first and its id checked to be positive before the main tree
            // gets it.
            g.id = fx.App().Database()->InsertGroup(g);
            QVERIFY(g.id > 0);
            QVERIFY(o.wnd->AddGroupToTree(g) != 0);
            if (name == QStringLiteral("二组"))
                chosenId = g.id;
            // "临时" is removed from the main tree before the list's first fill, so the list fills
            // with the other three plus the default group.
            if (name == QStringLiteral("临时"))
                QVERIFY(o.wnd->DeleteGroup(o.wnd->Groups().at(MainGroup(*o.wnd, name))));
        }
        o.wnd->ShowServerList();
        QVERIFY(o.list->isVisible());
        QCOMPARE(o.list->Groups().size(), size_t(4));
        const QString path = fx.Folder() + QStringLiteral("/servers.txt");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One server per line, fields separated by spaces.
            file.write("imported 10.0.0.9 3389 admin pw\n");
        }

        QStringList toasts;
        SModalAnswers::Push(cmd::kImport);
        SModalAnswers::Push([&](SHostWnd* dlg) {
            // If the dialog is still open after 60 seconds, the timer ends it so the test cannot
            // hang. The timer is parented to the dialog and goes with it.
            QTimer::singleShot(60000, dlg, [dlg] { static_cast<SHostDialog*>(dlg)->EndDialog(99); });
            auto* combo = dlg->FindChildByName2<SComboBox>(QStringLiteral("cbx_import_group"));
            for (int i = 0; combo && i < combo->GetCount(); ++i) {
                if (combo->GetText(i) == QStringLiteral("二组"))
                    combo->SetCurSel(i);
            }
            // Tab 1 is the page with the file path field, filled with the file just written.
            dlg->FindChildByName2<STabCtrl>(QStringLiteral("tab_import"))->SetCurSel(1);
            SetText(dlg, "edit_import_server", path);
            Click(dlg, "but_import");
            toasts = VisibleToasts();
            return -1;
        });
        o.list->ShowAddMenu();

        // The message for "no group chosen" must not have been raised by the import.
        QVERIFY2(!toasts.contains(QStringLiteral("请选择分组 (-1)！")), qPrintable(toasts.join(u' ')));
        // The import finishes after the dialog's callback returns, so the check retries until the
        // new server appears.
        QTRY_VERIFY(std::any_of(o.wnd->Servers().begin(), o.wnd->Servers().end(),
                                [](const auto& e) { return e.second.name == QStringLiteral("imported"); }));
        for (const auto& [key, server] : o.wnd->Servers()) {
            if (server.name == QStringLiteral("imported"))
                QCOMPARE(server.gid, chosenId);
        }
        auto [ok, stored] = fx.App().Database()->SelectServers();
        QVERIFY(ok);
        QCOMPARE(stored.size(), size_t(1));
        // The store holds exactly one server, and it carries the id of the group picked in the
        // list's dialog.
        QCOMPARE(stored.front().gid, chosenId);
    }

    // Pictures of the list over the main window at two opacities, for a
    // person to look at: only with DESKLOOM_SHOT_DIR set, on a real display
    // (a compositing manager shows the translucency).
    void screenshotsOnARealDisplay()
    {
        const QString dir = qEnvironmentVariable("DESKLOOM_SHOT_DIR");
        // Skips unless a folder is given and the platform plugin is xcb, since the capture tool
        // reads an X root window.
        if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs DESKLOOM_SHOT_DIR and an X display");
        QDir().mkpath(dir);
        UiFixture fx;
        // Wide enough to cover the picture of the empty session area.
        Opened o = OpenWithList(fx, "[svrtree]\nexpand=1\nwidth=580\n", false);
        CMainFrameWnd& wnd = *o.wnd;
        // A fixed position keeps the main window and the list in the same place in every picture.
        wnd.move(40, 40);
        const HTreeItem first = wnd.Groups().begin()->first;
        AddGroupInMain(wnd, QStringLiteral("生产环境"));
        AddGroupInMain(wnd, QStringLiteral("测试环境"));
        for (const char* name : {"办公网关", "文件服务器"})
            AddServerInMain(wnd, first, QString::fromUtf8(name));
        for (const char* name : {"web-01 (主站)", "web-02 (主站)", "db-master", "缓存 redis"})
            AddServerInMain(wnd, MainGroup(wnd, QStringLiteral("生产环境")), QString::fromUtf8(name));
        AddServerInMain(wnd, MainGroup(wnd, QStringLiteral("测试环境")), QStringLiteral("staging"));
        wnd.OnRdpConnected(MainServer(wnd, QStringLiteral("web-01 (主站)")));
        wnd.ShowServerList();
        // Expanding all and selecting a server give the pictures an open tree with one highlighted
        // row.
        o.list->OnCommandNotify(cmd::kExpandAll);
        o.list->Tree()->SelectItem(ListServer(*o.list, QStringLiteral("db-master")));
        // Clears messages, waits 600 ms for painting, then captures the whole root window with the
        // import tool. The capture must finish within 20 seconds.
        auto shoot = [&](const QString& name) {
            ClearToasts();
            QTest::qWait(600);
            QProcess import;
            import.start(QStringLiteral("import"),
                         {QStringLiteral("-window"), QStringLiteral("root"), dir + u'/' + name});
            QVERIFY(import.waitForFinished(20000));
        };
        shoot(QStringLiteral("list-alpha60-opaque.png"));
        // Open the panel with the pointer over it and fade to 60 %.
        Click(o.list, "ibtn_titlealpha");
        QWidget* panel = o.list->FindChildByName(QStringLiteral("win_alpha"))->Widget();
        // With the cursor over the panel it stays open, since moving the pointer elsewhere in the
        // list hides it.
        QCursor::setPos(panel->mapToGlobal(panel->rect().center()));
        // 20 gives 3 × 20 + 75 = 135 out of 255, the faded picture.
        o.list->FindChildByName2<SSliderBar>(QStringLiteral("slider_alpha"))->SetValue(20);
        shoot(QStringLiteral("list-alpha20-panel.png"));
    }
};

// QTEST_MAIN creates the application and runs the test object. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TreeServerTest)
#include "TreeServerTest.moc"
