#pragma once

// The figures the comparison reports, reduced from timed replays and from
// the octree checker's per-frame findings.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bench/peers/octree_checker.h"
#include "bench/peers/timed_replay.h"

// The middle value, or the mean of the two middle values; 0 for none.
double Median(std::vector<double> v);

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

// The figures of a replay pooled over its rounds, under the method's name.
MethodResult Summarise(const std::string& name, const TimedReplay& timed);

// The method of that name. Ends the process through ExitWithFailure when
// there is none.
const MethodResult& FindMethod(const std::vector<MethodResult>& methods, const std::string& name);

// Sets each method's framesOffBruteForce: the frames, of those in
// bruteTouching, whose touching count differs from brute force's. Every
// method must have at least as many frames.
void CountFramesOffBruteForce(const std::vector<std::uint64_t>& bruteTouching, std::vector<MethodResult>& methods);

// The octree checker's findings summed over frames.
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

    // Adds one frame's check and the octree's candidate count in that frame.
    void Add(const OctreeFrameCheck& c, std::uint64_t frameCandidates);
};
