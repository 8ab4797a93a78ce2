// Feeds arbitrary bytes to the .x reader. Besides the sanitizers' own checks
// (memory errors, undefined behaviour, leaks, allocation limits), every
// result must keep the reader's promises: a failure is one line naming the
// file and leaves the mesh empty; a success is a mesh the device can draw.
// An input whose header says text or binary is read a second time
// compressed, in small blocks: mutated compressed data seldom inflates, so
// this is how the inflated data reaches the parser, and it must give the
// same mesh or the same message (positions count in the inflated file).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xfile/x_file_reader.h"
#include "platform/xfile/x_file_writer.h"

namespace {

void Require(bool condition, const char* promise) {
    if (!condition) {
        std::fprintf(stderr, "x_file_fuzzer: broken promise: %s\n", promise);
        std::abort();
    }
}

void CheckFailure(const xfile::XMesh& mesh, const std::string& error) {
    Require(error.rfind("fuzz.x:", 0) == 0, "the error starts with the file name");
    Require(error.find('\n') == std::string::npos, "the error is one line");
    Require(error.size() > 8, "the error gives a reason");
    Require(mesh.vertices.empty() && mesh.indices.empty() && mesh.subsets.empty() && mesh.materials.empty(),
            "a failed read leaves the mesh empty");
}

void CheckSuccess(const xfile::XMesh& mesh) {
    Require(mesh.subsets.size() == mesh.materials.size(), "one subset per material");
    Require(mesh.indices.size() % 3 == 0, "whole triangles");
    std::uint64_t next = 0;
    for (const auto& s : mesh.subsets) {
        Require(s.firstIndex == next, "subsets follow each other");
        Require(s.indexCount % 3 == 0, "subsets hold whole triangles");
        next = static_cast<std::uint64_t>(s.firstIndex) + s.indexCount;
    }
    Require(next == mesh.indices.size(), "subsets cover the indices");
    for (std::uint32_t i : mesh.indices) {
        Require(i < mesh.vertices.size(), "indices within the vertices");
    }
    for (const auto& v : mesh.vertices) {
        for (int k = 0; k < 3; ++k) {
            Require(std::isfinite(v.position[k]) && std::isfinite(v.normal[k]), "finite vertices");
        }
    }
    for (const auto& m : mesh.materials) {
        for (int k = 0; k < 4; ++k) {
            Require(std::isfinite(m.diffuse[k]), "finite colours");
        }
    }
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameMesh(const xfile::XMesh& a, const xfile::XMesh& b) {
    if (a.materials.size() != b.materials.size() || a.hasNormals != b.hasNormals) {
        return false;
    }
    for (std::size_t m = 0; m < a.materials.size(); ++m) {
        const xfile::XMaterial& x = a.materials[m];
        const xfile::XMaterial& y = b.materials[m];
        if (std::memcmp(x.diffuse, y.diffuse, sizeof x.diffuse) != 0 || std::memcmp(&x.power, &y.power, 4) != 0 ||
            std::memcmp(x.specular, y.specular, sizeof x.specular) != 0 ||
            std::memcmp(x.emissive, y.emissive, sizeof x.emissive) != 0 || x.textureFilename != y.textureFilename) {
            return false;
        }
    }
    return SameBytes(a.vertices, b.vertices) && SameBytes(a.indices, b.indices) && SameBytes(a.subsets, b.subsets);
}

// Blocks of this many bytes, so that a block's history matters.
constexpr std::size_t FUZZ_BLOCK_BYTES = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    xfile::XMesh mesh;
    std::string error;
    const bool ok = xfile::ParseXFile(contents, "fuzz.x", mesh, error);
    if (ok) {
        CheckSuccess(mesh);
    } else {
        CheckFailure(mesh, error);
    }
    const std::string compressed = xfile::CompressXFile(contents, FUZZ_BLOCK_BYTES);
    if (!compressed.empty()) {
        xfile::XMesh inflated;
        std::string inflatedError;
        const bool inflatedOk = xfile::ParseXFile(compressed, "fuzz.x", inflated, inflatedError);
        Require(inflatedOk == ok && inflatedError == error, "compressed, the same result");
        Require(!ok || SameMesh(mesh, inflated), "compressed, the same mesh");
    }
    return 0;
}
