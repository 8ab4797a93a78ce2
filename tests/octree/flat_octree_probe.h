#pragma once

// What only the tests of the flat engine look at: which way the cell indices
// are computed, how the last File ordered the objects, and the tree that the
// walks and queries follow.

#include <cstdint>

#include "octree/detail/box_tree.h"
#include "octree/detail/flat_octree_sse2.h"
#include "octree/flat_octree.h"

namespace GOR {
namespace detail {

// Whether the SSE2 path of the cell index exists on this target.
constexpr bool HAS_SSE2 = GOR_FLAT_OCTREE_SSE2 != 0;

// How the cell indices are computed; both give the same bits.
enum class IndexPath { PORTABLE, SSE2 };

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

    // How many pieces File cuts a filing of count objects into on tasks.
    template <class T>
    static std::uint32_t FilingPieces(const FlatOctree<T>&, const TaskInterface& tasks, std::uint32_t count) {
        return FlatOctree<T>::FilingPieces(tasks, count);
    }

    // How many pieces of a walk cut into `pieces` for the walk that `cost`
    // names share the root's own pairs by rows (0: the root is walked whole).
    template <class T>
    static std::uint32_t RootRowPieces(const FlatOctree<T>& tree, std::uint32_t pieces, WalkCost cost) {
        typename FlatOctree<T>::PieceScratch call;
        tree.SplitWalk(pieces, cost, call);
        return call.rowPieces;
    }

    // The tree that the walks, QueryBox and RayCast follow, built by File.
    template <class T>
    static const BoxTree& Tree(const FlatOctree<T>& tree) {
        return tree.m_tree;
    }

    // QueryBox's walk, counting what it enters.
    template <class T>
    static std::uint64_t CountedQuery(const FlatOctree<T>& tree, const Float3& boxMin, const Float3& boxMax,
                                      QueryCounters& counters) {
        const float* columns[6];
        const Bounds query{{boxMin.x, boxMin.y, boxMin.z}, {boxMax.x, boxMax.y, boxMax.z}};
        return tree.m_tree.Query(
            query, tree.Columns(columns), [](std::uint32_t) { return true; }, &counters);
    }
};

}  // namespace detail
}  // namespace GOR
