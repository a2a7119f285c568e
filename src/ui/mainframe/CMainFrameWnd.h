#pragma once

#include "mainframe/CMainFrameDriver.h"
#include "toolkit/SHostWnd.h"

#include <functional>
#include <memory>

class CTreeServerDlg;

// The main window: title-bar buttons, compact mode, the immersive layout of
// a maximized compact window, saving the window state, the close behaviour,
// the tray icon's notifications, and the routing of messages and element
// events to its driver.
class CMainFrameWnd : public toolkit::SHostWnd, public CMainFrameDriver
{
public:
    explicit CMainFrameWnd(MainFrameContext context);
    ~CMainFrameWnd() override;

    // Restores (from minimised), shows (from the tray) and raises the window.
    void BringForward();
    // The mouse message of the tray icon (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN).
    void OnTrayNotify(UINT message);
    void SetImmersiveLayout(bool on, bool fit);
    void SaveWindowState();
    bool IsCompact() const;
    bool IsImmersive() const { return m_immersive; }
    // How the message loop is ended (close with exit, tray exits); the
    // application installs it. Without it the window only records the request.
    void SetMessageLoopEnd(std::function<void()> end) { m_endLoop = std::move(end); }
    bool MessageLoopEndRequested() const { return m_loopEndRequested; }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnInit();
    void Subscribe();
    void OnSize(WPARAM kind, LPARAM lParam);
    void OnClose();
    void OnCommand(WPARAM wParam);
    void OnCompactToggled();
    void BringToFront();
    void EndMessageLoop();
    void ShowPart(const char* name, bool show);

    WPARAM m_lastSizeKind = toolkit::SIZE_RESTORED;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    bool m_immersive = false;
    bool m_loopEndRequested = false;
    std::function<void()> m_endLoop;
    // The pop-up server list: a Qt child of this window, deleted before the
    // driver it calls.
    std::unique_ptr<CTreeServerDlg> m_serverListWnd;
};
