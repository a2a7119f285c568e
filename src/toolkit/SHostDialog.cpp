#include "toolkit/SHostDialog.h"

#include "toolkit/SModalAnswers.h"

#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace toolkit {

SHostDialog::~SHostDialog()
{
    if (m_loop)
        m_loop->quit();
}

int SHostDialog::DoModal(QWidget* parent)
{
    m_ended = false;
    m_code = IDCANCEL;
    if (!IsCreated() && !Create(parent))
        return -1;
    if (m_ended)
        return m_code;
    // Modal to the window it belongs to, as owned dialogs are: other
    // top-level windows, the tray icon and its menu among them, keep working.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Centred on the window it belongs to, or on the screen.
    const QRect over = parent ? parent->window()->frameGeometry()
                              : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(over.center());
    move(frame.topLeft());
    show();
    raise();
    activateWindow();
    if (auto answer = SModalAnswers::Take()) {
        QTimer::singleShot(0, this, [this, action = std::move(*answer)] {
            if (m_ended)
                return;
            const int code = action(this);
            if (code >= 0 && !m_ended)
                EndDialog(code);
        });
    }
    QEventLoop loop;
    m_loop = &loop;
    const QPointer<SHostDialog> alive(this);
    if (!m_ended)
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return -1;
    m_loop = nullptr;
    return m_code;
}

void SHostDialog::EndDialog(int code)
{
    m_code = code;
    m_ended = true;
    if (m_loop)
        m_loop->quit();
    DestroyWindow();
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) {
        EndDialog(IDCLOSE);
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wParam, lParam);
}

} // namespace toolkit
