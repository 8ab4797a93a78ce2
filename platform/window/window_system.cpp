/*
 * Keeps classes, windows, device contexts and the message queue in one process-wide State and
 * implements the Win32 calls as lookups and edits on it. A class is registered first;
 * CreateWindowExW then checks the size, asks the factory for a display side and files the window
 * under a new handle. Messages enter through PostMessage or TranslateMessage, leave through
 * PeekMessageW and reach the window procedure through DispatchMessageW. TextOutW queues text on
 * the window until TakeQueuedText collects it. No call takes a lock, so they belong on one thread.
 */
#include "platform/window/window_system.h"

#include "platform/testing.h"
#include "platform/window/window_frame.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace platform::window {
namespace {

// Texts kept for a window that nothing presents.
constexpr std::size_t MAX_QUEUED_TEXTS = 256;

// Handle values are counters in two disjoint ranges, never reused, so a
// stale handle is simply not found.
constexpr std::uintptr_t WINDOW_HANDLE_BASE = 0x10000;
constexpr std::uintptr_t DC_HANDLE_BASE = 0x40000000;

struct WindowClass {
    WNDPROC proc = nullptr;
    UINT style = 0;
};

// The record of a live window: its handle is valid exactly as long as the record is in
// State::windows.
struct Window {
    WNDPROC proc = nullptr;
    bool visible = false;
    // GetDC calls not yet matched by ReleaseDC; drawing through dc is refused while this is zero.
    int dcTaken = 0;
    HDC dc = nullptr;
    std::shared_ptr<NativeWindow> native;
    std::deque<QueuedText> text;
    COLORREF textColor = RGB(0, 0, 0);  // the context's colours for the next TextOutW
    COLORREF backColor = RGB(255, 255, 255);
};

struct State {
    std::map<std::wstring, WindowClass> classes;
    std::map<HWND, Window> windows;
    // Has one entry for each entry in windows, so the two maps must be filled and emptied
    // together.
    std::map<HDC, HWND> dcOwners;
    std::deque<MSG> queue;
    // WM_QUIT is kept as a flag, not as a queue entry, so it needs no room in a full queue and
    // comes out only once the queue is empty.
    bool quitPending = false;
    int quitCode = 0;
    std::uintptr_t nextHandle = 1;
    ATOM nextAtom = 0xC000;
    std::function<void()> pump;
    NativeWindowFactory nativeWindowFactory;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Never destroyed: windows live until the process ends, and destroying their
// native sides during static destruction would reach back-end state that may
// already be gone.
State& Global() {
    static State* state = new State();
    return *state;
}

// The pointer survives adding or removing other windows, since std::map does not move its nodes,
// but not the erasure of this one. After running a callback, look the window up again.
Window* Find(HWND hwnd) {
    auto& windows = Global().windows;
    const auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

Window* FindByDc(HDC hdc) {
    auto& owners = Global().dcOwners;
    const auto it = owners.find(hdc);
    return it == owners.end() ? nullptr : Find(it->second);
}

// Only the low 32 bits are kept, so the value wraps to 0 after 2^32 ms, about 49.7 days.
DWORD MillisecondsSinceStart() {
    const auto elapsed = std::chrono::steady_clock::now() - Global().start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{hwnd, message, wParam, lParam, MillisecondsSinceStart(), POINT{0, 0}};
}

// The control character a key produces where the display sends no text.
bool ControlCharacterOf(WPARAM key, WPARAM& character) {
    // The virtual codes of these keys equal their ASCII control characters, so the key serves as
    // the character: VK_RETURN is 13, a carriage return.
    switch (key) {
        case VK_ESCAPE:
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
            character = key;
            return true;
        default:
            return false;
    }
}

// One id gives both handles of a window: id 1 is window 0x10010 and device context 0x40000010.
HWND WindowHandle(std::uintptr_t id) { return reinterpret_cast<HWND>(WINDOW_HANDLE_BASE + id * 16); }

HDC DcHandle(std::uintptr_t id) { return reinterpret_cast<HDC>(DC_HANDLE_BASE + id * 16); }

// Files the window of handle id with its native side (null: no display).
void AddWindow(std::uintptr_t id, WNDPROC proc, std::shared_ptr<NativeWindow> native) {
    State& state = Global();
    Window window;
    window.proc = proc;
    window.dc = DcHandle(id);
    window.native = std::move(native);
    state.dcOwners[window.dc] = WindowHandle(id);
    state.windows.emplace(WindowHandle(id), std::move(window));
}

// The registered class of that exact name, if any.
std::optional<WindowClass> FindClass(LPCWSTR className) {
    if (className == nullptr) {
        return std::nullopt;
    }
    const auto& classes = Global().classes;
    const auto it = classes.find(className);
    if (it == classes.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Destroys a live window: its procedure gets WM_DESTROY while the window is
// still valid; then the native window is told, the messages queued for the
// window are dropped and its handle and device context stop working.
void DestroyWindow(HWND hwnd) {
    Window* window = Find(hwnd);
    if (window == nullptr) {
        return;
    }
    // The procedure may do anything, destroying this window included, so the
    // record is looked up again afterwards.
    const WNDPROC proc = window->proc;
    proc(hwnd, WM_DESTROY, 0, 0);
    window = Find(hwnd);
    if (window == nullptr) {
        return;
    }
    State& state = Global();
    // Held in a local and told last, when the tables no longer contain the window, so a lookup
    // made from OnDestroyed finds nothing.
    std::shared_ptr<NativeWindow> native = std::move(window->native);
    state.dcOwners.erase(window->dc);
    state.windows.erase(hwnd);
    for (auto it = state.queue.begin(); it != state.queue.end();) {
        // erase returns the element after the removed one, so the iterator steps forward only past
        // a message that stays.
        it = it->hwnd == hwnd ? state.queue.erase(it) : it + 1;
    }
    if (native) {
        native->OnDestroyed();
    }
}

}  // namespace

void SetNativeWindowFactory(NativeWindowFactory factory) { Global().nativeWindowFactory = std::move(factory); }

std::shared_ptr<NativeWindow> NativeOf(HWND hwnd) {
    const Window* window = Find(hwnd);
    return window == nullptr ? nullptr : window->native;
}

bool IsLiveWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

// The handle is not looked up here: a message for an unknown window is queued, and
// DispatchMessageW later ignores it.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::deque<MSG>& queue = Global().queue;
    if (queue.size() >= MAX_POSTED_MESSAGES) {
        return FALSE;
    }
    queue.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

void SetInputPump(std::function<void()> pump) { Global().pump = std::move(pump); }

std::vector<QueuedText> TakeQueuedText(HWND hwnd) {
    Window* window = Find(hwnd);
    if (window == nullptr) {
        return {};
    }
    std::vector<QueuedText> taken(std::make_move_iterator(window->text.begin()),
                                  std::make_move_iterator(window->text.end()));
    window->text.clear();
    return taken;
}

}  // namespace platform::window

namespace platform::testing {

// Window procedures are not called, so no WM_DESTROY arrives. The handle counter runs on, which
// keeps a handle from before the reset from naming a window made after it. The input pump stays
// installed.
void ResetWindowSystem() {
    window::State& state = window::Global();
    // Moved aside so that OnDestroyed runs against empty tables and nothing it does to them can
    // disturb the loop below.
    std::map<HWND, window::Window> windows = std::move(state.windows);
    state.windows.clear();
    state.classes.clear();
    state.dcOwners.clear();
    state.queue.clear();
    state.quitPending = false;
    state.quitCode = 0;
    state.nativeWindowFactory = nullptr;
    for (auto& entry : windows) {
        if (entry.second.native) {
            entry.second.native->OnDestroyed();
        }
    }
}

BOOL EnqueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return window::PostMessage(hwnd, message, wParam, lParam);
}

}  // namespace platform::testing

using platform::window::Global;

ATOM RegisterClassExW(const WNDCLASSEXW* wcx) {
    if (wcx == nullptr || (wcx->cbSize != WNDCLASSEXW_SIZE_32BIT && wcx->cbSize != sizeof(WNDCLASSEXW)) ||
        wcx->lpfnWndProc == nullptr || wcx->lpszClassName == nullptr) {
        return 0;
    }
    auto& state = Global();
    const auto inserted =
        state.classes.emplace(wcx->lpszClassName, platform::window::WindowClass{wcx->lpfnWndProc, wcx->style});
    // Atoms run from 0xC000 to 0xFFFE, 16383 in all. Once they are used up, the class just
    // inserted is taken out again, so a failed call leaves nothing behind. A duplicate name fails
    // and leaves the first registration as it was.
    if (!inserted.second || state.nextAtom == 0xFFFF) {
        if (inserted.second) {
            state.classes.erase(inserted.first);
        }
        return 0;
    }
    return state.nextAtom++;
}

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE, LPVOID) {
    using namespace platform::window;
    const std::optional<WindowClass> windowClass = FindClass(className);
    if (!windowClass) {
        return nullptr;
    }
    // The given width and height include the frame. With WS_CAPTION and WS_THICKFRAME, 648 by 511
    // leaves 648 - 4 - 4 = 640 by 511 - 27 - 4 = 480.
    const FrameMetrics frame = FrameFor(style, false);
    const int clientWidth = width - frame.left - frame.right;
    const int clientHeight = height - frame.top - frame.bottom;
    if (clientWidth <= 0 || clientHeight <= 0) {
        return nullptr;
    }
    State& state = Global();
    // Taken before the factory runs so that the request can carry the final handle. The window is
    // not live during that call, and if the factory fails the id is skipped, not reused.
    const std::uintptr_t id = state.nextHandle++;
    std::shared_ptr<NativeWindow> native;
    if (state.nativeWindowFactory) {
        NativeWindowRequest request;
        request.hwnd = WindowHandle(id);
        request.title = windowName == nullptr ? L"" : windowName;
        request.x = x;
        request.y = y;
        request.clientWidth = clientWidth;
        request.clientHeight = clientHeight;
        // Copied: the factory may replace itself.
        const NativeWindowFactory factory = state.nativeWindowFactory;
        native = factory(request);
        if (!native) {
            return nullptr;
        }
    }
    AddWindow(id, windowClass->proc, std::move(native));
    const HWND hwnd = WindowHandle(id);
    // The window is filed as hidden and shown through ShowWindow, so the native side gets the
    // change to visible.
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    platform::window::Window* window = platform::window::Find(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    // The result is the earlier visibility, not success. Any command but SW_HIDE counts as
    // visible, and the native side hears only of real changes.
    const bool wasVisible = window->visible;
    window->visible = cmdShow != SW_HIDE;
    if (window->native && window->visible != wasVisible) {
        window->native->SetVisible(window->visible);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    // Only unfiltered peeks are served; a window or message range returns FALSE before the pump
    // runs.
    if (msg == nullptr || hwnd != nullptr || filterMin != 0 || filterMax != 0) {
        return FALSE;
    }
    auto& state = Global();
    if (state.pump) {
        // Copied: the pump may replace itself.
        const std::function<void()> pump = state.pump;
        pump();
    }
    const bool remove = (removeMsg & PM_REMOVE) != 0;
    if (!state.queue.empty()) {
        *msg = state.queue.front();
        if (remove) {
            state.queue.pop_front();
        }
        return TRUE;
    }
    if (state.quitPending) {
        *msg = platform::window::MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0);
        if (remove) {
            state.quitPending = false;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP)) {
        return FALSE;
    }
    WPARAM character = 0;
    std::deque<MSG>& queue = Global().queue;
    // The character goes to the front so that it follows its own key-down directly, ahead of input
    // already waiting. When the queue is full it is left out, and the result is still TRUE.
    if (msg->message == WM_KEYDOWN && platform::window::ControlCharacterOf(msg->wParam, character) &&
        queue.size() < platform::window::MAX_POSTED_MESSAGES) {
        queue.push_front(platform::window::MakeMessage(msg->hwnd, WM_CHAR, character, msg->lParam));
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    const platform::window::Window* window = platform::window::Find(msg->hwnd);
    // Messages without a window, WM_QUIT among them, end here.
    if (window == nullptr) {
        return 0;
    }
    return window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM, LPARAM) {
    // A procedure that handles WM_CLOSE without passing it on keeps its window open.
    if (message == WM_CLOSE) {
        platform::window::DestroyWindow(hwnd);
    }
    return 0;
}

void PostQuitMessage(int exitCode) {
    auto& state = Global();
    state.quitPending = true;
    state.quitCode = exitCode;
}

// Nested calls return the same handle and only raise the count. The colours belong to the window,
// so they outlast ReleaseDC.
HDC GetDC(HWND hwnd) {
    platform::window::Window* window = platform::window::Find(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    ++window->dcTaken;
    return window->dc;
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    platform::window::Window* window = platform::window::Find(hwnd);
    if (window == nullptr || hdc == nullptr || window->dc != hdc || window->dcTaken == 0) {
        return 0;
    }
    --window->dcTaken;
    return 1;
}

namespace {

// The member pointer picks the text or background colour, so both setters share the check that the
// context is currently taken.
COLORREF ReplaceColor(HDC hdc, COLORREF platform::window::Window::*which, COLORREF color) {
    platform::window::Window* window = platform::window::FindByDc(hdc);
    if (window == nullptr || window->dcTaken == 0) {
        return CLR_INVALID;
    }
    const COLORREF previous = window->*which;
    window->*which = color;
    return previous;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return ReplaceColor(hdc, &platform::window::Window::textColor, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) { return ReplaceColor(hdc, &platform::window::Window::backColor, color); }

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    platform::window::Window* window = platform::window::FindByDc(hdc);
    if (window == nullptr || window->dcTaken == 0 || count < 0 || (text == nullptr && count > 0)) {
        return FALSE;
    }
    if (count == 0) {
        return TRUE;
    }
    // The colours are copied with the text, so a later SetTextColor or SetBkColor leaves queued
    // text alone. count gives the length; no terminating null is needed.
    window->text.push_back(platform::window::QueuedText{x, y, std::wstring(text, static_cast<std::size_t>(count)),
                                                        window->textColor, window->backColor});
    // The 257th waiting text pushes out the oldest.
    if (window->text.size() > platform::window::MAX_QUEUED_TEXTS) {
        window->text.pop_front();
    }
    return TRUE;
}
