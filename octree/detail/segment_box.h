#pragma once

// Where a segment enters an axis-aligned box: the slab test, written so that
// a larger box is never entered later than a box it holds, which is what lets
// a ray cast order the boxes of a tree by the bounds above them. (No name
// here is `near` or `far`: the Windows headers define both as macros.)

#include <cstdint>
#include <cstring>

namespace GOR {
namespace detail {

// The segment from p to p + d, d = q - p, both in single precision; fraction t
// names the point p + t d.
struct Segment {
    float p[3];
    float d[3];
};

// True when the segment's part from fraction 0 to maxFraction meets the closed
// box lo to hi (touching counts); entry is then the first fraction inside it,
// 0 when p lies in the box. Per axis the plane fractions are (lo - p) / d and
// (hi - p) / d, divided in single precision, so a box touching q is entered at
// exactly 1. On an axis where d is zero the box is met only where p lies
// between lo and hi. A box with lo above hi on an axis, or a NaN coordinate,
// is met by no segment. maxFraction is at least 0.
inline bool SegmentEntry(const Segment& s, const float lo[3], const float hi[3], float maxFraction, float& entry) {
    float enter = 0.0f;
    float exit = maxFraction;
    for (int a = 0; a < 3; ++a) {
        const float d = s.d[a];
        if (d == 0.0f) {
            if (!(lo[a] <= s.p[a] && s.p[a] <= hi[a])) {
                return false;
            }
            continue;
        }
        const float toLo = (lo[a] - s.p[a]) / d;
        const float toHi = (hi[a] - s.p[a]) / d;
        const float toNear = d > 0.0f ? toLo : toHi;
        const float toFar = d > 0.0f ? toHi : toLo;
        // Also false for NaN, and for a box that is empty on this axis.
        if (!(toNear <= toFar)) {
            return false;
        }
        enter = toNear > enter ? toNear : enter;
        exit = toFar < exit ? toFar : exit;
    }
    if (!(enter <= exit)) {
        return false;
    }
    entry = enter;
    return true;
}

// What RoughEntry needs of a segment beside it: 1 / d per axis, and whether
// the products with it stay within RoughEntry's margin of the quotients (d
// neither huge nor tiny on any axis).
struct SegmentReciprocal {
    float inverse[3];
    bool usable;
};

inline SegmentReciprocal ReciprocalOf(const Segment& s) {
    SegmentReciprocal r{{0.0f, 0.0f, 0.0f}, true};
    for (int a = 0; a < 3; ++a) {
        const float d = s.d[a] < 0.0f ? -s.d[a] : s.d[a];
        if (d == 0.0f) continue;
        r.usable = r.usable && d > 1e-30f && d < 1e30f;
        r.inverse[a] = 1.0f / s.d[a];
    }
    return r;
}

// A cheap lower bound of SegmentEntry's entry, true whenever SegmentEntry is
// (and for some boxes that it misses): the plane fractions multiplied by
// 1 / d instead of divided by d, each widened by 2^-20 of its size and by
// 1e-30, far more than a product and a quotient of the same operands can
// differ by. Only where r is usable.
inline bool RoughEntry(const Segment& s, const SegmentReciprocal& r, const float lo[3], const float hi[3],
                       float maxFraction, float& entry) {
    constexpr float WIDEN = 1.0f / 1048576.0f;
    constexpr float FLOOR = 1e-30f;
    float enter = 0.0f;
    float exit = maxFraction;
    for (int a = 0; a < 3; ++a) {
        const float d = s.d[a];
        if (d == 0.0f) {
            if (!(lo[a] <= s.p[a] && s.p[a] <= hi[a])) return false;
            continue;
        }
        const float toLo = (lo[a] - s.p[a]) * r.inverse[a];
        const float toHi = (hi[a] - s.p[a]) * r.inverse[a];
        float toNear = d > 0.0f ? toLo : toHi;
        float toFar = d > 0.0f ? toHi : toLo;
        toNear -= (toNear < 0.0f ? -toNear : toNear) * WIDEN + FLOOR;
        toFar += (toFar < 0.0f ? -toFar : toFar) * WIDEN + FLOOR;
        if (!(toNear <= toFar)) return false;
        enter = toNear > enter ? toNear : enter;
        exit = toFar < exit ? toFar : exit;
    }
    if (!(enter <= exit)) return false;
    entry = enter;
    return true;
}

// A fraction along the segment and a 32-bit payload as one word that sorts
// by the fraction: a fraction of at least +0 orders as its bits do, so the
// casts' heaps and hit lists compare keys, not floats.
inline std::uint64_t FractionKey(float fraction, std::uint64_t payload) {
    std::uint32_t bits;
    std::memcpy(&bits, &fraction, sizeof bits);
    return (static_cast<std::uint64_t>(bits) << 32) | payload;
}
inline float FractionOfKey(std::uint64_t key) {
    const std::uint32_t bits = static_cast<std::uint32_t>(key >> 32);
    float fraction;
    std::memcpy(&fraction, &bits, sizeof fraction);
    return fraction;
}

}  // namespace detail
}  // namespace GOR
