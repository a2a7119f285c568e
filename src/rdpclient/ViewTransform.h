#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

class QImage;
class QPainter;
class QSinglePointEvent;
class QWidget;

namespace rdpclient {

// Where the remote picture lies in the control's window, and how points and
// rectangles move between the two. The picture and the pointer use the same
// transform, so a click lands where the user sees it.
class ViewTransform
{
public:
    ViewTransform() = default;
    // `deviceRatio`: device pixels per widget pixel (2 on a HiDPI screen
    // scaled 2×); a remote pixel is one device pixel unless smart sizing
    // scales the picture.
    ViewTransform(QSize widget, QSize remote, bool smartSizing, double deviceRatio = 1.0);

    // The picture's rectangle in widget coordinates: 1:1 in device pixels at
    // the top left, or with smart sizing the largest rectangle of the remote
    // aspect ratio that fits, centred.
    QRectF Target() const { return m_target; }
    // Whether the picture is drawn other than one remote pixel per device pixel.
    bool Scaled() const;

    // A widget point as a remote pixel, clamped onto the remote desktop.
    QPoint ToRemote(QPointF widgetPoint) const;
    // A remote rectangle as the widget rectangle that covers it.
    QRect ToWidget(const QRect& remote) const;
    double DeviceRatio() const { return m_deviceRatio; }

private:
    QSize m_remote;
    QRectF m_target;
    double m_scale = 1.0; // widget pixels per remote pixel
    double m_deviceRatio = 1.0;
};

// The pointer's position in the widget, with the fraction of a widget
// pixel a HiDPI screen has (on a screen scaled 2× a widget pixel is two
// remote pixels). The event's own local position is whole widget pixels:
// the window rounds it before it reaches the widget.
QPointF PointerPosition(const QWidget& widget, const QSinglePointEvent& event);

// Draws the remote picture where the transform puts it, with a painter on
// the control's window (in widget coordinates).
void DrawPicture(QPainter& painter, const ViewTransform& transform, const QImage& picture);

} // namespace rdpclient
