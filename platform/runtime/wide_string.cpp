/*
 * Converts between wide text and UTF-8 one code point at a time, putting U+FFFD in place of bad
 * input rather than reporting an error. Both directions share one test for valid scalar values:
 * encoding applies it before writing bytes, decoding after assembling them.
 */
#include "platform/runtime/wide_string.h"

#include <cstdint>
#include <cwchar>

namespace crt {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool IsScalarValue(std::uint32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// The replacement is made before the length is chosen, so it is encoded like any other code point.
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void Append(std::string& out, std::uint32_t c) {
    if (!IsScalarValue(c)) {
        c = REPLACEMENT;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string ToUtf8(const wchar_t* text, std::size_t count) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    // A lower bound: text outside ASCII needs more bytes and grows the string.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        // Where wchar_t has 16 bits (Windows) the text is UTF-16: a high
        // surrogate followed by a low one is one code point; an unpaired one
        // stays a lone surrogate and becomes U+FFFD.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips
                // the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        Append(out, c);
    }
    return out;
}

std::string ToUtf8(const wchar_t* text) { return text == nullptr ? std::string() : ToUtf8(text, std::wcslen(text)); }

std::u32string FromUtf8(const std::string& text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t c = 0;
        // Smallest value that needs this many bytes. It rejects overlong forms: C0 80 decodes to
        // 0, below 0x80.
        std::uint32_t lowest = 0;
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1Fu, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0Fu, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07u, lowest = 0x10000;
        }
        // Length stays 0 for a byte that cannot lead a sequence. The size test comes before the
        // loop so that text[i + k] stays in range.
        bool wellFormed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (wellFormed && c >= lowest && IsScalarValue(c)) {
            out += static_cast<char32_t>(c);
            i += length;
        } else {
            out += REPLACEMENT;
            // Skips one byte only, so good text after a broken lead survives: E2 41 gives U+FFFD,
            // then 'A'.
            i += 1;
        }
    }
    return out;
}

}  // namespace crt
