// The tray icon on a desktop whose notification area speaks StatusNotifierItem
// over D-Bus (KDE Plasma, GNOME's AppIndicator extension, waybar). Debian has
// no such host that runs without a desktop, so a stand-in StatusNotifierWatcher
// on a private session bus takes the icon, and the test activates it the way
// those hosts do: one Activate call, never a double click.
#include "common/QTestMain.h"
#include "mainframe/CMainFrameWnd.h"
#include "mainframe/UiFixture.h"
#include "tray/SShellTrayMsgWnd.h"
#include "X11Session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSystemTrayIcon>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace toolkit;

// The watcher side of the protocol, as much of it as Qt's icon uses.
class WatcherStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

public:
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList Items() const { return m_items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) { m_items << service; }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

namespace {

PrivateDisplay* g_display = nullptr;
QByteArray g_busPid;

// What the host does on a click: Activate on the item's object.
void Activate(const QString& service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.kde.StatusNotifierItem"),
                                                       QStringLiteral("Activate"));
    call << 10 << 10;
    QDBusConnection::sessionBus().asyncCall(call);
}

bool HiddenOrMinimised(QWidget& w)
{
    return !w.isVisible() || w.isMinimized();
}

} // namespace

class TraySniX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!g_display || g_display->Name().isEmpty())
            QSKIP("no X display for live tests (scripts/test starts one)");
        if (g_busPid.isEmpty())
            QSKIP("dbus-daemon is needed for a private session bus");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                       QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        QVERIFY(SShellTrayMsgWnd::StatusNotifierHostPresent());
    }

    void oneClickBringsTheHiddenWindowBack()
    {
        UiFixture fx;
        fx.Settings("[syset]\nismax=0\n[sysexit]\nisask=0\ntype=0\n");
        CMainFrameWnd wnd(fx.Start().MainFrameParts());
        QVERIFY(wnd.Create());
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        // Qt hands the icon to the watcher.
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher.Items().isEmpty(), 20000);
        const QString item = m_watcher.Items().constLast();

        wnd.SendMessage(WM_CLOSE);
        QTRY_VERIFY(HiddenOrMinimised(wnd));
        Activate(item);
        QTRY_VERIFY_WITH_TIMEOUT(wnd.isVisible() && !wnd.isMinimized(), 10000);

        // On a shown window the click only brings it forward.
        Activate(item);
        QTRY_VERIFY(wnd.isVisible() && !wnd.isMinimized());
    }

private:
    WatcherStandIn m_watcher;
};

int main(int argc, char** argv)
{
    // A session bus of its own, before Qt looks for one.
    const int rc = testcommon::RunOnPrivateDisplay<TraySniX11Test>(argc, argv, g_display, [] {
        if (FILE* bus =
                ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r")) {
            char address[512] = {};
            char pid[32] = {};
            if (std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus)) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
                g_busPid = QByteArray(pid).trimmed();
            }
            ::pclose(bus);
        }
    });
    if (!g_busPid.isEmpty())
        ::kill(g_busPid.toInt(), SIGTERM);
    return rc;
}

#include "TraySniX11Test.moc"
