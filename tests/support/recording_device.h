#pragma once

// A device double: every call is appended to a call log, which a test may
// share with the mesh and material doubles of recording_mesh.h to read the
// exact sequence a frame issues. Every call answers D3D_OK; the reference
// count is the test's to read and never frees the double.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9.h"

struct DeviceCall {
    std::string name;                          // "SetRenderState", "DrawSubset wall", ...
    std::uint32_t a = 0;                       // state, index, flags, subset, ...
    std::uint32_t b = 0;                       // value, enable, colour, ...
    float z = 0.0f;                            // Clear's depth
    D3DMATRIX matrix{};                        // SetTransform
    D3DMATERIAL9 material{};                   // SetMaterial
    D3DLIGHT9 light{};                         // SetLight
    UINT vertexStride = 0;                     // DrawPrimitiveUP
    std::vector<unsigned char> vertexBytes{};  // DrawPrimitiveUP: every vertex it was given
};

// The vertices that count primitives of a list type take.
inline std::size_t VerticesOf(D3DPRIMITIVETYPE type, UINT count) {
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return 2u * count;
        case D3DPT_TRIANGLELIST:
            return 3u * count;
        default:
            return 0;
    }
}

using CallLog = std::vector<DeviceCall>;

class RecordingDevice : public IDirect3DDevice9 {
public:
    // Logs into `log`, which outlives the device.
    explicit RecordingDevice(CallLog& log) : m_log(log) {}

    // Runs at every Clear, so a test can look at the scene at that moment.
    std::function<void()> onClear;
    ULONG refs = 1;

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        m_log.push_back({"Release device"});
        return --refs;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        m_log.push_back({"SetRenderState", state, value});
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        DeviceCall c{"SetLight", index};
        c.light = *light;
        m_log.push_back(c);
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        m_log.push_back({"LightEnable", index, static_cast<std::uint32_t>(enable)});
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        if (onClear) onClear();
        DeviceCall c{"Clear", flags, color, z};
        c.name += (count == 0 && rects == nullptr && stencil == 0) ? "" : " with rectangles or stencil";
        m_log.push_back(c);
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        m_log.push_back({"BeginScene"});
        return D3D_OK;
    }
    HRESULT EndScene() override {
        m_log.push_back({"EndScene"});
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        DeviceCall c{"SetTransform", state};
        c.matrix = *matrix;
        m_log.push_back(c);
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        DeviceCall c{"SetMaterial"};
        c.material = *material;
        m_log.push_back(c);
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override {
        m_log.push_back({"SetFVF", fvf});
        return D3D_OK;
    }
    // Keeps the vertices of a D3DFVF_XYZ | D3DFVF_DIFFUSE draw, so a test can
    // read the lines it was given.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        DeviceCall c{"DrawPrimitiveUP", type, count};
        c.vertexStride = stride;
        const auto* bytes = static_cast<const unsigned char*>(data);
        c.vertexBytes.assign(bytes, bytes + static_cast<std::size_t>(stride) * VerticesOf(type, count));
        m_log.push_back(c);
        return D3D_OK;
    }
    HRESULT Present(const RECT* a, const RECT* b, HWND c, const RGNDATA* d) override {
        m_log.push_back({(a || b || c || d) ? "Present with arguments" : "Present"});
        return D3D_OK;
    }

private:
    CallLog& m_log;
};
