#pragma once

// Where a segment enters an axis-aligned box: the slab test, written so that
// a larger box is never entered later than a box it holds, which is what lets
// a ray cast order the boxes of a tree by the bounds above them.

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
        const float near = d > 0.0f ? toLo : toHi;
        const float far = d > 0.0f ? toHi : toLo;
        // Also false for NaN, and for a box that is empty on this axis.
        if (!(near <= far)) {
            return false;
        }
        enter = near > enter ? near : enter;
        exit = far < exit ? far : exit;
    }
    if (!(enter <= exit)) {
        return false;
    }
    entry = enter;
    return true;
}

}  // namespace detail
}  // namespace GOR
