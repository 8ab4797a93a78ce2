// The demo's frame, phase by phase, on the demo scene after a 300-frame
// warm-up: moving and filing every sphere, listing the candidate pairs, and
// the rest of the collision pass; beside them a brute-force pass that tests
// all 124 750 pairs of the same frame. Each benchmark runs real frames one
// after the other and times only its own phase.
//
// The reference classes and the flat engine side by side: filing alone (the
// spheres moved untimed first; filing reads only the moved spheres), the
// candidate list, the pass and filing plus pass, each on frames 301 to 800 of
// the same scene. The two engines leave the same sphere bytes after every
// pass, so their frames are the same frames.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>

#include "demo/simulation/collision_pass.h"
#include "demo/simulation/flat_simulation.h"
#include "demo/simulation/simulation_step.h"
#include "dynamics/sphere_contact.h"
#include "dynamics/sphere_motion.h"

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

constexpr int kComparedFrames = 500;

void MoveAll(Scene& scene) {
    for (SPHERE& s : scene.spheres) MoveSphere(&s);
}

void FileAll(Scene& scene) {
    for (int k = 0; k < SPHERE_COUNT; ++k) FileSphere(scene, k);
}

// The flat engine beside a warm scene, filed with the scene's last frame.
struct FlatScene {
    FlatScene() : scene(WarmScene()) {
        SetUpFlatFiling(*scene, filing);
        FileSpheres(filing);
    }
    std::unique_ptr<Scene> scene;
    FlatFiling filing;
};

void BM_ReferenceFiling(benchmark::State& state) {
    auto scene = WarmScene();
    for (auto _ : state) {
        MoveAll(*scene);
        const auto start = Clock::now();
        FileAll(*scene);
        state.SetIterationTime(Seconds(start));
        CollisionPass(*scene);
    }
}
BENCHMARK(BM_ReferenceFiling)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_ReferencePass(benchmark::State& state) {
    auto scene = WarmScene();
    for (auto _ : state) {
        MoveAndFile(*scene);
        const auto start = Clock::now();
        CollisionPass(*scene);
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_ReferencePass)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_ReferenceFilingAndPass(benchmark::State& state) {
    auto scene = WarmScene();
    for (auto _ : state) {
        MoveAll(*scene);
        const auto start = Clock::now();
        FileAll(*scene);
        CollisionPass(*scene);
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_ReferenceFilingAndPass)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_FlatFiling(benchmark::State& state) {
    FlatScene flat;
    for (auto _ : state) {
        MoveAll(*flat.scene);
        const auto start = Clock::now();
        FileSpheres(flat.filing);
        state.SetIterationTime(Seconds(start));
        CollisionPass(flat.filing);
    }
}
BENCHMARK(BM_FlatFiling)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_FlatCollectAllPairs(benchmark::State& state) {
    FlatScene flat;
    std::uint32_t pairs = 0;
    for (auto _ : state) {
        MoveAndFile(*flat.scene, flat.filing);
        const auto start = Clock::now();
        pairs = flat.filing.space.CollectAllPairs(flat.scene->pairs) / 2;
        state.SetIterationTime(Seconds(start));
        CollisionPass(flat.filing);
    }
    state.counters["candidates"] = pairs;
}
BENCHMARK(BM_FlatCollectAllPairs)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_FlatPass(benchmark::State& state) {
    FlatScene flat;
    std::uint32_t touching = 0;
    for (auto _ : state) {
        MoveAndFile(*flat.scene, flat.filing);
        const auto start = Clock::now();
        touching = CollisionPass(flat.filing).touchingPairs;
        state.SetIterationTime(Seconds(start));
    }
    state.counters["touching"] = touching;
}
BENCHMARK(BM_FlatPass)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

void BM_FlatFilingAndPass(benchmark::State& state) {
    FlatScene flat;
    for (auto _ : state) {
        MoveAll(*flat.scene);
        const auto start = Clock::now();
        FileSpheres(flat.filing);
        CollisionPass(flat.filing);
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_FlatFilingAndPass)->UseManualTime()->Iterations(kComparedFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
