// Recursive descent over the tokens, one function per block type. Each step
// returns false once it has recorded the first error with its line; nothing
// throws. Only Frame nesting recurses without a fixed bound, and block depth
// is capped, so the stack stays small; skipped blocks are walked in a loop.

#include "platform/xfile/x_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/xfile/x_mesh_builder.h"
#include "platform/xfile/x_tokenizer.h"

namespace xfile {

namespace {

// Fewest bytes each kind of list item can take in the text ("0;" per value):
// a count larger than the rest of the file divided by this is refused before
// anything is reserved for it.
constexpr std::size_t MIN_VECTOR_BYTES = 6;
constexpr std::size_t MIN_FACE_BYTES = 8;
constexpr std::size_t MIN_INDEX_BYTES = 2;
constexpr std::size_t MIN_MATERIAL_BYTES = 3;

// Upper bounds on the separators after a value: between the parts of one
// list item exactly one; after the last part of an item, the item's own
// terminator plus the list's separator or terminator, and one spare for the
// exporters that write one more; after a count or a lone member, one spare.
constexpr int WITHIN_ITEM = 1;
constexpr int AFTER_ITEM = 3;
constexpr int AFTER_MEMBER = 2;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool LooksNumeric(std::string_view word) {
    const char c = word.empty() ? '\0' : word[0];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

std::string Describe(const Token& t) {
    switch (t.kind) {
        case TokenKind::End:
            return "end of file";
        case TokenKind::String:
            return "a string";
        case TokenKind::Guid:
            return "a GUID";
        default:
            return Quoted(t.text);
    }
}

// A block's opening, kept for messages about its end.
struct Opened {
    std::string type;  // "reference" for "{ Name }"
    std::uint32_t line;
    int depth;  // of this block: 1 for a top-level one
    bool reference = false;
};

class Parser {
public:
    Parser(std::string_view body, std::uint32_t line, const std::string& name) : m_tokens(body, line), m_name(name) {}

    bool Parse(XMesh& out, std::string& error) {
        if (ParseTopLevel() && Finish(out)) {
            return true;
        }
        error = m_error;
        return false;
    }

private:
    bool Fail(std::uint32_t line, const std::string& message) {
        if (m_error.empty()) {
            m_error = m_name + ":" + std::to_string(line) + ": " + message;
        }
        return false;
    }

    bool Unexpected(const Token& t, const std::string& expected) {
        if (t.kind == TokenKind::Invalid) {
            return Fail(t.line, std::string(t.text));
        }
        return Fail(t.line, "expected " + expected + ", found " + Describe(t));
    }

    bool Finish(XMesh& out) {
        if (m_meshesSeen == 0) {
            return Fail(m_tokens.Peek().line, "no Mesh in the file");
        }
        std::uint32_t line = 0;
        std::string message;
        if (!m_builder.Finish(out, line, message)) {
            return Fail(line, message);
        }
        return true;
    }

    // --- values and separators ---------------------------------------------

    bool ReadUInt(std::uint32_t& value, const char* what) {
        const Token t = m_tokens.Next();
        if (t.kind != TokenKind::Word) {
            return Unexpected(t, what);
        }
        const char* first = t.text.data();
        const char* last = first + t.text.size();
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) {
            return Fail(t.line, std::string(what) + " " + Describe(t) + " is out of range");
        }
        if (ec != std::errc() || end != last) {
            return Unexpected(t, what);
        }
        m_lastLine = t.line;
        return true;
    }

    bool ReadFloat(float& value, const char* what) {
        const Token t = m_tokens.Next();
        if (t.kind != TokenKind::Word) {
            return Unexpected(t, what);
        }
        const char* first = t.text.data();
        const char* last = first + t.text.size();
        if (last - first > 1 && first[0] == '+' && first[1] != '-' && first[1] != '+') {
            ++first;
        }
        double d = 0.0;
        const auto [end, ec] = std::from_chars(first, last, d);
        if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            return Unexpected(t, what);
        }
        if (ec == std::errc::result_out_of_range) {
            // Underflow (written by double-precision exporters) reads as zero;
            // overflow is refused below.
            const bool underflow =
                t.text.find("e-") != std::string_view::npos || t.text.find("E-") != std::string_view::npos;
            if (!underflow) {
                return Fail(t.line, std::string(what) + " " + Describe(t) + " is out of range");
            }
            d = t.text[0] == '-' ? -0.0 : 0.0;
        }
        if (!std::isfinite(d)) {
            return Unexpected(t, what);
        }
        if (std::fabs(d) > static_cast<double>(FLT_MAX)) {
            return Fail(t.line, std::string(what) + " " + Describe(t) + " is out of single-precision range");
        }
        value = static_cast<float>(d);
        m_lastLine = t.line;
        return true;
    }

    // Consumes the ',' and ';' after a value: at least one (none is needed
    // before a closing brace), at most `most`. `usual` is the one named in
    // the message.
    bool Separators(int most, char usual, const char* what) {
        int count = 0;
        while (m_tokens.Peek().kind == TokenKind::Semicolon || m_tokens.Peek().kind == TokenKind::Comma) {
            if (count == most) {
                const Token t = m_tokens.Peek();
                return Fail(t.line, "unexpected extra " + Describe(t) + " after " + what + " (a value missing?)");
            }
            m_lastLine = m_tokens.Next().line;
            ++count;
        }
        if (count == 0 && m_tokens.Peek().kind != TokenKind::CloseBrace) {
            return Fail(m_lastLine, std::string("expected '") + usual + "' after " + what);
        }
        return true;
    }

    // A count followed by its ';', at most `most` (`mostWhat` says of what),
    // and bounded by what the rest of the text could hold at `minBytes` per
    // item.
    bool ReadCount(std::uint32_t& count, const char* what, std::size_t minBytes, std::uint32_t most = UINT32_MAX,
                   const char* mostWhat = "") {
        if (!ReadUInt(count, what) || !Separators(AFTER_MEMBER, ';', what)) {
            return false;
        }
        if (count > most) {
            return Fail(m_lastLine, std::string(what) + " " + std::to_string(count) + " is more than the " +
                                        std::to_string(most) + " " + mostWhat);
        }
        if (count > (m_tokens.Remaining() + 1) / minBytes) {
            return Fail(m_lastLine, std::string(what) + " " + std::to_string(count) +
                                        " is more than the rest of the file can hold");
        }
        return true;
    }

    // `n` floats of one list item, e.g. a vector or a colour.
    bool ReadFloats(float* values, int n, const char* what) {
        for (int i = 0; i < n; ++i) {
            if (!ReadFloat(values[i], what) || !Separators(i + 1 < n ? WITHIN_ITEM : AFTER_ITEM, ';', what)) {
                return false;
            }
        }
        return true;
    }

    bool ReadVectors(std::vector<std::array<float, 3>>& out, std::uint32_t count, const char* what) {
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::array<float, 3> v{};
            if (!ReadFloats(v.data(), 3, what)) {
                return false;
            }
            out.push_back(v);
        }
        return true;
    }

    // --- blocks ------------------------------------------------------------

    void SkipGuid() {
        if (m_tokens.Peek().kind == TokenKind::Guid) {
            m_tokens.Next();
        }
    }

    bool CheckDepth(const Opened& block) {
        if (block.depth > MAX_X_BLOCK_DEPTH) {
            return Fail(block.line, "blocks nested more than " + std::to_string(MAX_X_BLOCK_DEPTH) + " deep");
        }
        return true;
    }

    // Skips the rest of a block whose '{' has been read, nested blocks
    // included, without recursion.
    bool SkipBlock(const Opened& block) {
        if (!CheckDepth(block)) {
            return false;
        }
        int depth = block.depth;
        for (;;) {
            const Token t = m_tokens.Next();
            switch (t.kind) {
                case TokenKind::OpenBrace:
                    if (++depth > MAX_X_BLOCK_DEPTH) {
                        return Fail(t.line, "blocks nested more than " + std::to_string(MAX_X_BLOCK_DEPTH) + " deep");
                    }
                    break;
                case TokenKind::CloseBrace:
                    if (--depth < block.depth) {
                        return true;
                    }
                    break;
                case TokenKind::End:
                    return UnclosedBlock(t, block);
                case TokenKind::Invalid:
                    return Fail(t.line, std::string(t.text));
                default:
                    break;
            }
        }
    }

    bool UnclosedBlock(const Token& end, const Opened& block) {
        return Fail(end.line,
                    "unexpected end of file in " + block.type + " opened at line " + std::to_string(block.line));
    }

    // Reads the children of a block up to its closing brace. For each child
    // block, a reference ("{ Name }") included, `child(opened, name)` is
    // called once its '{' has been read; it must consume the child up to and
    // including its '}'.
    template <typename Child>
    bool ReadChildren(const Opened& parent, Child&& child) {
        for (;;) {
            const Token t = m_tokens.Peek();
            if (t.kind == TokenKind::CloseBrace) {
                if (parent.depth == 0) {
                    return Fail(t.line, "'}' without a matching '{'");
                }
                m_tokens.Next();
                return true;
            }
            if (t.kind == TokenKind::End && parent.depth == 0) {
                return true;
            }
            if (t.kind == TokenKind::End) {
                return UnclosedBlock(t, parent);
            }
            if (t.kind == TokenKind::OpenBrace) {
                m_tokens.Next();
                Opened opened{"reference", t.line, parent.depth + 1, true};
                if (!CheckDepth(opened) || !child(opened, std::string_view())) {
                    return false;
                }
                continue;
            }
            if (t.kind != TokenKind::Word) {
                return Unexpected(t, "a block or '}' in " + parent.type);
            }
            if (LooksNumeric(t.text) && parent.depth == 0) {
                return Fail(t.line, "unexpected number " + Describe(t) + " outside any block");
            }
            if (LooksNumeric(t.text)) {
                return Fail(t.line, "unexpected number " + Describe(t) + " in " + parent.type +
                                        " (more data than its counts say?)");
            }
            m_tokens.Next();
            std::string_view name;
            if (m_tokens.Peek().kind == TokenKind::Word) {
                name = m_tokens.Next().text;
            }
            const Token open = m_tokens.Next();
            if (open.kind != TokenKind::OpenBrace) {
                return Unexpected(open, "'{' after " + Describe(t));
            }
            Opened opened{std::string(t.text), t.line, parent.depth + 1};
            if (!CheckDepth(opened) || !child(opened, name)) {
                return false;
            }
        }
    }

    bool ParseTopLevel() {
        return ReadChildren(Opened{"file", 1, 0}, [this](const Opened& block, std::string_view name) {
            return ParseFrameChild(block, name);
        });
    }

    // What a Frame, or the file itself, may hold.
    bool ParseFrameChild(const Opened& block, std::string_view name) {
        if (EqualsNoCase(block.type, "Frame")) {
            return ParseFrame(block);
        }
        if (EqualsNoCase(block.type, "Mesh")) {
            return ParseMesh(block);
        }
        if (EqualsNoCase(block.type, "Material")) {
            XMaterial material;
            if (!ParseMaterial(block, material)) {
                return false;
            }
            if (!name.empty()) {
                m_builder.DefineMaterial(std::string(name), material);
            }
            return true;
        }
        return SkipBlock(block);
    }

    bool ParseFrame(const Opened& frame) {
        SkipGuid();
        const std::size_t firstMesh = m_builder.MeshCount();
        XMatrix local;
        bool haveMatrix = false;
        const bool ok = ReadChildren(frame, [&](const Opened& block, std::string_view name) {
            if (EqualsNoCase(block.type, "FrameTransformMatrix")) {
                if (haveMatrix) {
                    return Fail(block.line, "second FrameTransformMatrix in a Frame");
                }
                haveMatrix = true;
                return ParseMatrix(block, local);
            }
            return ParseFrameChild(block, name);
        });
        if (ok && haveMatrix) {
            m_builder.ApplyFrame(firstMesh, local);
        }
        return ok;
    }

    bool ParseMatrix(const Opened& block, XMatrix& matrix) {
        SkipGuid();
        for (int i = 0; i < 16; ++i) {
            float v = 0.0f;
            if (!ReadFloat(v, "matrix value") || !Separators(i < 15 ? WITHIN_ITEM : AFTER_ITEM, ',', "matrix value")) {
                return false;
            }
            matrix.m[i / 4][i % 4] = v;
        }
        const Token t = m_tokens.Next();
        if (t.kind != TokenKind::CloseBrace) {
            return t.kind == TokenKind::End ? UnclosedBlock(t, block)
                                            : Unexpected(t, "'}' after the 16 values of FrameTransformMatrix");
        }
        return true;
    }

    // Faces of a Mesh or MeshNormals: `count` index lists into `limit` items.
    // When `shape` is given, each face must have as many corners as its
    // counterpart there.
    bool ReadFaces(std::uint32_t count, std::uint32_t limit, const char* what, std::vector<std::uint32_t>& starts,
                   std::vector<std::uint32_t>& corners, const std::vector<std::uint32_t>* shape) {
        starts.reserve(static_cast<std::size_t>(count) + 1);
        corners.reserve(static_cast<std::size_t>(count) * 3);
        starts.push_back(0);
        for (std::uint32_t f = 0; f < count; ++f) {
            std::uint32_t n = 0;
            if (!ReadUInt(n, "face corner count")) {
                return false;
            }
            const std::uint32_t countLine = m_lastLine;
            if (n < 3) {
                return Fail(countLine, std::string(what) + " " + std::to_string(f) + " has " + std::to_string(n) +
                                           " corners; a face needs at least 3");
            }
            if (shape != nullptr && n != (*shape)[f + 1] - (*shape)[f]) {
                return Fail(countLine, std::string(what) + " " + std::to_string(f) + " has " + std::to_string(n) +
                                           " corners, its Mesh face " + std::to_string((*shape)[f + 1] - (*shape)[f]));
            }
            if (!Separators(AFTER_MEMBER, ';', "face corner count")) {
                return false;
            }
            if (n > (m_tokens.Remaining() + 1) / MIN_INDEX_BYTES) {
                return Fail(countLine,
                            "face corner count " + std::to_string(n) + " is more than the rest of the file can hold");
            }
            // Room for a face larger than the three corners reserved for it,
            // grown by at least half, so that one long face is held once.
            if (corners.capacity() - corners.size() < n) {
                corners.reserve(corners.size() + std::max<std::size_t>(n, corners.size() / 2));
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t index = 0;
                if (!ReadUInt(index, "face index")) {
                    return false;
                }
                if (index >= limit) {
                    return Fail(m_lastLine, std::string(what) + " " + std::to_string(f) + " uses index " +
                                                std::to_string(index) + " of " + std::to_string(limit));
                }
                if (!Separators(i + 1 < n ? WITHIN_ITEM : AFTER_ITEM, ',', "face index")) {
                    return false;
                }
                corners.push_back(index);
            }
            starts.push_back(static_cast<std::uint32_t>(corners.size()));
        }
        return true;
    }

    bool ParseMesh(const Opened& block) {
        SkipGuid();
        XParsedMesh mesh;
        mesh.line = block.line;
        std::uint32_t vertexCount = 0;
        std::uint32_t faceCount = 0;
        if (!ReadCount(vertexCount, "vertex count", MIN_VECTOR_BYTES) ||
            !ReadVectors(mesh.positions, vertexCount, "vertex coordinate") ||
            !ReadCount(faceCount, "face count", MIN_FACE_BYTES)) {
            return false;
        }
        if (!ReadFaces(faceCount, vertexCount, "face", mesh.faceStarts, mesh.corners, nullptr)) {
            return false;
        }
        const bool ok = ReadChildren(block, [&](const Opened& child, std::string_view) {
            if (EqualsNoCase(child.type, "MeshNormals")) {
                return ParseNormals(child, mesh);
            }
            if (EqualsNoCase(child.type, "MeshMaterialList")) {
                return ParseMaterialList(child, mesh);
            }
            return SkipBlock(child);
        });
        if (!ok) {
            return false;
        }
        if (faceCount == 0) {
            return Fail(block.line, "Mesh has no faces; a mesh needs at least one");
        }
        m_materialsSeen += mesh.hasMaterialList ? mesh.materials.size() : 1;
        if (m_materialsSeen > MAX_X_MATERIALS) {
            return Fail(block.line, "more than " + std::to_string(MAX_X_MATERIALS) +
                                        " materials in the file; each is one draw call per object per frame");
        }
        std::string error;
        if (!m_builder.AddMesh(mesh, error)) {
            return Fail(block.line, error);
        }
        ++m_meshesSeen;
        return true;
    }

    bool ParseNormals(const Opened& block, XParsedMesh& mesh) {
        if (mesh.hasNormals) {
            return Fail(block.line, "second MeshNormals in a Mesh");
        }
        SkipGuid();
        std::uint32_t normalCount = 0;
        std::uint32_t faceCount = 0;
        if (!ReadCount(normalCount, "normal count", MIN_VECTOR_BYTES) ||
            !ReadVectors(mesh.normals, normalCount, "normal coordinate") ||
            !ReadCount(faceCount, "normal face count", MIN_FACE_BYTES)) {
            return false;
        }
        const std::size_t meshFaces = mesh.faceStarts.size() - 1;
        if (faceCount != meshFaces) {
            return Fail(m_lastLine, "MeshNormals has " + std::to_string(faceCount) + " faces, its Mesh " +
                                        std::to_string(meshFaces));
        }
        std::vector<std::uint32_t> starts;
        if (!ReadFaces(faceCount, normalCount, "normal face", starts, mesh.normalCorners, &mesh.faceStarts)) {
            return false;
        }
        mesh.hasNormals = true;
        return ReadChildren(block, [this](const Opened& child, std::string_view) { return SkipBlock(child); });
    }

    bool ParseMaterialList(const Opened& block, XParsedMesh& mesh) {
        if (mesh.hasMaterialList) {
            return Fail(block.line, "second MeshMaterialList in a Mesh");
        }
        SkipGuid();
        std::uint32_t materialCount = 0;
        std::uint32_t indexCount = 0;
        if (!ReadCount(materialCount, "material count", MIN_MATERIAL_BYTES, MAX_X_MATERIALS,
                       "materials a file may have") ||
            !ReadCount(indexCount, "face index count", MIN_INDEX_BYTES)) {
            return false;
        }
        const std::size_t meshFaces = mesh.faceStarts.size() - 1;
        if (indexCount != meshFaces && indexCount != 1) {
            return Fail(m_lastLine, "MeshMaterialList has " + std::to_string(indexCount) + " face indexes, its Mesh " +
                                        std::to_string(meshFaces) + " faces");
        }
        mesh.faceMaterials.reserve(indexCount);
        for (std::uint32_t i = 0; i < indexCount; ++i) {
            std::uint32_t material = 0;
            if (!ReadUInt(material, "face material index")) {
                return false;
            }
            if (material >= materialCount) {
                return Fail(m_lastLine, "face " + std::to_string(i) + " uses material " + std::to_string(material) +
                                            " of " + std::to_string(materialCount));
            }
            if (!Separators(i + 1 < indexCount ? WITHIN_ITEM : AFTER_ITEM, ',', "face material index")) {
                return false;
            }
            mesh.faceMaterials.push_back(material);
        }
        const bool ok = ReadChildren(block, [&](const Opened& child, std::string_view name) {
            if (child.reference) {
                return ParseMaterialReference(child, mesh);
            }
            if (EqualsNoCase(child.type, "Material")) {
                XMaterialSlot slot;
                slot.line = child.line;
                if (!ParseMaterial(child, slot.material)) {
                    return false;
                }
                if (!name.empty()) {
                    m_builder.DefineMaterial(std::string(name), slot.material);
                }
                mesh.materials.push_back(std::move(slot));
                return true;
            }
            return SkipBlock(child);
        });
        if (!ok) {
            return false;
        }
        if (mesh.materials.size() != materialCount) {
            return Fail(block.line, "MeshMaterialList declares " + std::to_string(materialCount) +
                                        " materials and holds " + std::to_string(mesh.materials.size()));
        }
        mesh.hasMaterialList = true;
        return true;
    }

    // "{ Name }", optionally with a GUID after the name; the '{' is read.
    bool ParseMaterialReference(const Opened& block, XParsedMesh& mesh) {
        const Token name = m_tokens.Next();
        if (name.kind == TokenKind::Guid) {
            return Fail(name.line, "a material referenced by GUID alone is not supported");
        }
        if (name.kind != TokenKind::Word) {
            return Unexpected(name, "a material name");
        }
        SkipGuid();
        const Token close = m_tokens.Next();
        if (close.kind != TokenKind::CloseBrace) {
            return close.kind == TokenKind::End ? UnclosedBlock(close, block)
                                                : Unexpected(close, "'}' after the material name");
        }
        XMaterialSlot slot;
        slot.reference = std::string(name.text);
        slot.line = name.line;
        mesh.materials.push_back(std::move(slot));
        return true;
    }

    bool ParseMaterial(const Opened& block, XMaterial& material) {
        SkipGuid();
        if (!ReadFloats(material.diffuse, 4, "face colour") || !ReadFloat(material.power, "power") ||
            !Separators(AFTER_MEMBER, ';', "power") || !ReadFloats(material.specular, 3, "specular colour") ||
            !ReadFloats(material.emissive, 3, "emissive colour")) {
            return false;
        }
        bool haveTexture = false;
        return ReadChildren(block, [&](const Opened& child, std::string_view) {
            if (haveTexture || !EqualsNoCase(child.type, "TextureFilename")) {
                return SkipBlock(child);
            }
            haveTexture = true;
            return ParseTextureFilename(child, material.textureFilename);
        });
    }

    bool ParseTextureFilename(const Opened& block, std::string& filename) {
        SkipGuid();
        const Token t = m_tokens.Next();
        if (t.kind != TokenKind::String) {
            return Unexpected(t, "the texture file name in quotes");
        }
        m_lastLine = t.line;
        if (!Separators(AFTER_MEMBER, ';', "the texture file name")) {
            return false;
        }
        filename = std::string(t.text);
        return ReadChildren(block, [this](const Opened& child, std::string_view) { return SkipBlock(child); });
    }

    XTokenizer m_tokens;
    const std::string& m_name;
    XMeshBuilder m_builder;
    std::size_t m_meshesSeen = 0;
    std::size_t m_materialsSeen = 0;  // of all meshes so far, a default one included
    std::uint32_t m_lastLine = 1;     // line of the last value read
    std::string m_error;
};

// The 16-byte header: "xof ", version, format, float size.
bool CheckHeader(std::string_view text, const std::string& name, std::string& error) {
    auto fail = [&](const std::string& reason) {
        error = name + ":1: " + reason;
        return false;
    };
    if (text.size() < 16 || text.substr(0, 4) != "xof ") {
        return fail("not a DirectX .x file (no \"xof \" header)");
    }
    const std::string_view version = text.substr(4, 4);
    const std::string_view format = text.substr(8, 4);
    const std::string_view floatSize = text.substr(12, 4);
    if (version != "0302" && version != "0303") {
        return fail("unsupported .x version " + Quoted(version) + " (0302 and 0303 are read)");
    }
    if (format == "bin ") {
        return fail("binary .x files are not supported; save it as text (\"txt\")");
    }
    if (format == "tzip" || format == "bzip") {
        return fail("compressed .x files are not supported; save it as uncompressed text (\"txt\")");
    }
    if (format != "txt ") {
        return fail("unknown .x format " + Quoted(format));
    }
    if (floatSize != "0032" && floatSize != "0064") {
        return fail("unsupported float size " + Quoted(floatSize) + " (0032 or 0064)");
    }
    return true;
}

std::string TooLarge(const std::string& path, std::uintmax_t size) {
    return path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(MAX_X_FILE_BYTES) + " (" +
           std::to_string(MAX_X_FILE_BYTES >> 20) + " MiB) a mesh file may have";
}

}  // namespace

bool ParseXText(std::string_view text, const std::string& name, XMesh& out, std::string& error) {
    out = XMesh{};
    if (!CheckHeader(text, name, error)) {
        return false;
    }
    Parser parser(text.substr(16), 1, name);
    return parser.Parse(out, error);
}

bool ReadXFile(const std::string& path, XMesh& out, std::string& error) {
    out = XMesh{};
    // Judged before opening: opening a named pipe waits for a writer, and a
    // device such as /dev/zero never ends. A missing file and a directory are
    // left to the open and the read, which say why in the system's words.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    std::uintmax_t expected = 0;
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        if (!std::filesystem::is_regular_file(status)) {
            error = path + ": not a regular file (a device, pipe or socket)";
            return false;
        }
        expected = std::filesystem::file_size(path, ec);
        if (!ec && expected > MAX_X_FILE_BYTES) {
            error = TooLarge(path, expected);
            return false;
        }
    }

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Reserved once at the size found above, so the text is held once; a file
    // that grows meanwhile is still cut off one byte past the limit.
    std::string text;
    text.reserve(static_cast<std::size_t>(ec ? 0 : expected));
    char buffer[1 << 16];
    for (;;) {
        const std::size_t room = static_cast<std::size_t>(MAX_X_FILE_BYTES + 1 - text.size());
        const std::size_t n = std::fread(buffer, 1, room < sizeof buffer ? room : sizeof buffer, file);
        text.append(buffer, n);
        if (n == 0 || text.size() > MAX_X_FILE_BYTES) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": " + std::strerror(readErrno);
        return false;
    }
    if (text.size() > MAX_X_FILE_BYTES) {
        error = TooLarge(path, text.size());
        return false;
    }
    return ParseXText(text, path, out, error);
}

}  // namespace xfile
