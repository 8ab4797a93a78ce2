#pragma once

// On Windows the program sees the system's own D3DX9 (whose D3DXMATRIX()
// leaves its elements unset, unlike this layer's: the program fills every
// matrix before use).
#ifdef _WIN32

#include "platform/d3d9.h"

#include <d3dx9.h>

#else  // the project's own layer

// The D3DX9 utility types and operations the program uses: the matrix and
// vector records with the constructors it needs, the two camera matrices,
// and loading a mesh with its materials from a .x file.

#include "platform/d3d9.h"

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() : D3DVECTOR{0.0f, 0.0f, 0.0f} {}
    D3DXVECTOR3(float x0, float y0, float z0) : D3DVECTOR{x0, y0, z0} {}
};

struct D3DXMATRIX : D3DMATRIX {
    // All sixteen elements zero.
    D3DXMATRIX() : D3DMATRIX{} {}
    // The elements row by row.
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
               float m32, float m33, float m34, float m41, float m42, float m43, float m44);

    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }
};

// Left-handed perspective projection: with yScale = 1 / tan(fovY / 2) and
// xScale = yScale / aspect, the rows are (xScale, 0, 0, 0), (0, yScale, 0, 0),
// (0, 0, zf / (zf - zn), 1), (0, 0, -zn * zf / (zf - zn), 0), so depth zn
// maps to 0 and zf to 1 after the divide. fovY in radians, aspect = width /
// height. Single-precision arithmetic. Returns out.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf);

// Left-handed view matrix: zaxis = normal(at - eye), xaxis = normal(up x
// zaxis), yaxis = zaxis x xaxis; the rows are (xaxis.x, yaxis.x, zaxis.x, 0),
// (xaxis.y, yaxis.y, zaxis.y, 0), (xaxis.z, yaxis.z, zaxis.z, 0),
// (-xaxis.eye, -yaxis.eye, -zaxis.eye, 1). Single-precision arithmetic; eye
// equal to at, or up parallel to the view direction, gives non-finite
// elements. Returns out.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;  // null when the material names no texture
};

// Mesh options: 32-bit indices (without it a mesh has 16-bit indices, so at
// most 65 535 faces and vertices), and the managed pool.
constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_MANAGED = 0x220;

constexpr HRESULT D3DXERR_INVALIDDATA = d3d9_detail::Failure(0x88760B59u);

// A block of memory owned by the buffer, freed when its last reference goes.
class ID3DXBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ID3DXBuffer() = default;
    ID3DXBuffer(const ID3DXBuffer&) = default;
    ID3DXBuffer& operator=(const ID3DXBuffer&) = default;
    virtual ~ID3DXBuffer() = default;
};

// A mesh whose triangles are grouped in subsets; each subset is drawn with
// the device's current transforms and material. A mesh holds a reference to
// its device.
class ID3DXMesh {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Draws subset attribId; D3DERR_INVALIDCALL when there is no such subset.
    virtual HRESULT DrawSubset(DWORD attribId) = 0;

protected:
    ID3DXMesh() = default;
    ID3DXMesh(const ID3DXMesh&) = default;
    ID3DXMesh& operator=(const ID3DXMesh&) = default;
    virtual ~ID3DXMesh() = default;
};

using LPD3DXBUFFER = ID3DXBuffer*;
using LPD3DXMESH = ID3DXMesh*;

// Reads the text .x file at path (UTF-32 wide string, converted to UTF-8) and
// makes a mesh for device, with every frame transform applied. On success
// returns D3D_OK and stores: *mesh with one subset per material, *materials a
// buffer of *numMaterials writable D3DXMATERIAL records (record j belongs to
// subset j: the file's face colour as Diffuse, its power, specular and
// emissive colours with alpha 1, Ambient all zero, and the texture file name,
// held in the same buffer, or null), *numMaterials. options (memory placement
// hints) are ignored. adjacency and effectInstances must be null: the layer
// gives neither. On failure returns a negative result, leaves the outputs
// unchanged and logs one line (platform/log/log.h; by default on stderr):
// D3DXERR_INVALIDDATA with the reader's reason (naming the file and line)
// when the file cannot be read or parsed, D3DERR_INVALIDCALL for a null path,
// device or output. A device that is not the layer's own gets a mesh that
// checks the subset number and draws nothing.
HRESULT D3DXLoadMeshFromXW(LPCWSTR path, DWORD options, LPDIRECT3DDEVICE9 device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh);

#endif  // _WIN32
