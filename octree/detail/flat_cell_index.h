#pragma once

// The scalar arithmetic of the flat engine's cells below level 6, where the
// reference has no rule: each coordinate is clamped to the region's finest
// cells instead of being taken modulo 256, so that a box outside the region
// is filed in a cell at the region's border and every box gets a cell.

#include <cstdint>

#include "octree/float3.h"

namespace GOR {
namespace detail {

// Spreads the 10 bits of v so that bit j lands on bit 3j.
constexpr std::uint32_t SpreadBits3Of10(std::uint32_t v) {
    v &= 0x3FFu;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// The finest-cell coordinate of the quotient q (offset over cell size) in a
// region of last + 1 finest cells per axis: 0 for q below 0 or NaN, last for
// q at or beyond last, else q truncated. last is an integer below 2^24, so it
// is exact as a float.
inline std::uint32_t ClampedCoordinate(float q, float last) {
    if (!(q >= 0.0f)) {
        return 0;
    }
    if (q >= last) {
        return static_cast<std::uint32_t>(last);
    }
    return static_cast<std::uint32_t>(q);
}

// Morton number of the finest cell holding point, each coordinate clamped by
// ClampedCoordinate; the difference and the division are single precision,
// as in MortonOfPoint.
inline std::uint32_t ClampedMortonOfPoint(const Float3& point, const Float3& regionMin, const Float3& unit,
                                          float last) {
    const std::uint32_t x = ClampedCoordinate((point.x - regionMin.x) / unit.x, last);
    const std::uint32_t y = ClampedCoordinate((point.y - regionMin.y) / unit.y, last);
    const std::uint32_t z = ClampedCoordinate((point.z - regionMin.z) / unit.z, last);
    return SpreadBits3Of10(x) | (SpreadBits3Of10(y) << 1) | (SpreadBits3Of10(z) << 2);
}

// What the cell computations need of an octree: its finest level, the
// deepest level a key can name, its cell count, the key of no cell, and the
// first linear index of each level (level + 2 entries).
struct CellLayout {
    std::uint32_t level, deepest, cellCount, noCellKey;
    const std::uint32_t* firstIndex;
};

}  // namespace detail
}  // namespace GOR
