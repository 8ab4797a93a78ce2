#pragma once

// The tree that a prepared filing's box queries and ray casts walk: a
// four-wide bounding-volume tree over every filed box, each node holding its
// four children's bounds as six columns of four floats, so that one node test
// is a few four-lane operations (SSE2; lane by lane without it) and reads one
// block of consecutive memory.
//
// The tree ignores the cells: the filing's cells are laid out for the pair
// walks, and a query gains nothing from them that a tree over the boxes
// themselves does not give better. The long ranges are halved at the highest
// differing bit of their centres' Morton numbers (sorted once, so the cut
// moves nothing); ranges of 16 boxes or fewer are cut where the
// surface-area cost of the two parts is least, over binned centres on the
// axis where they spread most; two cuts make a node's four children, which
// lie side by side. A leaf holds up to four boxes, copied, with their
// entries.
//
// A box query gathers its hits (on the stack, up to LOCAL_HITS) and hands
// them over in ascending entry, the walk's order, which is the order the
// flat engine promises: cell by cell, and inside a cell in list order.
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

struct SegmentLanes;

class QueryTree {
public:
    // Four children's bounds or four boxes, as columns: b[c][k] is column c
    // (minimum x, y, z, maximum x, y, z) of lane k. An empty lane is NaN
    // throughout, which no box query and no segment meets.
    struct alignas(16) Block {
        float b[6][4];
        std::uint32_t ref[4];  // a leaf's box entries, an inner node's children (Ref)
    };
    // A block as its parent names it: its index, with LEAF set for a leaf.
    static constexpr std::uint32_t LEAF = 0x80000000u;

    // How deep the tree goes: down to DEEPEST_CHOSEN levels the cuts are
    // chosen (by code or by cost), below that they halve the range, so a
    // node there has at most a quarter of its parent's boxes: at most 16
    // more levels for 2^32 boxes, and a walk's stack, at most three entries
    // a level and one, never holds more than STACK_SIZE.
    static constexpr std::uint32_t DEEPEST_CHOSEN = 40;
    static constexpr std::uint32_t STACK_SIZE = 256;

    bool Built() const { return m_built; }
    void Clear() {
        m_built = false;
        m_blocks.clear();
        m_root = 0;
    }

    // Builds the tree over boxes 0 to count - 1 of the six columns.
    // Allocates only when it needs more room than it ever had.
    void Build(const float* const* columns, std::size_t count);

    // Calls visit(entry) for every box that overlaps query and accept(entry)
    // takes, in ascending entry (the walk's order); accept is asked only
    // about boxes that overlap the query, and may be asked more than once.
    // visit returns false to stop. The hits are gathered first, up to
    // LOCAL_HITS on the stack; a query that finds more runs again into the
    // vector that spill(body) lends to body(vector), returning what body
    // returns. Returns the number of calls.
    template <class Accept, class Visit, class Spill>
    std::uint64_t Query(const Bounds& query, Accept&& accept, Visit&& visit, Spill&& spill) const;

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
    static constexpr std::size_t LOCAL_HITS = 256;
    // A box query's hits up to this many are put in order by their ranks,
    // which costs no branches that depend on the entries: for a few hits,
    // a third of what a comparison sort costs in mispredicted branches.
    static constexpr std::size_t RANKED_HITS = 32;
    // Writes the count different entries of `hits` (which has room for three
    // more, overwritten) to `sorted` in ascending order.
    static void RankSort(std::uint32_t* hits, std::size_t count, std::uint32_t* sorted) {
#if GOR_FLAT_OCTREE_SSE2
        // Signed comparisons of the entries with their top bit flipped
        // order them as unsigned; the padding is the largest, below none.
        const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
        for (std::size_t j = count; j < count + 3; ++j) hits[j] = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < count; ++i) {
            const __m128i mine = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(hits[i])), flip);
            __m128i below = _mm_setzero_si128();
            for (std::size_t j = 0; j < count; j += 4) {
                const __m128i theirs = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + j)), flip);
                below = _mm_sub_epi32(below, _mm_cmplt_epi32(theirs, mine));
            }
            below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 0, 3, 2)));
            below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(2, 3, 0, 1)));
            sorted[_mm_cvtsi128_si32(below)] = hits[i];
        }
#else
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < count; ++j) rank += hits[j] < hits[i] ? 1 : 0;
            sorted[rank] = hits[i];
        }
#endif
    }
    // Calls found(entry) for each accepted box that overlaps query, in the
    // tree's order, until it returns false; false then.
    template <class Accept, class Found>
    bool Collect(const Bounds& query, Accept& accept, Found&& found) const;
    // A cut is chosen among the edges of this many bins of the centres.
    static constexpr std::uint32_t BINS = 16;

    // A range of the items, with the bounds of their boxes and of their
    // finite centres.
    struct Part {
        std::uint32_t begin, end;
        Bounds bounds;
        Bounds centres;
    };
    static double HalfArea(const Bounds& b) {
        const double x = static_cast<double>(b.hi[0]) - b.lo[0];
        const double y = static_cast<double>(b.hi[1]) - b.lo[1];
        const double z = static_cast<double>(b.hi[2]) - b.lo[2];
        if (!(x >= 0.0 && y >= 0.0 && z >= 0.0)) return 0.0;
        return x * y + y * z + z * x;
    }
    void Cut(const Part& whole, std::uint32_t depth, Part& left, Part& right);

    // A node still to be taken by a cast, with where the segment enters it.
    struct Open {
        std::uint32_t block;
        float entry;
    };
    // One descent of a cast: gathers into hits the accepted hits up to
    // limit and above after; with nearest, only the nearest and its ties.
    template <bool ROUGH, class Accept>
    void Descend(const SegmentLanes& lanes, float limit, float after, bool nearest, std::vector<std::uint64_t>& hits,
                 Accept& accept) const;
    // Writes block `at` for the boxes of part, and below it its subtree;
    // returns the part's bounds. measured: part's bounds and centres are
    // known.
    Bounds Fill(std::uint32_t at, const Part& part, bool measured, std::uint32_t depth);
    void Measure(Part& part) const;
    // Cuts a range of sorted Morton numbers where its highest differing bit
    // changes (at the middle where they are all the same).
    void CutByCode(const Part& whole, Part& left, Part& right) const;
    // Ranges longer than this are cut by their Morton numbers.
    static constexpr std::uint32_t BY_CODE_ABOVE = 16;
    // Asks for both lines of a block.
    static void Fetch(const Block* block) {
#if GOR_FLAT_OCTREE_SSE2
        Prefetch(block);
        Prefetch(reinterpret_cast<const char*>(block) + sizeof(Block) - 1);
#else
        (void)block;
#endif
    }

    std::vector<Block> m_blocks;  // the root first, then depth first
    std::uint32_t m_root = 0;     // the root's Ref
    bool m_built = false;
    // Build's storage: the boxes, reordered as the cuts go.
    struct Item {
        Bounds box;
        float centre[3];  // twice the centre
        std::uint32_t entry;
    };
    std::vector<Item> m_items;
    std::vector<std::uint32_t> m_codes;  // the items' Morton numbers
    std::vector<std::uint64_t> m_keys, m_keysScratch;
    // Grows b by the item's centre where it is finite.
    static void GrowByCentre(Bounds& b, const Item& item) {
        for (int a = 0; a < 3; ++a) {
            const float c = item.centre[a];
            if (c - c != 0.0f) continue;  // NaN or infinite
            b.lo[a] = c < b.lo[a] ? c : b.lo[a];
            b.hi[a] = c > b.hi[a] ? c : b.hi[a];
        }
    }
};

// What a segment needs for the four-lane tests: per axis whether it moves
// along it, from which column its near and far planes come, and the point,
// 1 / d and d, each in every lane where SSE2 has lanes. Rough node tests where
// the reciprocal is usable, exact ones (divisions) otherwise; boxes always
// exactly.
struct SegmentLanes {
    Segment s;
    SegmentReciprocal r;
    int nearColumn[3];
    int farColumn[3];
    bool moves[3];
#if GOR_FLAT_OCTREE_SSE2
    __m128 p[3], inverse[3], d[3];
#endif

    explicit SegmentLanes(const Segment& segment) : s(segment), r(ReciprocalOf(segment)) {
        for (int a = 0; a < 3; ++a) {
            moves[a] = segment.d[a] != 0.0f;
            nearColumn[a] = segment.d[a] > 0.0f ? a : 3 + a;
            farColumn[a] = segment.d[a] > 0.0f ? 3 + a : a;
#if GOR_FLAT_OCTREE_SSE2
            p[a] = _mm_set1_ps(segment.p[a]);
            inverse[a] = _mm_set1_ps(r.inverse[a]);
            d[a] = _mm_set1_ps(segment.d[a]);
#endif
        }
    }
};

// The lanes set in bits (0 to 15), nearest first by entry, into order, then
// the lanes not set; returns how many are set. With SSE2 a sorting network on the entries with the lane
// in their two lowest bits (which moves an entry by less than the widening
// of a rough one, and only for the order), with no branch on the entries.
inline int NearToFar(int bits, const float entry[4], int order[4]) {
    static constexpr int COUNT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#if GOR_FLAT_OCTREE_SSE2
    static constexpr std::int32_t MASKS[16][4] = {
        {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},  {-1, 0, -1, 0},
        {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1}, {-1, -1, 0, -1},
        {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1},
    };
    const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
    const __m128i met = _mm_loadu_si128(reinterpret_cast<const __m128i*>(MASKS[bits]));
    // A lane not met sorts last, as the largest finite float.
    const __m128i keys = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(met, _mm_andnot_si128(_mm_set1_epi32(3), _mm_castps_si128(_mm_loadu_ps(entry)))),
                     _mm_andnot_si128(met, _mm_set1_epi32(0x7F7FFFFC))),
        lane);
    __m128 k = _mm_castsi128_ps(keys);
    // Lanes (0, 1) and (2, 3), then the two lows and the two highs, then
    // the middle pair.
    __m128 swapped = _mm_shuffle_ps(k, k, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 low = _mm_min_ps(k, swapped);
    __m128 high = _mm_max_ps(k, swapped);
    k = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));  // min01 min23 max01 max23
    swapped = _mm_shuffle_ps(k, k, _MM_SHUFFLE(2, 3, 0, 1));
    low = _mm_min_ps(k, swapped);
    high = _mm_max_ps(k, swapped);
    k = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));  // first, a middle, the other, last
    swapped = _mm_shuffle_ps(k, k, _MM_SHUFFLE(3, 1, 2, 0));
    low = _mm_min_ps(k, swapped);
    high = _mm_max_ps(k, swapped);
    k = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 1, 0));
    alignas(16) std::int32_t sorted[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sorted), _mm_and_si128(_mm_castps_si128(k), _mm_set1_epi32(3)));
    for (int j = 0; j < 4; ++j) order[j] = sorted[j];
#else
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        if (!((bits >> k) & 1)) continue;
        int j = n++;
        for (; j > 0 && entry[order[j - 1]] > entry[k]; --j) order[j] = order[j - 1];
        order[j] = k;
    }
    // The lanes not met after them, as the network leaves them.
    for (int k = 0, j = n; k < 4; ++k) {
        if (!((bits >> k) & 1)) order[j++] = k;
    }
#endif
    return COUNT[bits];
}

#if GOR_FLAT_OCTREE_SSE2
// SegmentLanesEnter's test as lanes: all ones in a lane the segment meets,
// with enter holding the entries (only the met lanes' are meaningful). The
// entry is the largest of the three axes' near fractions and 0, taken as a
// tree of two levels rather than a chain of three: the operands of a met
// lane are not NaN, so the order of the maxima does not change its entry,
// and 0 is taken last as the second operand, so an entry of zero is +0.
template <bool ROUGH>
inline __m128 SegmentLanesMet(const SegmentLanes& g, const QueryTree::Block& b, float limit, __m128& enter) {
    constexpr float WIDEN = 1.0f / 1048576.0f;
    constexpr float FLOOR = 1e-30f;
    constexpr float INF = std::numeric_limits<float>::infinity();
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinity = _mm_set1_ps(INF);
    __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 toNear[3], toFar[3];
    for (int a = 0; a < 3; ++a) {
        if (!g.moves[a]) {
            const __m128 low = _mm_load_ps(b.b[a]);
            const __m128 high = _mm_load_ps(b.b[a + 3]);
            ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(low, g.p[a]), _mm_cmple_ps(g.p[a], high)));
            toNear[a] = zero;
            toFar[a] = infinity;
            continue;
        }
        const __m128 nearPlane = _mm_load_ps(b.b[g.nearColumn[a]]);
        const __m128 farPlane = _mm_load_ps(b.b[g.farColumn[a]]);
        if (ROUGH) {
            toNear[a] = _mm_mul_ps(_mm_sub_ps(nearPlane, g.p[a]), g.inverse[a]);
            toFar[a] = _mm_mul_ps(_mm_sub_ps(farPlane, g.p[a]), g.inverse[a]);
        } else {
            toNear[a] = _mm_div_ps(_mm_sub_ps(nearPlane, g.p[a]), g.d[a]);
            toFar[a] = _mm_div_ps(_mm_sub_ps(farPlane, g.p[a]), g.d[a]);
        }
        ok = _mm_and_ps(ok, _mm_cmple_ps(toNear[a], toFar[a]));
    }
    __m128 in = _mm_max_ps(_mm_max_ps(toNear[0], toNear[1]), _mm_max_ps(toNear[2], zero));
    __m128 out = _mm_min_ps(_mm_min_ps(toFar[0], toFar[1]), _mm_min_ps(toFar[2], _mm_set1_ps(ROUGH ? INF : limit)));
    if (ROUGH) {
        const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
        const __m128 floor = _mm_set1_ps(FLOOR);
        const __m128 widen = _mm_set1_ps(WIDEN);
        in = _mm_sub_ps(in, _mm_add_ps(_mm_mul_ps(in, widen), floor));
        out = _mm_add_ps(out, _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, out), widen), floor));
        out = _mm_min_ps(out, _mm_set1_ps(limit));
    }
    enter = in;
    return _mm_and_ps(ok, _mm_cmple_ps(in, out));
}
#endif

// For lanes 0 to 3 of block b: bit k of the result set when the segment,
// from fraction 0 to limit, meets lane k, with entry[k] where it enters.
// ROUGH: the plane fractions as products with 1 / d, as RoughEntry forms
// them, and the entry and exit each widened once by RoughEntry's margin
// (2^-20 of its size and 1e-30): the largest near product so widened lies
// below that product widened alone, so this entry is a lower bound of
// RoughEntry's and of SegmentEntry's, and no box SegmentEntry meets is
// missed (the products of a box that is not empty on an axis keep their
// order, as the quotients do). Else SegmentEntry's quotients, the same bits
// as SegmentEntry's. Lane by lane the operations are the scalar ones: MAXPS
// and MINPS pick as the scalar ternaries do, NaN included.
template <bool ROUGH>
inline int SegmentLanesEnter(const SegmentLanes& g, const QueryTree::Block& b, float limit, float entry[4]) {
    constexpr float WIDEN = 1.0f / 1048576.0f;
    constexpr float FLOOR = 1e-30f;
    constexpr float INF = std::numeric_limits<float>::infinity();
#if GOR_FLAT_OCTREE_SSE2
    (void)WIDEN, (void)FLOOR, (void)INF;
    __m128 enter;
    const __m128 ok = SegmentLanesMet<ROUGH>(g, b, limit, enter);
    _mm_storeu_ps(entry, enter);
    return _mm_movemask_ps(ok);
#else
    int bits = 0;
    for (int k = 0; k < 4; ++k) {
        float enter = 0.0f;
        float exit = ROUGH ? INF : limit;
        bool ok = true;
        for (int a = 0; a < 3 && ok; ++a) {
            const float p = g.s.p[a];
            if (!g.moves[a]) {
                ok = b.b[a][k] <= p && p <= b.b[a + 3][k];
                continue;
            }
            const float nearPlane = b.b[g.nearColumn[a]][k];
            const float farPlane = b.b[g.farColumn[a]][k];
            float toNear, toFar;
            if (ROUGH) {
                toNear = (nearPlane - p) * g.r.inverse[a];
                toFar = (farPlane - p) * g.r.inverse[a];
            } else {
                toNear = (nearPlane - p) / g.s.d[a];
                toFar = (farPlane - p) / g.s.d[a];
            }
            ok = toNear <= toFar;
            enter = toNear > enter ? toNear : enter;
            exit = toFar < exit ? toFar : exit;
        }
        if (ROUGH) {
            enter -= enter * WIDEN + FLOOR;
            exit += (exit < 0.0f ? -exit : exit) * WIDEN + FLOOR;
            exit = exit < limit ? exit : limit;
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
    Item* const items = m_items.data();
    const std::uint32_t n = whole.end - whole.begin;
    // The axis where the centres spread most.
    const Bounds& c = whole.centres;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (c.hi[a] - c.lo[a] > c.hi[axis] - c.lo[axis]) axis = a;
    }
    const float low = c.lo[axis];
    const float extent = c.hi[axis] - low;
    // Binned on that axis, the cut between bins where the surface-area cost
    // of the two parts is least; the parts' bounds come from the bins'.
    // Deep down, or where the centres do not spread (or spread beyond a
    // float), the halves of the range as it lies.
    if (depth < DEEPEST_CHOSEN && extent > 0.0f && extent - extent == 0.0f) {
        // As many bins as boxes, for the many short ranges near the leaves.
        const std::uint32_t bins = n < BINS ? n : BINS;
        const float scale = static_cast<float>(bins) / extent;
        // Written out: the quotient has no conversion where it is NaN or
        // out of range; NaN and infinite centres go to the end bins.
        const auto binOf = [&](const Item& item) {
            const float q = (item.centre[axis] - low) * scale;
            if (!(q > 0.0f)) return 0u;
            if (!(q < static_cast<float>(bins - 1))) return bins - 1;
            return static_cast<std::uint32_t>(q);
        };
        Bounds bin[BINS], binCentres[BINS];
        std::uint32_t count[BINS];
        for (std::uint32_t k = 0; k < bins; ++k) {
            bin[k] = binCentres[k] = EMPTY_BOUNDS;
            count[k] = 0;
        }
        for (std::uint32_t i = whole.begin; i < whole.end; ++i) {
            const Item& item = items[i];
            const std::uint32_t k = binOf(item);
            Grow(bin[k], item.box);
            GrowByCentre(binCentres[k], item);
            ++count[k];
        }
        Bounds after[BINS + 1];
        std::uint32_t afterCount[BINS + 1];
        // Grown in a local and stored: growing the stored copy would read
        // back each bound just written, a stall on every bin.
        Bounds behind = EMPTY_BOUNDS;
        std::uint32_t behindCount = 0;
        after[bins] = behind;
        afterCount[bins] = 0;
        for (std::uint32_t k = bins; k-- > 0;) {
            Grow(behind, bin[k]);
            behindCount += count[k];
            after[k] = behind;
            afterCount[k] = behindCount;
        }
        double bestCost = std::numeric_limits<double>::infinity();
        std::uint32_t best = 0;
        Bounds before = EMPTY_BOUNDS;
        for (std::uint32_t k = 1; k < bins; ++k) {
            Grow(before, bin[k - 1]);
            const std::uint32_t below = n - afterCount[k];
            if (below == 0 || afterCount[k] == 0) continue;
            const double cost = HalfArea(before) * below + HalfArea(after[k]) * afterCount[k];
            if (cost < bestCost) {
                bestCost = cost;
                best = k;
            }
        }
        if (best != 0) {
            const std::uint32_t middle =
                static_cast<std::uint32_t>(std::partition(items + whole.begin, items + whole.end,
                                                          [&](const Item& item) { return binOf(item) < best; }) -
                                           items);
            left = Part{whole.begin, middle, EMPTY_BOUNDS, EMPTY_BOUNDS};
            right = Part{middle, whole.end, after[best], EMPTY_BOUNDS};
            for (std::uint32_t k = 0; k < bins; ++k) {
                Part& part = k < best ? left : right;
                if (k < best) Grow(part.bounds, bin[k]);
                Grow(part.centres, binCentres[k]);
            }
            return;
        }
    }
    const std::uint32_t middle = whole.begin + n / 2;
    left = Part{whole.begin, middle, EMPTY_BOUNDS, EMPTY_BOUNDS};
    right = Part{middle, whole.end, EMPTY_BOUNDS, EMPTY_BOUNDS};
    for (std::uint32_t i = whole.begin; i < whole.end; ++i) {
        Part& part = i < middle ? left : right;
        Grow(part.bounds, items[i].box);
        GrowByCentre(part.centres, items[i]);
    }
}

inline void QueryTree::Measure(Part& part) const {
    part.bounds = part.centres = EMPTY_BOUNDS;
    for (std::uint32_t i = part.begin; i < part.end; ++i) {
        Grow(part.bounds, m_items[i].box);
        GrowByCentre(part.centres, m_items[i]);
    }
}

inline void QueryTree::CutByCode(const Part& whole, Part& left, Part& right) const {
    const std::uint32_t* const codes = m_codes.data();
    const std::uint32_t first = codes[whole.begin];
    const std::uint32_t differ = first ^ codes[whole.end - 1];
    std::uint32_t middle = whole.begin + (whole.end - whole.begin) / 2;
    if (differ != 0) {
        std::uint32_t bit = 31;
        while (((differ >> bit) & 1u) == 0) --bit;
        // The first code with that bit set: the codes are sorted, and above
        // that bit all of them agree.
        middle = static_cast<std::uint32_t>(
            std::lower_bound(codes + whole.begin, codes + whole.end, (first >> bit | 1u) << bit) - codes);
    }
    left = Part{whole.begin, middle, EMPTY_BOUNDS, EMPTY_BOUNDS};
    right = Part{middle, whole.end, EMPTY_BOUNDS, EMPTY_BOUNDS};
}

inline Bounds QueryTree::Fill(std::uint32_t at, const Part& part, bool measured, std::uint32_t depth) {
    Block block;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto& column : block.b)
        for (float& v : column) v = nan;
    for (std::uint32_t& r : block.ref) r = 0;
    const std::uint32_t n = part.end - part.begin;
    if (n <= LEAF_SIZE) {
        Bounds bounds = EMPTY_BOUNDS;
        for (std::uint32_t k = 0; k < n; ++k) {
            const Item& item = m_items[part.begin + k];
            for (int a = 0; a < 3; ++a) {
                block.b[a][k] = item.box.lo[a];
                block.b[3 + a][k] = item.box.hi[a];
            }
            block.ref[k] = item.entry;
            Grow(bounds, item.box);
        }
        m_blocks[at] = block;
        return bounds;
    }
    // Long ranges halve at their codes' highest differing bit, which moves
    // nothing; the rest are cut by cost.
    const bool byCode = n > BY_CODE_ABOVE && depth < DEEPEST_CHOSEN;
    Part whole = part;
    if (!byCode && !measured) Measure(whole);
    const auto cut = [&](const Part& p, Part& left, Part& right) {
        if (byCode) {
            CutByCode(p, left, right);
        } else {
            Cut(p, depth, left, right);
        }
    };
    Part halves[2];
    cut(whole, halves[0], halves[1]);
    Part parts[4];
    std::uint32_t count = 0;
    for (const Part& half : halves) {
        if (half.end - half.begin > LEAF_SIZE) {
            cut(half, parts[count], parts[count + 1]);
            count += 2;
        } else {
            parts[count++] = half;
        }
    }
    // The children side by side, so that the ones a query takes together
    // share lines and pages.
    const std::uint32_t first = static_cast<std::uint32_t>(m_blocks.size());
    m_blocks.resize(first + count);
    Bounds bounds = EMPTY_BOUNDS;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Bounds child = Fill(first + k, parts[k], !byCode, depth + 1);
        Grow(bounds, child);
        for (int a = 0; a < 3; ++a) {
            block.b[a][k] = child.lo[a];
            block.b[3 + a][k] = child.hi[a];
        }
        block.ref[k] = (first + k) | (parts[k].end - parts[k].begin <= LEAF_SIZE ? LEAF : 0u);
    }
    m_blocks[at] = block;
    return bounds;
}

inline void QueryTree::Build(const float* const* columns, std::size_t count) {
    m_blocks.clear();
    m_built = true;
    m_root = 0;
    if (count == 0) return;
    // Twice the centres, a sum alone: a compiler that fuses multiplies into
    // adds would otherwise give the same box other centres in other places.
    const auto centre = [columns](int a, std::size_t i) { return columns[a][i] + columns[3 + a][i]; };
    Bounds centres = EMPTY_BOUNDS;
    for (std::size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float c = centre(a, i);
            if (c - c != 0.0f) continue;  // NaN or infinite
            centres.lo[a] = c < centres.lo[a] ? c : centres.lo[a];
            centres.hi[a] = c > centres.hi[a] ? c : centres.hi[a];
        }
    }
    // Each centre's Morton number, 10 bits an axis over the finite centres'
    // extent, above the entry; sorted by the number, ties by entry.
    float scale[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = centres.hi[a] - centres.lo[a];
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
    m_keysScratch.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t morton = 0;
        for (int a = 0; a < 3; ++a) {
            float q = (centre(a, i) - centres.lo[a]) * scale[a];
            // Written out: NaN and values beyond 1023 have no conversion.
            q = q >= 0.0f ? q : 0.0f;
            q = q <= 1023.0f ? q : 1023.0f;
            morton |= spread(static_cast<std::uint32_t>(q)) << a;
        }
        m_keys[i] = (static_cast<std::uint64_t>(morton) << 32) | static_cast<std::uint32_t>(i);
    }
    // Least significant digit first, 10 bits a pass, over the 30 bits of
    // the numbers (three passes, where bytes would take four); each pass
    // keeps the order of equal digits.
    for (int shift = 32; shift < 62; shift += 10) {
        std::uint32_t counts[1025] = {};
        for (const std::uint64_t key : m_keys) ++counts[((key >> shift) & 0x3FFu) + 1];
        for (int d = 0; d < 1024; ++d) counts[d + 1] += counts[d];
        for (const std::uint64_t key : m_keys) m_keysScratch[counts[(key >> shift) & 0x3FFu]++] = key;
        m_keys.swap(m_keysScratch);
    }
    m_items.resize(count);
    m_codes.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t i = static_cast<std::uint32_t>(m_keys[k]);
        Item& item = m_items[k];
        item.box = BoundsAt(columns, i);
        for (int a = 0; a < 3; ++a) item.centre[a] = item.box.lo[a] + item.box.hi[a];
        item.entry = i;
        m_codes[k] = static_cast<std::uint32_t>(m_keys[k] >> 32);
    }
    m_blocks.resize(1);
    m_root = count <= LEAF_SIZE ? LEAF : 0u;
    Fill(0, Part{0, static_cast<std::uint32_t>(count), EMPTY_BOUNDS, EMPTY_BOUNDS}, false, 0);
}

template <class Accept, class Found>
bool QueryTree::Collect(const Bounds& query, Accept& accept, Found&& found) const {
    const Block* const blocks = m_blocks.data();
    std::uint32_t stack[STACK_SIZE];
    std::uint32_t depth = 0;
    stack[depth++] = m_root;
    while (depth > 0) {
        const std::uint32_t ref = stack[--depth];
        const Block& block = blocks[ref & ~LEAF];
        int bits = OverlapLanesOf(query, block);
        if ((ref & LEAF) != 0) {
            for (; bits != 0; bits &= bits - 1) {
                const std::uint32_t entry = block.ref[LowestLane(bits)];
                if (accept(entry) && !found(entry)) return false;
            }
            continue;
        }
        for (; bits != 0; bits &= bits - 1) {
            const std::uint32_t child = block.ref[LowestLane(bits)];
            Fetch(blocks + (child & ~LEAF));
            stack[depth++] = child;
        }
    }
    return true;
}

template <class Accept, class Visit, class Spill>
std::uint64_t QueryTree::Query(const Bounds& query, Accept&& accept, Visit&& visit, Spill&& spill) const {
    if (m_blocks.empty()) return 0;
    const auto visitAll = [&visit](const std::uint32_t* hits, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            if (!visit(hits[k])) return static_cast<std::uint64_t>(k + 1);
        }
        return static_cast<std::uint64_t>(count);
    };
    // Room for a rank sort's loads of four beyond the last hit.
    std::uint32_t local[LOCAL_HITS + 3];
    std::size_t count = 0;
    const bool fits = Collect(query, accept, [&](std::uint32_t entry) {
        if (count == LOCAL_HITS) return false;
        local[count++] = entry;
        return true;
    });
    if (fits) {
        if (count <= RANKED_HITS) {
            std::uint32_t sorted[RANKED_HITS];
            RankSort(local, count, sorted);
            return visitAll(sorted, count);
        }
        std::sort(local, local + count);
        return visitAll(local, count);
    }
    return spill([&](std::vector<std::uint32_t>& hits) {
        hits.clear();
        Collect(query, accept, [&hits](std::uint32_t entry) {
            hits.push_back(entry);
            return true;
        });
        std::sort(hits.begin(), hits.end());
        return visitAll(hits.data(), hits.size());
    });
}

template <bool ROUGH, class Accept>
void QueryTree::Descend(const SegmentLanes& lanes, float limit, float after, bool nearest,
                        std::vector<std::uint64_t>& hits, Accept& accept) const {
    const Block* const blocks = m_blocks.data();
    Open stack[STACK_SIZE];
    std::uint32_t depth = 0;
    std::uint32_t node = m_root;
    float entry[4];
    for (;;) {
        const Block& block = blocks[node & ~LEAF];
        if ((node & LEAF) != 0) {
            int bits = SegmentLanesEnter<false>(lanes, block, limit, entry);
            for (; bits != 0; bits &= bits - 1) {
                const int k = LowestLane(bits);
                const float fraction = entry[k];
                // The limit may have come down since the lanes were tested.
                if (!(fraction > after) || fraction > limit) continue;
                const std::uint32_t index = block.ref[k];
                if (!accept(index)) continue;
                if (nearest && fraction < limit) {
                    hits.clear();
                    limit = fraction;
                }
                hits.push_back(FractionKey(fraction, index));
            }
        } else {
            // The children lie side by side after the first: ask for all of
            // their lines now, while this node is tested, so that the next
            // node's load does not wait for the test.
            // (As addresses: the last lines may lie past the tree's end,
            // where a prefetch is harmless but pointer arithmetic is not.)
#if GOR_FLAT_OCTREE_SSE2
            const std::uintptr_t children = reinterpret_cast<std::uintptr_t>(blocks + (block.ref[0] & ~LEAF));
            for (std::uintptr_t line = 0; line < 4 * sizeof(Block); line += 64) {
                Prefetch(reinterpret_cast<const void*>(children + line));
            }
#endif
            const int bits = SegmentLanesEnter<ROUGH>(lanes, block, limit, entry);
            if (bits != 0) {
                // The nearest child next, the others on the stack, the
                // farthest deepest: each written whether met or not and
                // kept only when met, with no branch on how many (which the
                // entries decide and no predictor guesses).
                int order[4];
                const int n = NearToFar(bits, entry, order);
                for (int j = 3; j > 0; --j) {
                    const int k = order[j];
                    stack[depth] = Open{block.ref[k], entry[k]};
                    depth += j < n ? 1u : 0u;
                }
                node = block.ref[order[0]];
                continue;
            }
        }
        // The next open node that still starts within the segment.
        for (;;) {
            if (depth == 0) return;
            const Open open = stack[--depth];
            if (!(open.entry > limit)) {
                node = open.block;
                break;
            }
        }
    }
}

template <class Accept, class Visit>
std::uint64_t QueryTree::RayCast(const Segment& segment, std::vector<std::uint64_t>& hits, Accept&& accept,
                                 Visit&& visit) const {
    hits.clear();
    if (m_blocks.empty()) return 0;
    const SegmentLanes lanes(segment);
    // The accepted hits up to `limit` and above `after`; with `nearest` only
    // the nearest and its ties (the limit coming down to each nearer hit).
    const auto descend = [&](float limit, float after, bool nearest) {
        if (lanes.r.usable) {
            Descend<true>(lanes, limit, after, nearest, hits, accept);
        } else {
            Descend<false>(lanes, limit, after, nearest, hits, accept);
        }
    };
    float maxFraction = 1.0f;
    std::uint64_t calls = 0;
    // Hands over the hits gathered, in order, while they lie within the
    // segment; false once the callback stops the cast.
    const auto deliver = [&]() {
        if (hits.size() > 1) std::sort(hits.begin(), hits.end());
        for (const std::uint64_t key : hits) {
            const float fraction = FractionOfKey(key);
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
    const float nearest = FractionOfKey(hits.front());
    if (!deliver() || !(maxFraction > nearest)) return calls;
    hits.clear();
    descend(maxFraction, nearest, false);
    deliver();
    return calls;
}

}  // namespace detail
}  // namespace GOR
