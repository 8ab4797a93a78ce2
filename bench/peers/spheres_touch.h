#pragma once

// The collision pass's bounding-sphere test, written out where every broad
// phase of the comparison can inline it: the demo's BoundingSpheresTouch lives
// in another translation unit, and a call per pair would weigh on the methods
// that test many pairs far more than the test itself. Same operations in the
// same order, single precision throughout, so it gives the same answer for
// every pair (a test holds the two together).

#include "dynamics/sphere.h"

// True when the centres are at most the sum of the radii apart (touching
// counts); false when either squared figure is not a number.
inline bool SpheresTouch(const SPHERE& a, const SPHERE& b) {
    const float reach = a.radius + b.radius;
    const float rr = reach * reach;
    const float dx = a.pos.x - b.pos.x;
    const float dy = a.pos.y - b.pos.y;
    const float dz = a.pos.z - b.pos.z;
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    return rr >= d2;
}
