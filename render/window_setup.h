#pragma once

// Start-up, messages and teardown of the platform side: the window class and
// window, the Direct3D object and device, the two meshes, the text device
// context, the per-frame message poll and the release order.

#include "render/presentation.h"

// The window's client area and the device's back buffer.
constexpr int CLIENT_WIDTH = 640;
constexpr int CLIENT_HEIGHT = 480;
constexpr UINT BACK_BUFFER_WIDTH = 800;
constexpr UINT BACK_BUFFER_HEIGHT = 600;

// The device runs full-screen (exclusive); nothing changes it.
constexpr BOOL WINDOWED_MODE = FALSE;

inline constexpr wchar_t DEVICE_FAILURE_TEXT[] = L"DirectXの初期化に失敗しました";

// Esc and the window's destruction post the quit message; other typed
// characters are swallowed; everything else gets the default handling.
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the window class and creates the window, hidden, with a 640 x 480
// client area. False when either fails; nothing is shown.
bool SetUpWindow(Presentation& p, HINSTANCE instance);

// Creates the Direct3D object and the full-screen 800 x 600 device, with
// hardware vertex processing and else software. When both device attempts
// fail, shows the failure message and releases the Direct3D object. False on
// failure. The program presents with the default interval, which paces it at
// the display's rate; a benchmark may ask for D3DPRESENT_INTERVAL_IMMEDIATE.
bool SetUpDevice(Presentation& p, UINT presentationInterval = D3DPRESENT_INTERVAL_DEFAULT);

// Loads "Wall.x", then "Ball.x", from the current directory. When either does
// not load, releases what did load (the wall mesh and its materials), the
// device and then the Direct3D object. False on failure; `failedFile`, when
// given, receives the name that did not load.
bool LoadMeshes(Presentation& p, const wchar_t** failedFile = nullptr);

void ShowMainWindow(Presentation& p);
void TakeTextContext(Presentation& p);

// Takes at most one message without waiting and dispatches it; true when one
// was taken. A frame that finds none leaves the last message as it was.
bool PollOneMessage(Presentation& p);

// True when the last message taken is the quit message.
bool LastMessageIsQuit(const Presentation& p);

// Releases, in order: the text device context, the wall material buffer, the
// wall mesh, the ball material buffer, the ball mesh, the device and the
// Direct3D object. The window is left to the end of the process.
void ReleasePlatformObjects(Presentation& p);
