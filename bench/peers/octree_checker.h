#pragma once

// Checks one frame of the octree against brute force: every pair of spheres
// inside the region whose bounding spheres touch must be among the octree's
// candidates, no candidate may be listed twice, and the octree's count of
// touching pairs must equal brute force's for the spheres inside the region.
// Spheres outside the region are counted apart: the octree may leave them
// unfiled or file them in a cell that does not hold them, by design.
//
// A sphere is inside the region when its box (centre +- radius) lies in
// [regionMin, regionMax) on every axis: a corner on the maximum face already
// numbers past the last cell.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "simulation/scene.h"

// What the checker reads of one filed frame, as the octree left it after
// CollectAllPairs. spheres, handles and the pair list are not copied.
struct OctreeFrameView {
    const SphereSpace* space = nullptr;
    const SPHERE* spheres = nullptr;            // count spheres; their ids are not used
    const SphereNodeHandle* handles = nullptr;  // handle i holds the node of spheres[i]
    std::size_t count = 0;
    const SpherePairList* pairs = nullptr;  // entries 2k, 2k + 1 for k below pairCount
    std::uint32_t pairCount = 0;
};

struct OctreeFrameCheck {
    std::uint64_t missedPairs = 0;         // touching pairs of inside spheres that are no candidate
    std::uint64_t duplicatePairs = 0;      // candidates listed more than once
    std::uint64_t selfPairs = 0;           // candidates that pair a sphere with itself
    std::uint64_t octreeTouching = 0;      // candidates between inside spheres that touch
    std::uint64_t bruteTouching = 0;       // pairs of inside spheres that touch, all pairs tried
    std::uint64_t outsideSpheres = 0;      // spheres whose box is not inside the region
    std::uint64_t outsideUnfiled = 0;      //   of those, in no cell (their box numbers no cell)
    std::uint64_t outsideMisfiled = 0;     //   of those, filed in a cell, which cannot hold them
    std::uint64_t outsideMissedPairs = 0;  // touching pairs with an outside sphere that are no candidate
    std::uint64_t rootSpheres = 0;         // spheres filed in the root cell
    std::uint64_t rootCandidates = 0;      // candidates with at least one sphere in the root cell
    // How close the spheres came to leaving: the smallest distance from a
    // sphere's box to a face of the region, in world units; 0 or less when
    // a box reaches a face or crosses it. Infinity when there is no sphere.
    float nearestFace = std::numeric_limits<float>::infinity();

    // Mismatches: missed, duplicate and self pairs, plus 1 when the touching
    // counts differ. 0 for an octree that keeps its promise inside its region.
    std::uint64_t Mismatches() const {
        return missedPairs + duplicatePairs + selfPairs + (octreeTouching != bruteTouching ? 1 : 0);
    }
};

class OctreeChecker {
public:
    // For frames of sphereCount spheres; keeps sphereCount^2 bits of scratch.
    explicit OctreeChecker(std::size_t sphereCount);

    // Checks one frame. view.count must be the sphere count given at
    // construction (else the process ends through ExitWithFailure), and every
    // candidate must point into view.spheres.
    OctreeFrameCheck Check(const OctreeFrameView& view);

private:
    std::size_t m_count;
    std::vector<std::uint64_t> m_marks;  // bit i * count + j (i < j): pair (i, j) is a candidate
};
