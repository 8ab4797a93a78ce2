#pragma once

// On Windows the program sees the system's own Direct3D 9.
#ifdef _WIN32

#include "platform/win32.h"

#include <d3d9.h>

#else  // the project's own layer

// The Direct3D 9 types, constants and interfaces the program uses, with the
// documented field orders and values. The Direct3D object and the device are
// abstract interfaces with COM-style reference counts: AddRef adds a
// reference, Release drops one and frees the object when none is left; both
// return the count that remains. A test may implement IDirect3DDevice9 itself
// and stand it in for the layer's device.
//
// Matrices are row-major with row vectors (a point p maps to p * M), the
// projection maps depth to [0, 1] in clip space, and front faces are
// clockwise on screen: Direct3D's conventions, kept by the layer's device.

#include "platform/win32.h"

#include <cstdint>

namespace d3d9_detail {

// A failure code given by its documented unsigned value.
constexpr HRESULT Failure(std::uint32_t code) {
    return static_cast<HRESULT>(static_cast<std::int64_t>(code) - 0x100000000LL);
}

}  // namespace d3d9_detail

constexpr HRESULT S_OK = 0;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_FAIL = d3d9_detail::Failure(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = d3d9_detail::Failure(0x8007000Eu);
constexpr HRESULT D3DERR_DEVICELOST = d3d9_detail::Failure(0x88760868u);
constexpr HRESULT D3DERR_NOTAVAILABLE = d3d9_detail::Failure(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = d3d9_detail::Failure(0x8876086Cu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Colour as 0xAARRGGBB.
using D3DCOLOR = DWORD;

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

struct D3DCOLORVALUE {
    float r;
    float g;
    float b;
    float a;
};

struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Dirty-region record of Present; only null is accepted.
struct RGNDATA;

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

enum D3DLIGHTTYPE : std::uint32_t {
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

enum D3DFORMAT : std::uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
};

enum D3DMULTISAMPLE_TYPE : std::uint32_t {
    D3DMULTISAMPLE_NONE = 0,
};

enum D3DSWAPEFFECT : std::uint32_t {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

enum D3DDEVTYPE : std::uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};

constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// CreateDevice behaviour flags.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x00000002;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;

// Clear flags.
constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

// The render states the layer's device implements; any other value makes
// SetRenderState fail with D3DERR_INVALIDCALL.
enum D3DRENDERSTATETYPE : std::uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_CULLMODE = 22,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_NORMALIZENORMALS = 143,
};

enum D3DZBUFFERTYPE : std::uint32_t {
    D3DZB_FALSE = 0,
    D3DZB_TRUE = 1,
};

enum D3DSHADEMODE : std::uint32_t {
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
};

enum D3DCULL : std::uint32_t {
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};

enum D3DTRANSFORMSTATETYPE : std::uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_WORLD = 256,
};

enum D3DPRIMITIVETYPE : std::uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits: an untransformed position (three floats),
// then a diffuse colour (a D3DCOLOR), in that order in each vertex.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;

// A device draws into its back buffer, shows it in its window at Present and
// keeps Direct3D's fixed-function state. Defaults at creation, as Direct3D's:
// lighting on, global ambient 0, depth test on (less-or-equal) when the
// device has a depth buffer, counter-clockwise faces culled, Gouraud shading,
// normals not renormalised, specular off, every light disabled, identity
// transforms, an all-zero material.
class IDirect3DDevice9 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Sets one of the states of D3DRENDERSTATETYPE; D3DRS_AMBIENT's value is a
    // D3DCOLOR, the others a BOOL or the enumerator of their type.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;

    // Stores light `index` (a directional light: Diffuse, Specular and Ambient
    // colours and a nonzero Direction in world space, not necessarily of unit
    // length). Other light types, a zero direction or a null light give
    // D3DERR_INVALIDCALL.
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    // Switches a light set with SetLight on or off (at most 8 at once).
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;

    // Clears the whole back buffer (count must be 0 and rects null): the
    // colour with D3DCLEAR_TARGET, depth to z (0 to 1) with D3DCLEAR_ZBUFFER,
    // stencil with D3DCLEAR_STENCIL.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

    // Brackets the drawing of a frame; a second BeginScene without EndScene,
    // or EndScene without BeginScene, gives D3DERR_INVALIDCALL.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;

    // Sets the world, view or projection matrix (copied).
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    // Sets the material for the following draws (copied).
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;

    // The vertex format of the following DrawPrimitiveUP calls. This layer
    // draws D3DFVF_XYZ with or without D3DFVF_DIFFUSE; other formats give
    // D3DERR_INVALIDCALL. Initially 0, which draws nothing.
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // Draws primitiveCount primitives from vertices in memory, stride bytes
    // apart, in the format of SetFVF, between BeginScene and EndScene, through
    // the world, view and projection transforms. With lighting off a vertex
    // takes its diffuse colour (opaque white when the format has none); with
    // lighting on it is lit with the material. This layer draws
    // D3DPT_LINELIST; other types, a null pointer, a stride shorter than the
    // format, no format or a draw outside a scene give D3DERR_INVALIDCALL.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) = 0;

    // Shows the back buffer in the device window (all four arguments null).
    // Unless the presentation interval is D3DPRESENT_INTERVAL_IMMEDIATE, frames
    // are shown at most at the display's refresh rate (60 Hz where it is not
    // known), whether or not the display waits for its vertical blank.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;

protected:
    IDirect3DDevice9() = default;
    IDirect3DDevice9(const IDirect3DDevice9&) = default;
    IDirect3DDevice9& operator=(const IDirect3DDevice9&) = default;
    virtual ~IDirect3DDevice9() = default;
};

class IDirect3D9 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Creates a device on adapter D3DADAPTER_DEFAULT of type D3DDEVTYPE_HAL for
    // focusWindow (or params->hDeviceWindow when set), which must be a live
    // window. behaviorFlags must hold exactly one of the vertex-processing
    // flags; without D3DCREATE_FPU_PRESERVE the thread's floating-point
    // rounding is set to round-to-nearest. params: a back buffer of
    // D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8 (D3DFMT_UNKNOWN and a zero size take
    // the client area's size when windowed), BackBufferCount 0 or 1, no
    // multisampling, any swap effect, a depth buffer of D3DFMT_D24S8,
    // D3DFMT_D24X8 or D3DFMT_D16 or none, FullScreen_RefreshRateInHz 0 when
    // windowed, PresentationInterval DEFAULT, ONE or IMMEDIATE. With Windowed
    // FALSE the window becomes borderless at the screen's origin, covering the
    // screen, and the back buffer is shown scaled to fit with its shape kept;
    // windowed, it is stretched over the client area. On success stores the
    // device in *device (one reference, which keeps the window's display
    // resources alive) and returns D3D_OK; on failure stores null, returns
    // D3DERR_INVALIDCALL for a bad argument or D3DERR_NOTAVAILABLE when the
    // display cannot give the device (a line through the platform log,
    // stderr by default, says why).
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;

protected:
    IDirect3D9() = default;
    IDirect3D9(const IDirect3D9&) = default;
    IDirect3D9& operator=(const IDirect3D9&) = default;
    virtual ~IDirect3D9() = default;
};

using LPDIRECT3DDEVICE9 = IDirect3DDevice9*;
using LPDIRECT3D9 = IDirect3D9*;

// A new Direct3D object with one reference, or null when sdkVersion is not
// D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

#endif  // _WIN32
