/*
 * Implements the Direct3D 9 entry object on SDL windows: Direct3DCreate9 hands out a counted
 * object, whose CreateDevice validates the request, completes the presentation parameters and
 * obtains a device. Completion works on a copy, so the caller's parameters change only on success.
 * Broken rules give D3DERR_INVALIDCALL; well-formed requests that cannot be met give
 * D3DERR_NOTAVAILABLE. The values from Seams() can refuse a vertex processing mode, supply the
 * device in place of GlDevice, or make Direct3DCreate9 fail.
 */
#include "platform/d3d9.h"
#include "platform/log/log.h"
#include "platform/sdl/gl_device.h"
#include "platform/sdl/graphics_seams.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window/window_system.h"

#include <cfenv>
#include <memory>
#include <string>

namespace platform::sdl {
namespace {

constexpr DWORD VERTEX_PROCESSING_FLAGS =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;
constexpr UINT MAX_BACK_BUFFERS = 3;

// bits & (bits - 1) clears the lowest set bit, so nothing remains of a single one: 0x40 & 0x3F is
// 0, but 0x60 & 0x5F is 0x40. Zero would pass that test and is excluded separately.
bool ExactlyOneBit(DWORD bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

bool IsDepthFormat(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

// Checks the arguments as Direct3D documents them and fills in what a
// windowed device leaves to the window. False for an invalid call.
bool CompleteParameters(D3DPRESENT_PARAMETERS& p, const std::shared_ptr<SdlWindow>& window) {
    const bool windowed = p.Windowed != FALSE;
    // An unknown format is accepted only for a windowed device; it becomes X8R8G8B8 below.
    const bool formatOk = p.BackBufferFormat == D3DFMT_A8R8G8B8 || p.BackBufferFormat == D3DFMT_X8R8G8B8 ||
                          (windowed && p.BackBufferFormat == D3DFMT_UNKNOWN);
    const bool intervalOk = p.PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT ||
                            p.PresentationInterval == D3DPRESENT_INTERVAL_ONE ||
                            p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE;
    const bool swapOk = p.SwapEffect == D3DSWAPEFFECT_DISCARD || p.SwapEffect == D3DSWAPEFFECT_FLIP ||
                        p.SwapEffect == D3DSWAPEFFECT_COPY;
    if (!formatOk || !intervalOk || !swapOk || p.BackBufferCount > MAX_BACK_BUFFERS ||
        p.MultiSampleType != D3DMULTISAMPLE_NONE || (windowed && p.FullScreen_RefreshRateInHz != 0) ||
        (p.EnableAutoDepthStencil != FALSE && !IsDepthFormat(p.AutoDepthStencilFormat))) {
        return false;
    }
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        if (!windowed) {
            return false;
        }
        // Without an SDL window the size stays 1 x 1, so a missing dimension still ends up
        // non-zero.
        int width = 1;
        int height = 1;
        if (window) {
            SDL_GetWindowSize(window->Handle(), &width, &height);
        }
        // Each dimension is filled in on its own: 640 x 0 in an 800 x 600 window becomes 640 x
        // 600.
        p.BackBufferWidth = p.BackBufferWidth == 0 ? static_cast<UINT>(width) : p.BackBufferWidth;
        p.BackBufferHeight = p.BackBufferHeight == 0 ? static_cast<UINT>(height) : p.BackBufferHeight;
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) {
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    if (p.BackBufferCount == 0) {
        p.BackBufferCount = 1;
    }
    return true;
}

class Direct3D9 final : public IDirect3D9 {
public:
    ULONG AddRef() override { return ++m_refs; }

    ULONG Release() override {
        // Kept in a local because m_refs no longer exists after the delete.
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
        if (device == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *device = nullptr;
        // The device window named in the parameters wins; the focus window is the fallback.
        const HWND hwnd = params != nullptr && params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
        if (params == nullptr || adapter != D3DADAPTER_DEFAULT || !window::IsLiveWindow(hwnd) ||
            !ExactlyOneBit(behaviorFlags & VERTEX_PROCESSING_FLAGS) ||
            (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF)) {
            return D3DERR_INVALIDCALL;
        }
        // Tested after the argument checks, so a malformed request for a reference device is still
        // reported as invalid.
        if (deviceType == D3DDEVTYPE_REF) {
            return D3DERR_NOTAVAILABLE;
        }
        // Null when the native window is not an SdlWindow. That is not yet an error, since a
        // device factory may be set and gets the HWND instead.
        const auto window = std::dynamic_pointer_cast<SdlWindow>(window::NativeOf(hwnd));
        D3DPRESENT_PARAMETERS completed = *params;
        if (!CompleteParameters(completed, window)) {
            return D3DERR_INVALIDCALL;
        }
        const GraphicsSeams& seams = Seams();
        if ((behaviorFlags & seams.failingVertexProcessing) != 0) {
            return D3DERR_NOTAVAILABLE;
        }
        IDirect3DDevice9* created = nullptr;
        // The factory takes precedence even when there is an SDL window. If it returns null, the
        // call fails without a log line from here.
        if (seams.deviceFactory) {
            created = seams.deviceFactory(hwnd, completed, behaviorFlags);
        } else if (!window) {
            Log("CreateDevice: the window has no display to draw on");
        } else {
            std::string why;
            created = GlDevice::Create(hwnd, window, completed, why);
            if (created == nullptr) {
                Log("CreateDevice: " + why);
            }
        }
        if (created == nullptr) {
            return D3DERR_NOTAVAILABLE;
        }
        *params = completed;
        // Unless the caller asked to keep its floating-point state, creating a device sets the
        // calling thread's rounding mode to nearest. Failed calls leave the mode alone.
        if ((behaviorFlags & D3DCREATE_FPU_PRESERVE) == 0) {
            std::fesetround(FE_TONEAREST);
        }
        *device = created;
        return D3D_OK;
    }

private:
    // Private, so outside code has to end the object's life through Release.
    ~Direct3D9() override = default;

    // Starts at 1 for the reference that Direct3DCreate9 gives its caller, who must release it.
    ULONG m_refs = 1;
};

}  // namespace
}  // namespace platform::sdl

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || platform::sdl::Seams().failDirect3DCreate9) {
        return nullptr;
    }
    return new platform::sdl::Direct3D9();
}
