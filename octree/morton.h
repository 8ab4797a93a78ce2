#pragma once

// Morton numbering of finest-cell coordinates.
//
// A Morton number interleaves the bits of three cell coordinates: read in
// groups of three bits from the least significant end, group j holds bit j of
// x (lowest), of y and of z (highest). The lowest group of a cell's number is
// its octant within its parent, so shifting a number right by 3 bits gives the
// number of the parent cell one level up.

#include <cstdint>

namespace GOR {

// Spreads the 8 bits of v so that bit j lands on bit 3j. Fixed shift-and-mask
// steps: no branch, loop or table on the octree's hottest path.
constexpr std::uint32_t SpreadBits3(std::uint32_t v) {
    v &= 0xFFu;
    v = (v | (v << 8)) & 0xF00Fu;
    v = (v | (v << 4)) & 0xC30C3u;
    v = (v | (v << 2)) & 0x249249u;
    return v;
}

// Morton number of the cell coordinates (x, y, z), each 0 to 255. Only the low
// 24 bits of the result can be set.
constexpr std::uint32_t Morton3(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return SpreadBits3(x) | (SpreadBits3(y) << 1) | (SpreadBits3(z) << 2);
}

}  // namespace GOR
