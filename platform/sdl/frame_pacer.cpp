/*
 * Picks a device's refresh rate and sleeps between shown frames to hold it. RefreshRateOf gives a
 * positive rate, as the constructor's division needs; Wait then keeps a single deadline.
 */
#include "platform/sdl/frame_pacer.h"

#include <SDL.h>

#include <algorithm>
#include <thread>

namespace platform::sdl {
namespace {

constexpr int UNKNOWN_REFRESH_HZ = 60;
constexpr UINT MAX_REFRESH_HZ = 1000;

}  // namespace

int RefreshRateOf(const D3DPRESENT_PARAMETERS& params, int display) {
    int refreshHz = 0;
    if (params.Windowed == FALSE && params.FullScreen_RefreshRateInHz != 0) {
        // Limited before the cast, so a huge UINT cannot turn negative.
        refreshHz = static_cast<int>(std::min(params.FullScreen_RefreshRateInHz, MAX_REFRESH_HZ));
    } else {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
            refreshHz = mode.refresh_rate;
        }
    }
    return refreshHz > 0 ? refreshHz : UNKNOWN_REFRESH_HZ;
}

FramePacer::FramePacer(int refreshHz, UINT presentationInterval)
    : m_paced(presentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE),
      m_framePeriod(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(1.0 / static_cast<double>(refreshHz)))),
      m_nextFrame(std::chrono::steady_clock::now()) {}

void FramePacer::Wait() {
    if (!m_paced) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (now < m_nextFrame) {
        std::this_thread::sleep_until(m_nextFrame);
        // Counting from the deadline, not the wake-up, stops oversleeping from adding up. With a
        // 16 ms period, a wait until 100 sets 116 even if it wakes at 101; a late call at 130 sets
        // 146, without catching up.
        now = m_nextFrame;
    }
    m_nextFrame = now + m_framePeriod;
}

}  // namespace platform::sdl
