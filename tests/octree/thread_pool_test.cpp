#include "octree/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "octree/flat_octree.h"
#include "octree/task_system.h"
#include "platform/runtime/runtime.h"

#if defined(__unix__)
#include <unistd.h>

#include "starved_thread_pool.h"
#endif

// The pool as several callers use it: threads that each file their own
// octree through one pool, tasks that enqueue on the pool they run on, and a
// pool the system grants only a few of its threads. Each of these hung or
// crashed once, so the test runs with a time limit (ctest's TIMEOUT); run
// under ThreadSanitizer too.

namespace {

struct Item {
    int index = 0;
};

using Flat = GOR::FlatOctree<Item>;
using Pairs = GOR::PairList<Item>;

const GOR::Float3 REGION_MIN{-60.0f, -60.0f, -60.0f};
const GOR::Float3 REGION_MAX{720.0f, 1200.0f, 720.0f};

float Between(crt::Rand15& rng, float low, float high) {
    return low + (high - low) * (static_cast<float>(rng.Next()) / 32767.0f);
}

// Boxes scattered through the region, moved a little every frame; the
// frames' lists as one engine filed alone gives them.
struct Film {
    std::vector<Item> items;
    std::vector<Item*> objects;
    std::vector<std::vector<GOR::Float3>> min, max;  // per frame
    std::vector<Pairs> candidates, overlapping;      // per frame

    Film(std::uint32_t seed, std::size_t n, int frames) : items(n), objects(n) {
        crt::Rand15 rng(seed);
        for (std::size_t i = 0; i < n; ++i) {
            items[i].index = static_cast<int>(i);
            objects[i] = &items[i];
        }
        std::vector<GOR::Float3> lo(n), hi(n);
        for (std::size_t i = 0; i < n; ++i) {
            const GOR::Float3 c{Between(rng, -50.0f, 700.0f), Between(rng, -50.0f, 1180.0f),
                                Between(rng, -50.0f, 700.0f)};
            const float r = Between(rng, 2.0f, 12.0f);
            lo[i] = {c.x - r, c.y - r, c.z - r};
            hi[i] = {c.x + r, c.y + r, c.z + r};
        }
        Flat lone;
        EXPECT_TRUE(lone.Initialize(6, REGION_MIN, REGION_MAX));
        for (int f = 0; f < frames; ++f) {
            min.push_back(lo);
            max.push_back(hi);
            lone.File(lo.data(), hi.data(), objects.data(), static_cast<std::uint32_t>(n));
            candidates.emplace_back();
            overlapping.emplace_back();
            lone.CollectAllPairs(candidates.back());
            lone.CollectOverlappingPairs(overlapping.back());
            for (std::size_t i = 0; i < n; ++i) {
                const GOR::Float3 d{Between(rng, -3.0f, 3.0f), Between(rng, -3.0f, 3.0f), Between(rng, -3.0f, 3.0f)};
                lo[i] = {lo[i].x + d.x, lo[i].y + d.y, lo[i].z + d.z};
                hi[i] = {hi[i].x + d.x, hi[i].y + d.y, hi[i].z + d.z};
            }
        }
    }

    int Frames() const { return static_cast<int>(min.size()); }
};

// Files the film frame by frame through tasks; the first frame whose lists
// differ from the lone engine's, or -1.
int FirstWrongFrame(const Film& film, const GOR::TaskInterface& tasks) {
    Flat flat;
    if (!flat.Initialize(6, REGION_MIN, REGION_MAX)) return 0;
    Pairs candidates, overlapping;
    const auto n = static_cast<std::uint32_t>(film.objects.size());
    for (int f = 0; f < film.Frames(); ++f) {
        flat.File(film.min[f].data(), film.max[f].data(), film.objects.data(), n, tasks);
        flat.CollectAllPairs(candidates, tasks);
        flat.CollectOverlappingPairs(overlapping, tasks);
        if (candidates != film.candidates[f] || overlapping != film.overlapping[f]) return f;
    }
    return -1;
}

TEST(ThreadPool, ServesTwoThreadsThatFileTheirOwnOctreesAtOnce) {
    const Film films[2] = {Film(5, 1500, 40), Film(9, 1200, 40)};
    for (std::uint32_t workers : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        GOR::ThreadPool pool(workers);
        ASSERT_EQ(pool.WorkerCount(), workers);
        int wrong[2] = {-2, -2};
        std::thread callers[2];
        for (int t = 0; t < 2; ++t) {
            callers[t] = std::thread([&, t] { wrong[t] = FirstWrongFrame(films[t], pool.Interface()); });
        }
        for (std::thread& caller : callers) caller.join();
        EXPECT_EQ(wrong[0], -1) << "the first caller's first frame with other lists";
        EXPECT_EQ(wrong[1], -1) << "the second caller's first frame with other lists";
    }
}

// A task whose every item runs a task of its own through the same pool:
// every inner item runs once, on a worker number below the pool's count.
TEST(ThreadPool, RunsATaskEnqueuedFromInsideOneOfItsTasks) {
    GOR::ThreadPool pool(4);
    const GOR::TaskInterface tasks = pool.Interface();
    constexpr std::uint32_t OUTER = 64, INNER = 100;
    std::vector<std::atomic<std::uint32_t>> done(OUTER * INNER);
    std::atomic<bool> badWorker{false};
    auto outer = [&](std::uint32_t o, std::uint32_t worker) {
        if (worker >= tasks.workerCount) badWorker = true;
        auto inner = [&](std::uint32_t i, std::uint32_t innerWorker) {
            if (innerWorker >= tasks.workerCount) badWorker = true;
            done[o * INNER + i].fetch_add(1);
        };
        GOR::ForEachItem(tasks, INNER, inner);
    };
    GOR::ForEachItem(tasks, OUTER, outer);
    for (std::uint32_t k = 0; k < OUTER * INNER; ++k) ASSERT_EQ(done[k].load(), 1u) << "item " << k;
    EXPECT_FALSE(badWorker);
}

// One caller's run of short tasks, each item recording which task ran it:
// a worker that saw a task late must not run items of the next one with the
// old task's fields, nor an item of a task after its finishTask returned.
struct ShortTasks {
    static constexpr std::uint32_t MOST_ITEMS = 40;
    std::uint32_t workers = 0;
    std::uint32_t task = 0;  // the task now running, counted from 1
    std::atomic<std::uint32_t> ranAs[MOST_ITEMS];
    std::atomic<std::uint32_t> runs[MOST_ITEMS];
    std::atomic<std::uint32_t> occupied[8] = {};
    std::atomic<bool> fault{false};

    static void Range(std::uint32_t begin, std::uint32_t end, std::uint32_t worker, void* context) {
        ShortTasks& t = *static_cast<ShortTasks*>(context);
        if (worker >= t.workers || t.occupied[worker].fetch_add(1) != 0) t.fault = true;
        for (std::uint32_t i = begin; i < end; ++i) {
            t.ranAs[i].store(t.task);
            t.runs[i].fetch_add(1);
        }
        if (worker < t.workers) t.occupied[worker].fetch_sub(1);
    }

    // The first task whose items did not each run once as that task, or 0.
    std::uint32_t Run(const GOR::TaskInterface& tasks, std::uint32_t count) {
        workers = tasks.workerCount;
        for (task = 1; task <= count; ++task) {
            const std::uint32_t items = 1 + task % MOST_ITEMS;
            for (std::uint32_t i = 0; i < items; ++i) runs[i] = 0;
            GOR::RunTask(tasks, &Range, items, 1 + task % 3, this);
            for (std::uint32_t i = 0; i < items; ++i) {
                if (runs[i].load() != 1 || ranAs[i].load() != task) return task;
            }
            if (fault) return task;
        }
        return 0;
    }
};

// Tasks of 1 to 40 items back to back, so that the workers are still
// spinning on one when the next comes, from one caller and from three at
// once that take turns.
TEST(ThreadPool, RunsManyShortTasksInARowForOneCallerOrSeveral) {
    struct Case {
        std::uint32_t workers, callers;
    };
    for (const Case c : {Case{2, 1}, Case{8, 1}, Case{4, 3}, Case{8, 3}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.callers << " callers");
        GOR::ThreadPool pool(c.workers);
        std::vector<ShortTasks> runs(c.callers);
        std::vector<std::uint32_t> wrong(c.callers, 0);
        std::vector<std::thread> callers;
        for (std::uint32_t k = 0; k < c.callers; ++k) {
            callers.emplace_back([&, k] { wrong[k] = runs[k].Run(pool.Interface(), 20000); });
        }
        for (std::thread& caller : callers) caller.join();
        for (std::uint32_t k = 0; k < c.callers; ++k)
            EXPECT_EQ(wrong[k], 0u) << "caller " << k << "'s first wrong task";
    }
}

// Waits (yielding) until done() holds or a generous deadline passes, so that
// a lost wake fails the test rather than hanging it: whether it held.
template <class Done>
bool Await(const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// After the pool has been idle long enough that its workers have stopped
// spinning and sleep, a task must wake every one of them: each item waits
// until every worker holds one, which only happens if all came. And a
// caller whose workers take longer than its own wait lasts sleeps in
// finishTask until the last of them wakes it.
TEST(ThreadPool, WakesWorkersAndCallerThatFellAsleep) {
    for (std::uint32_t workers : {2u, 8u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        GOR::ThreadPool pool(workers);
        const GOR::TaskInterface tasks = pool.Interface();
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::atomic<std::uint32_t> holding{0};
            std::atomic<bool> allCame{true};
            auto meet = [&](std::uint32_t, std::uint32_t) {
                holding.fetch_add(1);
                if (!Await([&] { return holding.load() >= workers; })) allCame = false;
            };
            GOR::ForEachItem(tasks, workers, meet);
            EXPECT_TRUE(allCame) << "round " << round << ": a sleeping worker was never woken";

            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::atomic<std::uint32_t> done{0};
            auto slow = [&](std::uint32_t, std::uint32_t worker) {
                if (worker != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                done.fetch_add(1);
            };
            GOR::ForEachItem(tasks, 4 * workers, slow);
            EXPECT_EQ(done.load(), 4 * workers) << "round " << round << ": finishTask returned before its items";
        }
    }
}

#if defined(__unix__)
// In a process of its own (the limit is the process's), re-executed rather
// than forked so that no thread of this one comes along. A pool that hangs
// is ended by the alarm, one that throws by std::terminate: both fail.
TEST(ThreadPoolDeathTest, RunsItsTasksWithTheThreadsTheSystemGranted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(30);
            const int status = starved::Run(200, stderr);
            std::fflush(stderr);
            _exit(status);
        },
        testing::ExitedWithCode(0), "started [0-9]+ threads of 199");
}
#endif

}  // namespace
