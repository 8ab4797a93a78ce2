/*
 * Keeps one process-wide set of test switches, written by the platform::testing setters and
 * reached through Seams.
 */
#include "platform/sdl/graphics_seams.h"

#include <utility>

namespace platform::sdl {

GraphicsSeams& Seams() {
    static GraphicsSeams seams;
    return seams;
}

}  // namespace platform::sdl

namespace platform::testing {

void FailDirect3DCreate9(bool fail) { sdl::Seams().failDirect3DCreate9 = fail; }

void FailCreateDevice(DWORD vertexProcessingFlags) { sdl::Seams().failingVertexProcessing = vertexProcessingFlags; }

void SetDeviceFactory(DeviceFactory factory) { sdl::Seams().deviceFactory = std::move(factory); }

void ShowMessageBoxes(bool show) { sdl::Seams().showMessageBoxes = show; }

// Assigning a fresh object restores the defaults: no forced failures, no factory, message boxes
// shown.
void ResetGraphics() { sdl::Seams() = sdl::GraphicsSeams{}; }

}  // namespace platform::testing
