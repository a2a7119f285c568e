/*
 * Sizes a plain container from its layout and skin, and turns mouse input on a caption into
 * moving, maximising or restoring the host window.
 */
#include "toolkit/SWindow.h"

#include "toolkit/SHostWnd.h"
#include "toolkit/SSkin.h"

#include <QMouseEvent>

namespace toolkit {

SWindow::SWindow()
{
    ChildLayout();
}

QSize SWindow::sizeHint() const
{
    // With an empty layout and margins of 4 on every side the hint is 8x8, and a 32x20 skin then
    // raises it to 32x20; the skin counts only while the layout holds nothing.
    QSize hint = layout() ? layout()->sizeHint() : QSize(0, 0);
    const QMargins m = contentsMargins();
    hint += QSize(m.left() + m.right(), m.top() + m.bottom());
    if (Skin() && layout() && layout()->count() == 0)
        hint = hint.expandedTo(Skin()->GetSkinSize());
    return hint;
}

void SCaption::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (SHostWnd* host = GetHostWnd()) {
            // A drag begins only when there is a host window; m_pressed then sends later moves and
            // the release to that host.
            m_pressed = true;
            host->BeginCaptionDrag(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    SWindow::mousePressEvent(event);
}

void SCaption::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed) {
        if (SHostWnd* host = GetHostWnd())
            host->ContinueCaptionDrag(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    SWindow::mouseMoveEvent(event);
}

void SCaption::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (SHostWnd* host = GetHostWnd())
            host->EndCaptionDrag();
        event->accept();
        return;
    }
    SWindow::mouseReleaseEvent(event);
}

void SCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    SHostWnd* host = GetHostWnd();
    // Only resizable hosts react: a maximised one is restored, any other is maximised, through a
    // system command.
    if (host && host->IsResizable() && event->button() == Qt::LeftButton) {
        host->SendMessage(WM_SYSCOMMAND, host->isMaximized() ? SC_RESTORE : SC_MAXIMIZE);
        event->accept();
        return;
    }
    SWindow::mouseDoubleClickEvent(event);
}

} // namespace toolkit
