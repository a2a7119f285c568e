#pragma once

#include "tray/IShellTrayListener.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

// The icon in the notification area and the receiver of its notifications:
// Qt's tray icon, whose activations are passed on as the mouse messages the
// program reacts to. Qt gives the icon back to a tray host that restarts.
class SShellTrayMsgWnd : public QObject
{
    Q_OBJECT

public:
    explicit SShellTrayMsgWnd(IShellTrayListener& listener);
    ~SShellTrayMsgWnd() override;

    // Puts the icon with its tip into the notification area (NIM_ADD).
    void Add(const QIcon& icon, const QString& tip);
    // Changes the tip of an icon already added (NIM_MODIFY).
    void ModifyTip(const QString& tip);
    // Takes the icon out of the notification area (NIM_DELETE).
    void Delete();
    bool IsAdded() const { return m_added; }

    QSystemTrayIcon& TrayIcon() { return m_tray; }
    // The mouse message an activation of the icon stands for (0: none). A
    // host that reports no double clicks (a StatusNotifierItem host: KDE
    // Plasma, GNOME's AppIndicator extension, waybar) sends its click as
    // WM_LBUTTONUP, so that the click can do what a double click does.
    static UINT MouseMessage(QSystemTrayIcon::ActivationReason reason, bool hostWithoutDoubleClick = false);
    // Whether a StatusNotifierItem host is registered on the session bus: Qt
    // then hands the icon to it instead of an XEmbed notification area.
    static bool StatusNotifierHostPresent();

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    IShellTrayListener& m_listener;
    QSystemTrayIcon m_tray;
    bool m_added = false;
    bool m_statusNotifierHost = false;
};
