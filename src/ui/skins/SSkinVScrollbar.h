#pragma once

#include "toolkit/SSkin.h"

// "vscrollbar": vertical scroll bars without arrow buttons, drawn from one
// image holding a column per state (thumb above, rail below). Horizontal
// bars get no parts at all.
class SSkinVScrollbar : public toolkit::SSkinScrollbar
{
public:
    SSkinVScrollbar() { m_states = 4; }

    bool HasArrow() const override { return false; }
    QRect GetPartRect(int part, int state, bool vertical) const override;
};
