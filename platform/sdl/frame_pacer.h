#pragma once

// Holds shown frames to the display's refresh period. A swap that waited for
// the vertical blank has used up the period already; one that did not (no
// vsync, as under Xvfb) is made to wait for it here, so a program presents
// at the display's rate either way.

#include "platform/d3d9.h"

#include <chrono>

namespace platform::sdl {

// The rate, in frames per second, that a device with these parameters on
// this display shows frames at: the full-screen rate asked for (at most
// 1000), else the desktop's, else 60 where the display does not say.
int RefreshRateOf(const D3DPRESENT_PARAMETERS& params, int display);

class FramePacer {
public:
    // Never waits.
    FramePacer() = default;
    // Paces at `refreshHz` frames per second from now, unless the interval
    // is D3DPRESENT_INTERVAL_IMMEDIATE.
    FramePacer(int refreshHz, UINT presentationInterval);

    // Call once a frame has been shown: returns when the next one may be.
    void Wait();

private:
    bool m_paced = false;
    std::chrono::steady_clock::duration m_framePeriod{};
    std::chrono::steady_clock::time_point m_nextFrame{};
};

}  // namespace platform::sdl
