#include "platform/xfile/x_file_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace xfile {

namespace {

constexpr std::size_t HEADER_BYTES = 16;

void Append16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void Append32(std::string& out, std::uint32_t value) {
    Append16(out, value & 0xffff);
    Append16(out, value >> 16);
}

}  // namespace

XBinaryWriter::XBinaryWriter(int floatBytes) : m_floatBytes(floatBytes == 8 ? 8 : 4) {
    m_bytes = m_floatBytes == 8 ? "xof 0303bin 0064" : "xof 0303bin 0032";
}

void XBinaryWriter::Put16(std::uint32_t value) { Append16(m_bytes, value); }

void XBinaryWriter::Put32(std::uint32_t value) { Append32(m_bytes, value); }

XBinaryWriter& XBinaryWriter::Token(std::uint16_t code) {
    Put16(code);
    return *this;
}

XBinaryWriter& XBinaryWriter::Name(std::string_view name) {
    Put16(TOKEN_NAME);
    Put32(static_cast<std::uint32_t>(name.size()));
    m_bytes += name;
    return *this;
}

XBinaryWriter& XBinaryWriter::String(std::string_view text, std::uint16_t terminator) {
    Put16(TOKEN_STRING);
    Put32(static_cast<std::uint32_t>(text.size()));
    m_bytes += text;
    Put16(terminator);
    return *this;
}

XBinaryWriter& XBinaryWriter::Integer(std::uint32_t value) {
    Put16(TOKEN_INTEGER);
    Put32(value);
    return *this;
}

XBinaryWriter& XBinaryWriter::Guid(std::string_view bytes) {
    Put16(TOKEN_GUID);
    m_bytes += bytes.substr(0, 16);
    return *this;
}

XBinaryWriter& XBinaryWriter::Integers(const std::vector<std::uint32_t>& values) {
    Put16(TOKEN_INTEGER_LIST);
    Put32(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values) {
        Put32(v);
    }
    return *this;
}

XBinaryWriter& XBinaryWriter::Floats(const std::vector<double>& values) {
    Put16(TOKEN_FLOAT_LIST);
    Put32(static_cast<std::uint32_t>(values.size()));
    for (double v : values) {
        if (m_floatBytes == 8) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            Put32(static_cast<std::uint32_t>(bits));
            Put32(static_cast<std::uint32_t>(bits >> 32));
        } else {
            // Written as given where float can hold it; beyond its range
            // (where the conversion is undefined) infinite, and NaN as NaN,
            // as a test of the reader may want.
            const float f = std::isnan(v)  ? std::numeric_limits<float>::quiet_NaN()
                            : v > FLT_MAX  ? std::numeric_limits<float>::infinity()
                            : v < -FLT_MAX ? -std::numeric_limits<float>::infinity()
                                           : static_cast<float>(v);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            Put32(bits);
        }
    }
    return *this;
}

XBinaryWriter& XBinaryWriter::Raw(std::string_view bytes) {
    m_bytes += bytes;
    return *this;
}

XBinaryWriter& XBinaryWriter::Open(std::string_view type, std::string_view name) {
    Name(type);
    if (!name.empty()) {
        Name(name);
    }
    return Token(TOKEN_OBRACE);
}

std::string CompressXFile(std::string_view file, std::size_t blockBytes) {
    if (file.size() < HEADER_BYTES || blockBytes == 0 || blockBytes > MSZIP_BLOCK_BYTES || file.size() > UINT32_MAX) {
        return {};
    }
    const std::string_view format = file.substr(8, 4);
    if (format != "txt " && format != "bin ") {
        return {};
    }
    std::string out(file.substr(0, HEADER_BYTES));
    out.replace(8, 4, format == "txt " ? "tzip" : "bzip");
    Append32(out, static_cast<std::uint32_t>(file.size()));

    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    const std::string_view body = file.substr(HEADER_BYTES);
    std::vector<unsigned char> deflated;
    bool ok = true;
    for (std::size_t start = 0; ok && start < body.size(); start += blockBytes) {
        const std::size_t size = std::min(blockBytes, body.size() - start);
        deflateReset(&stream);
        if (start > 0) {
            const std::size_t history = std::min(start, MSZIP_BLOCK_BYTES);
            ok = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(body.data() + start - history),
                                      static_cast<uInt>(history)) == Z_OK;
        }
        deflated.resize(deflateBound(&stream, static_cast<uLong>(size)));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + start));
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = deflated.data();
        stream.avail_out = static_cast<uInt>(deflated.size());
        ok = ok && deflate(&stream, Z_FINISH) == Z_STREAM_END;
        const std::size_t written = deflated.size() - stream.avail_out;
        // The block's size counts "CK"; it must fit its 2 bytes.
        ok = ok && written + 2 <= 0xffff;
        if (ok) {
            Append16(out, static_cast<std::uint32_t>(size));
            Append16(out, static_cast<std::uint32_t>(written + 2));
            out += "CK";
            out.append(reinterpret_cast<const char*>(deflated.data()), written);
        }
    }
    deflateEnd(&stream);
    return ok ? out : std::string();
}

}  // namespace xfile
