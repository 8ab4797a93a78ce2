// Linked into a Windows program whose standard output must be the same bytes
// as on Linux: before main, puts standard output in binary mode, so the C
// runtime writes "\n" as it is instead of as "\r\n".

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryStandardOutput {
    BinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }
};

const BinaryStandardOutput g_binaryStandardOutput;

}  // namespace
