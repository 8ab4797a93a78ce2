// Replaces the global allocation functions to count heap blocks. Kept in its
// own file so that the compiler does not inline the pairing of new and free
// into the tests and mistake it for a mismatch.
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

long g_allocations = 0;
long g_frees = 0;

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    if (p != nullptr) {
        ++g_frees;
    }
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
