#pragma once

// The tree that a prepared filing's box queries and ray casts walk: a
// four-wide bounding-volume tree over every filed box, each node holding its
// four children's bounds as six columns of four floats, so that one node test
// is a few four-lane operations (SSE2; lane by lane without it) and reads one
// block of consecutive memory.
//
// The boxes keep the walk's cells in order: the tree is built over the boxes
// in the cells' pre-order, each cell's own boxes sorted by the Morton number
// of their centres, and every node covers a range of that sequence. A box
// query that takes the children left to right therefore meets the boxes cell
// by cell in the walk's order. Within the sequence, each node is cut where
// the surface-area cost of its two parts is least (twice, for four children),
// so the straddlers of a crowded cell near the root fall into small groups of
// neighbours rather than one long list.
//
// A ray cast goes depth first with a fixed stack, children near to far, and
// keeps to the segment's present end. Its callback may ask for every hit in
// ascending fraction, so the cast finds first the nearest hits (and every hit
// tied with them, in ascending entry); only when the callback leaves the
// segment longer than those does a second pass gather the hits up to the new
// end, sorted. A closest-hit callback thus costs one pruned descent.
//
// Built by PrepareQueries; the queries read it only, so any number of them may
// run at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "octree/detail/bounds.h"
#include "octree/detail/flat_octree_sse2.h"
#include "octree/detail/segment_box.h"

namespace GOR {
namespace detail {

class QueryTree {
public:
    // Four children's bounds or four boxes, as columns: b[c][k] is column c
    // (minimum x, y, z, maximum x, y, z) of lane k. An empty lane is NaN
    // throughout, which no box query and no segment meets.
    struct alignas(16) Block {
        float b[6][4];
        std::uint32_t ref[4];  // a leaf's box entries, an inner node's child blocks
        std::uint32_t leaf;    // 1 for a leaf
        std::uint32_t lanes;   // lanes in use, from lane 0
    };

    // The deepest a build makes the tree: below DEEPEST_CHOSEN the cuts are
    // chosen by cost, below that at the middle, which at most quarters the
    // rest; so the stack of a walk has a fixed size.
    static constexpr std::uint32_t DEEPEST_CHOSEN = 40;
    static constexpr std::uint32_t STACK_SIZE = 256;

    bool Built() const { return m_built; }
    void Clear() {
        m_built = false;
        m_blocks.clear();
    }

    // Builds the tree over boxes 0 to count - 1 of the six columns, grouped
    // into cells cellAt(0) to cellAt(cells - 1), each a pair (begin, end) of
    // entries, in the walk's order and covering every entry. Allocates only
    // when it needs more room than it ever had.
    template <class CellAt>
    void Build(const float* const* columns, std::size_t count, std::size_t cells, CellAt&& cellAt);

    // Calls visit(entry) for every box that overlaps query and accept(entry)
    // takes, cell by cell in the walk's order; accept is asked only about
    // boxes that overlap the query. visit returns false to stop. Returns the
    // number of calls.
    template <class Accept, class Visit>
    std::uint64_t Query(const Bounds& query, Accept&& accept, Visit&& visit) const;

    // Calls visit(entry, fraction) for every box the segment meets
    // (SegmentEntry) and accept(entry) takes, in ascending fraction, ties in
    // ascending entry; visit returns the new largest fraction as for
    // BoxTree::RayCast. accept may be asked more than once about a box.
    // hits is the caller's storage; it keeps what it grew to. Returns the
    // number of calls.
    template <class Accept, class Visit>
    std::uint64_t RayCast(const Segment& segment, std::vector<std::uint64_t>& hits, Accept&& accept,
                          Visit&& visit) const;

    const std::vector<Block>& Blocks() const { return m_blocks; }

private:
    static constexpr std::uint32_t LEAF_SIZE = 4;
    // Cuts of ranges longer than this are chosen among this many places.
    static constexpr std::uint32_t BINS = 32;

    struct Part {
        std::uint32_t begin, end;
        Bounds bounds;
    };
    static double HalfArea(const Bounds& b) {
        const double x = static_cast<double>(b.hi[0]) - b.lo[0];
        const double y = static_cast<double>(b.hi[1]) - b.lo[1];
        const double z = static_cast<double>(b.hi[2]) - b.lo[2];
        if (!(x >= 0.0 && y >= 0.0 && z >= 0.0)) return 0.0;
        return x * y + y * z + z * x;
    }
    void Cut(const Part& whole, std::uint32_t depth, Part& left, Part& right);
    std::uint32_t MakeBlock(const Part& part, std::uint32_t depth);

    // A hit, sortable as one word: the fraction's bits (a fraction of at
    // least +0 orders as its bits do) above the entry.
    static std::uint64_t HitKey(float fraction, std::uint32_t entry) {
        std::uint32_t bits;
        std::memcpy(&bits, &fraction, sizeof bits);
        return (static_cast<std::uint64_t>(bits) << 32) | entry;
    }
    static float FractionOf(std::uint64_t key) {
        const std::uint32_t bits = static_cast<std::uint32_t>(key >> 32);
        float fraction;
        std::memcpy(&fraction, &bits, sizeof fraction);
        return fraction;
    }

    std::vector<Block> m_blocks;  // the root first, then depth first
    bool m_built = false;
    // Build's storage: the sequence of entries, their boxes in that order,
    // and the bins of a cut.
    std::vector<std::uint32_t> m_sequence;
    std::vector<Bounds> m_boxes;
    std::vector<std::uint64_t> m_keys;
};

// What a segment needs for the four-lane tests: per axis whether it moves
// along it, from which column its near and far planes come, and the point,
// 1 / d and d. Rough node tests where the reciprocal is usable, exact ones
// (divisions) otherwise; boxes always exactly.
struct SegmentLanes {
    Segment s;
    SegmentReciprocal r;
    int nearColumn[3];
    bool moves[3];

    explicit SegmentLanes(const Segment& segment) : s(segment), r(ReciprocalOf(segment)) {
        for (int a = 0; a < 3; ++a) {
            moves[a] = segment.d[a] != 0.0f;
            nearColumn[a] = segment.d[a] > 0.0f ? a : 3 + a;
        }
    }
};

// The lowest set bit of a 4-bit lane mask (1 to 15).
inline int LowestLaneOf(int bits) { return (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : 3; }

// For lanes 0 to 3 of block b: bit k of the result set when the segment,
// from fraction 0 to limit, meets lane k, with entry[k] where it enters.
// rough: RoughEntry's widened products (a lower bound of the entry, never
// missing a box SegmentEntry meets); else SegmentEntry's quotients, the same
// bits as SegmentEntry's.
inline int SegmentLanesEnter(const SegmentLanes& g, const QueryTree::Block& b, float limit, bool rough,
                             float entry[4]) {
    constexpr float WIDEN = 1.0f / 1048576.0f;
    constexpr float FLOOR = 1e-30f;
#if GOR_FLAT_OCTREE_SSE2
    __m128 enter = _mm_setzero_ps();
    __m128 exit = _mm_set1_ps(limit);
    __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    for (int a = 0; a < 3; ++a) {
        const __m128 p = _mm_set1_ps(g.s.p[a]);
        if (!g.moves[a]) {
            const __m128 low = _mm_load_ps(b.b[a]);
            const __m128 high = _mm_load_ps(b.b[a + 3]);
            ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(low, p), _mm_cmple_ps(p, high)));
            continue;
        }
        const __m128 nearPlane = _mm_load_ps(b.b[g.nearColumn[a]]);
        const __m128 farPlane = _mm_load_ps(b.b[g.nearColumn[a] < 3 ? a + 3 : a]);
        __m128 toNear, toFar;
        if (rough) {
            const __m128 inverse = _mm_set1_ps(g.r.inverse[a]);
            toNear = _mm_mul_ps(_mm_sub_ps(nearPlane, p), inverse);
            toFar = _mm_mul_ps(_mm_sub_ps(farPlane, p), inverse);
            const __m128 floor = _mm_set1_ps(FLOOR);
            const __m128 widen = _mm_set1_ps(WIDEN);
            toNear = _mm_sub_ps(toNear, _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, toNear), widen), floor));
            toFar = _mm_add_ps(toFar, _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, toFar), widen), floor));
        } else {
            const __m128 d = _mm_set1_ps(g.s.d[a]);
            toNear = _mm_div_ps(_mm_sub_ps(nearPlane, p), d);
            toFar = _mm_div_ps(_mm_sub_ps(farPlane, p), d);
        }
        ok = _mm_and_ps(ok, _mm_cmple_ps(toNear, toFar));
        enter = _mm_max_ps(toNear, enter);
        exit = _mm_min_ps(toFar, exit);
    }
    ok = _mm_and_ps(ok, _mm_cmple_ps(enter, exit));
    _mm_storeu_ps(entry, enter);
    return _mm_movemask_ps(ok);
#else
    int bits = 0;
    for (int k = 0; k < 4; ++k) {
        float enter = 0.0f;
        float exit = limit;
        bool ok = true;
        for (int a = 0; a < 3 && ok; ++a) {
            const float p = g.s.p[a];
            if (!g.moves[a]) {
                ok = b.b[a][k] <= p && p <= b.b[a + 3][k];
                continue;
            }
            const float nearPlane = b.b[g.nearColumn[a]][k];
            const float farPlane = b.b[g.nearColumn[a] < 3 ? a + 3 : a][k];
            float toNear, toFar;
            if (rough) {
                toNear = (nearPlane - p) * g.r.inverse[a];
                toFar = (farPlane - p) * g.r.inverse[a];
                toNear -= (toNear < 0.0f ? -toNear : toNear) * WIDEN + FLOOR;
                toFar += (toFar < 0.0f ? -toFar : toFar) * WIDEN + FLOOR;
            } else {
                toNear = (nearPlane - p) / g.s.d[a];
                toFar = (farPlane - p) / g.s.d[a];
            }
            ok = toNear <= toFar;
            enter = toNear > enter ? toNear : enter;
            exit = toFar < exit ? toFar : exit;
        }
        ok = ok && enter <= exit;
        entry[k] = enter;
        bits |= ok ? 1 << k : 0;
    }
    return bits;
#endif
}

// Bit k set when lane k of block b overlaps the query (closed intervals).
inline int OverlapLanesOf(const Bounds& query, const QueryTree::Block& b) {
#if GOR_FLAT_OCTREE_SSE2
    __m128 m = _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(query.lo[0]), _mm_load_ps(b.b[3])),
                          _mm_cmple_ps(_mm_load_ps(b.b[0]), _mm_set1_ps(query.hi[0])));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_set1_ps(query.lo[1]), _mm_load_ps(b.b[4])));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_load_ps(b.b[1]), _mm_set1_ps(query.hi[1])));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_set1_ps(query.lo[2]), _mm_load_ps(b.b[5])));
    m = _mm_and_ps(m, _mm_cmple_ps(_mm_load_ps(b.b[2]), _mm_set1_ps(query.hi[2])));
    return _mm_movemask_ps(m);
#else
    int bits = 0;
    for (int k = 0; k < 4; ++k) {
        const Bounds lane{{b.b[0][k], b.b[1][k], b.b[2][k]}, {b.b[3][k], b.b[4][k], b.b[5][k]}};
        bits |= Overlap(query, lane) ? 1 << k : 0;
    }
    return bits;
#endif
}

inline void QueryTree::Cut(const Part& whole, std::uint32_t depth, Part& left, Part& right) {
    const std::uint32_t n = whole.end - whole.begin;
    const Bounds* const boxes = m_boxes.data();
    // The places a cut may go: after every box of a short range, else at
    // the edges of BINS runs of about equal length.
    const std::uint32_t places = n <= BINS ? n : BINS;
    const auto edge = [&](std::uint32_t k) {
        return whole.begin + static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) * k / places);
    };
    Bounds bin[BINS];
    for (std::uint32_t k = 0; k < places; ++k) {
        bin[k] = EMPTY_BOUNDS;
        for (std::uint32_t i = edge(k); i < edge(k + 1); ++i) Grow(bin[k], boxes[i]);
    }
    Bounds after[BINS + 1];
    after[places] = EMPTY_BOUNDS;
    for (std::uint32_t k = places; k-- > 0;) {
        after[k] = after[k + 1];
        Grow(after[k], bin[k]);
    }
    // Deep down, or where no cost tells the places apart, the middle.
    std::uint32_t best = places / 2;
    if (depth < DEEPEST_CHOSEN) {
        double bestCost = std::numeric_limits<double>::infinity();
        Bounds before = EMPTY_BOUNDS;
        for (std::uint32_t k = 1; k < places; ++k) {
            Grow(before, bin[k - 1]);
            const double cost = HalfArea(before) * (edge(k) - whole.begin) + HalfArea(after[k]) * (whole.end - edge(k));
            const std::uint32_t off = k > places / 2 ? k - places / 2 : places / 2 - k;
            const std::uint32_t bestOff = best > places / 2 ? best - places / 2 : places / 2 - best;
            if (cost < bestCost || (cost == bestCost && off < bestOff)) {
                bestCost = cost;
                best = k;
            }
        }
    }
    left = Part{whole.begin, edge(best), EMPTY_BOUNDS};
    for (std::uint32_t k = 0; k < best; ++k) Grow(left.bounds, bin[k]);
    right = Part{edge(best), whole.end, after[best]};
}

inline std::uint32_t QueryTree::MakeBlock(const Part& part, std::uint32_t depth) {
    const std::uint32_t at = static_cast<std::uint32_t>(m_blocks.size());
    Block block;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto& column : block.b)
        for (float& v : column) v = nan;
    for (std::uint32_t& r : block.ref) r = 0;
    const std::uint32_t n = part.end - part.begin;
    if (n <= LEAF_SIZE) {
        block.leaf = 1;
        block.lanes = n;
        for (std::uint32_t k = 0; k < n; ++k) {
            const Bounds& box = m_boxes[part.begin + k];
            for (int a = 0; a < 3; ++a) {
                block.b[a][k] = box.lo[a];
                block.b[3 + a][k] = box.hi[a];
            }
            block.ref[k] = m_sequence[part.begin + k];
        }
        m_blocks.push_back(block);
        return at;
    }
    Part halves[2];
    Cut(part, depth, halves[0], halves[1]);
    Part parts[4];
    std::uint32_t count = 0;
    for (const Part& half : halves) {
        if (half.end - half.begin > LEAF_SIZE) {
            Cut(half, depth, parts[count], parts[count + 1]);
            count += 2;
        } else {
            parts[count++] = half;
        }
    }
    block.leaf = 0;
    block.lanes = count;
    for (std::uint32_t k = 0; k < count; ++k) {
        for (int a = 0; a < 3; ++a) {
            block.b[a][k] = parts[k].bounds.lo[a];
            block.b[3 + a][k] = parts[k].bounds.hi[a];
        }
    }
    m_blocks.push_back(block);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t child = MakeBlock(parts[k], depth + 1);
        m_blocks[at].ref[k] = child;
    }
    return at;
}

template <class CellAt>
void QueryTree::Build(const float* const* columns, std::size_t count, std::size_t cells, CellAt&& cellAt) {
    m_blocks.clear();
    m_built = true;
    if (count == 0) return;
    // The centres (twice, a sum alone) as 10-bit coordinates over the finite
    // centres' extent; a centre that is not finite counts as the lowest.
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<float>::infinity();
        hi[a] = -std::numeric_limits<float>::infinity();
    }
    const auto centre = [columns](int a, std::size_t i) { return columns[a][i] + columns[3 + a][i]; };
    for (std::size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float c = centre(a, i);
            if (c - c != 0.0f) continue;  // NaN or infinite
            lo[a] = c < lo[a] ? c : lo[a];
            hi[a] = c > hi[a] ? c : hi[a];
        }
    }
    float scale[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = hi[a] - lo[a];
        scale[a] = extent > 0.0f && extent - extent == 0.0f ? 1023.0f / extent : 0.0f;
    }
    const auto spread = [](std::uint32_t v) {
        v &= 0x3FFu;
        v = (v | (v << 16)) & 0x030000FFu;
        v = (v | (v << 8)) & 0x0300F00Fu;
        v = (v | (v << 4)) & 0x030C30C3u;
        v = (v | (v << 2)) & 0x09249249u;
        return v;
    };
    m_keys.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t morton = 0;
        for (int a = 0; a < 3; ++a) {
            float q = (centre(a, i) - lo[a]) * scale[a];
            // Written out: NaN and values beyond 1023 have no conversion.
            q = q >= 0.0f ? q : 0.0f;
            q = q <= 1023.0f ? q : 1023.0f;
            morton |= spread(static_cast<std::uint32_t>(q)) << a;
        }
        m_keys[i] = (static_cast<std::uint64_t>(morton) << 32) | static_cast<std::uint32_t>(i);
    }
    for (std::size_t c = 0; c < cells; ++c) {
        const auto cell = cellAt(c);
        std::sort(m_keys.begin() + static_cast<std::ptrdiff_t>(cell.first),
                  m_keys.begin() + static_cast<std::ptrdiff_t>(cell.second));
    }
    m_sequence.resize(count);
    m_boxes.resize(count);
    Part root{0, static_cast<std::uint32_t>(count), EMPTY_BOUNDS};
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t i = static_cast<std::uint32_t>(m_keys[k]);
        m_sequence[k] = i;
        m_boxes[k] = BoundsAt(columns, i);
        Grow(root.bounds, m_boxes[k]);
    }
    MakeBlock(root, 0);
}

template <class Accept, class Visit>
std::uint64_t QueryTree::Query(const Bounds& query, Accept&& accept, Visit&& visit) const {
    if (m_blocks.empty()) return 0;
    const Block* const blocks = m_blocks.data();
    std::uint32_t stack[STACK_SIZE];
    std::uint32_t depth = 0;
    stack[depth++] = 0;
    std::uint64_t found = 0;
    while (depth > 0) {
        const Block& block = blocks[stack[--depth]];
        int bits = OverlapLanesOf(query, block);
        if (block.leaf != 0) {
            for (; bits != 0; bits &= bits - 1) {
                const std::uint32_t entry = block.ref[LowestLaneOf(bits)];
                if (!accept(entry)) continue;
                ++found;
                if (!visit(entry)) return found;
            }
            continue;
        }
        // Left to right: the highest lane goes on the stack first.
        for (int k = 3; k >= 0; --k) {
            if ((bits >> k) & 1) stack[depth++] = block.ref[k];
        }
    }
    return found;
}

template <class Accept, class Visit>
std::uint64_t QueryTree::RayCast(const Segment& segment, std::vector<std::uint64_t>& hits, Accept&& accept,
                                 Visit&& visit) const {
    hits.clear();
    if (m_blocks.empty()) return 0;
    const Block* const blocks = m_blocks.data();
    const SegmentLanes lanes(segment);
    const bool rough = lanes.r.usable;
    struct Open {
        std::uint32_t block;
        float entry;
    };
    // One descent: the accepted hits up to `limit` and above `after`, with
    // `nearest` only the nearest and its ties (the limit coming down to
    // each nearer hit).
    const auto descend = [&](float limit, float after, bool nearest) {
        Open stack[STACK_SIZE];
        std::uint32_t depth = 0;
        stack[depth++] = Open{0, 0.0f};
        float entry[4];
        while (depth > 0) {
            const Open open = stack[--depth];
            if (open.entry > limit) continue;
            const Block& block = blocks[open.block];
            if (block.leaf != 0) {
                int bits = rough ? SegmentLanesEnter(lanes, block, limit, true, entry) : 0xF;
                if (bits == 0) continue;
                bits &= SegmentLanesEnter(lanes, block, limit, false, entry);
                for (; bits != 0; bits &= bits - 1) {
                    const int k = LowestLaneOf(bits);
                    const float fraction = entry[k];
                    if (!(fraction > after) || fraction > limit) continue;
                    const std::uint32_t index = block.ref[k];
                    if (!accept(index)) continue;
                    if (nearest && fraction < limit) {
                        hits.clear();
                        limit = fraction;
                    }
                    hits.push_back(HitKey(fraction, index));
                }
                continue;
            }
            const int bits = SegmentLanesEnter(lanes, block, limit, rough, entry);
            if (bits == 0) continue;
            // Near to far: the farthest goes on the stack first.
            int order[4];
            int n = 0;
            for (int k = 0; k < 4; ++k) {
                if (!((bits >> k) & 1)) continue;
                int j = n++;
                for (; j > 0 && entry[order[j - 1]] < entry[k]; --j) order[j] = order[j - 1];
                order[j] = k;
            }
            for (int j = 0; j < n; ++j) stack[depth++] = Open{block.ref[order[j]], entry[order[j]]};
        }
    };
    float maxFraction = 1.0f;
    std::uint64_t calls = 0;
    // Hands over the hits gathered, in order, while they lie within the
    // segment; false once the callback stops the cast.
    const auto deliver = [&]() {
        std::sort(hits.begin(), hits.end());
        for (const std::uint64_t key : hits) {
            const float fraction = FractionOf(key);
            if (fraction > maxFraction) return true;
            ++calls;
            const float next = visit(static_cast<std::uint32_t>(key), fraction);
            if (!(next > 0.0f)) return false;
            maxFraction = next < maxFraction ? next : maxFraction;
        }
        return true;
    };
    descend(maxFraction, -1.0f, true);
    if (hits.empty()) return 0;
    const float nearest = FractionOf(hits.front());
    if (!deliver() || !(maxFraction > nearest)) return calls;
    hits.clear();
    descend(maxFraction, nearest, false);
    deliver();
    return calls;
}

}  // namespace detail
}  // namespace GOR
