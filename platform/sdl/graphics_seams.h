#pragma once

// The state behind the platform::sdl test seams of platform/testing.h.

#include "platform/testing.h"

namespace platform::sdl {

struct GraphicsSeams {
    bool failDirect3DCreate9 = false;
    DWORD failingVertexProcessing = 0;
    testing::DeviceFactory deviceFactory;
    bool showMessageBoxes = true;
};

GraphicsSeams& Seams();

}  // namespace platform::sdl
