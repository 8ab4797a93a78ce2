#pragma once

// The C runtime pieces the program relies on, with the behaviour of the
// runtime it was written for: a 15-bit random generator, a 64-bit clock and a
// bounded wide-string formatter. The generator lives in namespace crt so that
// it never clashes with the C library's own rand and srand, whose range on
// Linux is not 0 to 32767.
//
// On Windows the clock and the formatter are the C runtime's own; the
// generator stays this one there too, in place of the runtime's rand, so a
// seed gives the same scene, the same run and the same octree-sim output on
// both systems.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <stdio.h>
#include <time.h>
#include <wchar.h>
#endif

namespace crt {

// Largest value rand() returns.
constexpr int RAND_MAX_VALUE = 32767;

// A linear congruential generator with 15-bit results: the portable one of
// the C standard's example. The same seed gives the same sequence on every
// platform, unlike the C library's rand.
class Rand15 {
public:
    explicit Rand15(std::uint32_t seed = 1) : m_state(seed) {}

    void Seed(std::uint32_t seed) { m_state = seed; }

    // Next value, 0 to 32767.
    int Next() {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state / 65536u) % 32768u);
    }

private:
    std::uint32_t m_state;
};

// The process-wide generator behind srand and rand; seeded with 1 until
// srand is called, as the C runtime does.
void srand(std::uint32_t seed);
int rand();

}  // namespace crt

#ifndef _WIN32

// Seconds since 1970-01-01 UTC; also stored through t when t is not null.
std::int64_t _time64(std::int64_t* t);

// Formats into buffer, which holds sizeInWords wide characters including the
// terminating null. Returns the number of characters written, not counting the
// null. When the text does not fit, or an argument is invalid, the buffer holds
// an empty string (when it has room for one) and the result is -1.
int vswprintf_s(wchar_t* buffer, std::size_t sizeInWords, const wchar_t* format, std::va_list args);

#endif  // _WIN32
