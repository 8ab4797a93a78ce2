/*
 * Answers box queries and ray casts on a const tree by walking a query tree over the sorted box
 * columns of the last filing. Both calls first go through EnsureQueryTree, which finishes the tree
 * on first use, so a filing that is never queried does not pay for that step here. The walk yields
 * entry numbers, which index the columns and the object array alike, and a small lambda turns each
 * into the object pointer that the visitor receives.
 */
#pragma once

// FlatOctree's box query and ray cast: the query tree of the last filing
// (detail::BoxTree) walked over the filing's box columns. Included by
// octree/flat_octree.h, below the class.

#include <cmath>
#include <cstdint>
#include <mutex>

#include "octree/detail/box_tree.h"
#include "octree/detail/segment_box.h"
#include "octree/float3.h"
#include "octree/ray_cast_scratch.h"

namespace GOR {

// From the runs and their bounds, which the filing has formed.
template <class T>
void FlatOctree<T>::BuildQueryTree() {
    m_queryTree.BuildWithBounds(
        m_runs.size(),
        [this](std::size_t r) {
            const Run& run = m_runs[r];
            return detail::FiledCell{LevelOf(run.key), MortonOf(run.key), run.begin, run.end};
        },
        [this](std::size_t r) {
            const detail::Bounds& b = m_runBounds[r];
            return detail::BoxTree::Box{{b.minX, b.minY, b.minZ}, {b.maxX, b.maxY, b.maxZ}};
        },
        m_deepest);
}

// Double-checked locking: const queries may arrive from several threads at once, and the first to
// take the mutex builds while the others wait. The acquire load pairs with the release store at
// the end, so a thread that sees the flag set also sees the finished tree.
template <class T>
void FlatOctree<T>::EnsureQueryTree() const {
    if (m_queryTreeBuilt.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_queryTreeMutex);
    // Another thread may have built the tree while this one waited; relaxed is enough because the
    // mutex already orders the two.
    if (m_queryTreeBuilt.load(std::memory_order_relaxed)) return;
    FlatOctree& self = const_cast<FlatOctree&>(*this);
    // The cell tree has its own flag, so when it already stands only the cells' inner trees are
    // added.
    if (!m_cellTreeBuilt) {
        self.BuildQueryTree();
        self.m_cellTreeBuilt = true;
    }
    const float* const columns[6] = {m_sorted.column[0].data(), m_sorted.column[1].data(), m_sorted.column[2].data(),
                                     m_sorted.column[3].data(), m_sorted.column[4].data(), m_sorted.column[5].data()};
    self.m_queryTree.BuildCellTrees(columns);
    // Must stay last: once it is set, other threads read the tree without the lock.
    m_queryTreeBuilt.store(true, std::memory_order_release);
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::QueryBox(const Float3& boxMin, const Float3& boxMax, Visit&& visit) const {
    const float* const columns[6] = {m_sorted.column[0].data(), m_sorted.column[1].data(), m_sorted.column[2].data(),
                                     m_sorted.column[3].data(), m_sorted.column[4].data(), m_sorted.column[5].data()};
    EnsureQueryTree();
    const detail::BoxTree::Box query{{boxMin.x, boxMin.y, boxMin.z}, {boxMax.x, boxMax.y, boxMax.z}};
    T* const* const objects = m_sorted.object.data();
    return m_queryTree.Query(query, columns, [&visit, objects](std::uint32_t i) { return visit(objects[i]); });
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::RayCast(const Float3& p, const Float3& q, RayCastScratch& scratch, Visit&& visit) const {
    const detail::Segment segment{{p.x, p.y, p.z}, {q.x - p.x, q.y - p.y, q.z - p.z}};
    for (int a = 0; a < 3; ++a) {
        // Finite end points can still overflow in the subtraction: x from -3e38 to 3e38 gives an
        // infinite d. Such a segment, or one with NaN, visits nothing and returns 0, with the
        // scratch heap left empty.
        if (!std::isfinite(segment.p[a]) || !std::isfinite(segment.d[a])) {
            scratch.m_heap.clear();
            return 0;
        }
    }
    const float* const columns[6] = {m_sorted.column[0].data(), m_sorted.column[1].data(), m_sorted.column[2].data(),
                                     m_sorted.column[3].data(), m_sorted.column[4].data(), m_sorted.column[5].data()};
    EnsureQueryTree();
    T* const* const objects = m_sorted.object.data();
    return m_queryTree.RayCast(segment, columns, scratch.m_heap, [&visit, objects](std::uint32_t i, float fraction) {
        return static_cast<float>(visit(objects[i], fraction));
    });
}

}  // namespace GOR
