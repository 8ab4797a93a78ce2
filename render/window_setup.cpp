#include "render/window_setup.h"

#include <cstdint>

namespace {

constexpr DWORD WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr WPARAM ESC_CHARACTER = 27;

template <class T>
void ReleaseOnce(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_CHAR:
            if ((wParam & 0xFFFFu) == ESC_CHARACTER) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

bool SetUpWindow(Presentation& p, HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = nullptr;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = WINDOW_TITLE;
    wc.hIconSm = nullptr;
    if (RegisterClassExW(&wc) == 0) {
        return false;
    }

    RECT rect{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    AdjustWindowRect(&rect, WINDOW_STYLE, FALSE);
    p.window = CreateWindowExW(0, WINDOW_TITLE, WINDOW_TITLE, WINDOW_STYLE, CW_USEDEFAULT, 0, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    return p.window != nullptr;
}

bool SetUpDevice(Presentation& p, UINT presentationInterval) {
    p.direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (p.direct3D == nullptr) {
        return false;
    }

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = BACK_BUFFER_WIDTH;
    params.BackBufferHeight = BACK_BUFFER_HEIGHT;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 0;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = p.window;
    params.Windowed = WINDOWED_MODE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    params.Flags = 0;
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = presentationInterval;

    if (FAILED(p.direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, p.window,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &p.device)) &&
        FAILED(p.direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, p.window,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &p.device))) {
        MessageBoxW(nullptr, DEVICE_FAILURE_TEXT, nullptr, MB_OK);
        p.device = nullptr;
        ReleaseOnce(p.direct3D);
        return false;
    }
    return true;
}

bool LoadMeshes(Presentation& p, const wchar_t** failedFile) {
    const wchar_t* failed = nullptr;
    if (FAILED(D3DXLoadMeshFromXW(L"Wall.x", D3DXMESH_MANAGED, p.device, nullptr, &p.wallMaterials, nullptr,
                                  &p.wallMaterialCount, &p.wallMesh))) {
        failed = L"Wall.x";
    } else if (FAILED(D3DXLoadMeshFromXW(L"Ball.x", D3DXMESH_MANAGED, p.device, nullptr, &p.ballMaterials, nullptr,
                                         &p.ballMaterialCount, &p.ballMesh))) {
        failed = L"Ball.x";
    }
    if (failed == nullptr) {
        return true;
    }
    if (failedFile != nullptr) {
        *failedFile = failed;
    }
    // A wall mesh that did load is released too, in teardown order: it holds
    // a reference to the device.
    ReleaseOnce(p.wallMaterials);
    ReleaseOnce(p.wallMesh);
    ReleaseOnce(p.device);
    ReleaseOnce(p.direct3D);
    return false;
}

void ShowMainWindow(Presentation& p) { ShowWindow(p.window, SW_SHOW); }

void TakeTextContext(Presentation& p) { p.textContext = GetDC(p.window); }

bool PollOneMessage(Presentation& p) {
    if (!PeekMessageW(&p.lastMessage, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    TranslateMessage(&p.lastMessage);
    DispatchMessageW(&p.lastMessage);
    return true;
}

bool LastMessageIsQuit(const Presentation& p) { return p.lastMessage.message == WM_QUIT; }

void ReleasePlatformObjects(Presentation& p) {
    ReleaseDC(p.window, p.textContext);
    p.textContext = nullptr;
    ReleaseOnce(p.wallMaterials);
    ReleaseOnce(p.wallMesh);
    ReleaseOnce(p.ballMaterials);
    ReleaseOnce(p.ballMesh);
    ReleaseOnce(p.device);
    ReleaseOnce(p.direct3D);
}
