/*
 * Splits binary .x data into tokens, one at a time. Scan reads a 16-bit code and its record at
 * m_pos; Next returns the token read ahead and scans the one after it. A list record is spread
 * over several calls: Scan stores its kind and count, and ListValue then gives one value per call.
 * Record lengths are checked against the bytes left before the contents are read, and the first
 * failure ends the scan with an Invalid token.
 */
#include "platform/xfile/x_binary_tokenizer.h"

#include <cstring>

#include "platform/xfile/x_binary_tokens.h"

namespace xfile {

namespace {

// Little-endian values, assembled byte by byte so that the host's order
// does not matter.
std::uint16_t Read16(const char* p) {
    // The casts to unsigned char stop a byte such as 0xFF from being sign-extended over the other
    // half. Bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t Read32(const char* p) {
    // The high half is widened before the shift, since shifting it as an int could overflow. Bytes
    // 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(Read16(p)) | static_cast<std::uint32_t>(Read16(p + 2)) << 16;
}

// Any size other than 4 reads 8 bytes; the constructor allows only these two. The bits are copied
// with memcpy because reading them through a cast pointer would break the aliasing rules. Bytes 00
// 00 80 3F give 1.0.
double ReadFloatRecord(const char* p, std::size_t bytes) {
    if (bytes == 4) {
        const std::uint32_t bits = Read32(p);
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<double>(f);
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(Read32(p)) | static_cast<std::uint64_t>(Read32(p + 4)) << 32;
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The text form's spelling of the stand-alone tokens that only template
// declarations use; null for a code the format does not have.
const char* Keyword(std::uint16_t code) {
    // Both tables are indexed by the distance from their first code, so their order must follow
    // the token constants: TOKEN_WORD + 2 gives FLOAT.
    static const char* const PUNCTUATION[] = {"(", ")", "[", "]", "<", ">", "."};
    static const char* const TYPES[] = {"WORD",   "DWORD", "FLOAT",  "DOUBLE",  "CHAR",    "UCHAR", "SWORD",
                                        "SDWORD", "void",  "string", "unicode", "cstring", "array"};
    if (code >= TOKEN_OPAREN && code <= TOKEN_DOT) {
        return PUNCTUATION[code - TOKEN_OPAREN];
    }
    if (code >= TOKEN_WORD && code <= TOKEN_ARRAY) {
        return TYPES[code - TOKEN_WORD];
    }
    return code == TOKEN_TEMPLATE ? "template" : nullptr;
}

}  // namespace

XBinaryTokenizer::XBinaryTokenizer(std::string_view data, std::uint32_t offset, int floatBytes)
    : m_data(data), m_offset(offset), m_floatBytes(floatBytes == 8 ? 8 : 4) {
    // Fills the one-token lookahead, so bad data at the very start already shows up in the first
    // Next.
    m_next = Scan();
}

// End and Invalid are final: no further scan happens, and each later call returns the same token
// again.
Token XBinaryTokenizer::Next() {
    Token current = m_next;
    if (current.kind != TokenKind::End && current.kind != TokenKind::Invalid) {
        m_next = Scan();
    }
    return current;
}

// Moves to the end of the data and drops any unfinished list, so that nothing after the bad record
// is read as tokens.
Token XBinaryTokenizer::Invalid(std::size_t at, std::string reason) {
    m_reason = std::move(reason);
    m_pos = m_data.size();
    m_listLeft = 0;
    Token t;
    t.kind = TokenKind::Invalid;
    t.text = m_reason;
    t.position = Offset(at);
    return t;
}

// Needs m_listLeft above zero. It makes no bounds check of its own, because Scan accepted the list
// only after finding room for the whole count.
Token XBinaryTokenizer::ListValue() {
    Token t;
    t.kind = m_listKind;
    t.position = Offset(m_pos);
    if (m_listKind == TokenKind::Integer) {
        t.integer = Read32(m_data.data() + m_pos);
        m_pos += 4;
    } else {
        t.real = ReadFloatRecord(m_data.data() + m_pos, m_floatBytes);
        m_pos += m_floatBytes;
    }
    --m_listLeft;
    return t;
}

Token XBinaryTokenizer::Scan() {
    const std::size_t size = m_data.size();
    const char* const data = m_data.data();
    for (;;) {
        // Set again on each pass, so after a list header it marks the first value, or the next
        // token if the list is empty.
        m_nextStart = m_pos;
        if (m_listLeft > 0) {
            return ListValue();
        }
        if (m_pos >= size) {
            Token end;
            end.position = Offset(size);
            return end;
        }
        const std::size_t start = m_pos;
        if (size - start < 2) {
            return Invalid(start, "truncated token (1 byte left)");
        }
        const std::uint16_t code = Read16(data + start);
        m_pos = start + 2;
        const std::size_t left = size - m_pos;
        Token t;
        t.position = Offset(start);
        switch (code) {
            case TOKEN_NAME:
            case TOKEN_STRING: {
                const char* what = code == TOKEN_NAME ? "name" : "string";
                if (left < 4) {
                    return Invalid(start, std::string("truncated ") + what + " record");
                }
                const std::uint32_t length = Read32(data + m_pos);
                const std::size_t terminator = code == TOKEN_STRING ? 2 : 0;
                // Subtracting from the bytes left, in two steps, avoids a sum that could wrap for
                // a huge length. With left = 10 and length 6, a name fits exactly, but a string is
                // refused because its 2-byte terminator has no room.
                if (length > left - 4 || terminator > left - 4 - length) {
                    return Invalid(start, std::string(what) + " of " + std::to_string(length) +
                                              " bytes runs past the end of the data (" + std::to_string(left - 4) +
                                              " bytes left)");
                }
                if (code == TOKEN_NAME && length == 0) {
                    return Invalid(start, "empty name");
                }
                t.text = m_data.substr(m_pos + 4, length);
                m_pos += 4 + length;
                // The comma or semicolon code is part of the string record: it is consumed here
                // and gives no token of its own.
                if (code == TOKEN_STRING) {
                    const std::uint16_t end = Read16(data + m_pos);
                    if (end != TOKEN_COMMA && end != TOKEN_SEMICOLON) {
                        return Invalid(
                            m_pos, "string not ended by a comma or semicolon token (code " + std::to_string(end) + ")");
                    }
                    m_pos += 2;
                }
                t.kind = code == TOKEN_NAME ? TokenKind::Word : TokenKind::String;
                return t;
            }
            case TOKEN_INTEGER:
                if (left < 4) {
                    return Invalid(start, "truncated integer record");
                }
                t.kind = TokenKind::Integer;
                t.integer = Read32(data + m_pos);
                m_pos += 4;
                return t;
            case TOKEN_GUID:
                if (left < 16) {
                    return Invalid(start, "truncated GUID record");
                }
                t.kind = TokenKind::Guid;
                // The 16 bytes are passed on raw, not converted to text.
                t.text = m_data.substr(m_pos, 16);
                m_pos += 16;
                return t;
            case TOKEN_INTEGER_LIST:
            case TOKEN_FLOAT_LIST: {
                const bool integers = code == TOKEN_INTEGER_LIST;
                if (left < 4) {
                    return Invalid(start, std::string("truncated ") + (integers ? "integer" : "float") + " list");
                }
                const std::uint32_t count = Read32(data + m_pos);
                const std::size_t recordBytes = integers ? 4 : m_floatBytes;
                // Dividing keeps a large count from overflowing a multiplication. With 14 bytes
                // after the count and 4-byte records, 3 fit, so a count of 4 is refused.
                const std::size_t records = (left - 4) / recordBytes;
                if (count > records) {
                    return Invalid(
                        start, std::string("list of ") + std::to_string(count) + (integers ? " integers" : " floats") +
                                   " runs past the end of the data (" + std::to_string(records) + " records left)");
                }
                m_pos += 4;
                m_listKind = integers ? TokenKind::Integer : TokenKind::Float;
                m_listLeft = count;
                continue;  // an empty list gives no token
            }
            case TOKEN_OBRACE:
                t.kind = TokenKind::OpenBrace;
                return t;
            case TOKEN_CBRACE:
                t.kind = TokenKind::CloseBrace;
                return t;
            case TOKEN_COMMA:
                t.kind = TokenKind::Comma;
                return t;
            case TOKEN_SEMICOLON:
                t.kind = TokenKind::Semicolon;
                return t;
            default:
                break;
        }
        // Keywords come out as Word tokens, the same kind as names, so only their text tells them
        // apart.
        const char* keyword = Keyword(code);
        if (keyword == nullptr) {
            return Invalid(start, "unknown token code " + std::to_string(code));
        }
        t.kind = TokenKind::Word;
        t.text = keyword;
        return t;
    }
}

}  // namespace xfile
