#pragma once

// Inflates the body of a compressed .x file ("tzip" or "bzip"). After the
// 16-byte header come a 4-byte size of the whole inflated file (the header
// included) and then blocks: a 2-byte inflated size, a 2-byte size of the
// rest of the block, the bytes "CK" and raw DEFLATE data. Each block is
// inflated with the output of the blocks before it as its dictionary (MSZIP's
// history), so a block is only read whole and in order. All sizes are
// little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xfile {

// `data` is what follows the header; its first byte lies at `offset` in the
// file. On success fills `body` with the inflated bytes that follow the
// header and returns true. On failure returns false with `body` empty, `at`
// the file offset of the record at fault and `reason` one line.
//
// The block headers are walked before anything is inflated, so that nothing
// is held for a file that would pass `maxFileBytes` inflated, says a size it
// does not hold, or is truncated: refused then are an inflated size above
// `maxFileBytes` or below the header's 16 bytes, a block that runs past the
// end of the data or lacks "CK", and blocks whose inflated sizes add up to
// more or less than the file's size says. `body` is then reserved once at
// that size, and a block whose data inflates to other than its own inflated
// size, or is not DEFLATE data, is refused without writing past it.
bool InflateMsZip(std::string_view data, std::uint32_t offset, std::size_t maxFileBytes, std::string& body,
                  std::uint32_t& at, std::string& reason);

}  // namespace xfile
