// What a hand-over to ThreadPool costs: the round trip of a task whose items
// do nothing, from the caller's enqueueTask to its finishTask's return, on 2,
// 4 and 8 workers. The flat engine hands over about eight tasks a frame, so
// at 10^4 spheres (a frame of a few tenths of a millisecond) a round trip of
// several microseconds is a share of the frame the threads cannot win back.
//
// Three shapes of task: one item per worker (the engine's pieces), many
// single items (ranges taken one by one, the claim's contention), and a
// round trip after the caller has worked alone for a while (the gap the
// engine's serial steps leave between two tasks, which the waiting workers
// must ride out without falling asleep). And the cost of the first task after
// the pool has been idle long enough for its workers to sleep.
//
// Run pinned to as many cores as the pool has workers (taskset -c 0-7 for 8):
// a worker that shares a core with another waits for the scheduler, which is
// a different measurement.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "octree/task_system.h"
#include "octree/thread_pool.h"

namespace {

void Nothing(std::uint32_t, std::uint32_t, std::uint32_t, void*) {}

// The caller's own work between two tasks, about `us` microseconds.
void WorkAlone(double us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(us);
    while (std::chrono::steady_clock::now() < until) {}
}

// One task of an item per worker, timed alone (seconds): the steady clock
// costs far less than pausing the benchmark's timers.
double TimedRoundTrip(const GOR::TaskInterface& tasks, std::uint32_t items) {
    const auto start = std::chrono::steady_clock::now();
    GOR::RunTask(tasks, &Nothing, items, 1, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RoundTrip(benchmark::State& state) {
    const auto workers = static_cast<std::uint32_t>(state.range(0));
    const auto items = static_cast<std::uint32_t>(state.range(1)) * workers;
    GOR::ThreadPool pool(workers);
    const GOR::TaskInterface tasks = pool.Interface();
    for (auto _ : state) GOR::RunTask(tasks, &Nothing, items, 1, nullptr);
    state.counters["workers"] = static_cast<double>(pool.WorkerCount());
}
// Items per worker: 1 (a piece each) and 16.
BENCHMARK(BM_RoundTrip)->ArgNames({"workers", "items_per_worker"})->ArgsProduct({{2, 4, 8}, {1, 16}});

// The round trip after the caller has worked alone for range(1) us; the time
// counted is the round trip only.
void BM_RoundTripAfterAGap(benchmark::State& state) {
    const auto workers = static_cast<std::uint32_t>(state.range(0));
    const double gap = static_cast<double>(state.range(1));
    GOR::ThreadPool pool(workers);
    const GOR::TaskInterface tasks = pool.Interface();
    for (auto _ : state) {
        WorkAlone(gap);
        state.SetIterationTime(TimedRoundTrip(tasks, workers));
    }
}
BENCHMARK(BM_RoundTripAfterAGap)
    ->ArgNames({"workers", "gap_us"})
    ->ArgsProduct({{2, 8}, {20, 100}})
    ->UseManualTime()
    ->Iterations(20000);

// The first task after 5 ms of idleness, when the workers sleep.
void BM_RoundTripAfterIdle(benchmark::State& state) {
    const auto workers = static_cast<std::uint32_t>(state.range(0));
    GOR::ThreadPool pool(workers);
    const GOR::TaskInterface tasks = pool.Interface();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.SetIterationTime(TimedRoundTrip(tasks, workers));
    }
}
BENCHMARK(BM_RoundTripAfterIdle)->ArgName("workers")->Arg(2)->Arg(8)->Iterations(200)->UseManualTime();

}  // namespace
