// The flat engine's filing and overlap listing on 1, 2, 4 and 8 threads.
//
// The scale benchmark's sliding and uniform scenes (bench/peers) of 10^3 to
// 10^6 spheres, each recorded once; every thread count replays the same
// frames in rounds that take the thread counts in turn, so that a passing
// load falls on all of them alike. A frame is File plus
// CollectOverlappingPairs through a ThreadPool of that many workers (one
// worker: the single-threaded calls), each timed apart, and every frame's
// list is held to the single-threaded one entry for entry. One more row runs
// the eight workers' pieces one after the other on the calling thread: the
// several-thread code without the threads, which tells the parallel
// algorithm's own cost from the scaling. Each size runs at the level where
// the single-threaded frame is fastest.
//
// Usage: flat_threads_bench [--quick] [--largest N] [--dat FILE]
//   --quick       10^4 spheres, a few frames
//   --largest N   only the sizes up to N spheres
//   --dat FILE    also writes the medians as plot data
// Prints a Markdown table. Exit status 1 when a list differed or the run
// could not be made or written, 2 for bad usage.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_recording.h"
#include "bench/peers/uniform_scene.h"
#include "dynamics/sphere.h"
#include "octree/flat_octree.h"
#include "octree/thread_pool.h"

namespace {

using GOR::Float3;
using Clock = std::chrono::steady_clock;
using Flat = GOR::FlatOctree<SPHERE>;

constexpr std::uint32_t SEED = 2026;
const std::uint32_t THREADS[] = {1, 2, 4, 8};
constexpr std::size_t CONFIGS = 5;  // the thread counts, then the pieces of 8 on one thread

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs every piece of a task on the calling thread, as `workers` workers in
// turn, timing each: of the task with the most time since Reset, the time
// and its largest piece's, which bound what `workers` threads can do with
// it (no less than the largest piece, nor than the sum over `workers`).
struct InlineScheduler {
    std::uint32_t workers;
    double heaviestMs = 0.0;
    double heaviestPieceMs = 0.0;

    void Reset() { heaviestMs = heaviestPieceMs = 0.0; }
    static void* Enqueue(GOR::TaskCallback* task, std::uint32_t itemCount, std::uint32_t, void* taskContext,
                         void* userContext) {
        InlineScheduler& self = *static_cast<InlineScheduler*>(userContext);
        double sum = 0.0, largest = 0.0;
        for (std::uint32_t k = 0; k < itemCount; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            task(k, k + 1, k % self.workers, taskContext);
            const double ms = Ms(t0, std::chrono::steady_clock::now());
            sum += ms;
            largest = std::max(largest, ms);
        }
        if (sum > self.heaviestMs) {
            self.heaviestMs = sum;
            self.heaviestPieceMs = largest;
        }
        return nullptr;
    }
    GOR::TaskInterface Interface() {
        GOR::TaskInterface tasks;
        tasks.workerCount = workers;
        tasks.enqueueTask = &Enqueue;
        tasks.finishTask = [](void*, void*) {};
        tasks.userContext = this;
        return tasks;
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// The frames of a recording as the engine takes them: boxes and objects.
struct Frames {
    std::vector<SPHERE> spheres;
    std::vector<SPHERE*> objects;
    std::vector<std::vector<Float3>> boxMin, boxMax;
    OctreeRegion region;

    explicit Frames(const SphereRecording& recording) : spheres(MakeSpheres(recording)), region(recording.region) {
        for (SPHERE& s : spheres) objects.push_back(&s);
        for (std::size_t f = 0; f < recording.FrameCount(); ++f) {
            const Float3* centres = recording.Frame(f);
            std::vector<Float3> lo(spheres.size()), hi(spheres.size());
            for (std::size_t i = 0; i < spheres.size(); ++i) {
                const float r = recording.radii[i];
                lo[i] = Float3{centres[i].x - r, centres[i].y - r, centres[i].z - r};
                hi[i] = Float3{centres[i].x + r, centres[i].y + r, centres[i].z + r};
            }
            boxMin.push_back(std::move(lo));
            boxMax.push_back(std::move(hi));
        }
    }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(spheres.size()); }
    std::size_t FrameCount() const { return boxMin.size(); }
};

struct Times {
    std::vector<double> file, list, total;
    std::vector<double> largestPiece;  // inline pieces: the walk's largest piece, as a share of the walk
};

// Replays every frame through a fresh engine at `level` on `tasks` (null:
// the single-threaded calls); frame 0 warms it and is not timed. With
// `expected`, holds each frame's list to it; else fills it.
bool Replay(const Frames& frames, std::uint32_t level, const GOR::TaskInterface* tasks, Times& times,
            std::vector<GOR::PairList<SPHERE>>& expected, bool fill, InlineScheduler* pieces = nullptr) {
    Flat flat;
    if (!flat.Initialize(level, frames.region.min, frames.region.max)) {
        std::fprintf(stderr, "flat_threads_bench: the engine refused level %u\n", level);
        std::exit(1);
    }
    GOR::PairList<SPHERE> pairs;
    bool same = true;
    for (std::size_t f = 0; f < frames.FrameCount(); ++f) {
        const Clock::time_point t0 = Clock::now();
        if (tasks != nullptr) {
            flat.File(frames.boxMin[f].data(), frames.boxMax[f].data(), frames.objects.data(), frames.Count(), *tasks);
        } else {
            flat.File(frames.boxMin[f].data(), frames.boxMax[f].data(), frames.objects.data(), frames.Count());
        }
        if (pieces != nullptr) pieces->Reset();
        const Clock::time_point t1 = Clock::now();
        if (tasks != nullptr) {
            flat.CollectOverlappingPairs(pairs, *tasks);
        } else {
            flat.CollectOverlappingPairs(pairs);
        }
        const Clock::time_point t2 = Clock::now();
        if (f > 0) {
            times.file.push_back(Ms(t0, t1));
            times.list.push_back(Ms(t1, t2));
            times.total.push_back(Ms(t0, t2));
            if (pieces != nullptr && pieces->heaviestMs > 0.0) {
                times.largestPiece.push_back(pieces->heaviestPieceMs / pieces->heaviestMs);
            }
        }
        if (fill) {
            expected.push_back(pairs);
        } else {
            same = same && pairs == expected[f];
        }
    }
    return same;
}

// The level from 6 to the deepest at which the single-threaded frame is
// fastest, over the first few frames.
std::uint32_t BestLevel(const Frames& frames) {
    std::uint32_t best = 6;
    double bestMs = 1e300;
    for (std::uint32_t level = 6; level <= Flat::MAX_LEVEL; ++level) {
        Times times;
        std::vector<GOR::PairList<SPHERE>> unused;
        Frames few = frames;
        few.boxMin.resize(std::min<std::size_t>(few.boxMin.size(), 4));
        few.boxMax.resize(few.boxMin.size());
        Replay(few, level, nullptr, times, unused, true);
        const double ms = Median(times.total);
        if (ms < bestMs) {
            bestMs = ms;
            best = level;
        }
    }
    return best;
}

struct Row {
    std::string scene;
    std::uint32_t spheres = 0;
    std::uint32_t level = 0;
    double fileMs[CONFIGS] = {}, listMs[CONFIGS] = {}, totalMs[CONFIGS] = {};
    double largestPiece = 0.0;  // the listing walk's largest of 8 workers' pieces, as a share of it
    bool same = true;
};

Row Measure(const char* scene, const SphereRecording& recording, int rounds) {
    const Frames frames(recording);
    Row row;
    row.scene = scene;
    row.spheres = frames.Count();
    row.level = BestLevel(frames);
    std::vector<GOR::PairList<SPHERE>> expected;
    Times pooled[CONFIGS];
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t t = 0; t < CONFIGS; ++t) {
            Times times;
            if (t == 4) {
                InlineScheduler pieces{8};
                const GOR::TaskInterface tasks = pieces.Interface();
                row.same = Replay(frames, row.level, &tasks, times, expected, false, &pieces) && row.same;
            } else if (THREADS[t] == 1) {
                row.same = Replay(frames, row.level, nullptr, times, expected, expected.empty()) && row.same;
            } else {
                GOR::ThreadPool pool(THREADS[t]);
                const GOR::TaskInterface tasks = pool.Interface();
                row.same = Replay(frames, row.level, &tasks, times, expected, false) && row.same;
            }
            for (double v : times.file) pooled[t].file.push_back(v);
            for (double v : times.list) pooled[t].list.push_back(v);
            for (double v : times.total) pooled[t].total.push_back(v);
            for (double v : times.largestPiece) pooled[t].largestPiece.push_back(v);
        }
    }
    row.largestPiece = Median(pooled[4].largestPiece);
    for (std::size_t t = 0; t < CONFIGS; ++t) {
        row.fileMs[t] = Median(pooled[t].file);
        row.listMs[t] = Median(pooled[t].list);
        row.totalMs[t] = Median(pooled[t].total);
    }
    std::fprintf(stderr, "%s %u: level %u, %.3f ms on 1 thread, %.3f ms on 8%s\n", scene, row.spheres, row.level,
                 row.totalMs[0], row.totalMs[3], row.same ? "" : ", LISTS DIFFER");
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    long largest = 1000000;
    const char* dat = nullptr;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[a], "--largest") == 0 && a + 1 < argc) {
            largest = std::strtol(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "--dat") == 0 && a + 1 < argc) {
            dat = argv[++a];
        } else {
            std::fprintf(stderr, "usage: flat_threads_bench [--quick] [--largest N] [--dat FILE]\n");
            return 2;
        }
    }
    struct Size {
        int spheres, frames, rounds;
    };
    std::vector<Size> sizes = {{1000, 201, 5}, {10000, 41, 5}, {100000, 11, 3}, {1000000, 6, 3}};
    if (quick) sizes = {{10000, 5, 1}};

    std::vector<Row> rows;
    for (const Size& s : sizes) {
        if (s.spheres > largest) continue;
        rows.push_back(Measure("sliding", RecordSlidingScene(s.spheres, SEED, s.frames, 6), s.rounds));
        rows.push_back(Measure("uniform", RecordUniformScene(s.spheres, SEED, s.frames, 6), s.rounds));
    }

    std::printf(
        "Flat engine, File + CollectOverlappingPairs per frame on a ThreadPool (medians, ms; %u hardware "
        "threads)\n\n",
        std::thread::hardware_concurrency());
    std::printf("| scene | spheres | level | threads | filing | listing | frame | speed-up | filing / 1 thread's |\n");
    std::printf("|---|---:|---:|---|---:|---:|---:|---:|---:|\n");
    bool same = true;
    for (const Row& r : rows) {
        for (std::size_t t = 0; t < CONFIGS; ++t) {
            const std::string threads = t == 4 ? "pieces of 8, on 1" : std::to_string(THREADS[t]);
            std::printf("| %s | %u | %u | %s | %.3f | %.3f | %.3f | %.2f | %.2f |\n", r.scene.c_str(), r.spheres,
                        r.level, threads.c_str(), r.fileMs[t], r.listMs[t], r.totalMs[t], r.totalMs[0] / r.totalMs[t],
                        r.fileMs[t] / r.fileMs[0]);
        }
        same = same && r.same;
    }
    std::printf(
        "\nThe listing walk's largest piece, as a share of the walk (pieces of 8 workers timed one by one):\n\n");
    std::printf("| scene | spheres | largest piece |\n|---|---:|---:|\n");
    for (const Row& r : rows) std::printf("| %s | %u | %.3f |\n", r.scene.c_str(), r.spheres, r.largestPiece);
    if (dat != nullptr) {
        FILE* out = std::fopen(dat, "w");
        if (out == nullptr) {
            std::fprintf(stderr, "flat_threads_bench: cannot write %s\n", dat);
            return 1;
        }
        std::fprintf(out,
                     "# scene spheres level threads filing_ms listing_ms frame_ms speedup speedup_over_pieces_on_1\n");
        for (const Row& r : rows) {
            for (std::size_t t = 0; t < 4; ++t) {
                std::fprintf(out, "%s %u %u %u %.4f %.4f %.4f %.3f %.3f\n", r.scene.c_str(), r.spheres, r.level,
                             THREADS[t], r.fileMs[t], r.listMs[t], r.totalMs[t], r.totalMs[0] / r.totalMs[t],
                             r.totalMs[4] / r.totalMs[t]);
            }
        }
        std::fclose(out);
    }
    if (!same) {
        std::fprintf(stderr, "flat_threads_bench: a list on several threads differed from the single-threaded one\n");
        return 1;
    }
    return 0;
}
