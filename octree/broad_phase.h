#pragma once

// The world broad phase: persistent proxies on top of the flat engine, the
// octree's front door for a game or physics engine. Each proxy is a box, the
// caller's object, a kind and a filter, named by a small stable id; Update
// files what changed, lists the overlapping pairs and the pairs that began
// and ended since the last Update; box, sphere and ray queries see the whole
// world. The user gives no region: every box takes part wherever it lies and
// whatever its size.
//
// Kinds. A STATIC proxy is filed once, in an octree of the statics alone
// (for the queries) and in a grid of the statics (for the pairs), both
// built again only at an Update after a static was created, moved,
// destroyed or re-kinded. MOVING proxies are filed every Update in an octree
// of their own. Pairs are moving-moving (the movers' overlap walk, piece by
// piece on the workers) and moving-static (one grid query per mover, the
// movers in their walk's Morton order, on the workers of the TaskInterface);
// static-static pairs are never looked for. So a frame costs about
//   M (filing and walking the movers, and a grid query each: the one to
//   eight cells its box meets, whatever S) + P log P (sorting
//   the P current pairs) + P (the events)
// for M movers and S statics, and a frame in which a static changed pays
// S log S more (the statics' octree and its query trees, and the grid).
// Sorting the pairs is what makes the lists the same whatever the number of
// threads.
//
// The statics' grid: cells four mean static sizes wide over the statics'
// boxes (wider where there would be more than two cells a static), each
// static in every cell its box meets (one to eight), the boxes sorted by
// cell with x fastest and in a cell by their low x (a query stops at the
// first that starts beyond it), 24 bytes a box with the entries in an array
// apart; a pair met in several cells is reported in the cell
// of the lowest corner of the two boxes' overlap, which the cell function,
// monotone and clamped, puts in exactly one of them. A static that would go
// into more than eight cells (larger than the others, or not finite) goes
// to a small octree of its own, queried besides; a mover that meets more
// than 64 cells asks the statics' octree instead of the grid. The queries
// run in a short pipeline that asks for the next queries' cache lines
// first, so that their misses overlap.
//
// No region to lose objects. The flat engine keeps every pair of every box at
// levels 7 to 10 whatever its region (a box outside is clamped to a border
// cell, and the walk and the queries use the bounds of the boxes, not of the
// cells), and at levels 1 to 6 every pair of boxes inside its region, so the
// region only decides speed:
//  - the movers are filed over a region fitted to the box centres between
//    their 1/32 and 31/32 quantiles on each axis, grown by an eighth and a
//    mean box size, then made as wide on every axis as on the longest (the
//    shorter axes from their low end, so that a floor lies in the first
//    cells of its axis rather than across a centre plane); it is fitted
//    again when more than an eighth of the centres leave it or when those
//    inside fill less than an eighth of it on every axis, so a far
//    straggler (at 1e30, say) is clamped to the border instead of crowding
//    everyone into one cell. The level is ChooseLevel's (level_choice.h:
//    the least estimated work of the walk, from a sample of the boxes),
//    from level 4 on while the union of all movers' boxes fits the region,
//    else from 7; below 7 it holds only while they fit (checked at every
//    Update). SetMovingLevel overrides it (7 to 10), SetRegionHint fixes
//    the region.
//  - the statics' octree is only queried, through the query tree that
//    PrepareQueries builds over all its boxes whatever the level, so it
//    needs only a level that keeps every box's pairs: level 1 over the bounds
//    of every static box grown by a fiftieth, once FitsRegion has confirmed
//    that each static box keeps its pairs there; if one does not (an
//    infinite coordinate), level 7, where every box does. SetStaticLevel
//    overrides.
//
// Filters, Box2D's rule: a pair is reported when (a.category & b.mask) != 0
// and (b.category & a.mask) != 0; a query with mask m finds a proxy whose
// category & m != 0. The filter (Accepts, the one place it is written) runs
// inside the flat engine's walks and queries, through their accept hooks,
// for the boxes that passed the box test on the engine's columns: asking it
// first would read each candidate's entry, a cache miss where the box test
// reads consecutive memory. A filtered-out pair is never listed, and a
// masked-out hit never holds a ray cast back from its nearest accepted one.
// A mover that no static's filter could accept skips the statics.
//
// Order. The pair lists are sorted by (idA, idB), with idA < idB in every
// pair, so they are the same entry for entry on any number of threads and
// any scheduler. Ids are reused last destroyed, first reused, but only after
// the Update that reported the end of the destroyed proxy's pairs.
//
// Queries see the filing of the last Update (a proxy created, moved or
// destroyed since is seen as it was then), are const, and may run on any
// number of threads at once; Update and the proxy calls change the world and
// must not overlap a query or each other.
//
// Memory, roughly, per proxy: 8 bytes for its id's record, 56 for its live
// box and entry, 56 for the filed copy the queries read, 8 for its object
// pointer, and the flat engine's filing (keys, sort buffers, box columns,
// the cell tree and, for statics, the query trees); a static also has 28
// bytes in each grid cell its box meets (about two for spheres of one size)
// and up to 8 bytes of cell starts. Measured as peak resident size over
// proxies (docs/world-broad-phase.md): 431 bytes a static (10^6 statics
// with 10^3 movers), 415 a mover (10^6 movers, with their 0.72 pairs a
// mover). Per current pair 24 bytes in this Update's list, 24 in the last
// one's and 24 in the sort's buffer, and 24 for each event.
//
// Measured in one run on one core of a shared, loaded machine (uniform
// spheres of radii 5 to 9 at one per 16 000 cubic units; a frame of moving
// every mover, Update and the bounding-sphere test of every pair): 10^3
// movers among 10^5 statics 0.67 ms, among 10^6 statics 1.04 ms; 10^4 among
// 10^5 5.2 ms, among 10^6 9.2 ms: 0.55 to 1.03 of the best a user can build
// from the flat engine's API (a static octree at level 1, whose four-wide
// query tree makes it close at 10^5, and a box query a mover). The
// first Update at 10^6 statics takes about a second (their filing and query
// trees at level 1 and the grid): a change to the statics costs that again,
// so what moves now and then is better a mover.
//
// Errors in the octree's form: a box with a NaN coordinate or min > max on an
// axis is refused (INVALID_PROXY, or false) and nothing is filed for it;
// an unknown or destroyed id is refused with false and asserted in debug
// builds; nothing is thrown or printed.

#if defined(__FAST_MATH__)
#error "octree/broad_phase.h needs IEEE floats: fast math drops its NaN checks; compile without -ffast-math"
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "octree/assert.h"
#include "octree/flat_octree.h"
#include "octree/float3.h"
#include "octree/level_choice.h"
#include "octree/pair_list.h"
#include "octree/ray_cast_scratch.h"
#include "octree/task_system.h"

namespace GOR {

using ProxyId = std::uint32_t;
constexpr ProxyId INVALID_PROXY = 0xFFFFFFFFu;

enum class ProxyKind : std::uint8_t { STATIC, MOVING };

// Every category bit: a mask that accepts all.
constexpr std::uint64_t ALL_CATEGORIES = ~std::uint64_t{0};

// An overlapping pair of proxies: idA < idB, each with its object.
template <class T>
struct ProxyPair {
    ProxyId idA;
    ProxyId idB;
    T* objectA;
    T* objectB;
};

template <class T>
class BroadPhase {
public:
    using Pair = ProxyPair<T>;

    // The storage of a ray cast, one per thread that casts: the flat
    // engine's heap and the hits of both filings, kept for later casts.
    class RayCastScratch {
    private:
        friend class BroadPhase;
        struct Hit {
            std::uint32_t entry;  // in its filing's entries
            float fraction;
        };
        GOR::RayCastScratch heap;
        std::vector<Hit> hits[2];
    };

    BroadPhase() {
        for (Filing& f : m_filing) f.tree.Initialize(7, Float3{-1.0f, -1.0f, -1.0f}, Float3{1.0f, 1.0f, 1.0f});
    }
    BroadPhase(const BroadPhase&) = delete;
    BroadPhase& operator=(const BroadPhase&) = delete;
    // The filed entries live in vectors whose storage a move hands over, so
    // the flat engines' pointers to them stay good.
    BroadPhase(BroadPhase&&) = default;
    BroadPhase& operator=(BroadPhase&&) = default;

    // A new proxy for the box boxMin to boxMax, filed at the next Update.
    // Returns its id, or INVALID_PROXY for a box with a NaN coordinate or
    // min > max on an axis (infinite coordinates are fine), and when every
    // id is taken.
    ProxyId CreateProxy(const Float3& boxMin, const Float3& boxMax, T* object, ProxyKind kind,
                        std::uint64_t category = 1, std::uint64_t mask = ALL_CATEGORIES);

    // The proxy's new box, filed at the next Update (a static's moves refile
    // the statics). False, changing nothing, for a bad box or a bad id.
    bool MoveProxy(ProxyId id, const Float3& boxMin, const Float3& boxMax);

    // Removes the proxy; its pairs are in the next Update's ended list, and
    // its id is reused only after that Update. False for a bad id.
    bool DestroyProxy(ProxyId id);

    // Changes the proxy's kind or filter, from the next Update on. False for
    // a bad id.
    bool SetKind(ProxyId id, ProxyKind kind);
    bool SetFilter(ProxyId id, std::uint64_t category, std::uint64_t mask);

    // True for the id of a proxy that exists (created, not destroyed).
    bool IsProxy(ProxyId id) const { return id < m_records.size() && m_records[id].state == ALIVE; }
    std::uint32_t ProxyCount() const { return static_cast<std::uint32_t>(m_live[0].size() + m_live[1].size()); }

    // The movers' finest level: 0 chooses it from the boxes (the default),
    // else 7 to 10. The statics' level: 0 chooses (level 1 when it keeps
    // every pair), else 1 to 10 (falling back to 7 when a static box would
    // lose pairs at it). False, changing nothing, for another level. From
    // the next Update on.
    bool SetMovingLevel(std::uint32_t level);
    bool SetStaticLevel(std::uint32_t level);

    // Fixes the movers' region to the hint (finite, larger than zero on
    // every axis; else false): boxes outside it still keep all their pairs,
    // clamped to its border cells. ClearRegionHint goes back to fitting.
    bool SetRegionHint(const Float3& regionMin, const Float3& regionMax);
    void ClearRegionHint() {
        m_hasHint = false;
        m_movingRegionValid = false;
    }

    // Builds the movers' query trees at each Update (FlatOctree::
    // PrepareQueries), for a world queried much every frame; off by default,
    // as it costs more than filing them. Queries find the same either way.
    void SetPrepareMovingQueries(bool prepare) { m_prepareMoving = prepare; }

    // Whether Update lists the began and ended pairs (on by default). A
    // world that reads only Pairs() saves their diff; with it off, both
    // lists stay empty.
    void SetListEvents(bool listEvents) { m_listEvents = listEvents; }

    // Files what changed and lists the pairs: Pairs() the current ones,
    // BeganPairs() those not current at the last Update, EndedPairs() those
    // current then and not now (a destroyed proxy's among them, with its
    // object). Each sorted by (idA, idB). The same lists on any number of
    // workers of tasks.
    void Update() { Update(TaskInterface{}); }
    void Update(const TaskInterface& tasks);

    const std::vector<Pair>& Pairs() const { return m_pairs; }
    const std::vector<Pair>& BeganPairs() const { return m_began; }
    const std::vector<Pair>& EndedPairs() const { return m_ended; }

    // Calls visit(id, object) for every proxy of the last Update whose box
    // overlaps boxMin to boxMax (closed intervals) and whose category & mask
    // is not 0: the statics, then the movers, each in its filing's order.
    // visit returns false to stop. Returns the number of calls.
    template <class Visit>
    std::uint64_t QueryBox(const Float3& boxMin, const Float3& boxMax, std::uint64_t mask, Visit&& visit) const;

    // The same for the boxes that the sphere overlaps (closed: a box at
    // distance radius counts), by the exact sphere-box distance. A centre
    // that is not finite or a radius that is negative, not finite or NaN
    // finds nothing.
    template <class Visit>
    std::uint64_t QuerySphere(const Float3& centre, float radius, std::uint64_t mask, Visit&& visit) const;

    // Calls visit(id, object, fraction) for every proxy of the last Update
    // whose category & mask is not 0 and whose box the segment p to q meets,
    // in ascending fraction, as FlatOctree::RayCast: visit returns the new
    // largest fraction (the fraction itself for the closest hit, 1 for
    // every hit, 0 or less or NaN to stop). At the same fraction, statics
    // come before movers. Returns the number of calls.
    template <class Visit>
    std::uint64_t RayCast(const Float3& p, const Float3& q, std::uint64_t mask, RayCastScratch& scratch,
                          Visit&& visit) const;

    // The levels the last Update filed at.
    std::uint32_t MovingLevel() const { return m_filing[MOVING_LAYER].tree.Level(); }
    std::uint32_t StaticLevel() const { return m_filing[STATIC_LAYER].tree.Level(); }

private:
    static constexpr int STATIC_LAYER = 0;
    static constexpr int MOVING_LAYER = 1;
    static constexpr std::uint8_t FREE = 0, ALIVE = 1, PENDING = 2;
    // Movers a moving-static task takes at a time, and a copy of the
    // movers' boxes for the filing.
    static constexpr std::uint32_t MOVERS_PER_ITEM = 64;
    static constexpr std::uint32_t MOVERS_PER_COPY = 16384;
    // The lowest level the movers are filed at when the level is chosen.
    static constexpr std::uint32_t LOWEST_MOVING_LEVEL = 4;
    // Below this many pairs, sorting them and listing the events run on the
    // calling thread whatever the workers: handing them over costs more.
    static constexpr std::size_t PAIRS_TO_SHARE = 16384;
    // The widest digit of the pairs' radix sort: 2048 counts a pass stay in
    // the first-level cache, and the lines the scatter writes to in the
    // second.
    static constexpr std::uint32_t RADIX_BITS = 11;
    // Buckets of the pairs' sort on several threads, by idA's high bits.
    static constexpr std::uint32_t SORT_BUCKETS = 1024;
    static constexpr float INF = std::numeric_limits<float>::infinity();

    // What the filings hold for each proxy, and what the pair visitors and
    // queries read.
    struct Entry {
        T* object;
        std::uint64_t category;
        std::uint64_t mask;
        ProxyId id;
    };
    struct Record {
        std::uint32_t dense;  // in its layer's live arrays
        std::uint8_t layer;
        std::uint8_t state;
    };
    // The proxies of one kind as they are now, densely.
    struct Live {
        std::vector<Float3> min, max;
        std::vector<Entry> entry;
        std::size_t size() const { return entry.size(); }
    };
    // The proxies of one kind as the last Update filed them.
    struct Filing {
        FlatOctree<Entry> tree;
        std::vector<Float3> min, max;
        std::vector<Entry> entry;
        std::vector<Entry*> objects;
        std::uint64_t categories = 0;  // union of the entries' categories
        std::uint64_t masks = 0;       // and masks
    };

    // The statics again, for the moving-static pairs alone: a grid of
    // cells about four mean static sizes wide, each static in every cell
    // its box meets, the cells numbered x fastest and the boxes sorted by
    // cell (a counting sort), so that the cells of a row that a query meets
    // lie side by side in memory. A query reads the one to eight cells its
    // box meets, with no tree to descend and no hashing, whatever the number
    // of statics; a pair met in several cells is reported in the one that
    // holds the lowest corner of the two boxes' overlap. A box and its entry
    // share half a cache line. A static that would go into more than eight
    // cells goes to a small octree of its own instead. The octree of all
    // statics stays what the queries use.
    struct StaticGrid {
        // 24 bytes, the entries apart: a query reads every box of its
        // cells and the entries of its hits only.
        struct Box {
            Float3 min, max;
        };
        bool active = false;
        float inverse = 0.0f;  // 1 / the cell size
        Float3 origin;
        std::int32_t cells[3] = {0, 0, 0};
        std::vector<std::uint32_t> start;  // by cell: its first box; then the end
        std::vector<Box> boxes;            // in cell order
        std::vector<std::uint32_t> entry;  // of each box, in the statics' filing
        FlatOctree<Entry> large;
        std::vector<Entry*> largeObjects;
        std::vector<Float3> largeMin, largeMax;
    };
    // The cells a static may go into, and a query may meet before it asks
    // the statics' octree instead; the grid's cells, at most, per static.
    static constexpr std::uint64_t GRID_STATIC_CELLS = 8;
    static constexpr std::uint64_t GRID_QUERY_CELLS = 64;
    static constexpr double GRID_CELLS_PER_STATIC = 2.0;

    static bool GoodBox(const Float3& lo, const Float3& hi) {
        return lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;  // false for NaN too
    }
    static bool Accepts(const Entry& a, const Entry& b) {
        return (a.category & b.mask) != 0 && (b.category & a.mask) != 0;
    }
    static std::uint64_t KeyOf(const Pair& pair) { return (static_cast<std::uint64_t>(pair.idA) << 32) | pair.idB; }
    static Pair PairOf(const Entry& a, const Entry& b) {
        return a.id < b.id ? Pair{a.id, b.id, a.object, b.object} : Pair{b.id, a.id, b.object, a.object};
    }
    // The record of a live proxy, or null (asserted) for a bad id.
    Record* Find(ProxyId id, const char* message) {
        const bool known = id < m_records.size() && m_records[id].state == ALIVE;
        GOR_ASSERT(known, message);
        static_cast<void>(message);  // release builds do not evaluate the check
        return known ? &m_records[id] : nullptr;
    }
    void Append(int layer, ProxyId id, const Float3& lo, const Float3& hi, const Entry& entry);
    void Remove(Record& record);
    void FileStatics(const TaskInterface& tasks);
    void FileMovers(const TaskInterface& tasks);
    void BuildStaticGrid(const TaskInterface& tasks);
    struct GridPlan {
        enum How : std::uint8_t { NO_CELLS, TREE, CELLS } how = NO_CELLS;  // NO_CELLS: skip the mover
        std::int32_t from[3] = {0, 0, 0}, to[3] = {-1, -1, -1};
    };
    GridPlan PlanGridQuery(const Float3& lo, const Float3& hi) const;
    std::size_t GridRow(const GridPlan& plan, std::int32_t y, std::int32_t z) const;
    // The cell along axis a of a coordinate: monotone, clamped to the grid.
    std::int32_t GridCellOf(float v, int a) const;
    void PrefetchGrid(const GridPlan& plan, bool runs) const;
    template <class Visit>
    void GridQuery(const Float3& lo, const Float3& hi, const GridPlan& plan, Visit&& visit) const;
    bool FitMovingRegion(Float3& regionMin, Float3& regionMax, float& meanSize) const;
    void ListPairs(const TaskInterface& tasks);
    void SortPairs(const TaskInterface& tasks);
    void RadixSortPairs(std::size_t total);
    void ListEvents(const TaskInterface& tasks);
    // The events of the current pairs [i, iEnd) against the last ones
    // [j, jEnd), both sorted, appended to began and ended.
    void DiffPairs(std::size_t i, std::size_t iEnd, std::size_t j, std::size_t jEnd, std::vector<Pair>& began,
                   std::vector<Pair>& ended) const;

    static bool SphereMeetsBox(const Float3& c, float r, const Float3& lo, const Float3& hi);
    template <class Accept, class Visit>
    std::uint64_t QueryFilings(const Float3& lo, const Float3& hi, std::uint64_t mask, Accept&& accept,
                               Visit&& visit) const;

    std::vector<Record> m_records;  // by id
    std::vector<ProxyId> m_free;    // ids to reuse, last first
    std::vector<ProxyId> m_ending;  // destroyed since the last Update
    Live m_live[2];
    Filing m_filing[2];
    StaticGrid m_grid;
    std::vector<std::uint32_t> m_staticFilterChanges;  // live (and filed) indices
    bool m_staticsChanged = true;
    bool m_movingRegionValid = false;
    bool m_hasHint = false;
    bool m_prepareMoving = false;
    bool m_listEvents = true;
    std::uint32_t m_movingLevelSetting = 0;
    std::uint32_t m_staticLevelSetting = 0;
    Float3 m_hintMin, m_hintMax;
    Float3 m_movingMin, m_movingMax;  // the movers' region while it fits
    float m_movingMeanSize = 0.0f;    // the movers' mean box size when it was fitted

    // A list that one worker at a time fills, on cache lines of its own:
    // with the lists' headers side by side, each push_back would pull its
    // neighbours' line away from the cores filling theirs.
    template <class List>
    struct alignas(64) OwnLine {
        List list;
    };
    std::vector<OwnLine<std::vector<Pair>>> m_piecePairs;   // the movers' pairs, by piece of their walk
    std::vector<OwnLine<std::vector<Pair>>> m_workerPairs;  // the moving-static pairs, by worker
    std::vector<OwnLine<std::vector<std::pair<std::uint32_t, std::uint32_t>>>> m_workerHits;  // and their grid hits
    std::vector<std::uint32_t> m_queryOrder;  // the movers in their walk's order
    std::vector<Pair> m_pairs, m_lastPairs, m_began, m_ended, m_sortBuffer;
    std::vector<std::uint32_t> m_digitCounts;
    struct CopyBlock {
        std::uint64_t categories = 0, masks = 0;
        std::uint32_t outside = 0;
        Float3 lo{INF, INF, INF}, hi{-INF, -INF, -INF};
        Float3 boxesMin{INF, INF, INF}, boxesMax{-INF, -INF, -INF};
    };
    std::vector<CopyBlock> m_copyBlocks;
    std::vector<const std::vector<Pair>*> m_sources;  // the lists of ListPairs
    std::vector<std::uint32_t> m_bucketCounts, m_bucketStart;
    std::vector<OwnLine<std::vector<Pair>>> m_chunkBegan, m_chunkEnded;
};

template <class T>
void BroadPhase<T>::Append(int layer, ProxyId id, const Float3& lo, const Float3& hi, const Entry& entry) {
    Live& live = m_live[layer];
    Record& record = m_records[id];
    record.dense = static_cast<std::uint32_t>(live.size());
    record.layer = static_cast<std::uint8_t>(layer);
    live.min.push_back(lo);
    live.max.push_back(hi);
    live.entry.push_back(entry);
    live.entry.back().id = id;
    if (layer == STATIC_LAYER) m_staticsChanged = true;
}

// Takes the proxy out of its layer's dense arrays, the last one moving into
// its place.
template <class T>
void BroadPhase<T>::Remove(Record& record) {
    Live& live = m_live[record.layer];
    const std::uint32_t last = static_cast<std::uint32_t>(live.size() - 1);
    if (record.dense != last) {
        live.min[record.dense] = live.min[last];
        live.max[record.dense] = live.max[last];
        live.entry[record.dense] = live.entry[last];
        m_records[live.entry[record.dense].id].dense = record.dense;
    }
    live.min.pop_back();
    live.max.pop_back();
    live.entry.pop_back();
    if (record.layer == STATIC_LAYER) m_staticsChanged = true;
}

template <class T>
ProxyId BroadPhase<T>::CreateProxy(const Float3& boxMin, const Float3& boxMax, T* object, ProxyKind kind,
                                   std::uint64_t category, std::uint64_t mask) {
    if (!GoodBox(boxMin, boxMax)) return INVALID_PROXY;
    ProxyId id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        // The flat engine's ray-cast heap names 2^30 boxes a filing.
        if (m_records.size() >= (std::size_t{1} << 30)) return INVALID_PROXY;
        id = static_cast<ProxyId>(m_records.size());
        m_records.push_back(Record{0, 0, FREE});
    }
    m_records[id].state = ALIVE;
    Append(kind == ProxyKind::STATIC ? STATIC_LAYER : MOVING_LAYER, id, boxMin, boxMax,
           Entry{object, category, mask, id});
    return id;
}

template <class T>
bool BroadPhase<T>::MoveProxy(ProxyId id, const Float3& boxMin, const Float3& boxMax) {
    Record* const record = Find(id, "MoveProxy needs the id of a proxy that exists");
    if (record == nullptr || !GoodBox(boxMin, boxMax)) return false;
    Live& live = m_live[record->layer];
    live.min[record->dense] = boxMin;
    live.max[record->dense] = boxMax;
    if (record->layer == STATIC_LAYER) m_staticsChanged = true;
    return true;
}

template <class T>
bool BroadPhase<T>::DestroyProxy(ProxyId id) {
    Record* const record = Find(id, "DestroyProxy needs the id of a proxy that exists");
    if (record == nullptr) return false;
    Remove(*record);
    record->state = PENDING;
    m_ending.push_back(id);
    return true;
}

template <class T>
bool BroadPhase<T>::SetKind(ProxyId id, ProxyKind kind) {
    Record* const record = Find(id, "SetKind needs the id of a proxy that exists");
    if (record == nullptr) return false;
    const int layer = kind == ProxyKind::STATIC ? STATIC_LAYER : MOVING_LAYER;
    if (record->layer == layer) return true;
    const Live& from = m_live[record->layer];
    const Float3 lo = from.min[record->dense], hi = from.max[record->dense];
    const Entry entry = from.entry[record->dense];
    Remove(*record);
    Append(layer, id, lo, hi, entry);
    return true;
}

template <class T>
bool BroadPhase<T>::SetFilter(ProxyId id, std::uint64_t category, std::uint64_t mask) {
    Record* const record = Find(id, "SetFilter needs the id of a proxy that exists");
    if (record == nullptr) return false;
    Entry& entry = m_live[record->layer].entry[record->dense];
    entry.category = category;
    entry.mask = mask;
    // Unless the statics are filed again anyway, their filed entries are the
    // live ones in the same order: only the changed ones need copying.
    if (record->layer == STATIC_LAYER && !m_staticsChanged) m_staticFilterChanges.push_back(record->dense);
    return true;
}

template <class T>
bool BroadPhase<T>::SetMovingLevel(std::uint32_t level) {
    if (level != 0 && (level < 7 || level > FlatOctree<Entry>::MAX_LEVEL)) return false;
    m_movingLevelSetting = level;
    m_movingRegionValid = false;
    return true;
}

template <class T>
bool BroadPhase<T>::SetStaticLevel(std::uint32_t level) {
    if (level > FlatOctree<Entry>::MAX_LEVEL) return false;
    m_staticLevelSetting = level;
    m_staticsChanged = true;
    return true;
}

template <class T>
bool BroadPhase<T>::SetRegionHint(const Float3& regionMin, const Float3& regionMax) {
    FlatOctree<Entry> probe;
    if (!probe.Initialize(7, regionMin, regionMax)) return false;
    m_hasHint = true;
    m_hintMin = regionMin;
    m_hintMax = regionMax;
    m_movingRegionValid = false;
    return true;
}

namespace detail {

// The largest coordinate a region's corner takes: its extent, twice this,
// stays finite.
constexpr float LARGEST_REGION_COORDINATE = 1.0e38f;

// A region around lo to hi on one axis grown by pad, with a positive
// extent and finite corners, for a region from [lo, hi] that may be empty,
// a point or beyond the float range.
inline void GrowAxis(float lo, float hi, float pad, float& outLo, float& outHi) {
    if (!(lo <= hi)) lo = hi = 0.0f;  // no finite coordinate on this axis
    const float magnitude = std::max(std::fabs(lo), std::fabs(hi));
    pad = std::max(pad, std::max(magnitude * (1.0f / 256.0f), 1.0e-20f));
    outLo = std::max(lo - pad, -LARGEST_REGION_COORDINATE);
    outHi = std::min(hi + pad, LARGEST_REGION_COORDINATE);
    if (!(outLo < outHi)) {  // a point at the float range's end
        outLo = -LARGEST_REGION_COORDINATE;
        outHi = LARGEST_REGION_COORDINATE;
    }
}

inline float Axis(const Float3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
inline float& Axis(Float3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

}  // namespace detail

template <class T>
void BroadPhase<T>::FileStatics(const TaskInterface& tasks) {
    Filing& filing = m_filing[STATIC_LAYER];
    const Live& live = m_live[STATIC_LAYER];
    if (!m_staticsChanged) {
        for (const std::uint32_t i : m_staticFilterChanges) filing.entry[i] = live.entry[i];
        if (!m_staticFilterChanges.empty()) {
            filing.categories = filing.masks = 0;
            for (const Entry& e : filing.entry) filing.categories |= e.category, filing.masks |= e.mask;
        }
        m_staticFilterChanges.clear();
        return;
    }
    m_staticsChanged = false;
    m_staticFilterChanges.clear();
    filing.min = live.min;
    filing.max = live.max;
    filing.entry = live.entry;
    const std::uint32_t n = static_cast<std::uint32_t>(filing.entry.size());
    filing.objects.resize(n);
    filing.categories = filing.masks = 0;
    // The bounds of the finite coordinates.
    Float3 lo{INF, INF, INF}, hi{-INF, -INF, -INF};
    for (std::uint32_t i = 0; i < n; ++i) {
        filing.objects[i] = &filing.entry[i];
        filing.categories |= filing.entry[i].category;
        filing.masks |= filing.entry[i].mask;
        for (int a = 0; a < 3; ++a) {
            const float c[2] = {detail::Axis(filing.min[i], a), detail::Axis(filing.max[i], a)};
            for (const float v : c) {
                if (std::isfinite(v)) {
                    detail::Axis(lo, a) = std::min(detail::Axis(lo, a), v);
                    detail::Axis(hi, a) = std::max(detail::Axis(hi, a), v);
                }
            }
        }
    }
    Float3 regionMin, regionMax;
    for (int a = 0; a < 3; ++a) {
        const float l = detail::Axis(lo, a), h = detail::Axis(hi, a);
        detail::GrowAxis(l, h, l <= h ? (h - l) * (1.0f / 50.0f) : 0.0f, detail::Axis(regionMin, a),
                         detail::Axis(regionMax, a));
    }
    std::uint32_t level = m_staticLevelSetting != 0 ? m_staticLevelSetting : 1;
    if (!filing.tree.Initialize(level, regionMin, regionMax)) {
        level = 7;
        filing.tree.Initialize(level, Float3{-1.0f, -1.0f, -1.0f}, Float3{1.0f, 1.0f, 1.0f});
    }
    // Below level 7 a box keeps its pairs only inside the region; where one
    // would not, file at 7, where every box does.
    if (level < 7) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!filing.tree.FitsRegion(filing.min[i], filing.max[i])) {
                filing.tree.Initialize(7, regionMin, regionMax);
                break;
            }
        }
    }
    filing.tree.File(filing.min.data(), filing.max.data(), filing.objects.data(), n, tasks);
    filing.tree.PrepareQueries();
    BuildStaticGrid(tasks);
}

namespace detail {

// floor(v) clamped to 0 to last, for any float (NaN gives 0): monotone in v,
// with no float to int conversion out of range.
inline std::int32_t GridCell(float v, std::int32_t last) {
    if (!(v >= 0.0f)) return 0;
    if (!(v < static_cast<float>(last))) return last;
    return static_cast<std::int32_t>(v);
}

// A hint that the cache line at p is wanted soon; nothing where the
// compiler has no such hint.
inline void PrefetchLine(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
}

}  // namespace detail

template <class T>
std::int32_t BroadPhase<T>::GridCellOf(float v, int a) const {
    return detail::GridCell((v - detail::Axis(m_grid.origin, a)) * m_grid.inverse, m_grid.cells[a] - 1);
}

template <class T>
void BroadPhase<T>::BuildStaticGrid(const TaskInterface& tasks) {
    StaticGrid& g = m_grid;
    const Filing& filing = m_filing[STATIC_LAYER];
    const std::uint32_t n = static_cast<std::uint32_t>(filing.entry.size());
    g.active = false;
    g.largeObjects.clear();
    g.largeMin.clear();
    g.largeMax.clear();
    // The mean size and the bounds of the finite boxes.
    double sizeSum = 0.0;
    std::uint32_t sized = 0;
    Float3 lo{INF, INF, INF}, hi{-INF, -INF, -INF};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Float3& a = filing.min[i];
        const Float3& b = filing.max[i];
        const float size = std::max(b.x - a.x, std::max(b.y - a.y, b.z - a.z));
        if (!std::isfinite(size)) continue;  // also an infinite corner
        sizeSum += size;
        ++sized;
        lo = Float3{std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = Float3{std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
    }
    if (sized == 0) return;
    // Four mean sizes, or wider where the cells would be too many for the
    // statics (spread thinly over a large space).
    const double span[3] = {static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y,
                            static_cast<double>(hi.z) - lo.z};
    double cell = std::max(4.0 * sizeSum / sized, std::max(span[0], std::max(span[1], span[2])) * 1.0e-6);
    cell = std::max(cell, 1.0e-30);
    const double most = GRID_CELLS_PER_STATIC * n + 1024.0;
    for (int round = 0; round < 64; ++round) {
        const double total = (std::floor(span[0] / cell) + 1.0) * (std::floor(span[1] / cell) + 1.0) *
                             (std::floor(span[2] / cell) + 1.0);
        if (total <= most) break;
        cell *= std::max(std::cbrt(total / most), 1.01);
    }
    const float size = static_cast<float>(cell);
    if (!(size > 0.0f) || !std::isfinite(size) || !std::isfinite(1.0f / size)) return;
    for (int a = 0; a < 3; ++a) {
        const double count = std::floor(span[a] / cell) + 1.0;
        if (!(count <= most)) return;
        g.cells[a] = static_cast<std::int32_t>(count);
    }
    g.inverse = 1.0f / size;
    g.origin = lo;
    const std::size_t total = static_cast<std::size_t>(g.cells[0]) * static_cast<std::size_t>(g.cells[1]) *
                              static_cast<std::size_t>(g.cells[2]);
    // Each static's cells, or the large statics' octree: counted, then
    // placed.
    g.start.assign(total + 1, 0);
    std::vector<std::uint8_t> inGrid(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Float3& a = filing.min[i];
        const Float3& b = filing.max[i];
        std::int32_t from[3], to[3];
        std::uint64_t count = 1;
        for (int k = 0; k < 3; ++k) {
            from[k] = GridCellOf(detail::Axis(a, k), k);
            to[k] = GridCellOf(detail::Axis(b, k), k);
            count *= static_cast<std::uint64_t>(to[k] - from[k] + 1);
        }
        inGrid[i] = count <= GRID_STATIC_CELLS ? 1 : 0;
        if (inGrid[i] == 0) {
            g.largeObjects.push_back(filing.objects[i]);
            g.largeMin.push_back(a);
            g.largeMax.push_back(b);
            continue;
        }
        for (std::int32_t z = from[2]; z <= to[2]; ++z)
            for (std::int32_t y = from[1]; y <= to[1]; ++y)
                for (std::int32_t x = from[0]; x <= to[0]; ++x)
                    ++g.start[static_cast<std::size_t>((z * g.cells[1] + y) * g.cells[0] + x) + 1];
    }
    for (std::size_t k = 0; k < total; ++k) g.start[k + 1] += g.start[k];
    g.boxes.resize(g.start[total]);
    g.entry.resize(g.start[total]);
    {
        std::vector<std::uint32_t> next(g.start.begin(), g.start.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (inGrid[i] == 0) continue;
            const Float3& a = filing.min[i];
            const Float3& b = filing.max[i];
            const typename StaticGrid::Box box{a, b};
            const std::int32_t x0 = GridCellOf(a.x, 0), x1 = GridCellOf(b.x, 0);
            const std::int32_t y0 = GridCellOf(a.y, 1), y1 = GridCellOf(b.y, 1);
            const std::int32_t z0 = GridCellOf(a.z, 2), z1 = GridCellOf(b.z, 2);
            for (std::int32_t z = z0; z <= z1; ++z)
                for (std::int32_t y = y0; y <= y1; ++y)
                    for (std::int32_t x = x0; x <= x1; ++x) {
                        const std::uint32_t k = next[static_cast<std::size_t>((z * g.cells[1] + y) * g.cells[0] + x)]++;
                        g.boxes[k] = box;
                        g.entry[k] = i;
                    }
        }
    }
    // Each cell's boxes by their low x (then entry, for one order whatever
    // the filing): a query stops at the first that starts beyond its high
    // x, which spares it the lines of about a third of each cell.
    // (Sorted a cell at a time through a small buffer: a copy of the whole
    // grid with its entries would raise the peak memory by as much again.)
    struct Placed {
        typename StaticGrid::Box box;
        std::uint32_t entry;
    };
    std::vector<Placed> cellBoxes;
    for (std::size_t k = 0; k < total; ++k) {
        const std::uint32_t first = g.start[k], end = g.start[k + 1];
        if (end - first < 2) continue;
        cellBoxes.clear();
        for (std::uint32_t j = first; j < end; ++j) cellBoxes.push_back(Placed{g.boxes[j], g.entry[j]});
        std::sort(cellBoxes.begin(), cellBoxes.end(), [](const Placed& a, const Placed& b) {
            return a.box.min.x < b.box.min.x || (a.box.min.x == b.box.min.x && a.entry < b.entry);
        });
        for (std::uint32_t j = first; j < end; ++j) {
            g.boxes[j] = cellBoxes[j - first].box;
            g.entry[j] = cellBoxes[j - first].entry;
        }
    }
    if (!g.largeObjects.empty()) {
        g.large.Initialize(7, Float3{-1.0f, -1.0f, -1.0f}, Float3{1.0f, 1.0f, 1.0f});
        g.large.File(g.largeMin.data(), g.largeMax.data(), g.largeObjects.data(),
                     static_cast<std::uint32_t>(g.largeObjects.size()), tasks);
        g.large.PrepareQueries();
    }
    g.active = true;
}

// Where a grid query for lo to hi looks: the cells its box meets, or the
// statics' octree instead where they are many (a box far larger than the
// statics).
template <class T>
typename BroadPhase<T>::GridPlan BroadPhase<T>::PlanGridQuery(const Float3& lo, const Float3& hi) const {
    GridPlan plan;
    std::uint64_t count = 1;
    for (int a = 0; a < 3; ++a) {
        plan.from[a] = GridCellOf(detail::Axis(lo, a), a);
        plan.to[a] = GridCellOf(detail::Axis(hi, a), a);
        count *= static_cast<std::uint64_t>(plan.to[a] - plan.from[a] + 1);
    }
    plan.how = count > GRID_QUERY_CELLS ? GridPlan::TREE : GridPlan::CELLS;
    return plan;
}

// The first cell of a query's row.
template <class T>
std::size_t BroadPhase<T>::GridRow(const GridPlan& plan, std::int32_t y, std::int32_t z) const {
    const StaticGrid& g = m_grid;
    return static_cast<std::size_t>(z * g.cells[1] + y) * static_cast<std::size_t>(g.cells[0]) +
           static_cast<std::size_t>(plan.from[0]);
}

// Asks for the cache lines a planned query reads first: its rows' starts,
// or (once those are in) the boxes of its rows. Taking queries a few apart,
// the misses of several overlap instead of one after the other.
template <class T>
void BroadPhase<T>::PrefetchGrid(const GridPlan& plan, bool runs) const {
    if (plan.how != GridPlan::CELLS) return;
    const StaticGrid& g = m_grid;
    const std::size_t across = static_cast<std::size_t>(plan.to[0] - plan.from[0]) + 1;
    for (std::int32_t z = plan.from[2]; z <= plan.to[2]; ++z) {
        for (std::int32_t y = plan.from[1]; y <= plan.to[1]; ++y) {
            const std::size_t row = GridRow(plan, y, z);
            if (runs) {
                // Every line of the row's boxes.
                const char* const first = reinterpret_cast<const char*>(g.boxes.data() + g.start[row]);
                const char* const end = reinterpret_cast<const char*>(g.boxes.data() + g.start[row + across]);
                for (const char* line = first; line < end; line += 64) detail::PrefetchLine(line);
            } else {
                detail::PrefetchLine(g.start.data() + row);
            }
        }
    }
}

// Calls visit(entry index) for each static of the grid and of its octree of
// large ones whose box overlaps lo to hi (closed), each once, as planned.
template <class T>
template <class Visit>
void BroadPhase<T>::GridQuery(const Float3& lo, const Float3& hi, const GridPlan& plan, Visit&& visit) const {
    const StaticGrid& g = m_grid;
    const Filing& statics = m_filing[STATIC_LAYER];
    const Entry* const entries = statics.entry.data();
    auto viaTree = [&](const FlatOctree<Entry>& tree) {
        tree.QueryBox(lo, hi, [&](Entry* e) {
            visit(static_cast<std::uint32_t>(e - entries));
            return true;
        });
    };
    if (plan.how == GridPlan::TREE) {
        viaTree(statics.tree);
        return;
    }
    const typename StaticGrid::Box* const boxes = g.boxes.data();
    for (std::int32_t z = plan.from[2]; z <= plan.to[2]; ++z) {
        for (std::int32_t y = plan.from[1]; y <= plan.to[1]; ++y) {
            const std::size_t row = GridRow(plan, y, z);
            for (std::int32_t x = plan.from[0]; x <= plan.to[0]; ++x) {
                const std::size_t cell = row + static_cast<std::size_t>(x - plan.from[0]);
                const std::uint32_t end = g.start[cell + 1];
                for (std::uint32_t k = g.start[cell]; k < end; ++k) {
                    // The cell's boxes by low x: the rest start beyond.
                    const typename StaticGrid::Box& b = boxes[k];
                    if (b.min.x > hi.x) break;
                    // The other five tests at once, with no branch between
                    // them.
                    const bool meets = (lo.x <= b.max.x) & (b.min.y <= hi.y) & (lo.y <= b.max.y) & (b.min.z <= hi.z) &
                                       (lo.z <= b.max.z);
                    // In the cell of the overlap's lowest corner only.
                    if (meets && GridCellOf(std::max(b.min.x, lo.x), 0) == x &&
                        GridCellOf(std::max(b.min.y, lo.y), 1) == y && GridCellOf(std::max(b.min.z, lo.z), 2) == z) {
                        visit(g.entry[k]);
                    }
                }
            }
        }
    }
    if (!g.largeObjects.empty()) viaTree(g.large);
}

// The movers' region from their box centres, and their mean size: false when
// no mover has a finite centre.
template <class T>
bool BroadPhase<T>::FitMovingRegion(Float3& regionMin, Float3& regionMax, float& meanSize) const {
    const Filing& filing = m_filing[MOVING_LAYER];
    const std::size_t n = filing.entry.size();
    // A sample of at most 4096 movers, evenly through the dense order.
    const std::size_t step = n > 4096 ? n / 4096 : 1;
    std::vector<float> centres[3];
    float sizeSum = 0.0f;
    std::uint32_t sized = 0;
    for (std::size_t i = 0; i < n; i += step) {
        const Float3& lo = filing.min[i];
        const Float3& hi = filing.max[i];
        float size = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float l = detail::Axis(lo, a), h = detail::Axis(hi, a);
            const float c = 0.5f * l + 0.5f * h;
            if (std::isfinite(c)) centres[a].push_back(c);
            size = std::max(size, h - l);
        }
        if (std::isfinite(size)) {
            sizeSum += size;
            ++sized;
        }
    }
    meanSize = sized > 0 ? sizeSum / static_cast<float>(sized) : 0.0f;
    if (!std::isfinite(meanSize)) meanSize = 0.0f;
    bool any = false;
    for (int a = 0; a < 3; ++a) {
        std::vector<float>& c = centres[a];
        float lo = 1.0f, hi = -1.0f;  // empty
        if (!c.empty()) {
            any = true;
            const std::size_t low = c.size() / 32, high = c.size() - 1 - c.size() / 32;
            std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(low), c.end());
            lo = c[low];
            std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(high), c.end());
            hi = c[high];
        }
        const float pad = (lo <= hi ? (hi - lo) * 0.125f : 0.0f) + meanSize;
        detail::GrowAxis(lo, hi, std::isfinite(pad) ? pad : 0.0f, detail::Axis(regionMin, a),
                         detail::Axis(regionMax, a));
    }
    // Cells as wide on every axis as on the longest: over a flat layer (a
    // floor) a region as thin as the layer would make every box span the
    // thin axis's cells and go to the root, all pairs of them candidates.
    // The shorter axes keep their low end, so that a layer thinner than a
    // cell lies in the first cells of its axis at every level instead of
    // across a centre plane.
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, detail::Axis(regionMax, a) - detail::Axis(regionMin, a));
    for (int a = 0; a < 3; ++a) {
        float& lo = detail::Axis(regionMin, a);
        float& hi = detail::Axis(regionMax, a);
        if (hi - lo >= extent) continue;
        hi = lo + extent <= detail::LARGEST_REGION_COORDINATE ? lo + extent : detail::LARGEST_REGION_COORDINATE;
        if (hi - lo < extent) lo = std::max(hi - extent, -detail::LARGEST_REGION_COORDINATE);
    }
    return any;
}

template <class T>
void BroadPhase<T>::FileMovers(const TaskInterface& tasks) {
    Filing& filing = m_filing[MOVING_LAYER];
    const Live& live = m_live[MOVING_LAYER];
    const std::uint32_t n = static_cast<std::uint32_t>(live.size());
    const Entry* const before = filing.entry.data();
    filing.min.resize(n);
    filing.max.resize(n);
    filing.entry.resize(n);
    // The copy, the filters' union and, while the region is kept, how many
    // centres lie outside it and the bounds of those inside: a block of
    // movers an item, each with its own results, combined in block order.
    const bool check = m_movingRegionValid && !m_hasHint && n > 0;
    const std::uint32_t blocks = (n + MOVERS_PER_COPY - 1) / MOVERS_PER_COPY;
    m_copyBlocks.resize(blocks);
    auto copy = [&](std::uint32_t item, std::uint32_t) {
        const std::uint32_t first = item * MOVERS_PER_COPY, last = std::min(n, first + MOVERS_PER_COPY);
        std::copy(live.min.begin() + first, live.min.begin() + last, filing.min.begin() + first);
        std::copy(live.max.begin() + first, live.max.begin() + last, filing.max.begin() + first);
        std::copy(live.entry.begin() + first, live.entry.begin() + last, filing.entry.begin() + first);
        // Everything in locals: results written through the block each
        // mover would be reloaded and stored for each (the copies above
        // could alias them for all the compiler knows). Two loops, so that
        // each one's values stay in registers.
        std::uint64_t categories = 0, masks = 0;
        std::uint32_t outside = 0;
        float bx0 = INF, by0 = INF, bz0 = INF, bx1 = -INF, by1 = -INF, bz1 = -INF;  // the boxes' union
        float cx0 = INF, cy0 = INF, cz0 = INF, cx1 = -INF, cy1 = -INF, cz1 = -INF;  // the centres inside
        const Float3 regionMin = m_movingMin, regionMax = m_movingMax;
        const Float3* const mins = filing.min.data();
        const Float3* const maxs = filing.max.data();
        const Entry* const entries = filing.entry.data();
        for (std::uint32_t i = first; i < last; ++i) {
            categories |= entries[i].category;
            masks |= entries[i].mask;
        }
        for (std::uint32_t i = first; i < last; ++i) {
            const Float3 a = mins[i], b = maxs[i];
            bx0 = std::min(bx0, a.x), by0 = std::min(by0, a.y), bz0 = std::min(bz0, a.z);
            bx1 = std::max(bx1, b.x), by1 = std::max(by1, b.y), bz1 = std::max(bz1, b.z);
        }
        // Without branches: the region is finite, so a centre inside it is
        // finite, and x - x == 0 is false only for an infinite or NaN x (an
        // endless box, neither inside nor counted outside).
        for (std::uint32_t i = first; check && i < last; ++i) {
            const Float3 a = mins[i], b = maxs[i];
            const float x = 0.5f * a.x + 0.5f * b.x, y = 0.5f * a.y + 0.5f * b.y, z = 0.5f * a.z + 0.5f * b.z;
            const bool finite = (x - x == 0.0f) & (y - y == 0.0f) & (z - z == 0.0f);
            const bool inside = (x >= regionMin.x) & (x <= regionMax.x) & (y >= regionMin.y) & (y <= regionMax.y) &
                                (z >= regionMin.z) & (z <= regionMax.z);
            outside += static_cast<std::uint32_t>(finite & !inside);
            cx0 = inside ? std::min(cx0, x) : cx0, cy0 = inside ? std::min(cy0, y) : cy0;
            cz0 = inside ? std::min(cz0, z) : cz0, cx1 = inside ? std::max(cx1, x) : cx1;
            cy1 = inside ? std::max(cy1, y) : cy1, cz1 = inside ? std::max(cz1, z) : cz1;
        }
        CopyBlock& block = m_copyBlocks[item];
        block.categories = categories;
        block.masks = masks;
        block.outside = outside;
        block.boxesMin = Float3{bx0, by0, bz0};
        block.boxesMax = Float3{bx1, by1, bz1};
        block.lo = Float3{cx0, cy0, cz0};
        block.hi = Float3{cx1, cy1, cz1};
    };
    if (tasks.workerCount <= 1) {
        for (std::uint32_t item = 0; item < blocks; ++item) copy(item, 0);
    } else {
        ForEachItem(tasks, blocks, copy);
    }
    if (filing.objects.size() != n || filing.entry.data() != before) {
        filing.objects.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) filing.objects[i] = &filing.entry[i];
    }
    filing.categories = filing.masks = 0;
    std::uint32_t outside = 0;
    Float3 lo{INF, INF, INF}, hi{-INF, -INF, -INF};
    Float3 boxesMin{INF, INF, INF}, boxesMax{-INF, -INF, -INF};  // of every box
    for (const CopyBlock& block : m_copyBlocks) {
        boxesMin = Float3{std::min(boxesMin.x, block.boxesMin.x), std::min(boxesMin.y, block.boxesMin.y),
                          std::min(boxesMin.z, block.boxesMin.z)};
        boxesMax = Float3{std::max(boxesMax.x, block.boxesMax.x), std::max(boxesMax.y, block.boxesMax.y),
                          std::max(boxesMax.z, block.boxesMax.z)};
        filing.categories |= block.categories;
        filing.masks |= block.masks;
        outside += block.outside;
        lo = Float3{std::min(lo.x, block.lo.x), std::min(lo.y, block.lo.y), std::min(lo.z, block.lo.z)};
        hi = Float3{std::max(hi.x, block.hi.x), std::max(hi.y, block.hi.y), std::max(hi.z, block.hi.z)};
    }

    // Whether the region still fits: how many centres lie outside it, and
    // how much of it those inside fill.
    bool refit = !m_movingRegionValid;
    if (check) {
        bool loose = true;
        for (int a = 0; a < 3; ++a) {
            const float filled = std::max(detail::Axis(hi, a) - detail::Axis(lo, a), m_movingMeanSize);
            loose = loose && filled * 8.0f < detail::Axis(m_movingMax, a) - detail::Axis(m_movingMin, a);
        }
        refit = outside > n / 8 || loose;
    }
    // Below level 7 a box keeps its pairs only inside the region: a level
    // chosen below 7 holds while every box fits, which the union of the
    // boxes tells at once.
    const bool allFit = n == 0 || filing.tree.FitsRegion(boxesMin, boxesMax);
    if (!refit && filing.tree.Level() < 7 && !allFit) refit = true;
    if (refit) {
        float meanSize = 0.0f;
        Float3 regionMin{-1.0f, -1.0f, -1.0f}, regionMax{1.0f, 1.0f, 1.0f};
        if (m_hasHint) {
            regionMin = m_hintMin;
            regionMax = m_hintMax;
            Float3 ignored[2];
            FitMovingRegion(ignored[0], ignored[1], meanSize);
        } else {
            FitMovingRegion(regionMin, regionMax, meanSize);
        }
        std::uint32_t level = m_movingLevelSetting;
        if (level == 0) {
            // The level of least estimated work for these boxes (ChooseLevel
            // weighs the walk's box tests against its nodes from a sample of
            // them), from level 4 on while the union of every box fits the
            // region, else from 7: below 7 a box outside would lose pairs.
            // Fitting at level 6 is fitting at every level below it.
            level = 7;
            if (n > 0 && filing.tree.Initialize(6, regionMin, regionMax)) {
                const bool fits = filing.tree.FitsRegion(boxesMin, boxesMax);
                level = ChooseLevel(filing.min.data(), filing.max.data(), n, regionMin, regionMax,
                                    fits ? LOWEST_MOVING_LEVEL : 7u);
            }
        }
        if (!filing.tree.Initialize(level, regionMin, regionMax)) {
            regionMin = Float3{-1.0f, -1.0f, -1.0f};
            regionMax = Float3{1.0f, 1.0f, 1.0f};
            level = std::max(level, 7u);
            filing.tree.Initialize(level, regionMin, regionMax);
        }
        // A box outside the region would lose pairs below level 7.
        if (level < 7 && !(n == 0 || filing.tree.FitsRegion(boxesMin, boxesMax))) {
            filing.tree.Initialize(7, regionMin, regionMax);
        }
        m_movingMin = regionMin;
        m_movingMax = regionMax;
        m_movingMeanSize = meanSize;
        // With nothing to fit to, fit again once there is.
        m_movingRegionValid = n > 0;
    }
    filing.tree.File(filing.min.data(), filing.max.data(), filing.objects.data(), n, tasks);
    if (m_prepareMoving) filing.tree.PrepareQueries();
}

template <class T>
void BroadPhase<T>::ListPairs(const TaskInterface& tasks) {
    m_pairs.clear();
    const Filing& moving = m_filing[MOVING_LAYER];
    const Filing& statics = m_filing[STATIC_LAYER];
    // The movers' pairs, each piece of the walk into a list of its own; the
    // sort below makes the order the same however the walk was cut.
    const std::uint32_t pieces = moving.tree.Pieces(tasks);
    if (m_piecePairs.size() < pieces) m_piecePairs.resize(pieces);
    for (std::uint32_t p = 0; p < pieces; ++p) m_piecePairs[p].list.clear();
    moving.tree.VisitOverlappingPairs(
        tasks, [](const Entry* a, const Entry* b) { return Accepts(*a, *b); },
        [this](std::uint32_t piece, Entry* a, Entry* b) { m_piecePairs[piece].list.push_back(PairOf(*a, *b)); });
    // Each mover's box against the statics' filing, a few movers an item,
    // each worker into its own list. The movers go in the order of their
    // own walk (Morton order), so that one query finds in the cache much of
    // the statics' tree that the last one read.
    const std::uint32_t movers = static_cast<std::uint32_t>(moving.entry.size());
    const std::uint32_t workers = std::max(tasks.workerCount, 1u);
    if (m_workerPairs.size() < workers) m_workerPairs.resize(workers);
    if (m_workerHits.size() < workers) m_workerHits.resize(workers);
    for (std::uint32_t w = 0; w < workers; ++w) m_workerPairs[w].list.clear();
    if (!statics.entry.empty() && movers > 0) {
        const Entry* const entries = moving.entry.data();
        m_queryOrder.clear();
        moving.tree.VisitCells(
            [this, entries](Entry* const* cell, Entry* const* cellEnd, Entry* const*, Entry* const*) {
                for (; cell != cellEnd; ++cell) m_queryOrder.push_back(static_cast<std::uint32_t>(*cell - entries));
            });
        if (m_queryOrder.size() != movers) {  // a mover with no cell: in dense order then
            m_queryOrder.resize(movers);
            for (std::uint32_t i = 0; i < movers; ++i) m_queryOrder[i] = i;
        }
        const std::uint64_t staticCategories = statics.categories, staticMasks = statics.masks;
        const Entry* const staticEntries = statics.entry.data();
        auto job = [&](std::uint32_t item, std::uint32_t worker) {
            std::vector<Pair>& out = m_workerPairs[worker].list;
            const std::uint32_t first = item * MOVERS_PER_ITEM;
            const std::uint32_t end = std::min(movers, first + MOVERS_PER_ITEM);
            // No static's filter could take this mover.
            auto skip = [&](const Entry& mover) {
                return (mover.mask & staticCategories) == 0 || (mover.category & staticMasks) == 0;
            };
            if (!m_grid.active) {
                for (std::uint32_t k = first; k < end; ++k) {
                    const std::uint32_t i = m_queryOrder[k];
                    const Entry& mover = moving.entry[i];
                    if (skip(mover)) continue;
                    statics.tree.QueryBox(moving.min[i], moving.max[i], [&out, &mover](Entry* s) {
                        if (Accepts(mover, *s)) out.push_back(PairOf(mover, *s));
                        return true;
                    });
                }
                return;
            }
            // A pipeline over the movers: plan query k and ask for its rows'
            // starts, ask for the boxes of query k - AHEAD's runs, and run
            // query k - 2 AHEAD, keeping its hits. Then the hits' pairs, the
            // statics' entries asked for a few hits ahead: those reads
            // overlap too, instead of each waiting for the last.
            constexpr std::uint32_t AHEAD = 4, RING = 16;
            GridPlan plans[RING];
            std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits = m_workerHits[worker].list;  // mover, static
            hits.clear();
            for (std::uint32_t k = first; k < end + 2 * AHEAD; ++k) {
                if (k < end) {
                    const std::uint32_t i = m_queryOrder[k];
                    GridPlan& plan = plans[k % RING];
                    plan = skip(moving.entry[i]) ? GridPlan{} : PlanGridQuery(moving.min[i], moving.max[i]);
                    PrefetchGrid(plan, false);
                }
                if (k >= first + AHEAD && k - AHEAD < end) PrefetchGrid(plans[(k - AHEAD) % RING], true);
                if (k >= first + 2 * AHEAD) {
                    const std::uint32_t i = m_queryOrder[k - 2 * AHEAD];
                    if (skip(moving.entry[i])) continue;
                    GridQuery(moving.min[i], moving.max[i], plans[(k - 2 * AHEAD) % RING],
                              [&hits, i](std::uint32_t s) { hits.emplace_back(i, s); });
                }
            }
            constexpr std::size_t HITS_AHEAD = 8;
            for (std::size_t h = 0; h < hits.size(); ++h) {
                if (h + HITS_AHEAD < hits.size()) detail::PrefetchLine(staticEntries + hits[h + HITS_AHEAD].second);
                const Entry& mover = moving.entry[hits[h].first];
                const Entry& s = staticEntries[hits[h].second];
                if (Accepts(mover, s)) out.push_back(PairOf(mover, s));
            }
        };
        const std::uint32_t items = (movers + MOVERS_PER_ITEM - 1) / MOVERS_PER_ITEM;
        if (workers == 1) {
            for (std::uint32_t item = 0; item < items; ++item) job(item, 0);
        } else {
            ForEachItem(tasks, items, job);
        }
    }
    // The lists for the sort, in a fixed order (the sort's result does not
    // depend on it).
    m_sources.clear();
    for (std::uint32_t p = 0; p < pieces; ++p)
        if (!m_piecePairs[p].list.empty()) m_sources.push_back(&m_piecePairs[p].list);
    for (std::uint32_t w = 0; w < workers; ++w)
        if (!m_workerPairs[w].list.empty()) m_sources.push_back(&m_workerPairs[w].list);
}

// A radix sort of the lists of ListPairs into m_pairs on the two ids packed
// into as few bits as the ids need (idA above idB, each as wide as the
// largest id), in passes of at most 11 bits: four passes at 10^6 ids, two
// at 10^3, where bytes of the full 64-bit key took six and four. The first
// pass reads the lists themselves, so they are never joined first, and the
// passes alternate between m_pairs and the buffer so that the last one
// writes m_pairs. A pass whose digit every pair shares is skipped.
template <class T>
void BroadPhase<T>::RadixSortPairs(std::size_t total) {
    m_pairs.resize(total);
    if (total < 64) {
        std::size_t k = 0;
        for (const std::vector<Pair>* list : m_sources)
            for (const Pair& p : *list) m_pairs[k++] = p;
        std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) { return KeyOf(a) < KeyOf(b); });
        return;
    }
    const std::uint32_t ids = static_cast<std::uint32_t>(m_records.size());  // every id is below
    std::uint32_t bits = 1;
    while (bits < 32 && ((ids - 1) >> bits) != 0) ++bits;
    const std::uint32_t keyBits = 2 * bits;
    const std::uint32_t passes = (keyBits + RADIX_BITS - 1) / RADIX_BITS;
    const std::uint32_t digitBits = (keyBits + passes - 1) / passes;
    const std::uint32_t bins = 1u << digitBits;
    const std::uint64_t digitMask = bins - 1;
    const auto key = [bits](const Pair& p) { return (static_cast<std::uint64_t>(p.idA) << bits) | p.idB; };
    std::vector<std::uint32_t>& counts = m_digitCounts;
    counts.assign(static_cast<std::size_t>(passes) * bins, 0);
    for (const std::vector<Pair>* list : m_sources) {
        for (const Pair& p : *list) {
            const std::uint64_t k = key(p);
            for (std::uint32_t d = 0; d < passes; ++d) ++counts[d * bins + ((k >> (d * digitBits)) & digitMask)];
        }
    }
    std::uint32_t active[8];  // at most ceil(64 / RADIX_BITS) passes
    std::uint32_t activeCount = 0;
    for (std::uint32_t d = 0; d < passes; ++d) {
        std::uint32_t* const c = counts.data() + static_cast<std::size_t>(d) * bins;
        if (std::find(c, c + bins, static_cast<std::uint32_t>(total)) != c + bins) continue;
        std::uint32_t sum = 0;
        for (std::uint32_t v = 0; v < bins; ++v) {
            const std::uint32_t here = c[v];
            c[v] = sum;
            sum += here;
        }
        active[activeCount++] = d;
    }
    // Unique keys: with 64 pairs or more some pass sorts.
    m_sortBuffer.resize(total);
    std::vector<Pair>* to = activeCount % 2 == 1 ? &m_pairs : &m_sortBuffer;
    std::vector<Pair>* from = to == &m_pairs ? &m_sortBuffer : &m_pairs;
    for (std::uint32_t a = 0; a < activeCount; ++a) {
        const std::uint32_t shift = active[a] * digitBits;
        std::uint32_t* const c = counts.data() + static_cast<std::size_t>(active[a]) * bins;
        Pair* const out = to->data();
        if (a == 0) {
            for (const std::vector<Pair>* list : m_sources)
                for (const Pair& p : *list) out[c[(key(p) >> shift) & digitMask]++] = p;
        } else {
            for (const Pair& p : *from) out[c[(key(p) >> shift) & digitMask]++] = p;
        }
        std::swap(to, from);
    }
}

template <class T>
void BroadPhase<T>::DiffPairs(std::size_t i, std::size_t iEnd, std::size_t j, std::size_t jEnd,
                              std::vector<Pair>& began, std::vector<Pair>& ended) const {
    while (i < iEnd && j < jEnd) {
        const std::uint64_t now = KeyOf(m_pairs[i]), then = KeyOf(m_lastPairs[j]);
        if (now < then) {
            began.push_back(m_pairs[i++]);
        } else if (then < now) {
            ended.push_back(m_lastPairs[j++]);
        } else {
            ++i, ++j;
        }
    }
    began.insert(began.end(), m_pairs.begin() + static_cast<std::ptrdiff_t>(i),
                 m_pairs.begin() + static_cast<std::ptrdiff_t>(iEnd));
    ended.insert(ended.end(), m_lastPairs.begin() + static_cast<std::ptrdiff_t>(j),
                 m_lastPairs.begin() + static_cast<std::ptrdiff_t>(jEnd));
}

// The lists of ListPairs into m_pairs, sorted by (idA, idB). On one worker,
// or for few pairs: joined, then the radix sort. On several: each list
// counted and scattered into buckets by the high bits of idA, in parallel,
// then each bucket sorted on its own. No two pairs share a key, so the
// result is the one sorted order whoever sorted what.
template <class T>
void BroadPhase<T>::SortPairs(const TaskInterface& tasks) {
    std::size_t total = 0;
    for (const std::vector<Pair>* list : m_sources) total += list->size();
    if (tasks.workerCount <= 1 || total < PAIRS_TO_SHARE) {
        RadixSortPairs(total);
        return;
    }
    const std::uint32_t ids = static_cast<std::uint32_t>(m_records.size());  // every id is below
    std::uint32_t shift = 0;
    while (((ids - 1) >> shift) >= SORT_BUCKETS) ++shift;
    const std::uint32_t buckets = ((ids - 1) >> shift) + 1;
    const std::uint32_t sources = static_cast<std::uint32_t>(m_sources.size());
    m_bucketCounts.assign(static_cast<std::size_t>(sources) * buckets, 0);
    auto count = [&](std::uint32_t s, std::uint32_t) {
        std::uint32_t* const c = m_bucketCounts.data() + static_cast<std::size_t>(s) * buckets;
        for (const Pair& p : *m_sources[s]) ++c[p.idA >> shift];
    };
    ForEachItem(tasks, sources, count);
    // Bucket by bucket, and in a bucket list by list: where each list's
    // pairs of each bucket go.
    m_bucketStart.resize(buckets + 1);
    std::uint32_t sum = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        m_bucketStart[b] = sum;
        for (std::uint32_t s = 0; s < sources; ++s) {
            std::uint32_t& c = m_bucketCounts[static_cast<std::size_t>(s) * buckets + b];
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
    }
    m_bucketStart[buckets] = sum;
    m_sortBuffer.resize(total);
    auto scatter = [&](std::uint32_t s, std::uint32_t) {
        std::uint32_t* const c = m_bucketCounts.data() + static_cast<std::size_t>(s) * buckets;
        for (const Pair& p : *m_sources[s]) m_sortBuffer[c[p.idA >> shift]++] = p;
    };
    ForEachItem(tasks, sources, scatter);
    auto sortBucket = [&](std::uint32_t b, std::uint32_t) {
        std::sort(m_sortBuffer.begin() + m_bucketStart[b], m_sortBuffer.begin() + m_bucketStart[b + 1],
                  [](const Pair& x, const Pair& y) { return KeyOf(x) < KeyOf(y); });
    };
    ForEachItem(tasks, buckets, sortBucket);
    m_pairs.swap(m_sortBuffer);
}

// The began and ended pairs: one pass over this Update's list and the last,
// both sorted; on several workers in chunks of this list, each with the part
// of the last one between its first key and the next chunk's, joined in
// chunk order.
template <class T>
void BroadPhase<T>::ListEvents(const TaskInterface& tasks) {
    m_began.clear();
    m_ended.clear();
    const std::size_t n = m_pairs.size(), last = m_lastPairs.size();
    if (tasks.workerCount <= 1 || n + last < PAIRS_TO_SHARE) {
        DiffPairs(0, n, 0, last, m_began, m_ended);
        return;
    }
    const std::uint32_t chunks = 4 * tasks.workerCount;
    if (m_chunkBegan.size() < chunks) {
        m_chunkBegan.resize(chunks);
        m_chunkEnded.resize(chunks);
    }
    auto start = [&](std::uint32_t c, std::size_t& i, std::size_t& j) {
        i = n * c / chunks;
        if (c == 0) {
            j = 0;
        } else if (c == chunks || i == n) {
            j = last;
        } else {
            const std::uint64_t key = KeyOf(m_pairs[i]);
            j = static_cast<std::size_t>(std::lower_bound(m_lastPairs.begin(), m_lastPairs.end(), key,
                                                          [](const Pair& p, std::uint64_t k) { return KeyOf(p) < k; }) -
                                         m_lastPairs.begin());
        }
    };
    auto diff = [&](std::uint32_t c, std::uint32_t) {
        std::size_t i, j, iEnd, jEnd;
        start(c, i, j);
        start(c + 1, iEnd, jEnd);
        m_chunkBegan[c].list.clear();
        m_chunkEnded[c].list.clear();
        DiffPairs(i, iEnd, j, jEnd, m_chunkBegan[c].list, m_chunkEnded[c].list);
    };
    ForEachItem(tasks, chunks, diff);
    for (std::uint32_t c = 0; c < chunks; ++c) {
        m_began.insert(m_began.end(), m_chunkBegan[c].list.begin(), m_chunkBegan[c].list.end());
        m_ended.insert(m_ended.end(), m_chunkEnded[c].list.begin(), m_chunkEnded[c].list.end());
    }
}

template <class T>
void BroadPhase<T>::Update(const TaskInterface& tasks) {
    m_pairs.swap(m_lastPairs);
    FileStatics(tasks);
    FileMovers(tasks);
    ListPairs(tasks);
    SortPairs(tasks);
    if (m_listEvents) {
        ListEvents(tasks);
    } else {
        m_began.clear();
        m_ended.clear();
    }
    // The destroyed proxies' pairs have now been reported ended: their ids
    // may be taken again.
    for (const ProxyId id : m_ending) {
        m_records[id].state = FREE;
        m_free.push_back(id);
    }
    m_ending.clear();
}

// Both filings' boxes that overlap lo to hi, whose category meets mask and
// that accept(filing, entry index) takes, to visit until it returns false.
template <class T>
template <class Accept, class Visit>
std::uint64_t BroadPhase<T>::QueryFilings(const Float3& lo, const Float3& hi, std::uint64_t mask, Accept&& accept,
                                          Visit&& visit) const {
    std::uint64_t calls = 0;
    bool going = true;
    for (const Filing& filing : m_filing) {
        if ((filing.categories & mask) == 0) continue;
        const Entry* const entries = filing.entry.data();
        const auto inMask = [mask](const Entry* e) { return (e->category & mask) != 0; };
        filing.tree.QueryBox(lo, hi, inMask, [&](Entry* e) {
            if (!accept(filing, static_cast<std::size_t>(e - entries))) return true;
            ++calls;
            going = static_cast<bool>(visit(e->id, e->object));
            return going;
        });
        if (!going) break;
    }
    return calls;
}

template <class T>
template <class Visit>
std::uint64_t BroadPhase<T>::QueryBox(const Float3& boxMin, const Float3& boxMax, std::uint64_t mask,
                                      Visit&& visit) const {
    return QueryFilings(
        boxMin, boxMax, mask, [](const Filing&, std::size_t) { return true; }, visit);
}

// The squared distance against the squared radius, in single precision; where
// squares could overflow or vanish (radius above 1e18 or below 1e-18), the
// distances are divided by the radius first. Any axis farther than the
// radius misses at once, which also keeps the infinite distances out.
template <class T>
bool BroadPhase<T>::SphereMeetsBox(const Float3& c, float r, const Float3& lo, const Float3& hi) {
    float d[3];
    for (int a = 0; a < 3; ++a) {
        const float v = detail::Axis(c, a), l = detail::Axis(lo, a), h = detail::Axis(hi, a);
        d[a] = v < l ? l - v : v > h ? v - h : 0.0f;
        if (d[a] > r) return false;
    }
    if (r == 0.0f) return true;
    if (r >= 1.0e-18f && r <= 1.0e18f) return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
    const float x = d[0] / r, y = d[1] / r, z = d[2] / r;
    return x * x + y * y + z * z <= 1.0f;
}

template <class T>
template <class Visit>
std::uint64_t BroadPhase<T>::QuerySphere(const Float3& centre, float radius, std::uint64_t mask, Visit&& visit) const {
    if (!(radius >= 0.0f) || !std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
        !std::isfinite(centre.z)) {
        return 0;
    }
    const Float3 lo{centre.x - radius, centre.y - radius, centre.z - radius};
    const Float3 hi{centre.x + radius, centre.y + radius, centre.z + radius};
    return QueryFilings(
        lo, hi, mask,
        [&](const Filing& filing, std::size_t i) {
            return SphereMeetsBox(centre, radius, filing.min[i], filing.max[i]);
        },
        visit);
}

// Two filings, one closest-first stream. First each filing is cast for its
// nearest accepted hit (and the hits tied with it): up to the nearer of the
// two, every hit of both is known, and those are handed over in order. A
// closest-hit visitor, which shortens the segment to its first hit, ends
// there. One that wants more gets the rest from a second cast of both
// filings that collects every hit up to the segment's present end.
template <class T>
template <class Visit>
std::uint64_t BroadPhase<T>::RayCast(const Float3& p, const Float3& q, std::uint64_t mask, RayCastScratch& scratch,
                                     Visit&& visit) const {
    using Hit = typename RayCastScratch::Hit;
    float limit = 1.0f;
    std::uint64_t calls = 0;
    bool stopped = false;
    // Casts filing f, keeping its accepted hits above `after` (and not
    // beyond the segment's end); with `nearest`, only the nearest and its
    // ties. Returns the fraction up to which its hits are all known.
    auto cast = [&](int f, bool nearest, float after) {
        const Filing& filing = m_filing[f];
        std::vector<Hit>& hits = scratch.hits[f];
        hits.clear();
        if ((filing.categories & mask) == 0) return limit;
        float known = limit;
        const Entry* const entries = filing.entry.data();
        const auto inMask = [mask](const Entry* e) { return (e->category & mask) != 0; };
        filing.tree.RayCast(p, q, scratch.heap, inMask, [&](Entry* e, float fraction) {
            // The flat engine stops at 0: a nearest hit at 0 keeps the cast
            // going at the smallest normal fraction, for its ties. (A hit
            // found above `known` so is handed over only by the second cast.)
            constexpr float LEAST = std::numeric_limits<float>::min();
            if (fraction > after) {
                hits.push_back(Hit{static_cast<std::uint32_t>(e - entries), fraction});
                if (nearest && fraction < known) known = fraction;
            }
            return known > LEAST ? known : LEAST;
        });
        return known;
    };
    // Hands over the hits of both lists up to `upTo`, merged by fraction,
    // statics first at the same fraction.
    auto deliver = [&](float upTo) {
        const std::vector<Hit>& s = scratch.hits[STATIC_LAYER];
        const std::vector<Hit>& m = scratch.hits[MOVING_LAYER];
        std::size_t i = 0, j = 0;
        while (!stopped) {
            const bool takeStatic = i < s.size() && (j >= m.size() || s[i].fraction <= m[j].fraction);
            if (!takeStatic && j >= m.size()) break;
            const Hit hit = takeStatic ? s[i++] : m[j++];
            if (hit.fraction > upTo || hit.fraction > limit) break;
            const Entry& e = m_filing[takeStatic ? STATIC_LAYER : MOVING_LAYER].entry[hit.entry];
            ++calls;
            const float next = static_cast<float>(visit(e.id, e.object, hit.fraction));
            if (!(next > 0.0f)) {
                stopped = true;
            } else if (next < limit) {
                limit = next;
            }
        }
    };
    const float knownStatic = cast(STATIC_LAYER, true, -1.0f);
    const float knownMoving = cast(MOVING_LAYER, true, -1.0f);
    const float known = std::min(knownStatic, knownMoving);
    deliver(known);
    if (stopped || limit <= known) return calls;
    cast(STATIC_LAYER, false, known);
    cast(MOVING_LAYER, false, known);
    deliver(limit);
    return calls;
}

}  // namespace GOR
