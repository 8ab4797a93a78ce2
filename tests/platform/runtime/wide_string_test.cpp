#include "platform/runtime/wide_string.h"

#include <gtest/gtest.h>

namespace {

TEST(WideString, RoundTripsTheProgramsTextsThroughUtf8) {
    // Each text as the program writes it (UTF-32 where wchar_t has 32 bits,
    // UTF-16 where it has 16) and as code points.
    struct Case {
        const wchar_t* wide;
        std::u32string codePoints;
    };
    const Case CASES[] = {
        {L"Optimaization = 2.00000 \uFF05", U"Optimaization = 2.00000 \uFF05"},
        {L"線形8分木衝突判定サンプルプログラム", U"線形8分木衝突判定サンプルプログラム"},
        {L"DirectXの初期化に失敗しました", U"DirectXの初期化に失敗しました"},
        {L"\U0001F600", U"\U0001F600"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(crt::ToUtf8(c.wide));
        EXPECT_EQ(crt::FromUtf8(crt::ToUtf8(c.wide)), c.codePoints);
    }
    EXPECT_EQ(crt::ToUtf8(L"\uFF05"), "\xEF\xBC\x85");
    EXPECT_EQ(crt::ToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(WideString, ReplacesWhatIsNotUnicode) {
    // A low surrogate with no high one before it, and a high one with no low
    // one after it.
    const wchar_t unpaired[] = {static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800), L'a'};
    EXPECT_EQ(crt::ToUtf8(unpaired, 3),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(crt::ToUtf8(unpaired, 2), "\xEF\xBF\xBD\xEF\xBF\xBD");
    if (sizeof(wchar_t) == 4) {
        // Beyond U+10FFFF, which only a 32-bit wchar_t can hold.
        const wchar_t beyond[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'};
        EXPECT_EQ(crt::ToUtf8(beyond, 3),
                  "\xEF\xBF\xBD\xEF\xBF\xBD"
                  "a");
    }
    EXPECT_EQ(crt::ToUtf8(nullptr), "");
    const std::u32string decoded = crt::FromUtf8(
        "\xC0\xAF"
        "b\xE2\x82");
    EXPECT_EQ(decoded, std::u32string(U"\uFFFD\uFFFDb\uFFFD\uFFFD"));
}

}  // namespace
