// Arithmetic on numbers that come from data files: every integer a catalogue,
// map, menu or saved game gives may sit at either end of its range, and every
// float may be huge or not a number. These saturate instead of wrapping.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int32_t saturate_int32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline int32_t add_saturated(int32_t a, int32_t b) { return saturate_int32(static_cast<int64_t>(a) + b); }
inline int32_t sub_saturated(int32_t a, int32_t b) { return saturate_int32(static_cast<int64_t>(a) - b); }

inline int32_t clamp_int32(int64_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : static_cast<int32_t>(value);
}

// Truncation toward zero, as a cast would, but a value beyond the range gives
// the nearest end and not-a-number gives 0.
inline int32_t float_to_int32(double value);

// Screen co-ordinates and sizes read from data (menus, the infobar) are kept
// within this many pixels of the origin, so that sums of a few of them stay
// within an integer; no screen is nearly as large.
const int32_t coordinate_limit = 1 << 20;

inline int32_t bounded_coordinate(double value)
{
    return clamp_int32(float_to_int32(value), -coordinate_limit, coordinate_limit);
}

inline int32_t float_to_int32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
