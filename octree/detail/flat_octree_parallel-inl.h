#pragma once

// FlatOctree on several threads: the filing (cell keys, the sort, the runs and
// the query tree) and both pair lists, through the caller's TaskInterface.
// Included by octree/flat_octree.h, below the class.
//
// The lists are cut along the query tree's pre-order: a piece is a range of
// nodes, and a worker that starts one rebuilds, from the root down, what the
// walk holds on arriving there (the objects above; for the overlap mode,
// those of them that overlap the bounds on the way down). Each node's pairs
// depend only on that, so the pieces, put together in node order, are the
// single-threaded list entry for entry. Pieces are cut at equal numbers of
// boxes, several per worker, so that a worker that drew light ones takes
// more.
//
// The sort is a radix sort of the same keys, 8 bits a pass: each piece of
// the array counts its digits, the counts give every piece its place in the
// output, and the pieces move their entries there, keeping their order. The
// keys are all different, so any correct sort gives the single-threaded
// order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "octree/detail/box_tree.h"
#include "octree/task_system.h"

namespace GOR {

namespace detail {

// Pieces per worker: enough for a worker that drew light pieces to take
// more, few enough that rebuilding the walk at each piece's start stays
// small.
constexpr std::uint32_t PIECES_PER_WORKER = 4;

// Below this many objects a filing is not worth cutting into pieces.
constexpr std::uint32_t PARALLEL_FILING_MINIMUM = 1024;

// The start of piece k of `pieces` equal parts of 0 to n.
inline std::size_t PieceStart(std::size_t n, std::uint32_t pieces, std::uint32_t k) {
    return static_cast<std::size_t>(static_cast<unsigned long long>(n) * k / pieces);
}

}  // namespace detail

template <class T>
void FlatOctree<T>::SplitNodes(std::uint32_t pieces, std::vector<std::size_t>& starts) const {
    const detail::BoxTree::NodeRange nodes = m_queryTree.Nodes();
    starts.resize(pieces + 1);
    const std::size_t boxes = m_sorted.size();
    for (std::uint32_t k = 0; k < pieces; ++k) {
        const std::uint32_t at = static_cast<std::uint32_t>(detail::PieceStart(boxes, pieces, k));
        starts[k] = k == 0 ? 0
                           : static_cast<std::size_t>(std::lower_bound(nodes.begin(), nodes.end(), at,
                                                                       [](const detail::BoxTree::Node& n,
                                                                          std::uint32_t v) { return n.begin < v; }) -
                                                      nodes.begin());
    }
    starts[pieces] = nodes.size();
}

template <class T>
template <class Emit>
void FlatOctree<T>::CandidateWalkNodes(std::size_t first, std::size_t last, WalkScratch& scratch, Emit&& emit) const {
    if (first >= last) return;
    const detail::BoxTree::NodeRange nodes = m_queryTree.Nodes();
    scratch.above.resize(m_sorted.size());
    T* const* const sorted = m_sorted.object.data();
    T** const above = scratch.above.data();
    struct Open {
        std::size_t node;
        std::size_t aboveEnd;  // the objects above this node and its own: above[0, aboveEnd)
    };
    Open open[MAX_LEVEL + 2];
    std::uint32_t depth = 0;
    const auto enter = [&](std::size_t n) {
        std::size_t end = depth > 0 ? open[depth - 1].aboveEnd : 0;
        const detail::BoxTree::Node& node = nodes[n];
        emit(sorted + node.begin, sorted + node.end, static_cast<T* const*>(above),
             static_cast<T* const*>(above + end));
        for (std::uint32_t p = node.begin; p < node.end; ++p) above[end++] = sorted[p];
        open[depth++] = Open{n, end};
    };
    // Down from the root to `first`, as the walk arrives there, with no pairs.
    std::size_t n = 0;
    while (n != first) {
        const detail::BoxTree::Node& node = nodes[n];
        std::size_t end = depth > 0 ? open[depth - 1].aboveEnd : 0;
        for (std::uint32_t p = node.begin; p < node.end; ++p) above[end++] = sorted[p];
        open[depth++] = Open{n, end};
        std::size_t child = n + 1;
        while (nodes[child].skip <= first) child = nodes[child].skip;
        n = child;
    }
    for (n = first; n < last; ++n) {
        while (depth > 0 && nodes[open[depth - 1].node].skip <= n) --depth;
        enter(n);
    }
}

template <class T>
template <class Emit>
void FlatOctree<T>::OverlapWalkNodes(std::size_t first, std::size_t last, WalkScratch& scratch, Emit&& emit) const {
    if (first >= last) return;
    const detail::BoxTree::NodeRange nodes = m_queryTree.Nodes();
    const ColumnView sorted(m_sorted);
    BoxColumns& keptStorage = scratch.kept;
    if (keptStorage.size() < m_sorted.size()) keptStorage.resize(m_sorted.size());
    ColumnView kept(keptStorage);
    ColumnSink keptSink(keptStorage);
    const auto room = [&](std::size_t needed) {
        if (keptStorage.size() < needed) {
            keptStorage.resize(std::max(needed, 2 * keptStorage.size()));
            kept = ColumnView(keptStorage);
            keptSink = ColumnSink(keptStorage);
        }
    };
    const auto boundsOf = [](const detail::BoxTree::Box& b) {
        return detail::Bounds{b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]};
    };
    struct Open {
        std::size_t node;
        std::size_t begin, end;  // kept[begin, end): the objects above that overlap the node's bounds
    };
    Open open[MAX_LEVEL + 2];
    std::uint32_t depth = 0;
    // Pushes node n with the objects above it that overlap its bounds: of the
    // parent's kept ones and of the parent's own.
    const auto push = [&](std::size_t n) {
        std::size_t begin = 0;
        std::size_t end = 0;
        if (depth > 0) {
            const Open& parent = open[depth - 1];
            const detail::BoxTree::Node& parentNode = nodes[parent.node];
            begin = parent.end;
            room(begin + (parent.end - parent.begin) + (parentNode.end - parentNode.begin));
            const Query bounds(boundsOf(nodes[n].bounds));
            end = parent.end > parent.begin ? Keep(kept, parent.begin, parent.end, bounds, keptSink, begin) : begin;
            if (parentNode.end > parentNode.begin) {
                end = Keep(sorted, parentNode.begin, parentNode.end, bounds, keptSink, end);
            }
        }
        open[depth++] = Open{n, begin, end};
    };
    // The cell's pairs, with the objects above narrowed to those that reach
    // its own boxes' bounds when these are tighter than its subtree's, as
    // VisitOverlappingPairs narrows them (run r is the node's own).
    const auto pairs = [&](std::size_t n, std::size_t r) {
        const detail::BoxTree::Node& node = nodes[n];
        std::size_t aboveBegin = open[depth - 1].begin;
        std::size_t aboveEnd = open[depth - 1].end;
        const detail::Bounds& own = m_runBounds[r];
        const detail::Bounds below = boundsOf(node.bounds);
        if (aboveEnd > aboveBegin && (own.minX != below.minX || own.minY != below.minY || own.minZ != below.minZ ||
                                      own.maxX != below.maxX || own.maxY != below.maxY || own.maxZ != below.maxZ)) {
            room(aboveEnd + (aboveEnd - aboveBegin));
            const std::size_t ownEnd = Keep(kept, aboveBegin, aboveEnd, Query(own), keptSink, aboveEnd);
            aboveBegin = aboveEnd;
            aboveEnd = ownEnd;
        }
        for (std::uint32_t p = node.begin; p < node.end; ++p) {
            T* const a = sorted.object[p];
            const Query box(detail::Bounds{sorted.column[0][p], sorted.column[1][p], sorted.column[2][p],
                                           sorted.column[3][p], sorted.column[4][p], sorted.column[5][p]});
            ForEachOverlap(box, sorted, p + 1, node.end, [&](std::size_t q) { emit(a, sorted.object[q]); });
            ForEachOverlap(box, kept, aboveBegin, aboveEnd, [&](std::size_t q) { emit(a, kept.object[q]); });
        }
    };
    std::size_t n = 0;
    while (n != first) {
        push(n);
        std::size_t child = n + 1;
        while (nodes[child].skip <= first) child = nodes[child].skip;
        n = child;
    }
    // The first run at or after the piece's first box.
    std::size_t r =
        static_cast<std::size_t>(std::lower_bound(m_runs.begin(), m_runs.end(), nodes[first].begin,
                                                  [](const Run& run, std::uint32_t at) { return run.begin < at; }) -
                                 m_runs.begin());
    for (n = first; n < last; ++n) {
        while (depth > 0 && nodes[open[depth - 1].node].skip <= n) --depth;
        push(n);
        if (nodes[n].end > nodes[n].begin) pairs(n, r++);
    }
}

template <class T>
std::uint64_t FlatOctree<T>::CollectAllPairs(PairList<T>& pairs, const TaskInterface& tasks) const {
    if (tasks.workerCount <= 1 || m_runs.empty()) return CollectAllPairs(pairs);
    EnsureCellTree();
    if (2 * m_pairCount > static_cast<std::uint64_t>(pairs.max_size())) {
        throw std::length_error("FlatOctree::CollectAllPairs: more candidate pairs than a PairList holds");
    }
    pairs.resize(static_cast<std::size_t>(2 * m_pairCount));
    const std::uint32_t pieces = tasks.workerCount * detail::PIECES_PER_WORKER;
    SplitNodes(pieces, m_pieceStarts);
    m_workerScratch.resize(tasks.workerCount);
    // Each piece's pairs first, to know where its entries go.
    m_pieceCounts.assign(pieces + 1, 0);
    auto count = [this](std::uint32_t k, std::uint32_t worker) {
        std::uint64_t found = 0;
        CandidateWalkNodes(m_pieceStarts[k], m_pieceStarts[k + 1], m_workerScratch[worker],
                           [&found](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
                               const std::uint64_t own = static_cast<std::uint64_t>(end - begin);
                               found += own * (own - (own > 0 ? 1 : 0)) / 2 +
                                        own * static_cast<std::uint64_t>(aboveEnd - aboveBegin);
                           });
        m_pieceCounts[k + 1] = found;
    };
    ForEachItem(tasks, pieces, count);
    for (std::uint32_t k = 0; k < pieces; ++k) m_pieceCounts[k + 1] += m_pieceCounts[k];
    T** const out = pairs.data();
    auto write = [this, out](std::uint32_t k, std::uint32_t worker) {
        T** at = out + 2 * m_pieceCounts[k];
        CandidateWalkNodes(m_pieceStarts[k], m_pieceStarts[k + 1], m_workerScratch[worker],
                           [&at](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
                               for (T* const* p = begin; p != end; ++p) {
                                   T* const first = *p;
                                   for (T* const* q = p + 1; q != end; ++q) {
                                       at[0] = first;
                                       at[1] = *q;
                                       at += 2;
                                   }
                                   for (T* const* q = aboveBegin; q != aboveEnd; ++q) {
                                       at[0] = first;
                                       at[1] = *q;
                                       at += 2;
                                   }
                               }
                           });
    };
    ForEachItem(tasks, pieces, write);
    return 2 * m_pairCount;
}

template <class T>
std::uint64_t FlatOctree<T>::CollectOverlappingPairs(PairList<T>& pairs, const TaskInterface& tasks) const {
    if (tasks.workerCount <= 1 || m_runs.empty()) return CollectOverlappingPairs(pairs);
    EnsureCellTree();
    const std::uint32_t pieces = tasks.workerCount * detail::PIECES_PER_WORKER;
    SplitNodes(pieces, m_pieceStarts);
    m_workerScratch.resize(tasks.workerCount);
    if (m_piecePairs.size() < pieces) m_piecePairs.resize(pieces);
    auto walk = [this](std::uint32_t k, std::uint32_t worker) {
        PairList<T>& list = m_piecePairs[k];
        list.clear();
        OverlapWalkNodes(m_pieceStarts[k], m_pieceStarts[k + 1], m_workerScratch[worker], [&list](T* a, T* b) {
            list.push_back(a);
            list.push_back(b);
        });
    };
    ForEachItem(tasks, pieces, walk);
    m_pieceCounts.assign(pieces + 1, 0);
    for (std::uint32_t k = 0; k < pieces; ++k) m_pieceCounts[k + 1] = m_pieceCounts[k] + m_piecePairs[k].size();
    pairs.resize(static_cast<std::size_t>(m_pieceCounts[pieces]));
    T** const out = pairs.data();
    auto join = [this, out](std::uint32_t k, std::uint32_t) {
        std::copy(m_piecePairs[k].begin(), m_piecePairs[k].end(), out + m_pieceCounts[k]);
    };
    ForEachItem(tasks, pieces, join);
    return pairs.size();
}

template <class T>
void FlatOctree<T>::File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count,
                         const TaskInterface& tasks) {
    if (tasks.workerCount <= 1 || m_level == 0 || count < detail::PARALLEL_FILING_MINIMUM) {
        File(boxMin, boxMax, objects, count);
        return;
    }
    assert(m_walksActive == 0 && "File from inside a walk");
    const std::uint32_t pieces = tasks.workerCount * detail::PIECES_PER_WORKER;
    // Pieces of the objects at multiples of 4, for the four-box cell keys.
    const auto start = [count, pieces](std::uint32_t k) {
        return k == pieces ? count : static_cast<std::uint32_t>(detail::PieceStart(count / 4, pieces, k) * 4);
    };
    m_cellKeys.resize(count);
    m_order.resize(count);
    m_scratch.resize(count);
    const std::uint32_t passes = (3 * m_deepest + 5 + 7) / 8;  // as SortByCounting
    m_digitCounts.assign(static_cast<std::size_t>(pieces) * 256, 0);

    // The keys, and the entries in descending object index, as
    // SortByCounting lays them out before its passes.
    auto keys = [&](std::uint32_t k, std::uint32_t) {
        std::uint32_t* const out = m_cellKeys.data();
        const std::uint32_t begin = start(k);
        const std::uint32_t end = start(k + 1);
        std::uint32_t i = begin;
#if GOR_FLAT_OCTREE_SSE2
        const detail::RegionLanes region = detail::RegionLanesOf(m_regionMin, m_unit, m_lastCoordinate);
        const detail::CellLayout layout = Layout();
        for (; end - i >= 4; i += 4) detail::PreOrderKeys4(boxMin + i, boxMax + i, region, layout, out + i);
#endif
        CellIndices(boxMin + i, boxMax + i, end - i, out + i, false);
        ToPreOrderKeys(out + i, end - i);
        for (std::uint32_t j = begin; j < end; ++j) {
            m_order[count - 1 - j] = (static_cast<std::uint64_t>(out[j]) << 32) | static_cast<std::uint32_t>(~j);
        }
    };
    ForEachItem(tasks, pieces, keys);

    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        const std::uint32_t shift = 32 + 8 * pass;
        auto histogram = [&](std::uint32_t k, std::uint32_t) {
            std::uint32_t* const c = m_digitCounts.data() + static_cast<std::size_t>(k) * 256;
            std::fill(c, c + 256, 0u);
            const std::uint64_t* const order = m_order.data();
            for (std::uint32_t j = start(k); j < start(k + 1); ++j) ++c[(order[j] >> shift) & 0xFFu];
        };
        ForEachItem(tasks, pieces, histogram);
        // Digit by digit, piece by piece: where each piece's entries of each
        // digit go.
        std::uint32_t sum = 0;
        bool oneDigit = false;
        for (std::uint32_t d = 0; d < 256; ++d) {
            std::uint32_t total = 0;
            for (std::uint32_t k = 0; k < pieces; ++k) {
                std::uint32_t& c = m_digitCounts[static_cast<std::size_t>(k) * 256 + d];
                const std::uint32_t here = c;
                c = sum + total;
                total += here;
            }
            oneDigit = oneDigit || total == count;
            sum += total;
        }
        if (oneDigit) continue;  // every key has the same digit here
        auto scatter = [&](std::uint32_t k, std::uint32_t) {
            std::uint32_t* const c = m_digitCounts.data() + static_cast<std::size_t>(k) * 256;
            const std::uint64_t* const from = m_order.data();
            std::uint64_t* const to = m_scratch.data();
            for (std::uint32_t j = start(k); j < start(k + 1); ++j) {
                const std::uint64_t entry = from[j];
                to[c[(entry >> shift) & 0xFFu]++] = entry;
            }
        };
        ForEachItem(tasks, pieces, scatter);
        m_order.swap(m_scratch);
    }
    m_lastSort = detail::SortPath::COUNTING;

    // The runs and the sorted boxes, as BuildRuns.
    const std::uint64_t* const order = m_order.data();
    const std::uint32_t noCellKey = m_noCellKey;
    const std::uint32_t filed = static_cast<std::uint32_t>(
        std::lower_bound(order, order + count, static_cast<std::uint64_t>(noCellKey) << 32) - order);
    m_sorted.resize(filed);
    m_runs.resize(filed);
    m_runBounds.resize(filed);
    m_pieceRuns.assign(pieces + 1, 0);
    const auto filedStart = [filed, pieces](std::uint32_t k) {
        return static_cast<std::uint32_t>(detail::PieceStart(filed, pieces, k));
    };
    auto gather = [&](std::uint32_t k, std::uint32_t) {
        T** const sorted = m_sorted.object.data();
        float* const to[6] = {m_sorted.column[0].data(), m_sorted.column[1].data(), m_sorted.column[2].data(),
                              m_sorted.column[3].data(), m_sorted.column[4].data(), m_sorted.column[5].data()};
        std::uint32_t starts = 0;
        for (std::uint32_t p = filedStart(k); p < filedStart(k + 1); ++p) {
            const std::uint32_t i = ~static_cast<std::uint32_t>(order[p]);
            sorted[p] = objects[i];
            to[0][p] = boxMin[i].x, to[1][p] = boxMin[i].y, to[2][p] = boxMin[i].z;
            to[3][p] = boxMax[i].x, to[4][p] = boxMax[i].y, to[5][p] = boxMax[i].z;
            starts += (p == 0 || (order[p] >> 32) != (order[p - 1] >> 32)) ? 1u : 0u;
        }
        m_pieceRuns[k + 1] = starts;
    };
    ForEachItem(tasks, pieces, gather);
    for (std::uint32_t k = 0; k < pieces; ++k) m_pieceRuns[k + 1] += m_pieceRuns[k];
    const std::uint32_t runCount = m_pieceRuns[pieces];
    auto runs = [&](std::uint32_t k, std::uint32_t) {
        Run* const out = m_runs.data();
        std::uint32_t r = m_pieceRuns[k];
        for (std::uint32_t p = filedStart(k); p < filedStart(k + 1); ++p) {
            if (p == 0 || (order[p] >> 32) != (order[p - 1] >> 32)) {
                out[r++] = Run{static_cast<std::uint32_t>(order[p] >> 32), p, p};
            }
        }
    };
    ForEachItem(tasks, pieces, runs);
    m_runs.resize(runCount);
    // Each run ends where the next begins, once every piece has written its
    // starts.
    auto ends = [&](std::uint32_t k, std::uint32_t) {
        const std::uint32_t begin = static_cast<std::uint32_t>(detail::PieceStart(runCount, pieces, k));
        const std::uint32_t end = static_cast<std::uint32_t>(detail::PieceStart(runCount, pieces, k + 1));
        for (std::uint32_t r = begin; r < end; ++r) m_runs[r].end = r + 1 < runCount ? m_runs[r + 1].begin : filed;
    };
    ForEachItem(tasks, pieces, ends);
    m_runBounds.resize(runCount);

    // The bounds of each run's boxes, then the query tree from them.
    const ColumnView columns(m_sorted);
    auto bounds = [&](std::uint32_t k, std::uint32_t) {
        const std::uint32_t begin = static_cast<std::uint32_t>(detail::PieceStart(runCount, pieces, k));
        const std::uint32_t end = static_cast<std::uint32_t>(detail::PieceStart(runCount, pieces, k + 1));
        for (std::uint32_t r = begin; r < end; ++r) {
            detail::Bounds b = detail::EMPTY_BOUNDS;
            for (std::uint32_t p = m_runs[r].begin; p < m_runs[r].end; ++p) {
                detail::Grow(b, detail::Bounds{columns.column[0][p], columns.column[1][p], columns.column[2][p],
                                               columns.column[3][p], columns.column[4][p], columns.column[5][p]});
            }
            m_runBounds[r] = b;
        }
    };
    ForEachItem(tasks, pieces, bounds);
    m_queryTree.BuildInPieces(
        runCount,
        [this](std::size_t r) {
            const Run& run = m_runs[r];
            return detail::FiledCell{LevelOf(run.key), MortonOf(run.key), run.begin, run.end};
        },
        [this](std::size_t r) {
            const detail::Bounds& b = m_runBounds[r];
            return detail::BoxTree::Box{{b.minX, b.minY, b.minZ}, {b.maxX, b.maxY, b.maxZ}};
        },
        m_deepest, tasks);
    m_cellTreeBuilt = true;
    m_queryTreeBuilt.store(false, std::memory_order_relaxed);
    m_pairCount = CountPairs(tasks);
}

// BuildRuns' count in pieces of the query tree: n (n - 1) / 2 pairs inside a
// cell of n, and n per object above it.
template <class T>
std::uint64_t FlatOctree<T>::CountPairs(const TaskInterface& tasks) {
    const std::uint32_t pieces = tasks.workerCount * detail::PIECES_PER_WORKER;
    SplitNodes(pieces, m_pieceStarts);
    m_pieceCounts.assign(pieces, 0);
    const detail::BoxTree::NodeRange nodes = m_queryTree.Nodes();
    auto count = [&](std::uint32_t k, std::uint32_t) {
        const std::size_t first = m_pieceStarts[k];
        const std::size_t last = m_pieceStarts[k + 1];
        if (first >= last) return;
        struct Open {
            std::size_t node;
            std::uint64_t above;  // objects above the node and its own
        };
        Open open[MAX_LEVEL + 2];
        std::uint32_t depth = 0;
        std::size_t n = 0;
        while (n != first) {
            const std::uint64_t above = (depth > 0 ? open[depth - 1].above : 0) + (nodes[n].end - nodes[n].begin);
            open[depth++] = Open{n, above};
            std::size_t child = n + 1;
            while (nodes[child].skip <= first) child = nodes[child].skip;
            n = child;
        }
        std::uint64_t pairs = 0;
        for (n = first; n < last; ++n) {
            while (depth > 0 && nodes[open[depth - 1].node].skip <= n) --depth;
            const std::uint64_t own = nodes[n].end - nodes[n].begin;
            const std::uint64_t above = depth > 0 ? open[depth - 1].above : 0;
            pairs += own * (own - (own > 0 ? 1 : 0)) / 2 + own * above;
            open[depth++] = Open{n, above + own};
        }
        m_pieceCounts[k] = pairs;
    };
    ForEachItem(tasks, pieces, count);
    std::uint64_t pairs = 0;
    for (std::uint64_t c : m_pieceCounts) pairs += c;
    return pairs;
}

}  // namespace GOR
