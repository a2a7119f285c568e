#pragma once

#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

class CIniDriver;

// Asks what the close button should do (hide in the tray or exit) and
// whether to ask again; OK stores both choices in [sysexit].
class CMsgAskCloseDlg : public toolkit::SHostDialog
{
public:
    CMsgAskCloseDlg(CIniDriver& settings, const QString& prompt);

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnInit();
    void OnOk();

    CIniDriver& m_settings;
    QString m_prompt;
};
