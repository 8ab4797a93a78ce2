#include "bench/peers/comparison_statistics.h"

#include <algorithm>
#include <cstddef>

#include "bench/peers/bench_failure.h"

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

MethodResult Summarise(const std::string& name, const TimedReplay& timed) {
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

const MethodResult& FindMethod(const std::vector<MethodResult>& methods, const std::string& name) {
    const auto found =
        std::find_if(methods.begin(), methods.end(), [&name](const MethodResult& m) { return m.method == name; });
    if (found == methods.end()) ExitWithFailure(("no method named \"" + name + "\" in the comparison").c_str());
    return *found;
}

void CountFramesOffBruteForce(const std::vector<std::uint64_t>& bruteTouching, std::vector<MethodResult>& methods) {
    for (MethodResult& m : methods) {
        m.framesOffBruteForce = 0;
        for (std::size_t f = 0; f < bruteTouching.size(); ++f) {
            m.framesOffBruteForce += m.touchingPerFrame[f] != bruteTouching[f] ? 1 : 0;
        }
    }
}

void CheckTotals::Add(const OctreeFrameCheck& c, std::uint64_t frameCandidates) {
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
