#pragma once

// The linear octree as flat arrays, the broad phase to reach for: a frame's
// objects are filed at once, by index, and the engine lists either
//  - the candidate pairs, the same as CLiner8TreeManager's in the same order
//    (with the manager's nodes filed in ascending object index every frame),
//    without per-object nodes, linked lists, counted links or a slot for
//    every cell; or
//  - the overlapping pairs: the candidates whose boxes overlap, in the
//    candidates' order, at a cost that grows with the pairs that are near
//    each other rather than with the candidates.
// One filing serves both, and the box queries and ray casts.
//
// Filing. Each box's cell index is computed with exactly the single-precision
// operations and the truncation rule of CLiner8TreeManager::BoxToCellIndex
// (boxes outside the region included), so at levels 1 to 6 every box lands in
// the very cell the manager would give it. Each object then gets a 64-bit
// sort key: the cell's place in the walk's depth-first pre-order above, the
// complement of the object's index below, so sorting lines the objects up
// cell by cell in the walk's order, and inside a cell in descending index,
// the manager's list order. When few objects change cells between frames,
// the ones that did are sorted alone and merged into last frame's order;
// otherwise a radix sort starts afresh. Which one is decided from the number
// of changed cells before either runs. The filing ends with the tree of the
// filled cells and of the empty cells on the way to them, each node with the
// bounds of the boxes filed in it or below it.
//
// Walking. Every list is one walk down that tree (octree/detail/flat_walk.h):
// the candidate walk copies the objects of the cells above the current one
// into one array as it goes down, so the pair loops read two contiguous
// ranges; the overlap walk keeps, at each cell, of the objects above only
// those whose boxes overlap the bounds of every box filed in or below that
// cell, and tests each object, four at a time with SSE2, against its later
// cell-mates and the objects kept. A crowded cell (the root holds every box
// across a centre plane of the region) is swept instead: its boxes and the
// kept ones are binned by their minimum along its two widest axes, and each
// box is tested only against those in the narrower of its two windows, its
// partners sorted back into the list's order. The bounds are those of the
// boxes, not of the cells, so a box that leaves the region and is filed in a
// cell that does not hold it still meets every candidate it overlaps.
//
// Depth. Levels 1 to 10, and only the filled cells take storage. Why 10: an
// object is filed at most at level - 1, so a cell key needs 3 (level - 1) bits
// of Morton number and 4 bits of level, 31 at level 10, and the key with the
// object's 32-bit index sorts as one 64-bit word; a deeper level would need a
// wider sort entry, for cells below 1/1024 of the region on an axis, finer
// than the boxes of most scenes (a million boxes spread evenly through a cube
// are about 1/100 of it across). Levels 7 to 10, which the reference does not
// have, clamp each coordinate to the region's finest cells instead of taking
// it modulo 256, so every box gets a cell (at the region's border when it
// lies outside).
//
// The region. At levels 7 to 10 every box is filed in a cell that keeps all
// its pairs, wherever it lies. At levels 1 to 6, the reference's rule, a
// box's corner coordinates are its quotients (corner - regionMin) / cell
// size, formed in single precision and truncated toward zero, and the box
// keeps all its pairs only when every quotient lies above -1 and below
// 2^level; else a coordinate wraps and the box can miss candidates and
// overlaps. The quotient is rounded, so a box ending a little below the
// region's maximum can already wrap (in a region from -100 to 1000 at level
// 6, a box ending at 999.99994). FitsRegion tells whether a box passes; a
// region grown by one finest cell beyond every box on every side passes
// them all.
//
// Counts are 64-bit: 92 683 boxes in one cell already give more than 2^32
// candidates.
//
// Threads. As in the standard library, the const members may be called from
// any number of threads at once on one filing, and a visitor may start
// another walk or query of the same engine: every call borrows scratch
// storage of its own, kept by the engine for later calls, so once the
// storage has grown to the object count and to the frame's needs, filing and
// walking allocate nothing; what can still grow is a walk's scratch (more
// calls at once than ever before, the overlap walk's kept objects) and a
// collect's list. File, Initialize and PrepareQueries change the filing: not
// while any other call runs on it (asserted in debug builds where it can be
// seen). The engine can be moved, not copied.
//
// Several cores. File, CollectAllPairs and CollectOverlappingPairs also take
// a TaskInterface, through which the caller's scheduler runs their pieces
// (octree/task_system.h). The lists are cut along the tree's pre-order: a
// piece is a range of nodes of about equal cost, which a worker walks after
// reaching its first node from the root, so the pieces, put together in
// node order, are the single-threaded list entry for entry. A node's cost is
// counted from its boxes and, for a crowded cell, its boxes' pairs with each
// other; a root so crowded that it costs more than a piece's share is not
// walked whole by one piece, but its pairs are cut by rows (a box's pairs with
// the later boxes of the root) among the pieces its cost takes, which come
// first. The filing merges with last frame's order or sorts afresh, as on
// one thread, each in pieces: the merge splits each piece of last frame's
// order into the objects that kept their cells and the others, and each
// piece of the output merges its kept objects with the others that fall
// between them; the radix sort counts each piece's digits and moves its
// entries to their places, keeping their order. The keys are all
// different, so any correct sort gives the single-threaded order. A filing
// too small for the pieces to pay runs on the calling thread. Results are
// those of the single-threaded calls, entry for entry, for any number of
// workers.

#if defined(__FAST_MATH__)
#error \
    "octree/flat_octree.h needs IEEE floats: fast math makes the scalar and SSE2 cell indices disagree and loses pairs; compile without -ffast-math"
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "octree/assert.h"
#include "octree/detail/bounds.h"
#include "octree/detail/box_tree.h"
#include "octree/detail/flat_cell_index.h"
#include "octree/detail/flat_octree_sse2.h"
#include "octree/detail/flat_walk.h"
#include "octree/detail/pieces.h"
#include "octree/detail/query_tree.h"
#include "octree/float3.h"
#include "octree/pair_list.h"
#include "octree/ray_cast_scratch.h"
#include "octree/reference/morton.h"
#include "octree/task_system.h"

namespace GOR {

namespace detail {
struct FlatOctreeProbe;

// How a File ordered the objects: not at all yet, by merging the objects that
// changed cells into last frame's order, or afresh.
enum class SortPath { NONE, MERGE, COUNTING };
}  // namespace detail

template <class T>
class FlatOctree {
public:
    // The cell index of a box that has no cell, as BoxToCellIndex gives it.
    static constexpr std::uint32_t NO_CELL = 0xFFFFFFFFu;
    static constexpr std::uint32_t MAX_LEVEL = 10;

    FlatOctree() = default;
    FlatOctree(const FlatOctree&) = delete;
    FlatOctree& operator=(const FlatOctree&) = delete;
    FlatOctree(FlatOctree&&) = default;
    FlatOctree& operator=(FlatOctree&&) = default;

    // The region and the finest level (1 to MAX_LEVEL), at levels 1 to 6
    // exactly as CLiner8TreeManager::Initialize takes them. Returns false,
    // changing nothing, for a level outside 1 to MAX_LEVEL or a region that is
    // not finite and larger than zero on every axis. Forgets any filing.
    bool Initialize(std::uint32_t level, const Float3& regionMin, const Float3& regionMax);

    // Files objects 0 to count - 1 for this frame, replacing the last frame's
    // filing: object i is objects[i] with the box boxMin[i] to boxMax[i]. A box
    // whose cell index is NO_CELL leaves its object out of every pair. The
    // arrays are read during the call only (the boxes are copied); the object
    // pointers are kept until the next File. Needs a successful Initialize:
    // before one, files nothing (and asserts in debug builds).
    void File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count) {
        File(boxMin, boxMax, objects, count, TaskInterface{});
    }

    // The cell a box is filed in: its index in CLiner8TreeManager's numbering
    // (level k's cells from (8^k - 1) / 7 on, in Morton order), at levels 1 to
    // 6 bit for bit BoxToCellIndex's, or NO_CELL. Needs a successful
    // Initialize; asks nothing of the filing.
    std::uint32_t CellIndexOf(const Float3& boxMin, const Float3& boxMax) const;

    // True when the box is filed in a cell that keeps every pair it takes
    // part in (see the region above): always at levels 7 to 10; at levels 1
    // to 6 when each corner's quotient lies above -1 and below 2^level (so
    // false for a NaN coordinate). Needs a successful Initialize.
    bool FitsRegion(const Float3& boxMin, const Float3& boxMax) const {
        GOR_ASSERT(m_level != 0, "FitsRegion needs a successful Initialize");
        if (m_level == 0) return false;
        if (m_level > 6) return true;
        return QuotientsInRange(boxMin, m_regionMin, m_unit, m_level) &&
               QuotientsInRange(boxMax, m_regionMin, m_unit, m_level);
    }

    // Fills pairs (emptied first; its storage is kept and grows only when too
    // small) with the candidate pairs of the last File, entries 2k and 2k + 1
    // forming pair k, in the order of CLiner8TreeManager::CollectAllPairs.
    // Returns the number of entries, twice the number of pairs. When the list
    // cannot hold them (2 PairCount() above pairs.max_size()), leaves it empty
    // and returns 0; PairCount() still says how many there are.
    std::uint64_t CollectAllPairs(PairList<T>& pairs) const { return CollectAllPairs(pairs, TaskInterface{}); }

    // Calls visit(a, b) for each candidate pair of the last File, in the order
    // of CollectAllPairs, as the pairs are produced. visit may change the
    // objects but not the filing. Returns the number of pairs.
    template <class Visit>
    std::uint64_t VisitPairs(Visit&& visit) const;

    // The candidate walk itself, a cell at a time: for each non-empty cell in
    // walk order, visit(cell, cellEnd, above, aboveEnd) with the cell's
    // objects in list order and the objects of the cells above it, root
    // first. The cell's candidates are, for each of its objects in turn, the
    // pairs with its later cell-mates and then with the objects above, in
    // that order; taken so, the cells give VisitPairs' sequence. The ranges
    // stay valid during the call only, and the above range only grows at its
    // end or shrinks from it between calls. Returns the number of pairs.
    template <class Visit>
    std::uint64_t VisitCells(Visit&& visit) const;

    // Like CollectAllPairs, with only the pairs whose boxes (as filed)
    // overlap: closed intervals on every axis, so touching faces overlap and
    // a NaN coordinate overlaps nothing. The candidates' order, with the
    // other pairs left out. Returns the number of entries.
    std::uint64_t CollectOverlappingPairs(PairList<T>& pairs) const {
        return CollectOverlappingPairs(pairs, TaskInterface{});
    }

    // Calls visit(a, b) for each pair of CollectOverlappingPairs, in its
    // order, as the pairs are found; visit as for VisitPairs. Returns the
    // number of pairs.
    template <class Visit>
    std::uint64_t VisitOverlappingPairs(Visit&& visit) const;

    // Builds the filing's query tree: a four-wide tree of bounds over every
    // filed box, which the box queries and ray casts then walk four children
    // at a time instead of the cell tree (octree/detail/query_tree.h).
    // Queries work without it, and find the same objects in the same stated
    // order; call it after File when the filing will be queried much. Costs
    // about a sort of the boxes and a pass over them per level of the tree.
    // Allocates only when it needs more room than it ever had. The next
    // File forgets it.
    void PrepareQueries();

    // Calls visit(object) for every object of the last File whose box
    // overlaps boxMin to boxMax (closed intervals, as the overlap mode),
    // whatever cell it was filed in, each once: cell by cell in the candidate
    // walk's order, in an order of the engine's own inside a cell (the same
    // for the same filing and query). visit returns true to go on, false to
    // stop. A query box with a NaN coordinate finds nothing; infinite
    // coordinates are fine. Visits only the cells whose boxes' bounds the
    // query reaches. Returns the number of calls.
    template <class Visit>
    std::uint64_t QueryBox(const Float3& boxMin, const Float3& boxMax, Visit&& visit) const {
        return QueryBox(
            boxMin, boxMax, [](const T*) { return true; }, visit);
    }
    // The same, for only the objects that accept(const T* object) takes: a
    // filter (a category mask, say) applied inside the walk, asked about
    // objects whose boxes overlap the query before they are visited.
    template <class Accept, class Visit>
    std::uint64_t QueryBox(const Float3& boxMin, const Float3& boxMax, Accept&& accept, Visit&& visit) const;

    // Calls visit(object, fraction) for every object of the last File whose
    // box the segment from p to q meets (closed boxes; fraction t names the
    // point p + t (q - p), and is where the segment enters the box: 0 when p
    // lies inside it), in ascending fraction, objects with the same fraction
    // in the candidate walk's order (list order inside a cell). visit returns
    // the segment's new largest fraction, as Box2D's ray-cast callback does:
    // return fraction to find the closest hit (the cast then opens only cells
    // in front of it), 1 to see every hit, 0 or less (or NaN) to stop. A
    // larger value than the present one changes nothing. A zero-length
    // segment finds the boxes holding p. p, q or q - p not finite: refused,
    // nothing visited. Works in the caller's scratch, one per thread that
    // casts. Returns the number of calls.
    template <class Visit>
    std::uint64_t RayCast(const Float3& p, const Float3& q, RayCastScratch& scratch, Visit&& visit) const {
        return RayCast(
            p, q, scratch, [](const T*) { return true; }, visit);
    }
    // The same, for only the objects that accept(const T* object) takes: an
    // object it refuses is no hit at all, so it neither is visited nor
    // shortens the segment. accept is asked about objects whose boxes the
    // segment meets, before they are visited, and may be asked more than
    // once about one object.
    template <class Accept, class Visit>
    std::uint64_t RayCast(const Float3& p, const Float3& q, RayCastScratch& scratch, Accept&& accept,
                          Visit&& visit) const;

    // On several threads, through the caller's scheduler (octree/task_system.h;
    // octree/thread_pool.h is a default): the same filing and the same lists,
    // entry for entry, as the calls above, whatever the number of workers.
    // With one worker, no scheduler, or too little work to share, they run
    // on the calling thread.
    void File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count,
              const TaskInterface& tasks);
    std::uint64_t CollectAllPairs(PairList<T>& pairs, const TaskInterface& tasks) const;
    std::uint64_t CollectOverlappingPairs(PairList<T>& pairs, const TaskInterface& tasks) const;

    // The visits on several threads, with nothing collected: the walk is cut
    // into Pieces(tasks) pieces, consecutive stretches of it in walk order
    // (some possibly empty), and visit(piece, a, b) is called for each pair
    // of piece `piece` on the worker that walks it, so calls for different
    // pieces may run at once on different threads. A piece's pairs come in their order, and taken piece
    // by piece in ascending order the calls are VisitPairs' (or
    // VisitOverlappingPairs') sequence: a visitor that writes to storage of
    // its piece's own needs no lock. Returns the number of pairs.
    std::uint32_t Pieces(const TaskInterface& tasks) const {
        if (m_sorted.size() < BOXES_FOR_WALK_PIECES) return 1;
        return detail::PieceCount(tasks, m_sorted.size(), BOXES_PER_WALK_PIECE);
    }
    template <class Visit>
    std::uint64_t VisitPairs(const TaskInterface& tasks, Visit&& visit) const;
    template <class Visit>
    std::uint64_t VisitOverlappingPairs(const TaskInterface& tasks, Visit&& visit) const;
    // The same with a filter: of the pairs that visit would see, only those
    // for which accept(a, b), with a and b as visit gets them, returns true
    // are visited and counted; the others are as if their boxes did not
    // overlap. accept is asked about the pairs whose boxes overlap and about
    // no others, each once, on the worker that walks the pair's piece, just
    // before visit would be called; it must give the same answer whenever it
    // is asked (the world's category and mask rule, say). Returns the number
    // of accepted pairs.
    template <class Accept, class Visit>
    std::uint64_t VisitOverlappingPairs(const TaskInterface& tasks, Accept&& accept, Visit&& visit) const;

    // Number of candidate pairs of the last File: counted by a walk down the
    // cell tree that lists nothing, a few nanoseconds a cell.
    std::uint64_t PairCount() const;
    // The finest level; 0 before a successful Initialize.
    std::uint32_t Level() const { return m_level; }

private:
    friend struct detail::FlatOctreeProbe;

    using Run = detail::Run;
    using BoxColumns = detail::BoxColumns<T>;

    // The storage of one walk.
    struct WalkScratch {
        std::vector<T*> above;             // candidate walk: objects of the cells above
        BoxColumns kept;                   // overlap walk: the kept objects, level after level
        detail::BinnedBoxes binned[2];     // overlap walk: a crowded cell binned on two axes
        std::vector<std::uint32_t> found;  // overlap walk: a box's partners
    };
    // The storage of one call on several threads: how its walk is cut. The
    // first rowPieces pieces take the root's own pairs, rows rows[k] to
    // rows[k + 1] (a box's pairs with the later boxes of the root); the
    // others walk nodes starts[k] to starts[k + 1] (from node 1 on when the
    // root's pairs went to rows).
    struct PieceScratch {
        std::vector<std::size_t> starts;   // each piece's first node
        std::vector<std::uint64_t> heavy;  // the split's crowded cells
        std::uint32_t rowPieces = 0;
        std::vector<std::uint32_t> rows;
        std::vector<std::uint64_t> counts;    // each piece's first pair
        std::vector<PairList<T>> piecePairs;  // each piece's overlapping pairs
    };

    // Pieces of a walk hold at least this many boxes, and pieces of a filing
    // this many objects: below, a piece costs less than handing it over.
    static constexpr std::size_t BOXES_PER_WALK_PIECE = 256;
    // Below this many filed boxes the walks run on the calling thread: a
    // walk on other cores leaves the next filing to fetch back the lines
    // they read, which ate what the pieces gained in the frames of 10^3
    // boxes measured here (0.83 to 1.27 times the one-thread frame).
    static constexpr std::size_t BOXES_FOR_WALK_PIECES = 2048;
    static constexpr std::size_t OBJECTS_PER_FILING_PIECE = 256;
    // The key pass's pieces start at multiples of 64 objects (a word of the
    // changed bits) and form their keys this many at a time.
    static constexpr std::uint32_t KEY_BLOCK = 2048;
    static std::uint32_t KeyPieceStart(std::uint32_t count, std::uint32_t pieces, std::uint32_t k) {
        return k == pieces ? count : static_cast<std::uint32_t>(detail::PieceStart(count / 64, pieces, k) * 64);
    }
    // From this many objects on the key pass packs the boxes for the gather:
    // below, the caller's arrays stay in a core's cache (a megabyte here)
    // from the key pass to the gather, and packing them costs more than the
    // gather's reads save.
    static constexpr std::uint32_t PACKED_FROM = 1u << 15;
    // How many objects ahead the gather asks for a line.
    static constexpr std::uint32_t GATHER_AHEAD = 64;
    // What the choice of a filing's pieces weighs (FilingPieces).
    static constexpr std::uint64_t FILING_OBJECT_NS = 16;
    static constexpr std::uint64_t FILING_HANDOVERS_NS = 24000;
    // The pieces of a filing of count objects: 1 when several would not pay.
    static std::uint32_t FilingPieces(const TaskInterface& tasks, std::uint32_t count);

    std::uint32_t PointToMorton(const Float3& point) const;
    void CellIndices(const Float3* boxMin, const Float3* boxMax, std::uint32_t count, std::uint32_t* indices,
                     bool sse2) const;
    detail::CellLayout Layout() const {
        return detail::CellLayout{m_level, m_deepest, m_cellCount, m_noCellKey, m_firstIndex};
    }
    // The pre-order keys of objects begin to end: each cell index (below
    // m_cellCount, or NO_CELL) replaced by the cell's place in the
    // depth-first pre-order: its Morton number padded to level m_deepest,
    // shifted up by 4, with its level in the low 4 bits. NO_CELL becomes
    // m_noCellKey, which sorts last.
    void PreOrderKeys(const Float3* boxMin, const Float3* boxMax, std::uint32_t begin, std::uint32_t end);
    // Objects begin to end and their boxes into m_packed, in the caller's
    // order: run right after their keys, while the boxes are in the cache.
    void PackBoxes(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t begin,
                   std::uint32_t end);
    static std::uint32_t LevelOf(std::uint32_t key) { return key & 0xFu; }
    // The key's Morton number at its own level.
    std::uint32_t MortonOf(std::uint32_t key) const { return key >> (3 * (m_deepest - LevelOf(key)) + 4); }
    // Objects begin to end (begin a multiple of 64, end too unless it is the
    // count) against last frame's keys: sets their bits of m_changedBits
    // when their keys changed; returns how many did.
    std::uint32_t MarkChanged(std::uint32_t begin, std::uint32_t end);
    // Puts into m_scratch (already sized), at entries begin to end, last frame's entries
    // begin to end with this frame's keys: the objects that kept their cells
    // first (still in order among themselves) and the others behind; returns
    // how many kept their cells.
    std::uint32_t SplitByChange(std::uint32_t begin, std::uint32_t end);
    void SortByMerge(std::uint32_t unchanged);
    // SplitByChange and SortByMerge in pieces.
    void MergeInPieces(std::uint32_t pieces, const TaskInterface& tasks);
    void SortInPieces(std::uint32_t pieces, const TaskInterface& tasks);
    // Reads the boxes from m_packed from PACKED_FROM objects on, else from
    // the caller's arrays.
    void GatherInPieces(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t pieces,
                        const TaskInterface& tasks);
    void Forget();

    detail::FilingView<T> View() const {
        return detail::FilingView<T>{m_tree.Nodes(), &m_sorted, m_runs.data(), m_runBounds.data(), m_runs.size()};
    }
    const float* const* Columns(const float* (&columns)[6]) const {
        for (int c = 0; c < 6; ++c) columns[c] = m_sorted.column[c].data();
        return columns;
    }
    // Cuts the walk into `pieces` pieces of about equal cost for the walk
    // that `cost` names (PieceScratch).
    void SplitWalk(std::uint32_t pieces, detail::WalkCost cost, PieceScratch& call) const;
    // Piece k of a split: its candidates to pair(a, b), returning how many;
    // their number alone; its overlapping pairs to pair(a, b).
    template <class Pair>
    std::uint64_t CandidatePiece(const PieceScratch& call, std::uint32_t k, WalkScratch& scratch, Pair& pair) const;
    std::uint64_t CountPiece(const PieceScratch& call, std::uint32_t k) const;
    template <class Pair>
    void OverlapPiece(const PieceScratch& call, std::uint32_t k, WalkScratch& scratch, Pair& pair) const;
    // Cuts the walk into Pieces(tasks) pieces (SplitWalk) and runs
    // walkPiece(k, call, scratch) for each, through tasks, with scratch
    // borrowed for the piece; returns the sum of what they return.
    template <class WalkPiece>
    std::uint64_t InPieces(const TaskInterface& tasks, detail::WalkCost cost, WalkPiece&& walkPiece) const;
    // Returns the number of candidate pairs of the cells walked.
    template <class Cell>
    std::uint64_t WalkCandidates(std::size_t first, std::size_t last, WalkScratch& scratch, Cell& cell) const;
    template <class Pair>
    void WalkOverlaps(std::size_t first, std::size_t last, WalkScratch& scratch, Pair& pair) const;

    std::uint32_t m_firstIndex[MAX_LEVEL + 2] = {};  // first linear index of each level
    Float3 m_regionMin{0.0f, 0.0f, 0.0f};
    Float3 m_unit{1.0f, 1.0f, 1.0f};
    float m_lastCoordinate = 0.0f;  // 2^level - 1, the clamped rule's largest coordinate
    std::uint32_t m_cellCount = 0;
    std::uint32_t m_level = 0;
    std::uint32_t m_deepest = 0;  // the deepest level a key can name
    std::uint32_t m_noCellKey = 0;

    // An object and its box side by side, one line's half: the gather reads
    // them in cell order, which is no order of the caller's, and one line an
    // object costs a third of the caller's three arrays (boxMin, boxMax and
    // objects each a line away from the others).
    struct alignas(32) PackedBox {
        float lo[3];
        float hi[3];
        T* object;
    };

    std::vector<std::uint32_t> m_cellKeys;     // by object index
    std::vector<std::uint32_t> m_lastKeys;     // last frame's m_cellKeys
    std::vector<std::uint64_t> m_changedBits;  // by object index: its key differs from last frame's
    std::vector<PackedBox> m_packed;           // by object index, written with the keys
    std::vector<std::uint64_t> m_order;        // cell key << 32 | ~object index, sorted
    std::vector<std::uint64_t> m_scratch;      // second buffer of the sorts
    BoxColumns m_sorted;                       // filed objects and their boxes in m_order's order
    std::vector<Run> m_runs;                   // the filled cells in walk order
    std::vector<detail::Bounds> m_runBounds;   // of each run's own boxes
    detail::BoxTree m_tree;                    // of the filled cells, for every walk and query
    detail::QueryTree m_queries;               // PrepareQueries' tree, which the queries take when built
    detail::SortPath m_lastSort = detail::SortPath::NONE;
    // The filing in pieces: digit counts per piece, and each piece's runs.
    std::vector<std::uint32_t> m_digitCounts;
    std::vector<std::uint32_t> m_pieceKept;        // merge: each piece's objects that kept their cells
    std::vector<std::uint32_t> m_pieceChanged;     // each key piece's objects whose cells changed
    std::vector<std::uint32_t> m_pieceKeptBefore;  // merge: those of the pieces before
    std::vector<std::uint64_t> m_pieceBoundary;    // merge: the first kept entry of each piece or after it
    std::vector<std::vector<Run>> m_pieceRuns;
    std::vector<std::vector<detail::Bounds>> m_pieceRunBounds;
    std::vector<std::size_t> m_runStarts;
    detail::BorrowedStorage<WalkScratch> m_walkScratch;
    detail::BorrowedStorage<PieceScratch> m_pieceScratch;
    detail::BorrowedStorage<std::vector<std::uint32_t>> m_queryHits;  // box queries that find many
};

template <class T>
bool FlatOctree<T>::Initialize(std::uint32_t level, const Float3& regionMin, const Float3& regionMax) {
    GOR_ASSERT(m_walkScratch.Out() == 0, "Initialize during a walk");
    if (level < 1 || level > MAX_LEVEL) {
        return false;
    }
    // The manager's own function, so that the unit is the same float.
    Float3 extent;
    Float3 unit;
    if (!FinestCellOfRegion(level, regionMin, regionMax, extent, unit)) {
        return false;
    }
    std::uint64_t power = 1;
    for (std::uint32_t k = 0; k <= level + 1; ++k) {
        m_firstIndex[k] = static_cast<std::uint32_t>((power - 1) / 7);
        power *= 8;
    }
    m_cellCount = m_firstIndex[level + 1];
    m_regionMin = regionMin;
    m_unit = unit;
    m_lastCoordinate = static_cast<float>((1u << level) - 1u);
    m_level = level;
    // At levels 1 to 6 a wrapped coordinate can reach a cell of the finest
    // level; the clamped rule never goes below level - 1.
    m_deepest = level <= 6 ? level : level - 1;
    m_noCellKey = 1u << (3 * m_deepest + 4);
    Forget();
    return true;
}

template <class T>
void FlatOctree<T>::Forget() {
    m_order.clear();
    m_runs.clear();
    m_runBounds.clear();
    m_sorted.resize(0);
    m_tree.Clear();
    m_queries.Clear();
    m_lastSort = detail::SortPath::NONE;
}

template <class T>
std::uint32_t FlatOctree<T>::PointToMorton(const Float3& point) const {
    if (m_level <= 6) {
        return MortonOfPoint(point, m_regionMin, m_unit);
    }
    return detail::ClampedMortonOfPoint(point, m_regionMin, m_unit, m_lastCoordinate);
}

template <class T>
std::uint32_t FlatOctree<T>::CellIndexOf(const Float3& boxMin, const Float3& boxMax) const {
    GOR_ASSERT(m_level != 0, "CellIndexOf needs a successful Initialize");
    if (m_level == 0) return NO_CELL;
    const std::uint32_t a = PointToMorton(boxMax);
    const std::uint32_t b = PointToMorton(boxMin);
    const std::uint32_t s = LevelShift(a ^ b, m_level);
    const std::uint32_t index = (a >> (3 * s)) + m_firstIndex[m_level - s];
    return index < m_cellCount ? index : NO_CELL;
}

template <class T>
void FlatOctree<T>::CellIndices(const Float3* boxMin, const Float3* boxMax, std::uint32_t count, std::uint32_t* indices,
                                bool sse2) const {
    std::uint32_t i = 0;
#if GOR_FLAT_OCTREE_SSE2
    if (sse2) {
        const detail::RegionLanes region = detail::RegionLanesOf(m_regionMin, m_unit, m_lastCoordinate);
        const detail::CellLayout layout = Layout();
        for (; count - i >= 4; i += 4) {
            detail::CellIndices4(boxMin + i, boxMax + i, region, layout, indices + i, false);
        }
    }
#else
    (void)sse2;
#endif
    for (; i < count; ++i) {
        indices[i] = CellIndexOf(boxMin[i], boxMax[i]);
    }
}

template <class T>
void FlatOctree<T>::PreOrderKeys(const Float3* boxMin, const Float3* boxMax, std::uint32_t begin, std::uint32_t end) {
    std::uint32_t* const keys = m_cellKeys.data();
    std::uint32_t i = begin;
#if GOR_FLAT_OCTREE_SSE2
    const detail::RegionLanes region = detail::RegionLanesOf(m_regionMin, m_unit, m_lastCoordinate);
    const detail::CellLayout layout = Layout();
    for (; end - i >= 4; i += 4) detail::PreOrderKeys4(boxMin + i, boxMax + i, region, layout, keys + i);
#endif
    // Locals, so that the stores through keys need not reload the members.
    const std::uint32_t deepest = m_deepest;
    const std::uint32_t noCellKey = m_noCellKey;
    std::uint32_t first[MAX_LEVEL + 2];
    for (std::uint32_t k = 0; k <= deepest + 1; ++k) first[k] = m_firstIndex[k];
    for (; i < end; ++i) {
        const std::uint32_t index = CellIndexOf(boxMin[i], boxMax[i]);
        std::uint32_t level = 0;
        for (std::uint32_t k = 1; k <= deepest; ++k) {
            level += index >= first[k] ? 1u : 0u;
        }
        const std::uint32_t key = ((index - first[level]) << (3 * (deepest - level) + 4)) | level;
        keys[i] = index == NO_CELL ? noCellKey : key;
    }
}

template <class T>
void FlatOctree<T>::PackBoxes(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t begin,
                              std::uint32_t end) {
    PackedBox* const packed = m_packed.data();
    for (std::uint32_t j = begin; j < end; ++j) {
        PackedBox& to = packed[j];
        to.lo[0] = boxMin[j].x, to.lo[1] = boxMin[j].y, to.lo[2] = boxMin[j].z;
        to.hi[0] = boxMax[j].x, to.hi[1] = boxMax[j].y, to.hi[2] = boxMax[j].z;
        to.object = objects[j];
    }
}

template <class T>
void FlatOctree<T>::File(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t count,
                         const TaskInterface& tasks) {
    GOR_ASSERT(m_level != 0, "File needs a successful Initialize");
    GOR_ASSERT(m_walkScratch.Out() == 0 && m_pieceScratch.Out() == 0, "File during a walk");
    if (m_level == 0) {
        Forget();
        return;
    }
    const std::uint32_t pieces = FilingPieces(tasks, count);
    // Last frame's keys stay for the comparison that tells which objects
    // changed cells, when last frame filed as many objects.
    m_lastKeys.swap(m_cellKeys);
    const bool compare = m_order.size() == count && m_lastKeys.size() == count && m_lastSort != detail::SortPath::NONE;
    m_cellKeys.resize(count);
    const bool pack = count >= PACKED_FROM;
    if (pack) m_packed.resize(count);
    // Sized on every frame, and last frame's keys too when there were none,
    // so that the first comparison allocates nothing.
    if (!compare) m_lastKeys.resize(count);
    m_changedBits.resize((count + 63) / 64);
    m_pieceChanged.resize(pieces);
    // Pieces of the objects at multiples of 64, for the four-box keys and
    // the words of the changed bits; each piece forms its keys a block at a
    // time and compares them while they are still in the cache.
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        const std::uint32_t begin = KeyPieceStart(count, pieces, k);
        const std::uint32_t end = KeyPieceStart(count, pieces, k + 1);
        std::uint32_t changed = 0;
        for (std::uint32_t block = begin; block < end; block += KEY_BLOCK) {
            const std::uint32_t blockEnd = end - block > KEY_BLOCK ? block + KEY_BLOCK : end;
            PreOrderKeys(boxMin, boxMax, block, blockEnd);
            if (pack) PackBoxes(boxMin, boxMax, objects, block, blockEnd);
            if (compare) changed += MarkChanged(block, blockEnd);
        }
        if (compare) m_pieceChanged[k] = changed;
    });
    // Sorting the changed ones alone costs about c log c for c of them, and
    // the merge one pass; the radix sort takes several passes, each a task
    // or two on several threads.
    bool merged = false;
    if (compare) {
        std::uint32_t changed = 0;
        for (std::uint32_t k = 0; k < pieces; ++k) changed += m_pieceChanged[k];
        if (changed <= count / 8) {
            if (pieces == 1) {
                m_scratch.resize(count);
                SortByMerge(SplitByChange(0, count));
            } else {
                MergeInPieces(pieces, tasks);
            }
            merged = true;
        }
    }
    if (!merged) SortInPieces(pieces, tasks);
    m_lastSort = merged ? detail::SortPath::MERGE : detail::SortPath::COUNTING;
    GatherInPieces(boxMin, boxMax, objects, pieces, tasks);
    m_queries.Clear();
    m_tree.Build(
        m_runs.size(),
        [this](std::size_t r) {
            const Run& run = m_runs[r];
            return detail::FiledCell{LevelOf(run.key), MortonOf(run.key), run.begin, run.end};
        },
        [this](std::size_t r) { return m_runBounds[r]; }, m_deepest, pieces > 1 ? tasks : TaskInterface{});
}

// The filing on one thread costs about FILING_OBJECT_NS an object here; on
// w workers the pieces run at about 3/5 of w times that speed (the gather's
// reads by index share the memory), and the filing pays FILING_HANDOVERS_NS
// for its eight or so hand-overs. Measured against a filing on the calling
// thread alone right after a walk on the same workers, which is the one to
// beat in a frame: the lines the workers read move back to the caller, and
// that filing took 1.2 to 2.3 times as long as with no walk on other cores.
// Several workers pay when n FILING_OBJECT_NS (1 - 5 / (3 w)) is more, from
// about 2 000 objects on 8 workers and 9 000 on 2. (Filing 10^4 objects on
// the caller after a walk on two workers took 1.3 to 1.5 times as long as in
// pieces, so the threshold stays where it is, though two workers' pieces
// are not yet faster than one thread there.)
template <class T>
std::uint32_t FlatOctree<T>::FilingPieces(const TaskInterface& tasks, std::uint32_t count) {
    const std::uint32_t pieces = detail::PieceCount(tasks, count, OBJECTS_PER_FILING_PIECE);
    if (pieces == 1) return 1;
    const std::uint64_t w = std::min<std::uint64_t>(tasks.workerCount, 1024);
    const std::uint64_t saved = static_cast<std::uint64_t>(count) * FILING_OBJECT_NS * (3 * w - 5);
    return saved >= FILING_HANDOVERS_NS * 3 * w ? pieces : 1;
}

// Four keys at a time where SSE2 has them.
template <class T>
std::uint32_t FlatOctree<T>::MarkChanged(std::uint32_t begin, std::uint32_t end) {
    const std::uint32_t* const keys = m_cellKeys.data();
    const std::uint32_t* const last = m_lastKeys.data();
    std::uint64_t* const bits = m_changedBits.data();
    std::uint32_t found = 0;
    for (std::uint32_t w = begin; w < end; w += 64) {
        const std::uint32_t wordEnd = end - w > 64 ? w + 64 : end;
        std::uint64_t word = 0;
        std::uint32_t i = w;
#if GOR_FLAT_OCTREE_SSE2
        for (; wordEnd - i >= 4; i += 4) {
            word |= static_cast<std::uint64_t>(detail::ChangedLanes4(keys + i, last + i)) << (i - w);
        }
#endif
        for (; i < wordEnd; ++i) word |= static_cast<std::uint64_t>(keys[i] != last[i]) << (i - w);
        bits[w / 64] = word;
        found += detail::BitCount64(word);
    }
    return found;
}

// An object that kept its cell has last frame's entry as it stands; only the
// others' keys are read, by object. Which is which comes from the changed
// bits, which stay in the cache where the keys might not.
template <class T>
std::uint32_t FlatOctree<T>::SplitByChange(std::uint32_t begin, std::uint32_t end) {
    const std::uint64_t* const bits = m_changedBits.data();
    const std::uint32_t* const keys = m_cellKeys.data();
    const std::uint64_t* const order = m_order.data();
    std::uint64_t* const split = m_scratch.data();
    std::uint32_t kept = begin;
    std::uint32_t back = end;
    for (std::uint32_t p = begin; p < end; ++p) {
        const std::uint64_t entry = order[p];
        const std::uint32_t low = static_cast<std::uint32_t>(entry);
        const std::uint32_t i = ~low;
        if (((bits[i / 64] >> (i % 64)) & 1u) == 0) {
            split[kept++] = entry;
        } else {
            split[--back] = (static_cast<std::uint64_t>(keys[i]) << 32) | low;
        }
    }
    return kept - begin;
}

// m_scratch holds this frame's entries: the first `unchanged` in order, the
// rest those whose cells changed. Sorts the rest and merges both into m_order.
template <class T>
void FlatOctree<T>::SortByMerge(std::uint32_t unchanged) {
    std::uint64_t* const begin = m_scratch.data();
    std::uint64_t* const middle = begin + unchanged;
    std::uint64_t* const end = begin + m_scratch.size();
    std::sort(middle, end);
    std::merge(begin, middle, middle, end, m_order.data());
}

// The merge in pieces of last frame's order. Each piece splits its entries
// into those that kept their cells, in order, and the others behind them,
// which it sorts. The kept entries of all
// pieces are in order as they stand, so output piece k is piece k's kept
// entries merged with every piece's changed entries that sort from its first
// kept entry to the next piece's: where they go follows from the kept
// entries before it and, in each piece's sorted changed entries, a binary
// search for the two boundaries.
template <class T>
void FlatOctree<T>::MergeInPieces(std::uint32_t pieces, const TaskInterface& tasks) {
    const std::uint32_t n = static_cast<std::uint32_t>(m_order.size());
    m_scratch.resize(n);
    m_pieceKept.resize(pieces);
    m_pieceKeptBefore.resize(pieces + 1);
    m_pieceBoundary.resize(pieces + 1);
    const auto start = [n, pieces](std::uint32_t k) {
        return static_cast<std::uint32_t>(detail::PieceStart(n, pieces, k));
    };
    // Piece j's sorted changed entries.
    const auto changedOf = [&](std::uint32_t j, const std::uint64_t*& first, const std::uint64_t*& last) {
        first = m_scratch.data() + start(j) + m_pieceKept[j];
        last = m_scratch.data() + start(j + 1);
    };
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        m_pieceKept[k] = SplitByChange(start(k), start(k + 1));
        std::sort(m_scratch.data() + start(k) + m_pieceKept[k], m_scratch.data() + start(k + 1));
    });
    std::uint32_t keptCount = 0;
    for (std::uint32_t k = 0; k < pieces; ++k) {
        m_pieceKeptBefore[k] = keptCount;
        keptCount += m_pieceKept[k];
    }
    m_pieceKeptBefore[pieces] = keptCount;
    // Above every entry: a key is at most the no-cell key, below 2^32 - 1.
    constexpr std::uint64_t PAST_ALL = ~std::uint64_t{0};
    m_pieceBoundary[pieces] = PAST_ALL;
    for (std::uint32_t k = pieces; k-- > 0;) {
        m_pieceBoundary[k] = m_pieceKept[k] > 0 ? m_scratch[start(k)] : m_pieceBoundary[k + 1];
    }
    m_pieceBoundary[0] = 0;
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        const std::uint64_t* const split = m_scratch.data();
        std::uint64_t* const out = m_order.data();
        const std::uint64_t low = m_pieceBoundary[k];
        const std::uint64_t high = m_pieceBoundary[k + 1];
        // Piece j's changed entries from `low` to `high`: where they start
        // tells how many of them come before this piece's output.
        std::uint32_t changedBefore = 0;
        for (std::uint32_t j = 0; j < pieces; ++j) {
            const std::uint64_t *first, *last;
            changedOf(j, first, last);
            changedBefore += static_cast<std::uint32_t>(std::lower_bound(first, last, low) - first);
        }
        const std::uint32_t at = m_pieceKeptBefore[k] + changedBefore;
        const std::uint32_t kept = m_pieceKept[k];
        // The changed entries behind the kept ones' places, sorted there,
        // then merged forwards: the merge writes no further than it has read
        // of them.
        std::uint64_t* const changed = out + at + kept;
        std::uint64_t* changedEnd = changed;
        for (std::uint32_t j = 0; j < pieces; ++j) {
            const std::uint64_t *first, *last;
            changedOf(j, first, last);
            const std::uint64_t* const from = std::lower_bound(first, last, low);
            const std::uint64_t* const to = std::lower_bound(from, last, high);
            changedEnd = std::copy(from, to, changedEnd);
        }
        std::sort(changed, changedEnd);
        const std::uint64_t* a = split + start(k);
        const std::uint64_t* const aEnd = a + kept;
        const std::uint64_t* b = changed;
        std::uint64_t* w = out + at;
        while (a != aEnd && b != changedEnd) *w++ = *b < *a ? *b++ : *a++;
        while (a != aEnd) *w++ = *a++;
        // What is left of the changed entries is already in place.
    });
}

// A stable radix sort on the cell key, 8 bits a pass, of the objects taken in
// descending index: the same order as the full keys, built afresh. Each piece
// of the array counts its digits, the counts give every piece its place in
// the output, and the pieces move their entries there. A lone piece counts
// the digits of every pass at once: a stable pass moves entries but keeps
// the whole array's digits.
template <class T>
void FlatOctree<T>::SortInPieces(std::uint32_t pieces, const TaskInterface& tasks) {
    const std::uint32_t n = static_cast<std::uint32_t>(m_cellKeys.size());
    m_order.resize(n);
    m_scratch.resize(n);
    const std::uint32_t passes = (3 * m_deepest + 5 + 7) / 8;  // key bits, NO_CELL's included
    const std::uint32_t counted = pieces == 1 ? passes : 1;    // passes counted while laying out
    m_digitCounts.assign(static_cast<std::size_t>(pieces) * counted * 256, 0);
    const auto start = [n, pieces](std::uint32_t k) {
        return static_cast<std::uint32_t>(detail::PieceStart(n, pieces, k));
    };
    const auto countsOf = [&](std::uint32_t k, std::uint32_t pass) {
        return m_digitCounts.data() + (static_cast<std::size_t>(k) * counted + (pieces == 1 ? pass : 0)) * 256;
    };
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        const std::uint32_t* const keys = m_cellKeys.data();
        std::uint64_t* const order = m_order.data();
        std::uint32_t* const counts = countsOf(k, 0);
        for (std::uint32_t j = start(k); j < start(k + 1); ++j) {
            const std::uint32_t i = n - 1 - j;
            const std::uint32_t key = keys[i];
            order[j] = (static_cast<std::uint64_t>(key) << 32) | static_cast<std::uint32_t>(~i);
            for (std::uint32_t p = 0; p < counted; ++p) ++counts[p * 256 + ((key >> (8 * p)) & 0xFFu)];
        }
    });
    for (std::uint32_t pass = 0; pass < passes && n > 0; ++pass) {
        const std::uint32_t shift = 32 + 8 * pass;
        if (pass > 0 && pieces > 1) {
            detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
                std::uint32_t* const c = countsOf(k, pass);
                std::fill(c, c + 256, 0u);
                const std::uint64_t* const order = m_order.data();
                for (std::uint32_t j = start(k); j < start(k + 1); ++j) ++c[(order[j] >> shift) & 0xFFu];
            });
        }
        // Digit by digit, piece by piece: where each piece's entries of each
        // digit go.
        std::uint32_t sum = 0;
        bool oneDigit = false;
        for (std::uint32_t d = 0; d < 256; ++d) {
            std::uint32_t total = 0;
            for (std::uint32_t k = 0; k < pieces; ++k) {
                std::uint32_t& c = countsOf(k, pass)[d];
                const std::uint32_t here = c;
                c = sum + total;
                total += here;
            }
            oneDigit = oneDigit || total == n;
            sum += total;
        }
        if (oneDigit) continue;  // every key has the same digit here
        detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
            std::uint32_t* const c = countsOf(k, pass);
            const std::uint64_t* const from = m_order.data();
            std::uint64_t* const to = m_scratch.data();
            for (std::uint32_t j = start(k); j < start(k + 1); ++j) {
                const std::uint64_t entry = from[j];
                to[c[(entry >> shift) & 0xFFu]++] = entry;
            }
        });
        m_order.swap(m_scratch);
    }
}

// The sorted boxes and objects, the runs and the bounds of each run's boxes,
// in pieces of the sorted entries: each piece gathers its entries and lists
// the runs that start in it; a run that goes on from the piece before is
// joined to that piece's last.
template <class T>
void FlatOctree<T>::GatherInPieces(const Float3* boxMin, const Float3* boxMax, T* const* objects, std::uint32_t pieces,
                                   const TaskInterface& tasks) {
    const std::uint32_t n = static_cast<std::uint32_t>(m_order.size());
    const std::uint64_t* const order = m_order.data();
    const std::uint32_t filed = static_cast<std::uint32_t>(
        std::lower_bound(order, order + n, static_cast<std::uint64_t>(m_noCellKey) << 32) - order);
    m_sorted.resize(filed);
    if (m_pieceRuns.size() < pieces) {
        m_pieceRuns.resize(pieces);
        m_pieceRunBounds.resize(pieces);
    }
    // One piece lists straight into the engine's own runs.
    if (pieces == 1) {
        m_pieceRuns[0].swap(m_runs);
        m_pieceRunBounds[0].swap(m_runBounds);
    }
    const detail::ColumnSink<T> columns(m_sorted);
    const std::uint32_t noCellKey = m_noCellKey;
    const PackedBox* const packed = n >= PACKED_FROM ? m_packed.data() : nullptr;
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        // The piece's lists are taken out while it fills them: their
        // headers lie side by side, and a store to one for every run would
        // fight over the line with the pieces next to it.
        std::vector<Run> runs;
        std::vector<detail::Bounds> bounds;
        runs.swap(m_pieceRuns[k]);
        bounds.swap(m_pieceRunBounds[k]);
        // Locals, so that the stores need not reload them.
        T** const sorted = columns.object;
        float* const minX = columns.column[0];
        float* const minY = columns.column[1];
        float* const minZ = columns.column[2];
        float* const maxX = columns.column[3];
        float* const maxY = columns.column[4];
        float* const maxZ = columns.column[5];
        // Grown once and then only cleared: resizing would write every entry
        // up to it each frame.
        runs.clear();
        bounds.clear();
        const std::uint32_t begin = static_cast<std::uint32_t>(detail::PieceStart(filed, pieces, k));
        const std::uint32_t end = static_cast<std::uint32_t>(detail::PieceStart(filed, pieces, k + 1));
        runs.reserve(end - begin);
        bounds.reserve(end - begin);
        std::uint32_t runKey = noCellKey;
        detail::Bounds box = detail::EMPTY_BOUNDS;
        // The loop, reading object i's pointer and box through read(i, b)
        // and asking for them ahead through fetch(i).
        const auto gather = [&](auto&& read, auto&& fetch) {
            for (std::uint32_t p = begin; p < end; ++p) {
                // The gather reads in cell order, which is no order of the
                // caller's: ask for the lines a few objects ahead.
                if (end - p > GATHER_AHEAD) fetch(~static_cast<std::uint32_t>(order[p + GATHER_AHEAD]));
                const std::uint64_t entry = order[p];
                const std::uint32_t key = static_cast<std::uint32_t>(entry >> 32);
                detail::Bounds b;
                sorted[p] = read(~static_cast<std::uint32_t>(entry), b);
                minX[p] = b.lo[0], minY[p] = b.lo[1], minZ[p] = b.lo[2];
                maxX[p] = b.hi[0], maxY[p] = b.hi[1], maxZ[p] = b.hi[2];
                if (key != runKey) {
                    if (!runs.empty()) {
                        runs.back().end = p;
                        bounds.push_back(box);
                    }
                    runKey = key;
                    runs.push_back(Run{key, p, p});
                    box = detail::EMPTY_BOUNDS;
                }
                detail::Grow(box, b);
            }
        };
        if (packed != nullptr) {
            gather(
                [packed](std::uint32_t i, detail::Bounds& b) {
                    const PackedBox& from = packed[i];
                    b = detail::Bounds{{from.lo[0], from.lo[1], from.lo[2]}, {from.hi[0], from.hi[1], from.hi[2]}};
                    return from.object;
                },
                [packed](std::uint32_t i) {
#if GOR_FLAT_OCTREE_SSE2
                    detail::Prefetch(packed + i);
#else
                    (void)packed, (void)i;
#endif
                });
        } else {
            gather(
                [boxMin, boxMax, objects](std::uint32_t i, detail::Bounds& b) {
                    b = detail::Bounds{{boxMin[i].x, boxMin[i].y, boxMin[i].z},
                                       {boxMax[i].x, boxMax[i].y, boxMax[i].z}};
                    return objects[i];
                },
                [boxMin, boxMax, objects](std::uint32_t i) {
#if GOR_FLAT_OCTREE_SSE2
                    detail::Prefetch(boxMin + i);
                    detail::Prefetch(boxMax + i);
                    detail::Prefetch(objects + i);
#else
                    (void)boxMin, (void)boxMax, (void)objects, (void)i;
#endif
                });
        }
        if (!runs.empty()) {
            runs.back().end = end;
            bounds.push_back(box);
        }
        runs.swap(m_pieceRuns[k]);
        bounds.swap(m_pieceRunBounds[k]);
    });
    if (pieces == 1) {
        m_pieceRuns[0].swap(m_runs);
        m_pieceRunBounds[0].swap(m_runBounds);
        return;
    }
    // Where each piece's runs go: after those before it, less its first when
    // that goes on from the run before.
    m_runStarts.resize(pieces + 1);
    std::size_t total = 0;
    std::uint32_t lastKey = m_noCellKey;
    for (std::uint32_t k = 0; k < pieces; ++k) {
        const std::vector<Run>& runs = m_pieceRuns[k];
        m_runStarts[k] = total;
        if (runs.empty()) continue;
        total += runs.size() - (runs.front().key == lastKey ? 1 : 0);
        lastKey = runs.back().key;
    }
    m_runStarts[pieces] = total;
    m_runs.resize(total);
    m_runBounds.resize(total);
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        const std::vector<Run>& runs = m_pieceRuns[k];
        const std::vector<detail::Bounds>& bounds = m_pieceRunBounds[k];
        const std::size_t skip = runs.size() - (m_runStarts[k + 1] - m_runStarts[k]);
        std::copy(runs.begin() + static_cast<std::ptrdiff_t>(skip), runs.end(),
                  m_runs.begin() + static_cast<std::ptrdiff_t>(m_runStarts[k]));
        std::copy(bounds.begin() + static_cast<std::ptrdiff_t>(skip), bounds.end(),
                  m_runBounds.begin() + static_cast<std::ptrdiff_t>(m_runStarts[k]));
    });
    // The joined runs, in order, so that a run across several pieces takes
    // them all.
    for (std::uint32_t k = 1; k < pieces; ++k) {
        const std::vector<Run>& runs = m_pieceRuns[k];
        if (runs.empty() || runs.size() == m_runStarts[k + 1] - m_runStarts[k]) continue;
        const std::size_t joined = m_runStarts[k] - 1;
        m_runs[joined].end = runs.front().end;
        detail::Grow(m_runBounds[joined], m_pieceRunBounds[k].front());
    }
}

template <class T>
std::uint64_t FlatOctree<T>::PairCount() const {
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    detail::PairCount count{nodes};
    detail::WalkNodes(nodes, 0, nodes.size(), count);
    return count.pairs;
}

template <class T>
template <class Cell>
std::uint64_t FlatOctree<T>::WalkCandidates(std::size_t first, std::size_t last, WalkScratch& scratch,
                                            Cell& cell) const {
    if (scratch.above.size() < m_sorted.size()) scratch.above.resize(m_sorted.size());
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    detail::Candidates<T, Cell> walk{nodes, m_sorted.object.data(), scratch.above.data(), cell};
    detail::WalkNodes(nodes, first, last, walk);
    return walk.pairs;
}

template <class T>
template <class Pair>
void FlatOctree<T>::WalkOverlaps(std::size_t first, std::size_t last, WalkScratch& scratch, Pair& pair) const {
    const detail::FilingView<T> filing = View();
    detail::Overlaps<T, Pair> walk(filing, first, scratch.kept, scratch.binned, scratch.found, pair);
    detail::WalkNodes(filing.nodes, first, last, walk);
    walk.Flush();
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::VisitCells(Visit&& visit) const {
    typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
    return WalkCandidates(0, m_tree.Nodes().size(), *scratch, visit);
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::VisitPairs(Visit&& visit) const {
    auto cell = [&visit](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
        detail::ForEachCandidate(begin, end, aboveBegin, aboveEnd, visit);
    };
    return VisitCells(cell);
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::VisitOverlappingPairs(Visit&& visit) const {
    std::uint64_t found = 0;
    auto pair = [&visit, &found](T* a, T* b) {
        visit(a, b);
        ++found;
    };
    typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
    WalkOverlaps(0, m_tree.Nodes().size(), *scratch, pair);
    return found;
}

template <class T>
void FlatOctree<T>::SplitWalk(std::uint32_t pieces, detail::WalkCost cost, PieceScratch& call) const {
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    detail::SplitNodes(nodes, m_sorted.size(), pieces, cost, call.starts, call.heavy);
    // The pieces that the root's cost took whole (empty but the first)
    // share its own pairs instead, by rows of equal cost.
    std::uint32_t rowPieces = 0;
    while (rowPieces < pieces && call.starts[rowPieces + 1] <= 1) ++rowPieces;
    const std::uint64_t own = nodes.empty() ? 0 : nodes[0].end - nodes[0].begin;
    if (rowPieces < 2 || own < 2 * rowPieces) rowPieces = 0;
    call.rowPieces = rowPieces;
    call.rows.resize(rowPieces + 1);
    if (rowPieces == 0) return;
    // Each row of a swept root costs about the same. Row p of the plain
    // loops tests the own - 1 - p boxes after it, and costs one more for
    // itself; the rows before p, own - 1 - i for i below p.
    const bool swept = cost == detail::WalkCost::OVERLAPS && detail::SweptCell(own, 0);
    const auto before = [own, swept](std::uint64_t p) { return swept ? p : p * own - p * (p + 1) / 2 + p; };
    const std::uint64_t total = before(own);
    call.rows[0] = 0;
    for (std::uint32_t k = 1; k < rowPieces; ++k) {
        const std::uint64_t at = total / rowPieces * k + total % rowPieces * k / rowPieces;
        std::uint64_t lo = call.rows[k - 1], hi = own;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (before(mid) < at) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        call.rows[k] = static_cast<std::uint32_t>(lo);
    }
    call.rows[rowPieces] = static_cast<std::uint32_t>(own);
}

template <class T>
template <class Pair>
std::uint64_t FlatOctree<T>::CandidatePiece(const PieceScratch& call, std::uint32_t k, WalkScratch& scratch,
                                            Pair& pair) const {
    if (k < call.rowPieces) {
        // The root's rows: each box with the later boxes of the root, and
        // no boxes above.
        T* const* const objects = m_sorted.object.data();
        const std::uint32_t rootEnd = m_tree.Nodes()[0].end;
        std::uint64_t pairs = 0;
        for (std::uint32_t p = call.rows[k]; p < call.rows[k + 1]; ++p) {
            T* const a = objects[p];
            for (std::uint32_t q = p + 1; q < rootEnd; ++q) pair(a, objects[q]);
            pairs += rootEnd - 1 - p;
        }
        return pairs;
    }
    auto cell = [&pair](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
        detail::ForEachCandidate(begin, end, aboveBegin, aboveEnd, pair);
    };
    return WalkCandidates(call.starts[k], call.starts[k + 1], scratch, cell);
}

template <class T>
std::uint64_t FlatOctree<T>::CountPiece(const PieceScratch& call, std::uint32_t k) const {
    if (k < call.rowPieces) {
        const std::uint64_t own = m_tree.Nodes()[0].end;
        const std::uint64_t p0 = call.rows[k], p1 = call.rows[k + 1];
        // Rows p0 to p1 - 1 of own - 1 - p pairs each.
        return (p1 - p0) * (own - 1) - (p1 * (p1 - 1) / 2 - (p0 > 0 ? p0 * (p0 - 1) / 2 : 0));
    }
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    detail::PairCount count{nodes};
    detail::WalkNodes(nodes, call.starts[k], call.starts[k + 1], count);
    return count.pairs;
}

template <class T>
template <class Pair>
void FlatOctree<T>::OverlapPiece(const PieceScratch& call, std::uint32_t k, WalkScratch& scratch, Pair& pair) const {
    if (k < call.rowPieces) {
        // The root's rows, swept or tested as the whole walk would.
        const detail::FilingView<T> filing = View();
        detail::Overlaps<T, Pair> walk(filing, 0, scratch.kept, scratch.binned, scratch.found, pair);
        walk.RootRows(call.rows[k], call.rows[k + 1]);
        walk.Flush();
        return;
    }
    WalkOverlaps(call.starts[k], call.starts[k + 1], scratch, pair);
}

template <class T>
template <class WalkPiece>
std::uint64_t FlatOctree<T>::InPieces(const TaskInterface& tasks, detail::WalkCost cost, WalkPiece&& walkPiece) const {
    const std::uint32_t pieces = Pieces(tasks);
    typename detail::BorrowedStorage<PieceScratch>::Lease call(m_pieceScratch);
    SplitWalk(pieces, cost, *call);
    call->counts.assign(pieces, 0);
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
        call->counts[k] = walkPiece(k, *call, *scratch);
    });
    std::uint64_t pairs = 0;
    for (const std::uint64_t c : call->counts) pairs += c;
    return pairs;
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::VisitPairs(const TaskInterface& tasks, Visit&& visit) const {
    return InPieces(tasks, detail::WalkCost::CANDIDATES,
                    [&](std::uint32_t k, const PieceScratch& call, WalkScratch& scratch) {
                        auto pair = [&visit, k](T* a, T* b) { visit(k, a, b); };
                        return CandidatePiece(call, k, scratch, pair);
                    });
}

template <class T>
template <class Visit>
std::uint64_t FlatOctree<T>::VisitOverlappingPairs(const TaskInterface& tasks, Visit&& visit) const {
    return VisitOverlappingPairs(
        tasks, [](const T*, const T*) { return true; }, visit);
}

template <class T>
template <class Accept, class Visit>
std::uint64_t FlatOctree<T>::VisitOverlappingPairs(const TaskInterface& tasks, Accept&& accept, Visit&& visit) const {
    return InPieces(tasks, detail::WalkCost::OVERLAPS,
                    [&](std::uint32_t k, const PieceScratch& call, WalkScratch& scratch) {
                        std::uint64_t found = 0;
                        auto pair = [&accept, &visit, &found, k](T* a, T* b) {
                            if (!accept(static_cast<const T*>(a), static_cast<const T*>(b))) return;
                            visit(k, a, b);
                            ++found;
                        };
                        OverlapPiece(call, k, scratch, pair);
                        return found;
                    });
}

template <class T>
std::uint64_t FlatOctree<T>::CollectAllPairs(PairList<T>& pairs, const TaskInterface& tasks) const {
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    // Where size_t is narrower than the count, the cast would wrap.
    const auto fits = [&pairs](std::uint64_t count) {
        if (2 * count > static_cast<std::uint64_t>(pairs.max_size())) {
            pairs.clear();
            return false;
        }
        pairs.resize(static_cast<std::size_t>(2 * count));
        return true;
    };
    const std::uint32_t pieces = Pieces(tasks);
    if (pieces == 1) {
        const std::uint64_t count = PairCount();
        if (!fits(count)) return 0;
        T** out = pairs.data();
        auto cell = [&out](T* const* begin, T* const* end, T* const* aboveBegin, T* const* aboveEnd) {
            detail::ForEachCandidate(begin, end, aboveBegin, aboveEnd, [&out](T* a, T* b) {
                out[0] = a;
                out[1] = b;
                out += 2;
            });
        };
        typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
        WalkCandidates(0, nodes.size(), *scratch, cell);
        return 2 * count;
    }
    // Each piece's pairs first, to know where its entries go.
    typename detail::BorrowedStorage<PieceScratch>::Lease call(m_pieceScratch);
    SplitWalk(pieces, detail::WalkCost::CANDIDATES, *call);
    call->counts.assign(pieces + 1, 0);
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) { call->counts[k + 1] = CountPiece(*call, k); });
    for (std::uint32_t k = 0; k < pieces; ++k) call->counts[k + 1] += call->counts[k];
    if (!fits(call->counts[pieces])) return 0;
    T** const out = pairs.data();
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        T** at = out + 2 * call->counts[k];
        auto pair = [&at](T* a, T* b) {
            at[0] = a;
            at[1] = b;
            at += 2;
        };
        typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
        CandidatePiece(*call, k, *scratch, pair);
    });
    return 2 * call->counts[pieces];
}

template <class T>
std::uint64_t FlatOctree<T>::CollectOverlappingPairs(PairList<T>& pairs, const TaskInterface& tasks) const {
    const detail::BoxTree::NodeRange nodes = m_tree.Nodes();
    const std::uint32_t pieces = Pieces(tasks);
    if (pieces == 1) {
        pairs.clear();
        auto pair = [&pairs](T* a, T* b) {
            pairs.push_back(a);
            pairs.push_back(b);
        };
        typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
        WalkOverlaps(0, nodes.size(), *scratch, pair);
        return pairs.size();
    }
    typename detail::BorrowedStorage<PieceScratch>::Lease call(m_pieceScratch);
    SplitWalk(pieces, detail::WalkCost::OVERLAPS, *call);
    if (call->piecePairs.size() < pieces) call->piecePairs.resize(pieces);
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        // The list is taken out while it grows: the pieces' list headers lie
        // side by side, and a store to one for every pair would fight over
        // the line with the pieces next to it.
        PairList<T> list;
        list.swap(call->piecePairs[k]);
        list.clear();
        auto pair = [&list](T* a, T* b) {
            list.push_back(a);
            list.push_back(b);
        };
        typename detail::BorrowedStorage<WalkScratch>::Lease scratch(m_walkScratch);
        OverlapPiece(*call, k, *scratch, pair);
        list.swap(call->piecePairs[k]);
    });
    call->counts.assign(pieces + 1, 0);
    for (std::uint32_t k = 0; k < pieces; ++k) call->counts[k + 1] = call->counts[k] + call->piecePairs[k].size();
    // Resized, not cleared first: every entry is written below, and a
    // cleared list would be filled with nulls on this thread first (1 to 2 ms
    // for the pairs of 10^6 spheres).
    pairs.resize(static_cast<std::size_t>(call->counts[pieces]));
    T** const out = pairs.data();
    detail::ForEachPiece(tasks, pieces, [&](std::uint32_t k) {
        std::copy(call->piecePairs[k].begin(), call->piecePairs[k].end(), out + call->counts[k]);
    });
    return pairs.size();
}

template <class T>
void FlatOctree<T>::PrepareQueries() {
    GOR_ASSERT(m_walkScratch.Out() == 0, "PrepareQueries during a walk");
    const float* columns[6];
    m_queries.Build(Columns(columns), m_sorted.size());
}

template <class T>
template <class Accept, class Visit>
std::uint64_t FlatOctree<T>::QueryBox(const Float3& boxMin, const Float3& boxMax, Accept&& accept,
                                      Visit&& visit) const {
    const detail::Bounds query{{boxMin.x, boxMin.y, boxMin.z}, {boxMax.x, boxMax.y, boxMax.z}};
    T* const* const objects = m_sorted.object.data();
    const auto acceptEntry = [&accept, objects](std::uint32_t i) {
        return static_cast<bool>(accept(static_cast<const T*>(objects[i])));
    };
    const auto visitEntry = [&visit, objects](std::uint32_t i) { return static_cast<bool>(visit(objects[i])); };
    if (m_queries.Built()) {
        return m_queries.Query(query, acceptEntry, visitEntry, [this](auto&& body) {
            typename detail::BorrowedStorage<std::vector<std::uint32_t>>::Lease hits(m_queryHits);
            return body(*hits);
        });
    }
    const float* columns[6];
    std::uint64_t calls = 0;
    m_tree.Query(query, Columns(columns), [&](std::uint32_t i) {
        if (!acceptEntry(i)) return true;
        ++calls;
        return visitEntry(i);
    });
    return calls;
}

template <class T>
template <class Accept, class Visit>
std::uint64_t FlatOctree<T>::RayCast(const Float3& p, const Float3& q, RayCastScratch& scratch, Accept&& accept,
                                     Visit&& visit) const {
    const detail::Segment segment{{p.x, p.y, p.z}, {q.x - p.x, q.y - p.y, q.z - p.z}};
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(segment.p[a]) || !std::isfinite(segment.d[a])) {
            scratch.m_heap.clear();
            return 0;
        }
    }
    T* const* const objects = m_sorted.object.data();
    const auto acceptEntry = [&accept, objects](std::uint32_t i) {
        return static_cast<bool>(accept(static_cast<const T*>(objects[i])));
    };
    const auto visitEntry = [&visit, objects](std::uint32_t i, float fraction) {
        return static_cast<float>(visit(objects[i], fraction));
    };
    if (m_queries.Built()) return m_queries.RayCast(segment, scratch.m_heap, acceptEntry, visitEntry);
    // The cell tree's cast: a refused object returns the segment's whole
    // length, which shortens nothing.
    const float* columns[6];
    std::uint64_t calls = 0;
    m_tree.RayCast(segment, Columns(columns), scratch.m_heap, [&](std::uint32_t i, float fraction) {
        if (!acceptEntry(i)) return 1.0f;
        ++calls;
        return visitEntry(i, fraction);
    });
    return calls;
}

}  // namespace GOR
