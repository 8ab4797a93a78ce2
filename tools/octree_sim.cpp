// octree-sim: runs the demo's simulation without a window and prints the
// statistics the demo shows, for a given number of frames and seed.
//
// Standard output depends only on the options and the seed, so two runs with
// the same seed print the same bytes; the times go to standard error for that
// reason: after each statistics line the engine line of the demo's T key (the
// median time of filing plus the collision pass over the last 60 frames), and
// the mean time per frame at the end. Standard output is the tool's result: when it cannot
// be written (a full disk, a closed pipe while SIGPIPE is ignored) the run
// stops with status 1 and one line on standard error.

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/runtime/wide_string.h"
#include "simulation/collision_engines.h"
#include "simulation/frame_statistics.h"
#include "simulation/scene.h"
#include "simulation/simulation_step.h"
#include "tools/frame_range.h"

namespace {

constexpr const char* USAGE =
    "usage: octree-sim [--frames N] [--seed S] [--every K] [--engine reference|flat]\n"
    "  --frames N  frames to simulate, 1 or more (default 600)\n"
    "  --seed S    seed of the random scene, 0 to 4294967295 (default: the clock)\n"
    "  --every K   print the statistics every K frames, 0 for none (default 60)\n"
    "  --engine E  octree engine: reference (the demo's classes, default) or flat;\n"
    "              both print the same\n";

struct Options {
    std::uint32_t frames = 600;
    std::uint32_t seed = 0;
    bool seedGiven = false;
    std::uint32_t every = 60;
    bool flat = false;
};

// Parses a decimal number of at most 32 bits, digits only.
bool ParseNumber(const char* text, std::uint32_t& value) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (v > UINT32_MAX) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Returns 0 on success, 1 for --help, 2 for a bad command line (with a reason
// in `error`).
int ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            return 1;
        }
        if (name == "--engine") {
            const std::string engine = i + 1 < argc ? argv[++i] : "";
            if (engine != "reference" && engine != "flat") {
                error = "--engine takes reference or flat";
                return 2;
            }
            options.flat = engine == "flat";
            continue;
        }
        std::uint32_t* target = nullptr;
        if (name == "--frames") {
            target = &options.frames;
        } else if (name == "--seed") {
            target = &options.seed;
            options.seedGiven = true;
        } else if (name == "--every") {
            target = &options.every;
        } else {
            error = "unknown option '" + name + "'";
            return 2;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + name;
            return 2;
        }
        if (!ParseNumber(argv[++i], *target)) {
            error = "bad number '" + std::string(argv[i]) + "' for " + name;
            return 2;
        }
    }
    if (options.frames == 0) {
        error = "--frames must be 1 or more";
        return 2;
    }
    return 0;
}

// The four lines of the overlay on one line, separated by two spaces.
std::string StatisticsLine(const FrameStatistics& stats) {
    std::string line;
    for (int i = 0; i < STATISTICS_LINE_COUNT; ++i) {
        wchar_t buffer[STATISTICS_TEXT_SIZE];
        const int length = FormatStatisticsLine(i, stats, buffer);
        if (i > 0) {
            line += "  ";
        }
        line += crt::ToUtf8(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return line;
}

// True, after saying so on standard error, when a write to standard output
// has failed. With `flush`, the buffered output is written out first.
bool OutputFailed(bool flush) {
    if (flush) {
        std::fflush(stdout);
    }
    if (std::ferror(stdout) == 0) {
        return false;
    }
    std::fprintf(stderr, "octree-sim: cannot write the output: %s\n", std::strerror(errno));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    const int parsed = ParseOptions(argc, argv, options, error);
    if (parsed == 1) {
        std::fputs(USAGE, stdout);
        return OutputFailed(true) ? 1 : 0;
    }
    if (parsed == 2) {
        std::fprintf(stderr, "octree-sim: %s\n%s", error.c_str(), USAGE);
        return 2;
    }
    if (!options.seedGiven) {
        options.seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(_time64(nullptr)) & 0xFFFFFFFFu);
    }

    std::printf("octree-sim: seed %" PRIu32 ", %" PRIu32 " frames, %d spheres\n", options.seed, options.frames,
                SPHERE_COUNT);

    const auto scene = BuildScene(options.seed);
    if (!scene) {
        std::fprintf(stderr, "octree-sim: the octree could not be set up\n");
        return 1;
    }
    CollisionEngines engines;
    const CollisionEngine engine = options.flat ? CollisionEngine::FLAT : CollisionEngine::REFERENCE;
    if (options.flat && !SetUpCollisionEngines(*scene, engines)) {
        std::fprintf(stderr, "octree-sim: the octree could not be set up\n");
        return 1;
    }

    std::uint64_t checksTotal = 0;
    std::uint64_t touchingTotal = 0;
    std::uint32_t checksMax = 0;
    double percentTotal = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::uint32_t frame : FrameRange(1, options.frames)) {
        MoveSpheres(*scene);
        const CollisionPassResult pass = FileAndCollide(*scene, engines, engine);
        const FrameStatistics stats = StatisticsOf(pass, static_cast<std::int32_t>(frame));
        checksTotal += stats.collisionChecks;
        checksMax = stats.collisionChecks > checksMax ? stats.collisionChecks : checksMax;
        percentTotal += static_cast<double>(stats.optimizationPercentage);
        touchingTotal += pass.touchingPairs;
        if (options.every != 0 && frame % options.every == 0) {
            std::printf("%s\n", StatisticsLine(stats).c_str());
            if (OutputFailed(false)) {
                return 1;
            }
            wchar_t engineLine[STATISTICS_TEXT_SIZE];
            const int length = FormatEngineLine(engines.times, engineLine);
            std::fprintf(stderr, "%s\n",
                         crt::ToUtf8(engineLine, length > 0 ? static_cast<std::size_t>(length) : 0).c_str());
        }
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;

    const double frames = static_cast<double>(options.frames);
    std::printf("frames: %" PRIu32 "\n", options.frames);
    std::printf("collision checks per frame: mean %.1f, max %" PRIu32 "\n", static_cast<double>(checksTotal) / frames,
                checksMax);
    std::printf("optimisation percentage: mean %.5f\n", percentTotal / frames);
    std::printf("touching pairs handed to the exact test: %" PRIu64 " (mean %.2f per frame)\n", touchingTotal,
                static_cast<double>(touchingTotal) / frames);
    if (OutputFailed(true)) {
        return 1;
    }
    std::fprintf(stderr, "time per frame: %.1f us\n", elapsed.count() / frames);
    return 0;
}
