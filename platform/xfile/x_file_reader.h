#pragma once

// Reader for the text form of DirectX .x files ("xof 0302txt" or
// "xof 0303txt", float size 0032 or 0064), standard library only.
//
// What is read: Frame with FrameTransformMatrix (row-vector matrices, nested
// frames composed child first, normals transformed by the inverse transpose
// and keeping their length), Mesh, MeshNormals, MeshMaterialList and Material
// with TextureFilename; materials inline or referenced by name to a Material
// defined anywhere in the file (the first one of that name). Templates, other
// blocks and references inside frames are skipped. Every Mesh of the file is
// merged into one XMesh in file order, its materials and subsets appended
// after those of the meshes before it; a Mesh without MeshMaterialList gets
// one default material (XMaterial's defaults: white diffuse, alpha 1, power
// 0, black specular and emissive). Faces with more than three corners become
// fans (0, i, i + 1) with the file's winding; a mirroring frame transform
// keeps it too. Only corners referenced by faces become vertices.
//
// Separators: a ',' or ';' is required after every value; where exporters
// differ (',' or ';' between list items, one to three at the end of a list
// item or list, none before a closing brace) either is taken. An empty value
// ("1;;2" inside a vector), a count that disagrees with the data, an index
// out of range, a face of fewer than three corners or a non-finite number is
// an error. MeshMaterialList may give one face index for all faces.
//
// Binary ("bin ") and compressed ("tzip", "bzip") files are refused, and so
// are a Mesh without faces and a file of more than MAX_X_MATERIALS materials.
// Input is never trusted: what is not a regular file, or is larger than
// MAX_X_FILE_BYTES, is refused before it is read; counts are bounded by what the
// rest of the text could hold before memory is reserved, and blocks nest at
// most MAX_X_BLOCK_DEPTH deep.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xfile/x_mesh.h"

namespace xfile {

// Deepest nesting of { } blocks accepted, counting every block.
constexpr int MAX_X_BLOCK_DEPTH = 128;

// Largest file read: 16 MiB, twenty times the largest mesh from other
// exporters in the tests and over a thousand times the demo's ball. The
// reader's peak memory is a small multiple of the file's size (measured by
// bench/x_file_bench), so the limit also bounds what a file can make it hold.
constexpr std::uintmax_t MAX_X_FILE_BYTES = std::uintmax_t{16} << 20;

// Most materials in one file, all of its meshes together. Each material is a
// subset, and the demo draws every subset of the ball once per ball and
// frame: 500 draws per subset. On software OpenGL under Xvfb a frame of 64
// subsets takes about 0.14 s (256: 0.5 s), so Esc is still answered promptly,
// while the files of real exporters use a handful.
constexpr std::uint32_t MAX_X_MATERIALS = 64;

// Reads the .x file at `path`. On success fills `out` and returns true. On
// failure returns false, leaves `out` empty and sets `error` to one line:
// "<path>:<line>: <reason>", or "<path>: <reason>" when the file is not read
// (the OS's reason, not a regular file, too large).
bool ReadXFile(const std::string& path, XMesh& out, std::string& error);

// Parses the contents of a .x file held in memory; `name` stands for the file
// in error messages. Same results as ReadXFile.
bool ParseXText(std::string_view text, const std::string& name, XMesh& out, std::string& error);

}  // namespace xfile
