/*
 * Loads a mesh from an X file in three steps: the file is read into plain data, the mesh is built
 * for the device, and the materials are packed into a buffer. Failures are logged, and the outputs
 * are written only once the mesh exists, so a call that returns an error leaves them untouched.
 */
#include "platform/d3dx9.h"
#include "platform/log/log.h"
#include "platform/runtime/wide_string.h"
#include "platform/sdl/mesh.h"
#include "platform/xfile/x_file_reader.h"

#include <cstddef>
#include <string>

namespace {

// What 16-bit indices address, which is what a mesh loaded without
// D3DXMESH_32BIT has: at most this many faces and vertices.
constexpr std::size_t MAX_16_BIT_COUNT = 65535;

}  // namespace

HRESULT D3DXLoadMeshFromXW(LPCWSTR path, DWORD options, LPDIRECT3DDEVICE9 device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh) {
    if (path == nullptr || device == nullptr || materials == nullptr || numMaterials == nullptr || mesh == nullptr ||
        adjacency != nullptr || effectInstances != nullptr) {
        platform::Log(
            "D3DXLoadMeshFromXW: invalid call (a null path, device or output, or a request for adjacency or effect "
            "instances)");
        return D3DERR_INVALIDCALL;
    }
    const std::string file = crt::ToUtf8(path);
    xfile::XMesh data;
    std::string error;
    if (!xfile::ReadXFile(file, data, error)) {
        platform::Log(error);
        return D3DXERR_INVALIDDATA;
    }
    // Three indices make one triangle.
    const std::size_t faces = data.indices.size() / 3;
    // Each count is held to the limit by itself: 65535 faces pass, 65536 do not.
    if ((options & D3DXMESH_32BIT) == 0 && (faces > MAX_16_BIT_COUNT || data.vertices.size() > MAX_16_BIT_COUNT)) {
        platform::Log(file + ": " + std::to_string(faces) + " faces and " + std::to_string(data.vertices.size()) +
                      " vertices, more than the 65535 of each that 16-bit indices allow (a mesh loaded without "
                      "D3DXMESH_32BIT)");
        return D3DXERR_INVALIDDATA;
    }
    ID3DXMesh* created = platform::sdl::CreateMesh(device, data);
    // CreateMesh also returns null for a null device, but that was ruled out above, so only bad
    // subsets remain. The caller owns the one reference of a created mesh.
    if (created == nullptr) {
        platform::Log(file + ": the mesh's subsets point outside its triangles");
        return D3DXERR_INVALIDDATA;
    }
    *mesh = created;
    *materials = platform::sdl::CreateMaterialBuffer(data.materials);
    *numMaterials = static_cast<DWORD>(data.materials.size());
    return D3D_OK;
}
