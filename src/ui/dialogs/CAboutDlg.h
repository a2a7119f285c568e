#pragma once

#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

// Names the product and shows its version; its close button ends it.
class CAboutDlg : public toolkit::SHostDialog
{
public:
    explicit CAboutDlg(const QString& versionText);

    // "当前版本：1.2.3" for the version text "1.2.3".
    static QString VersionLine(const QString& versionText);

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    QString m_versionText;
};
