#include "skins/SSkinVScrollbar.h"

QRect SSkinVScrollbar::GetPartRect(int part, int state, bool vertical) const
{
    if (!vertical)
        return {};
    // The base draws exactly this layout: a column per state, the inactive
    // state only when the image has one.
    return SSkinScrollbar::GetPartRect(part, state, vertical);
}
