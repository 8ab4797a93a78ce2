#pragma once

#include <cstddef>

// Counts of the global operator new and delete calls of the test program that
// links allocation_counter.cpp, which replaces them, and the bytes they hold:
// now, and at most since the last time a test set g_peakBytes to g_bytesInUse.
extern long g_allocations;
extern long g_frees;
extern std::size_t g_bytesInUse;
extern std::size_t g_peakBytes;
