#include "rdpclient/ViewTransform.h"

#include <QImage>
#include <QPainter>
#include <QSinglePointEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace rdpclient {

ViewTransform::ViewTransform(QSize widget, QSize remote, bool smartSizing, double deviceRatio)
    : m_remote(remote), m_deviceRatio(deviceRatio > 0 ? deviceRatio : 1.0)
{
    if (remote.isEmpty()) {
        return;
    }
    const double deviceWidth = widget.width() * m_deviceRatio;
    const double deviceHeight = widget.height() * m_deviceRatio;
    // A desktop of the area's device pixels, as rounded to whole (and even)
    // sizes, is within two pixels of the area: it is drawn 1:1 all the same.
    const bool fitsDevice =
        std::abs(remote.width() - deviceWidth) < 2.0 && std::abs(remote.height() - deviceHeight) < 2.0;
    if (!smartSizing || widget.isEmpty() || fitsDevice) {
        m_scale = 1.0 / m_deviceRatio;
        double left = 0;
        double top = 0;
        if (smartSizing && !widget.isEmpty()) {
            // Centred, on whole device pixels.
            left = std::max(0.0, std::floor((deviceWidth - remote.width()) / 2.0)) / m_deviceRatio;
            top = std::max(0.0, std::floor((deviceHeight - remote.height()) / 2.0)) / m_deviceRatio;
        }
        m_target = QRectF(left, top, remote.width() * m_scale, remote.height() * m_scale);
        return;
    }
    m_scale = std::min(double(widget.width()) / remote.width(), double(widget.height()) / remote.height());
    const double w = remote.width() * m_scale;
    const double h = remote.height() * m_scale;
    m_target = QRectF((widget.width() - w) / 2.0, (widget.height() - h) / 2.0, w, h);
}

bool ViewTransform::Scaled() const
{
    return std::abs(m_scale * m_deviceRatio - 1.0) > 1e-9;
}

QPoint ViewTransform::ToRemote(QPointF p) const
{
    if (m_remote.isEmpty()) {
        return {};
    }
    const int x = int(std::floor((p.x() - m_target.x()) / m_scale));
    const int y = int(std::floor((p.y() - m_target.y()) / m_scale));
    return {std::clamp(x, 0, m_remote.width() - 1), std::clamp(y, 0, m_remote.height() - 1)};
}

QRect ViewTransform::ToWidget(const QRect& r) const
{
    if (m_remote.isEmpty() || r.isEmpty()) {
        return {};
    }
    const double left = m_target.x() + r.x() * m_scale;
    const double top = m_target.y() + r.y() * m_scale;
    const double right = m_target.x() + (r.x() + r.width()) * m_scale;
    const double bottom = m_target.y() + (r.y() + r.height()) * m_scale;
    // One extra pixel each side: smooth scaling blends neighbours in.
    const int pad = Scaled() ? 1 : 0;
    return QRect(QPoint(int(std::floor(left)) - pad, int(std::floor(top)) - pad),
                 QPoint(int(std::ceil(right)) + pad - 1, int(std::ceil(bottom)) + pad - 1));
}

QPointF PointerPosition(const QWidget& widget, const QSinglePointEvent& event)
{
    const QPointF exact = event.globalPosition() - widget.mapToGlobal(QPointF(0, 0));
    // A synthesized event may carry no screen position: the local one counts
    // unless both are within the same rounding.
    const QPointF off = exact - event.position();
    return std::abs(off.x()) < 1.0 && std::abs(off.y()) < 1.0 ? exact : event.position();
}

void DrawPicture(QPainter& painter, const ViewTransform& transform, const QImage& picture)
{
    if (transform.Scaled()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(transform.Target(), picture);
        return;
    }
    // In device pixels: a copy, pixel for pixel, at a whole device pixel. A
    // target in widget pixels would be resampled at 125 % or 150 %.
    const double ratio = transform.DeviceRatio();
    const QPointF corner = transform.Target().topLeft() * ratio;
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio), true);
    painter.drawImage(QPointF(std::round(corner.x()), std::round(corner.y())), picture);
    painter.restore();
}

} // namespace rdpclient
