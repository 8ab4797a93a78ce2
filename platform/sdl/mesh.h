#pragma once

// Meshes and material buffers made from a .x mesh read into memory: what
// D3DXLoadMeshFromXW hands out, also usable on their own (by tests) with a
// mesh built in memory.

#include "platform/d3dx9.h"
#include "platform/xfile/x_mesh.h"

namespace platform::sdl {

// A mesh of data's subsets for device, holding one reference to it. On the
// layer's own device each subset is compiled once into an OpenGL display
// list (positions and normals, triangles in the file's winding); on any
// other device DrawSubset only checks the subset number. Returns null when
// the data's subsets point outside its indices or vertices.
ID3DXMesh* CreateMesh(IDirect3DDevice9* device, const xfile::XMesh& data);

// A buffer of one writable D3DXMATERIAL per material, with the texture file
// names stored after the records in the same buffer.
ID3DXBuffer* CreateMaterialBuffer(const std::vector<xfile::XMaterial>& materials);

}  // namespace platform::sdl
