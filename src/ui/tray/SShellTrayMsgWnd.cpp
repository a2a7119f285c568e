/*
 * Wraps Qt's QSystemTrayIcon as the tray icon's message window. Add sets icon and tip and shows
 * the icon, hiding it first if already shown so the host receives it anew. Each Add also records
 * whether a StatusNotifierItem host is on the session bus. Activations are turned into mouse
 * messages, with that flag choosing how a single click is reported, and passed to the listener
 * together with the tray's callback message and icon id. Delete does nothing when the icon is not
 * added, so the destructor's call after an explicit Delete has no effect.
 */
#include "tray/SShellTrayMsgWnd.h"

#include "tray/SShellTray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
constexpr UINT kMiddleButtonDown = 0x0207; // WM_MBUTTONDOWN
} // namespace

SShellTrayMsgWnd::SShellTrayMsgWnd(IShellTrayListener& listener) : m_listener(listener)
{
    setObjectName(QStringLiteral("shell_nofity_msg_windows"));
    connect(&m_tray, &QSystemTrayIcon::activated, this, &SShellTrayMsgWnd::OnActivated);
}

SShellTrayMsgWnd::~SShellTrayMsgWnd()
{
    Delete();
}

void SShellTrayMsgWnd::Add(const QIcon& icon, const QString& tip)
{
    m_tray.setIcon(icon);
    m_tray.setToolTip(tip);
    // The host is checked again on every Add, so a host that appears or leaves between adds is
    // noticed.
    m_statusNotifierHost = StatusNotifierHostPresent();
    // Showing again hands the icon to the tray host anew.
    if (m_added)
        m_tray.hide();
    m_tray.show();
    m_added = true;
}

void SShellTrayMsgWnd::ModifyTip(const QString& tip)
{
    m_tray.setToolTip(tip);
}

void SShellTrayMsgWnd::Delete()
{
    if (!m_added)
        return;
    m_tray.hide();
    m_added = false;
}

bool SShellTrayMsgWnd::StatusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // No connected session bus, no bus interface or no registered watcher all count as no host.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Reads the watcher's IsStatusNotifierHostRegistered property through the standard
    // Properties.Get call.
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asked while the main window starts: a watcher that hangs must not hold it.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    // An error, a timeout or an empty reply counts as no host; the value arrives wrapped in a
    // D-Bus variant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

UINT SShellTrayMsgWnd::MouseMessage(QSystemTrayIcon::ActivationReason reason, bool hostWithoutDoubleClick)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A single click reaches the listener as WM_LBUTTONUP when a StatusNotifierItem host was
        // seen at Add, and as WM_LBUTTONDOWN otherwise.
        return hostWithoutDoubleClick ? toolkit::WM_LBUTTONUP : toolkit::WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return toolkit::WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return toolkit::WM_RBUTTONDOWN;
    case QSystemTrayIcon::MiddleClick:
        return kMiddleButtonDown;
    // Unknown activations map to 0, which OnActivated drops.
    case QSystemTrayIcon::Unknown:
        break;
    }
    return 0;
}

void SShellTrayMsgWnd::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Every message goes out with the element's own callback message and icon id, whatever the
    // activation.
    if (const UINT mouse = MouseMessage(reason, m_statusNotifierHost); mouse != 0)
        m_listener.OnTrayNotify(SShellTray::kCallbackMessage, SShellTray::kIconId,
                                static_cast<LPARAM>(mouse));
}
