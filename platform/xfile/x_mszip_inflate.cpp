#include "platform/xfile/x_mszip_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace xfile {

namespace {

constexpr std::size_t HEADER_BYTES = 16;
constexpr std::size_t SIZE_BYTES = 4;
constexpr std::size_t BLOCK_HEADER_BYTES = 4;
// DEFLATE looks back at most 32 KiB, so that much history is the dictionary.
constexpr std::size_t HISTORY_BYTES = 32768;

std::uint32_t Read16(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t Read32(const char* p) { return Read16(p) | Read16(p + 2) << 16; }

// zlib's memory from the global allocation functions, like the rest of the
// reader's.
voidpf Allocate(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    try {
        return ::operator new(static_cast<std::size_t>(items) * size);
    } catch (const std::bad_alloc&) {
        return Z_NULL;
    }
}

void Release(voidpf, voidpf p) { ::operator delete(p); }

class Inflater {
public:
    Inflater() {
        m_stream.zalloc = Allocate;
        m_stream.zfree = Release;
        m_stream.opaque = Z_NULL;
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Ready() const { return m_ready; }

    // Inflates `in` into exactly `outBytes` bytes at `out`, the `history`
    // bytes before `out` its dictionary. Empty on success, else the reason.
    std::string Block(const char* in, std::uint32_t inBytes, unsigned char* out, std::uint32_t outBytes,
                      std::size_t history) {
        inflateReset(&m_stream);
        if (history > 0 && inflateSetDictionary(&m_stream, out - history, static_cast<uInt>(history)) != Z_OK) {
            return "the inflater refused the block's history";
        }
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        m_stream.avail_in = inBytes;
        m_stream.next_out = out;
        m_stream.avail_out = outBytes;
        const int result = inflate(&m_stream, Z_FINISH);
        if (result == Z_STREAM_END && m_stream.avail_out != 0) {
            return "block inflates to " + std::to_string(outBytes - m_stream.avail_out) + " bytes, fewer than the " +
                   std::to_string(outBytes) + " it gives";
        }
        if (result == Z_STREAM_END && m_stream.avail_in != 0) {
            return "block has " + std::to_string(m_stream.avail_in) + " bytes after the end of its DEFLATE data";
        }
        if (result == Z_STREAM_END) {
            return {};
        }
        if (result == Z_DATA_ERROR) {
            return std::string("block is not DEFLATE data (") + (m_stream.msg != nullptr ? m_stream.msg : "") + ")";
        }
        if (result == Z_MEM_ERROR) {
            return "out of memory while inflating";
        }
        if (m_stream.avail_out == 0) {
            return "block does not end within the " + std::to_string(outBytes) + " inflated bytes it gives";
        }
        return "block's DEFLATE data ends early (truncated)";
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

}  // namespace

bool InflateMsZip(std::string_view data, std::uint32_t offset, std::size_t maxFileBytes, std::string& body,
                  std::uint32_t& at, std::string& reason) {
    body.clear();
    auto fail = [&](std::size_t where, std::string why) {
        at = static_cast<std::uint32_t>(offset + where);
        reason = std::move(why);
        body.clear();
        body.shrink_to_fit();
        return false;
    };
    if (data.size() < SIZE_BYTES) {
        return fail(0, "truncated: no inflated size after the header");
    }
    const std::uint32_t fileBytes = Read32(data.data());
    if (fileBytes < HEADER_BYTES) {
        return fail(0, "inflated size " + std::to_string(fileBytes) + " is smaller than the 16-byte header");
    }
    if (fileBytes > maxFileBytes) {
        return fail(0, "inflates to " + std::to_string(fileBytes) + " bytes, more than the " +
                           std::to_string(maxFileBytes) + " a mesh file may have");
    }
    const std::size_t bodyBytes = fileBytes - HEADER_BYTES;

    // The blocks, walked first without inflating and then again to inflate
    // them (holding nothing per block, whatever their number).
    std::size_t inflated = 0;
    for (std::size_t pos = SIZE_BYTES; pos < data.size();) {
        const std::size_t left = data.size() - pos;
        if (left < BLOCK_HEADER_BYTES) {
            return fail(pos, "truncated block header (" + std::to_string(left) + " bytes left)");
        }
        const std::uint32_t inflatedBytes = Read16(data.data() + pos);
        const std::uint32_t blockBytes = Read16(data.data() + pos + 2);
        if (blockBytes > left - BLOCK_HEADER_BYTES) {
            return fail(pos, "block of " + std::to_string(blockBytes) + " bytes runs past the end of the file (" +
                                 std::to_string(left - BLOCK_HEADER_BYTES) + " bytes left)");
        }
        if (blockBytes < 2 || data.substr(pos + BLOCK_HEADER_BYTES, 2) != "CK") {
            return fail(pos + BLOCK_HEADER_BYTES, "block without its \"CK\" mark");
        }
        if (inflatedBytes > bodyBytes - inflated) {
            return fail(
                pos, "blocks inflate to more than the " + std::to_string(fileBytes) + " bytes the file's size gives");
        }
        inflated += inflatedBytes;
        pos += BLOCK_HEADER_BYTES + blockBytes;
    }
    if (inflated < bodyBytes) {
        return fail(data.size(), "truncated: the blocks inflate to " + std::to_string(HEADER_BYTES + inflated) +
                                     " of the " + std::to_string(fileBytes) + " bytes the file's size gives");
    }

    Inflater inflater;
    if (!inflater.Ready()) {
        return fail(SIZE_BYTES, "out of memory while inflating");
    }
    body.resize(bodyBytes);
    auto* out = reinterpret_cast<unsigned char*>(&body[0]);
    std::size_t done = 0;
    for (std::size_t pos = SIZE_BYTES; pos < data.size();) {
        const std::uint32_t inflatedBytes = Read16(data.data() + pos);
        const std::uint32_t deflateBytes = Read16(data.data() + pos + 2) - 2;
        const std::string why = inflater.Block(data.data() + pos + BLOCK_HEADER_BYTES + 2, deflateBytes, out + done,
                                               inflatedBytes, std::min(done, HISTORY_BYTES));
        if (!why.empty()) {
            return fail(pos, why);
        }
        done += inflatedBytes;
        pos += BLOCK_HEADER_BYTES + 2 + deflateBytes;
    }
    return true;
}

}  // namespace xfile
