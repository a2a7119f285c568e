#pragma once

#include "rdpclient/ViewTransform.h"

#include <QWidget>

#include <cstdint>
#include <set>

namespace rdpclient {

class CRdpSession;

// The control's own window: paints the session's frame and sends keyboard,
// mouse and wheel input to it. UI thread only. It can be moved into another
// window (full screen) and back like any widget.
class CRdpView : public QWidget
{
    Q_OBJECT
public:
    explicit CRdpView(QWidget* parent = nullptr);

    void SetSession(CRdpSession* session);
    void SetSmartSizing(bool on);
    // The session reported changed pixels or a new desktop size.
    void FrameChanged();
    void DesktopResized();

    ViewTransform Transform() const;
    // No local input method composes over the session: text is typed with
    // the remote side's own input methods, so every key goes there as it is.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SendKey(QKeyEvent* event, bool down);
    void SendButton(QMouseEvent* event, bool down);
    // Lets go on the server of every key this view pressed there: the
    // releases go to whichever window has the keyboard now.
    void ReleaseHeldKeys();

    CRdpSession* m_session = nullptr;
    bool m_smartSizing = false;
    QSize m_remote;
    std::set<uint32_t> m_held; // scan codes down on the server
};

} // namespace rdpclient
