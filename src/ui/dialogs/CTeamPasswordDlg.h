#pragma once

#include "toolkit/SHostDialog.h"

#include <QString>

// Asks for the database password of a team source before connecting. Ends
// with IDOK once a password was typed, IDCLOSE from cancel and close.
class CTeamPasswordDlg : public toolkit::SHostDialog
{
public:
    CTeamPasswordDlg(const QString& sourceName, const QString& user);

    const QString& Password() const { return m_password; }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    QString m_prompt;
    QString m_password;
};
