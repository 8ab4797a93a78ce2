#pragma once

// Writes .x files in the forms the reader takes besides text: the binary
// form's token records, and the MSZIP compression of a text or binary file.
// For the tools that write meshes and for tests; the program only reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xfile/x_binary_tokens.h"

namespace xfile {

// Builds a binary .x file token by token (see x_binary_tokens.h for the
// records). Nothing is checked: a test may write what the reader refuses.
class XBinaryWriter {
public:
    // Starts the file with its header, "xof 0303bin 0032" or, for
    // `floatBytes` 8, "xof 0303bin 0064".
    explicit XBinaryWriter(int floatBytes = 4);

    // A stand-alone token (braces, separators, TEMPLATE, type keywords) or
    // any other code, known to the format or not.
    XBinaryWriter& Token(std::uint16_t code);
    XBinaryWriter& Name(std::string_view name);
    // A STRING record with its 2-byte terminator token.
    XBinaryWriter& String(std::string_view text, std::uint16_t terminator = TOKEN_SEMICOLON);
    XBinaryWriter& Integer(std::uint32_t value);
    // `bytes` must hold the GUID's 16 bytes.
    XBinaryWriter& Guid(std::string_view bytes);
    // One INTEGER_LIST; one FLOAT_LIST, each value rounded to the file's
    // float size.
    XBinaryWriter& Integers(const std::vector<std::uint32_t>& values);
    XBinaryWriter& Floats(const std::vector<double>& values);
    // Bytes as they are, such as a list count without its records.
    XBinaryWriter& Raw(std::string_view bytes);

    // A data object's opening, NAME `type` [NAME `name`] OBRACE, and its
    // closing CBRACE.
    XBinaryWriter& Open(std::string_view type, std::string_view name = {});
    XBinaryWriter& Close() { return Token(TOKEN_CBRACE); }

    // The file so far, header included.
    const std::string& Bytes() const { return m_bytes; }

private:
    void Put16(std::uint32_t value);
    void Put32(std::uint32_t value);

    std::string m_bytes;
    int m_floatBytes;
};

// The largest block the compressed form holds, inflated: DEFLATE's window.
constexpr std::size_t MSZIP_BLOCK_BYTES = 32768;

// `file`, a whole .x file in the text or binary form, compressed: its header
// with "txt " made "tzip" and "bin " made "bzip", the inflated size of the
// whole file, then the body in blocks of `blockBytes` (the last one shorter),
// each deflated with the blocks before it as its dictionary. `blockBytes`
// must be 1 to MSZIP_BLOCK_BYTES. Empty when `file` has no such header or
// zlib fails.
std::string CompressXFile(std::string_view file, std::size_t blockBytes = MSZIP_BLOCK_BYTES);

}  // namespace xfile
