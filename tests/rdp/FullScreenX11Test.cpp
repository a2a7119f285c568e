// Full screen on a real X display (the virtual display of the test scripts):
// the window covers the monitor with the session's picture and the toolbar
// sits on its top edge, above it. Skips without a display.
#include "FullScreenTestSupport.h"
#include "RdpTestDoubles.h"

#include "common/RdpElementSetup.h"
#include "mainframe/UiFixture.h"
#include "rdp/CFullDlg.h"
#include "rdp/CToolbarWnd.h"
#include "rdp/SRdpCtrl.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SXmlLoader.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace toolkit;

namespace {

const QColor kPicture(0x2A, 0x7F, 0x3F);

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QRgb PixelAt(const QImage& shot, QPoint p)
{
    return shot.pixel(p);
}

TEST(FullScreenX11, CoversTheMonitorWithTheToolbarOnTop)
{
    if (!OnX11())
        GTEST_SKIP() << "no X display";
    UiFixture ui;
    ui.Start();
    MainWindowStandIn main;
    ASSERT_TRUE(main.Build());
    main.show();
    TabStandIn tab;
    tab.control->setAutoFillBackground(true);
    QPalette palette = tab.control->palette();
    palette.setColor(QPalette::Window, kPicture);
    tab.control->setPalette(palette);
    tab.page.show();

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect g = screen->geometry();
    const FullScreenMonitor monitor{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    tagServerItem record;
    record.treeItem = 9;
    record.name = QStringLiteral("全屏测试 192.168.1.20");
    ui.App().Settings()->toolbarLeft = g.left() + 500;
    ui.App().Settings()->toolbarWidth = 360;

    CFullDlg dlg(&main, tab.control, record, monitor, *ui.App().Settings());
    QImage shot;
    QRect barRect;
    QRect windowRect;
    QRect draggedRect;
    SModalAnswers::Push([&](SHostWnd*) {
        CToolbarWnd* bar = dlg.Toolbar();
        if (!bar || !QTest::qWaitForWindowExposed(&dlg) || !QTest::qWaitForWindowExposed(bar)) {
            ADD_FAILURE() << "not on screen";
        } else {
            // Both windows have painted once the picture fills the monitor
            // and the bar shows over it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    shot = screen->grabWindow(0).toImage();
                    const qreal dpr = shot.devicePixelRatio();
                    const QRect bar = dlg.Toolbar()->windowHandle()->geometry();
                    return QColor(PixelAt(shot, (g.center() - g.topLeft()) * dpr)) == kPicture &&
                           QColor(PixelAt(shot, (bar.center() - g.topLeft()) * dpr)) != kPicture;
                },
                10000))
                << "the picture and the bar never showed";
            windowRect = dlg.windowHandle()->geometry();
            barRect = bar->windowHandle()->geometry();
            const QString path = qEnvironmentVariable("DESKLOOM_FULLSCREEN_SHOT");
            if (!path.isEmpty())
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"), path});
            // Dragged down and to the right on the real display: it stays
            // on the top edge, flush with the monitor's right edge.
            const QPoint grab = bar->geometry().center();
            bar->BeginCaptionDrag(grab);
            for (int step = 1; step <= 10; ++step) {
                bar->ContinueCaptionDrag(grab + QPoint(step * 300, step * 40));
                QTest::qWait(20);
            }
            bar->EndCaptionDrag();
            // The window system has the bar's last place once it reports it.
            const QRect flushRight(g.right() + 1 - 360, g.top(), 360, 25);
            EXPECT_TRUE(QTest::qWaitFor([&] { return bar->windowHandle()->geometry() == flushRight; }, 5000));
            draggedRect = bar->windowHandle()->geometry();
        }
        Click(bar, "ibtn_close");
        return -1;
    });
    dlg.DoModal();

    EXPECT_EQ(windowRect, g);
    EXPECT_EQ(barRect, QRect(g.left() + 500, g.top(), 360, 25));
    EXPECT_EQ(draggedRect, QRect(g.right() + 1 - 360, g.top(), 360, 25));
    ASSERT_FALSE(shot.isNull());
    const qreal dpr = shot.devicePixelRatio();
    auto at = [&](QPoint p) {
        return PixelAt(shot, ((p - g.topLeft()) * dpr));
    };
    // The picture fills the monitor, corner to corner.
    for (QPoint p : {g.topLeft() + QPoint(2, 40), g.bottomRight() - QPoint(2, 2), g.center(),
                     QPoint(g.left() + 2, g.bottom() - 2), QPoint(g.right() - 2, g.top() + 40)})
        EXPECT_EQ(QColor(at(p)), kPicture) << p.x() << "," << p.y();
    // The toolbar is drawn over it.
    EXPECT_NE(QColor(at(barRect.center())), kPicture);
    EXPECT_EQ(tab.control->parentWidget(), &tab.page);
    main.DestroyWindow();
}

bool Near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// A live session of the shadow test server (scripts/test-server) shown full
// screen: its picture fills the monitor, and the session's window goes back
// into its element with the session still connected.
TEST(FullScreenX11, LiveSessionGoesFullScreenAndBack)
{
    if (!OnX11())
        GTEST_SKIP() << "no X display";
    const std::optional<testcommon::LiveServer> server = testcommon::ServerFromEnv("SHADOW");
    if (!server)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    const QColor background = server->background;

    UiFixture ui;
    ui.Start();
    MainWindowStandIn main;
    ASSERT_TRUE(main.Build());
    toolkit::SHostWnd session;
    ASSERT_TRUE(session.CreateFromXml(
        QStringLiteral("<SOUI minSize=\"1,1\" size=\"1000,700\"><root><rdpctrl name=\"rdp\" size=\"-2,-2\" "
                       "colorBkgnd=\"#1E1E1E\" clsWidth=\"1024\" clsHeight=\"768\"/></root></SOUI>")));
    auto* rdp = dynamic_cast<SRdpCtrl*>(SXmlLoader::FindByNameQuiet(&session, QStringLiteral("rdp")));
    ASSERT_NE(rdp, nullptr);
    testcommon::AcceptOnce questions;
    RecordingOwner owner;
    QTemporaryDir data;
    testcommon::WireLiveElement(*rdp, owner, 9, *server, questions, data.path());
    session.show();
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("connected") > 0 || owner.Count("disconnected") > 0; }));
    ASSERT_EQ(owner.Count("connected"), 1) << owner.Names();
    QWidget* control = rdp->ControlWindow();
    ASSERT_NE(control, nullptr);
    QTest::qWait(500);
    const QRect inElement = control->geometry();

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    const FullScreenMonitor monitor{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    tagServerItem record;
    record.treeItem = 9;
    record.name = QStringLiteral("shadow");
    // As the main window does before and after.
    rdp->SetExplicitSize(true, monitor.Width(), monitor.Height());
    CFullDlg dlg(&main, control, record, monitor, *ui.App().Settings());
    QImage shot;
    SModalAnswers::Push([&](SHostWnd*) {
        if (QTest::qWaitForWindowExposed(&dlg)) {
            // The next frames of the session paint into the new window.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    shot = screen->grabWindow(0).toImage();
                    return Near(QColor(shot.pixel(g.center() - g.topLeft())), background);
                },
                15000));
            const QString path = qEnvironmentVariable("DESKLOOM_FULLSCREEN_LIVE_SHOT");
            if (!path.isEmpty())
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"), path});
        }
        Click(dlg.Toolbar(), "ibtn_close");
        return -1;
    });
    dlg.DoModal();
    rdp->SetExplicitSize(false);

    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(Near(QColor(shot.pixel(g.center() - g.topLeft())), background))
        << QColor(shot.pixel(g.center() - g.topLeft())).name().toStdString();
    EXPECT_EQ(control->parentWidget(), rdp);
    EXPECT_EQ(control->geometry(), inElement);
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(rdp->AxClient()->get_Connected(), rdpclient::RdpConnectedState::Connected);
    rdp->Disconnect(1);
    EXPECT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    main.DestroyWindow();
}

} // namespace

int main(int argc, char** argv)
{
    // A real display when the test scripts started one; otherwise the test skips.
    QByteArray display = qgetenv("DESKLOOM_TEST_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
