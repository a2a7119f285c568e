// The tray icon element: its attributes, the mouse messages it raises, and
// what the main window does with them.
#include "mainframe/CMainFrameWnd.h"
#include "resources/DeskloomResources.h"
#include "toolkit/SApplication.h"
#include "toolkit/SMenu.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SWindow.h"
#include "toolkit/SXmlLoader.h"
#include "toolkit/SXmlNode.h"
#include "tray/SShellTray.h"
#include "tray/SShellTrayMsgWnd.h"
#include "UiFixture.h"

#include <QTest>

using namespace toolkit;

// Registers the activation-reason enum as a metatype so the data table can hold it in a column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// A bare toolkit with the program's resources and the tray kind.
class Toolkit
{
public:
    // Resources are set up before the application loads its init, and the tray kind is registered
    // before any Build call asks the loader to create a shellnotifyicon element.
    Toolkit()
    {
        InitDeskloomResources();
        app.LoadInit();
        RegisterShellTray(app);
    }
    // The element built from one form line, inside a plain window.
    SShellTray* Build(const QString& xml)
    {
        // Build yields nullptr if the markup does not parse or if the created element is not an
        // SShellTray, so each caller checks it with QVERIFY before use.
        auto node = SXmlNode::Parse(xml, QStringLiteral("test"));
        if (!node)
            return nullptr;
        return dynamic_cast<SShellTray*>(SXmlLoader::CreateElement(*node, &parent));
    }
    SApplication app;
    // The plain window every built element is created inside; it lives as long as the Toolkit.
    SWindow parent;
};

// Returns null when Create fails, so tests stop at QVERIFY instead of touching a half-made window;
// the window is shown before it is returned.
std::unique_ptr<CMainFrameWnd> OpenMainWindow(CApp& app)
{
    auto wnd = std::make_unique<CMainFrameWnd>(app.MainFrameParts());
    if (!wnd->Create())
        return nullptr;
    wnd->show();
    return wnd;
}

// Looks the element up by the name tray_001 and yields null if either the element or its message
// window is missing.
QSystemTrayIcon* TrayIconOf(CMainFrameWnd& wnd)
{
    auto* tray = wnd.FindChildByName2<SShellTray>(QStringLiteral("tray_001"));
    return tray && tray->MsgWnd() ? &tray->MsgWnd()->TrayIcon() : nullptr;
}

} // namespace

class ShellTrayTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the markup and the expected icon count, default index and tip after loading.
    void attributes_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("icons");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("tip");

        // The tip is a string reference, expected to resolve to the program title.
        QTest::newRow("main form")
            << R"(<shellnotifyicon name="tray_001" size="0,0" icons="ICON_LOGO:16" tip="@string/title"/>)"
            << 1 << 0 << "Deskloom";
        // The icon list has four parts, two of them empty, so two icons remain; index 1 is within
        // range and kept.
        QTest::newRow("empty parts skipped")
            << R"(<shellnotifyicon icons="ICON_LOGO:16;;ICON_LOGO:32;" deficoidx="1" tip="a"/>)" << 2 << 1
            << "a";
        QTest::newRow("unknown icon skipped")
            << R"(<shellnotifyicon icons="NO_SUCH_ICON:16;ICON_LOGO:16"/>)" << 1 << 0 << "";
        // Attribute names are matched without regard to case here and in the rows below; index 5
        // with two icons falls back to 0.
        QTest::newRow("index beyond the icons")
            << R"(<shellnotifyicon icons="ICON_LOGO:16;ICON_LOGO:32" DefIcoIdx="5"/>)" << 2 << 0 << "";
        QTest::newRow("negative index")
            << R"(<shellnotifyicon icons="ICON_LOGO:16" deficoidx="-3"/>)" << 1 << 0 << "";
        QTest::newRow("no icons") << R"(<shellnotifyicon TIP="x"/>)" << 0 << 0 << "x";
        // Two hundred copies of one BMP character are expected to come out as 127 UTF-16 units.
        QTest::newRow("tip cut to what the tray holds")
            << QStringLiteral(R"(<shellnotifyicon tip="%1"/>)").arg(QString(200, u'提')) << 0 << 0
            << QString(127, u'提');
        // A character outside the BMP straddling the limit is dropped whole.
        QTest::newRow("tip cut before a surrogate pair") << QStringLiteral(R"(<shellnotifyicon tip="%1%2"/>)")
                                                                .arg(QString(126, u'a'), QStringLiteral("😀b"))
                                                         << 0 << 0 << QString(126, u'a');
    }
    void attributes()
    {
        QFETCH(QString, xml);
        QFETCH(int, icons);
        QFETCH(int, index);
        QFETCH(QString, tip);
        Toolkit tk;
        SShellTray* tray = tk.Build(xml);
        QVERIFY(tray);
        QCOMPARE(tray->Icons().size(), icons);
        QCOMPARE(tray->DefaultIconIndex(), index);
        QCOMPARE(tray->Tip(), tip);
        QVERIFY(tray->MsgWnd());
        // The element is expected to have put its icon into the tray as soon as it is built.
        QVERIFY(tray->MsgWnd()->IsAdded());
        // Without icons of its own the element shows the program's icon at 16 px.
        QVERIFY(!tray->ShownIcon().isNull());
        // cacheKey compares the icon data itself, so this proves the shown icon is the one at the
        // default index, not merely a similar one.
        if (icons > 0)
            QCOMPARE(tray->ShownIcon().cacheKey(), tray->Icons().at(index).cacheKey());
        else
            QCOMPARE(tray->ShownIcon().availableSizes().value(0), QSize(16, 16));
        QCOMPARE(tray->MsgWnd()->TrayIcon().toolTip(), tip);
    }

    // A tip set after creation must reach the tray icon at once, and survive the icon being added
    // again.
    void tipChangedLaterReachesTheTray()
    {
        Toolkit tk;
        SShellTray* tray = tk.Build(QStringLiteral(R"(<shellnotifyicon tip="@string/title"/>)"));
        QVERIFY(tray);
        QVERIFY(tray->SetAttribute(QStringLiteral("tip"), QStringLiteral("@string/menu_opem")));
        QCOMPARE(tray->MsgWnd()->TrayIcon().toolTip(), QStringLiteral("打开主界面"));
        // The host coming back gets the same icon and tip again.
        tray->OnTaskbarCreated();
        QVERIFY(tray->MsgWnd()->IsAdded());
        QCOMPARE(tray->MsgWnd()->TrayIcon().toolTip(), QStringLiteral("打开主界面"));
        QCOMPARE(tray->MsgWnd()->TrayIcon().icon().cacheKey(), tray->ShownIcon().cacheKey());
        // A non-numeric index is rejected, and SetAttribute reports that with false.
        QVERIFY(!tray->SetAttribute(QStringLiteral("deficoidx"), QStringLiteral("two")));
    }

    void activationsAreRaisedAsMouseMessages_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        // The column holds the lParam the event is expected to carry; 0x0207 is the
        // middle-button-down message value.
        QTest::addColumn<int>("mouse"); // 0: nothing raised
        QTest::newRow("click") << QSystemTrayIcon::Trigger << int(WM_LBUTTONDOWN);
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << int(WM_LBUTTONDBLCLK);
        QTest::newRow("right click") << QSystemTrayIcon::Context << int(WM_RBUTTONDOWN);
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0x0207;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << 0;
    }
    void activationsAreRaisedAsMouseMessages()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, mouse);
        Toolkit tk;
        SShellTray* tray = tk.Build(QStringLiteral(R"(<shellnotifyicon name="tray_001"/>)"));
        QVERIFY(tray);
        QList<SEvent> seen;
        tray->Subscribe(evt::kTrayNotify, [&](SEvent& e) { seen.append(e); });
        // Emitting activated directly stands in for a user action on the tray, with no real tray
        // interaction needed.
        emit tray->MsgWnd()->TrayIcon().activated(reason);
        if (mouse == 0) {
            QVERIFY(seen.isEmpty());
            return;
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].name, evt::kTrayNotify);
        QCOMPARE(seen[0].sender, tray);
        QCOMPARE(seen[0].senderName, QStringLiteral("tray_001"));
        // Every raised event carries the same message and wParam; only lParam tells which mouse
        // action it was.
        QCOMPARE(seen[0].message, UINT(0x857));
        QCOMPARE(seen[0].wParam, WPARAM(100));
        QCOMPARE(seen[0].lParam, LPARAM(mouse));
    }

    // Deleting the element must destroy its message window too; the QPointer turns null once that
    // QObject is gone.
    void goingAwayTakesTheIconOut()
    {
        Toolkit tk;
        SShellTray* tray = tk.Build(QStringLiteral("<shellnotifyicon/>"));
        QVERIFY(tray);
        QPointer<SShellTrayMsgWnd> msgWnd = tray->MsgWnd();
        delete tray;
        QVERIFY(msgWnd.isNull());
    }

    void mainWindowFollowsTheIcon()
    {
        UiFixture fx;
        // The sysexit settings are written before Start and decide what WM_CLOSE does; with these
        // the window is hidden but stays created, as the checks below show.
        fx.Settings("[sysexit]\nisask=0\ntype=0\n");
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        QSystemTrayIcon* icon = TrayIconOf(*wnd);
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Deskloom"));

        // Closed with "hide": only the icon is left.
        wnd->SendMessage(WM_CLOSE);
        QVERIFY(!wnd->isVisible());
        QVERIFY(wnd->IsCreated());
        // A single click is expected to leave a hidden window hidden; only a double click brings
        // it back.
        emit icon->activated(QSystemTrayIcon::Trigger); // a click leaves it hidden
        QVERIFY(!wnd->isVisible());
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(wnd->isVisible());
        QVERIFY(!wnd->isMinimized());

        // Minimised: a click does nothing, a double click restores.
        wnd->showMinimized();
        // Minimising goes through the window system and may not be applied at once, so the check
        // retries until it holds or times out.
        QTRY_VERIFY(wnd->isMinimized());
        emit icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(wnd->isMinimized());
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(!wnd->isMinimized());
        QVERIFY(wnd->isVisible());

        // Hidden while minimised: shown and restored.
        wnd->showMinimized();
        QTRY_VERIFY(wnd->isMinimized());
        // The window is both minimised and hidden here, so a double click must both show it and
        // restore it.
        wnd->hide();
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(wnd->isVisible());
        QTRY_VERIFY(!wnd->isMinimized());

        // A double click on a shown window changes nothing.
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(wnd->isVisible());
        QVERIFY(!wnd->isMinimized());
    }

    void rightClickOpensTheTrayMenu()
    {
        UiFixture fx;
        fx.Settings("[sysexit]\nisask=0\ntype=0\n");
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        QSystemTrayIcon* icon = TrayIconOf(*wnd);
        QVERIFY(icon);

        // Without a full-screen session the menu starts with "打开主界面".
        std::unique_ptr<SMenu> menu = wnd->MakeTrayMenu();
        QVERIFY(menu);
        QCOMPARE(menu->ItemIds(), (QList<int>{2, 3, 4}));
        QCOMPARE(menu->GetMenuString(0, MF_BYPOSITION), QStringLiteral("打开主界面"));

        wnd->SendMessage(WM_CLOSE);
        QVERIFY(!wnd->isVisible());
        int offered = 0;
        // The queued answer is taken by the next modal menu; the counter proves the right click
        // offered the menu exactly once, and returning 2 picks the open item.
        SModalAnswers::Push([&](SHostWnd*) {
            ++offered;
            return 2; // 打开主界面
        });
        emit icon->activated(QSystemTrayIcon::Context);
        QCOMPARE(offered, 1);
        QVERIFY(wnd->isVisible());

        // Answering with item 4 is expected to end the message loop without marking the
        // application as forced to exit.
        SModalAnswers::Push(4); // 正常退出
        emit icon->activated(QSystemTrayIcon::Context);
        QVERIFY(wnd->MessageLoopEndRequested());
        QVERIFY(!fx.App().IsForceExit());
    }
};

// QTEST_MAIN supplies main for this class; the moc include is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(ShellTrayTest)
#include "ShellTrayTest.moc"
