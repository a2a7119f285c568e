/*
 * Runs the about dialog from its XML layout. On WM_INITDIALOG it writes the version line into
 * text_version, if that element exists, and makes btn_close end the dialog with IDCLOSE; other
 * messages go to the base class.
 */
#include "dialogs/CAboutDlg.h"

#include "toolkit/SElement.h"

using namespace toolkit;

CAboutDlg::CAboutDlg(const QString& versionText)
    : SHostDialog(QStringLiteral("LAYOUT:XML_ABOUTDLG")), m_versionText(versionText)
{}

QString CAboutDlg::VersionLine(const QString& versionText)
{
    return QStringLiteral("当前版本：") + versionText;
}

bool CAboutDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    if (msg != WM_INITDIALOG)
        return false;
    if (SElement* version = FindChildByName(QStringLiteral("text_version")))
        version->SetWindowText(VersionLine(m_versionText));
    SubscribeEvent(QStringLiteral("btn_close"), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
    result = 1;
    return true;
}
