#pragma once

// The SSE2 bodies of the flat engine: four boxes' Morton numbers at a time,
// and the closed-interval box test of one box against four. Every lane does
// the scalar code's operations: IEEE single-precision subtractions and
// divisions, comparisons that are false for NaN, so the results are the
// scalar ones bit for bit. GOR_FLAT_OCTREE_SSE2 says whether they exist.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define GOR_FLAT_OCTREE_SSE2 1
#else
#define GOR_FLAT_OCTREE_SSE2 0
#endif

#if GOR_FLAT_OCTREE_SSE2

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

// The lowest set bit of a 4-bit lane mask (1 to 15).
inline int LowestLane(int bits) { return (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : 3; }

}  // namespace detail
}  // namespace GOR

#endif
