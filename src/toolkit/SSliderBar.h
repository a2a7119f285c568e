#pragma once

#include "toolkit/SElement.h"

#include <QSlider>

namespace toolkit {

// "sliderbar": a slider (vertical ones grow downwards) drawn with its rail,
// position and thumb skins when given; value changes raise on_slider_pos.
class SSliderBar : public SElementT<QSlider, false>
{
public:
    SSliderBar();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    int GetValue() const { return value(); }
    void SetValue(int v) { setValue(v); }
    void SetRange(int min, int max) { setRange(min, max); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // With skins the thumb is ours, so is the mapping from mouse to value.
    int ValueAt(const QPoint& pos) const;
    QRect ThumbRect() const;
    SSkinObj* m_thumb = nullptr;
    SSkinObj* m_rail = nullptr;
    SSkinObj* m_pos = nullptr;
    bool m_thumbInRail = false;
};

} // namespace toolkit
