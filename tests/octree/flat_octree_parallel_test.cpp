#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "octree/flat_octree.h"
#include "octree/task_system.h"
#include "octree/thread_pool.h"
#include "platform/runtime/runtime.h"
#include "tests/octree/backwards_scheduler.h"
#include "tests/octree/flat_octree_probe.h"

// The flat engine on several workers against the same engine on one: the
// filing and both lists must be the single-threaded ones entry for entry,
// whatever the number of workers and whatever order a scheduler runs the
// pieces in. Run under ThreadSanitizer too.

namespace {

using GOR::Float3;

struct Item {
    int index = 0;
};

using Flat = GOR::FlatOctree<Item>;
using Pairs = GOR::PairList<Item>;

const Float3 REGION_MIN{-60.0f, -60.0f, -60.0f};
const Float3 REGION_MAX{720.0f, 1200.0f, 720.0f};
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }
float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

// CROWDED_ROOT: most boxes straddle one of the region's centre planes, so
// that the root holds a large share of them.
enum class Placement { INSIDE, ACROSS_FACES, WHOLLY_OUTSIDE, ODD_VALUES, CROWDED_ROOT };

struct Scene {
    std::vector<Float3> min, max;
    std::vector<Item> items;
    std::vector<Item*> objects;

    Scene(Placement placement, std::uint32_t level, std::size_t n, crt::Rand15& rng)
        : min(n), max(n), items(n), objects(n) {
        const float low[3] = {REGION_MIN.x, REGION_MIN.y, REGION_MIN.z};
        const float extent[3] = {REGION_MAX.x - REGION_MIN.x, REGION_MAX.y - REGION_MIN.y, REGION_MAX.z - REGION_MIN.z};
        for (std::size_t i = 0; i < n; ++i) {
            items[i].index = static_cast<int>(i);
            objects[i] = &items[i];
            float lo[3], hi[3];
            const int face = rng.Next() % 6;
            for (int a = 0; a < 3; ++a) {
                const float cell = extent[a] / static_cast<float>(1u << level);
                float half = std::min(Between(rng, 0.1f, 2.0f) * cell, 0.02f * extent[a]);
                float centre = Between(rng, low[a], low[a] + extent[a]);
                if (placement == Placement::CROWDED_ROOT && face / 2 == a && i % 3 == 0) {
                    centre = low[a] + 0.5f * extent[a] + Between(rng, -0.5f, 0.5f) * half;
                } else if (placement == Placement::ACROSS_FACES && face / 2 == a) {
                    centre = (face % 2 == 0 ? low[a] : low[a] + extent[a]) + Between(rng, -0.05f, 0.05f) * extent[a];
                } else if (placement == Placement::WHOLLY_OUTSIDE) {
                    centre = Between(rng, low[a] - 3.0f * extent[a], low[a] + 4.0f * extent[a]);
                }
                lo[a] = centre - half;
                hi[a] = centre + half;
                if (placement == Placement::ODD_VALUES && rng.Next() % 20 == 0) {
                    const float odd[3] = {NOT_A_NUMBER, INF, -INF};
                    (rng.Next() % 2 == 0 ? lo : hi)[a] = odd[rng.Next() % 3];
                }
            }
            min[i] = Float3{lo[0], lo[1], lo[2]};
            max[i] = Float3{hi[0], hi[1], hi[2]};
        }
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(items.size()); }

    // Small moves, so that most objects keep their cells.
    void Nudge(crt::Rand15& rng, float step) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Float3 d{Between(rng, -step, step), Between(rng, -step, step), Between(rng, -step, step)};
            min[i] = Float3{min[i].x + d.x, min[i].y + d.y, min[i].z + d.z};
            max[i] = Float3{max[i].x + d.x, max[i].y + d.y, max[i].z + d.z};
        }
    }
};

struct Lists {
    Pairs candidates, overlapping, queried;
};

Lists ListsOf(const Flat& flat, const GOR::TaskInterface* tasks, const Scene& scene) {
    Lists lists;
    Item stray;
    lists.candidates = lists.overlapping = Pairs{&stray, &stray, &stray};  // stale entries must go
    const std::uint64_t candidates =
        tasks != nullptr ? flat.CollectAllPairs(lists.candidates, *tasks) : flat.CollectAllPairs(lists.candidates);
    const std::uint64_t overlapping = tasks != nullptr ? flat.CollectOverlappingPairs(lists.overlapping, *tasks)
                                                       : flat.CollectOverlappingPairs(lists.overlapping);
    EXPECT_EQ(candidates, lists.candidates.size());
    EXPECT_EQ(overlapping, lists.overlapping.size());
    for (std::size_t i = 0; i < scene.items.size(); i += 97) {
        flat.QueryBox(scene.min[i], scene.max[i], [&lists](Item* item) {
            lists.queried.push_back(item);
            return true;
        });
    }
    return lists;
}

void ExpectSame(const Lists& a, const Lists& b) {
    EXPECT_EQ(a.candidates.size(), b.candidates.size());
    EXPECT_TRUE(a.candidates == b.candidates);
    EXPECT_EQ(a.overlapping.size(), b.overlapping.size());
    EXPECT_TRUE(a.overlapping == b.overlapping);
    EXPECT_TRUE(a.queried == b.queried);
}

TEST(FlatOctreeParallel, GivesTheSingleThreadedFilingAndListsEntryForEntry) {
    struct Case {
        const char* name;
        Placement placement;
        std::uint32_t level;
    };
    const Case CASES[] = {
        {"inside, level 3", Placement::INSIDE, 3},
        {"inside, level 6", Placement::INSIDE, 6},
        {"inside, level 10", Placement::INSIDE, 10},
        {"across every face, level 5", Placement::ACROSS_FACES, 5},
        {"across every face, level 8", Placement::ACROSS_FACES, 8},
        {"wholly outside, level 4", Placement::WHOLLY_OUTSIDE, 4},
        {"wholly outside, level 7", Placement::WHOLLY_OUTSIDE, 7},
        {"NaN and infinite coordinates, level 6", Placement::ODD_VALUES, 6},
        {"a crowded root, level 4", Placement::CROWDED_ROOT, 4},
        {"a crowded root, level 9", Placement::CROWDED_ROOT, 9},
    };
    const std::uint32_t WORKERS[] = {1, 2, 3, 8};
    crt::Rand15 rng(17);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Scene scene(c.placement, c.level, 2500, rng);
        Flat lone;
        ASSERT_TRUE(lone.Initialize(c.level, REGION_MIN, REGION_MAX));
        std::vector<Flat> engines(2 * std::size(WORKERS));
        for (Flat& flat : engines) ASSERT_TRUE(flat.Initialize(c.level, REGION_MIN, REGION_MAX));
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            lone.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
            const Lists expected = ListsOf(lone, nullptr, scene);
            for (std::size_t w = 0; w < std::size(WORKERS); ++w) {
                SCOPED_TRACE(testing::Message() << WORKERS[w] << " workers");
                GOR::ThreadPool pool(WORKERS[w]);
                BackwardsScheduler backwards{WORKERS[w]};
                const GOR::TaskInterface interfaces[2] = {pool.Interface(), backwards.Interface()};
                for (int s = 0; s < 2; ++s) {
                    SCOPED_TRACE(s == 0 ? "thread pool" : "backwards");
                    Flat& flat = engines[2 * w + s];
                    flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size(), interfaces[s]);
                    ExpectSame(ListsOf(flat, &interfaces[s], scene), expected);
                    // Before the large move, a crowded root's pairs are
                    // shared between pieces.
                    const std::uint32_t pieces = flat.Pieces(interfaces[s]);
                    if (c.placement == Placement::CROWDED_ROOT && frame < 2 && pieces > 1) {
                        using GOR::detail::WalkCost;
                        EXPECT_GT(GOR::detail::FlatOctreeProbe::RootRowPieces(flat, pieces, WalkCost::CANDIDATES), 1u);
                        EXPECT_GT(GOR::detail::FlatOctreeProbe::RootRowPieces(flat, pieces, WalkCost::OVERLAPS), 1u);
                    }
                    // The filing itself is the lone one: the single-threaded
                    // walks over it agree too.
                    ExpectSame(ListsOf(flat, nullptr, scene), expected);
                }
            }
            scene.Nudge(rng, frame == 1 ? 200.0f : 0.5f);
        }
    }
}

// The filing in pieces, sorted afresh and merged with last frame's order, on
// enough objects that every worker count files in pieces: with the gather
// reading the caller's arrays, and with enough objects that it reads them
// packed.
TEST(FlatOctreeParallel, FilingInPiecesGivesTheLoneFiling) {
    const std::uint32_t WORKERS[] = {2, 3, 8};
    crt::Rand15 rng(43);
    for (const std::uint32_t COUNT : {10000u, 40000u}) {
        const std::uint32_t level = 9;
        SCOPED_TRACE(testing::Message() << COUNT << " objects");
        Scene scene(Placement::INSIDE, level, COUNT, rng);
        Flat lone;
        ASSERT_TRUE(lone.Initialize(level, REGION_MIN, REGION_MAX));
        std::vector<Flat> engines(2 * std::size(WORKERS));
        for (Flat& flat : engines) ASSERT_TRUE(flat.Initialize(level, REGION_MIN, REGION_MAX));
        // Afresh, merged, afresh again after a large move, merged.
        const float STEPS[] = {0.5f, 200.0f, 0.5f};
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            lone.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
            const Lists expected = ListsOf(lone, nullptr, scene);
            const GOR::detail::SortPath path = GOR::detail::FlatOctreeProbe::LastSort(lone);
            EXPECT_EQ(path, frame % 2 == 0 ? GOR::detail::SortPath::COUNTING : GOR::detail::SortPath::MERGE);
            for (std::size_t w = 0; w < std::size(WORKERS); ++w) {
                SCOPED_TRACE(testing::Message() << WORKERS[w] << " workers");
                GOR::ThreadPool pool(WORKERS[w]);
                BackwardsScheduler backwards{WORKERS[w]};
                const GOR::TaskInterface interfaces[2] = {pool.Interface(), backwards.Interface()};
                for (int s = 0; s < 2; ++s) {
                    SCOPED_TRACE(s == 0 ? "thread pool" : "backwards");
                    Flat& flat = engines[2 * w + s];
                    if (interfaces[s].workerCount == WORKERS[w]) {
                        EXPECT_GT(GOR::detail::FlatOctreeProbe::FilingPieces(flat, interfaces[s], COUNT), 1u);
                    }
                    flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size(), interfaces[s]);
                    EXPECT_EQ(GOR::detail::FlatOctreeProbe::LastSort(flat), path);
                    ExpectSame(ListsOf(flat, &interfaces[s], scene), expected);
                }
            }
            if (frame < 3) scene.Nudge(rng, STEPS[frame]);
        }
    }
}

// A frame filed on several workers, the next on one: the single-threaded
// filing goes on from the order the parallel one left.
TEST(FlatOctreeParallel, SingleThreadedFilingFollowsAParallelOne) {
    crt::Rand15 rng(23);
    Scene scene(Placement::INSIDE, 6, 3000, rng);
    Flat lone, mixed;
    ASSERT_TRUE(lone.Initialize(6, REGION_MIN, REGION_MAX));
    ASSERT_TRUE(mixed.Initialize(6, REGION_MIN, REGION_MAX));
    GOR::ThreadPool pool(4);
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        lone.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
        if (frame % 2 == 0) {
            mixed.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size(), pool.Interface());
        } else {
            mixed.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
        }
        ExpectSame(ListsOf(mixed, nullptr, scene), ListsOf(lone, nullptr, scene));
        scene.Nudge(rng, 0.5f);
    }
}

// Const calls are safe from several threads at once, as in the standard
// library: threads walk, collect (one of them on a pool of its own) and query
// one filing at the same moment, right after it is filed, and each gets what
// a lone caller gets. Run under ThreadSanitizer too.
TEST(FlatOctreeParallel, ConstCallsRunAtOnceOnOneFiling) {
    crt::Rand15 rng(29);
    Scene scene(Placement::ACROSS_FACES, 6, 3000, rng);
    Flat flat;
    ASSERT_TRUE(flat.Initialize(6, REGION_MIN, REGION_MAX));
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
        constexpr int THREADS = 4;
        constexpr int ROUNDS = 3;
        std::vector<Lists> got(THREADS * ROUNDS);
        std::vector<std::uint64_t> visited(THREADS * ROUNDS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                GOR::ThreadPool pool(3);
                const GOR::TaskInterface tasks = pool.Interface();
                for (int round = 0; round < ROUNDS; ++round) {
                    got[t * ROUNDS + round] = ListsOf(flat, t == 0 ? &tasks : nullptr, scene);
                    visited[t * ROUNDS + round] = flat.VisitOverlappingPairs([](Item*, Item*) {});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        const Lists expected = ListsOf(flat, nullptr, scene);
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "thread " << k / ROUNDS << ", round " << k % ROUNDS);
            ExpectSame(got[k], expected);
            EXPECT_EQ(2 * visited[k], expected.overlapping.size());
        }
        scene.Nudge(rng, frame == 0 ? 200.0f : 0.5f);
    }
}

// A moved engine keeps its filing: the engine holds only storage.
TEST(FlatOctreeParallel, AMovedEngineListsWhatItFiled) {
    crt::Rand15 rng(31);
    Scene scene(Placement::INSIDE, 7, 1500, rng);
    Flat flat;
    ASSERT_TRUE(flat.Initialize(7, REGION_MIN, REGION_MAX));
    flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
    const Lists expected = ListsOf(flat, nullptr, scene);
    Flat moved(std::move(flat));
    ExpectSame(ListsOf(moved, nullptr, scene), expected);
    Flat assigned;
    assigned = std::move(moved);
    ExpectSame(ListsOf(assigned, nullptr, scene), expected);
}

// A scheduler may claim any number of workers: the pieces are bounded by the
// input too, so a count near 2^32, where four pieces a worker would wrap in
// 32 bits, files and lists what one worker does, in storage that follows
// the input.
TEST(FlatOctreeParallel, AHugeWorkerCountCutsThePiecesByTheInput) {
    crt::Rand15 rng(37);
    Scene scene(Placement::INSIDE, 6, 3000, rng);
    Flat lone;
    ASSERT_TRUE(lone.Initialize(6, REGION_MIN, REGION_MAX));
    lone.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
    const Lists expected = ListsOf(lone, nullptr, scene);
    for (const std::uint32_t workers : {1u << 30, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        BackwardsScheduler backwards{workers};
        const GOR::TaskInterface tasks = backwards.Interface();
        Flat flat;
        ASSERT_TRUE(flat.Initialize(6, REGION_MIN, REGION_MAX));
        flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size(), tasks);
        EXPECT_EQ(flat.PairCount(), lone.PairCount());
        ExpectSame(ListsOf(flat, &tasks, scene), expected);
    }
}

// The visits on several threads: each piece's pairs, gathered in storage of
// the piece's own (no lock) and put together in piece order, are the
// single-threaded lists; also where a crowded root's own pairs are shared
// between pieces by rows.
TEST(FlatOctreeParallel, PieceVisitsPutTogetherAreTheLists) {
    crt::Rand15 rng(41);
    // 9000 boxes: enough that the walk holds its pairs back to ask for
    // their objects ahead, which must not move a pair to another piece.
    for (const auto& [placement, count] :
         {std::pair{Placement::ACROSS_FACES, 3000}, {Placement::CROWDED_ROOT, 3000}, {Placement::ACROSS_FACES, 9000}}) {
        SCOPED_TRACE(placement == Placement::CROWDED_ROOT ? "a crowded root" : "across every face");
        SCOPED_TRACE(testing::Message() << count << " boxes");
        Scene scene(placement, 7, count, rng);
        Flat flat;
        ASSERT_TRUE(flat.Initialize(7, REGION_MIN, REGION_MAX));
        flat.File(scene.min.data(), scene.max.data(), scene.objects.data(), scene.size());
        const Lists expected = ListsOf(flat, nullptr, scene);
        for (const std::uint32_t workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            GOR::ThreadPool pool(workers);
            BackwardsScheduler backwards{workers};
            for (const GOR::TaskInterface& tasks : {pool.Interface(), backwards.Interface()}) {
                const std::uint32_t pieces = flat.Pieces(tasks);
                std::vector<Pairs> candidates(pieces), overlapping(pieces);
                const std::uint64_t candidateCount = flat.VisitPairs(tasks, [&](std::uint32_t k, Item* a, Item* b) {
                    candidates[k].push_back(a);
                    candidates[k].push_back(b);
                });
                const std::uint64_t overlapCount =
                    flat.VisitOverlappingPairs(tasks, [&](std::uint32_t k, Item* a, Item* b) {
                        overlapping[k].push_back(a);
                        overlapping[k].push_back(b);
                    });
                Pairs joined;
                for (const Pairs& piece : candidates) joined.insert(joined.end(), piece.begin(), piece.end());
                EXPECT_TRUE(joined == expected.candidates);
                EXPECT_EQ(2 * candidateCount, expected.candidates.size());
                joined.clear();
                for (const Pairs& piece : overlapping) joined.insert(joined.end(), piece.begin(), piece.end());
                EXPECT_TRUE(joined == expected.overlapping);
                EXPECT_EQ(2 * overlapCount, expected.overlapping.size());
                if (workers > 1) {
                    EXPECT_GT(pieces, 1u);
                }
                if (workers > 1 && placement == Placement::CROWDED_ROOT) {
                    using GOR::detail::WalkCost;
                    EXPECT_GT(GOR::detail::FlatOctreeProbe::RootRowPieces(flat, pieces, WalkCost::CANDIDATES), 1u);
                    EXPECT_GT(GOR::detail::FlatOctreeProbe::RootRowPieces(flat, pieces, WalkCost::OVERLAPS), 1u);
                }
            }
        }
    }
}

}  // namespace
