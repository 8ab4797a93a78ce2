#pragma once

// Both octree engines beside one scene, so that the engine can change from
// one frame to the next: the reference classes of the scene itself, and the
// flat engine with its own arrays. Either files the moved spheres and runs
// the collision pass; the two leave the same sphere bytes and the same
// statistics after every pass, so a change shows only in the time.
//
// Each engine files every sphere afresh each frame, so one that has been
// idle needs nothing to catch up: the reference's nodes still sit in the
// cells of its last frame, and its first filing takes each out of its old
// cell, as every frame does.

#include "simulation/collision_engine.h"
#include "simulation/collision_pass.h"
#include "simulation/flat_simulation.h"
#include "simulation/frame_times.h"
#include "simulation/octree_view.h"
#include "simulation/scene.h"

struct CollisionEngines {
    FlatFiling flat;
    bool flatReady = false;  // false until SetUpCollisionEngines has set the flat engine up
    FrameTimes times;        // the frames of the engine that ran the last one
};

// Sets the flat engine up over the scene's region and level; the scene must
// outlive engines. False when it cannot be set up (it refuses exactly what the
// scene's own octree refuses); FileAndCollide then runs the reference alone.
bool SetUpCollisionEngines(Scene& scene, CollisionEngines& engines);

// Files every moved sphere and runs the collision pass on `engine` (the
// reference when the flat engine is not set up), and adds the time those two
// took, read from a steady clock, to engines.times; when the engine is another
// than last frame's, the times restart with this frame. Moving the spheres
// comes first and is not timed.
CollisionPassResult FileAndCollide(Scene& scene, CollisionEngines& engines, CollisionEngine engine);

// The octree view as the engine that ran the last frame filed it; both
// engines give the same view.
void LookAtOctree(const Scene& scene, const CollisionEngines& engines, OctreeView& view);
