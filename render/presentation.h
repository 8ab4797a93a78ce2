#pragma once

// Everything the presentation creates at start-up and holds for the whole
// run: the window, the Direct3D object and device, the two meshes with their
// material buffers, the text device context and the last message taken.
// Each object is released one by one at teardown, in a fixed order.

#include <cstdint>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"

// One end of a cell outline's edge: a position and its colour, lit by
// nothing (the lines are drawn with lighting off).
struct OutlineVertex {
    float x, y, z;
    D3DCOLOR color;
};
inline constexpr DWORD OUTLINE_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Both the window class name and the window title.
inline constexpr wchar_t WINDOW_TITLE[] = L"線形8分木衝突判定サンプルプログラム";

struct Presentation {
    HWND window = nullptr;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;

    ID3DXMesh* wallMesh = nullptr;
    ID3DXBuffer* wallMaterials = nullptr;
    DWORD wallMaterialCount = 0;
    ID3DXMesh* ballMesh = nullptr;
    ID3DXBuffer* ballMaterials = nullptr;
    DWORD ballMaterialCount = 0;

    HDC textContext = nullptr;
    MSG lastMessage{};  // all zero until the first message is taken

    D3DXMATRIX projection;  // computed once by the render set-up

    // The cell outlines' vertices, rebuilt in each frame that shows them; kept
    // so that their storage is reused.
    std::vector<OutlineVertex> outlineVertices;
    // The cells' edges before each is kept once: a key naming the segment,
    // and its two ends.
    struct OutlineEdge {
        std::uint32_t key;
        OutlineVertex from, to;
    };
    std::vector<OutlineEdge> outlineEdges;
};
