#pragma once

#include "toolkit/SWindow.h"
#include "tray/IShellTrayListener.h"

#include <memory>
#include <QIcon>
#include <QList>

class SShellTrayMsgWnd;

namespace toolkit {
class SApplication;
}

// "shellnotifyicon": the program's icon in the notification area. It has no
// look of its own in its form; every mouse action on the icon is raised as
// on_EventTrayNotify (message 0x857, wParam the icon id, lParam the mouse message).
class SShellTray : public toolkit::SWindow, public IShellTrayListener
{
public:
    static constexpr const char* kClassName = "shellnotifyicon";
    static constexpr UINT kCallbackMessage = 0x857;
    static constexpr WPARAM kIconId = 100;
    // What the notification area's tip field holds, without its terminator.
    static constexpr int kMaxTipLength = 127;

    SShellTray();
    ~SShellTray() override;

    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void OnInitFinished() override;

    void OnTrayNotify(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTaskbarCreated() override;

    const QList<QIcon>& Icons() const { return m_icons; }
    const QString& Tip() const { return m_tip; }
    int DefaultIconIndex() const { return m_defaultIconIndex; }
    // The icon given to the notification area (valid once the element is created).
    const QIcon& ShownIcon() const { return m_shownIcon; }
    // The message window, null until the element is created.
    SShellTrayMsgWnd* MsgWnd() const { return m_msgWnd.get(); }

private:
    void LoadIcons(const QString& value);
    void SetTip(const QString& value);

    QList<QIcon> m_icons;
    QString m_tip;
    int m_defaultIconIndex = 0;
    QIcon m_shownIcon;
    std::unique_ptr<SShellTrayMsgWnd> m_msgWnd;
};

// Registers "shellnotifyicon" (extending "window") without replacing an existing
// entry; true when it was added.
bool RegisterShellTray(toolkit::SApplication& app);
