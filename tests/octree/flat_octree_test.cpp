#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "octree/flat_octree.h"
#include "octree/reference/liner8_tree_manager.h"
#include "platform/runtime/runtime.h"
#include "tests/octree/backwards_scheduler.h"
#include "tests/octree/flat_octree_probe.h"

// The flat engine against the manager as the oracle: the manager files every
// object anew in ascending index each frame, as the demo does, and the flat
// engine must give the very same cells and the same pair list, entry by entry.

namespace {

struct Item {
    int index = 0;
};

using Node = GOR::OBJECT_FOR_TREE<Item>;
using Manager = GOR::CLiner8TreeManager<Item>;
using Flat = GOR::FlatOctree<Item>;
using Pairs = GOR::PairList<Item>;
using Probe = GOR::detail::FlatOctreeProbe;
using GOR::Float3;
using GOR::detail::IndexPath;
using GOR::detail::SortPath;

const Float3 REGION_MIN{-60.0f, -60.0f, -60.0f};
const Float3 REGION_MAX{720.0f, 1200.0f, 720.0f};
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float POSITIVE_INFINITY = std::numeric_limits<float>::infinity();

// Uniform in [0, 1] from the project's generator.
float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }

float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

// How a case places its boxes. Each draws a centre and a half size per box.
enum class Placement {
    INSIDE,          // small boxes well inside the region
    PARTLY_OUTSIDE,  // centres up to a fifth of the region beyond each face
    WHOLLY_OUTSIDE,  // centres up to three regions away on every side
    ODD_VALUES,      // mostly inside, with NaN and infinite coordinates mixed in
    ON_BOUNDARIES,   // corners exactly on finest-cell boundaries
    ONE_CELL,        // every box the same small box
};

struct Boxes {
    std::vector<Float3> min, max;
};

// Whether boxes a and b overlap, closed intervals, as the overlap mode tests.
bool BoxesOverlap(const Boxes& boxes, int a, int b) {
    const Float3 &amin = boxes.min[a], &amax = boxes.max[a], &bmin = boxes.min[b], &bmax = boxes.max[b];
    return amin.x <= bmax.x && bmin.x <= amax.x && amin.y <= bmax.y && bmin.y <= amax.y && amin.z <= bmax.z &&
           bmin.z <= amax.z;
}

// The candidates whose boxes overlap, in their order: what the overlap mode
// lists.
Pairs OverlappingOf(const Pairs& candidates, const Boxes& boxes) {
    Pairs overlapping;
    for (std::size_t k = 0; k < candidates.size(); k += 2) {
        if (BoxesOverlap(boxes, candidates[k]->index, candidates[k + 1]->index)) {
            overlapping.insert(overlapping.end(), {candidates[k], candidates[k + 1]});
        }
    }
    return overlapping;
}

float OddCoordinate(crt::Rand15& rng, float usual) {
    switch (rng.Next() % 8) {
        case 0:
            return NOT_A_NUMBER;
        case 1:
            return POSITIVE_INFINITY;
        case 2:
            return -POSITIVE_INFINITY;
        default:
            return usual;
    }
}

void Place(Placement placement, std::uint32_t level, crt::Rand15& rng, std::size_t i, Boxes& boxes) {
    const float extent[3] = {REGION_MAX.x - REGION_MIN.x, REGION_MAX.y - REGION_MIN.y, REGION_MAX.z - REGION_MIN.z};
    const float low[3] = {REGION_MIN.x, REGION_MIN.y, REGION_MIN.z};
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const float cell = extent[a] / static_cast<float>(1u << level);
        float centre = 0.0f;
        float half = Between(rng, 0.5f, 12.0f);
        switch (placement) {
            case Placement::INSIDE:
                centre = Between(rng, low[a] + 20.0f, low[a] + extent[a] - 20.0f);
                break;
            case Placement::PARTLY_OUTSIDE:
                centre = Between(rng, low[a] - 0.2f * extent[a], low[a] + 1.2f * extent[a]);
                half = Between(rng, 0.5f, 2.0f * cell);
                break;
            case Placement::WHOLLY_OUTSIDE:
                centre = Between(rng, low[a] - 3.0f * extent[a], low[a] + 4.0f * extent[a]);
                break;
            case Placement::ODD_VALUES:
                centre = Between(rng, low[a], low[a] + extent[a]);
                break;
            case Placement::ON_BOUNDARIES: {
                const float k = static_cast<float>(rng.Next() % (1u << level));
                lo[a] = low[a] + k * cell;
                hi[a] = lo[a] + static_cast<float>(1 + rng.Next() % 3) * cell;
                continue;
            }
            case Placement::ONE_CELL:
                centre = 100.0f;
                half = 1.0f;
                break;
        }
        lo[a] = centre - half;
        hi[a] = centre + half;
        if (placement == Placement::ODD_VALUES) {
            lo[a] = OddCoordinate(rng, lo[a]);
            hi[a] = OddCoordinate(rng, hi[a]);
        }
    }
    boxes.min[i] = Float3{lo[0], lo[1], lo[2]};
    boxes.max[i] = Float3{hi[0], hi[1], hi[2]};
}

// The same objects in the manager and in the flat engine.
class BothEngines {
public:
    BothEngines(std::uint32_t level, std::size_t count) : m_items(count), m_handles(count), m_objects(count) {
        EXPECT_TRUE(m_manager.Initialize(level, REGION_MIN, REGION_MAX));
        EXPECT_TRUE(m_flat.Initialize(level, REGION_MIN, REGION_MAX));
        for (std::size_t i = 0; i < count; ++i) {
            m_items[i].index = static_cast<int>(i);
            auto* node = new Node;
            node->m_object = &m_items[i];
            m_handles[i].Reset(node);
            m_objects[i] = &m_items[i];
        }
    }

    void File(const Boxes& boxes) {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            m_handles[i]->Unlink();
            m_manager.Register(boxes.min[i], boxes.max[i], m_handles[i]);
        }
        m_flat.File(boxes.min.data(), boxes.max.data(), m_objects.data(), static_cast<std::uint32_t>(m_items.size()));
    }

    // Both lists, the flat one through the collect and both visitors.
    void ExpectSamePairs() {
        Item stray;
        Pairs reference{&stray, &stray};  // stale entries must go
        Pairs collected = reference;
        const std::uint32_t referenceEntries = m_manager.CollectAllPairs(reference);
        const std::uint32_t collectedEntries = m_flat.CollectAllPairs(collected);
        EXPECT_EQ(collectedEntries, referenceEntries);
        EXPECT_EQ(collected, reference);

        Pairs visited;
        const std::uint32_t visitedPairs = m_flat.VisitPairs([&visited](Item* a, Item* b) {
            visited.push_back(a);
            visited.push_back(b);
        });
        EXPECT_EQ(visitedPairs, referenceEntries / 2);
        EXPECT_EQ(visited, reference);

        Pairs walked;
        const std::uint32_t walkedPairs = m_flat.VisitCells(
            [&walked](Item* const* cell, Item* const* cellEnd, Item* const* above, Item* const* aboveEnd) {
                for (Item* const* p = cell; p != cellEnd; ++p) {
                    for (Item* const* q = p + 1; q != cellEnd; ++q) walked.insert(walked.end(), {*p, *q});
                    for (Item* const* q = above; q != aboveEnd; ++q) walked.insert(walked.end(), {*p, *q});
                }
            });
        EXPECT_EQ(walkedPairs, referenceEntries / 2);
        EXPECT_EQ(walked, reference);
    }

    const Flat& flat() const { return m_flat; }
    const Manager& manager() const { return m_manager; }

private:
    std::vector<Item> m_items;
    std::vector<sp<Node>> m_handles;
    std::vector<Item*> m_objects;
    Manager m_manager;  // destroyed before the handles, as the owner must
    Flat m_flat;
};

// Random sets, then a few frames of small moves (last frame's order nearly
// holds) and a frame placed afresh (it does not).
TEST(FlatOctree, ListsTheManagersPairsInItsOrder) {
    struct Case {
        const char* name;
        Placement placement;
        std::size_t count;
    };
    const Case CASES[] = {
        {"inside", Placement::INSIDE, 300},
        {"partly outside", Placement::PARTLY_OUTSIDE, 300},
        {"wholly outside", Placement::WHOLLY_OUTSIDE, 200},
        {"NaN and infinite coordinates", Placement::ODD_VALUES, 200},
        {"on cell boundaries", Placement::ON_BOUNDARIES, 200},
        {"everything in one cell", Placement::ONE_CELL, 60},
        {"empty", Placement::INSIDE, 0},
        {"one object", Placement::INSIDE, 1},
    };
    for (const Case& c : CASES) {
        for (std::uint32_t level = 1; level <= 6; ++level) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
            crt::Rand15 rng(level * 7919u + static_cast<std::uint32_t>(c.count));
            BothEngines engines(level, c.count);
            Boxes boxes{std::vector<Float3>(c.count), std::vector<Float3>(c.count)};
            for (int frame = 0; frame < 6; ++frame) {
                SCOPED_TRACE(testing::Message() << "frame " << frame);
                for (std::size_t i = 0; i < c.count; ++i) {
                    if (frame == 0 || frame == 5) {
                        Place(c.placement, level, rng, i, boxes);
                    } else if (rng.Next() % 16 == 0) {
                        const float dx = Between(rng, -15.0f, 15.0f);
                        boxes.min[i].x += dx;
                        boxes.max[i].x += dx;
                    }
                }
                engines.File(boxes);
                engines.ExpectSamePairs();
            }
        }
    }
}

// Both ways of computing the cell index give the same bits, also for boxes
// outside the region and for NaN and infinite corners: BoxToCellIndex's at
// levels 1 to 6, and at the deeper levels each other's.
TEST(FlatOctree, CellIndexPathsGiveTheManagersIndex) {
    const Placement PLACEMENTS[] = {Placement::INSIDE, Placement::PARTLY_OUTSIDE, Placement::WHOLLY_OUTSIDE,
                                    Placement::ODD_VALUES, Placement::ON_BOUNDARIES};
    constexpr std::size_t COUNT = 403;  // not a multiple of 4: the scalar tail runs too
    for (std::uint32_t level = 1; level <= Flat::MAX_LEVEL; ++level) {
        Manager manager;
        Flat flat;
        const bool reference = level <= Manager::MAX_LEVEL;
        ASSERT_EQ(manager.Initialize(level, REGION_MIN, REGION_MAX), reference);
        ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
        crt::Rand15 rng(level);
        for (const Placement placement : PLACEMENTS) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", placement " << static_cast<int>(placement));
            Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
            for (std::size_t i = 0; i < COUNT; ++i) Place(placement, level, rng, i, boxes);
            std::vector<std::uint32_t> portable(COUNT), sse2(COUNT);
            Probe::CellIndices(flat, boxes.min.data(), boxes.max.data(), COUNT, portable.data(), IndexPath::PORTABLE);
            Probe::CellIndices(flat, boxes.min.data(), boxes.max.data(), COUNT, sse2.data(), IndexPath::SSE2);
            for (std::size_t i = 0; i < COUNT; ++i) {
                const std::uint32_t expected =
                    reference ? manager.BoxToCellIndex(boxes.min[i], boxes.max[i]) : portable[i];
                ASSERT_EQ(portable[i], expected) << "box " << i;
                ASSERT_EQ(sse2[i], expected) << "box " << i;
                if (!reference) {
                    ASSERT_NE(portable[i], Flat::NO_CELL) << "box " << i << ": every box has a cell";
                }
            }
        }
    }
}

// The sort takes last frame's order when few objects change cells and starts
// afresh when most do; the list is the manager's either way.
TEST(FlatOctree, SortFallsBackWhenMostObjectsChangeCells) {
    constexpr std::size_t COUNT = 400;
    BothEngines engines(6, COUNT);
    crt::Rand15 rng(99);
    Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
    for (std::size_t i = 0; i < COUNT; ++i) Place(Placement::INSIDE, 6, rng, i, boxes);

    struct Step {
        const char* name;
        int moveOneIn;  // each object moves with these odds
        bool anywhere;  // to a random place, or a cell or so along x
        SortPath expected;
    };
    const Step STEPS[] = {
        {"first filing", 0, false, SortPath::COUNTING},
        {"nothing moves", 0, false, SortPath::MERGE},
        {"one in ten moves a little", 10, false, SortPath::MERGE},
        {"everything moves anywhere", 1, true, SortPath::COUNTING},
        {"one in ten moves a little again", 10, false, SortPath::MERGE},
        {"one in fifty moves anywhere", 50, true, SortPath::MERGE},
        {"one in three moves anywhere", 3, true, SortPath::COUNTING},
    };
    for (const Step& step : STEPS) {
        SCOPED_TRACE(step.name);
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (step.moveOneIn == 0 || rng.Next() % step.moveOneIn != 0) continue;
            if (step.anywhere) {
                Place(Placement::INSIDE, 6, rng, i, boxes);
            } else {
                const float dx = Between(rng, -15.0f, 15.0f);
                boxes.min[i].x += dx;
                boxes.max[i].x += dx;
            }
        }
        engines.File(boxes);
        EXPECT_EQ(Probe::LastSort(engines.flat()), step.expected);
        engines.ExpectSamePairs();
    }
}

// Enough objects that the key pass packs each box with its object for the
// gather, which then reads them in cell order: the candidates are still the
// manager's, and the overlapping pairs those of them whose boxes overlap,
// filed afresh and then merged with last frame's order. Each box lies inside
// one finest cell, a cell or so from its neighbours, so that the candidates
// stay few and only some of them overlap.
TEST(FlatOctree, PackedBoxesListTheManagersPairsAndTheirOverlaps) {
    constexpr std::size_t COUNT = 40000;
    constexpr std::uint32_t LEVEL = 5;
    BothEngines engines(LEVEL, COUNT);
    crt::Rand15 rng(71);
    Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
    const float low[3] = {REGION_MIN.x, REGION_MIN.y, REGION_MIN.z};
    const float cell[3] = {(REGION_MAX.x - REGION_MIN.x) / 32.0f, (REGION_MAX.y - REGION_MIN.y) / 32.0f,
                           (REGION_MAX.z - REGION_MIN.z) / 32.0f};
    for (std::size_t i = 0; i < COUNT; ++i) {
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const float middle = low[a] + (static_cast<float>(rng.Next() % 32) + 0.5f) * cell[a];
            const float centre = middle + Between(rng, -0.2f, 0.2f) * cell[a];
            const float half = Between(rng, 0.05f, 0.25f) * cell[a];
            lo[a] = centre - half;
            hi[a] = centre + half;
        }
        boxes.min[i] = Float3{lo[0], lo[1], lo[2]};
        boxes.max[i] = Float3{hi[0], hi[1], hi[2]};
    }
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        if (frame > 0) {
            for (std::size_t i = 0; i < COUNT; ++i) {
                if (rng.Next() % 16 != 0) continue;
                // A cell along x, inward.
                const float dx = boxes.min[i].x < REGION_MIN.x + 16.0f * cell[0] ? cell[0] : -cell[0];
                boxes.min[i].x += dx;
                boxes.max[i].x += dx;
            }
        }
        engines.File(boxes);
        EXPECT_EQ(Probe::LastSort(engines.flat()), frame == 0 ? SortPath::COUNTING : SortPath::MERGE);
        Pairs reference, candidates;
        engines.manager().CollectAllPairs(reference);
        engines.flat().CollectAllPairs(candidates);
        EXPECT_EQ(candidates, reference);
        const Pairs filtered = OverlappingOf(candidates, boxes);
        Pairs overlapping;
        engines.flat().CollectOverlappingPairs(overlapping);
        EXPECT_FALSE(filtered.empty());
        EXPECT_LT(filtered.size(), candidates.size());
        EXPECT_EQ(overlapping, filtered);
    }
}

// A changing object count files afresh, and a frame with every box outside
// the tree lists nothing.
TEST(FlatOctree, FilesAnyCountAgain) {
    Flat flat;
    ASSERT_TRUE(flat.Initialize(6, REGION_MIN, REGION_MAX));
    std::vector<Item> items(3);
    Item* objects[3] = {&items[0], &items[1], &items[2]};
    const Float3 min[3] = {{95, 95, 95}, {96, 96, 96}, {-78, 95, 95}};
    const Float3 max[3] = {{105, 105, 105}, {104, 104, 104}, {-74, 97, 97}};
    Pairs pairs;

    flat.File(min, max, objects, 3);
    EXPECT_EQ(flat.CollectAllPairs(pairs), 2u);
    EXPECT_EQ(pairs, (Pairs{&items[1], &items[0]}));

    flat.File(min + 2, max + 2, objects + 2, 1);  // the one box outside the tree
    EXPECT_EQ(flat.CollectAllPairs(pairs), 0u);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(flat.PairCount(), 0u);
}

// The flat engine sets up exactly where the manager does at levels 1 to 6,
// and refuses the same regions at the levels the manager does not have.
TEST(FlatOctree, RefusesWhatTheManagerRefuses) {
    struct Case {
        const char* name;
        std::uint32_t level;
        Float3 min, max;
        bool accepted;
    };
    const Case CASES[] = {
        {"the demo's region", 6, REGION_MIN, REGION_MAX, true},
        {"level 0", 0, REGION_MIN, REGION_MAX, false},
        {"level 7", 7, REGION_MIN, REGION_MAX, true},
        {"level 10", 10, REGION_MIN, REGION_MAX, true},
        {"level 11", 11, REGION_MIN, REGION_MAX, false},
        {"empty on y", 3, {0, 5, 0}, {1, 5, 1}, false},
        {"inverted on z", 3, {0, 0, 1}, {1, 1, 0}, false},
        {"NaN corner", 3, {0, 0, 0}, {1, NOT_A_NUMBER, 1}, false},
        {"infinite corner", 3, {-POSITIVE_INFINITY, 0, 0}, {1, 1, 1}, false},
        {"extent beyond float", 3, {-3e38f, 0, 0}, {3e38f, 1, 1}, false},
        {"NaN corner at level 9", 9, {0, 0, 0}, {1, NOT_A_NUMBER, 1}, false},
        {"empty at level 10", 10, {0, 5, 0}, {1, 5, 1}, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Flat flat;
        EXPECT_EQ(flat.Initialize(c.level, c.min, c.max), c.accepted);
        if (c.level <= Manager::MAX_LEVEL) {
            Manager manager;
            EXPECT_EQ(manager.Initialize(c.level, c.min, c.max), c.accepted);
        }
    }
}

// The overlap mode's oracles: the candidate list filtered by the box test,
// entry by entry, and brute force over every pair. Every pair it lists
// overlaps, and every overlapping pair of two boxes that their cells hold is
// listed; a box that leaves the region may miss pairs, as its candidates do.
class OverlapOracle {
public:
    OverlapOracle(std::uint32_t level, std::size_t count) : m_level(level), m_items(count), m_objects(count) {
        EXPECT_TRUE(m_flat.Initialize(level, REGION_MIN, REGION_MAX));
        Float3 extent;
        EXPECT_TRUE(GOR::FinestCellOfRegion(level, REGION_MIN, REGION_MAX, extent, m_unit));
        for (std::size_t i = 0; i < count; ++i) {
            m_items[i].index = static_cast<int>(i);
            m_objects[i] = &m_items[i];
        }
    }

    void File(const Boxes& boxes) {
        m_boxes = boxes;
        m_flat.File(boxes.min.data(), boxes.max.data(), m_objects.data(), static_cast<std::uint32_t>(m_items.size()));
    }

    void ExpectFilteredCandidates() const {
        Pairs candidates;
        m_flat.CollectAllPairs(candidates);
        const Pairs filtered = OverlappingOf(candidates, m_boxes);
        Item stray;
        Pairs collected{&stray, &stray};  // stale entries must go
        EXPECT_EQ(m_flat.CollectOverlappingPairs(collected), filtered.size());
        EXPECT_EQ(collected, filtered);
        Pairs visited;
        const std::uint64_t pairs = m_flat.VisitOverlappingPairs([&visited](Item* a, Item* b) {
            visited.push_back(a);
            visited.push_back(b);
        });
        EXPECT_EQ(pairs, filtered.size() / 2);
        EXPECT_EQ(visited, filtered);

        std::set<std::pair<int, int>> listed;
        for (std::size_t k = 0; k < collected.size(); k += 2) {
            const int a = collected[k]->index, b = collected[k + 1]->index;
            listed.insert({std::min(a, b), std::max(a, b)});
        }
        EXPECT_EQ(listed.size(), collected.size() / 2) << "a pair listed twice";
        for (int a = 0; a < static_cast<int>(m_items.size()); ++a) {
            for (int b = a + 1; b < static_cast<int>(m_items.size()); ++b) {
                const bool isListed = listed.count({a, b}) != 0;
                if (isListed) {
                    EXPECT_TRUE(Overlap(a, b)) << "listed without overlapping: " << a << ", " << b;
                } else if (Overlap(a, b) && Held(a) && Held(b)) {
                    ADD_FAILURE() << "overlapping, held by their cells and not listed: " << a << ", " << b;
                }
            }
        }
    }

    const Flat& flat() const { return m_flat; }

private:
    bool Overlap(int a, int b) const { return BoxesOverlap(m_boxes, a, b); }
    // Whether both corners of box i fall in finest cells of the region, by
    // the engine's own single-precision arithmetic.
    bool Held(int i) const {
        const float cells = static_cast<float>(1u << m_level);
        const auto in = [cells](float p, float low, float unit) {
            const float q = (p - low) / unit;
            return q >= 0.0f && q < cells;
        };
        for (const Float3& p : {m_boxes.min[i], m_boxes.max[i]}) {
            if (!in(p.x, REGION_MIN.x, m_unit.x) || !in(p.y, REGION_MIN.y, m_unit.y) ||
                !in(p.z, REGION_MIN.z, m_unit.z)) {
                return false;
            }
        }
        return true;
    }

    std::uint32_t m_level;
    Float3 m_unit;
    std::vector<Item> m_items;
    std::vector<Item*> m_objects;
    Boxes m_boxes;
    Flat m_flat;
};

// Every placement at every level, a few frames of small moves and one placed
// afresh, as for the candidates.
TEST(FlatOctreeOverlap, ListsTheOverlappingCandidatesInTheirOrder) {
    struct Case {
        const char* name;
        Placement placement;
        std::size_t count;
    };
    const Case CASES[] = {
        {"inside", Placement::INSIDE, 300},
        {"partly outside", Placement::PARTLY_OUTSIDE, 300},
        {"wholly outside", Placement::WHOLLY_OUTSIDE, 200},
        {"NaN and infinite coordinates", Placement::ODD_VALUES, 200},
        {"on cell boundaries", Placement::ON_BOUNDARIES, 200},
        {"everything in one cell", Placement::ONE_CELL, 60},
        {"empty", Placement::INSIDE, 0},
        {"one object", Placement::INSIDE, 1},
    };
    for (const Case& c : CASES) {
        for (std::uint32_t level = 1; level <= Flat::MAX_LEVEL; ++level) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
            crt::Rand15 rng(level * 7919u + static_cast<std::uint32_t>(c.count));
            OverlapOracle oracle(level, c.count);
            Boxes boxes{std::vector<Float3>(c.count), std::vector<Float3>(c.count)};
            for (int frame = 0; frame < 4; ++frame) {
                SCOPED_TRACE(testing::Message() << "frame " << frame);
                for (std::size_t i = 0; i < c.count; ++i) {
                    if (frame == 0 || frame == 3) {
                        Place(c.placement, level, rng, i, boxes);
                    } else if (rng.Next() % 16 == 0) {
                        const float dx = Between(rng, -15.0f, 15.0f);
                        boxes.min[i].x += dx;
                        boxes.max[i].x += dx;
                    }
                }
                oracle.File(boxes);
                oracle.ExpectFilteredCandidates();
            }
        }
    }
}

// Boxes across each face of the region: a box that leaves it is filed in a
// cell that does not hold it (wrapped round at levels 1 to 6, at the border
// below), so a filter by the cells' own bounds would drop some of its
// overlapping candidates.
TEST(FlatOctreeOverlap, KeepsTheCandidatesOfBoxesAcrossEveryFace) {
    struct Face {
        const char* name;
        int axis;
        bool upper;
    };
    const Face FACES[] = {{"-x", 0, false}, {"+x", 0, true},  {"-y", 1, false},
                          {"+y", 1, true},  {"-z", 2, false}, {"+z", 2, true}};
    constexpr std::size_t COUNT = 240;
    const float low[3] = {REGION_MIN.x, REGION_MIN.y, REGION_MIN.z};
    const float high[3] = {REGION_MAX.x, REGION_MAX.y, REGION_MAX.z};
    for (const Face& face : FACES) {
        for (const std::uint32_t level : {2u, 4u, 6u, 7u, 10u}) {
            SCOPED_TRACE(testing::Message() << face.name << " face, level " << level);
            crt::Rand15 rng(level * 31u + static_cast<std::uint32_t>(face.axis) * 2u + (face.upper ? 1u : 0u));
            OverlapOracle oracle(level, COUNT);
            Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
            for (std::size_t i = 0; i < COUNT; ++i) {
                float lo[3], hi[3];
                for (int a = 0; a < 3; ++a) {
                    // Across the face on its axis, near a corner on the others
                    // so that the boxes crowd and overlap.
                    const float centre = a == face.axis ? (face.upper ? high[a] : low[a]) + Between(rng, -30.0f, 30.0f)
                                                        : low[a] + Between(rng, 0.0f, 120.0f);
                    const float half = Between(rng, 1.0f, 25.0f);
                    lo[a] = centre - half;
                    hi[a] = centre + half;
                }
                boxes.min[i] = Float3{lo[0], lo[1], lo[2]};
                boxes.max[i] = Float3{hi[0], hi[1], hi[2]};
            }
            oracle.File(boxes);
            oracle.ExpectFilteredCandidates();
        }
    }
}

// A category bit and a mask per index, as the world's proxies have.
std::uint32_t Category(const Item* i) { return 1u << (i->index % 3); }
std::uint32_t Mask(const Item* i) { return i->index % 5 == 0 ? 0x1u : 0x7u & ~(1u << (i->index % 4)); }
// The boxes of the filtered visit's test that reach z = infinity.
bool Infinite(int i) { return i % 23 == 11; }

// The filtered overlap visit against the unfiltered one with the rule
// applied, in its order, and against brute force over every pair of boxes;
// on one thread and, piece by piece, on several. The boxes crowd a corner of
// the region, so that its cells hold many and are swept, with a few NaN
// coordinates on the swept axes and infinite ones on z, which no sweep can
// bin; the unfiltered list is held to the filtered candidates in their order.
TEST(FlatOctreeOverlap, FilteredVisitListsTheAcceptedOverlapsInTheirOrder) {
    constexpr std::size_t COUNT = 600;
    using Rule = bool (*)(const Item*, const Item*);
    struct Case {
        const char* name;
        Rule accept;
        bool symmetric;
    };
    const Case CASES[] = {
        {"every pair", [](const Item*, const Item*) { return true; }, true},
        {"no pair", [](const Item*, const Item*) { return false; }, true},
        {"category and mask",
         [](const Item* a, const Item* b) { return (Category(a) & Mask(b)) != 0 && (Category(b) & Mask(a)) != 0; },
         true},
        // Depends on which object comes first: accept sees visit's order.
        {"first object even", [](const Item* a, const Item*) { return a->index % 2 == 0; }, false},
    };
    for (const std::uint32_t level : {1u, 4u, 7u, 10u}) {
        crt::Rand15 rng(level * 131u);
        Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
        for (std::size_t i = 0; i < COUNT; ++i) {
            float lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                const float centre = Between(rng, 20.0f, 220.0f);
                const float half = Between(rng, 2.0f, 15.0f);
                lo[a] = centre - half;
                hi[a] = centre + half;
            }
            if (i % 17 == 5) lo[0] = NOT_A_NUMBER;
            if (i % 19 == 7) hi[1] = NOT_A_NUMBER;
            if (Infinite(static_cast<int>(i))) hi[2] = POSITIVE_INFINITY;
            boxes.min[i] = Float3{lo[0], lo[1], lo[2]};
            boxes.max[i] = Float3{hi[0], hi[1], hi[2]};
        }
        OverlapOracle oracle(level, COUNT);
        oracle.File(boxes);
        oracle.ExpectFilteredCandidates();
        const Flat& flat = oracle.flat();
        Pairs all;
        flat.VisitOverlappingPairs([&all](Item* a, Item* b) { all.insert(all.end(), {a, b}); });
        const auto overlap = [&boxes](int a, int b) {
            const Float3 &amin = boxes.min[a], &amax = boxes.max[a], &bmin = boxes.min[b], &bmax = boxes.max[b];
            return amin.x <= bmax.x && bmin.x <= amax.x && amin.y <= bmax.y && bmin.y <= amax.y && amin.z <= bmax.z &&
                   bmin.z <= amax.z;
        };
        for (const Case& c : CASES) {
            Pairs expected;
            for (std::size_t e = 0; e < all.size(); e += 2) {
                if (c.accept(all[e], all[e + 1])) expected.insert(expected.end(), {all[e], all[e + 1]});
            }
            if (c.symmetric) {
                std::set<std::pair<int, int>> listed;
                for (std::size_t e = 0; e < expected.size(); e += 2) {
                    listed.insert(std::minmax(expected[e]->index, expected[e + 1]->index));
                }
                // At levels 1 to 6 an infinite coordinate wraps, and its box
                // may miss pairs; it is never listed with a box it misses.
                const auto sure = [level](int i) { return level > 6 || !Infinite(i); };
                Item a, b;
                for (a.index = 0; a.index < static_cast<int>(COUNT); ++a.index) {
                    for (b.index = a.index + 1; b.index < static_cast<int>(COUNT); ++b.index) {
                        const bool expect = overlap(a.index, b.index) && c.accept(&a, &b);
                        const bool isListed = listed.count({a.index, b.index}) != 0;
                        if (expect != isListed && (isListed || (sure(a.index) && sure(b.index)))) {
                            ADD_FAILURE() << c.name << ", level " << level << ": " << a.index << ", " << b.index
                                          << (isListed ? " listed" : " not listed");
                        }
                    }
                }
            }
            for (const std::uint32_t workers : {1u, 3u, 8u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", level " << level << ", " << workers << " workers");
                BackwardsScheduler backwards{workers};
                const GOR::TaskInterface tasks = backwards.Interface();
                std::vector<Pairs> pieces(flat.Pieces(tasks));
                std::uint64_t asked = 0;
                const std::uint64_t visited = flat.VisitOverlappingPairs(
                    tasks,
                    [&](const Item* a, const Item* b) {
                        ++asked;
                        EXPECT_TRUE(overlap(a->index, b->index));
                        return c.accept(a, b);
                    },
                    [&pieces](std::uint32_t k, Item* a, Item* b) {
                        pieces[k].insert(pieces[k].end(), {a, b});
                    });
                Pairs listed;
                for (const Pairs& piece : pieces) listed.insert(listed.end(), piece.begin(), piece.end());
                EXPECT_EQ(listed, expected);
                EXPECT_EQ(visited, expected.size() / 2);
                EXPECT_EQ(asked, all.size() / 2);
            }
        }
    }
}

// A visitor that starts another walk of the same engine: both walks list
// what they list alone.
TEST(FlatOctree, WalksStartedFromInsideAVisitorListTheirOwnPairs) {
    constexpr std::size_t COUNT = 300;
    for (const std::uint32_t level : {3u, 6u, 9u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        OverlapOracle oracle(level, COUNT);
        crt::Rand15 rng(level);
        Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
        for (std::size_t i = 0; i < COUNT; ++i) {
            // Crowded in a corner of the region, so that many overlap.
            const Float3 c{Between(rng, 0.0f, 200.0f), Between(rng, 0.0f, 200.0f), Between(rng, 0.0f, 200.0f)};
            const float half = Between(rng, 2.0f, 20.0f);
            boxes.min[i] = Float3{c.x - half, c.y - half, c.z - half};
            boxes.max[i] = Float3{c.x + half, c.y + half, c.z + half};
        }
        oracle.File(boxes);
        const Flat& flat = oracle.flat();
        Pairs candidates, overlapping;
        flat.CollectAllPairs(candidates);
        flat.CollectOverlappingPairs(overlapping);
        ASSERT_GT(overlapping.size(), 20u);

        // Every 7th pair of the outer walk starts an inner one.
        std::size_t seen = 0;
        Pairs outer, inner;
        flat.VisitPairs([&](Item* a, Item* b) {
            outer.insert(outer.end(), {a, b});
            if (seen++ % 7 == 0) {
                EXPECT_EQ(flat.CollectAllPairs(inner), candidates.size());
                EXPECT_EQ(inner, candidates);
            }
        });
        EXPECT_EQ(outer, candidates);

        seen = 0;
        outer.clear();
        flat.VisitOverlappingPairs([&](Item* a, Item* b) {
            outer.insert(outer.end(), {a, b});
            if (seen++ % 7 == 0) {
                EXPECT_EQ(flat.CollectOverlappingPairs(inner), overlapping.size());
                EXPECT_EQ(inner, overlapping);
                Pairs innerCandidates;
                flat.VisitCells(
                    [&](Item* const* cell, Item* const* cellEnd, Item* const* above, Item* const* aboveEnd) {
                        for (Item* const* p = cell; p != cellEnd; ++p) {
                            for (Item* const* q = p + 1; q != cellEnd; ++q)
                                innerCandidates.insert(innerCandidates.end(), {*p, *q});
                            for (Item* const* q = above; q != aboveEnd; ++q)
                                innerCandidates.insert(innerCandidates.end(), {*p, *q});
                        }
                    });
                EXPECT_EQ(innerCandidates, candidates);
            }
        });
        EXPECT_EQ(outer, overlapping);
    }
}

// 92 683 boxes in one cell make 4 295 022 903 candidate pairs, more than
// 32 bits count. The counts are the true ones (the cell walk visits one cell
// and costs nothing per pair).
TEST(FlatOctree, CountsMoreThanTwoToTheThirtyTwoCandidates) {
    constexpr std::uint32_t COUNT = 92683;
    constexpr std::uint64_t PAIRS = static_cast<std::uint64_t>(COUNT) * (COUNT - 1) / 2;
    static_assert(PAIRS > 0xFFFFFFFFull, "the case must pass 2^32");
    std::vector<Item> items(COUNT);
    std::vector<Item*> objects(COUNT);
    for (std::uint32_t i = 0; i < COUNT; ++i) objects[i] = &items[i];
    const std::vector<Float3> min(COUNT, Float3{100, 100, 100});
    const std::vector<Float3> max(COUNT, Float3{101, 101, 101});
    Flat flat;
    ASSERT_TRUE(flat.Initialize(6, REGION_MIN, REGION_MAX));
    flat.File(min.data(), max.data(), objects.data(), COUNT);
    EXPECT_EQ(flat.PairCount(), PAIRS);
    std::uint64_t cells = 0;
    EXPECT_EQ(flat.VisitCells([&cells](Item* const*, Item* const*, Item* const*, Item* const*) { ++cells; }), PAIRS);
    EXPECT_EQ(cells, 1u);
}

// Filing before a successful Initialize files nothing (and stops a debug
// build), also after a refused Initialize.
TEST(FlatOctree, FilesNothingBeforeASuccessfulInitialize) {
    Item items[2];
    Item* objects[2] = {&items[0], &items[1]};
    const Float3 min[2] = {{1, 1, 1}, {1, 1, 1}};
    const Float3 max[2] = {{2, 2, 2}, {2, 2, 2}};
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "after a refused Initialize" : "never initialised");
        Flat flat;
        if (refused) {
            EXPECT_FALSE(flat.Initialize(0, REGION_MIN, REGION_MAX));
        }
        EXPECT_DEBUG_DEATH(flat.File(min, max, objects, 2), "needs a successful Initialize");
        Pairs pairs;
        EXPECT_EQ(flat.CollectAllPairs(pairs), 0u);
        EXPECT_EQ(flat.CollectOverlappingPairs(pairs), 0u);
        EXPECT_EQ(flat.PairCount(), 0u);
    }
}

// FitsRegion says which boxes keep every pair: at levels 1 to 6 those whose
// corner quotients, rounded as the filing rounds them, lie above -1 and below
// 2^level. A box ending a little below the region's maximum can round up to
// the next cell and wrap; then it loses its overlapping pair.
TEST(FlatOctree, FitsRegionTellsWhichBoxesKeepTheirPairs) {
    const Float3 low{-100.0f, -100.0f, -100.0f};
    const Float3 high{1000.0f, 1000.0f, 1000.0f};  // cells of 1100 / 64 = 17.1875 at level 6
    struct Case {
        const char* name;
        float minX, maxX;
        std::uint32_t level;
        bool fits;
    };
    const Case CASES[] = {
        {"inside", 0.0f, 10.0f, 6, true},
        {"on the region's minimum", -100.0f, -90.0f, 6, true},
        {"less than a cell below the minimum", -117.0f, -90.0f, 6, true},
        {"more than a cell below the minimum", -117.2f, -90.0f, 6, false},
        {"ending just below the maximum", 990.0f, 999.9f, 6, true},
        {"ending where the quotient rounds to 64", 990.0f, 999.99994f, 6, false},
        {"on the maximum", 990.0f, 1000.0f, 6, false},
        {"NaN", 0.0f, NOT_A_NUMBER, 6, false},
        {"on the maximum, level 1", 990.0f, 1000.0f, 1, false},
        {"rounding up at level 7", 990.0f, 999.99994f, 7, true},
        {"far outside at level 10", 1e30f, 2e30f, 10, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Flat flat;
        ASSERT_TRUE(flat.Initialize(c.level, low, high));
        EXPECT_EQ(flat.FitsRegion(Float3{c.minX, 10.0f, 10.0f}, Float3{c.maxX, 20.0f, 20.0f}), c.fits);
    }

    // The rounded box and a box inside that it overlaps: the pair is lost.
    Item items[2] = {{0}, {1}};
    Item* objects[2] = {&items[0], &items[1]};
    const Float3 min[2] = {{990.0f, 10.0f, 10.0f}, {999.0f, 10.0f, 10.0f}};
    const Float3 max[2] = {{999.99994f, 20.0f, 20.0f}, {999.5f, 20.0f, 20.0f}};
    Flat flat;
    ASSERT_TRUE(flat.Initialize(6, low, high));
    ASSERT_FALSE(flat.FitsRegion(min[0], max[0]));
    ASSERT_TRUE(flat.FitsRegion(min[1], max[1]));
    flat.File(min, max, objects, 2);
    Pairs pairs;
    EXPECT_EQ(flat.CollectOverlappingPairs(pairs), 0u);
}

// Against brute force: every overlapping pair of boxes that both fit the
// region is a candidate, at every level, with boxes scattered across every
// face and corner of the region.
TEST(FlatOctree, BoxesThatFitTheRegionKeepEveryOverlappingPair) {
    constexpr std::size_t COUNT = 400;
    for (std::uint32_t level = 1; level <= Flat::MAX_LEVEL; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        crt::Rand15 rng(level * 131u);
        Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
        for (std::size_t i = 0; i < COUNT; ++i) Place(Placement::PARTLY_OUTSIDE, level, rng, i, boxes);
        std::vector<Item> items(COUNT);
        std::vector<Item*> objects(COUNT);
        for (std::size_t i = 0; i < COUNT; ++i) {
            items[i].index = static_cast<int>(i);
            objects[i] = &items[i];
        }
        Flat flat;
        ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
        flat.File(boxes.min.data(), boxes.max.data(), objects.data(), static_cast<std::uint32_t>(COUNT));
        std::set<std::pair<int, int>> candidates;
        flat.VisitPairs([&candidates](Item* a, Item* b) { candidates.insert(std::minmax(a->index, b->index)); });
        std::size_t fitting = 0;
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (!flat.FitsRegion(boxes.min[i], boxes.max[i])) continue;
            ++fitting;
            for (std::size_t j = i + 1; j < COUNT; ++j) {
                const Float3 &a0 = boxes.min[i], &a1 = boxes.max[i], &b0 = boxes.min[j], &b1 = boxes.max[j];
                const bool overlap =
                    a0.x <= b1.x && b0.x <= a1.x && a0.y <= b1.y && b0.y <= a1.y && a0.z <= b1.z && b0.z <= a1.z;
                if (overlap && flat.FitsRegion(b0, b1)) {
                    EXPECT_EQ(candidates.count({static_cast<int>(i), static_cast<int>(j)}), 1u)
                        << "boxes " << i << " and " << j;
                }
            }
        }
        // The scene reaches beyond the region, so at levels 1 to 6 some boxes
        // do not fit; at 7 to 10 all do.
        if (level <= 6) {
            EXPECT_LT(fitting, COUNT);
        } else {
            EXPECT_EQ(fitting, COUNT);
        }
    }
}

}  // namespace
