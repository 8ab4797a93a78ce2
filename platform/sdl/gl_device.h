#pragma once

// The layer's Direct3D 9 device on OpenGL 2.1 fixed function. It draws into
// its BackBuffer; Present marks the frame for showing, and the frame is shown
// (by its FramePresenter, then held to the refresh period by its FramePacer)
// at the next input pump, the next draw into the back buffer, or the
// device's release, whichever comes first.
//
// Direct3D's conventions are kept by construction: its row-vector matrices
// are loaded into OpenGL unchanged (row-major M with row vectors is OpenGL's
// column-major M^T with column vectors); the projection is followed by a
// depth fix from [0, 1] to OpenGL's [-1, 1]; front faces are clockwise;
// directional lights are given to OpenGL as the negated direction with w = 0
// under the view matrix alone, so they are set again whenever the view
// changes; and OpenGL defaults that Direct3D lacks (light-model ambient
// 0.2, light 0's white diffuse and specular, specular always on) are
// replaced by Direct3D's.

#include "platform/d3d9.h"
#include "platform/sdl/back_buffer.h"
#include "platform/sdl/frame_pacer.h"
#include "platform/sdl/frame_presenter.h"
#include "platform/sdl/gl_framebuffer_functions.h"
#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <array>
#include <memory>
#include <string>

namespace platform::sdl {

// Shows every frame that a live device has presented and not yet shown.
void ShowPresentedFrames();

class GlDevice final : public IDirect3DDevice9 {
public:
    // A device on a live window with a display, for parameters already
    // checked by CreateDevice (a nonzero back buffer size). Returns null with
    // the reason in why when the display cannot give an OpenGL context with
    // framebuffer objects.
    static GlDevice* Create(HWND hwnd, std::shared_ptr<SdlWindow> window, const D3DPRESENT_PARAMETERS& params,
                            std::string& why);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;

    // Makes the device's context current, shows a presented frame that is
    // still waiting, and binds the back buffer: call before drawing into it.
    void PrepareToDraw();
    // Makes the device's context current (for creating or deleting objects).
    void MakeCurrent();
    // Shows the presented frame, if one is waiting.
    void ShowPresentedFrame();

private:
    static constexpr DWORD MAX_LIGHTS = 8;

    struct Light {
        bool set = false;
        bool enabled = false;
        D3DLIGHT9 light{};
    };

    GlDevice(HWND hwnd, std::shared_ptr<SdlWindow> window, const D3DPRESENT_PARAMETERS& params);
    ~GlDevice() override;

    // Covers the screen when full screen, then creates the context, the back
    // buffer, the pacer and the presenter; false with the reason in why.
    bool Initialize(std::string& why);
    // Creates the context, makes it current and loads its framebuffer
    // functions.
    bool CreateContext(std::string& why);
    void ApplyDefaults();
    void LoadModelView();
    void LoadLightPositions();
    void ApplyLight(DWORD index);
    void ApplyMaterial();

    ULONG m_refs = 1;
    HWND m_hwnd;
    std::shared_ptr<SdlWindow> m_window;
    D3DPRESENT_PARAMETERS m_params;
    SDL_GLContext m_context = nullptr;
    GlFramebufferFunctions m_gl;
    BackBuffer m_backBuffer;
    FramePacer m_pacer;
    std::unique_ptr<FramePresenter> m_presenter;

    bool m_inScene = false;
    bool m_presentPending = false;
    bool m_specularEnabled = false;
    D3DMATRIX m_world{};
    D3DMATRIX m_view{};
    D3DMATERIAL9 m_material{};
    DWORD m_fvf = 0;
    std::array<Light, MAX_LIGHTS> m_lights{};
};

}  // namespace platform::sdl
