#pragma once

// The number of spheres in the scene. Its own header because the overlay
// prints it and the presentation must not see the octree that scene.h brings.
constexpr int SPHERE_COUNT = 500;
