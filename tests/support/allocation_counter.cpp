// Replaces the global allocation functions to count heap blocks and bytes.
// Kept in its own file so that the compiler does not inline the pairing of
// new and free into the tests and mistake it for a mismatch.
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

long g_allocations = 0;
long g_frees = 0;
std::size_t g_bytesInUse = 0;
std::size_t g_peakBytes = 0;

namespace {

// Each block carries its size in front, so that a free knows what it gives back.
constexpr std::size_t HEADER = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++g_allocations;
    *reinterpret_cast<std::size_t*>(block) = size;
    g_bytesInUse += size;
    g_peakBytes = g_bytesInUse > g_peakBytes ? g_bytesInUse : g_peakBytes;
    return block + HEADER;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    ++g_frees;
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    g_bytesInUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
