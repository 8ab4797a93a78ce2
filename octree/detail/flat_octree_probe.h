#pragma once

// What only the tests and benchmarks of the flat engine look at: which way
// the cell indices were computed and how the last File ordered the objects.
// Not part of the engine's interface; may change with its implementation.

#include <cstdint>

#include "octree/detail/box_tree.h"
#include "octree/detail/flat_octree_sse2.h"
#include "octree/float3.h"

namespace GOR {

template <class T>
class FlatOctree;

namespace detail {

// Whether the SSE2 path of the cell index exists on this target.
constexpr bool HAS_SSE2 = GOR_FLAT_OCTREE_SSE2 != 0;

// How the cell indices are computed; both give the same bits.
enum class IndexPath { PORTABLE, SSE2 };

// How the last File ordered the objects: not at all yet, by merging the
// objects that changed cells into last frame's order, or afresh.
enum class SortPath { NONE, MERGE, COUNTING };

struct FlatOctreeProbe {
    template <class T>
    static SortPath LastSort(const FlatOctree<T>& tree) {
        return tree.m_lastSort;
    }

    // Writes the cell index of box i (boxMin[i] to boxMax[i]) to indices[i]
    // for i below count: at levels 1 to 6 bit for bit
    // CLiner8TreeManager::BoxToCellIndex, NO_CELL included. SSE2 falls back
    // to PORTABLE where HAS_SSE2 is false. Needs a successful Initialize.
    template <class T>
    static void CellIndices(const FlatOctree<T>& tree, const Float3* boxMin, const Float3* boxMax, std::uint32_t count,
                            std::uint32_t* indices, IndexPath path) {
        tree.CellIndices(boxMin, boxMax, count, indices, path == IndexPath::SSE2);
    }

    // The tree that QueryBox and RayCast walk, built by the last File.
    template <class T>
    static const BoxTree& QueryTree(const FlatOctree<T>& tree) {
        tree.EnsureQueryTree();
        return tree.m_queryTree;
    }

    // QueryBox's walk, counting what it enters.
    template <class T>
    static std::uint64_t CountedQuery(const FlatOctree<T>& tree, const Float3& boxMin, const Float3& boxMax,
                                      QueryCounters& counters) {
        const float* const columns[6] = {tree.m_sorted.column[0].data(), tree.m_sorted.column[1].data(),
                                         tree.m_sorted.column[2].data(), tree.m_sorted.column[3].data(),
                                         tree.m_sorted.column[4].data(), tree.m_sorted.column[5].data()};
        tree.EnsureQueryTree();
        const BoxTree::Box query{{boxMin.x, boxMin.y, boxMin.z}, {boxMax.x, boxMax.y, boxMax.z}};
        return tree.m_queryTree.Query(
            query, columns, [](std::uint32_t) { return true; }, &counters);
    }
};

}  // namespace detail
}  // namespace GOR
