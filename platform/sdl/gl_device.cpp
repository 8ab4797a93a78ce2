/*
 * Carries out Direct3D 9 calls as direct changes to OpenGL state. The device keeps copies of the
 * world and view matrices, the lights, the material and the vertex format, because one call often
 * has to reload state that an earlier call set. Calls that change pixels go through PrepareToDraw,
 * so a frame left waiting by Present reaches the window before the back buffer is altered. Devices
 * that were set up completely stand in one shared list, which ShowPresentedFrames walks and the
 * destructor removes them from.
 */
#include "platform/sdl/gl_device.h"

#include "platform/matrix_product.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::sdl {
namespace {

// Never destroyed, like the window table: a device that is not released
// lives until the process ends, and its release during static destruction
// must still find the list.
std::vector<GlDevice*>& LiveDevices() {
    static auto* devices = new std::vector<GlDevice*>();
    return *devices;
}

void ToRgba(const D3DCOLORVALUE& c, GLfloat out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// D3DCOLOR packs alpha in the top byte, then red, green and blue. For example 0xFF804000 gives red
// 128/255 (about 0.502), green 64/255 (about 0.251), blue 0 and alpha 1.
void ArgbToRgba(D3DCOLOR c, GLfloat out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFFu) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFFu) / 255.0f;
    out[2] = static_cast<float>(c & 0xFFu) / 255.0f;
    out[3] = static_cast<float>((c >> 24) & 0xFFu) / 255.0f;
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Direct3D clip space keeps 0 <= z <= w, OpenGL's -w <= z <= w: z' = 2z - w.
D3DMATRIX WithOpenGlDepth(const D3DMATRIX& projection) {
    D3DMATRIX out = projection;
    // With row vectors, column 2 produces z and column 3 produces w, so the fix combines those two
    // columns in each row. For the identity, m[2][2] becomes 2 and m[3][2] becomes -1, which sends
    // z = 0 to -1 and z = 1 to 1.
    for (int i = 0; i < 4; ++i) {
        out.m[i][2] = 2.0f * projection.m[i][2] - projection.m[i][3];
    }
    return out;
}

// Direct3D's light for LightEnable on a light that was never set.
D3DLIGHT9 DefaultLight() {
    // Starts from all zeros, so the specular and ambient colours stay black.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    return light;
}

}  // namespace

void ShowPresentedFrames() {
    // Copied: showing a frame never creates or frees a device, but the list
    // must not be walked while anything could change it.
    const std::vector<GlDevice*> devices = LiveDevices();
    for (GlDevice* device : devices) {
        device->ShowPresentedFrame();
    }
}

// The new device starts with one reference, which belongs to the caller. On failure the destructor
// frees whatever Initialize had managed to create.
GlDevice* GlDevice::Create(HWND hwnd, std::shared_ptr<SdlWindow> window, const D3DPRESENT_PARAMETERS& params,
                           std::string& why) {
    auto* device = new GlDevice(hwnd, std::move(window), params);
    if (!device->Initialize(why)) {
        delete device;
        return nullptr;
    }
    // Listed only once Initialize has succeeded, so ShowPresentedFrames never meets a device
    // without a presenter.
    LiveDevices().push_back(device);
    return device;
}

GlDevice::GlDevice(HWND hwnd, std::shared_ptr<SdlWindow> window, const D3DPRESENT_PARAMETERS& params)
    : m_hwnd(hwnd), m_window(std::move(window)), m_params(params) {}

GlDevice::~GlDevice() {
    auto& devices = LiveDevices();
    // Removes nothing when Initialize failed, as the device was never listed then.
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    if (m_context == nullptr) {
        return;
    }
    // The presenter and the back buffer own OpenGL objects, so both are freed here with the
    // context current. Left to the members' own destruction, the presenter would go only after the
    // context had been deleted. The shared window outlives this body, so its handle can still be
    // asked for.
    MakeCurrent();
    m_presenter.reset();
    m_backBuffer.Destroy(m_gl);
    SDL_GL_MakeCurrent(m_window->Handle(), nullptr);
    SDL_GL_DeleteContext(m_context);
}

// The order matters: the back buffer needs the functions that CreateContext loads, ApplyDefaults
// asks the back buffer whether it has depth, and the presenter takes the finished framebuffer.
bool GlDevice::Initialize(std::string& why) {
    const int display = m_window->Display();
    if (m_params.Windowed == FALSE && !m_window->CoverScreen(why)) {
        return false;
    }
    if (!CreateContext(why) || !m_backBuffer.Create(m_gl, m_params, why)) {
        return false;
    }
    ApplyDefaults();
    m_pacer = FramePacer(RefreshRateOf(m_params, display), m_params.PresentationInterval);
    m_presenter = std::make_unique<FramePresenter>(m_gl, m_backBuffer.Framebuffer(), m_params);
    return true;
}

bool GlDevice::CreateContext(std::string& why) {
    SDL_Window* window = m_window->Handle();
    m_context = SDL_GL_CreateContext(window);
    if (m_context == nullptr) {
        why = std::string("no OpenGL context: ") + SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(window, m_context);
    // A failure here leaves m_context set, and the destructor then deletes it.
    if (!m_gl.Load()) {
        why = "the OpenGL context has no framebuffer objects";
        return false;
    }
    // Every interval except the immediate one waits for a single refresh here; the exact interval
    // goes to the pacer in Initialize.
    SDL_GL_SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return true;
}

// Needs the context to be current and the back buffer to exist. Brings OpenGL to the state a new
// Direct3D device starts in, and the stored matrices with it.
void GlDevice::ApplyDefaults() {
    glViewport(0, 0, static_cast<GLsizei>(m_params.BackBufferWidth), static_cast<GLsizei>(m_params.BackBufferHeight));
    // Exact colours: no dithering of the lit result.
    glDisable(GL_DITHER);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_LIGHTING);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    // Highlights are computed from the real direction to the eye, as with Direct3D's
    // D3DRS_LOCALVIEWER, which is on by default.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    for (DWORD i = 0; i < MAX_LIGHTS; ++i) {
        // The light constants are consecutive, and OpenGL guarantees at least eight of them, which
        // covers MAX_LIGHTS.
        const GLenum light = GL_LIGHT0 + i;
        glLightfv(light, GL_DIFFUSE, zero);
        glLightfv(light, GL_SPECULAR, zero);
        glLightfv(light, GL_AMBIENT, zero);
        glDisable(light);
    }
    // Direct3D likewise starts with depth testing on only when the device has an automatic depth
    // buffer.
    if (m_backBuffer.HasDepth()) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDepthRange(0.0, 1.0);
    // Clockwise fronts with culled backs equal D3DCULL_CCW, Direct3D's default.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_NORMALIZE);
    m_world = Identity();
    m_view = Identity();
    glMatrixMode(GL_PROJECTION);
    // Even an identity projection needs the depth fix, so it is not loaded as it is.
    const D3DMATRIX projection = WithOpenGlDepth(Identity());
    glLoadMatrixf(&projection.m[0][0]);
    LoadModelView();
    ApplyMaterial();
}

ULONG GlDevice::AddRef() { return ++m_refs; }

// The count is kept in a local because m_refs is gone once the object has been deleted.
ULONG GlDevice::Release() {
    const ULONG left = --m_refs;
    if (left == 0) {
        // Without this, a frame presented just before the last release would never reach the
        // window.
        ShowPresentedFrame();
        delete this;
    }
    return left;
}

// Skips the switch when the context is already current, as changing contexts can force a flush.
void GlDevice::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != m_context) {
        SDL_GL_MakeCurrent(m_window->Handle(), m_context);
    }
}

// The context comes first, because the early return in ShowPresentedFrame would otherwise leave
// another one current. No bind is needed here, since FramePresenter::Show binds the back buffer
// again itself.
void GlDevice::PrepareToDraw() {
    MakeCurrent();
    ShowPresentedFrame();
}

// Changes take effect at once but touch no pixels, so a waiting frame need not be shown first.
// States without a case, and values without an OpenGL counterpart here, return D3DERR_INVALIDCALL.
HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    MakeCurrent();
    const bool on = value != FALSE;
    switch (state) {
        case D3DRS_ZENABLE:
            // Rejects D3DZB_USEW, the w-buffer, which comes after D3DZB_TRUE.
            if (value > D3DZB_TRUE) {
                return D3DERR_INVALIDCALL;
            }
            on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            return D3D_OK;
        case D3DRS_SHADEMODE:
            if (value != D3DSHADE_FLAT && value != D3DSHADE_GOURAUD) {
                return D3DERR_INVALIDCALL;
            }
            glShadeModel(value == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
            return D3D_OK;
        case D3DRS_ZWRITEENABLE:
            glDepthMask(on ? GL_TRUE : GL_FALSE);
            return D3D_OK;
        case D3DRS_CULLMODE:
            if (value == D3DCULL_NONE) {
                glDisable(GL_CULL_FACE);
                return D3D_OK;
            }
            if (value != D3DCULL_CW && value != D3DCULL_CCW) {
                return D3DERR_INVALIDCALL;
            }
            // The culled winding is the back face; the other one is front.
            glFrontFace(value == D3DCULL_CCW ? GL_CW : GL_CCW);
            // glCullFace stays at GL_BACK from ApplyDefaults, so the front winding alone decides
            // what is culled: D3DCULL_CW makes counter-clockwise the front, and clockwise
            // triangles vanish.
            glEnable(GL_CULL_FACE);
            return D3D_OK;
        case D3DRS_SPECULARENABLE:
            // Fixed-function OpenGL has no switch for specular light, so the flag is stored and
            // the material is loaded again with or without its specular colour.
            m_specularEnabled = on;
            ApplyMaterial();
            return D3D_OK;
        case D3DRS_LIGHTING:
            on ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
            return D3D_OK;
        case D3DRS_AMBIENT: {
            GLfloat ambient[4];
            ArgbToRgba(value, ambient);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
            return D3D_OK;
        }
        case D3DRS_NORMALIZENORMALS:
            on ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
            return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

// Accepts directional lights only. Setting a light does not turn it on; that is left to
// LightEnable.
HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (light == nullptr || index >= MAX_LIGHTS || light->Type != D3DLIGHT_DIRECTIONAL) {
        return D3DERR_INVALIDCALL;
    }
    const D3DVECTOR& d = light->Direction;
    // A zero vector cannot be normalised and so gives no direction to light from.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) {
        return D3DERR_INVALIDCALL;
    }
    // Must be marked before ApplyLight, because LoadLightPositions passes over lights that are not
    // set.
    m_lights[index].set = true;
    m_lights[index].light = *light;
    MakeCurrent();
    ApplyLight(index);
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
    if (index >= MAX_LIGHTS) {
        return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    // Enabling or disabling a light that was never set gives it the default first; a later
    // SetLight replaces the values and keeps the enabled state.
    if (!m_lights[index].set) {
        m_lights[index].set = true;
        m_lights[index].light = DefaultLight();
        ApplyLight(index);
    }
    m_lights[index].enabled = enable != FALSE;
    const GLenum light = GL_LIGHT0 + index;
    m_lights[index].enabled ? glEnable(light) : glDisable(light);
    return D3D_OK;
}

void GlDevice::ApplyLight(DWORD index) {
    const D3DLIGHT9& light = m_lights[index].light;
    const GLenum id = GL_LIGHT0 + index;
    GLfloat colour[4];
    ToRgba(light.Diffuse, colour);
    glLightfv(id, GL_DIFFUSE, colour);
    ToRgba(light.Specular, colour);
    glLightfv(id, GL_SPECULAR, colour);
    ToRgba(light.Ambient, colour);
    glLightfv(id, GL_AMBIENT, colour);
    // A cutoff of 180 degrees means no spot cone.
    glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    // Sends every set light's direction again, not just this one's, and leaves the world-view
    // matrix loaded.
    LoadLightPositions();
}

void GlDevice::LoadLightPositions() {
    // OpenGL takes a light's position through the current model-view matrix;
    // under the view alone, the direction stays in world space.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&m_view.m[0][0]);
    for (DWORD i = 0; i < MAX_LIGHTS; ++i) {
        if (m_lights[i].set) {
            const D3DVECTOR& d = m_lights[i].light.Direction;
            // Direct3D stores where the light travels, OpenGL wants where it comes from: direction
            // (0, 0, 1) becomes (0, 0, -1) with w = 0, a light at infinity.
            const GLfloat towardsLight[4] = {-d.x, -d.y, -d.z, 0.0f};
            glLightfv(GL_LIGHT0 + i, GL_POSITION, towardsLight);
        }
    }
    // The view alone is still loaded at this point; without the world matrix put back, the next
    // draw would ignore it.
    LoadModelView();
}

void GlDevice::LoadModelView() {
    // Row vectors meet the left matrix first, so the world transform applies before the view.
    const D3DMATRIX worldView = MatrixProduct(m_world, m_view);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&worldView.m[0][0]);
}

// Clears the whole target only: rectangles are refused, as are unknown flags and flags for a
// buffer the device does not have.
HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    const bool hasDepth = m_backBuffer.HasDepth();
    // With a depth buffer, z is checked even when only the colour is cleared. The negated range
    // test also turns away NaN, which fails both comparisons.
    if (count != 0 || rects != nullptr || flags == 0 || (flags & ~known) != 0 ||
        ((flags & D3DCLEAR_ZBUFFER) != 0 && !hasDepth) ||
        ((flags & D3DCLEAR_STENCIL) != 0 && !HasStencil(m_params.AutoDepthStencilFormat)) ||
        (hasDepth && !(z >= 0.0f && z <= 1.0f))) {
        return D3DERR_INVALIDCALL;
    }
    // Comes after the checks, so a refused call does not show the waiting frame.
    PrepareToDraw();
    // Clear ignores the write masks and the depth-write state.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_SCISSOR_BIT);
    // glClear is limited by the scissor box. This and the masks set below are undone by
    // glPopAttrib.
    glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        GLfloat rgba[4];
        ArgbToRgba(color, rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) != 0) {
        // Keeps the low eight bits: 0x1FF clears to 0xFF.
        glClearStencil(static_cast<GLint>(stencil & 0xFFu));
        glStencilMask(0xFFu);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    glPopAttrib();
    return D3D_OK;
}

// Scenes do not nest: a second BeginScene before EndScene fails. The flag gates DrawPrimitiveUP,
// while Clear does not look at it.
HRESULT GlDevice::BeginScene() {
    if (m_inScene) {
        return D3DERR_INVALIDCALL;
    }
    PrepareToDraw();
    m_inScene = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!m_inScene) {
        return D3DERR_INVALIDCALL;
    }
    m_inScene = false;
    return D3D_OK;
}

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    switch (state) {
        case D3DTS_WORLD:
            m_world = *matrix;
            LoadModelView();
            return D3D_OK;
        case D3DTS_VIEW:
            m_view = *matrix;
            // The lights' eye-space directions depend on the view, so they are loaded again; that
            // call also reloads the model-view matrix. A new world matrix needs only the latter.
            LoadLightPositions();
            return D3D_OK;
        case D3DTS_PROJECTION: {
            const D3DMATRIX projection = WithOpenGlDepth(*matrix);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(&projection.m[0][0]);
            glMatrixMode(GL_MODELVIEW);
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL9* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // Kept because switching specular light on or off applies the material again.
    m_material = *material;
    MakeCurrent();
    ApplyMaterial();
    return D3D_OK;
}

void GlDevice::ApplyMaterial() {
    GLfloat colour[4];
    ToRgba(m_material.Diffuse, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    ToRgba(m_material.Ambient, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    ToRgba(m_material.Emissive, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, colour);
    // Direct3D adds no specular light unless it is switched on.
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (m_specularEnabled) {
        ToRgba(m_material.Specular, colour);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
    } else {
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    }
    // OpenGL takes exponents 0 to 128; NaN counts as 0.
    const float power = m_material.Power;
    // Both comparisons are false for NaN, which ends at 0. A power of 200 gives 128, and -5 gives
    // 0.
    const float shininess = power > 128.0f ? 128.0f : (power >= 0.0f ? power : 0.0f);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// Takes positions alone or positions with a diffuse colour. Until a call succeeds m_fvf is 0, and
// DrawPrimitiveUP refuses to draw.
HRESULT GlDevice::SetFVF(DWORD fvf) {
    if (fvf != D3DFVF_XYZ && fvf != (D3DFVF_XYZ | D3DFVF_DIFFUSE)) {
        return D3DERR_INVALIDCALL;
    }
    m_fvf = fvf;
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    const bool diffuse = (m_fvf & D3DFVF_DIFFUSE) != 0;
    // A vertex takes 12 bytes, or 16 with a colour. A larger stride is accepted and the extra
    // bytes are skipped.
    const UINT formatSize = 3 * sizeof(float) + (diffuse ? sizeof(D3DCOLOR) : 0);
    if (!m_inScene || m_fvf == 0 || type != D3DPT_LINELIST || vertices == nullptr || stride < formatSize) {
        return D3DERR_INVALIDCALL;
    }
    PrepareToDraw();
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    // Widened before doubling, so that a huge count does not wrap where size_t is 64 bits.
    const std::size_t vertexCount = 2 * static_cast<std::size_t>(primitiveCount);
    // Unlit vertices take their diffuse colour, or opaque white without one;
    // lit ones ignore it, as GL does without colour material.
    GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glColor4fv(white);
    glBegin(GL_LINES);
    for (std::size_t k = 0; k < vertexCount; ++k) {
        const unsigned char* vertex = bytes + k * stride;
        float position[3];
        // Copied out because the caller's bytes need not be aligned for floats.
        std::memcpy(position, vertex, sizeof(position));
        if (diffuse) {
            D3DCOLOR color;
            std::memcpy(&color, vertex + sizeof(position), sizeof(color));
            GLfloat rgba[4];
            ArgbToRgba(color, rgba);
            // glVertex takes the colour current at that moment, so the colour has to come first.
            glColor4fv(rgba);
        }
        glVertex3fv(position);
    }
    glEnd();
    // The colour outlives the draw. Mesh lists set none of their own, so unlit triangles would
    // otherwise take the last line's colour.
    glColor4fv(white);
    return D3D_OK;
}

HRESULT GlDevice::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                          const RGNDATA* dirtyRegion) {
    if (sourceRect != nullptr || destRect != nullptr || destWindowOverride != nullptr || dirtyRegion != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // Only one frame can wait. Two calls in a row therefore show the first frame here, before the
    // second takes its place.
    ShowPresentedFrame();
    m_presentPending = true;
    return D3D_OK;
}

void GlDevice::ShowPresentedFrame() {
    if (!m_presentPending) {
        return;
    }
    // Cleared before any work, so each presented frame is shown at most once.
    m_presentPending = false;
    MakeCurrent();
    // Taken at showing time, so text queued after Present can still appear over that frame.
    const std::vector<window::QueuedText> texts = window::TakeQueuedText(m_hwnd);
    if (!m_window->Destroyed()) {
        m_presenter->Show(m_window->Handle(), texts);
    }
    // Waits even when the window is gone, which keeps the caller's loop at its usual pace.
    m_pacer.Wait();
}

}  // namespace platform::sdl
