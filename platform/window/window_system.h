#pragma once

// The window table: the thread's window classes, windows, message queue and
// device contexts, and every Win32 window and message function on them
// (CreateWindowExW included). It needs no display. A display back end plugs
// in behind it: its native-window factory gives each new window its display
// side, its input pump turns the display's input into queued messages, and it
// draws the text that TextOutW queued when it presents a frame. With no
// factory installed, windows have no display.

#include "platform/win32.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::window {

// At most this many messages wait in the thread's queue, as Windows limits a
// thread's posted messages: input that arrives faster than the program takes
// it is refused instead of piling up, so a flood of keys delays a later Esc
// by at most this many messages.
constexpr std::size_t MAX_POSTED_MESSAGES = 10000;

// The display side of a window.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual void SetVisible(bool visible) = 0;
    // The window has been destroyed: it leaves the screen at once. Whoever
    // still holds the native window (a device) may keep using it off screen
    // until it lets go.
    virtual void OnDestroyed() = 0;
};

// One TextOutW call waiting for the window's next presented frame.
struct QueuedText {
    int x = 0;
    int y = 0;
    std::wstring text;
    COLORREF textColor = RGB(0, 0, 0);  // the context's colours when it was written
    COLORREF backColor = RGB(255, 255, 255);
};

// What CreateWindowExW asks of the display for a window it is creating.
struct NativeWindowRequest {
    // The handle the window gets once its display side is made.
    HWND hwnd = nullptr;
    std::wstring title;
    // The window's top-left corner, frame included, as CreateWindowExW was
    // given it; with x = CW_USEDEFAULT the display places the window.
    int x = 0;
    int y = 0;
    // Client area in pixels, both positive.
    int clientWidth = 0;
    int clientHeight = 0;
};

// Makes the display side of a new window, hidden. Returns null when the
// display cannot give one, after saying why through the platform log
// (platform/log/log.h); CreateWindowExW then fails and no window is made.
using NativeWindowFactory = std::function<std::shared_ptr<NativeWindow>(const NativeWindowRequest& request)>;

// Installs the factory CreateWindowExW calls for each window it creates, once
// the class and size are known to be valid; an empty function removes it.
// Without a factory, windows have no display: their classes, procedures,
// messages and device contexts behave as usual, nothing is shown, and the
// layer's own Direct3D device cannot be created on them.
void SetNativeWindowFactory(NativeWindowFactory factory);

// The native window of a live window; null for an unknown or destroyed one,
// or one without a display.
std::shared_ptr<NativeWindow> NativeOf(HWND hwnd);

bool IsLiveWindow(HWND hwnd);

// Appends a message to the queue, stamped with the current time. Returns
// FALSE and queues nothing when MAX_POSTED_MESSAGES are already waiting.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Called by every PeekMessageW before it looks at the queue, to turn the
// display's pending input into messages. One pump at a time; an empty
// function removes it.
void SetInputPump(std::function<void()> pump);

// Takes the text queued on a window by TextOutW, oldest first; empty for an
// unknown or destroyed window.
std::vector<QueuedText> TakeQueuedText(HWND hwnd);

}  // namespace platform::window
