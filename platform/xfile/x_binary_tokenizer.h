#pragma once

// Splits the body of a binary .x file (what follows its 16-byte header) into
// the tokens the text form's tokenizer gives, so that one parser reads both:
// NAME becomes a Word, the braces, comma and semicolon their own kinds,
// STRING a String (its terminator taken with it), GUID a Guid, every value
// of an INTEGER, INTEGER_LIST or FLOAT_LIST an Integer or Float token of its
// own (so a count and its data may come from different lists), and the
// keywords of template declarations (TEMPLATE, the other punctuation, the
// type names) Words spelled as in the text form. Nothing separates values
// in this form. A STRING's terminator is a 2-byte token, as exporters write
// it (test_cube_binary.x, walked so, ends at its last byte), not the 4 bytes
// one page of the format's description gives.
//
// Refused, as an Invalid token at the offset of the record: a token code the
// format does not have, a record that runs past the end of the data (a list
// whose count is larger than the records that remain included), an empty
// NAME and a STRING without a COMMA or SEMICOLON terminator.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xfile/x_token.h"

namespace xfile {

class XBinaryTokenizer {
public:
    // `data` must outlive the tokenizer and its tokens; its first byte lies
    // at `offset` in the file. `floatBytes` is 4 (header "0032") or 8 ("0064").
    XBinaryTokenizer(std::string_view data, std::uint32_t offset, int floatBytes);

    // The next token, not consumed.
    const Token& Peek() const { return m_next; }

    // Consumes and returns the next token. At the end of the data End comes
    // back for ever, and after an Invalid token the same Invalid token.
    Token Next();

    // Half the bytes from the peeked token to the end of the data. A value
    // takes at least four bytes here where the text form needs two ("0;"),
    // and no other token is shorter than twice its text, so this bounds what
    // is still to come in the units the text tokenizer's Remaining() uses.
    std::size_t Remaining() const { return (m_data.size() - m_nextStart) / 2; }

private:
    Token Scan();
    Token ListValue();
    Token Invalid(std::size_t at, std::string reason);
    std::uint32_t Offset(std::size_t at) const { return static_cast<std::uint32_t>(m_offset + at); }

    std::string_view m_data;
    std::size_t m_offset;
    std::size_t m_floatBytes;
    std::size_t m_pos = 0;
    std::size_t m_nextStart = 0;
    // The list being walked: its kind (Integer or Float) and the values left.
    TokenKind m_listKind = TokenKind::Integer;
    std::uint32_t m_listLeft = 0;
    std::string m_reason;  // an Invalid token's text
    Token m_next;
};

}  // namespace xfile
