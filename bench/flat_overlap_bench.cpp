// The flat engine's two modes on one workload: the demo's floor density at
// any sphere count (n spheres of radius 5 to 9 resting on a square floor of
// side 640 sqrt(n / 500), sliding in straight lines and turning back off the
// walls), over the demo's region scaled by the same factor on x and z. Each
// iteration moves every sphere, then times the filing and the listing of the
// pairs whose bounding boxes overlap:
//  - candidates: VisitPairs, with the box test of every candidate;
//  - overlapping: VisitOverlappingPairs.
// Both count the same pairs (checked). Arguments: sphere count, level.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "octree/flat_octree.h"
#include "platform/runtime/runtime.h"

namespace {

struct Ball {
    Float3 min, max;
};

struct FloorScene {
    std::vector<Ball> balls;
    std::vector<Ball*> objects;
    std::vector<Float3> centre, velocity;
    std::vector<float> radius;
    std::vector<Float3> boxMin, boxMax;
    float side = 0.0f;
    Float3 regionMin, regionMax;

    explicit FloorScene(int count)
        : balls(count), objects(count), centre(count), velocity(count), radius(count), boxMin(count), boxMax(count) {
        side = 640.0f * std::sqrt(static_cast<float>(count) / 500.0f);
        const float scale = side / 640.0f;
        regionMin = Float3{-60.0f * scale, -60.0f, -60.0f * scale};
        regionMax = Float3{720.0f * scale, 1200.0f, 720.0f * scale};
        crt::Rand15 g(2026);
        const auto unit = [&g] { return static_cast<float>(g.Next()) / static_cast<float>(crt::RAND_MAX_VALUE); };
        for (int i = 0; i < count; ++i) {
            const float r = 5.0f + 4.0f * unit();
            radius[i] = r;
            centre[i] = Float3{r + unit() * (side - 2.0f * r), r, r + unit() * (side - 2.0f * r)};
            const float angle = 6.2831853f * unit();
            const float speed = 2.0f * unit();
            velocity[i] = Float3{speed * std::cos(angle), 0.0f, speed * std::sin(angle)};
            objects[i] = &balls[i];
        }
    }

    void Step() {
        for (std::size_t i = 0; i < centre.size(); ++i) {
            Float3& c = centre[i];
            Float3& v = velocity[i];
            const float r = radius[i];
            c.x += v.x;
            c.z += v.z;
            if (c.x < r || c.x > side - r) v.x = -v.x, c.x += 2.0f * v.x;
            if (c.z < r || c.z > side - r) v.z = -v.z, c.z += 2.0f * v.z;
            boxMin[i] = Float3{c.x - r, c.y - r, c.z - r};
            boxMax[i] = Float3{c.x + r, c.y + r, c.z + r};
            balls[i] = Ball{boxMin[i], boxMax[i]};
        }
    }
};

bool Overlap(const Ball& a, const Ball& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

using Clock = std::chrono::steady_clock;

template <bool OVERLAP_MODE>
void BM_FileAndList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto level = static_cast<std::uint32_t>(state.range(1));
    FloorScene scene(count);
    GOR::FlatOctree<Ball> tree;
    if (!tree.Initialize(level, scene.regionMin, scene.regionMax)) {
        state.SkipWithError("the octree cannot be set up");
        return;
    }
    for (int warm = 0; warm < 3; ++warm) {
        scene.Step();
        tree.File(scene.boxMin.data(), scene.boxMax.data(), scene.objects.data(), static_cast<std::uint32_t>(count));
    }
    std::uint64_t overlapping = 0;
    std::uint64_t candidates = 0;
    for (auto _ : state) {
        scene.Step();
        const auto start = Clock::now();
        tree.File(scene.boxMin.data(), scene.boxMax.data(), scene.objects.data(), static_cast<std::uint32_t>(count));
        std::uint64_t found = 0;
        if (OVERLAP_MODE) {
            tree.VisitOverlappingPairs([&found](Ball*, Ball*) { ++found; });
        } else {
            tree.VisitPairs([&found](Ball* a, Ball* b) { found += Overlap(*a, *b) ? 1 : 0; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        overlapping = found;
        candidates = tree.PairCount();
    }
    // The other mode on the last frame: both must count the same pairs.
    std::uint64_t check = 0;
    if (OVERLAP_MODE) {
        tree.VisitPairs([&check](Ball* a, Ball* b) { check += Overlap(*a, *b) ? 1 : 0; });
    } else {
        check = tree.VisitOverlappingPairs([](Ball*, Ball*) {});
    }
    if (check != overlapping) {
        std::fprintf(stderr, "flat_overlap_bench: the modes disagree: %llu and %llu pairs\n",
                     static_cast<unsigned long long>(overlapping), static_cast<unsigned long long>(check));
        std::exit(1);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["overlapping"] = static_cast<double>(overlapping);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const int count : {500, 10000, 100000}) {
        for (const int level : {4, 5, 6, 7, 8, 10}) {
            b->Args({count, level});
        }
    }
}

void BM_Candidates(benchmark::State& state) { BM_FileAndList<false>(state); }
void BM_Overlapping(benchmark::State& state) { BM_FileAndList<true>(state); }
BENCHMARK(BM_Candidates)->ArgNames({"spheres", "level"})->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overlapping)->ArgNames({"spheres", "level"})->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
