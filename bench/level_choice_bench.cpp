// The flat engine's frame at every level against the level ChooseLevel picks.
//
// The scale benchmark's scenes (bench/peers): the demo's own frames, and the
// sliding and uniform scenes of 10^3 to 10^6 spheres, each recorded once;
// then scenes made from the uniform one to try the choice where it is not
// at home: every sphere of one large radius, a few huge spheres among the
// small ones, and the spheres pressed into a thin layer of a cubic region.
// A frame is the overlap mode's step of the scale benchmark: each sphere's box
// formed and filed, and the bounding-sphere test of every pair
// VisitOverlappingPairs lists. Every level replays the same frames in rounds
// that take the levels in turn, so that a passing load falls on all of them
// alike; a level whose first frames take over SKIP_FACTOR times the fastest
// level's is left out of the rounds (its probe time is shown instead). The
// level is chosen from frame 0's boxes and the recording's region. A level's
// frame is the median of its quietest round, since on a shared machine a
// round that others slow down says more about them than about the level; the
// ratio of the medians of all rounds' frames is printed beside it.
//
// Usage: level_choice_bench [--quick] [--largest N] [--rounds R] [--only TEXT]
//   --quick      10^3 and 10^4 spheres, a few frames
//   --largest N  only the scenes of up to N spheres
//   --rounds R   rounds for every scene (default: by size)
//   --only TEXT  only the scenes whose name contains TEXT
// Prints a Markdown table. Run it pinned to one core (taskset -c N). Exit
// status 1 when a level's pair counts differ from another's, 2 for bad usage.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peers/comparison_statistics.h"
#include "bench/peers/flat_overlap_broad_phase.h"
#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_recording.h"
#include "bench/peers/uniform_scene.h"
#include "octree/level_choice.h"

namespace {

using GOR::Float3;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t LEVELS = GOR::FlatOctree<SPHERE>::MAX_LEVEL;
constexpr std::uint32_t SEED = 2026;
constexpr int DEMO_WARM_UP_FRAMES = 300;
constexpr int PROBE_FRAMES = 2;
constexpr double SKIP_FACTOR = 4.0;

struct Workload {
    std::string name;
    SphereRecording recording;
    int rounds;
};

struct LevelResult {
    bool timed = false;                // in the rounds, else only probed
    bool lost = false;                 // listed fewer pairs than level 10 (a box left the region)
    double ms = 0.0;                   // the quietest round's median frame (the probe's, if only probed)
    double pooledMs = 0.0;             // the median frame of all rounds
    double spread = 0.0;               // largest minus smallest round median, over the smallest
    std::vector<std::uint64_t> pairs;  // overlapping boxes per frame
};

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Frames 1 to last (frame 0 builds and warms) at one level; their times, and
// each frame's count of overlapping boxes.
std::vector<double> Replay(const SphereRecording& recording, std::uint32_t level, std::size_t last,
                           std::vector<std::uint64_t>* pairs) {
    OctreeRegion region = recording.region;
    region.level = level;
    FlatOverlapBroadPhase overlap(MakeSpheres(recording), region);
    overlap.Load(recording.Frame(0));
    overlap.Step();
    std::vector<double> ms;
    for (std::size_t f = 1; f <= last && f < recording.FrameCount(); ++f) {
        overlap.Load(recording.Frame(f));
        const Clock::time_point start = Clock::now();
        const BroadPhaseCounts counts = overlap.Step();
        ms.push_back(Ms(start, Clock::now()));
        if (pairs != nullptr) pairs->push_back(counts.candidates);
    }
    return ms;
}

// The world broad phase's own rule for its movers (octree/broad_phase.h):
// the first level from 7 to 9 whose cells of level - 1 are at most four mean
// box sizes (each box's largest side) across on the region's longest axis,
// else 10.
std::uint32_t FourSizesLevel(const std::vector<Float3>& lo, const std::vector<Float3>& hi, const OctreeRegion& region) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < lo.size(); ++i) {
        sum += std::max(hi[i].x - lo[i].x, std::max(hi[i].y - lo[i].y, hi[i].z - lo[i].z));
    }
    const float meanSize = sum / static_cast<float>(lo.size());
    const float extent =
        std::max(region.max.x - region.min.x, std::max(region.max.y - region.min.y, region.max.z - region.min.z));
    for (std::uint32_t k = 7; k < LEVELS; ++k) {
        if (extent / static_cast<float>(1u << (k - 1)) <= 4.0f * meanSize) return k;
    }
    return LEVELS;
}

struct Choices {
    std::uint32_t chosen = 0;       // ChooseLevel's
    std::uint32_t chosenFrom7 = 0;  // ChooseLevel's from level 7 on
    std::uint32_t fourSizes = 0;    // the world broad phase's rule
    double chooseMs = 0.0;
    GOR::detail::LevelEstimate estimate;
};

Choices Choose(const SphereRecording& recording) {
    const std::size_t n = recording.SphereCount();
    std::vector<Float3> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Float3 c = recording.Frame(0)[i];
        const float r = recording.radii[i];
        lo[i] = Float3{c.x - r, c.y - r, c.z - r};
        hi[i] = Float3{c.x + r, c.y + r, c.z + r};
    }
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    const OctreeRegion& region = recording.region;
    Choices c;
    const Clock::time_point start = Clock::now();
    c.chosen = GOR::ChooseLevel(lo.data(), hi.data(), count, region.min, region.max);
    c.chooseMs = Ms(start, Clock::now());
    c.chosenFrom7 = GOR::ChooseLevel(lo.data(), hi.data(), count, region.min, region.max, 7);
    c.fourSizes = FourSizesLevel(lo, hi, region);
    c.estimate = GOR::detail::EstimateLevels(lo.data(), hi.data(), count, region.min, region.max, 1);
    return c;
}

struct Row {
    std::string scene;
    std::size_t spheres = 0;
    Choices choices;
    LevelResult levels[LEVELS + 1];
    bool agree = true;
};

Row Measure(const Workload& scene) {
    Row row;
    row.scene = scene.name;
    row.spheres = scene.recording.SphereCount();
    row.choices = Choose(scene.recording);
    const std::uint32_t chosen = row.choices.chosen;
    // Probe from the finest level down, where the frames grow slow fast, and
    // stop below the first level that is far off the best so far.
    double bestProbe = 1e300;
    for (std::uint32_t level = LEVELS; level >= 1; --level) {
        const double probe = Median(Replay(scene.recording, level, PROBE_FRAMES, nullptr));
        row.levels[level].ms = probe;
        bestProbe = std::min(bestProbe, probe);
        row.levels[level].timed = probe <= SKIP_FACTOR * bestProbe;
        if (!row.levels[level].timed) break;
    }
    if (!row.levels[chosen].timed && row.levels[chosen].ms == 0.0) {
        row.levels[chosen].timed = true;  // below the probe's stop: time it anyway
    }
    std::vector<std::vector<double>> pooled(LEVELS + 1), medians(LEVELS + 1);
    for (int r = 0; r < scene.rounds; ++r) {
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            if (!row.levels[level].timed) continue;
            std::vector<std::uint64_t> pairs;
            const std::vector<double> ms =
                Replay(scene.recording, level, scene.recording.FrameCount(), r == 0 ? &pairs : nullptr);
            pooled[level].insert(pooled[level].end(), ms.begin(), ms.end());
            medians[level].push_back(Median(ms));
            if (r == 0) row.levels[level].pairs = pairs;
        }
    }
    // Levels 7 to 10 keep every pair wherever the boxes lie; below, a box
    // outside the region can lose some, and such a level is not a choice.
    const std::vector<std::uint64_t>& all = row.levels[LEVELS].pairs;
    for (std::uint32_t level = 1; level <= LEVELS; ++level) {
        LevelResult& l = row.levels[level];
        if (!l.timed) continue;
        const auto [lo, hi] = std::minmax_element(medians[level].begin(), medians[level].end());
        l.ms = *lo;
        l.pooledMs = Median(pooled[level]);
        l.spread = (*hi - *lo) / l.ms;
        l.lost = l.pairs != all;
        if (level >= 7) row.agree = row.agree && !l.lost;
    }
    return row;
}

std::string Time(double ms) {
    char text[32];
    if (ms < 1.0) {
        std::snprintf(text, sizeof text, "%.1f µs", ms * 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    }
    return text;
}

void Print(const std::vector<Row>& rows) {
    std::printf(
        "| scene | spheres | best level | its frame | chosen | its frame | ratio | ratio of all rounds' medians "
        "| choice took |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& r : rows) {
        std::uint32_t best = 0;
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            const LevelResult& l = r.levels[level];
            if (l.timed && !l.lost && (best == 0 || l.ms < r.levels[best].ms)) best = level;
        }
        double bestPooled = 1e300;
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            const LevelResult& l = r.levels[level];
            if (l.timed && !l.lost) bestPooled = std::min(bestPooled, l.pooledMs);
        }
        const LevelResult& chosen = r.levels[r.choices.chosen];
        std::printf("| %s | %zu | %u | %s | %u%s | %s | %.2f | %.2f | %s |\n", r.scene.c_str(), r.spheres, best,
                    Time(r.levels[best].ms).c_str(), r.choices.chosen, chosen.lost ? " (loses pairs)" : "",
                    Time(chosen.ms).c_str(), chosen.ms / r.levels[best].ms, chosen.pooledMs / bestPooled,
                    Time(r.choices.chooseMs).c_str());
    }
    // The world broad phase files its movers at 7 to 10 only, where a box
    // keeps its pairs outside the region.
    std::printf(
        "\nLevels 7 to 10 only: the fastest, ChooseLevel from 7, and the world broad phase's rule (four "
        "mean box sizes in the cells of level - 1), on the same region\n\n");
    std::printf(
        "| scene | spheres | best of 7 to 10 | its frame | ChooseLevel from 7 | ratio | four sizes | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& r : rows) {
        std::uint32_t best = 0;
        for (std::uint32_t level = 7; level <= LEVELS; ++level) {
            const LevelResult& l = r.levels[level];
            if (l.timed && (best == 0 || l.ms < r.levels[best].ms)) best = level;
        }
        const std::uint32_t from7 = r.choices.chosenFrom7, four = r.choices.fourSizes;
        if (best == 0 || !r.levels[from7].timed || !r.levels[four].timed) {
            std::printf("| %s | %zu | — | — | %u | — | %u | — |\n", r.scene.c_str(), r.spheres, from7, four);
            continue;
        }
        std::printf("| %s | %zu | %u | %s | %u | %.2f | %u | %.2f |\n", r.scene.c_str(), r.spheres, best,
                    Time(r.levels[best].ms).c_str(), from7, r.levels[from7].ms / r.levels[best].ms, four,
                    r.levels[four].ms / r.levels[best].ms);
    }
    std::printf(
        "\nEvery level's frame (the quietest round's median) over the fastest level's (in brackets: probed on %d "
        "frames only, "
        "over %.0fx the fastest; after the ratio, half the spread of the rounds' medians; lost: fewer pairs than level "
        "10, a box left the "
        "region; bold: the level chosen)\n\n",
        PROBE_FRAMES, SKIP_FACTOR);
    std::printf("| scene | spheres |");
    for (std::uint32_t level = 1; level <= LEVELS; ++level) std::printf(" %u |", level);
    std::printf("\n|---|---:|");
    for (std::uint32_t level = 1; level <= LEVELS; ++level) std::printf("---:|");
    std::printf("\n");
    for (const Row& r : rows) {
        double best = 1e300;
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            if (r.levels[level].timed && !r.levels[level].lost) best = std::min(best, r.levels[level].ms);
        }
        std::printf("| %s | %zu |", r.scene.c_str(), r.spheres);
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            const LevelResult& l = r.levels[level];
            const char* mark = level == r.choices.chosen ? "**" : "";
            if (l.ms == 0.0) {
                std::printf(" — |");
            } else if (!l.timed) {
                std::printf(" (%.1f) |", l.ms / best);
            } else {
                std::printf(" %s%.2f%s ±%.0f%%%s |", mark, l.ms / best, mark, 50.0 * l.spread, l.lost ? " lost" : "");
            }
        }
        std::printf("\n");
    }
    // What LevelChoiceCalibration is tuned from: with these and the times
    // above, the node weight that makes the least estimate land within 10 %
    // of the fastest level everywhere.
    std::printf(
        "\nThe estimate at every level: box tests / nodes of the cell tree (ChooseLevel takes the least of "
        "tests + %.0f nodes)\n\n",
        static_cast<double>(GOR::LevelChoiceCalibration::NODE_COST));
    std::printf("| scene | spheres |");
    for (std::uint32_t level = 1; level <= LEVELS; ++level) std::printf(" %u |", level);
    std::printf("\n|---|---:|");
    for (std::uint32_t level = 1; level <= LEVELS; ++level) std::printf("---:|");
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("| %s | %zu |", r.scene.c_str(), r.spheres);
        for (std::uint32_t level = 1; level <= LEVELS; ++level) {
            if (level < r.choices.estimate.coarsest) {
                std::printf(" — |");
            } else {
                std::printf(" %.3g / %.3g |", static_cast<double>(r.choices.estimate.tests[level]),
                            static_cast<double>(r.choices.estimate.nodes[level]));
            }
        }
        std::printf("\n");
    }
}

// The uniform scene's frames with other radii: every sphere `radius`, or the
// spheres at every `every`-th place `huge`.
SphereRecording WithRadii(SphereRecording recording, float radius, std::size_t every, float huge) {
    for (std::size_t i = 0; i < recording.radii.size(); ++i) {
        if (radius > 0.0f) recording.radii[i] = radius;
        if (every > 0 && i % every == 0) recording.radii[i] = huge;
    }
    return recording;
}

// The uniform scene's frames pressed on y into a layer `thickness` thick, at
// three tenths of the region's height (away from its centre plane, where a
// layer would put every box in the root).
SphereRecording Pressed(SphereRecording recording, float thickness) {
    const float low = recording.region.min.y;
    const float extent = recording.region.max.y - low;
    const float side = extent * (640.0f / 780.0f);
    for (Float3& c : recording.centres) c.y = low + 0.3f * extent + c.y / side * thickness;
    return recording;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    long largest = 1000000;
    int rounds = 0;
    const char* only = "";
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[a], "--largest") == 0 && a + 1 < argc) {
            largest = std::strtol(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
            rounds = static_cast<int>(std::strtol(argv[++a], nullptr, 10));
        } else if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc) {
            only = argv[++a];
        } else {
            std::fprintf(stderr, "usage: level_choice_bench [--quick] [--largest N] [--rounds R] [--only TEXT]\n");
            return 2;
        }
    }
    struct Size {
        int spheres, frames, rounds;
    };
    std::vector<Size> sizes = {{1000, 101, 5}, {10000, 31, 5}, {100000, 9, 3}, {1000000, 4, 3}};
    int demoFrames = 101;
    if (quick) {
        sizes = {{1000, 4, 1}, {10000, 3, 1}};
        demoFrames = 4;
    }
    auto wanted = [&](const std::string& name, int spheres) {
        return spheres <= largest && name.find(only) != std::string::npos;
    };
    std::vector<Row> rows;
    auto run = [&](const std::string& name, const SphereRecording& recording, int sceneRounds) {
        const Workload scene{name, recording, rounds > 0 ? rounds : sceneRounds};
        rows.push_back(Measure(scene));
        const Row& r = rows.back();
        std::fprintf(stderr, "%s %zu: chose %u\n", name.c_str(), r.spheres, r.choices.chosen);
    };
    if (wanted("demo", 500)) run("demo", RecordDemoScene(SEED, DEMO_WARM_UP_FRAMES, demoFrames), 9);
    for (const Size& s : sizes) {
        if (wanted("sliding", s.spheres)) {
            run("sliding", RecordSlidingScene(s.spheres, SEED, s.frames, 6), s.rounds);
        }
        if (wanted("uniform", s.spheres)) {
            run("uniform", RecordUniformScene(s.spheres, SEED, s.frames, 6), s.rounds);
        }
    }
    // The scenes off the scale benchmark's, at two sizes.
    const Size off[] = {sizes[0], sizes[std::min<std::size_t>(2, sizes.size() - 1)]};
    for (const Size& s : off) {
        const bool any = wanted("large", s.spheres) || wanted("huge", s.spheres) || wanted("layer", s.spheres);
        if (!any) continue;
        const SphereRecording uniform = RecordUniformScene(s.spheres, SEED, s.frames, 6);
        const float side = UniformCubeSide(s.spheres);
        if (wanted("large", s.spheres)) run("large, all radius 40", WithRadii(uniform, 40.0f, 0, 0.0f), s.rounds);
        if (wanted("huge", s.spheres)) {
            run("huge, 1 in 1000 of side/16", WithRadii(uniform, 0.0f, 1000, side / 16.0f), s.rounds);
        }
        if (wanted("layer", s.spheres)) run("layer, 20 thick", Pressed(uniform, 20.0f), s.rounds);
    }
    Print(rows);
    bool agree = true;
    for (const Row& r : rows) agree = agree && r.agree;
    if (!agree) {
        std::fprintf(stderr, "level_choice_bench: the levels' pair counts differ\n");
        return 1;
    }
    return 0;
}
