// How the linear octree compares with other broad phases, measured in one run.
//
// Each workload is recorded once; then every method replays the same frames:
// the sphere centres of frame f are loaded (not timed), and the method's step
// is timed: its own update of every sphere, its pair search and the float
// bounding-sphere test of every pair it reports. Frame 0 only builds each
// method's structures and is not timed. Every method replays the recording
// several times, in rounds that take the methods in turn; the figure per
// method is the median over the timed frames of all its rounds, so a stray
// slow frame does not move it.
//
// Beside the timings: a check of every replayed frame (the octree must list
// every touching pair inside its region, and count as many as brute force),
// the spheres that live in the octree's root cell and what they cost, an
// octree level sweep, and a long run of the demo scene that counts what
// happens to spheres outside the region.
//
// Usage: broad_phase_compare [--out DIR] [--quick]
//   --out DIR  where the result files go (default: docs)
//   --quick    a handful of frames per workload, to see that it all runs
// Exit status 1 when the octree missed a pair inside its region.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <LinearMath/btScalar.h>
#include <fcl/config.h>

#include "bench/peers/brute_force_broad_phase.h"
#include "bench/peers/bullet_broad_phase.h"
#include "bench/peers/fcl_broad_phase.h"
#include "bench/peers/octree_broad_phase.h"
#include "bench/peers/octree_checker.h"
#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_pile.h"
#include "bench/peers/sphere_recording.h"
#include "demo/simulation/simulation_step.h"
#include "platform/runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSeed = 2026;
constexpr int kWarmUpFrames = 300;
constexpr std::uint32_t kScaledLevel = 6;
// Rounds per workload: a small workload's frames take a fraction of a
// millisecond, so it gets more rounds for the same weight against noise.
constexpr int kRoundsSmall = 15;
constexpr int kRoundsMedium = 5;
constexpr int kRoundsLarge = 3;

struct Options {
    std::string outDir = "docs";
    bool quick = false;
};

// One method's figures on one workload.
struct MethodResult {
    std::string method;
    double medianMs = 0.0;
    double fastestRound = 0.0;  // the lowest and highest median of a single round
    double slowestRound = 0.0;
    double earlyMs = 0.0;     // median over the first tenth of the timed frames
    double lateMs = 0.0;      // median over the last tenth
    double candidates = 0.0;  // mean per timed frame
    double touching = 0.0;    // mean per timed frame
    std::vector<std::uint64_t> touchingPerFrame;
    int framesOffBruteForce = 0;  // timed frames whose touching count is not brute force's
};

struct CheckTotals {
    std::uint64_t frames = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t missed = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t octreeTouching = 0;
    std::uint64_t bruteTouching = 0;
    std::uint64_t framesWithOutside = 0;
    std::uint64_t outside = 0;
    std::uint64_t unfiled = 0;
    std::uint64_t misfiled = 0;
    std::uint64_t outsideMissed = 0;
    std::uint64_t rootSpheres = 0;
    std::uint64_t rootMin = UINT64_MAX;
    std::uint64_t rootMax = 0;
    std::uint64_t rootCandidates = 0;
    std::uint64_t candidates = 0;
    float nearestFace = std::numeric_limits<float>::infinity();

    void Add(const OctreeFrameCheck& c, std::uint64_t frameCandidates) {
        ++frames;
        nearestFace = std::min(nearestFace, c.nearestFace);
        mismatches += c.Mismatches();
        missed += c.missedPairs;
        duplicates += c.duplicatePairs + c.selfPairs;
        octreeTouching += c.octreeTouching;
        bruteTouching += c.bruteTouching;
        framesWithOutside += c.outsideSpheres > 0 ? 1 : 0;
        outside += c.outsideSpheres;
        unfiled += c.outsideUnfiled;
        misfiled += c.outsideMisfiled;
        outsideMissed += c.outsideMissedPairs;
        rootSpheres += c.rootSpheres;
        rootMin = std::min(rootMin, c.rootSpheres);
        rootMax = std::max(rootMax, c.rootSpheres);
        rootCandidates += c.rootCandidates;
        candidates += frameCandidates;
    }
};

struct LevelResult {
    std::uint32_t level = 0;
    Float3 unit;
    double medianMs = 0.0;
    double candidates = 0.0;
};

// Medians of the octree's three phases, in milliseconds per frame.
struct OctreePhases {
    double filing = 0.0;   // Unlink and Register of every sphere
    double listing = 0.0;  // CollectAllPairs
    double testing = 0.0;  // the bounding-sphere test of every candidate
};

struct WorkloadResult {
    std::string name;
    std::size_t spheres = 0;
    std::size_t frames = 0;  // timed frames per round
    int rounds = 0;
    OctreeRegion region;
    CheckTotals check;
    std::vector<MethodResult> methods;
    std::vector<LevelResult> levels;
    OctreePhases phases;
};

Clock::time_point g_start = Clock::now();

// One line on stderr, led by the seconds since the program started.
template <class... Args>
void Progress(const char* format, Args... args) {
    std::fprintf(stderr, "[%6.1f s] ", std::chrono::duration<double>(Clock::now() - g_start).count());
    std::fprintf(stderr, format, args...);
    std::fputc('\n', stderr);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Per-frame times and counts of one replay.
struct Timed {
    std::vector<double> ms;
    std::vector<BroadPhaseCounts> counts;
    std::vector<double> roundMedians;  // filled by RunInRounds
    std::vector<double> early, late;   // the first and the last tenth of each round's frames, pooled
};

// Replays frames 1 to the end through a method built on frame 0.
template <class Method>
Timed Replay(const SphereRecording& recording, Method& method) {
    method.Load(recording.Frame(0));
    method.Step();
    Timed timed;
    for (std::size_t f = 1; f < recording.FrameCount(); ++f) {
        method.Load(recording.Frame(f));
        const Clock::time_point start = Clock::now();
        const BroadPhaseCounts counts = method.Step();
        const Clock::time_point end = Clock::now();
        timed.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        timed.counts.push_back(counts);
    }
    return timed;
}

// Builds a fresh method and replays the recording through it.
using Runner = std::function<Timed()>;

// Runs every runner once per round, one after the other, so that a passing
// load on the machine falls on all of them alike; the times of all rounds are
// pooled, the counts are those of the first round (every round finds the same).
std::vector<Timed> RunInRounds(const std::vector<Runner>& runners, int rounds) {
    std::vector<Timed> pooled(runners.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < runners.size(); ++i) {
            Timed t = runners[i]();
            pooled[i].roundMedians.push_back(Median(t.ms));
            const std::size_t tenth = std::max<std::size_t>(1, t.ms.size() / 10);
            pooled[i].early.insert(pooled[i].early.end(), t.ms.begin(), t.ms.begin() + tenth);
            pooled[i].late.insert(pooled[i].late.end(), t.ms.end() - tenth, t.ms.end());
            pooled[i].ms.insert(pooled[i].ms.end(), t.ms.begin(), t.ms.end());
            if (r == 0) pooled[i].counts = std::move(t.counts);
        }
    }
    return pooled;
}

MethodResult Summarise(const std::string& name, const Timed& timed) {
    MethodResult result;
    result.method = name;
    result.medianMs = Median(timed.ms);
    result.earlyMs = Median(timed.early);
    result.lateMs = Median(timed.late);
    if (!timed.roundMedians.empty()) {
        result.fastestRound = *std::min_element(timed.roundMedians.begin(), timed.roundMedians.end());
        result.slowestRound = *std::max_element(timed.roundMedians.begin(), timed.roundMedians.end());
    }
    double candidates = 0.0;
    double touching = 0.0;
    for (const BroadPhaseCounts& c : timed.counts) {
        candidates += static_cast<double>(c.candidates);
        touching += static_cast<double>(c.touching);
        result.touchingPerFrame.push_back(c.touching);
    }
    const auto n = static_cast<double>(timed.counts.size());
    result.candidates = n > 0 ? candidates / n : 0.0;
    result.touching = n > 0 ? touching / n : 0.0;
    return result;
}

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
    const std::vector<Timed> timed = RunInRounds(runners, rounds);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const MethodResult m = Summarise("", timed[i]);
        levels[i].medianMs = m.medianMs;
        levels[i].candidates = m.candidates;
    }
    return levels;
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

WorkloadResult Measure(const SphereRecording& recording, int rounds) {
    WorkloadResult w;
    w.name = recording.name;
    w.spheres = recording.SphereCount();
    w.frames = recording.FrameCount() - 1;
    w.rounds = rounds;
    w.region = recording.region;
    Progress("%s: %zu spheres, %zu timed frames, %d rounds", w.name.c_str(), w.spheres, w.frames, rounds);

    w.check = CheckEveryFrame(recording);
    Progress("%s: every frame checked", w.name.c_str());

    const SphereRecording& r = recording;
    const std::vector<std::pair<std::string, Runner>> methods = {
        {"linear octree",
         [&r] {
             OctreeBroadPhase m(MakeSpheres(r), r.region);
             return Replay(r, m);
         }},
        {"brute force",
         [&r] {
             BruteForceBroadPhase m(MakeSpheres(r));
             return Replay(r, m);
         }},
        {"Bullet btDbvtBroadphase",
         [&r] {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::Dbvt);
             return Replay(r, m);
         }},
        {"Bullet btAxisSweep3",
         [&r] {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::AxisSweep);
             return Replay(r, m);
         }},
        {"FCL DynamicAABBTree",
         [&r] {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree);
             return Replay(r, m);
         }},
        {"FCL SSaP",
         [&r] {
             FclBroadPhase m(MakeSpheres(r), FclKind::SSaP);
             return Replay(r, m);
         }},
    };
    std::vector<Runner> runners;
    for (const auto& m : methods) runners.push_back(m.second);
    const std::vector<Timed> timed = RunInRounds(runners, rounds);
    for (std::size_t i = 0; i < methods.size(); ++i) {
        w.methods.push_back(Summarise(methods[i].first, timed[i]));
    }
    const std::vector<std::uint64_t>& brute = w.methods[1].touchingPerFrame;
    for (MethodResult& m : w.methods) {
        for (std::size_t f = 0; f < brute.size(); ++f) {
            m.framesOffBruteForce += m.touchingPerFrame[f] != brute[f] ? 1 : 0;
        }
    }
    Progress("%s: methods timed", w.name.c_str());
    w.phases = MeasurePhases(recording, rounds);
    w.levels = SweepLevels(recording, rounds);
    Progress("%s: octree phases and levels timed", w.name.c_str());
    return w;
}

// The demo scene from its first frame on, every frame checked on the demo's
// own octree right after filing, where the collision pass reads it.
CheckTotals LongDemoRun(int frames) {
    crt::srand(kSeed);
    auto scene = std::make_unique<Scene>();
    BuildSpheres(*scene);
    SetUpSpace(*scene);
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

std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Thousands separated by a thin space, as the docs write large counts.
std::string Count(double v) {
    const auto n = static_cast<long long>(std::llround(v));
    std::string digits = std::to_string(n);
    std::string out;
    const int len = static_cast<int>(digits.size());
    for (int i = 0; i < len; ++i) {
        out += digits[static_cast<std::size_t>(i)];
        const int left = len - 1 - i;
        if (left > 0 && left % 3 == 0) out += "\u2009";
    }
    return out;
}

std::string Milliseconds(double ms) { return ms < 1.0 ? Fixed(ms, 3) : ms < 100.0 ? Fixed(ms, 2) : Fixed(ms, 0); }

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

std::string Markdown(const std::vector<WorkloadResult>& results, const CheckTotals& longRun, int longRunFrames,
                     double seconds) {
    std::ostringstream md;
    md << "# Broad-phase comparison: results\n\n"
       << "Written by `broad_phase_compare` (run by `scripts/compare-broad-phases.sh`) on " << UtcNow() << "; "
       << CpuName() << ", " << std::thread::hardware_concurrency() << " hardware threads, one used; g++ " << __VERSION__
       << ", release build; Bullet " << btGetVersion() << " (float), FCL " << FCL_VERSION << ". The run took "
       << Fixed(seconds, 0) << " s. How the workloads are made and what is timed: "
       << "[broad-phases.md](broad-phases.md).\n\n";

    md << "## Time per frame\n\n"
       << "Median over the timed frames of one method's whole step: its update of every sphere, its pair "
          "search and the bounding-sphere test of every pair it reports. Candidates and touching pairs are "
          "means per frame. *Round medians* are the lowest and highest median of a single round, a measure of "
          "the noise. *First → last tenth* are the medians over the first and the last tenth of the frames: a "
          "method whose cost drifts as the replay goes on shows it there. *× octree* is the method's median over the "
          "octree's: above 1 the octree is faster.\n\n"
       << "| workload | spheres | method | median ms/frame | round medians | first → last tenth | × octree | "
          "candidates/frame | touching/frame |\n"
       << "|---|---:|---|---:|---:|---:|---:|---:|---:|\n";
    for (const WorkloadResult& w : results) {
        const double octreeMs = w.methods[0].medianMs;
        for (const MethodResult& m : w.methods) {
            md << "| " << w.name << " | " << Count(static_cast<double>(w.spheres)) << " | " << m.method << " | "
               << Milliseconds(m.medianMs) << " | " << Milliseconds(m.fastestRound) << " to "
               << Milliseconds(m.slowestRound) << " | " << Milliseconds(m.earlyMs) << " → " << Milliseconds(m.lateMs)
               << " | " << Fixed(octreeMs > 0 ? m.medianMs / octreeMs : 0.0, 2) << " | " << Count(m.candidates) << " | "
               << Fixed(m.touching, 1) << " |\n";
        }
    }

    md << "\nTimed frames × rounds:";
    for (std::size_t i = 0; i < results.size(); ++i) {
        md << (i == 0 ? " " : ", ") << results[i].name << " " << results[i].frames << " × " << results[i].rounds;
    }
    md << ".\n";

    md << "\n## Touching pairs against brute force\n\n"
       << "Frames in which a method's touching-pair count differs from brute force's (every method counts with "
          "the same float test; expected 0).\n\n| workload |";
    for (const MethodResult& m : results.front().methods) md << " " << m.method << " |";
    md << "\n|---|";
    for (std::size_t i = 0; i < results.front().methods.size(); ++i) md << "---:|";
    md << "\n";
    for (const WorkloadResult& w : results) {
        md << "| " << w.name << " |";
        for (const MethodResult& m : w.methods) md << " " << m.framesOffBruteForce << " |";
        md << "\n";
    }

    md << "\n## Verification of the octree\n\n"
       << "Every replayed frame: each pair of spheres inside the region whose bounding spheres touch must be "
          "among the octree's candidates, no candidate may be listed twice, and the octree's touching count "
          "must equal brute force's for the spheres inside the region.\n\n"
       << "| workload | frames | mismatches | touching pairs missed | listed twice | touching, octree | "
          "touching, brute force | sphere-frames outside the region |\n"
       << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const WorkloadResult& w : results) {
        const CheckTotals& c = w.check;
        md << "| " << w.name << " | " << c.frames << " | " << c.mismatches << " | " << c.missed << " | " << c.duplicates
           << " | " << Count(static_cast<double>(c.octreeTouching)) << " | "
           << Count(static_cast<double>(c.bruteTouching)) << " | " << c.outside << " |\n";
    }

    md << "\n## The root cell\n\n"
       << "Spheres whose box crosses one of the region's centre planes (x, y or z through the middle of the "
          "region) can only be filed in the root cell, and the root's objects are paired with every filed "
          "sphere. Per replayed frame:\n\n"
       << "| workload | spheres in the root (mean) | min to max | candidates with a root sphere | share of all "
          "candidates | their cost, ms/frame (estimate) |\n|---|---:|---:|---:|---:|---:|\n";
    for (const WorkloadResult& w : results) {
        const CheckTotals& c = w.check;
        const double frames = static_cast<double>(c.frames);
        const double rootPerFrame = static_cast<double>(c.rootCandidates) / frames;
        const double perCandidateMs = (w.phases.listing + w.phases.testing) / w.methods[0].candidates;
        md << "| " << w.name << " | " << Fixed(static_cast<double>(c.rootSpheres) / frames, 1) << " | " << c.rootMin
           << " to " << c.rootMax << " | " << Count(rootPerFrame) << " | "
           << Fixed(c.candidates > 0 ? 100.0 * static_cast<double>(c.rootCandidates) / static_cast<double>(c.candidates)
                                     : 0.0,
                    1)
           << " % | " << Milliseconds(rootPerFrame * perCandidateMs) << " |\n";
    }
    md << "\nThe cost is the root's candidates times the octree's median time per candidate for listing and "
          "testing (next table): what the frame would save if those spheres paired only with their neighbours.\n";

    md << "\n## Where the octree's time goes\n\n"
       << "Medians of its three phases, timed one by one in a replay of their own.\n\n"
       << "| workload | Unlink + Register, ms | CollectAllPairs, ms | bounding-sphere tests, ms | ns per candidate, "
          "listing and test |\n|---|---:|---:|---:|---:|\n";
    for (const WorkloadResult& w : results) {
        const OctreePhases& p = w.phases;
        const double candidates = w.methods[0].candidates;
        md << "| " << w.name << " | " << Milliseconds(p.filing) << " | " << Milliseconds(p.listing) << " | "
           << Milliseconds(p.testing) << " | "
           << Fixed(candidates > 0 ? 1e6 * (p.listing + p.testing) / candidates : 0.0, 2) << " |\n";
    }

    md << "\n## Octree level\n\n"
       << "The same replay through the octree at each level it supports from 3 on (6 is the deepest). Finest "
          "cell in world units; boxes are filed no deeper than the level above the finest.\n\n"
       << "| workload | level | finest cell (x × y × z) | median ms/frame | candidates/frame |\n"
       << "|---|---:|---|---:|---:|\n";
    for (const WorkloadResult& w : results) {
        for (const LevelResult& l : w.levels) {
            md << "| " << w.name << " | " << l.level << " | " << Fixed(l.unit.x, 1) << " × " << Fixed(l.unit.y, 1)
               << " × " << Fixed(l.unit.z, 1) << " | " << Milliseconds(l.medianMs) << " | " << Count(l.candidates)
               << " |\n";
        }
    }

    md << "\n## Spheres outside the region: the demo scene over " << Count(longRunFrames) << " frames\n\n"
       << "The demo from its first frame on, checked on its own octree right after filing. A sphere whose box "
          "leaves the region is either left unfiled (its box numbers no cell) or filed in a cell that cannot "
          "hold it; touching pairs with such a sphere may be missed.\n\n"
       << "| frames | frames with a sphere outside | sphere-frames outside | unfiled | filed in a cell not holding "
          "it | touching pairs with an outside sphere missed | mismatches inside the region |\n"
       << "|---:|---:|---:|---:|---:|---:|---:|\n"
       << "| " << Count(static_cast<double>(longRun.frames)) << " | " << longRun.framesWithOutside << " | "
       << longRun.outside << " | " << longRun.unfiled << " | " << longRun.misfiled << " | " << longRun.outsideMissed
       << " | " << longRun.mismatches << " |\n\n"
       << "Nearest approach of a sphere's box to a face of the region: " << Fixed(longRun.nearestFace, 1)
       << " units (negative: past it); the region is (" << Fixed(SPACE_REGION_MIN.x, 0) << ", "
       << Fixed(SPACE_REGION_MIN.y, 0) << ", " << Fixed(SPACE_REGION_MIN.z, 0) << ") to ("
       << Fixed(SPACE_REGION_MAX.x, 0) << ", " << Fixed(SPACE_REGION_MAX.y, 0) << ", " << Fixed(SPACE_REGION_MAX.z, 0)
       << "). "
       << "Over the same run the root cell held "
       << Fixed(static_cast<double>(longRun.rootSpheres) / static_cast<double>(longRun.frames), 1)
       << " spheres per frame on average (" << longRun.rootMin << " to " << longRun.rootMax << "), in "
       << Fixed(longRun.candidates > 0
                    ? 100.0 * static_cast<double>(longRun.rootCandidates) / static_cast<double>(longRun.candidates)
                    : 0.0,
                1)
       << " % of the candidates.\n";
    return md.str();
}

// Rows of workloads, one column per method, for gnuplot's clustered bars.
std::string PlotData(const std::vector<WorkloadResult>& results, bool times) {
    std::ostringstream out;
    out << "workload";
    for (const MethodResult& m : results.front().methods) out << "\t\"" << m.method << "\"";
    out << "\n";
    for (const WorkloadResult& w : results) {
        out << "\"" << w.name << "\"";
        for (const MethodResult& m : w.methods) {
            out << "\t" << (times ? m.medianMs : m.candidates);
        }
        out << "\n";
    }
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: broad_phase_compare [--out DIR] [--quick]\n");
        return 2;
    }
    g_start = Clock::now();
    const int frames = options.quick ? 8 : 201;  // frame 0 builds, the rest are timed
    auto rounds = [&options](int wanted) { return options.quick ? 1 : wanted; };
    const int longRunFrames = options.quick ? 500 : 20000;

    const std::vector<std::pair<std::function<SphereRecording()>, int>> workloads = {
        {[&] { return RecordDemoScene(kSeed, kWarmUpFrames, frames); }, rounds(kRoundsSmall)},
        {[&] { return RecordSlidingScene(2000, kSeed, frames, kScaledLevel); }, rounds(kRoundsMedium)},
        {[&] { return RecordSlidingScene(10000, kSeed, options.quick ? frames : 101, kScaledLevel); },
         rounds(kRoundsLarge)},
        {[&] { return RecordSpherePile(4000, kSeed, kWarmUpFrames, frames); }, rounds(kRoundsLarge)},
    };
    std::vector<WorkloadResult> results;
    for (const auto& workload : workloads) {
        results.push_back(Measure(workload.first(), workload.second));
    }
    const CheckTotals longRun = LongDemoRun(longRunFrames);
    Progress("demo scene: %d frames checked for spheres outside the region", longRunFrames);
    const double seconds = std::chrono::duration<double>(Clock::now() - g_start).count();

    const std::string md = Markdown(results, longRun, longRunFrames, seconds);
    std::fputs(md.c_str(), stdout);
    const std::string dir = options.outDir + "/";
    if (!WriteFile(dir + "broad-phase-results.md", md) ||
        !WriteFile(dir + "broad-phase-times.dat", PlotData(results, true)) ||
        !WriteFile(dir + "broad-phase-candidates.dat", PlotData(results, false))) {
        std::fprintf(stderr, "broad_phase_compare: cannot write the results to %s\n", options.outDir.c_str());
        return 2;
    }

    std::uint64_t mismatches = longRun.mismatches;
    for (const WorkloadResult& w : results) mismatches += w.check.mismatches;
    std::fprintf(stderr, "octree mismatches inside the region: %llu (expected 0)\n",
                 static_cast<unsigned long long>(mismatches));
    return mismatches == 0 ? 0 : 1;
}
