#include "rdpclient/CRdpView.h"

#include "rdpclient/CRdpSession.h"
#include "rdpclient/KeyboardLayout.h"
#include "rdpclient/LockKeys.h"

#include <freerdp/input.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>

namespace rdpclient {

CRdpView::CRdpView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void CRdpView::SetSession(CRdpSession* session)
{
    if (session != m_session) {
        m_held.clear();
    }
    m_session = session;
    m_remote = session ? session->DesktopSize() : QSize();
    update();
}

void CRdpView::SetSmartSizing(bool on)
{
    if (m_smartSizing != on) {
        m_smartSizing = on;
        update();
    }
}

QVariant CRdpView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return false;
    return QWidget::inputMethodQuery(query);
}

ViewTransform CRdpView::Transform() const
{
    return ViewTransform(size(), m_remote, m_smartSizing, devicePixelRatioF());
}

void CRdpView::FrameChanged()
{
    if (!m_session) {
        return;
    }
    const QSize remote = m_session->DesktopSize();
    const QRegion dirty = m_session->TakeDirtyRegion();
    if (remote != m_remote) {
        m_remote = remote;
        update();
        return;
    }
    const ViewTransform transform = Transform();
    for (const QRect& r : dirty) {
        update(transform.ToWidget(r));
    }
}

void CRdpView::DesktopResized()
{
    m_remote = m_session ? m_session->DesktopSize() : QSize();
    update();
}

void CRdpView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const ViewTransform transform = Transform();
    const QRectF target = transform.Target();
    // Around the picture: the dark background of the session page.
    QRegion outside = QRegion(rect()) - target.toAlignedRect();
    for (const QRect& r : outside & event->region()) {
        painter.fillRect(r, QColor(0x1E, 0x1E, 0x1E));
    }
    if (!m_session || target.isEmpty()) {
        return;
    }
    painter.setClipRegion(event->region());
    m_session->WithFrame([&](const QImage& frame) {
        if (frame.size() == m_remote) {
            DrawPicture(painter, transform, frame);
        } else {
            painter.fillRect(target, Qt::black); // a resize is on its way
        }
    });
}

bool CRdpView::event(QEvent* event)
{
    // Every key belongs to the remote desktop while the view has the focus,
    // including the ones the window would take as shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void CRdpView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (!m_session) {
        return;
    }
    // Lock keys may have changed while another window had the keyboard.
    if (const std::optional<uint16_t> locks = LocalLockStates()) {
        m_session->SendFocusIn(*locks);
    }
}

void CRdpView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Alt+Tab to another window would otherwise leave Alt down there.
    ReleaseHeldKeys();
}

void CRdpView::ReleaseHeldKeys()
{
    if (m_session) {
        for (const uint32_t scanCode : m_held) {
            m_session->SendKey(false, scanCode);
        }
    }
    m_held.clear();
}

bool CRdpView::focusNextPrevChild(bool)
{
    return false; // Tab goes to the remote side
}

void CRdpView::SendKey(QKeyEvent* event, bool down)
{
    if (!m_session || (!down && event->isAutoRepeat())) {
        return;
    }
    const uint32_t scanCode = ScanCodeOfX11Key(event->nativeScanCode());
    if (scanCode == 0) {
        return;
    }
    if (down) {
        m_held.insert(scanCode);
    } else {
        m_held.erase(scanCode);
    }
    m_session->SendKey(down, scanCode);
}

void CRdpView::keyPressEvent(QKeyEvent* event)
{
    SendKey(event, true);
}

void CRdpView::keyReleaseEvent(QKeyEvent* event)
{
    SendKey(event, false);
}

void CRdpView::SendButton(QMouseEvent* event, bool down)
{
    if (!m_session) {
        return;
    }
    uint16_t flags = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        flags = PTR_FLAGS_BUTTON1;
        break;
    case Qt::RightButton:
        flags = PTR_FLAGS_BUTTON2;
        break;
    case Qt::MiddleButton:
        flags = PTR_FLAGS_BUTTON3;
        break;
    default:
        return;
    }
    if (down) {
        flags |= PTR_FLAGS_DOWN;
    }
    m_session->SendMouse(flags, Transform().ToRemote(PointerPosition(*this, *event)));
}

void CRdpView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    SendButton(event, true);
}

void CRdpView::mouseReleaseEvent(QMouseEvent* event)
{
    SendButton(event, false);
}

void CRdpView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_session) {
        m_session->SendMouse(PTR_FLAGS_MOVE, Transform().ToRemote(PointerPosition(*this, *event)));
    }
}

void CRdpView::wheelEvent(QWheelEvent* event)
{
    if (!m_session) {
        return;
    }
    const QPoint at = Transform().ToRemote(PointerPosition(*this, *event));
    const auto send = [&](int delta, uint16_t wheelFlag) {
        if (delta == 0) {
            return;
        }
        // The protocol carries 9 bits: a magnitude and a sign flag.
        const int magnitude = std::min(std::abs(delta), 0xFF);
        uint16_t flags = wheelFlag;
        if (delta < 0) {
            flags |= PTR_FLAGS_WHEEL_NEGATIVE | uint16_t((0x100 - magnitude) & 0xFF);
        } else {
            flags |= uint16_t(magnitude);
        }
        m_session->SendMouse(flags, at);
    };
    send(event->angleDelta().y(), PTR_FLAGS_WHEEL);
    send(-event->angleDelta().x(), PTR_FLAGS_HWHEEL); // Qt counts left as positive
    event->accept();
}

} // namespace rdpclient
