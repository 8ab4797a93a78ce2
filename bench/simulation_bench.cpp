// The demo's frame, phase by phase, on the demo scene after a 300-frame
// warm-up: moving and filing every sphere, listing the candidate pairs, and
// the rest of the collision pass; beside them a brute-force pass that tests
// all 124 750 pairs of the same frame. Each benchmark runs real frames one
// after the other and times only its own phase.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>

#include "demo/simulation/collision_pass.h"
#include "demo/simulation/simulation_step.h"
#include "dynamics/sphere_contact.h"

namespace {

constexpr int kWarmUpFrames = 300;

std::unique_ptr<Scene> WarmScene() {
    auto scene = BuildScene(2026);
    for (int i = 0; i < kWarmUpFrames; ++i) SimulateFrame(*scene);
    return scene;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void BM_MoveAndFile(benchmark::State& state) {
    auto scene = WarmScene();
    for (auto _ : state) {
        const auto start = Clock::now();
        MoveAndFile(*scene);
        state.SetIterationTime(Seconds(start));
        CollisionPass(*scene);
    }
}
BENCHMARK(BM_MoveAndFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CollectAllPairs(benchmark::State& state) {
    auto scene = WarmScene();
    std::uint32_t pairs = 0;
    for (auto _ : state) {
        MoveAndFile(*scene);
        const auto start = Clock::now();
        pairs = scene->space.CollectAllPairs(scene->pairs) / 2;
        state.SetIterationTime(Seconds(start));
        ResolveTouchingPairs(*scene, pairs);
    }
    state.counters["candidates"] = pairs;
}
BENCHMARK(BM_CollectAllPairs)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ResolveTouchingPairs(benchmark::State& state) {
    auto scene = WarmScene();
    std::uint32_t touching = 0;
    for (auto _ : state) {
        MoveAndFile(*scene);
        const std::uint32_t pairs = scene->space.CollectAllPairs(scene->pairs) / 2;
        const auto start = Clock::now();
        touching = ResolveTouchingPairs(*scene, pairs);
        state.SetIterationTime(Seconds(start));
    }
    state.counters["touching"] = touching;
}
BENCHMARK(BM_ResolveTouchingPairs)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every pair of the frame, in index order, through the same overlap test and
// response, on a copy of the spheres so the real scene goes on undisturbed.
void BM_BruteForcePass(benchmark::State& state) {
    auto scene = WarmScene();
    std::array<SPHERE, SPHERE_COUNT> copy;
    std::uint32_t touching = 0;
    std::uint32_t octreeTouching = 0;
    for (auto _ : state) {
        MoveAndFile(*scene);
        copy = scene->spheres;
        const auto start = Clock::now();
        touching = 0;
        for (int i = 0; i < SPHERE_COUNT; ++i) {
            for (int j = i + 1; j < SPHERE_COUNT; ++j) {
                if (BoundingSpheresTouch(copy[i], copy[j])) {
                    ResolvePair(&copy[i], &copy[j]);
                    ++touching;
                }
            }
        }
        state.SetIterationTime(Seconds(start));
        octreeTouching = CollisionPass(*scene).touchingPairs;
    }
    state.counters["touching"] = touching;
    state.counters["octree_touching"] = octreeTouching;  // the same frame through the octree
}
BENCHMARK(BM_BruteForcePass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
