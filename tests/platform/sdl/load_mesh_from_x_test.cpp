/*
 * Checks D3DXLoadMeshFromXW from outside: each test writes an X file to the temporary directory,
 * passes it to the loader with a device double, then looks at the result code, the outputs and the
 * device's reference count. That count starts at 1, rises to 2 while a mesh is loaded, and must be
 * back at 1 when a test ends. A hand-written text covers materials and subsets, and generated
 * meshes cover the size limits in text, binary and compressed form.
 */
#include "platform/d3dx9.h"
#include "platform/xfile/x_file_writer.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two triangles in two subsets: material "Red" referenced by name with a
// texture, then an inline translucent green one.
constexpr const char* TWO_MATERIALS = R"(xof 0303txt 0032
Material Red {
 1.000000;0.000000;0.000000;1.000000;;
 5.000000;
 0.100000;0.200000;0.300000;;
 0.000000;0.000000;0.250000;;
 TextureFilename { "red.png"; }
}
Mesh Quad {
 4;
 0.0;0.0;0.0;,
 1.0;0.0;0.0;,
 1.0;1.0;0.0;,
 0.0;1.0;0.0;;
 2;
 3;0,2,1;,
 3;0,3,2;;
 MeshNormals {
  1;
  0.0;0.0;-1.0;;
  2;
  3;0,0,0;,
  3;0,0,0;;
 }
 MeshMaterialList {
  2;
  2;
  0,
  1;;
  { Red }
  Material {
   0.000000;1.000000;0.000000;0.500000;;
   0.000000;
   0.000000;0.000000;0.000000;;
   0.000000;0.000000;0.000000;;
  }
 }
}
)";

class LoadMeshTest : public ::testing::Test {
protected:
    // Returns the path widened character by character, which is enough for ASCII names only. The
    // stream is a temporary, so the file is closed and complete before the path is handed out, and
    // binary mode keeps the bytes as given.
    std::wstring Write(const std::string& name, const std::string& contents) {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary) << contents;
        written.push_back(path);
        return std::wstring(path.begin(), path.end());
    }
    // A name written repeatedly is listed repeatedly: counted.x appears 15 times. The first remove
    // deletes it and the later ones fail, so the result is ignored.
    void TearDown() override {
        for (const std::string& path : written) {
            std::remove(path.c_str());
        }
    }

    // Must stand before the device, which is constructed from it: members are initialised in order
    // of declaration.
    CallLog deviceCalls;
    RecordingDevice device{deviceCalls};
    std::vector<std::string> written;
};

TEST_F(LoadMeshTest, GivesOneWritableMaterialRecordPerSubset) {
    const std::wstring path = Write("two_materials.x", TWO_MATERIALS);
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXW(path.c_str(), D3DXMESH_MANAGED, &device, nullptr, &materials, nullptr, &count, &mesh),
              D3D_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(device.refs, 2u) << "the mesh holds its device";
    ASSERT_GE(materials->GetBufferSize(), 2 * sizeof(D3DXMATERIAL));

    auto* records = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
    const D3DMATERIAL9& red = records[0].MatD3D;
    EXPECT_FLOAT_EQ(red.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(red.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(red.Power, 5.0f);
    EXPECT_FLOAT_EQ(red.Specular.g, 0.2f);
    EXPECT_FLOAT_EQ(red.Emissive.b, 0.25f);
    // The Material block has fields for diffuse, power, specular and emissive but none for
    // ambient, so the record must hold 0 here.
    EXPECT_EQ(red.Ambient.r, 0.0f);
    ASSERT_NE(records[0].pTextureFilename, nullptr);
    EXPECT_STREQ(records[0].pTextureFilename, "red.png");
    EXPECT_FLOAT_EQ(records[1].MatD3D.Diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(records[1].MatD3D.Diffuse.a, 0.5f);
    EXPECT_EQ(records[1].pTextureFilename, nullptr);

    // Writes through one pointer and reads through a newly fetched one, so a buffer that hands out
    // copies would fail.
    records[1].MatD3D.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(static_cast<D3DXMATERIAL*>(materials->GetBufferPointer())[1].MatD3D.Ambient.g, 1.0f);

    EXPECT_EQ(mesh->DrawSubset(0), D3D_OK);
    EXPECT_EQ(mesh->DrawSubset(1), D3D_OK);
    EXPECT_EQ(mesh->DrawSubset(2), D3DERR_INVALIDCALL);

    EXPECT_EQ(materials->Release(), 0u);
    EXPECT_EQ(mesh->Release(), 0u);
    EXPECT_EQ(device.refs, 1u);
}

TEST_F(LoadMeshTest, FailuresLeaveTheOutputsAndSayWhyOnOneLine) {
    struct Case {
        const char* name;
        std::wstring path;
        HRESULT result;
        const char* inMessage;
    };
    // The truncated text is cut at 200 characters, inside the first of the four positions, so its
    // header and material are complete and its mesh is not. The binary file ends two bytes after
    // its 16-byte header.
    const Case CASES[] = {
        {"missing file", L"/nonexistent/Wall.x", D3DXERR_INVALIDDATA, "/nonexistent/Wall.x"},
        {"binary file", Write("binary.x", "xof 0303bin 0032\x01\x02"), D3DXERR_INVALIDDATA, "binary.x"},
        {"truncated", Write("truncated.x", std::string(TWO_MATERIALS).substr(0, 200)), D3DXERR_INVALIDDATA,
         "truncated.x"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // These marker values are never dereferenced. Being neither null nor plausible results,
        // they show below that a failed load wrote to none of its outputs, not even a null.
        ID3DXBuffer* materials = reinterpret_cast<ID3DXBuffer*>(0x10);
        DWORD count = 77;
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(0x20);
        ::testing::internal::CaptureStderr();
        const HRESULT hr =
            D3DXLoadMeshFromXW(c.path.c_str(), D3DXMESH_MANAGED, &device, nullptr, &materials, nullptr, &count, &mesh);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(hr, c.result);
        EXPECT_LT(hr, 0);
        EXPECT_NE(err.find(c.inMessage), std::string::npos) << err;
        // The first newline must be the last character, which makes it exactly one line. An empty
        // capture would pass here, since find gives npos and 0 - 1 wraps to the same value; the
        // check above rules that out.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(materials, reinterpret_cast<ID3DXBuffer*>(0x10));
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(mesh, reinterpret_cast<ID3DXMesh*>(0x20));
    }
    EXPECT_EQ(device.refs, 1u);
}

// Each call spoils one argument and keeps the rest valid: no path, no device, a request for
// adjacency, no place for the count.
TEST_F(LoadMeshTest, RefusesNullArgumentsAndBuffersItDoesNotGive) {
    const std::wstring path = Write("ok.x", TWO_MATERIALS);
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXLoadMeshFromXW(nullptr, 0, &device, nullptr, &materials, nullptr, &count, &mesh), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshFromXW(path.c_str(), 0, nullptr, nullptr, &materials, nullptr, &count, &mesh),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshFromXW(path.c_str(), 0, &device, &adjacency, &materials, nullptr, &count, &mesh),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshFromXW(path.c_str(), 0, &device, nullptr, &materials, nullptr, nullptr, &mesh),
              D3DERR_INVALIDCALL);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(device.refs, 1u);
}

// A mesh of `vertices` positions along x and `faces` triangles, face f on
// positions 3f, 3f + 1, 3f + 2 (modulo `vertices`), so that with enough faces
// every position is a vertex; in the text form, the binary form, or the
// binary form compressed.
enum class Form { Text, Binary, Compressed };

std::string CountedMesh(Form form, std::uint32_t vertices, std::uint32_t faces) {
    // vertices must not be 0. With 65536 vertices and 21846 faces the last face, f = 21845, gets
    // 65535, 0 and 1: the modulo wraps it round, and position 65535 is still used.
    auto corner = [vertices](std::uint32_t f, std::uint32_t k) { return (3 * f + k) % vertices; };
    if (form == Form::Text) {
        std::string text = "xof 0303txt 0032\nMesh {\n" + std::to_string(vertices) + ";\n";
        for (std::uint32_t v = 0; v < vertices; ++v) {
            // A comma separates elements and a second semicolon closes the array, so the last
            // position ends in ";;", as the last face does below.
            text += std::to_string(v) + ";0;0;" + (v + 1 < vertices ? "," : ";\n");
        }
        text += std::to_string(faces) + ";\n";
        for (std::uint32_t f = 0; f < faces; ++f) {
            text += "3;" + std::to_string(corner(f, 0)) + "," + std::to_string(corner(f, 1)) + "," +
                    std::to_string(corner(f, 2)) + (f + 1 < faces ? ";," : ";;\n");
        }
        return text + "}\n";
    }
    std::vector<double> positions;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        positions.insert(positions.end(), {static_cast<double>(v), 0.0, 0.0});
    }
    // The braces make one element holding the face count, not `faces` elements. Count and faces
    // form one integer list: two faces on three vertices give 2, 3, 0, 1, 2, 3, 0, 1, 2.
    std::vector<std::uint32_t> corners = {faces};
    for (std::uint32_t f = 0; f < faces; ++f) {
        corners.insert(corners.end(), {3, corner(f, 0), corner(f, 1), corner(f, 2)});
    }
    xfile::XBinaryWriter w;
    w.Open("Mesh").Integers({vertices}).Floats(positions).Integers(corners).Close();
    return form == Form::Binary ? w.Bytes() : xfile::CompressXFile(w.Bytes());
}

// Each limit is crossed alone: 65536 faces with only 3 vertices, then 65536 vertices with 21846
// faces, the fewest that use them all (21845 reach just 65535).
TEST_F(LoadMeshTest, WithoutD3DXMESH_32BITAMeshHoldsAtMost65535FacesAndVerticesInEveryForm) {
    const struct {
        const char* name;
        std::uint32_t vertices;
        std::uint32_t faces;
        DWORD options;
        const char* refusal;  // null when it loads
    } CASES[] = {
        {"65535 faces", 3, 65535, D3DXMESH_MANAGED, nullptr},
        {"65536 faces", 3, 65536, D3DXMESH_MANAGED, "65536 faces and 3 vertices, more than the 65535 of each"},
        {"65535 vertices", 65535, 21845, D3DXMESH_MANAGED, nullptr},
        {"65536 vertices", 65536, 21846, D3DXMESH_MANAGED, "21846 faces and 65536 vertices, more than the 65535"},
        {"65536 faces and vertices, 32-bit", 65536, 65536, D3DXMESH_MANAGED | D3DXMESH_32BIT, nullptr},
    };
    const struct {
        const char* name;
        Form form;
    } FORMS[] = {{"text", Form::Text}, {"binary", Form::Binary}, {"compressed", Form::Compressed}};
    for (const auto& c : CASES) {
        for (const auto& f : FORMS) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            const std::wstring path = Write("counted.x", CountedMesh(f.form, c.vertices, c.faces));
            ID3DXBuffer* materials = nullptr;
            DWORD count = 0;
            ID3DXMesh* mesh = nullptr;
            ::testing::internal::CaptureStderr();
            const HRESULT hr =
                D3DXLoadMeshFromXW(path.c_str(), c.options, &device, nullptr, &materials, nullptr, &count, &mesh);
            const std::string err = ::testing::internal::GetCapturedStderr();
            if (c.refusal == nullptr) {
                ASSERT_EQ(hr, D3D_OK) << err;
                EXPECT_EQ(mesh->Release(), 0u);
                EXPECT_EQ(materials->Release(), 0u);
                continue;
            }
            EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
            EXPECT_NE(err.find(std::string(path.begin(), path.end()) + ": " + c.refusal), std::string::npos) << err;
            EXPECT_EQ(mesh, nullptr);
        }
    }
    EXPECT_EQ(device.refs, 1u);
}

}  // namespace
