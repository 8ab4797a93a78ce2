#pragma once

// The broad phases the scale benchmark times, each under the name its column
// carries, with the largest workload it is given. The report finds the
// flat engine's overlap mode, the sort-and-sweep and brute force by name.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/peers/sphere_recording.h"
#include "bench/peers/timed_replay.h"

inline const std::string OVERLAP_MODE = "flat engine, overlapping pairs";
inline const std::string CANDIDATE_MODE = "flat engine, candidates";
inline const std::string REFERENCE_OCTREE = "linear octree (reference)";

// FCL's tree rebuilt every this many frames (the refitted row is never
// rebuilt), and Bullet DBVT's margin scaled to the scenes (the other DBVT row
// keeps Bullet's 0.05). Why these: broad-phase-scale.md.
constexpr int FCL_REBUILD_PERIOD = 10;
constexpr float DBVT_SCENE_MARGIN = 6.0f;

inline const std::string FCL_REFITTED = "FCL DynamicAABBTree, refitted";
inline const std::string FCL_REBUILT = "FCL DynamicAABBTree, rebuilt every " + std::to_string(FCL_REBUILD_PERIOD);
inline const std::string FCL_REREGISTERED =
    "FCL DynamicAABBTree, registered afresh every " + std::to_string(FCL_REBUILD_PERIOD);
inline const std::string DBVT_SCALED = "Bullet btDbvtBroadphase, margin 6.0";  // DBVT_SCENE_MARGIN
inline const std::string SORT_AND_SWEEP = "sort and sweep on x";
inline const std::string INSERTION_SWEEP = "insertion sort and sweep, widest axis";
inline const std::string BRUTE_FORCE_LANES = "brute force, SSE2";

struct ScaleMethod {
    std::string name;
    // Larger workloads leave the method out: it would take minutes a frame,
    // or to set itself up.
    std::size_t maxSpheres;
    // Whether it is one of the project's own (the flat engine's two modes and
    // the reference), as against a peer.
    bool ours;
    // Builds a fresh instance on the recording's spheres and region, and
    // replays the recording through it.
    std::function<TimedReplay(const SphereRecording&)> replay;
};

// Every method timed, in the order of the tables' columns.
const std::vector<ScaleMethod>& ScaleMethods();

// The overlap mode as a replay at the recording's region and a given level.
TimedReplay ReplayOverlapMode(const SphereRecording& recording, std::uint32_t level);
