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
//    A crowded cell is swept instead (Sweep): the same pairs, in the same
//    order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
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

// Whether the overlap walk sweeps a cell of `own` boxes with `above` kept
// above it rather than test every pair: the plain loops test
// own (own - 1) / 2 + own above pairs, eight at a time; the sweep bins every
// box once and tests each of the cell's against the few near it on one axis.
constexpr std::size_t SWEEP_LEAST = 16;
constexpr std::size_t SWEEP_WORK = 65536;
inline bool SweptCell(std::size_t own, std::size_t above) {
    return own >= SWEEP_LEAST && own * (own + 2 * above) >= SWEEP_WORK;
}
// What a swept box costs, in the units above: its bins, its window's tests
// and the sort of its partners. Measured on the crowded roots of the
// uniform scene, whose boxes cross the region's centre planes.
constexpr std::uint64_t SWEPT_BOX_COST = 600;

// What the cut weighs a crowded cell's own pairs at: every pair for the
// candidate walk, which lists them all, and the sweep's cost for the
// overlap walk.
enum class WalkCost { CANDIDATES, OVERLAPS };
inline std::uint64_t CrowdedCellCost(std::uint64_t own, WalkCost cost) {
    if (cost == WalkCost::OVERLAPS && SweptCell(own, 0)) return own * SWEPT_BOX_COST;
    return own * (own - 1) / 2;
}

// The boxes of nodes before node n, in pre-order: a node's own boxes come
// before those of its subtree.
inline std::uint64_t BoxesBefore(const BoxTree::NodeRange& nodes, std::size_t n, std::size_t boxes) {
    return n < nodes.size() ? nodes[n].begin : boxes;
}

// The node ranges of `pieces` pieces of about equal cost (above): piece k
// is nodes starts[k] to starts[k + 1]. A node is never cut, so a node that
// costs more than a piece's share takes a piece alone, and the pieces
// whose share falls inside it are empty.
inline void SplitNodes(const BoxTree::NodeRange& nodes, std::size_t boxes, std::uint32_t pieces, WalkCost cost,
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
            pairCost += CrowdedCellCost(own, cost);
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

// Asks for the cache line at p, which need not be a valid address.
inline void PrefetchWalkLine(const void* p) {
#if GOR_FLAT_OCTREE_SSE2
    Prefetch(p);
#elif defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Asks for the object at p: the objects of the boxes a few ahead, which the
// pair callback will read. An object of up to a line may straddle two (a
// 52-byte one does in most places of an array), so both of its ends are
// asked for; of a larger one only its first line, where its hot members
// usually are. Only the pointer's value is used, never what it points to.
template <class T>
void PrefetchObject(const T* p) {
    const char* const at = reinterpret_cast<const char*>(p);
    PrefetchWalkLine(at);
    if (sizeof(T) > 1 && sizeof(T) <= 64) PrefetchWalkLine(at + (sizeof(T) - 1));
}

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
    // Eight boxes a step while eight remain: nearly every box test fails, so
    // the step's cost is its loads, compares and one branch on both masks.
    std::size_t j = begin;
    for (; j + 8 <= end; j += 8) {
        const unsigned low =
            static_cast<unsigned>(OverlapLanes(a.lanes, fx + j, fy + j, fz + j, gx + j, gy + j, gz + j));
        const unsigned high = static_cast<unsigned>(
            OverlapLanes(a.lanes, fx + j + 4, fy + j + 4, fz + j + 4, gx + j + 4, gy + j + 4, gz + j + 4));
        for (unsigned bits = low | high << 4; bits != 0; bits &= bits - 1) {
            found(j + static_cast<std::size_t>(LowestOfEight(bits)));
        }
    }
    for (; j < end; j += 4) {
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

// Boxes binned along one axis by their minimum there, for the sweep of a
// crowded cell: the cell's own boxes (entries 0 to own - 1 of the source)
// and the boxes kept above it (entries own on), copied bin by bin so that a
// box's window is one consecutive range. Bins are numbered by Binning, which
// is monotone in the coordinate, so a box whose minimum is at most x lies in
// a bin at most Bin(x). reach[k] is the largest maximum on the axis in bins 0
// to k, and lowest[k] the first bin whose reach is at least the smallest
// minimum in bin k: a box that overlaps one of bin k ends at or above that
// minimum, so it lies in bin lowest[k] or later.
struct Binning {
    float origin;
    float scale;  // bins per unit
    std::uint32_t bins;
    std::uint32_t Bin(float x) const {
        const float t = (x - origin) * scale;
        // Written out: the conversion of a value outside the range, or of
        // NaN, would be undefined.
        if (!(t >= 0.0f)) return 0;
        if (t >= static_cast<float>(bins - 1)) return bins - 1;
        return static_cast<std::uint32_t>(t);
    }
};

struct BinnedBoxes {
    int axis = 0;
    Binning binning{0.0f, 0.0f, 1};
    std::vector<float> column[6];
    std::vector<std::uint32_t> entry;   // of each copied box, its source entry
    std::vector<std::uint32_t> start;   // bins + 1: each bin's first copied box
    std::vector<std::uint32_t> lowest;  // of each bin
    std::vector<std::uint32_t> bin;     // of each source box; `bins` for one left out
    std::vector<float> reach, least;    // of each bin

    // Bins the boxes begin to end of `own` and aboveBegin to aboveEnd of
    // `above` along `axis` by `binning`, leaving out those with a NaN
    // coordinate on it, which overlap nothing.
    template <class OwnView, class AboveView>
    void Fill(const OwnView& own, std::size_t begin, std::size_t end, const AboveView& above, std::size_t aboveBegin,
              std::size_t aboveEnd) {
        const std::size_t n = end - begin;
        const std::size_t total = n + (aboveEnd - aboveBegin);
        const std::uint32_t bins = binning.bins;
        start.assign(bins + 1, 0);
        reach.assign(bins, -std::numeric_limits<float>::infinity());
        least.assign(bins, std::numeric_limits<float>::infinity());
        lowest.resize(bins);
        if (bin.size() < total) bin.resize(total);
        std::uint32_t* const counts = start.data() + 1;
        std::uint32_t kept = 0;
        const auto count = [&](const float* lo, const float* hi, std::size_t from, std::size_t to, std::size_t at) {
            for (std::size_t i = from; i < to; ++i, ++at) {
                const float l = lo[i];
                const float h = hi[i];
                if (l != l || h != h) {
                    bin[at] = bins;
                    continue;
                }
                const std::uint32_t k = binning.Bin(l);
                bin[at] = k;
                ++counts[k];
                reach[k] = h > reach[k] ? h : reach[k];
                least[k] = l < least[k] ? l : least[k];
                ++kept;
            }
        };
        count(own.column[axis], own.column[axis + 3], begin, end, 0);
        count(above.column[axis], above.column[axis + 3], aboveBegin, aboveEnd, n);
        for (std::uint32_t k = 1; k < bins; ++k) {
            start[k + 1] += start[k];
            reach[k] = reach[k - 1] > reach[k] ? reach[k - 1] : reach[k];
        }
        // The smallest minima of the bins that hold boxes ascend, and so
        // does the first bin that reaches each.
        std::uint32_t j = 0;
        for (std::uint32_t k = 0; k < bins; ++k) {
            if (start[k + 1] == start[k]) continue;
            while (j < k && reach[j] < least[k]) ++j;
            lowest[k] = j;
        }
        for (std::vector<float>& c : column) {
            if (c.size() < kept + 3) c.resize(kept + 3);
        }
        if (entry.size() < kept) entry.resize(kept);
        // start[k] becomes the end of bin k - 1 as the boxes go in, and is
        // moved back afterwards.
        float* const to[6] = {column[0].data(), column[1].data(), column[2].data(),
                              column[3].data(), column[4].data(), column[5].data()};
        std::uint32_t* const at = start.data();
        const auto place = [&](const float* const* from, std::size_t first, std::size_t last, std::size_t e) {
            for (std::size_t i = first; i < last; ++i, ++e) {
                const std::uint32_t k = bin[e];
                if (k == bins) continue;
                const std::uint32_t p = at[k]++;
                to[0][p] = from[0][i], to[1][p] = from[1][i], to[2][p] = from[2][i];
                to[3][p] = from[3][i], to[4][p] = from[4][i], to[5][p] = from[5][i];
                entry[p] = static_cast<std::uint32_t>(e);
            }
        };
        place(own.column, begin, end, 0);
        place(above.column, aboveBegin, aboveEnd, n);
        for (std::uint32_t k = bins; k > 0; --k) start[k] = start[k - 1];
        start[0] = 0;
    }
};

// The columns of binned boxes as ForEachOverlap reads them.
struct BinnedView {
    const float* column[6];
    explicit BinnedView(const BinnedBoxes& b) {
        for (int c = 0; c < 6; ++c) column[c] = b.column[c].data();
    }
};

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

    Overlaps(const FilingView<T>& filing, std::size_t first, BoxColumns<T>& kept, BinnedBoxes (&binned)[2],
             std::vector<std::uint32_t>& found, Pair& pair)
        : m_nodes(filing.nodes),
          m_sorted(*filing.sorted),
          m_runBounds(filing.runBounds),
          m_keptStorage(Grown(kept, filing.sorted->size())),
          m_binned(binned),
          m_found(Sized(found, filing.sorted->size())),
          m_kept(kept),
          m_keptSink(kept),
          m_pair(pair),
          m_count(filing.sorted->size()),
          m_ahead(m_count >= AHEAD_LEAST),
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

    // Of the root's own pairs, those of its boxes first to last (counted
    // from its first) with the later boxes of the root, as the whole walk
    // finds them: nothing lies above the root. For the root's pairs shared
    // out by rows; call it instead of a walk, then Flush.
    void RootRows(std::uint32_t first, std::uint32_t last) {
        const BoxTree::Node& root = m_nodes[0];
        const std::uint32_t n = root.end - root.begin;
        if (SweptCell(n, 0) && Sweep(root, m_runBounds[0], 0, 0, first, last)) return;
        Plain(root, first, last, 0, 0);
    }

    // Visits the pairs still held back; the walk's owner calls it once the
    // walk is done, before anything reads what the pair callback did.
    void Flush() {
        for (; m_called != m_emitted; ++m_called) {
            const Found& f = m_behind[m_called % PAIRS_BEHIND];
            m_pair(f.a, f.b);
        }
    }

private:
    // A pair found is visited PAIRS_BEHIND pairs later, in the same order,
    // and its second object asked for now: the callback reads both objects,
    // and the second of a pair with a box kept from above lies anywhere in
    // memory (the first comes up in walk order and is asked for ahead). The
    // box tests between two pairs hide most of the wait.
    struct Found {
        T* a;
        T* b;
    };
    static constexpr std::uint32_t PAIRS_BEHIND = 16;  // a power of two
    // Below this many objects they stay in the cache from frame to frame
    // (the demo's 500 do), and asking for them ahead only costs: the pairs
    // are visited as they are found.
    static constexpr std::size_t AHEAD_LEAST = 8192;
    void Emit(T* a, T* b) {
        if (!m_ahead) {
            m_pair(a, b);
            return;
        }
        PrefetchObject(b);
        if (m_emitted - m_called == PAIRS_BEHIND) {
            const Found& f = m_behind[m_called++ % PAIRS_BEHIND];
            m_pair(f.a, f.b);
        }
        m_behind[m_emitted++ % PAIRS_BEHIND] = Found{a, b};
    }

    static std::vector<std::uint32_t>& Sized(std::vector<std::uint32_t>& v, std::size_t n) {
        if (v.size() < n) v.resize(n);
        return v;
    }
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
        const std::uint32_t n = node.end - node.begin;
        if (SweptCell(n, aboveEnd - aboveBegin) && Sweep(node, own, aboveBegin, aboveEnd, 0, n)) return;
        Plain(node, 0, n, aboveBegin, aboveEnd);
    }

    // Boxes first to last of the cell (counted from its first) with its
    // later boxes and with kept boxes aboveBegin to aboveEnd, pair by pair.
    void Plain(const BoxTree::Node& node, std::uint32_t first, std::uint32_t last, std::size_t aboveBegin,
               std::size_t aboveEnd) {
        // Locals, which the pair callback cannot reach, so that its stores
        // need not reload them.
        const ColumnView<T> sorted = m_sorted;
        const ColumnView<T> kept = m_kept;
        for (std::uint32_t p = node.begin + first; p < node.begin + last; ++p) {
            // Ahead in the walk's order rather than in this cell, so that
            // the small cells, which make most of a deep tree, get theirs
            // too: the cells that follow take the entries that follow.
            if (m_ahead && p + OBJECTS_AHEAD < m_count) PrefetchObject(sorted.object[p + OBJECTS_AHEAD]);
            T* const a = sorted.object[p];
            const QueryBox box(sorted.BoxAt(p));
            ForEachOverlap(box, sorted, p + 1, node.end, [&](std::size_t q) { Emit(a, sorted.object[q]); });
            ForEachOverlap(box, kept, aboveBegin, aboveEnd, [&](std::size_t q) { Emit(a, kept.object[q]); });
        }
    }

    static constexpr std::uint32_t MOST_BINS = 1u << 16;
    static constexpr std::uint32_t OBJECTS_AHEAD = 16;
    static constexpr std::size_t BOXES_PER_BIN = 4;
    // A second axis is binned when this many times its spread reaches the
    // first's.
    static constexpr float SECOND_AXIS_SHARE = 4.0f;

    // The pairs of the cell's boxes first to last (counted from its first)
    // by a sweep along the axis on which its own boxes spread most, in the
    // plain loops' order: each box's partners are found in its window of
    // bins, out of order, and sorted before they are visited. Its cell-mates
    // come into the window too, the earlier ones left out. Every box of the
    // cell is binned whatever the range, so ranges swept apart, put together
    // in order, give the whole cell's pairs. Declines (returns false, having
    // visited nothing) where the bounds give no finite spread to bin.
    bool Sweep(const BoxTree::Node& node, const Bounds& own, std::size_t aboveBegin, std::size_t aboveEnd,
               std::uint32_t first, std::uint32_t last) {
        float spread[3];
        int order[3] = {0, 1, 2};  // the axes, widest spread first
        for (int a = 0; a < 3; ++a) spread[a] = own.hi[a] - own.lo[a];
        for (int a = 1; a < 3; ++a) {
            for (int b = a; b > 0 && spread[order[b]] > spread[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
        }
        const std::uint32_t n = node.end - node.begin;
        const std::size_t wanted = n / BOXES_PER_BIN + 1;
        const std::uint32_t bins = static_cast<std::uint32_t>(wanted < MOST_BINS ? wanted : MOST_BINS);
        const ColumnView<T> sorted = m_sorted;
        T* const* const mates = sorted.object + node.begin;
        // A box's partners lie anywhere after it in the cell: ask for their
        // objects while the bins are filled.
        for (std::uint32_t i = first; i < n; ++i) PrefetchObject(mates[i]);
        // The two widest axes on which the bounds have a finite spread (an
        // infinite box makes it infinite), the second only when it is not
        // much narrower.
        std::uint32_t sets = 0;
        for (int t = 0; t < 3 && sets < 2; ++t) {
            const int axis = order[t];
            const float s = spread[axis];
            if (!(s > 0.0f) || !(s <= std::numeric_limits<float>::max())) continue;
            if (sets == 1 && !(SECOND_AXIS_SHARE * s >= spread[m_binned[0].axis])) break;
            if (sets == 1 && Narrow(m_binned[0], node.begin, first, last)) break;
            const float scale = static_cast<float>(bins) / s;
            if (!(scale > 0.0f) || !(scale <= std::numeric_limits<float>::max())) continue;
            BinnedBoxes& set = m_binned[sets++];
            set.axis = axis;
            set.binning = Binning{own.lo[axis], scale, bins};
            set.Fill(m_sorted, node.begin, node.end, m_kept, aboveBegin, aboveEnd);
        }
        if (sets == 0) return false;
        // Locals, which the pair callback cannot reach.
        T* const* const above = m_kept.object + aboveBegin;
        for (std::uint32_t i = first; i < last; ++i) {
            if (n - i > OBJECTS_AHEAD) PrefetchObject(mates[i + OBJECTS_AHEAD]);
            const QueryBox box(sorted.BoxAt(node.begin + i));
            // The narrower of its windows: on one axis, a box across the
            // cell's centre plane meets every other box across it.
            const BinnedBoxes* set = nullptr;
            std::uint32_t from = 0, to = 0;
            for (std::uint32_t t = 0; t < sets; ++t) {
                const BinnedBoxes& b = m_binned[t];
                std::uint32_t f, l;
                if (!Window(b, i, box.box.hi[b.axis], f, l)) {
                    set = nullptr;  // NaN on the axis: it overlaps nothing
                    break;
                }
                if (set == nullptr || l - f < to - from) set = &b, from = f, to = l;
            }
            if (set == nullptr) continue;
            // Its later cell-mates and every box above: the entries after
            // its own, which also puts the cell-mates first.
            const std::uint32_t* const entry = set->entry.data();
            std::uint32_t* const found = m_found.data();
            std::uint32_t count = 0;
            ForEachOverlap(box, BinnedView(*set), from, to, [&](std::size_t j) {
                const std::uint32_t e = entry[j];
                found[count] = e;
                count += e > i ? 1u : 0u;
            });
            if (count == 0) continue;
            Ascending(found, count);
            T* const a = mates[i];
            for (std::uint32_t f = 0; f < count; ++f) {
                const std::uint32_t e = found[f];
                Emit(a, e < n ? mates[e] : above[e - n]);
            }
        }
        return true;
    }
    // The copied boxes from to to of set that may overlap box i of the cell,
    // whose maximum on the set's axis is hi; false for a box left out of it.
    static bool Window(const BinnedBoxes& set, std::uint32_t i, float hi, std::uint32_t& from, std::uint32_t& to) {
        const std::uint32_t k = set.bin[i];
        if (k == set.binning.bins) return false;
        from = set.start[set.lowest[k]];
        const std::uint32_t l = set.start[set.binning.Bin(hi) + 1];
        to = l > from ? l : from;
        return true;
    }
    // Whether boxes first to last of the cell (its first at entry `begin`)
    // find windows on set's axis narrow enough that a second axis would
    // save less than binning it costs: a cell whose boxes spread along the
    // axis, rather than one whose boxes cross its centre plane there.
    bool Narrow(const BinnedBoxes& set, std::uint32_t begin, std::uint32_t first, std::uint32_t last) const {
        const float* const hi = m_sorted.column[set.axis + 3] + begin;
        std::uint64_t windows = 0;
        for (std::uint32_t i = first; i < last; ++i) {
            std::uint32_t from, to;
            if (Window(set, i, hi[i], from, to)) windows += to - from;
        }
        return windows <= NARROW_WINDOW * static_cast<std::uint64_t>(last - first);
    }
    // The mean window, in boxes, below which one axis is swept alone.
    static constexpr std::uint64_t NARROW_WINDOW = 24;

    // A box's partners are few: insertion sort, unless there are many.
    static void Ascending(std::uint32_t* v, std::uint32_t count) {
        if (count > 32) {
            std::sort(v, v + count);
            return;
        }
        for (std::uint32_t i = 1; i < count; ++i) {
            const std::uint32_t x = v[i];
            std::uint32_t j = i;
            for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
            v[j] = x;
        }
    }

    BoxTree::NodeRange m_nodes;
    ColumnView<T> m_sorted;
    const Bounds* m_runBounds;
    BoxColumns<T>& m_keptStorage;
    BinnedBoxes* m_binned;                // two
    std::vector<std::uint32_t>& m_found;  // a box's partners
    ColumnView<T> m_kept;
    ColumnSink<T> m_keptSink;
    Pair& m_pair;
    std::size_t m_count;  // the filing's entries
    bool m_ahead;         // objects asked for ahead, pairs held back
    std::size_t m_run;    // the run of the next node with boxes
    Found m_behind[PAIRS_BEHIND];
    std::uint64_t m_emitted = 0;  // pairs found
    std::uint64_t m_called = 0;   // pairs visited
};

}  // namespace detail
}  // namespace GOR
