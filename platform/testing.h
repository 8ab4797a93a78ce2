#pragma once

// Test seams of the platform layer, for in-process tests of the program and
// of the layer. Nothing in the program calls them. The first group is
// defined by platform::window (no display needed), the second by
// platform::sdl.

#include "platform/d3d9.h"
#include "platform/win32.h"

#include <functional>

namespace platform::testing {

// --- platform::window ---

// Forgets every class, window, queued message and pending quit, and removes
// the native-window factory, so that later windows have no display until a
// factory is installed again (platform::sdl::InstallWindowFactory). Windows'
// native sides are told they are destroyed; their procedures are not called.
void ResetWindowSystem();

// Appends a message to the thread's queue, as if the display had delivered it
// (a key, a typed character, a close request). Returns FALSE, queueing
// nothing, when the queue holds its 10 000 messages (MAX_POSTED_MESSAGES).
BOOL EnqueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// --- platform::sdl ---

// While on, Direct3DCreate9 returns null.
void FailDirect3DCreate9(bool fail);

// CreateDevice fails with D3DERR_NOTAVAILABLE (and no stderr line) when its
// behaviour flags hold any of these vertex-processing flags: pass
// D3DCREATE_HARDWARE_VERTEXPROCESSING to force the software fall-back, both
// flags to make every attempt fail, 0 to stop failing.
void FailCreateDevice(DWORD vertexProcessingFlags);

// Makes the device of a successful CreateDevice, on any window (one without
// a display included). Called after the arguments
// have been checked (and after FailCreateDevice), with the device window and
// the call's present parameters and flags; returns a device with one
// reference for the caller, or null to make CreateDevice fail with
// D3DERR_NOTAVAILABLE. An empty function restores the layer's own device.
using DeviceFactory =
    std::function<IDirect3DDevice9*(HWND window, const D3DPRESENT_PARAMETERS& params, DWORD behaviorFlags)>;
void SetDeviceFactory(DeviceFactory factory);

// While off, MessageBoxW writes its stderr line and returns IDOK without
// showing a box. On by default.
void ShowMessageBoxes(bool show);

// Undoes the four seams above.
void ResetGraphics();

}  // namespace platform::testing
