/*
 * Implements a slider whose look and mouse handling come from skins. Attributes set range, value,
 * orientation and three skins: rail, filled part and thumb. Each value change is fired as a
 * slider-position event. While neither a thumb nor a rail skin is set, painting and mouse handling
 * fall back to QSlider. Otherwise ThumbRect places the thumb for painting, and ValueAt turns a
 * press or drag position back into a value by the same arithmetic.
 */
#include "toolkit/SSliderBar.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SSkin.h"

#include <QMouseEvent>
#include <QStyleOptionSlider>

namespace toolkit {

SSliderBar::SSliderBar()
{
    setOrientation(Qt::Horizontal);
    // Fires on every value change, whether from the mouse, an attribute or code.
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        SEvent e = MakeEvent(evt::kSliderPos);
        e.value = v;
        FireEvent(e);
    });
}

bool SSliderBar::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SSliderBar;
    using C = const SAttrCall&;
    // Shared by the three skin names. An empty value or no application clears the slot, and the
    // attribute is accepted even when no skin comes back.
    static constexpr auto skin = [](T& t, C c, SSkinObj* T::*slot) {
        SApplication* app = SApplication::Instance();
        t.*slot = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
        t.update();
        return true;
    };
    static const SAttrTable<SSliderBar> table{
        {{"vertical"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&](int v) {
                 t.setOrientation(v ? Qt::Vertical : Qt::Horizontal);
                 // Vertical also inverts appearance and keys, putting the minimum at the top,
                 // where ThumbRect measures its offset from.
                 t.setInvertedAppearance(v != 0);
                 t.setInvertedControls(v != 0);
             });
         }},
        {{"min"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&](int v) { t.setMinimum(v); });
         }},
        {{"max"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&](int v) { t.setMaximum(v); });
         }},
        {{"value"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&](int v) { t.setValue(v); });
         }},
        {{"thumbInRail"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&](int v) { t.m_thumbInRail = v != 0; });
         }},
        {{"thumbSkin"},
         [](T& t, C c) {
             return skin(t, c, &T::m_thumb);
         }},
        {{"bkgndSkin", "railSkin"},
         [](T& t, C c) {
             return skin(t, c, &T::m_rail);
         }},
        {{"posSkin"},
         [](T& t, C c) {
             return skin(t, c, &T::m_pos);
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

QSize SSliderBar::sizeHint() const
{
    // Without a thumb skin, a 12x12 thumb is assumed; the long side asks for 100 pixels.
    const QSize t = m_thumb ? m_thumb->GetSkinSize() : QSize(12, 12);
    return orientation() == Qt::Vertical ? QSize(t.width(), 100) : QSize(100, t.height());
}

QRect SSliderBar::ThumbRect() const
{
    const QSize t = m_thumb ? m_thumb->GetSkinSize() : QSize(12, 12);
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? height() : width();
    const int thumbLength = vertical ? t.height() : t.width();
    const int travel = qMax(0, length - thumbLength);
    const int range = qMax(1, maximum() - minimum());
    // For example, width 112, thumb 12, range 0..50 and value 25 give travel 100 and offset 50.
    // The range is at least 1 so that equal minimum and maximum do not divide by zero.
    const int offset = travel * (value() - minimum()) / range;
    return vertical ? QRect((width() - t.width()) / 2, offset, t.width(), t.height())
                    : QRect(offset, (height() - t.height()) / 2, t.width(), t.height());
}

void SSliderBar::paintEvent(QPaintEvent* event)
{
    if (!m_thumb && !m_rail) {
        QSlider::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintBackground(painter);
    const bool vertical = orientation() == Qt::Vertical;
    const QRect thumb = ThumbRect();
    if (m_rail)
        m_rail->Draw(painter, rect(), 0);
    if (m_pos) {
        const QRect done =
            vertical ? QRect(0, 0, width(), thumb.center().y()) : QRect(0, 0, thumb.center().x(), height());
        m_pos->Draw(painter, done, 0);
    }
    if (m_thumb) {
        // Pushed while dragging, hover under the mouse; image lists remap this to their own number
        // of images.
        const int state = isSliderDown() ? kStatePushDown : (underMouse() ? kStateHover : kStateNormal);
        const auto* list = dynamic_cast<const SSkinImgList*>(m_thumb);
        m_thumb->Draw(painter, thumb, list ? list->MapState(state) : state);
    }
}

} // namespace toolkit

namespace toolkit {

int SSliderBar::ValueAt(const QPoint& pos) const
{
    const QSize t = m_thumb ? m_thumb->GetSkinSize() : QSize(12, 12);
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? height() : width();
    const int thumbLength = vertical ? t.height() : t.width();
    const int travel = qMax(1, length - thumbLength);
    const int at = qBound(0, (vertical ? pos.y() : pos.x()) - thumbLength / 2, travel);
    // This inverts ThumbRect by treating the pointer as the thumb centre. For example, width 112,
    // thumb 12, range 0..50 and a press at x 56 give at = 50 and value 25. qint64 keeps the
    // product from overflowing, and travel of at least 1 avoids division by zero.
    return minimum() + static_cast<int>(qint64(at) * (maximum() - minimum()) / travel);
}

void SSliderBar::mousePressEvent(QMouseEvent* event)
{
    if ((!m_thumb && !m_rail) || event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    // A press anywhere jumps the value to the pointer and marks the slider down, so later moves
    // keep dragging.
    setSliderDown(true);
    setValue(ValueAt(event->position().toPoint()));
    event->accept();
}

void SSliderBar::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a press go to QSlider.
    if ((!m_thumb && !m_rail) || !isSliderDown()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    setValue(ValueAt(event->position().toPoint()));
    event->accept();
}

void SSliderBar::mouseReleaseEvent(QMouseEvent* event)
{
    if ((!m_thumb && !m_rail) || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    setSliderDown(false);
    // Repaints so the thumb leaves the pushed look even when the value did not change.
    update();
    event->accept();
}

} // namespace toolkit
