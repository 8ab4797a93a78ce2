// Feeds arbitrary bytes to the .x reader. Besides the sanitizers' own checks
// (memory errors, undefined behaviour, leaks, allocation limits), every
// result must keep the reader's promises: a failure is one line naming the
// file and leaves the mesh empty; a success is a mesh the device can draw.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xfile/x_file_reader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xfile::XMesh mesh;
    std::string error;
    if (xfile::ParseXFile(text, "fuzz.x", mesh, error)) {
        CheckSuccess(mesh);
    } else {
        CheckFailure(mesh, error);
    }
    return 0;
}
