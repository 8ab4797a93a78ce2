#pragma once

// The demo's floor density at any sphere count, with a motion of its own.
//
// After its 300-frame warm-up the demo's spheres lie in one layer on the
// floor, 500 of them on 640 x 640. This scene keeps that many spheres per unit
// of floor: n spheres on a square floor of side 640 * sqrt(n / 500), and an
// octree region scaled from the demo's by the same factor on x and z (the
// height stays the demo's). The demo's dynamics have a fixed box, so the
// spheres move in a simple way instead: each rests on the floor (centre at
// height radius) and slides in a straight line at a constant speed, turning
// back off the four walls like a mirror; spheres pass through each other.

#include <cstdint>

#include "bench/peers/sphere_recording.h"

// sphereCount (at least 1) spheres of radius 5 to 9 at uniform random places
// on the floor, each sliding in a uniform random direction at a uniform random
// speed of 0 to 2 units per frame, from a crt::Rand15 seeded with seed.
// Records frameCount frames, each after every sphere has moved once; the
// octree region gets the given level (1 to 6 for the reference classes, up to
// FlatOctree's MAX_LEVEL for the flat engine).
SphereRecording RecordSlidingScene(int sphereCount, std::uint32_t seed, int frameCount, std::uint32_t level);

// Side of the sliding scene's floor for sphereCount spheres.
float SlidingFloorSide(int sphereCount);
