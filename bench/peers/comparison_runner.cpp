#include "bench/peers/comparison_runner.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "bench/peers/bench_failure.h"
#include "bench/peers/compared_methods.h"
#include "bench/peers/octree_broad_phase.h"
#include "bench/peers/octree_checker.h"
#include "bench/peers/timed_replay.h"
#include "bench/peers/timed_rounds.h"
#include "simulation/simulation_step.h"

namespace {

Clock::time_point g_start = Clock::now();

CheckTotals CheckEveryFrame(const SphereRecording& recording) {
    OctreeBroadPhase octree(MakeSpheres(recording), recording.region);
    OctreeChecker checker(recording.SphereCount());
    CheckTotals totals;
    for (std::size_t f = 1; f < recording.FrameCount(); ++f) {
        octree.Load(recording.Frame(f));
        const BroadPhaseCounts counts = octree.Step();
        totals.Add(checker.Check(octree.View()), counts.candidates);
    }
    return totals;
}

// Every compared method in rounds, each frame's touching count held to brute
// force's.
std::vector<MethodResult> TimeMethods(const SphereRecording& recording, int rounds) {
    const std::vector<ComparedMethod>& methods = ComparedMethods();
    std::vector<Runner> runners;
    for (const ComparedMethod& m : methods) {
        runners.push_back([&recording, &m] { return m.replay(recording); });
    }
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    std::vector<MethodResult> results;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        results.push_back(Summarise(methods[i].name, timed[i]));
    }
    const std::vector<std::uint64_t> brute = FindMethod(results, BRUTE_FORCE).touchingPerFrame;
    CountFramesOffBruteForce(brute, results);
    return results;
}

// The octree's step phase by phase: filing, listing, testing.
OctreePhases MeasurePhases(const SphereRecording& recording, int rounds) {
    std::vector<double> filing, listing, testing;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    for (int r = 0; r < rounds; ++r) {
        OctreeBroadPhase octree(MakeSpheres(recording), recording.region);
        octree.Load(recording.Frame(0));
        octree.Step();
        for (std::size_t f = 1; f < recording.FrameCount(); ++f) {
            octree.Load(recording.Frame(f));
            Clock::time_point t = Clock::now();
            octree.FileAll();
            filing.push_back(since(t));
            t = Clock::now();
            octree.CollectPairs();
            listing.push_back(since(t));
            t = Clock::now();
            octree.CountTouching();  // in another translation unit: it runs whether or not its result is used
            testing.push_back(since(t));
        }
    }
    return OctreePhases{Median(filing), Median(listing), Median(testing)};
}

// The same replay through the octree at each level from 3 to the deepest.
std::vector<LevelResult> SweepLevels(const SphereRecording& recording, int rounds) {
    std::vector<Runner> runners;
    std::vector<LevelResult> levels;
    for (std::uint32_t level = 3; level <= SphereSpace::MAX_LEVEL; ++level) {
        OctreeRegion region = recording.region;
        region.level = level;
        runners.push_back([&recording, region] {
            OctreeBroadPhase octree(MakeSpheres(recording), region);
            return Replay(recording, octree);
        });
        LevelResult r;
        r.level = level;
        r.unit = OctreeBroadPhase({}, region).Space().Unit();
        levels.push_back(r);
    }
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const MethodResult m = Summarise("", timed[i]);
        levels[i].medianMs = m.medianMs;
        levels[i].candidates = m.candidates;
    }
    return levels;
}

}  // namespace

WorkloadResult MeasureWorkload(const SphereRecording& recording, int rounds) {
    WorkloadResult w;
    w.name = recording.name;
    w.spheres = recording.SphereCount();
    w.frames = recording.FrameCount() - 1;
    w.rounds = rounds;
    w.region = recording.region;
    Progress("%s: %zu spheres, %zu timed frames, %d rounds", w.name.c_str(), w.spheres, w.frames, rounds);

    w.check = CheckEveryFrame(recording);
    Progress("%s: every frame checked", w.name.c_str());

    w.methods = TimeMethods(recording, rounds);
    Progress("%s: methods timed", w.name.c_str());

    w.phases = MeasurePhases(recording, rounds);
    w.levels = SweepLevels(recording, rounds);
    Progress("%s: octree phases and levels timed", w.name.c_str());
    return w;
}

CheckTotals LongDemoRun(std::uint32_t seed, int frames) {
    const std::unique_ptr<Scene> scene = BuildScene(seed);
    if (scene == nullptr) ExitWithFailure("the demo scene's octree cannot be set up");
    OctreeChecker checker(SPHERE_COUNT);
    SpherePairList pairs;
    CheckTotals totals;
    for (int f = 0; f < frames; ++f) {
        MoveAndFile(*scene);
        OctreeFrameView view;
        view.space = &scene->space;
        view.spheres = scene->spheres.data();
        view.handles = scene->handles.data();
        view.count = SPHERE_COUNT;
        view.pairs = &pairs;
        view.pairCount = scene->space.CollectAllPairs(pairs) / 2;
        totals.Add(checker.Check(view), view.pairCount);
        CollisionPass(*scene);
    }
    return totals;
}

void StartProgressClock() { g_start = Clock::now(); }

double SecondsSinceStart() { return std::chrono::duration<double>(Clock::now() - g_start).count(); }
