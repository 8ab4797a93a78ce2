#pragma once

// The frame loop: the one place where the simulation and the presentation
// meet. One pass is one simulation step and one drawn frame; the present
// paces it.

#include <cstdint>

#include "render/presentation.h"
#include "simulation/scene.h"

// Runs frames until the quit message has been taken; the frame that takes it
// is finished, text included. Returns the number of frames drawn. The frame
// counter of the overlay counts simulated frames, from 1; it equals the
// frames drawn unless the view's pause has held the simulation.
std::int32_t RunFrames(Presentation& p, Scene& scene);
