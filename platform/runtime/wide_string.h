#pragma once

// Wide strings of the Win32-style interfaces to the UTF-8 that the display
// libraries and stderr take, and back. A wide string holds UTF-32 code points
// where wchar_t has 32 bits (Linux) and UTF-16 where it has 16 (Windows).

#include <cstddef>
#include <string>

namespace crt {

// count characters of text (null text gives ""); code points that are not
// Unicode scalar values, and unpaired surrogates, become U+FFFD.
std::string ToUtf8(const wchar_t* text, std::size_t count);
// The null-terminated text; null gives "".
std::string ToUtf8(const wchar_t* text);

// The code points of UTF-8 text; a malformed sequence gives one U+FFFD per
// byte that cannot start a well-formed sequence.
std::u32string FromUtf8(const std::string& text);

}  // namespace crt
