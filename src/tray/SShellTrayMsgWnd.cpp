/*
 * Wraps a QSystemTrayIcon for SShellTray. Add, ModifyTip and Delete show the icon, change its tip
 * and hide it, with added_ tracking whether it is shown. Qt activations become mouse message
 * numbers, which go to the listener together with the tray's callback message and icon id. The
 * constructor connects the signal, and the destructor hides a shown icon.
 */
#include "tray/SShellTrayMsgWnd.h"

#include "tray/SShellTray.h"

namespace {
constexpr UINT kMiddleButtonDown = 0x0207; // WM_MBUTTONDOWN
} // namespace

SShellTrayMsgWnd::SShellTrayMsgWnd(IShellTrayListener& listener) : listener_(listener)
{
    setObjectName(QStringLiteral("shell_nofity_msg_windows"));
    connect(&tray_, &QSystemTrayIcon::activated, this, &SShellTrayMsgWnd::OnActivated);
}

SShellTrayMsgWnd::~SShellTrayMsgWnd()
{
    Delete();
}

void SShellTrayMsgWnd::Add(const QIcon& icon, const QString& tip)
{
    tray_.setIcon(icon);
    tray_.setToolTip(tip);
    // Showing again hands the icon to the tray host anew.
    if (added_)
        tray_.hide();
    tray_.show();
    added_ = true;
}

void SShellTrayMsgWnd::ModifyTip(const QString& tip)
{
    tray_.setToolTip(tip);
}

void SShellTrayMsgWnd::Delete()
{
    // A second call does nothing, as when ~SShellTray calls Delete and this destructor calls it
    // again.
    if (!added_)
        return;
    tray_.hide();
    added_ = false;
}

UINT SShellTrayMsgWnd::MouseMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return toolkit::WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return toolkit::WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return toolkit::WM_RBUTTONDOWN;
    case QSystemTrayIcon::MiddleClick:
        return kMiddleButtonDown;
    case QSystemTrayIcon::Unknown:
        break;
    }
    // Unknown activations map to 0, which OnActivated drops.
    return 0;
}

void SShellTrayMsgWnd::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (const UINT mouse = MouseMessage(reason); mouse != 0)
        listener_.OnTrayNotify(SShellTray::kCallbackMessage, SShellTray::kIconId, static_cast<LPARAM>(mouse));
}
