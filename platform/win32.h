#pragma once

// On Windows the program sees the system's own declarations. NOMINMAX keeps
// windows.h from defining min and max as macros, which would break
// std::min and std::max in the program's sources.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else  // the project's own layer

// The Win32 window, message and GDI text operations the program uses, under
// their own names, with the documented field orders and values. Types are
// sized as on 64-bit Windows where the program relies on a size (handles and
// message parameters are pointer-sized, DWORD and LONG are 32 bits); WCHAR is
// the platform's wchar_t, so a wide string here holds UTF-32 code points.
//
// Windows, their messages and device contexts are served by the platform
// layer's window table (platform/window/): the classes, the windows,
// CreateWindowExW and the thread's queue. A display back end gives the
// windows their display side and turns its input into messages; MessageBoxW
// comes from the back end. Everything runs on one thread.

#include <cstdint>

// Calling-convention markers of the Win32 declarations; no meaning here.
#define WINAPI
#define CALLBACK

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using ATOM = WORD;
using WCHAR = wchar_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPVOID = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Opaque handles: values the layer hands out and looks up, never pointers to
// memory a caller may read.
struct HWND__;
struct HINSTANCE__;
struct HDC__;
struct HICON__;
struct HBRUSH__;
struct HMENU__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HDC = HDC__*;
using HICON = HICON__*;
using HCURSOR = HICON__*;
using HBRUSH = HBRUSH__*;
using HMENU = HMENU__*;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // milliseconds since the layer started, as GetTickCount counts
    POINT pt;    // always (0, 0): the layer does not track the cursor
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A colour as GDI takes it: red in the low byte, then green, then blue.
using COLORREF = DWORD;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// The size a 32-bit Windows program writes into WNDCLASSEXW::cbSize. This
// record is larger on a 64-bit target (pointer-sized members), and
// RegisterClassExW accepts either value.
constexpr UINT WNDCLASSEXW_SIZE_32BIT = 48;

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;

// Virtual-key codes carried by WM_KEYDOWN and WM_KEYUP. Letters and digits
// use their upper-case ASCII codes ('A' to 'Z', '0' to '9').
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

constexpr int CW_USEDEFAULT = -2147483647 - 1;  // 0x80000000

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;

// PeekMessageW options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// MessageBoxW types and results.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr int IDOK = 1;

// System colour index for a class background brush (passed as the index + 1).
constexpr int COLOR_WINDOW = 5;

// Registers a window class. Returns a nonzero atom, or 0 when cbSize is
// neither WNDCLASSEXW_SIZE_32BIT nor sizeof(WNDCLASSEXW), the record or its
// window procedure or class name is null, or a class of that name (compared
// exactly) is already registered. Only the class name, window procedure and
// style are used; the other fields are accepted and ignored.
ATOM RegisterClassExW(const WNDCLASSEXW* wcx);

// Enlarges *rect from a client area to the window that holds it, for the given
// style and menu flag, with the frame metrics of a 96-DPI desktop: a caption
// 23 pixels high (WS_CAPTION), a frame 4 pixels wide with WS_THICKFRAME, else
// 3 with WS_DLGFRAME, else 1 with WS_BORDER, else none; a menu bar 20 pixels
// high when menu is TRUE. For WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX the
// rectangle (0, 0, 640, 480) becomes (-3, -26, 643, 483). Returns FALSE, with
// *rect unchanged, only when rect is null.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

// Creates a window of a registered class; x, y, width and height are those of
// the whole window, frame included (the client area is what AdjustWindowRect's
// metrics leave inside). With x = CW_USEDEFAULT the position is left to the
// display. The window is hidden unless style has WS_VISIBLE. Its display side
// comes from the back end installed behind the window table (the program's
// main installs the SDL one); with none installed the window has no display.
// Returns null when the class is unknown, the size is not positive, or the
// back end cannot make the window (it logs one line saying why; the SDL one
// never counts an off-screen video driver as a display). Extended style,
// parent, menu, instance and parameter are accepted and ignored.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);

// Shows (any command but SW_HIDE) or hides the window. Returns nonzero when it
// was visible before; 0 also for an unknown or destroyed window.
BOOL ShowWindow(HWND hwnd, int cmdShow);

// Takes the next message of the thread's queue, without waiting for one.
// First the display back end shows any frame a Direct3D device presented
// since the last poll (with the text queued by TextOutW; this is where the
// refresh-rate pacing of Present sleeps) and turns the display's pending
// input into messages (key-down and key-up as WM_KEYDOWN / WM_KEYUP, typed
// text as one WM_CHAR per character, a close request as WM_CLOSE; as on
// Windows, at most 10 000 messages wait and input beyond that is dropped);
// then at most one message is taken. Messages come in
// the order they were queued; WM_QUIT, once PostQuitMessage has asked for it,
// comes when no other message is waiting. Returns nonzero and fills *msg when
// a message was there; returns 0 and leaves *msg untouched otherwise.
// Only hwnd = null and the range (0, 0) are supported (any other filter makes
// the call return 0); with PM_NOREMOVE the message stays in the queue.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);

// For WM_KEYDOWN of a key whose character never arrives as typed text (Esc,
// Backspace, Tab, Enter) puts the WM_CHAR of its control character (27, 8, 9,
// 13) at the head of the queue, so the next PeekMessageW takes it, unless the
// queue already holds its 10 000 messages; printable keys come as WM_CHAR
// from the display itself. Returns nonzero for WM_KEYDOWN
// and WM_KEYUP whether or not a character was made, 0 for other messages.
BOOL TranslateMessage(const MSG* msg);

// Calls the window procedure of msg->hwnd with the message's four values and
// returns its result; returns 0 without a call when the window is null,
// unknown or destroyed.
LRESULT DispatchMessageW(const MSG* msg);

// Default handling: WM_CLOSE destroys the window (the window procedure
// receives WM_DESTROY while it is being destroyed, then the window disappears
// and its handle and device context stop working). Every message gets 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Asks for a WM_QUIT with wParam = exitCode and a null window; a later
// PeekMessageW takes it once the messages queued before it are gone.
void PostQuitMessage(int exitCode);

// Logs "caption: text" as one line (caption "Error" when null; the platform
// log of platform/log/log.h writes it to stderr by default), then shows the
// text in a modal box with one OK button and returns IDOK once it is
// dismissed. Where no box can be shown (no display), the line alone, and it
// returns IDOK at once. The owner and the type's icon bits are accepted;
// MB_ICONERROR and MB_ICONWARNING choose the box's icon.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The device context of a live window, for TextOutW, valid until ReleaseDC or
// until the window is destroyed. Returns null for an unknown or destroyed
// window. Every call returns the window's one context.
HDC GetDC(HWND hwnd);

// Gives back a context from GetDC. Returns 1 when hdc is the window's context
// and was taken, else 0 (nothing changes).
int ReleaseDC(HWND hwnd, HDC hdc);

// The colour of the glyphs, and of the opaque box behind them, of the text
// that TextOutW writes from now on; a context starts with black on white.
// Each returns the colour it replaced, or CLR_INVALID (changing nothing) when
// hdc is unknown, released or its window destroyed.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);

// Writes count characters of text in the context's colours (SetTextColor,
// SetBkColor): Unifont 16 px (16-pixel lines), on an opaque box, its top-left corner at
// (x, y) in client pixels. The text is queued on the window and drawn over
// the window's next presented frame, just before it is shown (so text written
// after a Direct3D Present appears with that frame); a window without a device
// keeps at most the last 256 queued texts. Returns FALSE, drawing nothing,
// when hdc is unknown, released or its window destroyed, or count is negative.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);

// The program's entry, defined by the program and called by the layer's main
// with a nonzero instance handle, a null previous instance, an empty command
// line and SW_SHOWDEFAULT. Its result is the process's exit status.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR cmdLine, int cmdShow);

#endif  // _WIN32
