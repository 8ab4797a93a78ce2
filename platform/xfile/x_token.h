#pragma once

// The tokens of a .x file as the parser sees them, whichever form the file
// has: the text form's tokenizer and the binary form's both produce these.

#include <cstdint>
#include <string_view>

namespace xfile {

// Integer and Float come only from the binary form, whose numbers are
// records; in the text form every number is a Word.
enum class TokenKind { End, Invalid, OpenBrace, CloseBrace, Semicolon, Comma, String, Guid, Word, Integer, Float };

struct Token {
    TokenKind kind = TokenKind::End;
    // A word or name as written; a string or GUID without its delimiters;
    // for Invalid, the reason. Views into the tokenised data (or, for a
    // reason, into the tokenizer), valid as long as the tokenizer.
    std::string_view text;
    // Where the token starts: in the text form its line, counted from 1; in
    // the binary form its byte offset from the start of the file, header
    // included. For End, the last line or the size of the file.
    std::uint32_t position = 0;
    std::uint32_t integer = 0;  // an Integer's value
    double real = 0.0;          // a Float's value, as the file's float size holds it
};

}  // namespace xfile
