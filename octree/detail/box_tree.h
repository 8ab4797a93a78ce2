#pragma once

// The tree that the flat engine's box queries and ray casts walk: every filled
// cell of a filing and every cell on the way down to one, in the walk's
// depth-first pre-order, each with the bounds of the boxes filed in it or
// below it.
//
// The bounds are those of the boxes, not of the cells: a box that leaves the
// region can be filed in a cell that does not hold it, and a query must still
// meet it. For boxes inside the region the bounds lie within the cells, so a
// query enters only cells that it reaches. Each node knows where its subtree
// ends, so a box query is one loop over the nodes that skips the subtrees it
// misses, with no stack and no storage of its own. A ray cast takes the nodes
// and boxes nearest first from a heap that the caller owns.
//
// Built once per filing; the queries read it only, so any number of them may
// run at once.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "octree/detail/segment_box.h"

namespace GOR {
namespace detail {

// One filled cell as the tree takes it: its level, its Morton number at that
// level, and its boxes, entries begin to end of the filing's box columns.
struct FiledCell {
    std::uint32_t level;
    std::uint32_t morton;
    std::uint32_t begin;
    std::uint32_t end;
};

// What a query did, for tests that hold it to the cells it should reach.
struct QueryCounters {
    std::uint64_t nodes = 0;    // nodes entered: their own boxes tested, their children's bounds
    std::uint64_t boxes = 0;    // boxes of the filing tested
    float farthestNode = 0.0f;  // ray cast: the largest entry of a node taken from the heap
};

class BoxTree {
public:
    // A box as six floats, minimum corner first.
    struct Box {
        float lo[3];
        float hi[3];
    };

    struct Node {
        Box bounds;           // of every box in the subtree; lo above hi when it has none that counts
        std::uint32_t begin;  // the cell's own boxes, begin to end; for a cell with none,
        std::uint32_t end;    // both where the boxes of its subtree begin
        std::uint32_t skip;   // the first node after the subtree
        std::uint32_t level;  // the cell, for tests
        std::uint32_t morton;
    };

    // Rebuilds the tree from the filled cells cellAt(0) to cellAt(count - 1),
    // which come in the walk's pre-order (every cell before the cells below
    // it, siblings in ascending Morton number), and from the boxes as six
    // columns (minimum x, y, z, maximum x, y, z). A box coordinate that is NaN
    // is left out of the bounds: such a box overlaps nothing. No cell lies
    // below level `deepest`. Allocates only when the tree needs more nodes
    // than it has room for, and then takes room for the most nodes that
    // this many boxes can need, at level k at most 8^k and at most one per
    // box (40 bytes a node): however the boxes move, a filing of no more
    // boxes allocates nothing again.
    template <class CellAt>
    void Build(std::size_t count, CellAt&& cellAt, const float* const* columns, std::uint32_t deepest) {
        BuildWithBounds(
            count, cellAt, [&](std::size_t r) { return BoundsOf(cellAt(r), columns); }, deepest);
    }

    // Build, with the bounds of cell r's own boxes from ownBounds(r), so that
    // a caller can form them beforehand on several threads.
    template <class CellAt, class OwnBounds>
    void BuildWithBounds(std::size_t count, CellAt&& cellAt, OwnBounds&& ownBounds, std::uint32_t deepest);

    // The bounds of the cell's boxes, NaN coordinates left out.
    static Box BoundsOf(const FiledCell& cell, const float* const* columns) {
        Box bounds = Empty();
        for (std::uint32_t i = cell.begin; i < cell.end; ++i) Grow(bounds, BoxAt(columns, i));
        return bounds;
    }

    // Calls visit(entry) for every box of the filing that overlaps query
    // (closed intervals on every axis: touching counts, NaN overlaps
    // nothing), by cell in the walk's pre-order, inside a cell in ascending
    // entry; visit returns false to stop. Returns the number of calls.
    template <class Visit>
    std::uint64_t Query(const Box& query, const float* const* columns, Visit&& visit,
                        QueryCounters* counters = nullptr) const;

    // Calls visit(entry, fraction) for every box of the filing that the
    // segment meets (SegmentEntry), in ascending entry fraction, boxes with
    // the same fraction in Query's order. visit returns the new largest
    // fraction: a smaller value than the present one shortens the segment, a
    // larger one leaves it, 0, a negative value or NaN stops the cast. The
    // segment starts at fraction 0 to 1. heap is the caller's storage,
    // emptied first; it keeps what it grew to. Returns the number of calls.
    template <class Visit>
    std::uint64_t RayCast(const Segment& segment, const float* const* columns, std::vector<std::uint64_t>& heap,
                          Visit&& visit, QueryCounters* counters = nullptr) const;

    // Forgets the tree: every query finds nothing.
    void Clear() { m_nodes.clear(); }

    const std::vector<Node>& Nodes() const { return m_nodes; }

private:
    static constexpr std::uint32_t MAX_DEPTH = 16;
    static constexpr std::uint64_t BOX_BIT = 1ull << 31;

    static Box Empty() {
        constexpr float INF = std::numeric_limits<float>::infinity();
        return Box{{INF, INF, INF}, {-INF, -INF, -INF}};
    }
    static Box BoxAt(const float* const* columns, std::size_t i) {
        return Box{{columns[0][i], columns[1][i], columns[2][i]}, {columns[3][i], columns[4][i], columns[5][i]}};
    }
    // Grows u to hold b; a NaN coordinate of b leaves u's as it was.
    static void Grow(Box& u, const Box& b) {
        for (int a = 0; a < 3; ++a) {
            u.lo[a] = b.lo[a] < u.lo[a] ? b.lo[a] : u.lo[a];
            u.hi[a] = b.hi[a] > u.hi[a] ? b.hi[a] : u.hi[a];
        }
    }
    static bool Overlap(const Box& a, const Box& b) {
        return a.lo[0] <= b.hi[0] && b.lo[0] <= a.hi[0] && a.lo[1] <= b.hi[1] && b.lo[1] <= a.hi[1] &&
               a.lo[2] <= b.hi[2] && b.lo[2] <= a.hi[2];
    }
    // A heap entry: the fraction's bits above (a fraction of at least +0
    // orders as its bits do), then nodes before boxes, then the index.
    static std::uint64_t HeapKey(float fraction, std::uint64_t tagged) {
        std::uint32_t bits;
        std::memcpy(&bits, &fraction, sizeof bits);
        return (static_cast<std::uint64_t>(bits) << 32) | tagged;
    }
    static float FractionOf(std::uint64_t key) {
        const std::uint32_t bits = static_cast<std::uint32_t>(key >> 32);
        float fraction;
        std::memcpy(&fraction, &bits, sizeof fraction);
        return fraction;
    }

    std::vector<Node> m_nodes;
};

template <class CellAt, class OwnBounds>
void BoxTree::BuildWithBounds(std::size_t count, CellAt&& cellAt, OwnBounds&& ownBounds, std::uint32_t deepest) {
    struct Open {
        std::uint32_t morton;
        std::uint32_t slot;
    };
    Open open[MAX_DEPTH];
    std::uint32_t depth = 0;  // open levels 0 to depth - 1
    // The walk below, counting only: each cell adds its levels below the
    // deepest one it shares with the cell before it.
    std::size_t needed = 0;
    for (std::size_t r = 0; r < count; ++r) {
        const FiledCell cell = cellAt(r);
        std::uint32_t same = 0;
        while (same < depth && same <= cell.level && open[same].morton == cell.morton >> (3 * (cell.level - same))) {
            ++same;
        }
        for (depth = same; depth <= cell.level; ++depth) open[depth].morton = cell.morton >> (3 * (cell.level - depth));
        needed += cell.level + 1 - same;
    }
    if (needed > m_nodes.capacity()) {
        // At most 8^k nodes at level k, and at most one per box below it.
        const std::size_t boxes = count > 0 ? cellAt(count - 1).end : 0;
        std::size_t most = 0;
        for (std::uint32_t k = 0; k <= deepest; ++k) {
            most += k < 7 ? std::min(std::size_t{1} << (3 * k), boxes) : boxes;
        }
        m_nodes.reserve(std::max(needed, most));
    }
    depth = 0;
    m_nodes.clear();
    const auto close = [&](std::uint32_t level) {
        Node& node = m_nodes[open[level].slot];
        node.skip = static_cast<std::uint32_t>(m_nodes.size());
        if (level > 0) Grow(m_nodes[open[level - 1].slot].bounds, node.bounds);
    };
    for (std::size_t r = 0; r < count; ++r) {
        const FiledCell cell = cellAt(r);
        assert(cell.level < MAX_DEPTH);
        std::uint32_t same = 0;
        while (same < depth && same <= cell.level && open[same].morton == cell.morton >> (3 * (cell.level - same))) {
            ++same;
        }
        while (depth > same) close(--depth);
        for (; depth <= cell.level; ++depth) {
            const std::uint32_t morton = cell.morton >> (3 * (cell.level - depth));
            open[depth] = Open{morton, static_cast<std::uint32_t>(m_nodes.size())};
            m_nodes.push_back(Node{Empty(), cell.begin, cell.begin, 0, depth, morton});
        }
        Node& own = m_nodes[open[cell.level].slot];
        own.begin = cell.begin;
        own.end = cell.end;
        Grow(own.bounds, ownBounds(r));
    }
    while (depth > 0) close(--depth);
}

template <class Visit>
std::uint64_t BoxTree::Query(const Box& query, const float* const* columns, Visit&& visit,
                             QueryCounters* counters) const {
    std::uint64_t found = 0;
    const Node* const nodes = m_nodes.data();
    const std::size_t count = m_nodes.size();
    std::size_t n = 0;
    while (n < count) {
        const Node& node = nodes[n];
        if (!Overlap(node.bounds, query)) {
            n = node.skip;
            continue;
        }
        if (counters != nullptr) {
            ++counters->nodes;
            counters->boxes += node.end - node.begin;
        }
        for (std::uint32_t i = node.begin; i < node.end; ++i) {
            if (Overlap(BoxAt(columns, i), query)) {
                ++found;
                if (!visit(i)) return found;
            }
        }
        ++n;
    }
    return found;
}

template <class Visit>
std::uint64_t BoxTree::RayCast(const Segment& segment, const float* const* columns, std::vector<std::uint64_t>& heap,
                               Visit&& visit, QueryCounters* counters) const {
    heap.clear();
    if (m_nodes.empty()) return 0;
    const Node* const nodes = m_nodes.data();
    float maxFraction = 1.0f;
    const auto pushNode = [&](std::uint32_t n) {
        float entry;
        if (SegmentEntry(segment, nodes[n].bounds.lo, nodes[n].bounds.hi, maxFraction, entry)) {
            heap.push_back(HeapKey(entry, n));
            std::push_heap(heap.begin(), heap.end(), std::greater<std::uint64_t>());
        }
    };
    pushNode(0);
    std::uint64_t found = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<std::uint64_t>());
        const std::uint64_t key = heap.back();
        heap.pop_back();
        const float fraction = FractionOf(key);
        if (fraction > maxFraction) break;  // everything left lies beyond the segment's end
        const std::uint32_t index = static_cast<std::uint32_t>(key) & static_cast<std::uint32_t>(BOX_BIT - 1);
        if ((key & BOX_BIT) != 0) {
            ++found;
            const float next = visit(index, fraction);
            if (!(next > 0.0f)) break;
            maxFraction = next < maxFraction ? next : maxFraction;
            continue;
        }
        const Node& node = nodes[index];
        if (counters != nullptr) {
            ++counters->nodes;
            counters->boxes += node.end - node.begin;
            counters->farthestNode = std::max(counters->farthestNode, fraction);
        }
        for (std::uint32_t i = node.begin; i < node.end; ++i) {
            const Box box = BoxAt(columns, i);
            float entry;
            if (SegmentEntry(segment, box.lo, box.hi, maxFraction, entry)) {
                heap.push_back(HeapKey(entry, BOX_BIT | i));
                std::push_heap(heap.begin(), heap.end(), std::greater<std::uint64_t>());
            }
        }
        for (std::uint32_t child = index + 1; child < node.skip; child = nodes[child].skip) pushNode(child);
    }
    return found;
}

}  // namespace detail
}  // namespace GOR
