#pragma once

// The flat engine's walk: one loop down the tree of a filing's cells (every
// filled cell and every cell on the way to one, in depth-first pre-order)
// over a range of its nodes, and the descents that ride on it. A descent
// says what a node hands down to its children (its State) and what it does
// at the node itself; the walk keeps the open path. A range that starts
// inside the tree is first reached from the root, handing down along the
// path without doing anything, so that a node's work depends only on what
// its ancestors hand down: ranges walked apart, put together in node order,
// are the whole walk. One thread walks the whole range.
//
// The descents:
//  - PairCount: the candidate pairs, n (n - 1) / 2 inside a cell of n and n
//    per object above it, without listing them;
//  - Candidates: each cell with its objects and those of the cells above it
//    (copied into one array on the way down, so the pair loops read two
//    contiguous ranges);
//  - Overlaps: each pair of a cell's objects, or of one of them and one
//    above, whose boxes overlap; of the objects above, a node keeps only
//    those that overlap the bounds of its subtree's boxes, so an object that
//    straddles a centre plane near the root is carried only into the cells
//    it reaches. The bounds are the boxes', not the cells', so a box filed
//    in a cell that does not hold it still meets every box it overlaps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "octree/detail/bounds.h"
#include "octree/detail/box_tree.h"
#include "octree/detail/flat_octree_sse2.h"

namespace GOR {
namespace detail {

// Boxes as six columns, with their objects, for four-at-a-time loads: each
// column holds 3 floats more than there are boxes, so that a load of four
// from any box stays inside it (the lanes beyond are masked off).
template <class T>
struct BoxColumns {
    std::vector<float> column[6];  // minimum x, y, z, maximum x, y, z
    std::vector<T*> object;
    std::size_t size() const { return object.size(); }
    void resize(std::size_t n) {
        for (std::vector<float>& c : column) c.resize(n + 3);
        object.resize(n);
    }
};

// The columns' storage, taken once it has its size: to read (a view) or to
// write (a sink).
template <class Float, class Object, class Storage>
struct Columns {
    Float* column[6];
    Object* object;
    explicit Columns(Storage& b) : object(b.object.data()) {
        for (int c = 0; c < 6; ++c) column[c] = b.column[c].data();
    }
    Bounds BoxAt(std::size_t i) const { return BoundsAt(column, i); }
};
template <class T>
using ColumnView = Columns<const float, T* const, const BoxColumns<T>>;
template <class T>
using ColumnSink = Columns<float, T*, BoxColumns<T>>;

// One filled cell of a filing: its pre-order key and its objects, entries
// begin to end of the sorted columns.
struct Run {
    std::uint32_t key;
    std::uint32_t begin;
    std::uint32_t end;
};

// What the walk reads of a filing: the tree of its cells, its boxes and
// objects in walk order, and the bounds of each filled cell's own boxes.
template <class T>
struct FilingView {
    BoxTree::NodeRange nodes;
    const BoxColumns<T>* sorted;
    const Run* runs;
    const Bounds* runBounds;
    std::size_t runCount;
};

// Calls descent.Enter(n, parent, visit) for each node n from the root down to
// first (visit false: the path that leads to the range) and for each node of
// first to last (visit true), with the State its parent handed down (null at
// the root); keeps what Enter returns for n's children.
template <class Descent>
void WalkNodes(const BoxTree::NodeRange& nodes, std::size_t first, std::size_t last, Descent& descent) {
    using State = typename Descent::State;
    struct Open {
        std::size_t node;
        State state;
    };
    Open open[64];  // deeper than any tree: a level a node
    std::uint32_t depth = 0;
    const auto parent = [&]() -> const State* { return depth > 0 ? &open[depth - 1].state : nullptr; };
    std::size_t n = 0;
    if (first >= last) return;
    while (n != first) {
        open[depth] = Open{n, descent.Enter(n, parent(), false)};
        ++depth;
        std::size_t child = n + 1;
        while (nodes[child].skip <= first) child = nodes[child].skip;
        n = child;
    }
    for (n = first; n < last; ++n) {
        while (depth > 0 && nodes[open[depth - 1].node].skip <= n) --depth;
        open[depth] = Open{n, descent.Enter(n, parent(), true)};
        ++depth;
    }
}

// What a piece of a walk costs, as units of one box test, measured for the
// overlap walk with four-box tests: each box costs about WALK_BOX_COST tests
// (entering its cell, keeping what reaches the cells below, its pairs with
// the few boxes that reach it), and the boxes of one cell test each other,
// own (own - 1) / 2 tests, which for a crowded cell near the root (the root
// holds every box that crosses a centre plane of the region) is far more:
// in the uniform scene of 10^6 boxes the root alone was a fifth of the walk.
// The cells of fewer than HEAVY_CELL boxes are counted by their boxes only,
// so that a split visits only the subtrees of at least that many boxes.
constexpr std::uint64_t WALK_BOX_COST = 400;
constexpr std::uint32_t HEAVY_CELL = 128;

// The boxes of nodes before node n, in pre-order: a node's own boxes come
// before those of its subtree.
inline std::uint64_t BoxesBefore(const BoxTree::NodeRange& nodes, std::size_t n, std::size_t boxes) {
    return n < nodes.size() ? nodes[n].begin : boxes;
}

// The node ranges of `pieces` pieces of about equal cost (above): piece k
// is nodes starts[k] to starts[k + 1]. A node is never cut, so a node that
// costs more than a piece's share takes a piece alone, and the pieces
// whose share falls inside it are empty.
inline void SplitNodes(const BoxTree::NodeRange& nodes, std::size_t boxes, std::uint32_t pieces,
                       std::vector<std::size_t>& starts, std::vector<std::uint64_t>& heavy) {
    starts.resize(pieces + 1);
    starts[0] = 0;
    starts[pieces] = nodes.size();
    if (pieces <= 1) return;
    // The crowded cells, in node order, with their own pairs' cost summed
    // up to and including each: heavy holds node, sum pairs. A subtree of
    // fewer than HEAVY_CELL boxes holds none and is skipped whole.
    heavy.clear();
    std::uint64_t pairCost = 0;
    for (std::size_t n = 0; n < nodes.size();) {
        const BoxTree::Node& node = nodes[n];
        const std::uint64_t own = node.end - node.begin;
        if (BoxesBefore(nodes, node.skip, boxes) - node.begin < HEAVY_CELL) {
            n = node.skip;
            continue;
        }
        if (own >= HEAVY_CELL) {
            pairCost += own * (own - 1) / 2;
            heavy.push_back(n);
            heavy.push_back(pairCost);
        }
        ++n;
    }
    const std::size_t heavyCount = heavy.size() / 2;
    // The cost of the nodes before n.
    const auto costBefore = [&](std::size_t n) {
        std::size_t lo = 0, hi = heavyCount;  // the heavy nodes before n: the first lo
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (heavy[2 * mid] < n) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return WALK_BOX_COST * BoxesBefore(nodes, n, boxes) + (lo > 0 ? heavy[2 * lo - 1] : 0);
    };
    const std::uint64_t total = costBefore(nodes.size());
    for (std::uint32_t k = 1; k < pieces; ++k) {
        // The first node whose cost before it reaches piece k's start.
        const std::uint64_t at =
            static_cast<std::uint64_t>(static_cast<unsigned long long>(total) / pieces * k +
                                       static_cast<unsigned long long>(total) % pieces * k / pieces);
        std::size_t lo = starts[k - 1], hi = nodes.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (costBefore(mid) < at) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        starts[k] = lo;
    }
}

// The candidate pairs of a cell of `own` objects with `above` objects above.
inline std::uint64_t CellPairCount(std::uint64_t own, std::uint64_t above) {
    return own * (own - (own > 0 ? 1 : 0)) / 2 + own * above;
}

// Calls pair(a, b) for the candidates of one cell, in list order: each of
// its objects with its later cell-mates, then with the objects above.
template <class T, class Pair>
void ForEachCandidate(T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd, Pair&& pair) {
    for (T* const* p = begin; p != end; ++p) {
        T* const first = *p;
        for (T* const* q = p + 1; q != end; ++q) pair(first, *q);
        for (T* const* q = aboveBegin; q != aboveEnd; ++q) pair(first, *q);
    }
}

// The candidates counted: State, the objects above a node's children.
struct PairCount {
    using State = std::uint64_t;
    BoxTree::NodeRange nodes;
    std::uint64_t pairs = 0;

    State Enter(std::size_t n, const State* parent, bool visit) {
        const std::uint64_t own = nodes[n].end - nodes[n].begin;
        const std::uint64_t above = parent != nullptr ? *parent : 0;
        if (visit) pairs += CellPairCount(own, above);
        return above + own;
    }
};

// The candidates cell by cell: cell(begin, end, aboveBegin, aboveEnd) for
// every filled cell, counting their pairs. State: the end of the objects
// above a node's children in `above`, which has room for every object.
template <class T, class Cell>
struct Candidates {
    using State = std::size_t;
    BoxTree::NodeRange nodes;
    T* const* sorted;
    T** above;
    Cell& cell;
    std::uint64_t pairs = 0;  // of the cells visited

    State Enter(std::size_t n, const State* parent, bool visit) {
        const BoxTree::Node& node = nodes[n];
        std::size_t end = parent != nullptr ? *parent : 0;
        if (visit && node.end > node.begin) {
            cell(sorted + node.begin, sorted + node.end, static_cast<T* const*>(above),
                 static_cast<T* const*>(above + end));
            pairs += CellPairCount(node.end - node.begin, end);
        }
        // A node without children hands nothing down.
        if (n + 1 < node.skip) {
            for (std::uint32_t p = node.begin; p < node.end; ++p) above[end++] = sorted[p];
        }
        return end;
    }
};

// A box to test others against, set up once for every test.
struct QueryBox {
    Bounds box;
#if GOR_FLAT_OCTREE_SSE2
    BoxLanes lanes;
    explicit QueryBox(const Bounds& b)
        : box(b), lanes(BroadcastBox(b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2])) {}
#else
    explicit QueryBox(const Bounds& b) : box(b) {}
#endif
};

// Calls found(j) for each j from begin to end whose box in columns overlaps
// box a, in ascending j.
template <class View, class Found>
void ForEachOverlap(const QueryBox& a, const View& columns, std::size_t begin, std::size_t end, Found&& found) {
    const float* const fx = columns.column[0];
    const float* const fy = columns.column[1];
    const float* const fz = columns.column[2];
    const float* const gx = columns.column[3];
    const float* const gy = columns.column[4];
    const float* const gz = columns.column[5];
#if GOR_FLAT_OCTREE_SSE2
    for (std::size_t j = begin; j < end; j += 4) {
        int bits = OverlapLanes(a.lanes, fx + j, fy + j, fz + j, gx + j, gy + j, gz + j);
        if (end - j < 4) bits &= (1 << (end - j)) - 1;
        for (; bits != 0; bits &= bits - 1) found(j + static_cast<std::size_t>(LowestLane(bits)));
    }
#else
    for (std::size_t j = begin; j < end; ++j) {
        if (Overlap(a.box, Bounds{{fx[j], fy[j], fz[j]}, {gx[j], gy[j], gz[j]}})) found(j);
    }
#endif
}

// Copies to `to`, from entry `at` on, the entries begin to end of `from`
// whose boxes overlap u, in order; returns the entry after the last copied.
// `to` has room; it may be `from` when at >= end.
template <class T, class View>
std::size_t Keep(const View& from, std::size_t begin, std::size_t end, const QueryBox& u, const ColumnSink<T>& to,
                 std::size_t at) {
    ForEachOverlap(u, from, begin, end, [&](std::size_t j) {
        to.column[0][at] = from.column[0][j], to.column[1][at] = from.column[1][j];
        to.column[2][at] = from.column[2][j], to.column[3][at] = from.column[3][j];
        to.column[4][at] = from.column[4][j], to.column[5][at] = from.column[5][j];
        to.object[at++] = from.object[j];
    });
    return at;
}

// The overlapping pairs: pair(a, b) for every candidate whose boxes overlap,
// in the candidates' order. State: the node, and the range of `kept` that
// holds the objects above it that overlap its bounds; kept grows as needed.
template <class T, class Pair>
class Overlaps {
public:
    struct State {
        std::size_t node;
        std::size_t begin, end;
    };

    Overlaps(const FilingView<T>& filing, std::size_t first, BoxColumns<T>& kept, Pair& pair)
        : m_nodes(filing.nodes),
          m_sorted(*filing.sorted),
          m_runBounds(filing.runBounds),
          m_keptStorage(Grown(kept, filing.sorted->size())),
          m_kept(kept),
          m_keptSink(kept),
          m_pair(pair),
          m_run(FirstRun(filing, first)) {}

    State Enter(std::size_t n, const State* parent, bool visit) {
        State state{n, 0, 0};
        if (parent != nullptr) {
            // Of the parent's kept objects and its own, those that reach n.
            const BoxTree::Node& above = m_nodes[parent->node];
            state.begin = state.end = parent->end;
            Room(state.begin + (parent->end - parent->begin) + (above.end - above.begin));
            const QueryBox bounds(m_nodes[n].bounds);
            if (parent->end > parent->begin) {
                state.end = Keep<T>(m_kept, parent->begin, parent->end, bounds, m_keptSink, state.begin);
            }
            if (above.end > above.begin) {
                state.end = Keep<T>(m_sorted, above.begin, above.end, bounds, m_keptSink, state.end);
            }
        }
        // The path to the range has its runs before the range's first.
        const BoxTree::Node& node = m_nodes[n];
        if (visit && node.end > node.begin) Pairs(node, state, m_runBounds[m_run++]);
        return state;
    }

private:
    static BoxColumns<T>& Grown(BoxColumns<T>& storage, std::size_t n) {
        if (storage.size() < n) storage.resize(n);
        return storage;
    }
    // The run of the first node at or after `first` that has boxes.
    static std::size_t FirstRun(const FilingView<T>& filing, std::size_t first) {
        if (first >= filing.nodes.size()) return filing.runCount;
        const std::uint32_t at = filing.nodes[first].begin;
        return static_cast<std::size_t>(std::lower_bound(filing.runs, filing.runs + filing.runCount, at,
                                                         [](const Run& r, std::uint32_t v) { return r.begin < v; }) -
                                        filing.runs);
    }
    void Room(std::size_t needed) {
        if (m_keptStorage.size() < needed) {
            m_keptStorage.resize(std::max(needed, 2 * m_keptStorage.size()));
            m_kept = ColumnView<T>(m_keptStorage);
            m_keptSink = ColumnSink<T>(m_keptStorage);
        }
    }
    // The cell's pairs. Its own objects may span less than the boxes below
    // them (they straddle its centre planes): then of the objects above only
    // those that overlap their own bounds are tested, copied after the open
    // levels' lists (the children's lists come after these tests).
    void Pairs(const BoxTree::Node& node, const State& state, const Bounds& own) {
        std::size_t aboveBegin = state.begin;
        std::size_t aboveEnd = state.end;
        if (aboveEnd > aboveBegin && own != node.bounds) {
            Room(aboveEnd + (aboveEnd - aboveBegin));
            const std::size_t ownEnd = Keep<T>(m_kept, aboveBegin, aboveEnd, QueryBox(own), m_keptSink, aboveEnd);
            aboveBegin = aboveEnd;
            aboveEnd = ownEnd;
        }
        // Locals, which the pair callback cannot reach, so that its stores
        // need not reload them.
        const ColumnView<T> sorted = m_sorted;
        const ColumnView<T> kept = m_kept;
        Pair& pair = m_pair;
        for (std::uint32_t p = node.begin; p < node.end; ++p) {
            T* const a = sorted.object[p];
            const QueryBox box(sorted.BoxAt(p));
            ForEachOverlap(box, sorted, p + 1, node.end, [&](std::size_t q) { pair(a, sorted.object[q]); });
            ForEachOverlap(box, kept, aboveBegin, aboveEnd, [&](std::size_t q) { pair(a, kept.object[q]); });
        }
    }

    BoxTree::NodeRange m_nodes;
    ColumnView<T> m_sorted;
    const Bounds* m_runBounds;
    BoxColumns<T>& m_keptStorage;
    ColumnView<T> m_kept;
    ColumnSink<T> m_keptSink;
    Pair& m_pair;
    std::size_t m_run;  // the run of the next node with boxes
};

}  // namespace detail
}  // namespace GOR
