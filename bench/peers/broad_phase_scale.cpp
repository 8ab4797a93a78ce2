// How the broad phases grow with the number of spheres, measured in one run.
//
// Sliding and uniform scenes of 10^3 to 10^6 spheres, and the demo's own
// frames, each recorded once; every method (scale_methods.h) replays the same
// frames of a recording in rounds that take the methods in turn, each step
// timed whole: the method's update or filing of every sphere, its listing of
// pairs, and the bounding-sphere test of every pair it reports. Each frame's
// touching count is held to a second method (brute force up to 10^4, else the
// sort-and-sweep), and the pair counts of the overlap mode and the insertion
// sweep to the sort on x's, which lists exactly the overlapping boxes too (and
// FCL's rebuilt trees' to its refitted one's). Then the overlap mode at every
// level from 5 (or the coarser level the engine would choose) to the
// engine's deepest, and its filing and listing apart.
//
// Usage: broad_phase_scale [--out DIR] [--quick | --long] [--largest N]
//   --out DIR      where the result files go (default: docs)
//   --quick        10^3 and 10^4 spheres, a few frames, to see that it all runs
//   --long         instead of the whole run, the largest size replayed over 30
//                  frames by the methods that take at most seconds a frame
//                  there (broad-phase-scale-long.md)
//   --largest N    only the sizes up to N spheres
// Exit status 1 when a method's count differed from its check or the run
// could not be made or written, 2 for bad usage.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/peers/bullet_broad_phase.h"
#include "bench/peers/comparison_statistics.h"
#include "bench/peers/fcl_broad_phase.h"
#include "bench/peers/flat_overlap_broad_phase.h"
#include "bench/peers/report_text.h"
#include "bench/peers/scale_methods.h"
#include "bench/peers/scale_report.h"
#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_recording.h"
#include "bench/peers/timed_rounds.h"
#include "bench/peers/uniform_scene.h"
#include "octree/flat_octree.h"
#include "octree/level_choice.h"
#include "simulation/scene.h"

namespace {

using bench::WriteFile;

constexpr std::uint32_t SEED = 2026;
constexpr int DEMO_WARM_UP_FRAMES = 300;
constexpr std::uint32_t LEVEL = 6;  // the demo's, in the method rows
constexpr std::uint32_t LOWEST_SWEPT_LEVEL = 5;

// Recorded frames (frame 0 builds, the rest are timed) and rounds per size:
// fewer where a frame of the slowest method takes seconds.
struct Size {
    int spheres;
    int frames;
    int rounds;
};

struct Options {
    std::string outDir = "docs";
    bool quick = false;
    bool longReplays = false;
    long largest = 1000000;
};

const Clock::time_point START = Clock::now();

double Seconds() { return std::chrono::duration<double>(Clock::now() - START).count(); }

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else if (std::strcmp(argv[i], "--long") == 0) {
            options.longReplays = true;
        } else if (std::strcmp(argv[i], "--largest") == 0 && i + 1 < argc) {
            char* end = nullptr;
            options.largest = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || options.largest < 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::string ReadLoad() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string list;
    int count = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            if (count < 8) list += (count > 0 ? "," : "") + std::to_string(c);
            ++count;
        }
    }
    return count <= 8 ? list : std::to_string(count) + " processors";
}

std::uint64_t FramesOff(const std::vector<BroadPhaseCounts>& a, const std::vector<BroadPhaseCounts>& b,
                        bool candidates) {
    std::uint64_t off = 0;
    for (std::size_t f = 0; f < a.size() && f < b.size(); ++f) {
        off += (candidates ? a[f].candidates != b[f].candidates : a[f].touching != b[f].touching) ? 1 : 0;
    }
    return off + (a.size() != b.size() ? 1 : 0);
}

// The level GOR::ChooseLevel gives for the boxes of the recording's first
// frame (the building one) in its region: what a user who leaves the level
// to the engine gets.
std::uint32_t ChosenLevel(const SphereRecording& recording) {
    const std::size_t n = recording.SphereCount();
    std::vector<GOR::Float3> lo(n), hi(n);
    const GOR::Float3* const centres = recording.Frame(0);
    for (std::size_t i = 0; i < n; ++i) {
        const float r = recording.radii[i];
        lo[i] = GOR::Float3{centres[i].x - r, centres[i].y - r, centres[i].z - r};
        hi[i] = GOR::Float3{centres[i].x + r, centres[i].y + r, centres[i].z + r};
    }
    return GOR::ChooseLevel(lo.data(), hi.data(), static_cast<std::uint32_t>(n), recording.region.min,
                            recording.region.max);
}

// The overlap mode's step in its two phases, over every timed frame of
// rounds replays.
void MeasureOverlapPhases(const SphereRecording& recording, int rounds, ScaleWorkload& w) {
    std::vector<double> filing, listing;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    for (int r = 0; r < rounds; ++r) {
        FlatOverlapBroadPhase overlap(MakeSpheres(recording), recording.region);
        overlap.Load(recording.Frame(0));
        overlap.Step();
        for (std::size_t f = 1; f < recording.FrameCount(); ++f) {
            overlap.Load(recording.Frame(f));
            Clock::time_point t = Clock::now();
            overlap.File();
            filing.push_back(since(t));
            t = Clock::now();
            overlap.TestOverlapping();  // in another translation unit: it runs whether or not its result is used
            listing.push_back(since(t));
        }
    }
    w.overlapFilingMs = Median(filing);
    w.overlapListingMs = Median(listing);
}

ScaleWorkload Measure(const std::string& scene, const SphereRecording& recording, int rounds) {
    ScaleWorkload w;
    w.scene = scene;
    w.spheres = recording.SphereCount();
    w.frames = recording.FrameCount() - 1;
    w.rounds = rounds;
    w.level = recording.region.level;
    std::fprintf(stderr, "[%6.1f s] %s %zu: %zu timed frames, %d rounds\n", Seconds(), scene.c_str(), w.spheres,
                 w.frames, rounds);

    std::vector<const ScaleMethod*> running;
    std::vector<Runner> runners;
    for (const ScaleMethod& m : ScaleMethods()) {
        if (recording.SphereCount() <= m.maxSpheres) {
            running.push_back(&m);
            // Whole replays with set-up and teardown, on the progress lines:
            // where a run's minutes go.
            runners.push_back([&recording, &m, &scene] {
                const double start = Seconds();
                TimedReplay t = m.replay(recording);
                std::fprintf(stderr, "[%6.1f s] %s %zu: %s replayed in %.1f s\n", Seconds(), scene.c_str(),
                             recording.SphereCount(), m.name.c_str(), Seconds() - start);
                return t;
            });
        }
    }
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    auto find = [&](const std::string& name) -> const TimedReplay* {
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (running[i]->name == name) return &timed[i];
        }
        return nullptr;
    };
    const TimedReplay* reference = find(BRUTE_FORCE_LANES);
    w.reference = reference != nullptr ? BRUTE_FORCE_LANES : SORT_AND_SWEEP;
    if (reference == nullptr) reference = find(SORT_AND_SWEEP);
    for (std::size_t i = 0; i < running.size(); ++i) {
        MethodResult r = Summarise(running[i]->name, timed[i]);
        r.framesOffBruteForce = static_cast<int>(FramesOff(timed[i].counts, reference->counts, false));
        w.methods.push_back(r);
    }
    // Pairs reported, method against method: the overlap mode and the
    // insertion sweep list exactly the overlapping boxes, as the sort on x
    // does; a rebuild of FCL's tree must find the pairs the refitted one does.
    const std::pair<const std::string*, const std::string*> pairChecks[] = {{&OVERLAP_MODE, &SORT_AND_SWEEP},
                                                                            {&INSERTION_SWEEP, &SORT_AND_SWEEP},
                                                                            {&FCL_REBUILT, &FCL_REFITTED},
                                                                            {&FCL_REREGISTERED, &FCL_REFITTED}};
    for (const auto& check : pairChecks) {
        const TimedReplay* method = find(*check.first);
        const TimedReplay* against = find(*check.second);
        if (method != nullptr && against != nullptr) {
            w.pairChecks.push_back(PairCheck{*check.first, *check.second,
                                             static_cast<int>(FramesOff(method->counts, against->counts, true))});
        }
    }
    std::fprintf(stderr, "[%6.1f s] %s %zu: methods timed\n", Seconds(), scene.c_str(), w.spheres);

    // The sweep reaches down to the level the engine would choose for the
    // user, where that is coarser than the sweep's own lowest.
    w.chosenLevel = ChosenLevel(recording);
    std::vector<Runner> levelRunners;
    for (std::uint32_t level = std::min(LOWEST_SWEPT_LEVEL, w.chosenLevel); level <= GOR::FlatOctree<SPHERE>::MAX_LEVEL;
         ++level) {
        levelRunners.push_back([&recording, level] { return ReplayOverlapMode(recording, level); });
        w.levels.push_back(ScaleLevel{level, 0.0});
    }
    const std::vector<TimedReplay> levelTimed = RunInRounds(levelRunners, rounds);
    for (std::size_t i = 0; i < levelTimed.size(); ++i) {
        w.levels[i].medianMs = Median(levelTimed[i].ms);
        w.levelFramesOff += static_cast<int>(FramesOff(levelTimed[i].counts, reference->counts, false));
    }
    MeasureOverlapPhases(recording, rounds, w);
    std::fprintf(stderr, "[%6.1f s] %s %zu: levels and phases timed\n", Seconds(), scene.c_str(), w.spheres);
    return w;
}

// The four-frame rounds at 10^6 end before a refitted tree decays or a
// DBVT's grown leaves begin to move: the methods that take at most seconds a
// frame there, replayed once over a longer recording. Each frame's touching
// count is held to the overlap mode's (held to the sort on x in the short
// replays of the same scene), and FCL's rebuilt trees' pairs to the refitted
// one's.
ScaleWorkload MeasureLong(const std::string& scene, const SphereRecording& recording) {
    const std::string* const names[] = {&OVERLAP_MODE, &FCL_REFITTED, &FCL_REBUILT, &FCL_REREGISTERED, &DBVT_SCALED};
    ScaleWorkload w;
    w.scene = scene;
    w.spheres = recording.SphereCount();
    w.frames = recording.FrameCount() - 1;
    w.rounds = 1;
    w.level = recording.region.level;
    w.reference = OVERLAP_MODE;
    std::vector<Runner> runners;
    for (const std::string* name : names) {
        for (const ScaleMethod& m : ScaleMethods()) {
            if (m.name != *name) continue;
            runners.push_back([&recording, &m, &scene] {
                const double start = Seconds();
                TimedReplay t = m.replay(recording);
                std::fprintf(stderr, "[%6.1f s] %s %zu, long: %s replayed in %.1f s\n", Seconds(), scene.c_str(),
                             recording.SphereCount(), m.name.c_str(), Seconds() - start);
                return t;
            });
        }
    }
    const std::vector<TimedReplay> timed = RunInRounds(runners, 1);
    for (std::size_t i = 0; i < timed.size(); ++i) {
        MethodResult r = Summarise(*names[i], timed[i]);
        r.framesOffBruteForce = static_cast<int>(FramesOff(timed[i].counts, timed[0].counts, false));
        w.methods.push_back(r);
    }
    for (std::size_t i : {2u, 3u}) {
        w.pairChecks.push_back(
            PairCheck{*names[i], FCL_REFITTED, static_cast<int>(FramesOff(timed[i].counts, timed[1].counts, true))});
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: broad_phase_scale [--out DIR] [--quick | --long] [--largest N]\n");
        return 2;
    }
    ScaleRunFacts facts;
    facts.cpus = AllowedCpus();
    facts.loadBefore = ReadLoad();
    facts.peerVersions = "Bullet " + BulletVersion() + " (float), FCL " + FclVersion();

    // Long enough at 10^3 and 10^4 for a refitted tree to show its decay and
    // for whole rebuild periods (the recorded frames a multiple of the
    // period: frame 0 builds, and its period is whole with it); at 10^6,
    // three rounds of four frames, since a frame of the slowest methods there
    // takes 12 to 18 s.
    std::vector<Size> sizes = {{1000, 200, 5}, {10000, 200, 3}, {100000, 30, 3}, {1000000, 5, 3}};
    int demoFrames = 201;
    int demoRounds = 9;
    if (options.quick) {
        sizes = {{1000, 12, 1}, {10000, 3, 1}};  // 12: one rebuild of FCL's tree
        demoFrames = 4;
        demoRounds = 1;
    }

    if (options.longReplays) {
        const int spheres = static_cast<int>(std::min<long>(options.largest, 1000000));
        constexpr int LONG_FRAMES = 30;  // a multiple of the rebuild period
        std::vector<ScaleWorkload> workloads;
        workloads.push_back(MeasureLong("sliding", RecordSlidingScene(spheres, SEED, LONG_FRAMES, LEVEL)));
        workloads.push_back(MeasureLong("uniform", RecordUniformScene(spheres, SEED, LONG_FRAMES, LEVEL)));
        facts.seconds = Seconds();
        facts.loadAfter = ReadLoad();
        const std::string md = LongMarkdown(workloads, facts);
        std::fputs(md.c_str(), stdout);
        if (!WriteFile(options.outDir + "/broad-phase-scale-long.md", md)) {
            std::fprintf(stderr, "broad_phase_scale: cannot write the results to %s\n", options.outDir.c_str());
            return 1;
        }
        int off = 0;
        for (const ScaleWorkload& w : workloads) {
            for (const PairCheck& c : w.pairChecks) off += c.framesOff;
            for (const MethodResult& m : w.methods) off += m.framesOffBruteForce;
        }
        std::fprintf(stderr, "frames off their check: %d (expected 0)\n", off);
        return off == 0 ? 0 : 1;
    }

    std::vector<ScaleWorkload> workloads;
    workloads.push_back(Measure("demo", RecordDemoScene(SEED, DEMO_WARM_UP_FRAMES, demoFrames), demoRounds));
    for (const Size& s : sizes) {
        if (s.spheres > options.largest) continue;
        workloads.push_back(Measure("sliding", RecordSlidingScene(s.spheres, SEED, s.frames, LEVEL), s.rounds));
        workloads.push_back(Measure("uniform", RecordUniformScene(s.spheres, SEED, s.frames, LEVEL), s.rounds));
    }
    facts.seconds = Seconds();
    facts.loadAfter = ReadLoad();

    const std::string md = ScaleMarkdown(workloads, facts);
    std::fputs(md.c_str(), stdout);
    const std::string dir = options.outDir + "/";
    if (!WriteFile(dir + "broad-phase-scale-results.md", md) ||
        !WriteFile(dir + "broad-phase-scale-sliding.dat", ScalePlotData(workloads, "sliding")) ||
        !WriteFile(dir + "broad-phase-scale-uniform.dat", ScalePlotData(workloads, "uniform"))) {
        std::fprintf(stderr, "broad_phase_scale: cannot write the results to %s\n", options.outDir.c_str());
        return 1;
    }

    int off = 0;
    for (const ScaleWorkload& w : workloads) {
        off += w.levelFramesOff;
        for (const PairCheck& c : w.pairChecks) off += c.framesOff;
        for (const MethodResult& m : w.methods) off += m.framesOffBruteForce;
    }
    std::fprintf(stderr, "frames off their check: %d (expected 0)\n", off);
    return off == 0 ? 0 : 1;
}
