/*
 * Implements a scroll bar skin drawn from two images set through the srcVert and srcHorz
 * attributes. Part rectangles are cut from the images in logical pixels. Vertical images hold a
 * column per state and horizontal ones a row, with the thumb in the first half of each and the
 * rail in the second. DrawPart unpacks part, state and orientation from one packed word, finds the
 * rectangle and draws it as a nine-grid. ScaleInto lets the base scale its own settings and then
 * resamples both images to the percentage.
 */
#include "skins/SSkinNewScrollbar.h"

#include "toolkit/SApplication.h"

#include <QPainter>

// Size in logical pixels: a 64x200 image at device pixel ratio 2 gives 32x100; a null image gives
// an empty size.
QSize SSkinNewScrollbar::LogicalSize(const QImage& image)
{
    if (image.isNull())
        return {};
    return (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
}

// A missing application or a failed load returns false and leaves target as it was.
bool SSkinNewScrollbar::LoadInto(const QString& resourceName, QImage& target)
{
    toolkit::SApplication* app = toolkit::SApplication::Instance();
    QImage image = app ? app->LoadImage(resourceName) : QImage();
    if (image.isNull())
        return false; // the previous image stays
    target = std::move(image);
    return true;
}

bool SSkinNewScrollbar::SetAttribute(const QString& name, const QString& value)
{
    // Names are compared case-insensitively; any other attribute goes to the base scroll bar.
    if (name.compare(u"srcVert", Qt::CaseInsensitive) == 0)
        return LoadInto(value, m_vertical);
    if (name.compare(u"srcHorz", Qt::CaseInsensitive) == 0)
        return LoadInto(value, m_horizontal);
    return SSkinScrollbar::SetAttribute(name, value);
}

int SSkinNewScrollbar::GetIdealSize() const
{
    const QSize size = LogicalSize(m_vertical);
    // The width of one state's column in the vertical image: a 64-wide image with four states
    // gives 16; 0 when there is no vertical image.
    return size.isEmpty() ? 0 : size.width() / m_states;
}

QRect SSkinNewScrollbar::GetPartRect(int part, int state, bool vertical) const
{
    // Arrows, corner and gripper have no source in these images, so they get an empty rectangle
    // and are not drawn.
    if (part == kLineUp || part == kLineDown || part == kCorner || part == kGripper)
        return {};
    const QSize size = LogicalSize(vertical ? m_vertical : m_horizontal);
    if (size.isEmpty())
        return {};
    const bool rail = part == kPageUp || part == kPageDown;
    if (vertical) {
        // Example: a 64x101 vertical image with four states gives w 16; state 2 has x 32, the
        // thumb QRect(32,0,16,50) and the rail from y 50 to (101 & ~1) - 1 = 99, so an odd last
        // row is never used.
        const int w = size.width() / m_states;
        const int x = state * w;
        if (rail)
            return QRect(QPoint(x, size.height() / 2), QPoint(x + w - 1, (size.height() & ~1) - 1));
        return QRect(x, 0, w, size.height() / 2);
    }
    // Horizontal bars mirror the vertical layout: a row per state, the thumb in the left half, the
    // rail in the right.
    const int h = size.height() / m_states;
    const int y = state * h;
    if (rail)
        return QRect(QPoint(size.width() / 2, y), QPoint((size.width() & ~1) - 1, y + h - 1));
    return QRect(0, y, size.width() / 2, h);
}

void SSkinNewScrollbar::DrawPart(QPainter& painter, const QRect& rect, quint32 packed, qreal alpha) const
{
    // Both images must be present, even though a part uses only one of them.
    if (m_vertical.isNull() || m_horizontal.isNull())
        return;
    // Packed layout: part in the low 16 bits, state in bits 16 to 23, orientation in bits 24 to
    // 31.
    const int part = static_cast<int>(packed & 0xFFFF);
    const int state = static_cast<int>((packed >> 16) & 0xFF);
    const bool vertical = ((packed >> 24) & 0xFF) != 0;
    const QRect src = GetPartRect(part, state, vertical);
    if (src.isEmpty())
        return;
    // Margins lie only at the two ends along the bar's length.
    const QMargins margins =
        vertical ? QMargins(0, m_margin, 0, m_margin) : QMargins(m_margin, 0, m_margin, 0);
    toolkit::DrawNineGrid(painter, vertical ? m_vertical : m_horizontal, src, rect, margins, m_tile, alpha);
}

void SSkinNewScrollbar::ScaleInto(toolkit::SSkinObj& copy, int percent) const
{
    SSkinScrollbar::ScaleInto(copy, percent);
    // The images are carried over only when copy is a SSkinNewScrollbar; otherwise only the base
    // part is scaled.
    auto* bar = dynamic_cast<SSkinNewScrollbar*>(&copy);
    if (!bar)
        return;
    auto scaled = [&](const QImage& image) {
        if (image.isNull())
            return QImage();
        // Rounded like MulDiv: (a * b + c / 2) / c.
        const int w = (image.width() * percent + m_scale / 2) / m_scale;
        const int h = (image.height() * percent + m_scale / 2) / m_scale;
        QImage result = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Keeping the device pixel ratio keeps LogicalSize in step with the new pixel size.
        result.setDevicePixelRatio(image.devicePixelRatio());
        return result;
    };
    bar->m_horizontal = scaled(m_horizontal);
    bar->m_vertical = scaled(m_vertical);
}
