#pragma once

// Counts of the global operator new and delete calls of the test program that
// links allocation_counter.cpp, which replaces them.
extern long g_allocations;
extern long g_frees;
