#pragma once

// The frame loop: the one place where the simulation and the presentation
// meet. One pass is one simulation step and one drawn frame; the present
// paces it.

#include <cstdint>

#include "demo/simulation/scene.h"
#include "render/presentation.h"

// Runs frames until the quit message has been taken; the frame that takes it
// is finished, text included. Returns the number of frames run (the frame
// counter, which starts at 0 so that the first frame is frame 1).
std::int32_t RunFrames(Presentation& p, Scene& scene);
