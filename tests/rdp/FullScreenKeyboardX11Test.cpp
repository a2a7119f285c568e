// The keyboard in full screen, on an X display of its own under a window
// manager that binds Alt+Tab and Alt+F4 (openbox): while the full-screen
// window is active the session holds the keyboard, so no other client can
// take it and the desktop's own combinations reach the session instead of
// switching or closing local windows; every way out of full screen, and every
// deactivation, gives the keyboard back to the desktop.
//
// Live (DESKLOOM_KEYS_LIVE=1 and the xrdp test server): the keys typed on the
// local display arrive on the X display of the xrdp session.
#include "FullScreenTestSupport.h"
#include "RdpTestDoubles.h"

#include "common/QTestMain.h"
#include "common/RdpElementSetup.h"
#include "e2e/Openbox.h"
#include "e2e/X11Session.h"
#include "mainframe/UiFixture.h"
#include "rdp/CFullDlg.h"
#include "rdp/SRdpCtrl.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SXmlLoader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>

#include <pwd.h>
#include <sys/stat.h>

using namespace toolkit;

namespace {

// Drives a real full-screen dialog on a private X display under openbox and checks from outside
// the process who holds the keyboard. A second X client tries to grab the keyboard, xprop reads
// the active window, and xdotool types the desktop's combinations. KeyLog records what reaches the
// session view, and in the live run RemoteKeyLog records what arrives on the xrdp session's own
// display. Each test pushes a modal answer that runs the full-screen checks and then leaves by one
// of the Way values, so DoModal returns only after full screen has ended; the checks after it
// confirm that the keyboard came back. When g_display is null, initTestCase skips the whole test
// case.
PrivateDisplay* g_display = nullptr;

// Every key combination it gets while it has the keys, as a session view
// takes them: shortcuts included.
class KeyLog : public QWidget
{
public:
    // StrongFocus lets the view take the focus, so xdotool's key events are routed to it.
    KeyLog() { setFocusPolicy(Qt::StrongFocus); }
    // Presses in arrival order. Tests clear the list between steps, so Got only sees presses made
    // after the clear.
    QList<QKeyCombination> pressed;

    bool Got(QKeyCombination keys) const { return pressed.contains(keys); }

protected:
    // Accepting ShortcutOverride makes Qt deliver the combination as a plain key press instead of
    // firing an application shortcut, the way a session view takes it.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeats are dropped, so a held key is logged once.
        if (!event->isAutoRepeat())
            pressed << event->keyCombination();
    }
    // Returning false keeps Tab and Shift+Tab from moving the focus, so alt+Tab and alt+shift+Tab
    // reach keyPressEvent.
    bool focusNextPrevChild(bool) override { return false; }
};

// What another program would get if it asked for the keyboard now.
bool OtherClientCanGrabKeyboard()
{
    // Opens a separate connection, so the grab is attempted by a client other than this process's
    // own Qt connection. A connect failure returns false, the same answer as a refused grab.
    xcb_connection_t* c = xcb_connect(g_display->Name().constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The grab is on the root window. X reports a status other than success while another client
    // holds an active keyboard grab.
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool granted = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    // Releases the grab at once, so the probe never keeps the keyboard from the dialog or the
    // window manager.
    if (granted)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_disconnect(c);
    return granted;
}

// The window the window manager calls active.
quint64 ActiveWindow()
{
    // xprop prints the root's _NET_ACTIVE_WINDOW as "window id # 0x…". The hex id is parsed, and
    // the function returns 0 when the output does not match.
    const auto m = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
                       .match(x11::Run(QStringLiteral("xprop"),
                                       {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

// xdotool sends real X key events, so the window manager's bindings and any active grab handle
// them as they would a physical keyboard.
bool Keys(const char* keys)
{
    return x11::Xdotool({QStringLiteral("key"), QLatin1String(keys)});
}

// Activation goes through the window manager and takes effect later, so callers wait for
// ActiveWindow to agree.
bool Activate(QWidget& window)
{
    return x11::Xdotool({QStringLiteral("windowactivate"), QString::number(window.winId())});
}

FullScreenMonitor MonitorOf(QScreen* screen)
{
    const QRect g = screen->geometry();
    // QRect's right() and bottom() are inclusive, so adding 1 gives exclusive edges. For example,
    // a 1920x1080 screen at the origin gives {0, 0, 1920, 1080}.
    return {g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

// The three ways out of full screen that the first test runs as data rows; each one must give the
// keyboard back.
enum class Way
{
    ToolbarButton,
    MainWindowClosesIt,
    WindowDestroyed
};

void Leave(CFullDlg& dlg, Way way)
{
    switch (way) {
    case Way::ToolbarButton:
        Click(dlg.Toolbar(), "ibtn_close");
        break;
    case Way::MainWindowClosesIt:
        // Sends UM_FULLSCREEN with kClose to the dialog's own handle, the route the row name gives
        // to the main window.
        SendMessage(dlg.GetHwnd(), msg::UM_FULLSCREEN, 1, CFullDriver::kClose);
        break;
    case Way::WindowDestroyed:
        // Destroys the window directly, with no toolbar click and no message, so the keyboard
        // check afterwards covers teardown alone.
        dlg.DestroyWindow();
        break;
    }
}

// The xrdp session's own X display, read from one of its processes.
struct SessionDisplay
{
    QByteArray display;
    QByteArray xauthority;
};

// Scans /proc for a process owned by the session user and takes DISPLAY from the first environment
// that has one; the Xauthority file is taken from the user's home. Returns nullopt when the user
// is unknown or no process has DISPLAY yet, and the caller retries.
std::optional<SessionDisplay> XrdpSessionDisplay(const QByteArray& user)
{
    const passwd* pw = getpwnam(user.constData());
    if (!pw)
        return std::nullopt;
    const QString home = QString::fromLocal8Bit(pw->pw_dir);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        struct stat st
        {};
        // The owner of /proc/<pid> is the process's uid. Other users' processes are skipped, and
        // so are processes that ended between the listing and the stat.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + pid).constData(), &st) != 0 ||
            st.st_uid != pw->pw_uid)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        // environ holds NUL-separated KEY=value entries; mid(8) drops the "DISPLAY=" prefix.
        for (const QByteArray& entry : environ.readAll().split('\0')) {
            if (entry.startsWith("DISPLAY="))
                return SessionDisplay{entry.mid(8), QFile::encodeName(home + QStringLiteral("/.Xauthority"))};
        }
    }
    return std::nullopt;
}

// Key presses on an X display, as the keysym names the display itself gives
// them ("Tab", "Alt_L", …), with the modifier state at the time.
class RemoteKeyLog
{
public:
    struct Press
    {
        QByteArray name;
        uint16_t state;
    };

    // XAUTHORITY points at the session's file only around the connect and is then restored, so
    // later children such as xdotool and xprop keep this process's own setting.
    bool Open(const SessionDisplay& where)
    {
        // May be called again while the session's X server is starting.
        if (m_c)
            xcb_disconnect(std::exchange(m_c, nullptr));
        const QByteArray saved = qgetenv("XAUTHORITY");
        qputenv("XAUTHORITY", where.xauthority);
        m_c = xcb_connect(where.display.constData(), nullptr);
        qputenv("XAUTHORITY", saved);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        if (!LoadMapping())
            return false;
        // Nothing else runs in the session: keys go to its root window.
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        // Key presses are selected on the session's root window, and a checked request turns a
        // refusal into an error reply.
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_void_cookie_t ck = xcb_change_window_attributes_checked(m_c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_generic_error_t* error = xcb_request_check(m_c, ck);
        free(error);
        return error == nullptr;
    }
    ~RemoteKeyLog()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Drains queued events without blocking. Got calls it, so each retry in a QTRY loop picks up
    // new presses.
    void Read()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            // Masking with 0x7f clears the bit that marks events sent with SendEvent, so those
            // presses are logged as well.
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                // The name is resolved when the press arrives, with the mapping loaded at that
                // moment.
                presses.push_back({Name(k->detail), k->state});
            } else if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
                // xrdp loads the client's keyboard layout when it attaches.
                LoadMapping();
            }
            free(e);
        }
    }
    // Every bit of withState must be set in the press's state, and 0 matches any state. For
    // example, Got("Tab", kAltState) matches a Tab with state 0x9, since 0x9 & 0x8 is 0x8.
    bool Got(const char* name, uint16_t withState = 0)
    {
        Read();
        for (const Press& p : presses) {
            if (p.name == name && (p.state & withState) == withState)
                return true;
        }
        return false;
    }
    // For failure messages: each press as name/state in hex, such as "Tab/8", plus a note when the
    // connection has died, so an empty log is not read as "no keys arrived".
    QByteArray Names() const
    {
        QByteArrayList names;
        for (const Press& p : presses)
            names << p.name + "/" + QByteArray::number(p.state, 16);
        if (xcb_connection_has_error(m_c))
            names << "(connection lost)";
        return names.join(' ');
    }

    std::vector<Press> presses;

private:
    // Fetches the mapping of the whole keycode range in one request. Keysyms come as a flat array
    // with keysyms_per_keycode entries per code.
    bool LoadMapping()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, m_minKeycode, count), nullptr);
        if (!map)
            return false;
        m_perCode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        free(map);
        return true;
    }
    QByteArray Name(xcb_keycode_t code) const
    {
        // Index of the code's first keysym. With min 8 and 4 per code, code 23 gives 60. Codes
        // outside the table are returned as their decimal number.
        const int index = (code - m_minKeycode) * m_perCode;
        if (code < m_minKeycode || index >= int(m_keysyms.size()))
            return QByteArray::number(code);
        // Only the keys the tests look for get names; any other keysym is printed in hex, so
        // Names() still shows it.
        switch (m_keysyms[index]) {
        case 0xff09:
            return "Tab";
        case 0xffe9:
            return "Alt_L";
        case 0xffc1:
            return "F4";
        case 0xffeb:
            return "Super_L";
        case 0xffe3:
            return "Control_L";
        case 0xff1b:
            return "Escape";
        case 0xffe1:
            return "Shift_L";
        default:
            return "0x" + QByteArray::number(m_keysyms[index], 16);
        }
    }

    // Owned connection, closed by the destructor or by a later Open.
    xcb_connection_t* m_c = nullptr;
    xcb_keycode_t m_minKeycode = 0;
    int m_perCode = 1;
    std::vector<xcb_keysym_t> m_keysyms;
};

// The test reads the Mod1 bit as Alt; Got checks these bits against the press's state.
constexpr uint16_t kAltState = XCB_MOD_MASK_1;
constexpr uint16_t kControlState = XCB_MOD_MASK_CONTROL;

} // namespace

class FullScreenKeyboardX11Test : public QObject
{
    Q_OBJECT

private slots:
    // The window manager starts after the fixture, and both windows must be shown and managed
    // before any test, so Activate and alt+Tab have two windows to move between.
    void initTestCase()
    {
        if (!g_display)
            QSKIP("no X display for the test (DESKLOOM_TEST_DISPLAY)");
        if (!x11::Have("xdotool") || !x11::Have("openbox") || !x11::Have("xprop"))
            QSKIP("xdotool, openbox or xprop is not installed");
        m_fx = std::make_unique<UiFixture>();
        m_fx->Start();
        m_wm = x11::StartOpenbox();
        QVERIFY(m_wm);
        QVERIFY(m_main.Build());
        m_main.setWindowTitle(QStringLiteral("main"));
        m_main.show();
        QVERIFY(x11::ShowManaged(m_main));
        m_other.setWindowTitle(QStringLiteral("other"));
        m_other.resize(300, 200);
        QVERIFY(x11::ShowManaged(m_other));
    }
    // Tears down in reverse: the windows, then the window manager, with the fixture last.
    void cleanupTestCase()
    {
        if (m_main.IsCreated())
            m_main.DestroyWindow();
        m_other.close();
        if (m_wm) {
            m_wm->terminate();
            m_wm->waitForFinished();
        }
        m_fx.reset();
    }

    void keysStayWithTheSessionUntilFullScreenEnds_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("toolbar button") << int(Way::ToolbarButton);
        QTest::newRow("main window closes it") << int(Way::MainWindowClosesIt);
        QTest::newRow("window destroyed") << int(Way::WindowDestroyed);
    }
    void keysStayWithTheSessionUntilFullScreenEnds()
    {
        // The row's Way is passed as an int and cast back in the modal answer.
        QFETCH(int, way);
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        auto* view = new KeyLog;
        box->addWidget(view);
        page.resize(400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Requires the keyboard to be free before full screen, so a grab left over from an earlier
        // step cannot pass for this one.
        QVERIFY(OtherClientCanGrabKeyboard());

        tagServerItem record;
        record.treeItem = 7;
        record.name = QStringLiteral("键盘");
        CFullDlg dlg(&m_main, view, record, MonitorOf(QGuiApplication::primaryScreen()),
                     *m_fx->App().Settings());
        bool ran = false;
        // Runs inside DoModal's loop while the dialog is up. The answer leaves full screen itself,
        // so DoModal returns.
        SModalAnswers::Push([&](SHostWnd*) {
            ran = true;
            InFullScreen(dlg, *view);
            Leave(dlg, Way(way));
            return -1;
        });
        dlg.DoModal();
        QVERIFY(ran);
        // A failed QVERIFY inside the helper returns only from the helper and the answer, so the
        // test stops here explicitly.
        if (QTest::currentTestFailed())
            return;
        // The view was handed to the dialog; the check requires it to be back under page once full
        // screen ends.
        QCOMPARE(view->parentWidget(), &page);
        QTRY_VERIFY_WITH_TIMEOUT(OtherClientCanGrabKeyboard(), 5000);

        // The desktop has Alt+Tab back: the window manager switches windows.
        QVERIFY(Activate(m_other));
        QTRY_COMPARE_WITH_TIMEOUT(ActiveWindow(), quint64(m_other.winId()), 5000);
        // Alt+Tab from the other window moves activation away, which shows that the window manager
        // gets the combination again.
        QVERIFY(Keys("alt+Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(ActiveWindow() != quint64(m_other.winId()), 5000);
    }

    // Two rounds of deactivation and activation show the grab is released and taken again each
    // time, not only once.
    void deactivationGivesTheKeysBackAndActivationTakesThemAgain()
    {
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        auto* view = new KeyLog;
        box->addWidget(view);
        page.show();
        tagServerItem record;
        record.treeItem = 8;
        record.name = QStringLiteral("切换");
        CFullDlg dlg(&m_main, view, record, MonitorOf(QGuiApplication::primaryScreen()),
                     *m_fx->App().Settings());
        SModalAnswers::Push([&](SHostWnd*) {
            SwitchAwayAndBack(dlg, *view);
            Leave(dlg, Way::ToolbarButton);
            return -1;
        });
        dlg.DoModal();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(OtherClientCanGrabKeyboard(), 5000);
    }

    void liveKeysReachTheXrdpSession()
    {
        if (qEnvironmentVariable("DESKLOOM_KEYS_LIVE") != QLatin1String("1"))
            QSKIP("live run only (DESKLOOM_KEYS_LIVE=1)");
        const std::optional<testcommon::LiveServer> server = testcommon::ServerFromEnv("XRDP");
        if (!server)
            QSKIP("no xrdp test server (scripts/test-server)");

        SHostWnd session;
        QVERIFY(session.CreateFromXml(QStringLiteral(
            "<SOUI minSize=\"1,1\" size=\"800,600\"><root><rdpctrl name=\"rdp\" size=\"-2,-2\" "
            "colorBkgnd=\"#1E1E1E\"/></root></SOUI>")));
        auto* rdp = dynamic_cast<SRdpCtrl*>(SXmlLoader::FindByNameQuiet(&session, QStringLiteral("rdp")));
        QVERIFY(rdp);
        testcommon::AcceptOnce questions;
        RecordingOwner owner;
        QTemporaryDir data;
        testcommon::WireLiveElement(*rdp, owner, 5, *server, questions, data.path());
        session.show();
        // Waits for either outcome, so a failed connection ends the wait early, then requires
        // exactly one "connected".
        QCOMPARE(rdp->Connect(0), 1);
        QTRY_VERIFY_WITH_TIMEOUT(owner.Count("connected") > 0 || owner.Count("disconnected") > 0, 30000);
        QCOMPARE(owner.Count("connected"), 1);
        QWidget* control = rdp->ControlWindow();
        QVERIFY(control);

        // The session's X server and programs may still be starting.
        std::optional<SessionDisplay> where;
        // where is assigned inside the lambda, so it holds the found display after the wait
        // succeeds.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (where = XrdpSessionDisplay(server->user.toLocal8Bit())).has_value(); }, 30000),
            "the xrdp session's display was not found");
        RemoteKeyLog remote;
        QVERIFY2(QTest::qWaitFor([&] { return remote.Open(*where); }, 20000), where->display.constData());

        QScreen* screen = QGuiApplication::primaryScreen();
        const FullScreenMonitor monitor = MonitorOf(screen);
        // The control is sized to the monitor for full screen, and the explicit size is cleared
        // after DoModal, before the failure check.
        rdp->SetExplicitSize(true, monitor.Width(), monitor.Height());
        tagServerItem record;
        record.treeItem = 5;
        record.name = QStringLiteral("xrdp");
        CFullDlg dlg(&m_main, control, record, monitor, *m_fx->App().Settings());
        SModalAnswers::Push([&](SHostWnd*) {
            KeysReachTheServer(dlg, remote);
            Leave(dlg, Way::ToolbarButton);
            return -1;
        });
        dlg.DoModal();
        rdp->SetExplicitSize(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(OtherClientCanGrabKeyboard(), 5000);

        // Back in its window the session has the focus and gets keys (Shift),
        // but Alt+Tab is the window manager's again: the window changes and
        // the server sees no Tab.
        QVERIFY(Activate(session));
        QTRY_COMPARE_WITH_TIMEOUT(ActiveWindow(), quint64(session.winId()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(session.isActiveWindow(), 5000);
        control->setFocus();
        // Drains pending events before clearing, so only keys typed from here on are checked.
        remote.Read();
        remote.presses.clear();
        QVERIFY(Keys("shift"));
        QTRY_VERIFY2_WITH_TIMEOUT(remote.Got("Shift_L"), remote.Names().constData(), 5000);
        QVERIFY(Keys("alt+Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(ActiveWindow() != quint64(session.winId()), 5000);
        // Tab is checked only after activation has moved away, so the window manager has already
        // taken the combination.
        QVERIFY2(!remote.Got("Tab"), remote.Names().constData());

        rdp->Disconnect(1);
        QTRY_VERIFY_WITH_TIMEOUT(owner.Count("disconnected") > 0, 10000);
    }

private:
    // The full-screen window is up: it gets the keys, the desktop does not.
    void InFullScreen(CFullDlg& dlg, KeyLog& view)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isActiveWindow(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Driver().HoldsKeyboard(), 5000);
        QVERIFY(!OtherClientCanGrabKeyboard());
        // Recorded so the final comparison shows none of the combinations switched windows.
        const quint64 active = ActiveWindow();

        const struct
        {
            const char* keys;
            QKeyCombination expected;
        } rows[] = {
            {"alt+Tab", QKeyCombination(Qt::AltModifier, Qt::Key_Tab)},
            {"alt+F4", QKeyCombination(Qt::AltModifier, Qt::Key_F4)},
            {"ctrl+Escape", QKeyCombination(Qt::ControlModifier, Qt::Key_Escape)},
            {"alt+shift+Tab", QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Backtab)},
        };
        for (const auto& row : rows) {
            QVERIFY(Keys(row.keys));
            QTRY_VERIFY2_WITH_TIMEOUT(view.Got(row.expected), row.keys, 5000);
        }
        // The Super key on its own.
        QVERIFY(Keys("super"));
        // Super on its own may reach Qt as Key_Super_L or as Key_Meta, so either is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(view.pressed.begin(), view.pressed.end(),
                                             [](QKeyCombination k) {
                                                 return k.key() == Qt::Key_Super_L || k.key() == Qt::Key_Meta;
                                             }),
                                 5000);
        // Nothing moved on the desktop and the window is still there.
        QCOMPARE(ActiveWindow(), active);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.isActiveWindow());
    }

    void SwitchAwayAndBack(CFullDlg& dlg, KeyLog& view)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Driver().HoldsKeyboard(), 5000);
        QVERIFY(!OtherClientCanGrabKeyboard());
        for (int round = 0; round < 2; ++round) {
            QVERIFY(Activate(m_other));
            // Order matters: the dialog loses activation first, then gives up its grab, and only
            // then can another client take the keyboard.
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isActiveWindow(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.Driver().HoldsKeyboard(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(OtherClientCanGrabKeyboard(), 5000);
            // Alt+Tab is the window manager's again while another window is active.
            view.pressed.clear();
            QVERIFY(Keys("alt+Tab"));
            QTRY_VERIFY_WITH_TIMEOUT(ActiveWindow() != quint64(m_other.winId()), 5000);
            QVERIFY(!view.Got(QKeyCombination(Qt::AltModifier, Qt::Key_Tab)));

            QVERIFY(Activate(dlg));
            QTRY_VERIFY_WITH_TIMEOUT(dlg.isActiveWindow(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(dlg.Driver().HoldsKeyboard(), 5000);
            QVERIFY(!OtherClientCanGrabKeyboard());
            QVERIFY(Keys("alt+Tab"));
            QTRY_VERIFY_WITH_TIMEOUT(view.Got(QKeyCombination(Qt::AltModifier, Qt::Key_Tab)), 5000);
            QVERIFY(dlg.isActiveWindow());
        }
    }

    void KeysReachTheServer(CFullDlg& dlg, RemoteKeyLog& remote)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Driver().HoldsKeyboard(), 10000);
        const quint64 active = ActiveWindow();
        // The server takes input once xrdp has attached the session's
        // display, a moment after the connection reports itself: Shift on
        // its own until it shows there.
        QDeadlineTimer attached(20000);
        // Shift is harmless to repeat. Each try waits 500 ms, up to 20 s in all, and the check
        // after the loop reports whatever keys did arrive.
        do {
            QVERIFY(Keys("shift"));
        } while (!QTest::qWaitFor([&] { return remote.Got("Shift_L"); }, 500) && !attached.hasExpired());
        QVERIFY2(remote.Got("Shift_L"), remote.Names().constData());
        // Cleared so the Shift presses from the attach loop cannot satisfy the checks below.
        remote.presses.clear();
        QVERIFY(Keys("alt+Tab"));
        QTRY_VERIFY2_WITH_TIMEOUT(remote.Got("Tab", kAltState), remote.Names().constData(), 10000);
        QVERIFY(Keys("alt+F4"));
        QTRY_VERIFY2_WITH_TIMEOUT(remote.Got("F4", kAltState), remote.Names().constData(), 10000);
        QVERIFY(Keys("ctrl+Escape"));
        QTRY_VERIFY2_WITH_TIMEOUT(remote.Got("Escape", kControlState), remote.Names().constData(), 10000);
        QVERIFY(Keys("super"));
        QTRY_VERIFY2_WITH_TIMEOUT(remote.Got("Super_L"), remote.Names().constData(), 10000);
        QCOMPARE(ActiveWindow(), active);
        QVERIFY(dlg.isVisible());
    }

    std::unique_ptr<UiFixture> m_fx;
    // The openbox process, terminated and waited for in cleanupTestCase.
    std::unique_ptr<QProcess> m_wm;
    MainWindowStandIn m_main;
    QWidget m_other;
};

int main(int argc, char** argv)
{
    return testcommon::RunOnPrivateDisplay<FullScreenKeyboardX11Test>(argc, argv, g_display);
}

#include "FullScreenKeyboardX11Test.moc"
