/*
 * Builds the reference-counted mesh and material objects from data read out of an X file.
 * CreateMesh checks the subsets' ranges first, then picks a class by the device's real type: a
 * GlDevice gets a mesh compiled into display lists, another device one that draws nothing. A mesh
 * holds a reference to its device, so the context its lists live in outlasts it. Materials go into
 * a single block together with their texture names.
 */
#include "platform/sdl/mesh.h"

#include "platform/sdl/gl_device.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace platform::sdl {
namespace {

class MaterialBuffer final : public ID3DXBuffer {
public:
    // Allocates at least one byte, so the pointer refers to real storage even when the reported
    // size is 0.
    explicit MaterialBuffer(std::size_t size) : m_size(size), m_data(new unsigned char[size == 0 ? 1 : size]) {}

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    LPVOID GetBufferPointer() override { return m_data.get(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_size); }

private:
    ~MaterialBuffer() override = default;

    ULONG m_refs = 1;
    std::size_t m_size;
    std::unique_ptr<unsigned char[]> m_data;
};

// Holds the device and the number of subsets; what both kinds of mesh share.
class MeshBase : public ID3DXMesh {
public:
    MeshBase(IDirect3DDevice9* device, DWORD subsets) : m_device(device), m_subsets(subsets) { m_device->AddRef(); }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            // Copied because the member is gone after the delete. The device is released last,
            // since GlMesh's destructor still needs its context.
            IDirect3DDevice9* device = m_device;
            delete this;
            device->Release();
        }
        return left;
    }

protected:
    ~MeshBase() override = default;

    IDirect3DDevice9* m_device;
    DWORD m_subsets;

private:
    ULONG m_refs = 1;
};

// Checks the subset number like a real mesh but draws nothing, as the device's drawing interface
// is unknown here.
class ForeignDeviceMesh final : public MeshBase {
public:
    using MeshBase::MeshBase;

    HRESULT DrawSubset(DWORD attribId) override { return attribId < m_subsets ? D3D_OK : D3DERR_INVALIDCALL; }

private:
    ~ForeignDeviceMesh() override = default;
};

// Compiles one display list per subset in the constructor. The lists keep their own copy of the
// vertices, so the source data may be freed afterwards.
class GlMesh final : public MeshBase {
public:
    GlMesh(GlDevice* device, const xfile::XMesh& data)
        : MeshBase(device, static_cast<DWORD>(data.subsets.size())), m_gl(device) {
        m_gl->MakeCurrent();
        // Returns a run of consecutive names, so subset j is list m_lists + j. Zero means no
        // subsets or a failure, and DrawSubset then refuses.
        m_lists = m_subsets == 0 ? 0 : glGenLists(static_cast<GLsizei>(m_subsets));
        for (DWORD j = 0; j < m_subsets && m_lists != 0; ++j) {
            const xfile::XSubset& subset = data.subsets[j];
            glNewList(m_lists + j, GL_COMPILE);
            glBegin(GL_TRIANGLES);
            for (std::uint32_t k = 0; k < subset.indexCount; ++k) {
                // Indexed without checks: SubsetsInRange must have passed before a GlMesh is
                // built.
                const xfile::XVertex& v = data.vertices[data.indices[subset.firstIndex + k]];
                glNormal3fv(v.normal);
                glVertex3fv(v.position);
            }
            glEnd();
            glEndList();
        }
    }

    HRESULT DrawSubset(DWORD attribId) override {
        if (attribId >= m_subsets || m_lists == 0) {
            return D3DERR_INVALIDCALL;
        }
        m_gl->PrepareToDraw();
        glCallList(m_lists + attribId);
        return D3D_OK;
    }

private:
    ~GlMesh() override {
        if (m_lists != 0) {
            m_gl->MakeCurrent();
            glDeleteLists(m_lists, static_cast<GLsizei>(m_subsets));
        }
    }

    // The same device as m_device, in its own type; the reference held by MeshBase covers it.
    GlDevice* m_gl;
    GLuint m_lists = 0;
};

bool SubsetsInRange(const xfile::XMesh& data) {
    for (const xfile::XSubset& subset : data.subsets) {
        // Added as size_t to avoid wrapping in a narrower type. With 12 indices, a subset starting
        // at 6 with 6 indices ends at 12 and fits.
        const std::size_t end = static_cast<std::size_t>(subset.firstIndex) + subset.indexCount;
        if (end > data.indices.size() || subset.indexCount % 3 != 0) {
            return false;
        }
        for (std::size_t k = subset.firstIndex; k < end; ++k) {
            if (data.indices[k] >= data.vertices.size()) {
                return false;
            }
        }
    }
    return true;
}

D3DCOLORVALUE Opaque(const float rgb[3]) { return D3DCOLORVALUE{rgb[0], rgb[1], rgb[2], 1.0f}; }

}  // namespace

ID3DXMesh* CreateMesh(IDirect3DDevice9* device, const xfile::XMesh& data) {
    if (device == nullptr || !SubsetsInRange(data)) {
        return nullptr;
    }
    if (auto* gl = dynamic_cast<GlDevice*>(device)) {
        return new GlMesh(gl, data);
    }
    return new ForeignDeviceMesh(device, static_cast<DWORD>(data.subsets.size()));
}

// Lays out all records first and the names behind them. Two materials, of which one names "a.png",
// need two records plus 6 bytes, counting the terminating zero.
ID3DXBuffer* CreateMaterialBuffer(const std::vector<xfile::XMaterial>& materials) {
    const std::size_t recordBytes = materials.size() * sizeof(D3DXMATERIAL);
    std::size_t size = recordBytes;
    for (const xfile::XMaterial& material : materials) {
        if (!material.textureFilename.empty()) {
            size += material.textureFilename.size() + 1;
        }
    }
    auto* buffer = new MaterialBuffer(size);
    auto* bytes = static_cast<unsigned char*>(buffer->GetBufferPointer());
    std::size_t nameOffset = recordBytes;
    for (std::size_t j = 0; j < materials.size(); ++j) {
        const xfile::XMaterial& source = materials[j];
        // Zeroed, so the ambient colour stays black and a material without a texture has a null
        // name.
        D3DXMATERIAL record{};
        record.MatD3D.Diffuse =
            D3DCOLORVALUE{source.diffuse[0], source.diffuse[1], source.diffuse[2], source.diffuse[3]};
        record.MatD3D.Specular = Opaque(source.specular);
        record.MatD3D.Emissive = Opaque(source.emissive);
        record.MatD3D.Power = source.power;
        if (!source.textureFilename.empty()) {
            char* name = reinterpret_cast<char*>(bytes + nameOffset);
            std::memcpy(name, source.textureFilename.c_str(), source.textureFilename.size() + 1);
            // Points into this same buffer, so the name is valid only as long as the buffer lives.
            record.pTextureFilename = name;
            nameOffset += source.textureFilename.size() + 1;
        }
        new (bytes + j * sizeof(D3DXMATERIAL)) D3DXMATERIAL(record);
    }
    return buffer;
}

}  // namespace platform::sdl
