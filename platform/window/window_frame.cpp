/*
 * Turns style bits into frame thicknesses and widens a client rectangle by them to give the outer
 * window rectangle.
 */
#include "platform/window/window_frame.h"

namespace platform::window {
namespace {

constexpr int CAPTION_HEIGHT = 23;
constexpr int SIZING_FRAME = 4;
constexpr int DIALOG_FRAME = 3;
constexpr int THIN_BORDER = 1;
constexpr int MENU_HEIGHT = 20;

}  // namespace

// The side tests run from thickest to thinnest and the first match wins, since WS_CAPTION itself
// contains the WS_DLGFRAME and WS_BORDER bits.
FrameMetrics FrameFor(DWORD style, bool menu) {
    int side = 0;
    if ((style & WS_THICKFRAME) != 0) {
        side = SIZING_FRAME;
    } else if ((style & WS_DLGFRAME) != 0) {
        side = DIALOG_FRAME;
    } else if ((style & WS_BORDER) != 0) {
        side = THIN_BORDER;
    }
    int top = side;
    // Compared with the whole mask, because WS_BORDER alone would pass a non-zero test.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        top += CAPTION_HEIGHT;
    }
    if (menu) {
        top += MENU_HEIGHT;
    }
    return FrameMetrics{side, top, side, side};
}

}  // namespace platform::window

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    if (rect == nullptr) {
        return FALSE;
    }
    const platform::window::FrameMetrics frame = platform::window::FrameFor(style, menu != FALSE);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}
