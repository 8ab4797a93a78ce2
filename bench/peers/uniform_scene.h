#pragma once

// Spheres spread through a cube, the three-dimensional counterpart of the
// sliding scene: where the sliding scene keeps the demo's floor density in one
// layer, this one fills a volume, so that every level of the octree splits the
// spheres on all three axes.
//
// The cube holds 16 000 cubic units per sphere, which gives about as many
// touching pairs per sphere as the sliding scene (about 0.37): the mean
// volume within reach of a sphere's centre, 4/3 pi (ra + rb)^3 for radii 5 to
// 9, is 12 000 cubic units, where the sliding scene's floor has 819 square
// units per sphere against a mean reach of pi (ra + rb)^2 = 624. The octree
// region is the cube grown as the demo's region grows its floor: from
// -60/640 to 720/640 of the side on every axis. Each sphere moves in a straight
// line at a constant speed, turning back off the six faces of the cube like a
// mirror; spheres pass through each other.

#include <cstdint>

#include "bench/peers/sphere_recording.h"

// sphereCount (at least 1) spheres of radius 5 to 9 at uniform random places in
// the cube, each moving in a uniform random direction at a uniform random
// speed of 0 to 2 units per frame, from a crt::Rand15 seeded with seed.
// Records frameCount frames, each after every sphere has moved once; the
// octree region gets the given level.
SphereRecording RecordUniformScene(int sphereCount, std::uint32_t seed, int frameCount, std::uint32_t level);

// Side of the uniform scene's cube for sphereCount spheres.
float UniformCubeSide(int sphereCount);
