#pragma once

#include "toolkit/SElement.h"

namespace toolkit {

// "window", "page", "root": a plain container painted with its colour and skins.
class SWindow : public SElementT<QWidget>
{
public:
    SWindow();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// "caption": a container that drags its window; a double click maximises or restores it.
class SCaption : public SWindow
{
protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace toolkit
