#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace rdpclient {

// Where the remote picture lies in the control's window, and how points and
// rectangles move between the two. The picture and the pointer use the same
// transform, so a click lands where the user sees it.
class ViewTransform
{
public:
    ViewTransform() = default;
    ViewTransform(QSize widget, QSize remote, bool smartSizing);

    // The picture's rectangle in widget coordinates: 1:1 at the top left,
    // or with smart sizing the largest rectangle of the remote aspect ratio
    // that fits, centred.
    QRectF Target() const { return m_target; }
    bool Scaled() const;

    // A widget point as a remote pixel, clamped onto the remote desktop.
    QPoint ToRemote(QPointF widgetPoint) const;
    // A remote rectangle as the widget rectangle that covers it.
    QRect ToWidget(const QRect& remote) const;

private:
    QSize m_remote;
    QRectF m_target;
    double m_scale = 1.0;
};

} // namespace rdpclient
