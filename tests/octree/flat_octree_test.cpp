#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "octree/flat_octree.h"
#include "octree/space_manager.h"
#include "platform/runtime/runtime.h"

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

// Both ways of computing the cell index give BoxToCellIndex's bits, also for
// boxes outside the region and for NaN and infinite corners.
TEST(FlatOctree, CellIndexPathsGiveTheManagersIndex) {
    const Placement PLACEMENTS[] = {Placement::INSIDE, Placement::PARTLY_OUTSIDE, Placement::WHOLLY_OUTSIDE,
                                    Placement::ODD_VALUES, Placement::ON_BOUNDARIES};
    constexpr std::size_t COUNT = 403;  // not a multiple of 4: the scalar tail runs too
    for (std::uint32_t level = 1; level <= 6; ++level) {
        Manager manager;
        Flat flat;
        ASSERT_TRUE(manager.Initialize(level, REGION_MIN, REGION_MAX));
        ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
        crt::Rand15 rng(level);
        for (const Placement placement : PLACEMENTS) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", placement " << static_cast<int>(placement));
            Boxes boxes{std::vector<Float3>(COUNT), std::vector<Float3>(COUNT)};
            for (std::size_t i = 0; i < COUNT; ++i) Place(placement, level, rng, i, boxes);
            std::vector<std::uint32_t> portable(COUNT), sse2(COUNT);
            flat.CellIndices(boxes.min.data(), boxes.max.data(), COUNT, portable.data(), Flat::IndexPath::PORTABLE);
            flat.CellIndices(boxes.min.data(), boxes.max.data(), COUNT, sse2.data(), Flat::IndexPath::SSE2);
            for (std::size_t i = 0; i < COUNT; ++i) {
                const std::uint32_t expected = manager.BoxToCellIndex(boxes.min[i], boxes.max[i]);
                ASSERT_EQ(portable[i], expected) << "box " << i;
                ASSERT_EQ(sse2[i], expected) << "box " << i;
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
        Flat::SortPath expected;
    };
    const Step STEPS[] = {
        {"first filing", 0, false, Flat::SortPath::COUNTING},
        {"nothing moves", 0, false, Flat::SortPath::INSERTION},
        {"one in ten moves a little", 10, false, Flat::SortPath::INSERTION},
        {"everything moves anywhere", 1, true, Flat::SortPath::COUNTING},
        {"one in ten moves a little again", 10, false, Flat::SortPath::INSERTION},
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
        EXPECT_EQ(engines.flat().LastSort(), step.expected);
        engines.ExpectSamePairs();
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

// The flat engine sets up exactly where the manager does.
TEST(FlatOctree, RefusesWhatTheManagerRefuses) {
    struct Case {
        const char* name;
        std::uint32_t level;
        Float3 min, max;
    };
    const Case CASES[] = {
        {"the demo's region", 6, REGION_MIN, REGION_MAX},
        {"level 0", 0, REGION_MIN, REGION_MAX},
        {"level 7", 7, REGION_MIN, REGION_MAX},
        {"empty on y", 3, {0, 5, 0}, {1, 5, 1}},
        {"inverted on z", 3, {0, 0, 1}, {1, 1, 0}},
        {"NaN corner", 3, {0, 0, 0}, {1, NOT_A_NUMBER, 1}},
        {"infinite corner", 3, {-POSITIVE_INFINITY, 0, 0}, {1, 1, 1}},
        {"extent beyond float", 3, {-3e38f, 0, 0}, {3e38f, 1, 1}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Manager manager;
        Flat flat;
        EXPECT_EQ(flat.Initialize(c.level, c.min, c.max), manager.Initialize(c.level, c.min, c.max));
    }
}

}  // namespace
