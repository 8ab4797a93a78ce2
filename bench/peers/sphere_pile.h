#pragma once

// A dense pile: many spheres dropped onto the middle of the demo's box and
// left to the demo's own dynamics (MoveSphere, the octree of the demo's
// region, the bounding-sphere test and ResolvePair, in the demo's order).
// The dynamics keep no resting contact, so the pile slumps and spreads into a
// crowded layer over the floor, many times denser than the demo's.

#include <cstdint>

#include "bench/peers/sphere_recording.h"

// sphereCount spheres of radius 5 to 9 at rest, at uniform random x and z in
// 240 to 400 and at heights 10 + 0.25 i, from a crt::Rand15 seeded with seed.
// Runs warmUpFrames frames, then records frameCount more, each after every
// sphere has moved and been filed, where the collision pass finds them.
// sphereCount must keep the top sphere below the region's ceiling (at most
// 4 500).
SphereRecording RecordSpherePile(int sphereCount, std::uint32_t seed, int warmUpFrames, int frameCount);
