#pragma once

// The linear octree as flat arrays: the same cells and the same candidate
// pairs, in the same order, as CLiner8TreeManager with its nodes filed in
// ascending object index every frame, without per-object nodes, linked lists,
// counted links or a slot for every cell.
//
// A frame is filed at once: object i comes with its box, and its cell index is
// computed with exactly the single-precision operations and the truncation
// rule of CLiner8TreeManager::BoxToCellIndex, so every box lands in the very
// cell the manager would give it (boxes outside the region included). Each
// object then gets a 64-bit sort key: the cell's place in the walk's
// depth-first pre-order above, the complement of the object's index below.
// Sorting by it lines the objects up cell by cell in the walk's order, and
// inside a cell in descending index, which is the manager's list order when
// the objects are filed in ascending index. The keys are sorted from last
// frame's order by insertion, since few objects change cells between frames;
// when that would move too many entries, a counting sort starts afresh.
//
// A cell is then a run of one array, and only the runs (the non-empty cells)
// are walked. The objects of the cells above the current one are copied into
// one array as the walk goes down, so the pair loops read two contiguous
// ranges. Once the arrays have grown to the object count, filing and walking
// allocate nothing.
//
// Single-threaded: the walk uses scratch storage of the engine.

#include <cstdint>
#include <vector>

#include "octree/float3.h"
#include "octree/morton.h"
#include "octree/pair_list.h"
#include "octree/space_manager.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define GOR_FLAT_OCTREE_SSE2 1
#else
#define GOR_FLAT_OCTREE_SSE2 0
#endif

namespace GOR {

template <class T>
class FlatOctree {
public:
    // The cell index of a box that has no cell, as BoxToCellIndex gives it.
    static constexpr std::uint32_t NO_CELL = 0xFFFFFFFFu;
    static constexpr std::uint32_t MAX_LEVEL = 6;
    // Whether the SSE2 path of the cell index exists on this target.
    static constexpr bool HAS_SSE2 = GOR_FLAT_OCTREE_SSE2 != 0;

    // How the cell indices are computed; both give the same bits.
    enum class IndexPath { PORTABLE, SSE2 };
    // How the last File ordered the objects.
    enum class SortPath { NONE, INSERTION, COUNTING };

    // The region and level exactly as CLiner8TreeManager::Initialize takes
    // them, refused in the same cases: returns false, changing nothing, for a
    // level outside 1 to 6 or a region that is not finite and larger than zero
    // on every axis. Forgets any filing.
    bool Initialize(std::uint32_t level, const Float3& regionMin, const Float3& regionMax);

    // Files objects 0 to count - 1 for this frame, replacing the last frame's
    // filing: object i is objects[i] with the box boxMin[i] to boxMax[i]. A box
    // whose cell index is NO_CELL leaves its object out of every pair. The
    // arrays are read during the call only; the object pointers are kept
    // until the next File. Needs a successful Initialize.
    void File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count);

    // Fills pairs (emptied first; its storage is kept and grows only when too
    // small) with the candidate pairs of the last File, entries 2k and 2k + 1
    // forming pair k, in the order of CLiner8TreeManager::CollectAllPairs.
    // Returns the number of entries, twice the number of pairs.
    std::uint32_t CollectAllPairs(PairList<T>& pairs) const;

    // Calls visit(a, b) for each candidate pair of the last File, in the order
    // of CollectAllPairs, as the pairs are produced. visit may change the
    // objects but not the filing. Returns the number of pairs.
    template <class Visit>
    std::uint32_t VisitPairs(Visit&& visit) const;

    // The walk itself, a cell at a time: for each non-empty cell in walk
    // order, visit(cell, cellEnd, above, aboveEnd) with the cell's objects in
    // list order and the objects of the cells above it, root first. The cell's
    // candidates are, for each of its objects in turn, the pairs with its
    // later cell-mates and then with the objects above, in that order; taken
    // so, the cells give VisitPairs' sequence. The ranges stay valid during
    // the call only, and the above range only grows at its end or shrinks
    // from it between calls. Returns the number of pairs.
    template <class Visit>
    std::uint32_t VisitCells(Visit&& visit) const;

    // Number of candidate pairs of the last File.
    std::uint32_t PairCount() const { return m_pairCount; }

    // Writes the cell index of box i (boxMin[i] to boxMax[i]) to indices[i]
    // for i below count: bit for bit CLiner8TreeManager::BoxToCellIndex, NO_CELL
    // included. SSE2 falls back to PORTABLE where HAS_SSE2 is false.
    void CellIndices(const Float3* boxMin, const Float3* boxMax, std::uint32_t count, std::uint32_t* indices,
                     IndexPath path) const;

    SortPath LastSort() const { return m_lastSort; }
    std::uint32_t Level() const { return m_level; }
    std::uint32_t CellCount() const { return m_cellCount; }

private:
    // One non-empty cell: its pre-order key and its objects sorted[begin, end).
    struct Run {
        std::uint32_t key;
        std::uint32_t begin;
        std::uint32_t end;
    };

    std::uint32_t BoxToCellIndex(const Float3& boxMin, const Float3& boxMax) const;
    std::uint32_t PointToMorton(const Float3& point) const;
#if GOR_FLAT_OCTREE_SSE2
    // Cell indices of boxes i to i + 3, or with preOrderKeys their
    // ToPreOrderKeys keys.
    void CellIndices4(const Float3* boxMin, const Float3* boxMax, std::uint32_t* indices, bool preOrderKeys) const;
#endif
    // Replaces each cell index (below m_cellCount, or NO_CELL) by the cell's
    // place in the depth-first pre-order: its Morton number padded to the
    // finest level, shifted up by 3, with its level in the low 3 bits. NO_CELL
    // becomes m_noCellKey, which sorts last.
    void ToPreOrderKeys(std::uint32_t* cells, std::uint32_t count) const;
    // True when the cell with key `above` is an ancestor of the cell with key
    // `below`, given that `above` comes first in the pre-order.
    bool Contains(std::uint32_t above, std::uint32_t below) const {
        const std::uint32_t levelAbove = above & 7u;
        return ((above ^ below) >> (3 * (m_level - levelAbove) + 3)) == 0;
    }
    bool SortByInsertion();
    void SortByCounting();
    void BuildRuns(T* const* objects);
    // Calls emit(cellBegin, cellEnd, aboveBegin, aboveEnd) for each run in
    // walk order, with the objects of the run and of the runs above it.
    template <class Emit>
    void Walk(Emit&& emit) const;

    std::uint32_t m_firstIndex[MAX_LEVEL + 2] = {};  // first linear index of each level
    Float3 m_regionMin{0.0f, 0.0f, 0.0f};
    Float3 m_unit{1.0f, 1.0f, 1.0f};
    std::uint32_t m_cellCount = 0;
    std::uint32_t m_level = 0;
    std::uint32_t m_noCellKey = 0;

    std::vector<std::uint32_t> m_cellKeys;  // by object index
    std::vector<std::uint64_t> m_order;     // cell key << 32 | ~object index, sorted
    std::vector<std::uint64_t> m_scratch;   // second buffer of the counting sort
    std::vector<T*> m_sorted;               // objects in m_order's order
    std::vector<Run> m_runs;
    mutable std::vector<T*> m_above;  // the walk's objects of the cells above
    std::uint32_t m_pairCount = 0;
    SortPath m_lastSort = SortPath::NONE;
};

template <class T>
bool FlatOctree<T>::Initialize(std::uint32_t level, const Float3& regionMin, const Float3& regionMax) {
    if (level < 1 || level > MAX_LEVEL) {
        return false;
    }
    // The manager's own function, so that the unit is the same float.
    Float3 extent;
    Float3 unit;
    if (!FinestCellOfRegion(level, regionMin, regionMax, extent, unit)) {
        return false;
    }
    std::uint32_t power = 1;
    for (std::uint32_t k = 0; k <= level + 1; ++k) {
        m_firstIndex[k] = (power - 1) / 7;
        power *= 8;
    }
    m_cellCount = m_firstIndex[level + 1];
    m_regionMin = regionMin;
    m_unit = unit;
    m_level = level;
    m_noCellKey = 1u << (3 * level + 3);
    m_order.clear();
    m_runs.clear();
    m_pairCount = 0;
    m_lastSort = SortPath::NONE;
    return true;
}

template <class T>
std::uint32_t FlatOctree<T>::PointToMorton(const Float3& point) const {
    return MortonOfPoint(point, m_regionMin, m_unit);
}

template <class T>
std::uint32_t FlatOctree<T>::BoxToCellIndex(const Float3& boxMin, const Float3& boxMax) const {
    const std::uint32_t a = PointToMorton(boxMax);
    const std::uint32_t b = PointToMorton(boxMin);
    const std::uint32_t s = LevelShift(a ^ b, m_level);
    const std::uint32_t index = (a >> (3 * s)) + m_firstIndex[m_level - s];
    return index < m_cellCount ? index : NO_CELL;
}

#if GOR_FLAT_OCTREE_SSE2
namespace flat_octree_detail {

// x, y and z of four consecutive Float3 as one register each.
inline void LoadTransposed(const Float3* p, __m128& x, __m128& y, __m128& z) {
    static_assert(sizeof(Float3) == 3 * sizeof(float), "Float3 must be three packed floats");
    const char* const bytes = reinterpret_cast<const char*>(p);
    const __m128 v0 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes));       // x0 y0 z0 x1
    const __m128 v1 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 16));  // y1 z1 x2 y2
    const __m128 v2 = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32));  // z2 x3 y3 z3
    const __m128 x23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));
    x = _mm_shuffle_ps(v0, x23, _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 y01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 y23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));
    y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 z23 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));
    z = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
}

inline __m128i SpreadBits3(__m128i v) {
    v = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_set1_epi32(0xF00F));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 4)), _mm_set1_epi32(0xC30C3));
    v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 2)), _mm_set1_epi32(0x249249));
    return v;
}

// The divisions are IEEE single-precision divisions, as in the scalar code,
// and the truncating conversion gives 0x80000000 for NaN and for quotients
// outside the int32 range: TruncateToInt32's rule.
inline __m128i PointsToMorton(const Float3* points, __m128 minX, __m128 minY, __m128 minZ, __m128 unitX, __m128 unitY,
                              __m128 unitZ) {
    __m128 x, y, z;
    LoadTransposed(points, x, y, z);
    const __m128i cx = _mm_cvttps_epi32(_mm_div_ps(_mm_sub_ps(x, minX), unitX));
    const __m128i cy = _mm_cvttps_epi32(_mm_div_ps(_mm_sub_ps(y, minY), unitY));
    const __m128i cz = _mm_cvttps_epi32(_mm_div_ps(_mm_sub_ps(z, minZ), unitZ));
    return _mm_or_si128(SpreadBits3(cx),
                        _mm_or_si128(_mm_slli_epi32(SpreadBits3(cy), 1), _mm_slli_epi32(SpreadBits3(cz), 2)));
}

}  // namespace flat_octree_detail

template <class T>
void FlatOctree<T>::CellIndices4(const Float3* boxMin, const Float3* boxMax, std::uint32_t* indices,
                                 bool preOrderKeys) const {
    using namespace flat_octree_detail;
    const __m128 minX = _mm_set1_ps(m_regionMin.x);
    const __m128 minY = _mm_set1_ps(m_regionMin.y);
    const __m128 minZ = _mm_set1_ps(m_regionMin.z);
    const __m128 unitX = _mm_set1_ps(m_unit.x);
    const __m128 unitY = _mm_set1_ps(m_unit.y);
    const __m128 unitZ = _mm_set1_ps(m_unit.z);
    const __m128i a = PointsToMorton(boxMax, minX, minY, minZ, unitX, unitY, unitZ);
    const __m128i b = PointsToMorton(boxMin, minX, minY, minZ, unitX, unitY, unitZ);
    const __m128i d = _mm_xor_si128(a, b);

    const __m128i group = _mm_set1_epi32(7);
    __m128i s = _mm_set1_epi32(1);
    for (std::uint32_t i = 0; i < m_level; ++i) {
        const __m128i same = _mm_cmpeq_epi32(
            _mm_and_si128(_mm_srl_epi32(d, _mm_cvtsi32_si128(static_cast<int>(3 * i))), group), _mm_setzero_si128());
        s = _mm_or_si128(_mm_and_si128(same, s), _mm_andnot_si128(same, _mm_set1_epi32(static_cast<int>(i + 1))));
    }
    // The shift differs per lane: every candidate shift is formed and the
    // lane's own kept. a has 24 bits, so every candidate stays below 2^31 and
    // the signed comparison with the cell count is exact.
    __m128i index = _mm_setzero_si128();
    for (std::uint32_t c = 1; c <= m_level; ++c) {
        const __m128i mine = _mm_cmpeq_epi32(s, _mm_set1_epi32(static_cast<int>(c)));
        const __m128i candidate = _mm_add_epi32(_mm_srl_epi32(a, _mm_cvtsi32_si128(static_cast<int>(3 * c))),
                                                _mm_set1_epi32(static_cast<int>(m_firstIndex[m_level - c])));
        index = _mm_or_si128(index, _mm_and_si128(mine, candidate));
    }
    const __m128i inside = _mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<int>(m_cellCount)));
    if (!preOrderKeys) {
        index = _mm_or_si128(_mm_and_si128(inside, index), _mm_andnot_si128(inside, _mm_set1_epi32(-1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), index);
        return;
    }
    // ToPreOrderKeys on the four lanes: the level is the number of level
    // starts at or below the index, and every level's key is formed and the
    // lane's own kept.
    __m128i level = _mm_setzero_si128();
    for (std::uint32_t k = 1; k <= m_level; ++k) {
        level = _mm_sub_epi32(level, _mm_cmpgt_epi32(index, _mm_set1_epi32(static_cast<int>(m_firstIndex[k] - 1))));
    }
    __m128i key = _mm_setzero_si128();
    for (std::uint32_t k = 0; k <= m_level; ++k) {
        const __m128i mine = _mm_cmpeq_epi32(level, _mm_set1_epi32(static_cast<int>(k)));
        const __m128i shifted = _mm_sll_epi32(_mm_sub_epi32(index, _mm_set1_epi32(static_cast<int>(m_firstIndex[k]))),
                                              _mm_cvtsi32_si128(static_cast<int>(3 * (m_level - k) + 3)));
        key = _mm_or_si128(key, _mm_and_si128(mine, _mm_or_si128(shifted, _mm_set1_epi32(static_cast<int>(k)))));
    }
    key = _mm_or_si128(_mm_and_si128(inside, key),
                       _mm_andnot_si128(inside, _mm_set1_epi32(static_cast<int>(m_noCellKey))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), key);
}
#endif

template <class T>
void FlatOctree<T>::CellIndices(const Float3* boxMin, const Float3* boxMax, std::uint32_t count, std::uint32_t* indices,
                                IndexPath path) const {
    std::uint32_t i = 0;
#if GOR_FLAT_OCTREE_SSE2
    if (path == IndexPath::SSE2) {
        for (; i + 4 <= count; i += 4) {
            CellIndices4(boxMin + i, boxMax + i, indices + i, false);
        }
    }
#else
    (void)path;
#endif
    for (; i < count; ++i) {
        indices[i] = BoxToCellIndex(boxMin[i], boxMax[i]);
    }
}

template <class T>
void FlatOctree<T>::ToPreOrderKeys(std::uint32_t* cells, std::uint32_t count) const {
    // Locals, so that the stores through cells need not reload the members.
    const std::uint32_t finest = m_level;
    const std::uint32_t noCellKey = m_noCellKey;
    std::uint32_t first[MAX_LEVEL + 2];
    for (std::uint32_t k = 0; k <= finest + 1; ++k) first[k] = m_firstIndex[k];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = cells[i];
        std::uint32_t level = 0;
        for (std::uint32_t k = 1; k <= finest; ++k) {
            level += index >= first[k] ? 1u : 0u;
        }
        const std::uint32_t key = ((index - first[level]) << (3 * (finest - level) + 3)) | level;
        cells[i] = index == NO_CELL ? noCellKey : key;
    }
}

template <class T>
void FlatOctree<T>::File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count) {
    m_cellKeys.resize(count);
    std::uint32_t* const keys = m_cellKeys.data();
    std::uint32_t done = 0;
#if GOR_FLAT_OCTREE_SSE2
    for (; done + 4 <= count; done += 4) {
        CellIndices4(boxMin + done, boxMax + done, keys + done, true);
    }
#endif
    CellIndices(boxMin + done, boxMax + done, count - done, keys + done, IndexPath::PORTABLE);
    ToPreOrderKeys(keys + done, count - done);

    if (m_order.size() == count && m_lastSort != SortPath::NONE) {
        std::uint64_t* const order = m_order.data();
        for (std::uint32_t p = 0; p < count; ++p) {
            const std::uint32_t low = static_cast<std::uint32_t>(order[p]);
            order[p] = (static_cast<std::uint64_t>(keys[~low]) << 32) | low;
        }
        if (SortByInsertion()) {
            m_lastSort = SortPath::INSERTION;
        } else {
            SortByCounting();
            m_lastSort = SortPath::COUNTING;
        }
    } else {
        SortByCounting();
        m_lastSort = SortPath::COUNTING;
    }
    BuildRuns(objects);
}

// Insertion from last frame's order. Gives up, leaving m_order a permutation
// of the keys, once it has moved more entries than a counting sort costs.
template <class T>
bool FlatOctree<T>::SortByInsertion() {
    std::uint64_t* const a = m_order.data();
    const std::size_t n = m_order.size();
    const std::size_t budget = 2 * n + 256;
    std::size_t moved = 0;
    for (std::size_t p = 1; p < n; ++p) {
        const std::uint64_t v = a[p];
        std::size_t q = p;
        while (q > 0 && a[q - 1] > v) {
            a[q] = a[q - 1];
            --q;
        }
        a[q] = v;
        moved += p - q;
        if (moved > budget) {
            return false;
        }
    }
    return true;
}

// A stable counting sort on the cell key, 8 bits a pass, of the objects taken
// in descending index: the same order as the full keys, built afresh.
template <class T>
void FlatOctree<T>::SortByCounting() {
    const std::uint32_t n = static_cast<std::uint32_t>(m_cellKeys.size());
    m_order.resize(n);
    m_scratch.resize(n);
    const std::uint32_t passes = (3 * m_level + 4 + 7) / 8;  // key bits, NO_CELL's included
    std::uint32_t counts[3][256] = {};
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t i = n - 1 - j;
        const std::uint32_t key = m_cellKeys[i];
        m_order[j] = (static_cast<std::uint64_t>(key) << 32) | static_cast<std::uint32_t>(~i);
        for (std::uint32_t p = 0; p < passes; ++p) {
            ++counts[p][(key >> (8 * p)) & 0xFFu];
        }
    }
    for (std::uint32_t p = 0; p < passes && n > 0; ++p) {
        std::uint32_t* const count = counts[p];
        if (count[(m_cellKeys[0] >> (8 * p)) & 0xFFu] == n) {
            continue;  // every key has the same digit here
        }
        std::uint32_t sum = 0;
        for (std::uint32_t& c : counts[p]) {
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const std::uint64_t entry : m_order) {
            m_scratch[count[(entry >> (32 + 8 * p)) & 0xFFu]++] = entry;
        }
        m_order.swap(m_scratch);
    }
}

template <class T>
void FlatOctree<T>::BuildRuns(T* const* objects) {
    const std::uint32_t n = static_cast<std::uint32_t>(m_order.size());
    m_sorted.resize(n);
    m_runs.resize(n);
    m_above.resize(n);
    const std::uint64_t* const order = m_order.data();
    T** const sorted = m_sorted.data();
    Run* const runs = m_runs.data();
    const std::uint32_t noCellKey = m_noCellKey;
    std::uint32_t runCount = 0;
    std::uint32_t runKey = noCellKey;
    std::uint32_t filed = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
        const std::uint64_t entry = order[p];
        const std::uint32_t key = static_cast<std::uint32_t>(entry >> 32);
        if (key == noCellKey) {
            break;
        }
        sorted[p] = objects[~static_cast<std::uint32_t>(entry)];
        if (key != runKey) {
            if (runCount > 0) {
                runs[runCount - 1].end = p;
            }
            runKey = key;
            runs[runCount++] = Run{key, p, p};
        }
        filed = p + 1;
    }
    if (runCount > 0) {
        runs[runCount - 1].end = filed;
    }
    m_runs.resize(runCount);

    // Pairs: n (n - 1) / 2 inside a run of n, and n per object above it.
    std::uint64_t pairs = 0;
    std::uint32_t keys[MAX_LEVEL + 1];
    std::uint32_t marks[MAX_LEVEL + 1];
    std::uint32_t depth = 0;
    std::uint32_t above = 0;
    for (std::uint32_t r = 0; r < runCount; ++r) {
        const Run& run = runs[r];
        while (depth > 0 && !Contains(keys[depth - 1], run.key)) {
            above = marks[--depth];
        }
        const std::uint64_t size = run.end - run.begin;
        pairs += size * (size - 1) / 2 + size * above;
        if (r + 1 < runCount && Contains(run.key, runs[r + 1].key)) {
            keys[depth] = run.key;
            marks[depth++] = above;
            above += static_cast<std::uint32_t>(size);
        }
    }
    m_pairCount = static_cast<std::uint32_t>(pairs);
}

template <class T>
template <class Emit>
void FlatOctree<T>::Walk(Emit&& emit) const {
    T* const* const sorted = m_sorted.data();
    T** const aboveBegin = m_above.data();
    std::uint32_t keys[MAX_LEVEL + 1];
    std::uint32_t marks[MAX_LEVEL + 1];
    std::uint32_t depth = 0;
    std::uint32_t above = 0;
    const std::size_t runs = m_runs.size();
    for (std::size_t r = 0; r < runs; ++r) {
        const Run& run = m_runs[r];
        while (depth > 0 && !Contains(keys[depth - 1], run.key)) {
            above = marks[--depth];
        }
        emit(sorted + run.begin, sorted + run.end, static_cast<T* const*>(aboveBegin),
             static_cast<T* const*>(aboveBegin + above));
        if (r + 1 < runs && Contains(run.key, m_runs[r + 1].key)) {
            keys[depth] = run.key;
            marks[depth++] = above;
            for (std::uint32_t p = run.begin; p < run.end; ++p) {
                aboveBegin[above++] = sorted[p];
            }
        }
    }
}

template <class T>
std::uint32_t FlatOctree<T>::CollectAllPairs(PairList<T>& pairs) const {
    pairs.resize(2 * static_cast<std::size_t>(m_pairCount));
    T** out = pairs.data();
    Walk([&out](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
        for (T* const* p = begin; p != end; ++p) {
            T* const first = *p;
            for (T* const* q = p + 1; q != end; ++q) {
                out[0] = first;
                out[1] = *q;
                out += 2;
            }
            for (T* const* q = aboveBegin; q != aboveEnd; ++q) {
                out[0] = first;
                out[1] = *q;
                out += 2;
            }
        }
    });
    return 2 * m_pairCount;
}

template <class T>
template <class Visit>
std::uint32_t FlatOctree<T>::VisitCells(Visit&& visit) const {
    Walk(visit);
    return m_pairCount;
}

template <class T>
template <class Visit>
std::uint32_t FlatOctree<T>::VisitPairs(Visit&& visit) const {
    Walk([&visit](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
        for (T* const* p = begin; p != end; ++p) {
            T* const first = *p;
            for (T* const* q = p + 1; q != end; ++q) {
                visit(first, *q);
            }
            for (T* const* q = aboveBegin; q != aboveEnd; ++q) {
                visit(first, *q);
            }
        }
    });
    return m_pairCount;
}

}  // namespace GOR

#undef GOR_FLAT_OCTREE_SSE2
