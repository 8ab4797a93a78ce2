#pragma once

// The flat engine's finest level chosen from the boxes it will file.
//
// FlatOctree::Initialize takes a level of 1 to 10, and the frame's cost can
// differ several times between levels: too coarse and the cells hold so many
// boxes that their pairs swamp the walk, too fine and the walk spends its
// time on nodes that hold a box or two, while boxes that cross the finer
// cells' faces climb to coarser cells anyway. ChooseLevel estimates the
// frame's work at every level from a sample of the boxes and returns the
// level where the estimate is least:
//  - for each sampled box, the deepest cell of the region that holds it (its
//    corners' cells agree down to that level on every axis), which at level
//    L is filed at that depth or at L - 1, whichever is coarser;
//  - the box tests: for the boxes filed at depth d, their pairs with the
//    boxes of their own cell (their number spread evenly over the cells the
//    boxes' centres cover at that depth) and with the boxes that the cell
//    keeps from the cells above (those overlapping the cell grown by both
//    boxes' sizes, and at most the ancestor cell's share of them); and for
//    each node, the test of what its parent kept, and the parent's own
//    boxes, against the node's bounds;
//  - the nodes: at each depth, the cells that hold a box at that depth or
//    below, at most one for each such box.
// The nodes are weighed against the tests by the calibration below.
// Everything is counted from the sample and scaled to the whole count, so
// the choice costs the same at any count: one pass over at most SAMPLE
// boxes and a few thousand arithmetic steps, nothing allocated.
//
// The level chosen is only an estimate's; FlatOctree::Initialize still takes
// any level, which is the way to override it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "octree/flat_octree.h"
#include "octree/float3.h"

namespace GOR {

// The calibration, in one place so that it can be tuned again when the walk
// changes. Measured with bench/level_choice_bench.cpp, which times every
// level of the scale benchmark's sliding and uniform scenes of 10^3 to 10^6
// spheres and of the demo's frames (pinned to one core, five interleaved
// rounds) and prints the estimate's tests and nodes beside the times. In two
// runs, every node weight from 64 to 192 chose the same levels, each the
// fastest level or one within the rounds' noise of it; below 64 the demo and
// uniform 10^6 went a level too deep, from 256 sliding 10^4 and from 512
// sliding 10^3 a level too coarse. 96 lies well inside. To tune again, run
// the benchmark and take the weight that keeps every scene's chosen level
// within 10 % of its fastest.
struct LevelChoiceCalibration {
    // Boxes sampled, evenly spaced through the arrays; all of them below this.
    static constexpr std::uint32_t SAMPLE = 1024;
    // What the walk spends on one node of the cell tree (reaching it, its
    // bounds test, keeping the objects from above that reach it), in the
    // time of one box test of a pair.
    static constexpr float NODE_COST = 96.0f;
};

namespace detail {

// Where a coordinate falls on the region's finest grid of 2^MAX_LEVEL cells
// on an axis, clamped to it as the engine clamps at levels 7 to 10. The
// coordinate is finite.
inline std::uint32_t GridCoordinate(float x, float lowest, float unit, std::uint32_t cells) {
    const float q = (x - lowest) / unit;
    if (!(q > 0.0f)) return 0;
    const float last = static_cast<float>(cells - 1);
    return q >= last ? cells - 1 : static_cast<std::uint32_t>(q);
}

inline float AxisOf(const Float3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The estimate at each level (1 to MAX_LEVEL) of the frame's box tests and
// of the cell tree's nodes, from the first level worth a choice on (the
// caller's coarsest, or 7 when a sampled box leaves the region; 0 when
// nothing tells the levels apart), the levels before it left at zero.
struct LevelEstimate {
    std::uint32_t coarsest = 0;
    float tests[FlatOctree<int>::MAX_LEVEL + 1] = {};
    float nodes[FlatOctree<int>::MAX_LEVEL + 1] = {};
};

inline LevelEstimate EstimateLevels(const Float3* boxMin, const Float3* boxMax, std::uint32_t count,
                                    const Float3& regionMin, const Float3& regionMax, std::uint32_t coarsest) {
    using Calibration = LevelChoiceCalibration;
    constexpr std::uint32_t MAX_LEVEL = FlatOctree<int>::MAX_LEVEL;
    constexpr std::uint32_t GRID = 1u << MAX_LEVEL;
    LevelEstimate estimate;
    Float3 extent, unit;
    if (count == 0 || !FinestCellOfRegion(MAX_LEVEL, regionMin, regionMax, extent, unit)) return estimate;

    // Per depth at which a box fits in one cell (0 to MAX_LEVEL): the boxes
    // and the sums of their sizes on each axis.
    float fitting[MAX_LEVEL + 1] = {};
    float sizeSum[MAX_LEVEL + 1][3] = {};
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    float sampled = 0.0f;
    bool inside = true;
    const std::uint32_t samples = std::min(count, Calibration::SAMPLE);
    for (std::uint32_t k = 0; k < samples; ++k) {
        // Evenly spaced, in 64 bits so that k * count cannot wrap.
        const std::uint32_t i = static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * count / samples);
        const Float3& lo = boxMin[i];
        const Float3& hi = boxMax[i];
        bool usable = true;
        std::uint32_t differ = 0;
        float size[3];
        for (int a = 0; a < 3; ++a) {
            const float l = detail::AxisOf(lo, a);
            const float h = detail::AxisOf(hi, a);
            usable = usable && std::isfinite(l) && std::isfinite(h) && l <= h;
            if (!usable) break;
            size[a] = h - l;
            const float lowest = detail::AxisOf(regionMin, a);
            inside = inside && l >= lowest && h < detail::AxisOf(regionMax, a);
            const float u = detail::AxisOf(unit, a);
            differ |= detail::GridCoordinate(l, lowest, u, GRID) ^ detail::GridCoordinate(h, lowest, u, GRID);
            // The centre, kept inside the region, where the engine files it.
            const float c = std::min(std::max(0.5f * l + 0.5f * h, lowest), detail::AxisOf(regionMax, a));
            low[a] = std::min(low[a], c);
            high[a] = std::max(high[a], c);
        }
        if (!usable) continue;
        std::uint32_t depth = MAX_LEVEL;
        while (differ != 0) {
            --depth;
            differ >>= 1;
        }
        fitting[depth] += 1.0f;
        for (int a = 0; a < 3; ++a) sizeSum[depth][a] += size[a];
        sampled += 1.0f;
    }
    if (sampled == 0.0f) return estimate;

    const float n = static_cast<float>(count);
    // Below level 7 a box that leaves the region can lose pairs (FitsRegion);
    // 7 to 10 keep them all, so they are the only choice then.
    estimate.coarsest = std::min(std::max(coarsest, inside ? 1u : 7u), MAX_LEVEL);
    for (std::uint32_t level = estimate.coarsest; level <= MAX_LEVEL; ++level) {
        // The boxes filed at each depth (a fraction of all) and their mean
        // sizes, the deepest depth taking every box that fits deeper still.
        const std::uint32_t deepest = level - 1;
        float share[MAX_LEVEL] = {};
        float meanSize[MAX_LEVEL][3] = {};
        for (std::uint32_t d = 0; d <= MAX_LEVEL; ++d) {
            const std::uint32_t filed = std::min(d, deepest);
            share[filed] += fitting[d];
            for (int a = 0; a < 3; ++a) meanSize[filed][a] += sizeSum[d][a];
        }
        for (std::uint32_t d = 0; d <= deepest; ++d) {
            for (int a = 0; a < 3; ++a) meanSize[d][a] = share[d] > 0.0f ? meanSize[d][a] / share[d] : 0.0f;
            share[d] /= sampled;
        }
        // At each depth: the cells the centres cover, and the nodes, the
        // cells holding a box filed there or deeper.
        float covered[MAX_LEVEL];
        float nodes[MAX_LEVEL];
        float cellSize[MAX_LEVEL][3];
        float below = 1.0f;
        for (std::uint32_t d = 0; d <= deepest; ++d) {
            const float across = static_cast<float>(1u << d);
            covered[d] = 1.0f;
            for (int a = 0; a < 3; ++a) {
                cellSize[d][a] = detail::AxisOf(extent, a) / across;
                const float spread = (high[a] - low[a]) / cellSize[d][a];
                covered[d] *= std::min(across, std::floor(spread) + 1.0f);
            }
        }
        float nodeCount = 0.0f;
        for (std::uint32_t d = 0; d <= deepest; ++d) {
            nodes[d] = std::max(std::min(covered[d], n * below), share[d] > 0.0f ? 1.0f : 0.0f);
            nodeCount += nodes[d];
            below -= share[d];
        }
        // kept[d]: the boxes from the cells above that a node at depth d
        // keeps, those that reach its boxes (the cell grown by both boxes'
        // sizes), and no more than the ancestor's own. Each box filed at d is
        // tested against them and against its cell-mates (if the boxes
        // spread evenly over the covered cells); each node tests what its
        // parent kept, and the parent's own boxes, against its bounds.
        float tests = 0.0f;
        float handed = 0.0f;
        for (std::uint32_t d = 0; d <= deepest; ++d) {
            const float here = n * share[d];
            float kept = 0.0f;
            for (std::uint32_t up = 0; up < d; ++up) {
                if (share[up] == 0.0f) continue;
                const float above = n * share[up];
                float reach = 1.0f;
                for (int a = 0; a < 3; ++a) {
                    const float spread = high[a] - low[a] + meanSize[up][a];
                    const float wide = cellSize[d][a] + meanSize[up][a] + meanSize[d][a];
                    reach *= spread > wide ? wide / spread : 1.0f;
                }
                kept += std::min(above * reach, above / nodes[up]);
            }
            tests += nodes[d] * handed + here * (0.5f * here / covered[d] + kept);
            handed = nodes[d] > 0.0f ? kept + here / nodes[d] : 0.0f;
        }
        estimate.tests[level] = tests;
        estimate.nodes[level] = nodeCount;
    }
    return estimate;
}

}  // namespace detail

// The level (1 to FlatOctree's MAX_LEVEL) at which FlatOctree should file the
// boxes boxMin[i] to boxMax[i], i below count, in the region regionMin to
// regionMax, as Initialize takes them, no coarser than `coarsest` (a caller
// whose boxes may leave the region later gives 7, the coarsest level that
// keeps their pairs; 0 counts as 1, above MAX_LEVEL as MAX_LEVEL). Boxes
// with a NaN or infinite coordinate, or with min above max on an axis, are
// left out of the estimate (the sizes and places of the others decide).
// When a sampled box reaches outside the region, or onto its maximum faces,
// only levels 7 to 10 are chosen from, since below them such a box can lose
// pairs. Returns `coarsest` (at least 1), the level with the fewest nodes,
// when there is nothing to tell levels apart by: no box left in the
// estimate, or a region Initialize would refuse. The arrays are read during
// the call only.
inline std::uint32_t ChooseLevel(const Float3* boxMin, const Float3* boxMax, std::uint32_t count,
                                 const Float3& regionMin, const Float3& regionMax, std::uint32_t coarsest = 1) {
    constexpr std::uint32_t MAX_LEVEL = FlatOctree<int>::MAX_LEVEL;
    coarsest = std::min(std::max(coarsest, 1u), MAX_LEVEL);
    const detail::LevelEstimate estimate =
        detail::EstimateLevels(boxMin, boxMax, count, regionMin, regionMax, coarsest);
    if (estimate.coarsest == 0) return coarsest;
    std::uint32_t best = estimate.coarsest;
    float bestCost = INFINITY;
    for (std::uint32_t level = estimate.coarsest; level <= FlatOctree<int>::MAX_LEVEL; ++level) {
        const float cost = estimate.tests[level] + LevelChoiceCalibration::NODE_COST * estimate.nodes[level];
        if (cost < bestCost) {
            bestCost = cost;
            best = level;
        }
    }
    return best;
}

// Initialize at the level ChooseLevel gives for these boxes: the boxes of a
// typical frame (the first one, say) and the region. Returns Initialize's
// result.
template <class T>
bool InitializeAtChosenLevel(FlatOctree<T>& octree, const Float3* boxMin, const Float3* boxMax, std::uint32_t count,
                             const Float3& regionMin, const Float3& regionMax) {
    return octree.Initialize(ChooseLevel(boxMin, boxMax, count, regionMin, regionMax), regionMin, regionMax);
}

}  // namespace GOR
