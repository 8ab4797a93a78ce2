/*
 * Checks box queries and ray casts of the flat engine against answers worked out box by box.
 * MakeScene places random boxes, File puts them in the engine, and the walk over the cells then
 * gives the order in which the plain loops list what they expect. Box queries are compared as sets
 * plus cell order, casts hit by hit with their fractions. Further tests cover NaN and non-finite
 * input, filtered queries, the number of tree nodes a small query enters, and queries from several
 * threads at once. The cell walk serves as an oracle only after its objects have been checked
 * against CellIndexOf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "octree/detail/segment_box.h"
#include "octree/flat_octree.h"
#include "octree/ray_cast_scratch.h"
#include "platform/runtime/runtime.h"
#include "tests/octree/flat_octree_probe.h"

// The flat engine's box query and ray cast against brute force over the
// filed boxes, at every level, with boxes and queries inside, across and
// outside the region. The order oracle is the candidate walk: its cells, in
// their order, hold every filed object once, in list order.

namespace {

struct Item {
    int index = 0;
};

using Flat = GOR::FlatOctree<Item>;
using GOR::Float3;
using GOR::detail::FlatOctreeProbe;
using GOR::detail::Segment;
using GOR::detail::SegmentEntry;

// The extents are 780, 1260 and 780, so a cell is longer along y than along x and z, and a mix-up
// of y with another axis changes the results.
const Float3 REGION_MIN{-60.0f, -60.0f, -60.0f};
const Float3 REGION_MAX{720.0f, 1200.0f, 720.0f};
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }
float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

float Low(int axis) { return axis == 0 ? REGION_MIN.x : axis == 1 ? REGION_MIN.y : REGION_MIN.z; }
float Extent(int axis) {
    return axis == 0   ? REGION_MAX.x - REGION_MIN.x
           : axis == 1 ? REGION_MAX.y - REGION_MIN.y
                       : REGION_MAX.z - REGION_MIN.z;
}
// Returns a reference so that loops over the axes can write a corner; the const overload below
// serves the reading side.
float& Axis(Float3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Axis(const Float3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

enum class Placement {
    INSIDE,          // small boxes well inside the region
    ACROSS_FACES,    // centres within a fifth of the region of a face, on either side, every face
    WHOLLY_OUTSIDE,  // centres up to three regions away
    ODD_VALUES,      // mostly inside, with NaN and infinite coordinates mixed in
    ONE_CELL,        // every box the same
};

// Objects holds pointers into items, and an item's index is its position in min and max. Moving a
// Scene keeps the vectors' storage and so the pointers; a copy would still point into the items of
// its source.
struct Scene {
    std::vector<Float3> min, max;
    std::vector<Item> items;
    std::vector<Item*> objects;

    explicit Scene(std::size_t n) : min(n), max(n), items(n), objects(n) {
        for (std::size_t i = 0; i < n; ++i) {
            items[i].index = static_cast<int>(i);
            objects[i] = &items[i];
        }
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(items.size()); }
};

// Three of ten draws replace the coordinate. The six coordinates of a box are drawn separately, so
// only about 12 boxes in 100 (0.7 to the sixth power) stay finite throughout.
float Odd(crt::Rand15& rng, float usual) {
    switch (rng.Next() % 10) {
        case 0:
            return NOT_A_NUMBER;
        case 1:
            return INF;
        case 2:
            return -INF;
        default:
            return usual;
    }
}

// Boxes sized for `level`: from a tenth of a finest cell to a few cells.
Scene MakeScene(Placement placement, std::uint32_t level, std::size_t n, crt::Rand15& rng) {
    Scene scene(n);
    for (std::size_t i = 0; i < n; ++i) {
        // face / 2 is the axis and face % 2 the side: 3 means the high y face. It is drawn for the
        // other placements too, where it has no effect beyond advancing the generator.
        const int face = rng.Next() % 6;  // ACROSS_FACES: the face this box crosses or nears
        for (int a = 0; a < 3; ++a) {
            const float cell = Extent(a) / static_cast<float>(1u << level);
            // This is half the width, so a box spans 0.2 to 6 finest cells on an axis before any
            // cap. At level 3 a cell is 97.5 wide along x.
            float half = Between(rng, 0.1f, 3.0f) * cell;
            float centre = 0.0f;
            switch (placement) {
                case Placement::INSIDE:
                    // Without the cap a box at level 1 could reach 1.5 extents to each side of its
                    // centre, and the range for the centre below would turn inside out. With half
                    // at 0.2 of the extent the centre still has 0.21 to 0.79 of it to fall in. The
                    // cap can take effect at levels 1 to 3.
                    half = std::min(half, 0.2f * Extent(a));
                    centre =
                        Between(rng, Low(a) + half + 0.01f * Extent(a), Low(a) + Extent(a) - half - 0.01f * Extent(a));
                    break;
                case Placement::ODD_VALUES:
                    // The half size is not capped here, so at the coarse levels these boxes may
                    // also stick out of the region.
                    centre = Between(rng, Low(a) + 0.05f * Extent(a), Low(a) + 0.95f * Extent(a));
                    break;
                case Placement::ACROSS_FACES:
                    centre = Between(rng, Low(a), Low(a) + Extent(a));
                    if (face / 2 == a) {
                        const float side = face % 2 == 0 ? Low(a) : Low(a) + Extent(a);
                        // On the axis of the chosen face the size follows the region and not the
                        // cell, so that boxes reach across the face at deep levels too. A centre
                        // 0.2 extents out with a half size of 0.1 still misses the face, hence a
                        // mix of crossing and near boxes.
                        centre = side + Between(rng, -0.2f, 0.2f) * Extent(a);
                        half = Between(rng, 0.1f, 0.2f) * Extent(a);
                    }
                    break;
                case Placement::WHOLLY_OUTSIDE:
                    // The range is seven extents wide with the region in its middle, so on one
                    // axis about one centre in seven still falls within the region.
                    centre = Between(rng, Low(a) - 3.0f * Extent(a), Low(a) + 4.0f * Extent(a));
                    break;
                case Placement::ONE_CELL:
                    // Equal boxes get equal cells whatever the level, even where a box spans
                    // several finest cells: at level 10 a cell is about 0.76 wide along x and the
                    // box 2.
                    centre = 100.0f;
                    half = 1.0f;
                    break;
            }
            float lo = centre - half;
            float hi = centre + half;
            if (placement == Placement::ODD_VALUES) {
                // The two ends are replaced independently, so a box may end up inverted, for
                // example with a low end of plus infinity.
                lo = Odd(rng, lo);
                hi = Odd(rng, hi);
            }
            Axis(scene.min[i], a) = lo;
            Axis(scene.max[i], a) = hi;
        }
    }
    return scene;
}

// Intervals are closed, so boxes that just touch overlap. The test is written as a negated
// conjunction because a comparison with NaN is false: a NaN on either side then means no overlap.
bool Overlap(const Float3& aMin, const Float3& aMax, const Float3& bMin, const Float3& bMax) {
    for (int a = 0; a < 3; ++a) {
        if (!(Axis(aMin, a) <= Axis(bMax, a) && Axis(bMin, a) <= Axis(aMax, a))) return false;
    }
    return true;
}

// The filed objects in the candidate walk's order.
std::vector<int> WalkOrder(const Flat& flat) {
    // Only the cell's own range is recorded. The second range holds objects that the walk also
    // presents as the content of their own cell, and adding them here would list them more than
    // once.
    std::vector<int> order;
    flat.VisitCells([&order](Item* const* cell, Item* const* cellEnd, Item* const*, Item* const*) {
        for (Item* const* p = cell; p != cellEnd; ++p) order.push_back((*p)->index);
    });
    return order;
}

// Each filed object's cell, numbered in the walk's order, and each cell's
// size.
struct WalkCells {
    // Stays -1 for an object that the walk never presents, which is one without a cell.
    std::vector<int> cellOf;  // by object index

    WalkCells(const Flat& flat, std::size_t objects) : cellOf(objects, -1) {
        int cells = 0;
        flat.VisitCells([this, &cells](Item* const* cell, Item* const* cellEnd, Item* const*, Item* const*) {
            for (Item* const* p = cell; p != cellEnd; ++p) cellOf[(*p)->index] = cells;
            ++cells;
        });
    }
};

// A box query's answer against the expected one in walk order: the same
// objects, each once, cell after cell in the walk's order.
void ExpectQueryOrder(const std::vector<int>& found, const std::vector<int>& expected, const WalkCells& cells) {
    // Sorted copies are compared so that found keeps its order for the loop below. Since these are
    // vectors and not sets, an object reported twice fails here as well.
    std::vector<int> a = found, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
    for (std::size_t k = 1; k < found.size(); ++k) {
        // Equal cell numbers pass, so the order within a cell is left open; only a step back to an
        // earlier cell fails. The lookup is in range and never -1, because found now holds the
        // same objects as expected, which come from the walk.
        ASSERT_LE(cells.cellOf[found[k - 1]], cells.cellOf[found[k]]) << "cells out of walk order at " << k;
    }
}

// Indices of the objects whose box got a cell.
std::set<int> Filed(const Flat& flat, const Scene& scene) {
    // Asks for each box's cell directly instead of walking, which gives a second source to check
    // the walk against.
    std::set<int> filed;
    for (std::uint32_t i = 0; i < scene.size(); ++i) {
        if (flat.CellIndexOf(scene.min[i], scene.max[i]) != Flat::NO_CELL) filed.insert(static_cast<int>(i));
    }
    return filed;
}

// Fractions are compared without a tolerance: the engine has to return the very value that
// SegmentEntry gives for the same segment and box.
struct Hit {
    int index;
    float fraction;
    bool operator==(const Hit& o) const { return index == o.index && fraction == o.fraction; }
};

// Goes through the walk's order and not through the scene, so the answer comes out in that order
// and an object without a cell is not expected even if its box overlaps.
std::vector<int> ExpectedQuery(const Scene& scene, const std::vector<int>& order, const Float3& lo, const Float3& hi) {
    std::vector<int> found;
    for (const int i : order) {
        if (Overlap(scene.min[i], scene.max[i], lo, hi)) found.push_back(i);
    }
    return found;
}

std::vector<Hit> ExpectedRay(const Scene& scene, const std::vector<int>& order, const Float3& p, const Float3& q) {
    // The segment is a start and a difference, so fraction 0 is p and fraction 1 is q; the 1.0f
    // passed below admits entries up to the far end.
    const Segment segment{{p.x, p.y, p.z}, {q.x - p.x, q.y - p.y, q.z - p.z}};
    std::vector<Hit> hits;
    for (const int i : order) {
        const float lo[3] = {scene.min[i].x, scene.min[i].y, scene.min[i].z};
        const float hi[3] = {scene.max[i].x, scene.max[i].y, scene.max[i].z};
        float entry;
        if (SegmentEntry(segment, lo, hi, 1.0f, entry)) hits.push_back(Hit{i, entry});
    }
    // The sort must be stable: hits at equal fractions stay in walk order. Object 7 at 0.5, object
    // 2 at 0.2 and object 3 at 0.5, met in this order, become 2, 7, 3. Such ties are common when a
    // segment starts inside several boxes.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
    return hits;
}

// The visitor returns true each time to let the query run to its end, and the returned count must
// equal the number of visits.
std::vector<int> Query(const Flat& flat, const Float3& lo, const Float3& hi) {
    std::vector<int> found;
    const std::uint64_t calls = flat.QueryBox(lo, hi, [&found](Item* item) {
        found.push_back(item->index);
        return true;
    });
    EXPECT_EQ(calls, found.size());
    return found;
}

// Returning 1 leaves the segment at its full length, so the cast reports each hit and not just the
// nearest. The filtered test returns t instead, which shortens it.
std::vector<Hit> Cast(const Flat& flat, const Float3& p, const Float3& q, GOR::RayCastScratch& scratch) {
    std::vector<Hit> hits;
    flat.RayCast(p, q, scratch, [&hits](Item* item, float t) {
        hits.push_back(Hit{item->index, t});
        return 1.0f;
    });
    return hits;
}

// A value of 0.3 for beyond lets x run from -294 to 954, so points fall on both sides of the
// region's faces.
Float3 RandomPoint(crt::Rand15& rng, float beyond) {
    Float3 p;
    for (int a = 0; a < 3; ++a)
        Axis(p, a) = Between(rng, Low(a) - beyond * Extent(a), Low(a) + (1.0f + beyond) * Extent(a));
    return p;
}

// Query boxes of every kind, drawn around the scene's boxes and the region.
void RandomQuery(crt::Rand15& rng, int kind, const Scene& scene, Float3& lo, Float3& hi) {
    // The scene must hold at least one box, or the modulo divides by zero.
    const std::size_t near = static_cast<std::size_t>(rng.Next()) % scene.size();
    switch (kind) {
        case 0: {  // anywhere around the region, up to a fifth of it wide
            const Float3 c = RandomPoint(rng, 0.3f);
            for (int a = 0; a < 3; ++a) {
                const float h = Between(rng, 0.0f, 0.1f) * Extent(a);
                Axis(lo, a) = Axis(c, a) - h;
                Axis(hi, a) = Axis(c, a) + h;
            }
            return;
        }
        // Closed intervals make this point touch its own box. In a scene with odd values the
        // corner may hold a NaN, and then nothing is to be found.
        case 1:  // zero size, on a box's corner
            lo = hi = scene.min[near];
            return;
        case 2:  // a box of the scene itself
            lo = scene.min[near];
            hi = scene.max[near];
            return;
        // Boxes that stick out of the region are filed in cells inside it, so a query out here may
        // not be answered with an empty result just because it misses the region.
        case 3:  // wholly outside the region, beyond its high x face
            lo = Float3{REGION_MAX.x + 1.0f, REGION_MIN.y, REGION_MIN.z};
            hi = Float3{REGION_MAX.x + 500.0f, REGION_MAX.y, REGION_MAX.z};
            return;
        // Infinite ends compare as equal to infinite box coordinates, so this finds each filed box
        // except those with a NaN.
        default:  // all of space
            lo = Float3{-INF, -INF, -INF};
            hi = Float3{INF, INF, INF};
            return;
    }
}

void RandomSegment(crt::Rand15& rng, int kind, const Scene& scene, Float3& p, Float3& q) {
    const std::size_t near = static_cast<std::size_t>(rng.Next()) % scene.size();
    // Both ends are drawn for each kind; the cases below overwrite what they need, and kind 0
    // keeps the two random points.
    p = RandomPoint(rng, 0.3f);
    q = RandomPoint(rng, 0.3f);
    switch (kind) {
        case 1: {  // along an axis, on a box's face plane or not
            const int axis = rng.Next() % 3;
            for (int a = 0; a < 3; ++a) {
                // Giving p and q the same value makes the difference on this axis exactly zero,
                // the case in which a slab test cannot divide. Taking the value from the box's low
                // corner puts the segment in the plane of a face. In a scene with odd values it
                // may be infinite or NaN, which makes the difference NaN.
                if (a != axis) Axis(q, a) = Axis(p, a) = rng.Next() % 2 == 0 ? Axis(scene.min[near], a) : Axis(p, a);
            }
            return;
        }
        case 2:  // from inside a box
            for (int a = 0; a < 3; ++a) Axis(p, a) = 0.5f * (Axis(scene.min[near], a) + Axis(scene.max[near], a));
            return;
        case 3:  // zero length, in a box or anywhere
            q = p = rng.Next() % 2 == 0 ? Float3{0.5f * (scene.min[near].x + scene.max[near].x),
                                                 0.5f * (scene.min[near].y + scene.max[near].y),
                                                 0.5f * (scene.min[near].z + scene.max[near].z)}
                                        : p;
            return;
        default:
            return;
    }
}

// For each placement and level, 300 boxes are filed once and then face 60 box queries and 48
// casts, twelve of each kind.
TEST(FlatOctreeQueries, FindWhatBruteForceFindsInTheStatedOrder) {
    struct Case {
        const char* name;
        Placement placement;
    };
    const Case CASES[] = {
        {"inside", Placement::INSIDE},
        {"across every face", Placement::ACROSS_FACES},
        {"wholly outside", Placement::WHOLLY_OUTSIDE},
        {"NaN and infinite coordinates", Placement::ODD_VALUES},
        {"all in one cell", Placement::ONE_CELL},
    };
    const char* const QUERY_KINDS[] = {"random box", "zero-size box", "a scene box", "outside the region",
                                       "all of space"};
    const char* const SEGMENT_KINDS[] = {"random segment", "along an axis", "from inside a box", "zero length"};
    // One generator runs through the whole test, so adding, dropping or reordering a case or a
    // draw changes the scenes and queries that follow it.
    crt::Rand15 rng(5);
    // Shared by casts over different scenes and levels, so whatever one cast leaves behind must
    // not show in the next.
    GOR::RayCastScratch scratch;
    for (const Case& c : CASES) {
        for (std::uint32_t level = 1; level <= Flat::MAX_LEVEL; ++level) {
            // Every other level with the query tree of PrepareQueries.
            const bool prepared = level % 2 == 0;
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level << (prepared ? ", prepared" : ""));
            Scene scene = MakeScene(c.placement, level, 300, rng);
            Flat flat;
            ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
            // Queries hand back the pointers filed here, which lead into scene.items, so the scene
            // has to outlive them.
            flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
            if (prepared) flat.PrepareQueries();
            const std::vector<int> order = WalkOrder(flat);
            const WalkCells cells(flat, scene.items.size());
            // Checks the oracle before it is used: the walk holds exactly the objects that have a
            // cell. A set hides repeats, so the next line compares sizes to show that each appears
            // once.
            ASSERT_EQ(std::set<int>(order.begin(), order.end()), Filed(flat, scene));
            ASSERT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());

            for (int kind = 0; kind < 5; ++kind) {
                SCOPED_TRACE(QUERY_KINDS[kind]);
                for (int k = 0; k < 12; ++k) {
                    Float3 lo, hi;
                    RandomQuery(rng, kind, scene, lo, hi);
                    ExpectQueryOrder(Query(flat, lo, hi), ExpectedQuery(scene, order, lo, hi), cells);
                    // A failed ASSERT inside the helper returns from the helper alone; without
                    // this check the loops would run on and repeat the failure for many queries.
                    if (HasFatalFailure()) return;
                }
            }
            for (int kind = 0; kind < 4; ++kind) {
                SCOPED_TRACE(SEGMENT_KINDS[kind]);
                for (int k = 0; k < 12; ++k) {
                    Float3 p, q;
                    RandomSegment(rng, kind, scene, p, q);
                    // Stricter than the box queries: the whole sequence has to match, ties
                    // included.
                    ASSERT_EQ(Cast(flat, p, q, scratch), ExpectedRay(scene, order, p, q));
                }
            }
        }
    }
}

TEST(FlatOctreeQueries, NaNQueriesFindNothingAndNonFiniteSegmentsAreRefused) {
    crt::Rand15 rng(9);
    Scene scene = MakeScene(Placement::INSIDE, 4, 200, rng);
    Flat flat;
    ASSERT_TRUE(flat.Initialize(4, REGION_MIN, REGION_MAX));
    flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
    // Apart from one NaN this box covers all of space, so an engine that took NaN for no limit
    // would return objects here. The next line does the same with the NaN in the high corner.
    EXPECT_TRUE(Query(flat, Float3{NOT_A_NUMBER, -INF, -INF}, Float3{INF, INF, INF}).empty());
    EXPECT_TRUE(Query(flat, Float3{-INF, -INF, -INF}, Float3{INF, INF, NOT_A_NUMBER}).empty());

    struct Case {
        const char* name;
        Float3 p, q;
    };
    const Float3 centre{300.0f, 500.0f, 300.0f};
    // In the last case both ends are finite, but their difference of 6e38 exceeds the largest
    // float, about 3.4e38, and becomes infinite. Checking the end points alone would let it
    // through.
    const Case CASES[] = {
        {"NaN start", {NOT_A_NUMBER, 500.0f, 300.0f}, centre},
        {"NaN end", centre, {300.0f, NOT_A_NUMBER, 300.0f}},
        {"infinite start", {-INF, 500.0f, 300.0f}, centre},
        {"infinite end", centre, {300.0f, 500.0f, INF}},
        {"length beyond a float", {-3e38f, 500.0f, 300.0f}, {3e38f, 500.0f, 300.0f}},
    };
    GOR::RayCastScratch scratch;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        EXPECT_EQ(flat.RayCast(c.p, c.q, scratch,
                               [&calls](Item*, float) {
                                   ++calls;
                                   return 1.0f;
                               }),
                  0u);
        EXPECT_EQ(calls, 0);
    }
}

// The filtered queries, with the query tree and without it: an object that
// accept refuses is no hit at all, so a closest-hit cast finds the nearest
// accepted object even behind refused ones.
TEST(FlatOctreeQueries, AcceptFiltersInsideTheWalk) {
    crt::Rand15 rng(27);
    // Refuses indices 0, 3, 6 and so on, 100 of the 300 objects.
    const auto accept = [](const Item* item) { return item->index % 3 != 0; };
    GOR::RayCastScratch scratch;
    for (const Placement placement : {Placement::INSIDE, Placement::ODD_VALUES, Placement::ONE_CELL}) {
        // One level from 1 to 6, where a box leaving the region is wrapped round to another cell,
        // and one deeper level, where it goes to the border.
        for (const std::uint32_t level : {3u, 8u}) {
            for (const bool prepared : {false, true}) {
                SCOPED_TRACE(testing::Message() << "placement " << static_cast<int>(placement) << ", level " << level
                                                << (prepared ? ", prepared" : ""));
                Scene scene = MakeScene(placement, level, 300, rng);
                Flat flat;
                ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
                flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
                if (prepared) flat.PrepareQueries();
                const std::vector<int> order = WalkOrder(flat);
                const WalkCells cells(flat, scene.items.size());
                for (int k = 0; k < 20; ++k) {
                    Float3 lo, hi;
                    // With k % 5 here and k % 4 for the segment, the 20 rounds use each box kind
                    // four times and each segment kind five times.
                    RandomQuery(rng, k % 5, scene, lo, hi);
                    std::vector<int> expected;
                    for (const int i : ExpectedQuery(scene, order, lo, hi)) {
                        if (accept(&scene.items[i])) expected.push_back(i);
                    }
                    std::vector<int> found;
                    const std::uint64_t calls = flat.QueryBox(lo, hi, accept, [&found](Item* item) {
                        found.push_back(item->index);
                        return true;
                    });
                    EXPECT_EQ(calls, found.size());
                    ExpectQueryOrder(found, expected, cells);

                    Float3 p, q;
                    RandomSegment(rng, k % 4, scene, p, q);
                    std::vector<Hit> nearest;
                    for (const Hit& h : ExpectedRay(scene, order, p, q)) {
                        if (!accept(&scene.items[h.index])) continue;
                        // The visitor returns t, which cuts the cast off at that hit but still
                        // admits others at the same fraction. Accepted entries at 0.2, 0.2 and 0.5
                        // thus give the first two. A hit at 0 leaves no length and ends the cast,
                        // so 0, 0 and 0.3 give just the first, in walk order.
                        if (!nearest.empty() && (h.fraction > nearest.front().fraction || h.fraction == 0.0f)) break;
                        nearest.push_back(h);
                    }
                    std::vector<Hit> hits;
                    const std::uint64_t rayCalls = flat.RayCast(p, q, scratch, accept, [&hits](Item* item, float t) {
                        hits.push_back(Hit{item->index, t});
                        return t;
                    });
                    EXPECT_EQ(rayCalls, hits.size());
                    ASSERT_EQ(hits, nearest);
                }
            }
        }
    }
}

// A small query in a scene of small boxes inside the region enters only the
// cells it reaches: every node entered is a cell whose extent, grown by a
// hundredth of a finest cell for rounding, meets the query box.
TEST(FlatOctreeQueries, BoxQueryEntersOnlyTheCellsItReaches) {
    crt::Rand15 rng(21);
    for (std::uint32_t level = 3; level <= Flat::MAX_LEVEL; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        // The boxes must lie inside the region: only then does a box's cell hold it, and the
        // cells' extents can bound what a query has to enter.
        Scene scene = MakeScene(Placement::INSIDE, level, 3000, rng);
        Flat flat;
        ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
        flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
        const auto& nodes = FlatOctreeProbe::Tree(flat).Nodes();
        for (int k = 0; k < 20; ++k) {
            const std::size_t near = static_cast<std::size_t>(rng.Next()) % scene.size();
            const Float3 lo = scene.min[near];
            const Float3 hi = scene.max[near];
            std::size_t reached = 0;
            for (const auto& node : nodes) {
                bool meets = true;
                for (int a = 0; a < 3; ++a) {
                    std::uint32_t coordinate = 0;
                    for (std::uint32_t bit = 0; bit < node.level; ++bit) {
                        // Collects every third bit of the node's Morton code, starting at bit a,
                        // into the cell coordinate on that axis. At level 2 the code 53 (binary
                        // 110101) gives x = 1, y = 2 and z = 3. The root has level 0, so its
                        // coordinate stays 0 and its cell is the whole region.
                        coordinate |= ((node.morton >> (3 * bit + a)) & 1u) << bit;
                    }
                    const float size = Extent(a) / static_cast<float>(1u << node.level);
                    const float slack = 0.01f * Extent(a) / static_cast<float>(1u << level);
                    const float cellLo = Low(a) + static_cast<float>(coordinate) * size - slack;
                    // Twice the slack, because cellLo has already been moved down by one. At level
                    // 2 with x = 1 the cell runs from 135 to 330 before the slack is added.
                    const float cellHi = cellLo + size + 2.0f * slack;
                    meets = meets && cellLo <= Axis(hi, a) && Axis(lo, a) <= cellHi;
                }
                reached += meets ? 1 : 0;
            }
            GOR::detail::QueryCounters counters;
            FlatOctreeProbe::CountedQuery(flat, lo, hi, counters);
            // An upper bound and not an equality, since the walk may leave out a cell that the
            // query meets. The query is itself a filed box, so at least one node must be entered.
            EXPECT_LE(counters.nodes, reached);
            EXPECT_GE(counters.nodes, 1u);
        }
    }
}

void QueryFromManyThreads(bool prepared) {
    crt::Rand15 rng(33);
    constexpr std::uint32_t LEVEL = 7;
    Scene scene = MakeScene(Placement::ACROSS_FACES, LEVEL, 4000, rng);
    Flat flat;
    ASSERT_TRUE(flat.Initialize(LEVEL, REGION_MIN, REGION_MAX));
    flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
    // Done before the threads start; from then on they share the engine and only query it.
    if (prepared) flat.PrepareQueries();
    constexpr int QUERIES = 200;
    std::vector<Float3> lo(QUERIES), hi(QUERIES), p(QUERIES), q(QUERIES);
    std::vector<std::vector<int>> found(QUERIES);
    std::vector<std::vector<Hit>> hits(QUERIES);
    GOR::RayCastScratch scratch;
    // The lone caller's answers are recorded first and serve as the reference for the threads.
    for (int k = 0; k < QUERIES; ++k) {
        RandomQuery(rng, k % 5, scene, lo[k], hi[k]);  // all of space among them, past the stack
        RandomSegment(rng, k % 4, scene, p[k], q[k]);
        found[k] = Query(flat, lo[k], hi[k]);
        hits[k] = Cast(flat, p[k], q[k], scratch);
    }

    constexpr int THREADS = 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is copied because the loop changes it while the thread runs; the rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            GOR::RayCastScratch own;
            for (int round = 0; round < 3; ++round) {
                for (int j = 0; j < QUERIES; ++j) {
                    // Each thread starts a quarter of the list further on, at 0, 50, 100 and 150,
                    // so that different queries overlap in time. For t = 3 and j = 60 this gives
                    // query 10.
                    const int k = (j + t * QUERIES / THREADS) % QUERIES;
                    std::vector<int> f;
                    flat.QueryBox(lo[k], hi[k], [&f](Item* item) {
                        f.push_back(item->index);
                        return true;
                    });
                    std::vector<Hit> h;
                    flat.RayCast(p[k], q[k], own, [&h](Item* item, float fraction) {
                        h.push_back(Hit{item->index, fraction});
                        return 1.0f;
                    });
                    // The threads only count differences in an atomic; the assertion is made once,
                    // on the calling thread, after the joins.
                    if (f != found[k] || !(h == hits[k])) ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Several threads query one filing at once, each with its own scratch, and
// each gets what a lone caller gets, with the query tree and without it (the
// tree's box queries that find many borrow their storage). Run under
// ThreadSanitizer too.
TEST(FlatOctreeQueries, ManyThreadsQueryOneFilingAtOnce) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        QueryFromManyThreads(prepared);
    }
}

}  // namespace
