/*
 * A modal prompt that collects one password. On dialog init it fills the prompt text, focuses the
 * edit and wires the buttons. Save copies the edit's text into m_password and ends with IDOK only
 * when that text is not empty; cancel and close end with IDCLOSE and leave m_password as it was.
 */
#include "dialogs/CTeamPasswordDlg.h"

#include "dialogs/CToastWnd.h"
#include "toolkit/SElement.h"

using namespace toolkit;

CTeamPasswordDlg::CTeamPasswordDlg(const QString& sourceName, const QString& user)
    : SHostDialog(QStringLiteral("LAYOUT:XML_TEAMPASSWORDDLG")),
      m_prompt(QStringLiteral("连接“%1”，数据库用户 %2").arg(sourceName, user))
{}

bool CTeamPasswordDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG: {
        if (SElement* prompt = FindChildByName(QStringLiteral("text_teamprompt")))
            prompt->SetWindowText(m_prompt);
        SElement* edit = FindChildByName(QStringLiteral("edit_teampassword"));
        if (edit)
            edit->Widget()->setFocus();
        // The edit pointer is captured once at init. When the form has no such edit, the password
        // read here is always empty, so save only shows the toast and never ends the dialog.
        SubscribeEvent(QStringLiteral("but_save"), evt::kCommand, [this, edit](SEvent&) {
            m_password = edit ? edit->GetWindowText() : QString();
            if (m_password.isEmpty()) {
                CToastWnd::ShowToast(this, QStringLiteral("请输入密码！"));
                return;
            }
            EndDialog(IDOK);
        });
        for (const char* name : {"but_cancel", "btn_close"})
            SubscribeEvent(QLatin1String(name), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
        result = 1;
        return true;
    }
    // WM_CLOSE is reported as handled, so the subscribed buttons' EndDialog calls decide how the
    // dialog ends.
    case WM_CLOSE:
        result = 0;
        return true;
    default:
        return false;
    }
}
