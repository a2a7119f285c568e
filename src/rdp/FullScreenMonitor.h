#pragma once

#include <QRect>

#include <cstdint>

// A monitor's rectangle in screen pixels; right and bottom are exclusive.
struct FullScreenMonitor
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToRect() const { return QRect(left, top, Width(), Height()); }
};
