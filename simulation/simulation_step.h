#pragma once

// The simulation phases of one frame, without any window: every sphere moved
// and filed again in index order, then the collision pass. The frame loop of
// the program wraps these in the message poll and the drawing.

#include <cstdint>

#include "simulation/collision_pass.h"
#include "simulation/frame_statistics.h"
#include "simulation/scene.h"

// MoveSphere then FileSphere for k = 0 ... 499: sphere k is moved and filed
// before sphere k + 1 moves.
void MoveAndFile(Scene& scene);

// MoveSphere for k = 0 ... 499, then FileSphere for k = 0 ... 499: the same
// bytes as MoveAndFile (filing a sphere reads only that sphere), with the
// filing a phase of its own that can be timed.
void MoveSpheres(Scene& scene);
void FileSpheres(Scene& scene);

// The overlay's figures for frame `counter` after its collision pass.
FrameStatistics StatisticsOf(const CollisionPassResult& pass, std::int32_t counter);

// One whole simulation step: MoveAndFile, then the collision pass.
CollisionPassResult SimulateFrame(Scene& scene);
