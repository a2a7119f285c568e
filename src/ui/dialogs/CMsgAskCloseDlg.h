#pragma once

#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

class CIniDriver;

// Asks what the close button should do (hide in the tray or exit) and
// whether to ask again; OK stores both choices in [sysexit]. On a desktop
// without a notification area "hide" minimises to the taskbar, and the
// choice says so.
class CMsgAskCloseDlg : public toolkit::SHostDialog
{
public:
    CMsgAskCloseDlg(CIniDriver& settings, const QString& prompt, bool trayAvailable = true);

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnInit();
    void OnOk();

    CIniDriver& m_settings;
    QString m_prompt;
    bool m_trayAvailable;
};
