#pragma once

// The scale benchmark's results as the docs show them: the Markdown page of
// tables (times, pairs, growth exponents, targets, levels) and the data files
// behind the log-log plot.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/peers/comparison_statistics.h"

// The overlap mode at one level.
struct ScaleLevel {
    std::uint32_t level = 0;
    double medianMs = 0.0;
};

// One method's pairs reported, frame by frame, held to another's.
struct PairCheck {
    std::string method;
    std::string against;
    int framesOff = 0;  // frames whose pair counts differ
};

// Every method on one recording.
struct ScaleWorkload {
    std::string scene;  // "demo", "sliding" or "uniform"
    std::size_t spheres = 0;
    std::size_t frames = 0;  // timed frames per round
    int rounds = 0;
    std::uint32_t level = 0;            // the engines' level in the method rows
    std::vector<MethodResult> methods;  // the methods that ran, in the order of ScaleMethods()
    std::string reference;              // the method whose touching counts the others are held to
    std::vector<PairCheck> pairChecks;  // the methods whose pair counts are held to another's
    std::vector<ScaleLevel> levels;     // the overlap mode at each level swept, coarsest first
    std::uint32_t chosenLevel = 0;      // GOR::ChooseLevel's for the first frame's boxes (among the swept)
    double overlapFilingMs = 0.0;       // medians of the overlap mode's two phases at the rows' level:
    double overlapListingMs = 0.0;      //   File, and the listing with the test of every listed pair
    int levelFramesOff = 0;             // frames of the sweep whose touching count is not the reference's
};

// How the run went, for the page's first lines.
struct ScaleRunFacts {
    double seconds = 0.0;
    std::string cpus;  // the processors the run was allowed on
    std::string loadBefore, loadAfter;
    std::string peerVersions;  // the peer libraries' versions, as their headers give them
};

// Slope of the least-squares line through (log n, log t): t grows as n to
// that power. 0 for fewer than two points.
double GrowthExponent(const std::vector<double>& n, const std::vector<double>& t);

// The whole results page.
std::string ScaleMarkdown(const std::vector<ScaleWorkload>& workloads, const ScaleRunFacts& facts);

// The page of the long replays at the largest size: each method's median,
// its first and last tenth, the overlap mode's ratio to each peer, the checks.
std::string LongMarkdown(const std::vector<ScaleWorkload>& workloads, const ScaleRunFacts& facts);

// One row per sphere count of the scene, one tab-separated column of median
// milliseconds per method ("-" where it did not run), for gnuplot.
std::string ScalePlotData(const std::vector<ScaleWorkload>& workloads, const std::string& scene);
