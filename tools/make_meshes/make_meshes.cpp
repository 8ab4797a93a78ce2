// Writes the demo's two meshes, Ball.x and Wall.x, as .x files:
//
//   make_meshes [--slices N] [--stacks M] [--form txt|bin|tzip|bzip] <output directory>
//
// --form picks the file's form: text (the default, as assets/ holds them),
// binary, or either compressed. Every form holds the same numbers: the
// binary ones are the text's six decimals read back, so each form loads as
// the same mesh, bit for bit.
//
// Ball.x: a sphere of radius 1 about its origin, N slices around the y axis
// and M stacks from pole to pole (default 12 x 8), one vertex per pole and
// N per ring between them, per-vertex normals equal to the positions, one
// material.
// Wall.x: in world coordinates, the floor y = 0 over 0..640 in x and z and
// the walls x = 0, x = 640, z = 0 and z = 640 up to WALL_HEIGHT, single-sided
// and facing into the box, one normal per face; a grey floor material and a
// lighter one for the walls.
//
// Direct3D conventions: left-handed coordinates, front faces clockwise seen
// from the viewer, so that (v1 - v0) x (v2 - v0) of a front face points
// toward the viewer: out of the ball, into the box.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/xfile/x_file_writer.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double BOX_SIZE = 640.0;
constexpr double WALL_HEIGHT = 120.0;
// 500 balls are drawn every frame; under a software renderer the cost grows
// with the triangle count, and 12 x 8 (168 triangles) keeps a 60 Hz frame
// with a quarter of it to spare where 16 x 12 (352) does not reach 60.
constexpr int DEFAULT_SLICES = 12;
constexpr int DEFAULT_STACKS = 8;

struct Vec3 {
    double x, y, z;
};

struct Material {
    const char* name;
    double diffuse[4];
    double power;
    double specular[3];
    double emissive[3];
};

struct Face {
    std::vector<int> positions;
    std::vector<int> normals;
    int material;
};

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Face> faces;
    std::vector<Material> materials;
};

// Six decimals, as exporters write them, without "-0.000000".
std::string Number(double v) {
    if (std::fabs(v) < 5e-7) {
        v = 0.0;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    return buffer;
}

void WriteVectors(std::string& out, const std::vector<Vec3>& vectors, const char* indent) {
    out += indent + std::to_string(vectors.size()) + ";\n";
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const Vec3& v = vectors[i];
        out += indent + Number(v.x) + ";" + Number(v.y) + ";" + Number(v.z) + ";" +
               (i + 1 < vectors.size() ? ",\n" : ";\n");
    }
}

void WriteFaces(std::string& out, const std::vector<Face>& faces, bool normals, const char* indent) {
    out += indent + std::to_string(faces.size()) + ";\n";
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::vector<int>& corners = normals ? faces[f].normals : faces[f].positions;
        out += indent + std::to_string(corners.size()) + ";";
        for (std::size_t c = 0; c < corners.size(); ++c) {
            out += std::to_string(corners[c]) + (c + 1 < corners.size() ? "," : ";");
        }
        out += f + 1 < faces.size() ? ",\n" : ";\n";
    }
}

std::string XText(const MeshData& mesh, const char* meshName, const std::string& comment) {
    std::string out = "xof 0303txt 0032\n";
    out += "// " + comment + "\n// Written by tools/make_meshes; regenerate rather than edit.\n\n";
    out += std::string("Mesh ") + meshName + " {\n";
    WriteVectors(out, mesh.positions, " ");
    WriteFaces(out, mesh.faces, false, " ");
    out += "\n MeshNormals {\n";
    WriteVectors(out, mesh.normals, "  ");
    WriteFaces(out, mesh.faces, true, "  ");
    out += " }\n\n MeshMaterialList {\n";
    out += "  " + std::to_string(mesh.materials.size()) + ";\n";
    out += "  " + std::to_string(mesh.faces.size()) + ";\n";
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        out += "  " + std::to_string(mesh.faces[f].material) + (f + 1 < mesh.faces.size() ? ",\n" : ";\n");
    }
    for (const Material& m : mesh.materials) {
        out += "\n  Material " + std::string(m.name) + " {\n";
        out += "   " + Number(m.diffuse[0]) + ";" + Number(m.diffuse[1]) + ";" + Number(m.diffuse[2]) + ";" +
               Number(m.diffuse[3]) + ";;\n";
        out += "   " + Number(m.power) + ";\n";
        out += "   " + Number(m.specular[0]) + ";" + Number(m.specular[1]) + ";" + Number(m.specular[2]) + ";;\n";
        out += "   " + Number(m.emissive[0]) + ";" + Number(m.emissive[1]) + ";" + Number(m.emissive[2]) + ";;\n";
        out += "  }\n";
    }
    out += " }\n}\n";
    return out;
}

// The value the text form gives for `v`: its six decimals read back.
double AsWritten(double v) { return std::strtod(Number(v).c_str(), nullptr); }

void AppendVectors(std::vector<double>& out, const std::vector<Vec3>& vectors) {
    for (const Vec3& v : vectors) {
        out.insert(out.end(), {AsWritten(v.x), AsWritten(v.y), AsWritten(v.z)});
    }
}

// The count, then each face's corner count and corners.
std::vector<std::uint32_t> FaceList(const std::vector<Face>& faces, bool normals) {
    std::vector<std::uint32_t> out = {static_cast<std::uint32_t>(faces.size())};
    for (const Face& f : faces) {
        const std::vector<int>& corners = normals ? f.normals : f.positions;
        out.push_back(static_cast<std::uint32_t>(corners.size()));
        out.insert(out.end(), corners.begin(), corners.end());
    }
    return out;
}

// The binary form of what XText writes (without its comments), one list
// per member as exporters write them.
std::string XBinary(const MeshData& mesh, const char* meshName) {
    xfile::XBinaryWriter w;
    std::vector<double> positions;
    AppendVectors(positions, mesh.positions);
    w.Open("Mesh", meshName).Integers({static_cast<std::uint32_t>(mesh.positions.size())}).Floats(positions);
    w.Integers(FaceList(mesh.faces, false));
    std::vector<double> normals;
    AppendVectors(normals, mesh.normals);
    w.Open("MeshNormals").Integers({static_cast<std::uint32_t>(mesh.normals.size())}).Floats(normals);
    w.Integers(FaceList(mesh.faces, true)).Close();
    std::vector<std::uint32_t> list = {static_cast<std::uint32_t>(mesh.materials.size()),
                                       static_cast<std::uint32_t>(mesh.faces.size())};
    for (const Face& f : mesh.faces) {
        list.push_back(static_cast<std::uint32_t>(f.material));
    }
    w.Open("MeshMaterialList").Integers(list);
    for (const Material& m : mesh.materials) {
        std::vector<double> values;
        for (double v : {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power, m.specular[0], m.specular[1],
                         m.specular[2], m.emissive[0], m.emissive[1], m.emissive[2]}) {
            values.push_back(AsWritten(v));
        }
        w.Open("Material", m.name).Floats(values).Close();
    }
    w.Close().Close();
    return w.Bytes();
}

// The file in the form asked for ("txt", "bin", "tzip" or "bzip").
std::string InForm(const std::string& form, const MeshData& mesh, const char* meshName, const std::string& comment) {
    const bool binary = form == "bin" || form == "bzip";
    const std::string file = binary ? XBinary(mesh, meshName) : XText(mesh, meshName, comment);
    return form == "tzip" || form == "bzip" ? xfile::CompressXFile(file) : file;
}

MeshData MakeBall(int slices, int stacks) {
    MeshData mesh;
    // Rings 1 .. stacks - 1 from the top, between the poles.
    mesh.positions.push_back({0.0, 1.0, 0.0});
    for (int i = 1; i < stacks; ++i) {
        const double polar = PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double azimuth = 2.0 * PI * j / slices;
            mesh.positions.push_back(
                {std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)});
        }
    }
    mesh.positions.push_back({0.0, -1.0, 0.0});
    mesh.normals = mesh.positions;

    const int top = 0;
    const int bottom = static_cast<int>(mesh.positions.size()) - 1;
    auto ring = [slices](int i, int j) { return 1 + (i - 1) * slices + j % slices; };
    auto triangle = [&mesh](int a, int b, int c) { mesh.faces.push_back(Face{{a, b, c}, {a, b, c}, 0}); };
    // With the azimuth growing from +x toward +z, (pole, next, this) is the
    // order whose winding normal points out of the top cap; the bottom cap
    // is its mirror image, and each band quad takes both orders in turn.
    for (int j = 0; j < slices; ++j) {
        triangle(top, ring(1, j + 1), ring(1, j));
    }
    for (int i = 1; i + 1 < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            triangle(ring(i, j), ring(i, j + 1), ring(i + 1, j));
            triangle(ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j));
        }
    }
    for (int j = 0; j < slices; ++j) {
        triangle(bottom, ring(stacks - 1, j), ring(stacks - 1, j + 1));
    }
    // The demo sets ambient and diffuse every frame; specular and emissive
    // stay as written.
    mesh.materials.push_back(Material{"BallSurface", {0.85, 0.55, 0.20, 1.0}, 0.0, {0, 0, 0}, {0, 0, 0}});
    return mesh;
}

MeshData MakeWall() {
    MeshData mesh;
    const double s = BOX_SIZE;
    const double h = WALL_HEIGHT;
    // The eight corners of the box.
    mesh.positions = {{0, 0, 0}, {s, 0, 0}, {s, 0, s}, {0, 0, s}, {0, h, 0}, {s, h, 0}, {s, h, s}, {0, h, s}};
    mesh.normals = {{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    auto quad = [&mesh](int a, int b, int c, int d, int normal, int material) {
        mesh.faces.push_back(Face{{a, b, c, d}, {normal, normal, normal, normal}, material});
    };
    // Each quad clockwise as seen from inside the box.
    quad(0, 3, 2, 1, 0, 0);  // floor, facing +y
    quad(0, 4, 7, 3, 1, 1);  // x = 0, facing +x
    quad(1, 2, 6, 5, 2, 1);  // x = 640, facing -x
    quad(0, 1, 5, 4, 3, 1);  // z = 0, facing +z
    quad(3, 7, 6, 2, 4, 1);  // z = 640, facing -z
    // The light falls from +x +y +z, so the walls at x = 640 and z = 640 get
    // none of it; a little emissive keeps them from going black.
    mesh.materials.push_back(Material{"Floor", {0.55, 0.56, 0.58, 1.0}, 0.0, {0, 0, 0}, {0.10, 0.10, 0.11}});
    mesh.materials.push_back(Material{"Walls", {0.80, 0.79, 0.74, 1.0}, 0.0, {0, 0, 0}, {0.22, 0.22, 0.21}});
    return mesh;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_meshes: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_meshes: %s: write failed\n", path.c_str());
        return false;
    }
    return true;
}

bool ParseCount(const char* text, int lowest, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lowest || v > 1000) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: make_meshes [--slices N] [--stacks M] [--form txt|bin|tzip|bzip] <output directory>\n"
                 "  writes Ball.x (N slices from 3, M stacks from 2; default %d x %d) and Wall.x, as text\n"
                 "  (txt, the default), binary (bin) or either compressed (tzip, bzip)\n",
                 DEFAULT_SLICES, DEFAULT_STACKS);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int slices = DEFAULT_SLICES;
    int stacks = DEFAULT_STACKS;
    std::string form = "txt";
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--slices" && i + 1 < argc) {
            if (!ParseCount(argv[++i], 3, slices)) {
                return Usage();
            }
        } else if (arg == "--stacks" && i + 1 < argc) {
            if (!ParseCount(argv[++i], 2, stacks)) {
                return Usage();
            }
        } else if (arg == "--form" && i + 1 < argc) {
            form = argv[++i];
            if (form != "txt" && form != "bin" && form != "tzip" && form != "bzip") {
                return Usage();
            }
        } else if (directory.empty() && !arg.empty() && arg[0] != '-') {
            directory = arg;
        } else {
            return Usage();
        }
    }
    if (directory.empty()) {
        return Usage();
    }

    const std::string ball = InForm(form, MakeBall(slices, stacks), "Ball",
                                    "Ball.x: sphere of radius 1 about the origin, " + std::to_string(slices) +
                                        " slices x " + std::to_string(stacks) + " stacks.");
    const std::string wall =
        InForm(form, MakeWall(), "Wall", "Wall.x: floor and walls of the 640 x 640 box, world coordinates, facing in.");
    if (ball.empty() || wall.empty()) {
        std::fprintf(stderr, "make_meshes: compression failed\n");
        return 1;
    }
    if (!WriteFile(directory + "/Ball.x", ball) || !WriteFile(directory + "/Wall.x", wall)) {
        return 1;
    }
    return 0;
}
