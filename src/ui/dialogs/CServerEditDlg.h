#pragma once

#include "dialogs/CServerEditDriver.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

// The server dialog: ends with IDOK (1) once the server is stored, IDCLOSE (8)
// from its cancel and close buttons; the window's own close request is ignored.
class CServerEditDlg : public toolkit::SHostDialog
{
public:
    CServerEditDlg(CIniDriver& settings, IServerStore& db, const GroupTable& groups, HTreeItem targetItem,
                   int origin = CServerEditDriver::FromMainTree);

    CServerEditDriver& Driver() { return m_driver; }
    tagServerItem& Record() { return m_driver.Record(); }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    CServerEditDriver m_driver;
};
