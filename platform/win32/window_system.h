#pragma once

// The thread's window classes, windows and message queue, without any
// display: the part of the Win32 layer that the display back end builds on
// and that tests drive directly. A display back end gives each window a
// NativeWindow, turns its input into queued messages through the input pump,
// and draws the text that TextOutW queued when it presents a frame.

#include "platform/win32.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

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

struct WindowClass {
    WNDPROC proc = nullptr;
    UINT style = 0;
};

// One TextOutW call waiting for the window's next presented frame.
struct QueuedText {
    int x = 0;
    int y = 0;
    std::wstring text;
    COLORREF textColor = RGB(0, 0, 0);  // the context's colours when it was written
    COLORREF backColor = RGB(255, 255, 255);
};

// The registered class of that exact name, if any.
std::optional<WindowClass> FindClass(LPCWSTR className);

// Adds a window of a registered class, visible when style has WS_VISIBLE
// (native may be null: a window with no display). Returns null when the
// class is unknown.
HWND AddWindow(LPCWSTR className, DWORD style, std::shared_ptr<NativeWindow> native);

// The native window of a live window; null for an unknown or destroyed one,
// or one without a display.
std::shared_ptr<NativeWindow> NativeOf(HWND hwnd);

bool IsLiveWindow(HWND hwnd);

// Destroys a live window: its procedure gets WM_DESTROY while the window is
// still valid; then the native window is told, the messages queued for the
// window are dropped and its handle and device context stop working.
void DestroyWindow(HWND hwnd);

// Appends a message to the queue, stamped with the current time.
void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Called by every PeekMessageW before it looks at the queue, to turn the
// display's pending input into messages. One pump at a time; an empty
// function removes it.
void SetInputPump(std::function<void()> pump);

// Takes the text queued on a window by TextOutW, oldest first; empty for an
// unknown or destroyed window.
std::vector<QueuedText> TakeQueuedText(HWND hwnd);

// Whether CreateWindowExW should make windows with no display (a test seam:
// platform::testing::UseHeadlessWindows).
bool HeadlessWindowsRequested();

}  // namespace platform::win32
