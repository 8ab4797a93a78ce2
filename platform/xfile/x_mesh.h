#pragma once

// A mesh read from a DirectX .x file, flattened for drawing: one vertex per
// distinct (position, normal) corner, triangles as index triples, grouped in
// subsets. Subset j is drawn with material j, so subsets.size() equals
// materials.size(). Winding and coordinates are as in the file (left-handed,
// front faces clockwise), with every Frame transform applied.

#include <cstdint>
#include <string>
#include <vector>

namespace xfile {

struct XVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};  // zero when the file gives no normals
};

struct XMaterial {
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // the file's face colour, r g b a
    float power = 0.0f;
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float emissive[3] = {0.0f, 0.0f, 0.0f};
    std::string textureFilename;  // empty when none
};

struct XSubset {
    std::uint32_t firstIndex = 0;  // into XMesh::indices
    std::uint32_t indexCount = 0;  // a multiple of 3
};

struct XMesh {
    std::vector<XVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<XSubset> subsets;
    std::vector<XMaterial> materials;
    // True when any Mesh of the file has MeshNormals; the vertices of the
    // meshes without them then have zero normals.
    bool hasNormals = false;
};

}  // namespace xfile
