/*
 * Checks the layer's C runtime functions against known results. Two generators with one seed must
 * agree draw by draw, and reseeding the process-wide one must restart it. Both formatting tests go
 * through `Format`, which packs its variable arguments into the va_list that vswprintf_s takes.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

TEST(Rand15, StaysWithinFifteenBitsAndRepeatsForASeed) {
    crt::Rand15 a(12345);
    crt::Rand15 b(12345);
    int lowest = crt::RAND_MAX_VALUE;
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = a.Next();
        ASSERT_EQ(v, b.Next());
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // Hitting both ends depends on the seed: of 32768 values, about one in twenty is expected to
    // be missed in 100000 draws.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, crt::RAND_MAX_VALUE);
}

TEST(Rand15, FollowsThePortableSequence) {
    // The C standard's example generator, seeded with 1.
    crt::Rand15 g(1);
    EXPECT_EQ(g.Next(), 16838);
    EXPECT_EQ(g.Next(), 5758);
    EXPECT_EQ(g.Next(), 10113);
}

TEST(Rand15, ProcessGeneratorIsReseeded) {
    crt::srand(7);
    const int first = crt::rand();
    crt::srand(7);
    EXPECT_EQ(crt::rand(), first);
}

TEST(Time64, AgreesWithItsOutArgument) {
    std::int64_t stored = 0;
    const std::int64_t now = _time64(&stored);
    EXPECT_EQ(now, stored);
    EXPECT_GT(now, 1600000000);  // after 2020
}

int Format(wchar_t* buffer, std::size_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(VswprintfS, FormatsWideTextWithLiteralNonAsciiCharacters) {
    wchar_t buffer[64];
    const int n = Format(buffer, 64, L"Optimaization = %2.5f \uFF05", 2.0);
    EXPECT_EQ(std::wstring(buffer), L"Optimaization = 2.00000 \uFF05");
    // 16 characters up to the space after the equals sign, 7 for 2.00000, a space and U+FF05.
    EXPECT_EQ(n, 25);
}

TEST(VswprintfS, TooSmallABufferGivesAnEmptyStringAndMinusOne) {
    wchar_t buffer[8];
    // 13 characters and the terminator do not fit in 8.
    EXPECT_EQ(Format(buffer, 8, L"Counter = %d", 123), -1);
    EXPECT_EQ(buffer[0], L'\0');
}

}  // namespace
