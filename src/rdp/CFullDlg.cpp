#include "rdp/CFullDlg.h"

#include "common/ProgramTypes.h"
#include "rdp/CToolbarWnd.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QShowEvent>

using namespace toolkit;

CFullDlg::CFullDlg(SHostWnd* mainWnd, QWidget* controlWnd, const tagServerItem& record,
                   const FullScreenMonitor& monitor, CIniDriver& settings)
    : SHostDialog(QStringLiteral("LAYOUT:XML_FULLDLG")), m_mainWnd(mainWnd),
      m_driver(mainWnd ? mainWnd->GetHwnd() : 0, controlWnd, record, monitor, settings)
{}

CFullDlg::~CFullDlg()
{
    // Here, not in the base: the driver must see WM_DESTROY to give the
    // control window back and tell the main window.
    DestroyWindow();
}

int CFullDlg::DoModal(QWidget* parent)
{
    return SHostDialog::DoModal(parent ? parent : m_mainWnd.data());
}

bool CFullDlg::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        m_driver.OnInit(this);
        result = 1;
        return true;
    case msg::UM_FULLSCREEN:
        result = m_driver.OnFullScreenMessage(wParam, lParam);
        return true;
    case WM_CLOSE:
        // Full screen ends through the toolbar or the main window only.
        result = 0;
        return true;
    case WM_DESTROY:
        m_driver.OnDestroy();
        // Destroyed without EndDialog (by its owner): the modal call returns too.
        if (m_loop)
            m_loop->quit();
        result = 0;
        return true;
    default:
        return false;
    }
}

void CFullDlg::showEvent(QShowEvent* event)
{
    // The dialog machinery centres a window before showing it; this one
    // covers its monitor.
    setGeometry(m_driver.MonitorRect());
    SHostDialog::showEvent(event);
    if (!event->spontaneous()) {
        // Once this window is on screen, so that the bar stays above it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (IsCreated())
                    m_driver.OnShown();
            },
            Qt::QueuedConnection);
    }
}
