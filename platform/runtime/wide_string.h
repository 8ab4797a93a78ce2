#pragma once

// Wide strings of the Win32-style interfaces (UTF-32 code points in wchar_t) to the
// UTF-8 that the display libraries and stderr take, and back.

#include <cstddef>
#include <string>

namespace crt {

// count characters of text (null text gives ""); code points that are not
// Unicode scalar values become U+FFFD.
std::string ToUtf8(const wchar_t* text, std::size_t count);
// The null-terminated text; null gives "".
std::string ToUtf8(const wchar_t* text);

// The code points of UTF-8 text; a malformed sequence gives one U+FFFD per
// byte that cannot start a well-formed sequence.
std::u32string FromUtf8(const std::string& text);

}  // namespace crt
