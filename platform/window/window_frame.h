#pragma once

// The frame the layer draws around a client area, shared by AdjustWindowRect
// and CreateWindowExW so that the window size computed for a client area
// gives that client area back.

#include "platform/win32.h"

namespace platform::window {

// Pixels the frame adds on each side of the client area for a style.
struct FrameMetrics {
    int left;
    int top;
    int right;
    int bottom;
};

// 96-DPI metrics: caption 23 px with WS_CAPTION; side frame 4 px with
// WS_THICKFRAME, 3 with WS_DLGFRAME, 1 with WS_BORDER, else 0; a menu bar of
// 20 px when menu is true.
FrameMetrics FrameFor(DWORD style, bool menu);

}  // namespace platform::window
