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
// and boxes nearest first from a heap that the caller owns. This is the
// walk a filing's queries take before PrepareQueries builds its query tree
// (query_tree.h), and the one the cell-tree walks' tests compare against.
//
// Built once per filing; the queries read it only, so any number of them may
// run at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "octree/detail/bounds.h"
#include "octree/detail/pieces.h"
#include "octree/detail/segment_box.h"
#include "octree/task_system.h"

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

// The number of levels, from the root down, on which two cells' paths agree:
// 0 when only the root is common (or not even that, for none), and one more
// than the shallower cell's level when it holds the other.
inline std::uint32_t SharedLevels(const FiledCell& a, const FiledCell& b) {
    const std::uint32_t most = a.level < b.level ? a.level : b.level;
    // Both at the shallower level, where group g from the bottom is the
    // choice made at level most - g: the levels above the highest group in
    // which they differ agree.
    std::uint32_t x = (a.morton >> (3 * (a.level - most))) ^ (b.morton >> (3 * (b.level - most)));
    if (x == 0) return most + 1;
    std::uint32_t highest = 0;  // the highest differing group
    while ((x >>= 3) != 0) ++highest;
    return most - highest;
}

// What a query did, for tests that hold it to the cells it should reach.
struct QueryCounters {
    std::uint64_t nodes = 0;    // nodes entered: their own boxes tested, their children's bounds
    std::uint64_t boxes = 0;    // boxes of the filing tested
    float farthestNode = 0.0f;  // ray cast: the largest entry of a node taken from the heap
};

class BoxTree {
public:
    struct Node {
        Bounds bounds;        // of every box in the subtree; lo above hi when it has none that counts
        std::uint32_t begin;  // the cell's own boxes, begin to end; for a cell with none,
        std::uint32_t end;    // both where the boxes of its subtree begin
        std::uint32_t skip;   // the first node after the subtree
        std::uint32_t level;  // the cell, for tests
        std::uint32_t morton;
    };

    // Rebuilds the tree from the filled cells cellAt(0) to cellAt(count - 1),
    // which come in the walk's pre-order (every cell before the cells below
    // it, siblings in ascending Morton number), with the bounds of cell r's
    // own boxes from ownBounds(r). No cell lies below level `deepest`. Cut
    // into pieces for the workers of tasks (one thread without): each
    // cell's nodes are placed from the cells before it (their count follows
    // from the cell before alone); then the subtrees below level TOP_LEVEL
    // are closed in pieces and the few nodes at or above it on this thread.
    // Allocates only when the tree needs more nodes than it has room for,
    // and then takes room for the most nodes that this many boxes can need,
    // at level k at most 8^k and at most one per box: however the boxes
    // move, a filing of no more boxes allocates nothing again.
    template <class CellAt, class OwnBounds>
    void Build(std::size_t count, CellAt&& cellAt, OwnBounds&& ownBounds, std::uint32_t deepest,
               const TaskInterface& tasks = TaskInterface{});

    // The bounds of the cell's boxes, kept as six columns (minimum x, y, z,
    // maximum x, y, z), NaN coordinates left out.
    static Bounds BoundsOf(const FiledCell& cell, const float* const* columns) {
        Bounds bounds = EMPTY_BOUNDS;
        for (std::uint32_t i = cell.begin; i < cell.end; ++i) Grow(bounds, BoundsAt(columns, i));
        return bounds;
    }

    // Calls visit(entry) for every box of the filing that overlaps query
    // (closed intervals on every axis: touching counts, NaN overlaps
    // nothing), by cell in the walk's pre-order; inside a cell in ascending
    // entry. visit returns false to stop. Returns the number of calls.
    template <class Visit>
    std::uint64_t Query(const Bounds& query, const float* const* columns, Visit&& visit,
                        QueryCounters* counters = nullptr) const;

    // Calls visit(entry, fraction) for every box of the filing that the
    // segment meets (SegmentEntry), in ascending entry fraction, boxes with
    // the same fraction in ascending entry (the walk's order). visit returns the new largest
    // fraction: a smaller value than the present one shortens the segment, a
    // larger one leaves it, 0, a negative value or NaN stops the cast. The
    // segment starts at fraction 0 to 1. heap is the caller's storage,
    // emptied first; it keeps what it grew to. Returns the number of calls.
    template <class Visit>
    std::uint64_t RayCast(const Segment& segment, const float* const* columns, std::vector<std::uint64_t>& heap,
                          Visit&& visit, QueryCounters* counters = nullptr) const;

    // Forgets the tree: every query finds nothing.
    void Clear() { m_count = 0; }

    // The nodes, in pre-order.
    struct NodeRange {
        const Node* first;
        std::size_t count;
        const Node* begin() const { return first; }
        const Node* end() const { return first + count; }
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const Node& operator[](std::size_t i) const { return first[i]; }
    };
    NodeRange Nodes() const { return NodeRange{m_nodes.data(), m_count}; }

private:
    static constexpr std::uint32_t MAX_DEPTH = 16;
    // Heap entries: kind above the index (30 bits); cells come before boxes
    // at the same fraction.
    static constexpr std::uint64_t CELL_KIND = 0;
    static constexpr std::uint64_t BOX_KIND = 2ull << 30;
    static constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1;

    // Makes room for the most nodes that `boxes` boxes down to level
    // `deepest` can need: at level k at most 8^k, and at most one per box.
    void Reserve(std::size_t boxes, std::uint32_t deepest) {
        std::size_t most = 0;
        for (std::uint32_t k = 0; k <= deepest; ++k) {
            most += k < 7 ? std::min(std::size_t{1} << (3 * k), boxes) : boxes;
        }
        if (m_nodes.size() < most) m_nodes.resize(most);
    }

    // Nodes at or above this level are closed on one thread by Build.
    static constexpr std::uint32_t TOP_LEVEL = 3;
    // The most nodes at or above TOP_LEVEL, one per cell: so many that their
    // lists, once reserved, never grow.
    static constexpr std::size_t MOST_TOP_NODES = 1 + 8 + 64 + 512;
    // Build's pieces hold at least this many cells.
    static constexpr std::size_t CELLS_PER_PIECE = 256;

    std::vector<Node> m_nodes;  // the first m_count are the tree
    std::size_t m_count = 0;
    // Build's storage: per cell its shared levels with the cell
    // before and its first node; per piece its nodes, top nodes and the nodes
    // where a piece of the closing may start.
    std::vector<std::size_t> m_pieceNodes;
    std::vector<std::vector<std::uint32_t>> m_pieceTops;
    std::vector<std::uint32_t> m_tops;
    std::vector<std::uint32_t> m_closeStarts;
};

template <class CellAt, class OwnBounds>
void BoxTree::Build(std::size_t count, CellAt&& cellAt, OwnBounds&& ownBounds, std::uint32_t deepest,
                    const TaskInterface& tasks) {
    const std::uint32_t pieces = PieceCount(tasks, count, CELLS_PER_PIECE);
    const auto pieceStart = [pieces](std::size_t n, std::uint32_t k) { return PieceStart(n, pieces, k); };
    const std::size_t boxes = count > 0 ? cellAt(count - 1).end : 0;
    Reserve(boxes, deepest);
    m_pieceNodes.assign(pieces + 1, 0);
    if (m_pieceTops.size() < pieces) m_pieceTops.resize(pieces);
    // Each cell adds its levels below those it shares with the cell before:
    // with several pieces, counted first, for where each piece's nodes go.
    if (pieces > 1) {
        ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
            std::size_t nodes = 0;
            for (std::size_t r = pieceStart(count, k); r < pieceStart(count, k + 1); ++r) {
                const FiledCell cell = cellAt(r);
                nodes += cell.level + 1 - (r > 0 ? SharedLevels(cellAt(r - 1), cell) : 0);
            }
            m_pieceNodes[k + 1] = nodes;
        });
        for (std::uint32_t k = 0; k < pieces; ++k) m_pieceNodes[k + 1] += m_pieceNodes[k];
    }
    Node* const nodes = m_nodes.data();
    // Each cell's new nodes, the path below the shared levels and its own,
    // with its own bounds; skip and the subtrees' bounds come after.
    auto place = [&](std::uint32_t k) {
        // Taken out while it grows: the pieces' list headers share lines.
        std::vector<std::uint32_t> tops;
        tops.swap(m_pieceTops[k]);
        tops.clear();
        tops.reserve(MOST_TOP_NODES);
        std::size_t at = m_pieceNodes[k];
        const std::size_t first = pieceStart(count, k);
        FiledCell before = first > 0 ? cellAt(first - 1) : FiledCell{0, 0, 0, 0};
        for (std::size_t r = first; r < pieceStart(count, k + 1); ++r) {
            const FiledCell cell = cellAt(r);
            const std::uint32_t same = r > 0 ? SharedLevels(before, cell) : 0;
            before = cell;
            for (std::uint32_t depth = same; depth <= cell.level; ++depth) {
                if (depth <= TOP_LEVEL) tops.push_back(static_cast<std::uint32_t>(at));
                nodes[at++] =
                    Node{EMPTY_BOUNDS, cell.begin, cell.begin, 0, depth, cell.morton >> (3 * (cell.level - depth))};
            }
            Node& own = nodes[at - 1];
            own.end = cell.end;
            own.bounds = ownBounds(r);
        }
        tops.swap(m_pieceTops[k]);
        if (pieces == 1) m_pieceNodes[1] = at;
    };
    ForEachPiece(tasks, pieces, place);
    const std::size_t total = m_pieceNodes[pieces];
    m_count = total;
    m_tops.clear();
    m_tops.reserve(MOST_TOP_NODES);
    for (std::uint32_t k = 0; k < pieces; ++k)
        m_tops.insert(m_tops.end(), m_pieceTops[k].begin(), m_pieceTops[k].end());
    // The closing is cut at top nodes near equal numbers of nodes: the
    // subtree of a node below TOP_LEVEL ends before the next top node.
    m_closeStarts.clear();
    m_closeStarts.push_back(0);
    for (std::uint32_t k = 1; k < pieces; ++k) {
        const std::size_t target = pieceStart(total, k);
        const auto it = std::lower_bound(m_tops.begin(), m_tops.end(), static_cast<std::uint32_t>(target));
        if (it != m_tops.end() && *it > m_closeStarts.back()) m_closeStarts.push_back(*it);
    }
    const std::uint32_t closings = static_cast<std::uint32_t>(m_closeStarts.size());
    m_closeStarts.push_back(static_cast<std::uint32_t>(total));
    // Forward through a piece, with the open nodes below the top levels on a
    // stack: a node's subtree ends at the next node no deeper than it, and a
    // node that closes grows its parent's bounds by its own, which hold its
    // children's by then.
    auto closeBelow = [&](std::uint32_t k) {
        std::uint32_t open[MAX_DEPTH];
        std::uint32_t depth = 0;
        const std::uint32_t end = m_closeStarts[k + 1];
        const auto close = [&](std::uint32_t skip) {
            Node& node = nodes[open[--depth]];
            node.skip = skip;
            if (depth > 0) Grow(nodes[open[depth - 1]].bounds, node.bounds);
        };
        for (std::uint32_t n = m_closeStarts[k]; n < end; ++n) {
            const std::uint32_t d = nodes[n].level;
            while (depth > 0 && nodes[open[depth - 1]].level >= d) close(n);
            if (d >= TOP_LEVEL) open[depth++] = n;
        }
        while (depth > 0) close(end);
    };
    ForEachPiece(tasks, closings, closeBelow);
    // The top nodes, the same way, on this thread.
    std::uint32_t next[MAX_DEPTH];
    Bounds below[MAX_DEPTH + 1];
    for (std::uint32_t d = 0; d < MAX_DEPTH; ++d) next[d] = static_cast<std::uint32_t>(total);
    for (Bounds& b : below) b = EMPTY_BOUNDS;
    for (std::size_t t = m_tops.size(); t-- > 0;) {
        Node& node = nodes[m_tops[t]];
        const std::uint32_t d = node.level;
        node.skip = next[d];
        if (d < TOP_LEVEL) {
            Grow(node.bounds, below[d + 1]);
            below[d + 1] = EMPTY_BOUNDS;
        }
        Grow(below[d], node.bounds);
        for (std::uint32_t e = d; e < MAX_DEPTH; ++e) next[e] = m_tops[t];
    }
}

template <class Visit>
std::uint64_t BoxTree::Query(const Bounds& query, const float* const* columns, Visit&& visit,
                             QueryCounters* counters) const {
    std::uint64_t found = 0;
    const Node* const nodes = m_nodes.data();
    const std::size_t count = m_count;
    std::size_t n = 0;
    while (n < count) {
        const Node& node = nodes[n];
        if (!Overlap(node.bounds, query)) {
            n = node.skip;
            continue;
        }
        if (counters != nullptr) ++counters->nodes;
        if (counters != nullptr) counters->boxes += node.end - node.begin;
        for (std::uint32_t i = node.begin; i < node.end; ++i) {
            if (Overlap(BoundsAt(columns, i), query)) {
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
    if (m_count == 0) return 0;
    const Node* const nodes = m_nodes.data();
    float maxFraction = 1.0f;
    // Nodes go on the heap at a lower bound of their entry (RoughEntry, where
    // the segment allows it), which keeps every node ahead of the boxes
    // below it; boxes at their exact entry.
    const SegmentReciprocal reciprocal = ReciprocalOf(segment);
    const auto enters = [&](const Bounds& bounds, float& entry) {
        return reciprocal.usable ? RoughEntry(segment, reciprocal, bounds.lo, bounds.hi, maxFraction, entry)
                                 : SegmentEntry(segment, bounds.lo, bounds.hi, maxFraction, entry);
    };
    const auto pushKey = [&](float entry, std::uint64_t tagged) {
        heap.push_back(FractionKey(entry > 0.0f ? entry : 0.0f, tagged));
        std::push_heap(heap.begin(), heap.end(), std::greater<std::uint64_t>());
    };
    const auto pushCell = [&](std::uint32_t n) {
        float entry;
        if (enters(nodes[n].bounds, entry)) pushKey(entry, CELL_KIND | n);
    };
    const auto pushBox = [&](std::uint32_t i) {
        const Bounds box = BoundsAt(columns, i);
        float entry;
        if (reciprocal.usable && !RoughEntry(segment, reciprocal, box.lo, box.hi, maxFraction, entry)) return;
        if (SegmentEntry(segment, box.lo, box.hi, maxFraction, entry)) pushKey(entry, BOX_KIND | i);
    };
    pushCell(0);
    std::uint64_t found = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<std::uint64_t>());
        const std::uint64_t key = heap.back();
        heap.pop_back();
        const float fraction = FractionOfKey(key);
        if (fraction > maxFraction) break;  // everything left lies beyond the segment's end
        const std::uint32_t index = static_cast<std::uint32_t>(key) & INDEX_MASK;
        const std::uint64_t kind = key & (3ull << 30);
        if (kind == BOX_KIND) {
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
        for (std::uint32_t i = node.begin; i < node.end; ++i) pushBox(i);
        for (std::uint32_t child = index + 1; child < node.skip; child = nodes[child].skip) pushCell(child);
    }
    return found;
}

}  // namespace detail
}  // namespace GOR
