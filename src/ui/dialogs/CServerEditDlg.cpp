/*
 * Hosts the server form and forwards its events to CServerEditDriver. On WM_INITDIALOG the driver
 * binds to the form. Then the save, cancel and close buttons, the resolution combo, and the hover
 * and leave of each explanation icon are subscribed; a successful Save ends with IDOK. WM_DESTROY
 * hides any explanation tip and returns false, so the base class still handles the destruction.
 */
#include "dialogs/CServerEditDlg.h"

#include "dialogs/CToolTipDlg.h"

using namespace toolkit;

CServerEditDlg::CServerEditDlg(CIniDriver& settings, IServerStore& db, const GroupTable& groups,
                               HTreeItem targetItem, int origin)
    : SHostDialog(QStringLiteral("LAYOUT:XML_SERVERDLG")), m_driver(settings, db, groups, targetItem, origin)
{}

bool CServerEditDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        m_driver.Bind(this);
        SubscribeEvent(QStringLiteral("but_save"), evt::kCommand, [this](SEvent&) {
            if (m_driver.Save())
                EndDialog(IDOK);
        });
        for (const char* name : {"but_cancel", "btn_close"})
            SubscribeEvent(QLatin1String(name), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
        SubscribeEvent(QStringLiteral("cbx_serversize"), evt::kComboSelChange,
                       [this](SEvent& e) { m_driver.OnResolutionChanged(e.index); });
        for (const QString& icon : CServerEditDriver::IconNames()) {
            // icon is captured by copy because the lambdas run long after this loop over a
            // temporary list has ended.
            SubscribeEvent(icon, evt::kMouseHover, [this, icon](SEvent&) { m_driver.OnIconHover(icon); });
            SubscribeEvent(icon, evt::kMouseLeave, [this](SEvent&) { m_driver.OnIconLeave(); });
        }
        result = 1;
        return true;
    case WM_CLOSE:
        // Only the buttons end this dialog.
        result = 0;
        return true;
    case WM_DESTROY:
        // An explanation must not outlive the dialog it explains.
        CToolTipDlg::HideTip();
        return false;
    default:
        return false;
    }
}
