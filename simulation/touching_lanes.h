#pragma once

// BoundingSpheresTouch for four pairs at once, each SSE2 lane doing the
// scalar test's single-precision operations in its order, so a lane's answer
// is bit for bit the scalar one (NaN does not touch, as rr >= d2 is false).
// Only where SSE2 exists; callers keep the scalar test as their portable path.

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

// Bit i set when sphere a (centre ax, ay, az, radius ar in every lane)
// touches or overlaps sphere b of lane i.
inline int TouchingLanes(__m128 ax, __m128 ay, __m128 az, __m128 ar, __m128 bx, __m128 by, __m128 bz, __m128 br) {
    const __m128 reach = _mm_add_ps(ar, br);
    const __m128 rr = _mm_mul_ps(reach, reach);
    const __m128 dx = _mm_sub_ps(ax, bx);
    const __m128 dy = _mm_sub_ps(ay, by);
    const __m128 dz = _mm_sub_ps(az, bz);
    const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    return _mm_movemask_ps(_mm_cmpge_ps(rr, d2));
}
#endif
