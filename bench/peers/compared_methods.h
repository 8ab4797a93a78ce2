#pragma once

// The broad phases the comparison times, each under the name its row and
// column carry in the tables and plots. Adding a method is one entry in
// ComparedMethods(); the report and the checks find the octree and brute
// force by name, wherever they stand in the list.

#include <functional>
#include <string>
#include <vector>

#include "bench/peers/sphere_recording.h"
#include "bench/peers/timed_replay.h"

// The names the report and the checks look methods up by.
inline const std::string LINEAR_OCTREE = "linear octree";  // the "× octree" column divides by its time
inline const std::string BRUTE_FORCE = "brute force";      // every method's touching count is held to its

struct ComparedMethod {
    std::string name;
    // Builds a fresh instance on the recording's spheres and replays the
    // recording through it.
    std::function<TimedReplay(const SphereRecording&)> replay;
};

// Every method compared, in the order of the tables' rows and columns;
// LINEAR_OCTREE and BRUTE_FORCE are among them.
const std::vector<ComparedMethod>& ComparedMethods();
