#pragma once

// The SSE2 bodies of the flat engine: four boxes' Morton numbers at a time,
// and the closed-interval box test of one box against four. Every lane does
// the scalar code's operations: IEEE single-precision subtractions and
// divisions, comparisons that are false for NaN, so the results are the
// scalar ones bit for bit. GOR_FLAT_OCTREE_SSE2 says whether they exist;
// the lane masks' bit helpers below exist on every path.

#if !defined(GOR_OCTREE_DISABLE_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define GOR_FLAT_OCTREE_SSE2 1
#else
#define GOR_FLAT_OCTREE_SSE2 0
#endif

#include <cstdint>

namespace GOR {
namespace detail {

// Lane masks' bits, for the SSE2 loops and the scalar ones alike.
// The lowest set bit of a 4-bit lane mask (1 to 15).
inline int LowestLane(int bits) { return (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : 3; }
// The number of set bits of a word.
inline std::uint32_t BitCount64(std::uint64_t bits) {
#if defined(__GNUC__)
    return static_cast<std::uint32_t>(__builtin_popcountll(bits));
#else
    std::uint32_t k = 0;
    for (; bits != 0; bits &= bits - 1) ++k;
    return k;
#endif
}

}  // namespace detail
}  // namespace GOR

#if GOR_FLAT_OCTREE_SSE2

#include "octree/detail/flat_cell_index.h"
#include "octree/float3.h"

namespace GOR {
namespace detail {

// x, y and z of four consecutive Float3 as one register each.
inline void LoadTransposed(const Float3* p, __m128& x, __m128& y, __m128& z) {
    static_assert(sizeof(Float3) == 3 * sizeof(float), "Float3 must be three packed floats");
    const char* const bytes = reinterpret_cast<const char*>(p);
    const __m128 v0 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes));       // x0 y0 z0 x1
    const __m128 v1 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 16));  // y1 z1 x2 y2
    const __m128 v2 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32));  // z2 x3 y3 z3
    const __m128 x23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));
    x = _mm_shuffle_ps(v0, x23, _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 y01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 y23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));
    y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 z23 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));
    z = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
}

inline __m128i SpreadBits3(__m128i v) {
    v = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_set1_epi32(0xF00F));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 4)), _mm_set1_epi32(0xC30C3));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 2)), _mm_set1_epi32(0x249249));
    return v;
}

inline __m128i SpreadBits3Of10(__m128i v) {
    v = _mm_and_si128(v, _mm_set1_epi32(0x3FF));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 16)), _mm_set1_epi32(0x030000FF));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_set1_epi32(0x0300F00F));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 4)), _mm_set1_epi32(0x030C30C3));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 2)), _mm_set1_epi32(0x09249249));
    return v;
}

// The region's corner, finest cell and (for the clamped rule) last
// coordinate, each in every lane.
struct RegionLanes {
    __m128 minX, minY, minZ, unitX, unitY, unitZ, last;
};

inline RegionLanes RegionLanesOf(const Float3& regionMin, const Float3& unit, float last) {
    return RegionLanes{_mm_set1_ps(regionMin.x), _mm_set1_ps(regionMin.y), _mm_set1_ps(regionMin.z),
                       _mm_set1_ps(unit.x),      _mm_set1_ps(unit.y),      _mm_set1_ps(unit.z),
                       _mm_set1_ps(last)};
}

// Asks for the cache line that holds p.
inline void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

// Morton numbers of four consecutive points. Without `clamped`, MortonOfPoint's
// rule: the truncating conversion gives 0x80000000 for NaN and for quotients
// outside the int32 range, TruncateToInt32's rule, and the low 8 bits are
// kept. With it, ClampedMortonOfPoint's: MAXPS gives its second operand, 0,
// for NaN, so the quotient is clamped to [0, last] before the conversion.
inline __m128i PointsToMorton(const Float3* points, const RegionLanes& r, bool clamped) {
    __m128 x, y, z;
    LoadTransposed(points, x, y, z);
    __m128 qx = _mm_div_ps(_mm_sub_ps(x, r.minX), r.unitX);
    __m128 qy = _mm_div_ps(_mm_sub_ps(y, r.minY), r.unitY);
    __m128 qz = _mm_div_ps(_mm_sub_ps(z, r.minZ), r.unitZ);
    if (!clamped) {
        return _mm_or_si128(SpreadBits3(_mm_cvttps_epi32(qx)),
                            _mm_or_si128(_mm_slli_epi32(SpreadBits3(_mm_cvttps_epi32(qy)), 1),
                                         _mm_slli_epi32(SpreadBits3(_mm_cvttps_epi32(qz)), 2)));
    }
    const __m128 zero = _mm_setzero_ps();
    qx = _mm_min_ps(_mm_max_ps(qx, zero), r.last);
    qy = _mm_min_ps(_mm_max_ps(qy, zero), r.last);
    qz = _mm_min_ps(_mm_max_ps(qz, zero), r.last);
    return _mm_or_si128(SpreadBits3Of10(_mm_cvttps_epi32(qx)),
                        _mm_or_si128(_mm_slli_epi32(SpreadBits3Of10(_mm_cvttps_epi32(qy)), 1),
                                     _mm_slli_epi32(SpreadBits3Of10(_mm_cvttps_epi32(qz)), 2)));
}

// One box in every lane.
struct BoxLanes {
    __m128 minX, minY, minZ, maxX, maxY, maxZ;
};

inline BoxLanes BroadcastBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    return BoxLanes{_mm_set1_ps(minX), _mm_set1_ps(minY), _mm_set1_ps(minZ),
                    _mm_set1_ps(maxX), _mm_set1_ps(maxY), _mm_set1_ps(maxZ)};
}

// Bit k set when box a overlaps box k of the four at the given columns,
// closed intervals: Overlap's comparisons, lane by lane.
inline int OverlapLanes(const BoxLanes& a, const float* minX, const float* minY, const float* minZ, const float* maxX,
                        const float* maxY, const float* maxZ) {
    __m128 m = _mm_and_ps(_mm_cmple_ps(a.minX, _mm_loadu_ps(maxX)), _mm_cmple_ps(_mm_loadu_ps(minX), a.maxX));
    m = _mm_and_ps(m, _mm_cmple_ps(a.minY, _mm_loadu_ps(maxY)));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_loadu_ps(minY), a.maxY));
    m = _mm_and_ps(m, _mm_cmple_ps(a.minZ, _mm_loadu_ps(maxZ)));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_loadu_ps(minZ), a.maxZ));
    return _mm_movemask_ps(m);
}

// Cell indices of boxes i to i + 3 (BoxToCellIndex of each), or with
// preOrderKeys their pre-order keys (ToPreOrderKeys of each).
inline void CellIndices4(const Float3* boxMin, const Float3* boxMax, const RegionLanes& region,
                         const CellLayout& layout, std::uint32_t* indices, bool preOrderKeys) {
    const bool clamped = layout.level > 6;
    const __m128i a = PointsToMorton(boxMax, region, clamped);
    const __m128i b = PointsToMorton(boxMin, region, clamped);
    const __m128i d = _mm_xor_si128(a, b);

    const __m128i group = _mm_set1_epi32(7);
    __m128i s = _mm_set1_epi32(1);
    for (std::uint32_t i = 0; i < layout.level; ++i) {
        const __m128i same = _mm_cmpeq_epi32(
            _mm_and_si128(_mm_srl_epi32(d, _mm_cvtsi32_si128(static_cast<int>(3 * i))), group), _mm_setzero_si128());
        s = _mm_or_si128(_mm_and_si128(same, s), _mm_andnot_si128(same, _mm_set1_epi32(static_cast<int>(i + 1))));
    }
    // The shift differs per lane: every candidate shift is formed and the
    // lane's own kept. a has at most 30 bits and the cell count is below
    // 2^31, so every candidate stays below 2^31 and the signed comparison
    // with the cell count is exact.
    __m128i index = _mm_setzero_si128();
    for (std::uint32_t c = 1; c <= layout.level; ++c) {
        const __m128i mine = _mm_cmpeq_epi32(s, _mm_set1_epi32(static_cast<int>(c)));
        const __m128i candidate = _mm_add_epi32(_mm_srl_epi32(a, _mm_cvtsi32_si128(static_cast<int>(3 * c))),
                                                _mm_set1_epi32(static_cast<int>(layout.firstIndex[layout.level - c])));
        index = _mm_or_si128(index, _mm_and_si128(mine, candidate));
    }
    const __m128i inside = _mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<int>(layout.cellCount)));
    if (!preOrderKeys) {
        index = _mm_or_si128(_mm_and_si128(inside, index), _mm_andnot_si128(inside, _mm_set1_epi32(-1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), index);
        return;
    }
    // ToPreOrderKeys on the four lanes: the level is the number of level
    // starts at or below the index, and every level's key is formed and the
    // lane's own kept.
    __m128i level = _mm_setzero_si128();
    for (std::uint32_t k = 1; k <= layout.deepest; ++k) {
        level =
            _mm_sub_epi32(level, _mm_cmpgt_epi32(index, _mm_set1_epi32(static_cast<int>(layout.firstIndex[k] - 1))));
    }
    __m128i key = _mm_setzero_si128();
    for (std::uint32_t k = 0; k <= layout.deepest; ++k) {
        const __m128i mine = _mm_cmpeq_epi32(level, _mm_set1_epi32(static_cast<int>(k)));
        const __m128i shifted =
            _mm_sll_epi32(_mm_sub_epi32(index, _mm_set1_epi32(static_cast<int>(layout.firstIndex[k]))),
                          _mm_cvtsi32_si128(static_cast<int>(3 * (layout.deepest - k) + 4)));
        key = _mm_or_si128(key, _mm_and_si128(mine, _mm_or_si128(shifted, _mm_set1_epi32(static_cast<int>(k)))));
    }
    key = _mm_or_si128(_mm_and_si128(inside, key),
                       _mm_andnot_si128(inside, _mm_set1_epi32(static_cast<int>(layout.noCellKey))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), key);
}

// The pre-order keys of boxes i to i + 3, straight from the Morton numbers
// when every box's maximum corner lies in the region's finest cells (always
// with the clamped rule), else through CellIndices4.
inline void PreOrderKeys4(const Float3* boxMin, const Float3* boxMax, const RegionLanes& region,
                          const CellLayout& layout, std::uint32_t* keys) {
    const bool clamped = layout.level > 6;
    const __m128i a = PointsToMorton(boxMax, region, clamped);
    const __m128i b = PointsToMorton(boxMin, region, clamped);
    const __m128i finest = _mm_set1_epi32(static_cast<int>((1u << (3 * layout.level)) - 1u));  // 8^level - 1
    // A wrapped maximum corner can give an index in another level's range:
    // the manager's arithmetic decides, lane by lane. a has 24 bits then, so
    // the signed comparison is exact.
    if (!clamped && _mm_movemask_epi8(_mm_cmpgt_epi32(a, finest)) != 0) {
        CellIndices4(boxMin, boxMax, region, layout, keys, true);
        return;
    }
    // LevelShift: bit 3i of g set for each group i below the level in which
    // the corners differ, smeared down to every lower group and to group 0,
    // so that `low`, g's groups filled, is 8^s - 1.
    const __m128i d = _mm_and_si128(_mm_xor_si128(a, b), finest);
    __m128i g = _mm_and_si128(_mm_or_si128(d, _mm_or_si128(_mm_srli_epi32(d, 1), _mm_srli_epi32(d, 2))),
                              _mm_set1_epi32(0x09249249));
    g = _mm_or_si128(g, _mm_srli_epi32(g, 3));
    g = _mm_or_si128(g, _mm_srli_epi32(g, 6));
    g = _mm_or_si128(g, _mm_srli_epi32(g, 12));
    g = _mm_or_si128(g, _mm_srli_epi32(g, 24));
    g = _mm_or_si128(g, _mm_set1_epi32(1));
    const __m128i low = _mm_or_si128(g, _mm_or_si128(_mm_slli_epi32(g, 1), _mm_slli_epi32(g, 2)));
    // 3s is the exponent of 8^s (at most 2^30, exact as a float), and
    // s = 3s * 11 / 32 for s below 32.
    const __m128i power = _mm_add_epi32(low, _mm_set1_epi32(1));
    const __m128i threeS =
        _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(power)), 23), _mm_set1_epi32(127));
    const __m128i s =
        _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(threeS, 3), _mm_slli_epi32(threeS, 1)), threeS), 5);
    // The cell is a >> 3s at level - s; padded to layout.deepest and shifted up
    // by 4 that is a with its low 3s bits cleared, shifted by a constant.
    const __m128i level = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(layout.level)), s);
    const int shift = static_cast<int>(3 * layout.deepest + 4 - 3 * layout.level);
    const __m128i key = _mm_or_si128(_mm_sll_epi32(_mm_andnot_si128(low, a), _mm_cvtsi32_si128(shift)), level);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), key);
}
// Bit k set when keys a[k] and b[k] differ, of four.
inline unsigned ChangedLanes4(const std::uint32_t* a, const std::uint32_t* b) {
    const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 15u;
}

// The lowest set bit of an 8-bit mask of two lane masks (1 to 255).
inline int LowestOfEight(unsigned bits) {
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    return (bits & 15u) != 0 ? LowestLane(static_cast<int>(bits & 15u)) : 4 + LowestLane(static_cast<int>(bits >> 4));
#endif
}

}  // namespace detail
}  // namespace GOR

#endif
