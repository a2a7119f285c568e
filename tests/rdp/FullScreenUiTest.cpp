#include "FullScreenTestSupport.h"

#include "mainframe/UiFixture.h"
#include "rdp/CFullDlg.h"
#include "rdp/CToolbarWnd.h"
#include "settings/CIniDriver.h"
#include "settings/SettingKeys.h"
#include "toolkit/SModalAnswers.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

using namespace toolkit;
using Message = MainWindowStandIn::Message;

namespace {

// Left, top, right and bottom of a monitor away from the origin: 1280 wide and 800 high, so a
// centred 200-wide bar opens at 1920 + (1280 - 200) / 2 = 2460.
constexpr FullScreenMonitor kMonitor{1920, 100, 3200, 900};
// Tree item keys the dialog reports as wParam; kNewKey is what a re-keying message switches the
// dialog to.
constexpr HTreeItem kKey = 0x51;
constexpr HTreeItem kNewKey = 0x77;

QRect Rect(const FullScreenMonitor& m)
{
    return m.ToRect();
}

// ---------------------------------------------------------------------------
// Where the bar opens and how far it may go: pure rules.

TEST(ToolbarPlacement, OpensFromTheStoredPlace)
{
    // left and width are the stored toolbar settings, passed with a bar height of 25; -65535 with
    // -1 is the default pair.
    struct Row
    {
        const char* what;
        int left, width;
        FullScreenMonitor monitor;
        QRect expected;
    };
    const FullScreenMonitor wide{0, 0, 1920, 1080};
    // Centring halves the free width and truncates: (1920 - 400) / 2 = 760, (1920 - 401) / 2 =
    // 759, (1000 - 201) / 2 = 399. A stored place is kept only when the bar from left to left +
    // width lies inside the monitor, so 1520 + 400 = 1920 still counts. A place at 100 lies
    // outside 1920..3200 and gives 1920 + (1280 - 300) / 2 = 2410.
    const Row rows[] = {
        {"stored place kept", 300, 400, wide, {300, 0, 400, 25}},
        {"flush with the right edge kept", 1520, 400, wide, {1520, 0, 400, 25}},
        {"too narrow a width opens 200 wide", 300, 120, wide, {300, 0, 200, 25}},
        {"defaults open 200 wide, centred", -65535, -1, wide, {860, 0, 200, 25}},
        {"partly beyond the right edge: centred", 1700, 400, wide, {760, 0, 400, 25}},
        {"left of the monitor: centred", -10, 401, wide, {759, 0, 401, 25}},
        {"wider than the monitor: 200, centred", 0, 3000, wide, {860, 0, 200, 25}},
        {"monitor away from the origin", 2000, 300, kMonitor, {2000, 100, 300, 25}},
        {"monitor away from the origin, place on another monitor", 100, 300, kMonitor, {2410, 100, 300, 25}},
        {"odd free space truncates", -65535, 201, {0, 0, 1000, 700}, {399, 0, 201, 25}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Whatever the stored place, the bar always opens at the monitor's top.
        EXPECT_EQ(CToolbarWnd::OpeningRect(row.left, row.width, row.monitor, 25), row.expected);
    }
}

TEST(ToolbarPlacement, StaysOnTheTopEdgeInsideTheMonitor)
{
    struct Row
    {
        const char* what;
        QRect current, wanted, expected;
    };
    const QRect at(2100, 100, 300, 25);
    // Only x and width of the wanted rectangle survive, clamped into the monitor, and y is forced
    // to the top. For example, x 3100 becomes 3200 - 300 = 2900; a right edge at 4100 leaves 3200
    // - 2100 = 1100 of width; a left edge at 1500 becomes 1920 with width 2400 - 1920 = 480.
    const Row rows[] = {
        {"dragged down: stays on the top edge", at, {2150, 400, 300, 25}, {2150, 100, 300, 25}},
        {"dragged up beyond the monitor", at, {2150, -50, 300, 25}, {2150, 100, 300, 25}},
        {"dragged past the right edge: flush", at, {3100, 120, 300, 25}, {2900, 100, 300, 25}},
        {"dragged past the left edge: flush", at, {1000, 100, 300, 25}, {1920, 100, 300, 25}},
        {"right edge resized past the monitor", at, {2100, 100, 2000, 25}, {2100, 100, 1100, 25}},
        {"left edge resized past the monitor", at, {1500, 100, 900, 25}, {1920, 100, 480, 25}},
        {"resized within the monitor", at, {2000, 100, 400, 25}, {2000, 100, 400, 25}},
        {"wider than the monitor at once", at, {0, 0, 5000, 25}, {1920, 100, 1280, 25}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CToolbarWnd::Constrain(row.current, row.wanted, kMonitor), row.expected);
    }
}

// ---------------------------------------------------------------------------
// The window with a stand-in main window and a stand-in control window.

class FullScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Started first, because Settings() and the dialog's CIniDriver come from this fixture's
        // application.
        m_ui.Start();
        ASSERT_TRUE(m_main.Build());
        m_record.treeItem = kKey;
        m_record.name = QStringLiteral("测试服务器 A");
        m_tab.page.show();
        QApplication::processEvents();
        // Taken after the page is shown and events are processed, so the layout has already placed
        // the control; ExpectHome compares against this.
        m_controlGeometry = m_tab.control->geometry();
    }
    void TearDown() override { SModalAnswers::Clear(); }

    CIniDriver& Settings() { return *m_ui.App().Settings(); }

    // Runs full screen; whileShown acts inside the running window.
    int Run(const std::function<void(CFullDlg&)>& whileShown, const FullScreenMonitor& monitor = kMonitor)
    {
        // The dialog borrows the control from its tab and keeps a reference to the settings that
        // hold the toolbar place.
        CFullDlg dlg(&m_main, m_tab.control, m_record, monitor, Settings());
        m_dlgHwnd = 0;
        // The pushed answer runs while DoModal has the window up. The handle is saved so callers
        // can check, after the dialog is gone, that its window no longer exists.
        SModalAnswers::Push([&](SHostWnd*) {
            m_dlgHwnd = dlg.GetHwnd();
            whileShown(dlg);
            return -1;
        });
        return dlg.DoModal();
    }

    // What must hold while the window is shown.
    void ExpectShown(CFullDlg& dlg, const FullScreenMonitor& monitor = kMonitor)
    {
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.geometry(), Rect(monitor));
        // While shown, the control is reparented into the dialog, fills it from (0, 0), and is out
        // of the tab's box layout, hence index -1.
        EXPECT_EQ(m_tab.control->parentWidget(), &dlg);
        EXPECT_EQ(m_tab.control->geometry(), QRect(0, 0, monitor.Width(), monitor.Height()));
        EXPECT_TRUE(m_tab.control->isVisible());
        EXPECT_EQ(m_tab.IndexInLayout(), -1);
        // Exactly one notification so far: the record's key, with the dialog's own handle as
        // lParam.
        ASSERT_EQ(m_main.messages.size(), 1u);
        EXPECT_EQ(m_main.messages[0], (Message{kKey, static_cast<LPARAM>(dlg.GetHwnd())}));
        CToolbarWnd* bar = dlg.Toolbar();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        // The bar sits on the monitor's top edge, 25 high, and shows the record's name in
        // tt_title.
        EXPECT_EQ(bar->geometry().top(), monitor.top);
        EXPECT_EQ(bar->height(), 25);
        SElement* title = bar->FindChildByName(QStringLiteral("tt_title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetWindowText(), m_record.name);
    }

    // The control window is home again, as it was.
    void ExpectHome(bool hidden = false)
    {
        // Events are processed first so the layout has reapplied the control's place; index 1 is
        // its slot between the two filler widgets.
        QApplication::processEvents();
        EXPECT_EQ(m_tab.control->parentWidget(), &m_tab.page);
        EXPECT_EQ(m_tab.IndexInLayout(), 1);
        EXPECT_EQ(m_tab.control->isHidden(), hidden);
        if (!hidden) {
            // Geometry is compared only for a visible control, since a box layout does not place
            // hidden widgets.
            EXPECT_EQ(m_tab.control->geometry(), m_controlGeometry);
        }
    }

    UiFixture m_ui;
    MainWindowStandIn m_main;
    TabStandIn m_tab;
    tagServerItem m_record;
    QRect m_controlGeometry;
    HWND m_dlgHwnd = 0;
};

void ClickClose(CFullDlg& dlg)
{
    ASSERT_NE(dlg.Toolbar(), nullptr);
    Click(dlg.Toolbar(), "ibtn_close");
}

TEST_F(FullScreenTest, EveryWayOutGivesTheControlBack)
{
    // after lists what follows the first message. Leaving by the toolbar adds (key, 0) with the
    // key current at that moment, while the main window's (1, 16) message adds nothing.
    struct Row
    {
        const char* what;
        std::function<void(CFullDlg&)> leave;
        // The messages after the first (key, window) one; -1 stands for the window.
        std::vector<Message> after;
        bool hidden = false;
    };
    auto send = [](CFullDlg& dlg, WPARAM w, LPARAM l) {
        EXPECT_EQ(toolkit::SendMessage(dlg.GetHwnd(), msg::UM_FULLSCREEN, w, l), 1);
    };
    const Row rows[] = {
        {"toolbar button", [](CFullDlg& dlg) { ClickClose(dlg); }, {{kKey, 0}}},
        {"main window closes it", [&](CFullDlg& dlg) { send(dlg, 1, 16); }, {}},
        {"re-keyed, then the toolbar button",
         [&](CFullDlg& dlg) {
             // Re-keying first, so the closing (key, 0) carries kNewKey instead of kKey.
             send(dlg, kNewKey, 1024);
             ClickClose(dlg);
         },
         {{kNewKey, 0}}},
        {"re-keyed, then the main window closes it",
         [&](CFullDlg& dlg) {
             send(dlg, kNewKey, 1024);
             send(dlg, 1, 16);
         },
         {}},
        {"close requests ignored, then the button",
         [&](CFullDlg& dlg) {
             // Neither window closes on a plain close request: both stay up, the control stays in
             // the dialog, and no message is sent.
             dlg.close();
             dlg.Toolbar()->close();
             QApplication::processEvents();
             EXPECT_TRUE(dlg.Toolbar()->isVisible());
             EXPECT_TRUE(dlg.IsCreated());
             EXPECT_TRUE(dlg.isVisible());
             EXPECT_EQ(m_tab.control->parentWidget(), &dlg);
             EXPECT_EQ(m_main.messages.size(), 1u);
             ClickClose(dlg);
         },
         {{kKey, 0}}},
        {"unknown message answered, nothing else",
         [&](CFullDlg& dlg) {
             // An unknown wParam is still answered with 1, as send checks, and leaves the window
             // open.
             send(dlg, 5, 7);
             EXPECT_TRUE(dlg.IsCreated());
             ClickClose(dlg);
         },
         {{kKey, 0}}},
        {"window destroyed by its owner", [](CFullDlg& dlg) { dlg.DestroyWindow(); }, {{kKey, 0}}},
        {"hidden control comes back hidden", [](CFullDlg& dlg) { ClickClose(dlg); }, {{kKey, 0}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_main.messages.clear();
        // The last row hides the control before entering, to check that it comes home hidden; the
        // show after the loop undoes this.
        m_tab.control->setVisible(!row.hidden);
        QApplication::processEvents();
        bool ran = false;
        Run([&](CFullDlg& dlg) {
            ran = true;
            ExpectShown(dlg);
            row.leave(dlg);
        });
        EXPECT_TRUE(ran);
        ExpectHome(row.hidden);
        // The saved handle rebuilds the first expected message, since the dialog is gone by now.
        std::vector<Message> expected{{kKey, static_cast<LPARAM>(m_dlgHwnd)}};
        expected.insert(expected.end(), row.after.begin(), row.after.end());
        EXPECT_EQ(m_main.messages, expected);
        // Every way out must destroy the window itself, not just hide it.
        EXPECT_FALSE(toolkit::IsWindow(m_dlgHwnd));
    }
    m_tab.control->show();
}

TEST_F(FullScreenTest, MainWindowClosingItWhileBeingToldEndsAtOnce)
{
    m_main.react = [](const Message& m) {
        if (m.lParam != 0)
            toolkit::SendMessage(static_cast<HWND>(m.lParam), msg::UM_FULLSCREEN, 1, 16);
    };
    CFullDlg dlg(&m_main, m_tab.control, m_record, kMonitor, Settings());
    dlg.DoModal();
    ExpectHome();
    ASSERT_EQ(m_main.messages.size(), 1u);
    EXPECT_EQ(m_main.messages[0].wParam, kKey);
    EXPECT_FALSE(dlg.IsCreated());
}

TEST_F(FullScreenTest, DestroyingTheObjectGivesTheControlBack)
{
    {
        CFullDlg dlg(&m_main, m_tab.control, m_record, kMonitor, Settings());
        // Created but never run modally. Leaving this scope destroys the object, which must still
        // give the control back and send (key, 0) as the second message.
        ASSERT_TRUE(dlg.Create(&m_main));
        EXPECT_EQ(m_tab.control->parentWidget(), &dlg);
    }
    ExpectHome();
    ASSERT_EQ(m_main.messages.size(), 2u);
    EXPECT_EQ(m_main.messages[1], (Message{kKey, 0}));
}

TEST_F(FullScreenTest, ToolbarSlidesOnlyAlongTheTopEdge)
{
    // 2100 with 300 lies inside 1920..3200, so the bar opens there. Each drag then moves x by the
    // full offset only: 2100 + 40 = 2140; 2140 + 5000 clamps to 2900; 2900 - 3000 clamps to 1920;
    // 1920 + 100 = 2020.
    Settings().toolbarLeft = 2100;
    Settings().toolbarWidth = 300;
    Run([&](CFullDlg& dlg) {
        CToolbarWnd* bar = dlg.Toolbar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->geometry(), QRect(2100, 100, 300, 25));
        auto drag = [&](QPoint by) {
            const QPoint grab = bar->geometry().center();
            bar->BeginCaptionDrag(grab);
            bar->ContinueCaptionDrag(grab + by / 2);
            bar->ContinueCaptionDrag(grab + by);
            bar->EndCaptionDrag();
            QApplication::processEvents();
            return bar->geometry();
        };
        EXPECT_EQ(drag({40, 300}), QRect(2140, 100, 300, 25)) << "downwards";
        EXPECT_EQ(drag({5000, 0}), QRect(2900, 100, 300, 25)) << "past the right edge";
        EXPECT_EQ(drag({-3000, -80}), QRect(1920, 100, 300, 25)) << "past the left edge";
        EXPECT_EQ(drag({100, 0}), QRect(2020, 100, 300, 25));
        // Widened by its right edge beyond the monitor.
        bar->setGeometry(2020, 100, 1500, 25);
        QApplication::processEvents();
        // 2020 + 1500 passes 3200, so the width is cut to 3200 - 2020 = 1180.
        EXPECT_EQ(bar->geometry(), QRect(2020, 100, 1180, 25));
        // A resize that stays inside the monitor is kept, and it is what closing stores, as the
        // settings checked after the run show.
        bar->setGeometry(2020, 100, 420, 25);
        QApplication::processEvents();
        ClickClose(dlg);
    });
    ExpectHome();
    EXPECT_EQ(Settings().toolbarLeft, 2020);
    EXPECT_EQ(Settings().toolbarWidth, 420);
}

TEST_F(FullScreenTest, ToolbarReopensWhereItWasLeftAfterARestart)
{
    // The default pair opens the bar 200 wide and centred, at 2460.
    Settings().toolbarLeft = -65535;
    Settings().toolbarWidth = -1;
    Run([&](CFullDlg& dlg) {
        CToolbarWnd* bar = dlg.Toolbar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->geometry(), QRect(2460, 100, 200, 25)) << "first time: centred, 200 wide";
        bar->setGeometry(2600, 100, 350, 25);
        QApplication::processEvents();
        ClickClose(dlg);
    });
    // Kept in the settings file as decimal numbers.
    CIniHelper file;
    file.SetFilePath(Settings().FilePath());
    EXPECT_EQ(file.GetInt(u"fullset", u"left", 0), 2600);
    EXPECT_EQ(file.GetInt(u"fullset", u"width", 0), 350);

    // Entered again in this run, and after a restart of the application.
    Run([&](CFullDlg& dlg) {
        EXPECT_EQ(dlg.Toolbar()->geometry(), QRect(2600, 100, 350, 25));
        ClickClose(dlg);
    });
    // The main window and the first fixture are stopped before a second UiFixture opens the same
    // folder, so the values can only come from the settings file.
    m_main.DestroyWindow();
    const QString folder = m_ui.Folder();
    m_ui.Stop();
    UiFixture again(folder);
    again.Start();
    EXPECT_EQ(again.App().Settings()->toolbarLeft, 2600);
    EXPECT_EQ(again.App().Settings()->toolbarWidth, 350);
    MainWindowStandIn main;
    ASSERT_TRUE(main.Build());
    // The same tab control is reused; it is home again after the earlier runs.
    CFullDlg dlg(&main, m_tab.control, m_record, kMonitor, *again.App().Settings());
    QRect opened;
    SModalAnswers::Push([&](SHostWnd*) {
        opened = dlg.Toolbar()->geometry();
        Click(dlg.Toolbar(), "ibtn_close");
        return -1;
    });
    dlg.DoModal();
    EXPECT_EQ(opened, QRect(2600, 100, 350, 25));
    main.DestroyWindow();
    ExpectHome();
}

TEST_F(FullScreenTest, StoredPlaceOnAnotherMonitorIsCentredOnThisOne)
{
    // 100 lies left of 1920 and 3000 is wider than 1280, so the bar opens 200 wide at 2460.
    // Closing then writes those values over the stored ones.
    Settings().toolbarLeft = 100;
    Settings().toolbarWidth = 3000;
    Run([&](CFullDlg& dlg) {
        ExpectShown(dlg);
        EXPECT_EQ(dlg.Toolbar()->geometry(), QRect(2460, 100, 200, 25));
        ClickClose(dlg);
    });
    EXPECT_EQ(Settings().toolbarLeft, 2460);
    EXPECT_EQ(Settings().toolbarWidth, 200);
}

} // namespace

namespace {

TEST_F(FullScreenTest, ControlPlacedByHandComesBackToItsRectangle)
{
    // As the control element places it: no layout, an explicit rectangle.
    QWidget element;
    // The control sits at (0, 50) in an element with no layout, so only its own saved geometry can
    // put it back there.
    element.resize(800, 700);
    auto* control = new QWidget(&element);
    control->setGeometry(0, 50, 800, 600);
    element.show();
    CFullDlg dlg(&m_main, control, m_record, kMonitor, Settings());
    SModalAnswers::Push([&](SHostWnd*) {
        EXPECT_EQ(control->parentWidget(), &dlg);
        EXPECT_EQ(control->geometry(), QRect(0, 0, 1280, 800));
        ClickClose(dlg);
        return -1;
    });
    dlg.DoModal();
    EXPECT_EQ(control->parentWidget(), &element);
    EXPECT_EQ(control->geometry(), QRect(0, 50, 800, 600));
    EXPECT_TRUE(control->isVisible());
}

TEST_F(FullScreenTest, TabGoneWhileFullScreenEndsWithoutHarm)
{
    auto element = std::make_unique<QWidget>();
    QPointer<QWidget> control = new QWidget(element.get());
    {
        CFullDlg dlg(&m_main, control, m_record, kMonitor, Settings());
        SModalAnswers::Push([&](SHostWnd*) {
            // Deleting the element while the control is parented to the dialog leaves the control
            // alive but with no home.
            element.reset();
            ClickClose(dlg);
            return -1;
        });
        dlg.DoModal();
        ASSERT_FALSE(control.isNull());
        // With nowhere to go, the control stays hidden, yet the main window still hears (key, 0).
        EXPECT_TRUE(control->isHidden());
        ASSERT_EQ(m_main.messages.size(), 2u);
        EXPECT_EQ(m_main.messages[1], (Message{kKey, 0}));
    }
    // It had nowhere to go back to and went with the window.
    EXPECT_TRUE(control.isNull());
}

} // namespace
