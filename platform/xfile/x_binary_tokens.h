#pragma once

// The token codes of the binary .x form, each a little-endian 2-byte word.
// Record-bearing tokens are followed by their data: NAME and STRING by a
// 4-byte length and that many bytes (a STRING then by the 2-byte code of its
// terminator, COMMA or SEMICOLON), INTEGER by a 4-byte value, GUID by 16
// bytes, INTEGER_LIST and FLOAT_LIST by a 4-byte count and that many 4-byte
// integers or floats of the header's size (4 or 8 bytes). The others stand
// alone. All multi-byte values are little-endian.

#include <cstdint>

namespace xfile {

constexpr std::uint16_t TOKEN_NAME = 1;
constexpr std::uint16_t TOKEN_STRING = 2;
constexpr std::uint16_t TOKEN_INTEGER = 3;
constexpr std::uint16_t TOKEN_GUID = 5;
constexpr std::uint16_t TOKEN_INTEGER_LIST = 6;
constexpr std::uint16_t TOKEN_FLOAT_LIST = 7;

constexpr std::uint16_t TOKEN_OBRACE = 10;
constexpr std::uint16_t TOKEN_CBRACE = 11;
constexpr std::uint16_t TOKEN_OPAREN = 12;
constexpr std::uint16_t TOKEN_CPAREN = 13;
constexpr std::uint16_t TOKEN_OBRACKET = 14;
constexpr std::uint16_t TOKEN_CBRACKET = 15;
constexpr std::uint16_t TOKEN_OANGLE = 16;
constexpr std::uint16_t TOKEN_CANGLE = 17;
constexpr std::uint16_t TOKEN_DOT = 18;
constexpr std::uint16_t TOKEN_COMMA = 19;
constexpr std::uint16_t TOKEN_SEMICOLON = 20;
constexpr std::uint16_t TOKEN_TEMPLATE = 31;

// The keywords of template declarations.
constexpr std::uint16_t TOKEN_WORD = 40;
constexpr std::uint16_t TOKEN_DWORD = 41;
constexpr std::uint16_t TOKEN_FLOAT = 42;
constexpr std::uint16_t TOKEN_DOUBLE = 43;
constexpr std::uint16_t TOKEN_CHAR = 44;
constexpr std::uint16_t TOKEN_UCHAR = 45;
constexpr std::uint16_t TOKEN_SWORD = 46;
constexpr std::uint16_t TOKEN_SDWORD = 47;
constexpr std::uint16_t TOKEN_VOID = 48;
constexpr std::uint16_t TOKEN_LPSTR = 49;
constexpr std::uint16_t TOKEN_UNICODE = 50;
constexpr std::uint16_t TOKEN_CSTRING = 51;
constexpr std::uint16_t TOKEN_ARRAY = 52;

}  // namespace xfile
