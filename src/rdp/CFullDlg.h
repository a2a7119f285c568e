#pragma once

#include "rdp/CFullDriver.h"
#include "rdp/CToolbarWnd.h"
#include "rdp/FullScreenMonitor.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

#include <QPointer>

class CIniDriver;

// The borderless window that shows one session on a whole monitor, with the
// toolbar on the monitor's top edge. It borrows the session's control window
// and gives it back to its tab however it ends; a close request (Alt+F4) is
// ignored: only the toolbar's button, the main window or its destruction end it.
class CFullDlg : public toolkit::SHostDialog
{
public:
    // settings: where the toolbar's place ([fullset]) is read and kept.
    CFullDlg(toolkit::SHostWnd* mainWnd, QWidget* controlWnd, const tagServerItem& record,
             const FullScreenMonitor& monitor, CIniDriver& settings);
    ~CFullDlg() override;

    // Runs modally over parent (the main window when null) until full screen
    // ends; the control window is back in its parent when this returns.
    int DoModal(QWidget* parent = nullptr);

    const CFullDriver& Driver() const { return m_driver; }
    CToolbarWnd* Toolbar() const { return m_driver.Toolbar(); }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<toolkit::SHostWnd> m_mainWnd;
    CFullDriver m_driver;
};
