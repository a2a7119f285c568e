// The program in a Wayland session: Weston (headless, with XWayland) stands
// for the desktop. The program runs on XWayland there, where it can place
// its own windows; a session against the shadow test server goes full
// screen and back; without a notification area closing minimises. Skips
// without the test scripts' display variables or without Weston.
#include "InstalledCopy.h"
#include "WestonSession.h"
#include "X11Session.h"

#include "app/PlatformChoice.h"
#include "common/QTestMain.h"
#include "common/Wait.h"
#include "mainframe/SessionFixture.h"
#include "rdp/CFullDlg.h"
#include "rdp/CToolbarWnd.h"
#include "toolkit/SModalAnswers.h"

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace toolkit;
using testcommon::WaitFor;

namespace {

// Stays null unless main started Weston and found it running, and a null value makes initTestCase
// skip the whole test class.
WestonSession* g_weston = nullptr;

// With DESKLOOM_SHOT_DIR set, keeps a picture of an X window for a person to look at.
void Shoot(quint64 window, const char* name)
{
    // An unset or empty variable means no picture is taken; `import` grabs only the given window,
    // named by its hexadecimal id.
    const QString dir = qEnvironmentVariable("DESKLOOM_SHOT_DIR");
    if (!dir.isEmpty())
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), x11::Hex(window),
                           dir + u'/' + QLatin1String(name) + QStringLiteral(".png")});
}

} // namespace

class WaylandSessionTest : public QObject
{
    Q_OBJECT

private slots:
    // A QSKIP or failure here applies to every test function below, so no test runs without a live
    // Weston.
    void initTestCase()
    {
        if (!g_weston)
            QSKIP("no Wayland session for the test (DESKLOOM_TEST_DISPLAY and weston)");
        // Weston's log goes into the failure message, so a dead compositor explains itself.
        QVERIFY2(g_weston->IsRunning(), qPrintable(g_weston->Log()));
    }
    // Runs after each test: an answer queued but not consumed must not answer a dialog in the next
    // test.
    void cleanup() { SModalAnswers::Clear(); }

    // main left the platform choice to app::ApplyPreferredPlatform, so this checks that it picked
    // xcb on Weston's XWayland display rather than Wayland itself.
    void runsOnXWaylandWherePlacingWindowsWorks()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(qgetenv("DISPLAY"), g_weston->X11Display());
    }

    void theProgramOpensItsMainWindowOnXWayland()
    {
        QTemporaryDir folder;
        const QString exe = InstallCopy(folder);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // As a desktop starts it: the platform is the program's to choose.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        program.setProcessEnvironment(env);
        // The program's own output goes straight into the test log.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        quint64 window = 0;
        // An empty xdotool result gives value(0) as an empty string, which converts to 0, so
        // polling continues until a window titled exactly "Deskloom" from this process exists.
        QTRY_VERIFY_WITH_TIMEOUT((window = x11::Run(QStringLiteral("xdotool"),
                                                    {QStringLiteral("search"), QStringLiteral("--pid"),
                                                     QString::number(program.processId()),
                                                     QStringLiteral("--name"), QStringLiteral("^Deskloom$")})
                                               .split(u'\n', Qt::SkipEmptyParts)
                                               .value(0)
                                               .toULongLong()) != 0,
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(x11::MapState(window), QStringLiteral("IsViewable"), 10000);
        Shoot(window, "wayland-main-window");
        program.terminate();
        // A process that ignores the polite request within 10 seconds is killed.
        if (!program.waitForFinished(10000))
            program.kill();
    }

    void aSessionGoesFullScreenAndBack()
    {
        const QString host = qEnvironmentVariable("DESKLOOM_SHADOW_HOST");
        const int port = qEnvironmentVariableIntValue("DESKLOOM_SHADOW_PORT");
        // An unset or non-numeric port reads as 0, which is treated like a missing server.
        if (host.isEmpty() || port == 0)
            QSKIP("no shadow test server (scripts/test-server)");
        SessionFixture fx;
        const std::int64_t id = fx.AddServer(
            QStringLiteral("影子"), host, port,
            ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
            qEnvironmentVariable("DESKLOOM_SHADOW_USER"), qEnvironmentVariable("DESKLOOM_SHADOW_PASSWORD"));
        CMainFrameWnd& wnd = fx.Open();
        SModalAnswers::Push(IDYES); // trusts the test server's certificate
        wnd.OpenSession(fx.Key(id), 0);
        // Connecting to the shadow server can be slow, so it gets up to 60 seconds.
        QVERIFY(WaitFor([&] { return fx.Server(id).sessionState == SessionConnected; }, 60000));
        // Taken before going full screen, so the test can later check that the control widget was
        // handed back to rdpCtrl.
        QWidget* control = fx.Server(id).rdpCtrl->ControlWindow();
        Shoot(wnd.winId(), "wayland-session");

        const QRect monitor = wnd.screen()->geometry();
        QRect fullRect;
        QRect barRect;
        bool exposed = false;
        bool placed = false;
        // This answer runs while the full-screen dialog is open; it only records what it sees, and
        // the checks on those records run after OnCommandNotify returns.
        SModalAnswers::Push([&](SHostWnd* dlg) {
            auto* full = dynamic_cast<CFullDlg*>(dlg);
            exposed =
                full && QTest::qWaitForWindowExposed(full) && QTest::qWaitForWindowExposed(full->Toolbar());
            if (!exposed)
                return IDCANCEL;
            // The window system has the places once it reports them.
            placed = QTest::qWaitFor([&] { return full->windowHandle()->geometry() == monitor; }, 10000) &&
                     QTest::qWaitFor(
                         [&] { return full->Toolbar()->windowHandle()->geometry().top() == monitor.top(); },
                         10000);
            fullRect = full->windowHandle()->geometry();
            barRect = full->Toolbar()->windowHandle()->geometry();
            Shoot(full->winId(), "wayland-full-screen");
            // Pressing the toolbar's close button is how the user leaves full screen.
            Click(full->Toolbar(), "ibtn_close");
            return -1;
        });
        wnd.OnCommandNotify(cmd::kFullScreen);
        QVERIFY(exposed);
        QVERIFY(placed);
        // Full screen must cover exactly the monitor of the main window, with the toolbar at the
        // monitor's top edge and fully inside it.
        QCOMPARE(fullRect, monitor);
        QCOMPARE(barRect.top(), monitor.top());
        QVERIFY(monitor.contains(barRect));
        QVERIFY(!wnd.IsFullScreenShown());
        // Leaving full screen must return the control widget to its session and keep the
        // connection open.
        QCOMPARE(control->parentWidget(), fx.Server(id).rdpCtrl);
        QCOMPARE(fx.Server(id).sessionState, SessionConnected);
    }

    // The close request opens a dialog; the answer reads the hide option's text and then presses
    // OK.
    void withoutANotificationAreaClosingMinimises()
    {
        // Weston has no notification area: neither XEmbed nor a StatusNotifier host.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        SessionFixture fx;
        CMainFrameWnd& wnd = fx.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QString offered;
        AnswerDialog(
            [&](SHostWnd* dlg) {
                offered = dlg->FindChildByName(QStringLiteral("radio_hide"))->GetWindowText();
            },
            "btn_ok");
        wnd.SendMessage(WM_CLOSE);
        // With no tray, the hide option offers the taskbar, and choosing it keeps the window
        // created and visible.
        QCOMPARE(offered, QStringLiteral("最小化到任务栏"));
        QVERIFY(wnd.IsCreated());
        // The window manager reports minimisation later, so it is polled for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(wnd.isMinimized(), 5000);
        QVERIFY(wnd.isVisible());
    }
};

int main(int argc, char** argv)
{
    std::unique_ptr<WestonSession> weston;
    // Weston is started only when the test scripts provide a display.
    if (!qEnvironmentVariableIsEmpty("DESKLOOM_TEST_DISPLAY"))
        weston = std::make_unique<WestonSession>();
    if (weston && weston->IsRunning()) {
        g_weston = weston.get();
        // Every environment change is made before RunQTest runs the test class.
        weston->Enter();
        // No StatusNotifier host either.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        app::ApplyPreferredPlatform();
    } else {
        // Without Weston the application still needs a platform to start on, and initTestCase then
        // skips all tests.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return testcommon::RunQTest<WaylandSessionTest>(argc, argv);
}

#include "WaylandSessionTest.moc"
