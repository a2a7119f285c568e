#include "toolkit/SHostDialog.h"

#include "toolkit/SModalAnswers.h"

#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace toolkit {

SHostDialog::~SHostDialog()
{
    if (loop_)
        loop_->quit();
}

int SHostDialog::DoModal(QWidget* parent)
{
    ended_ = false;
    code_ = IDCANCEL;
    if (!IsCreated() && !Create(parent))
        return -1;
    if (ended_)
        return code_;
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
            if (ended_)
                return;
            const int code = action(this);
            if (code >= 0 && !ended_)
                EndDialog(code);
        });
    }
    QEventLoop loop;
    loop_ = &loop;
    const QPointer<SHostDialog> alive(this);
    if (!ended_)
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return -1;
    loop_ = nullptr;
    return code_;
}

void SHostDialog::EndDialog(int code)
{
    code_ = code;
    ended_ = true;
    if (loop_)
        loop_->quit();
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
