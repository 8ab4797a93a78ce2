#include "platform/runtime/wide_string.h"

#include <gtest/gtest.h>

namespace {

TEST(WideString, RoundTripsTheProgramsTextsThroughUtf8) {
    const wchar_t* kTexts[] = {L"Optimaization = 2.00000 \uFF05", L"線形8分木衝突判定サンプルプログラム",
                               L"DirectXの初期化に失敗しました", L"\U0001F600"};
    for (const wchar_t* text : kTexts) {
        const std::string utf8 = crt::ToUtf8(text);
        const std::u32string back = crt::FromUtf8(utf8);
        ASSERT_EQ(back.size(), std::wcslen(text));
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(static_cast<std::uint32_t>(back[i]), static_cast<std::uint32_t>(text[i]));
        }
    }
    EXPECT_EQ(crt::ToUtf8(L"\uFF05"), "\xEF\xBC\x85");
}

TEST(WideString, ReplacesWhatIsNotUnicode) {
    const wchar_t notScalar[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'};
    EXPECT_EQ(crt::ToUtf8(notScalar, 3), "\xEF\xBF\xBD\xEF\xBF\xBD" "a");
    EXPECT_EQ(crt::ToUtf8(nullptr), "");
    const std::u32string decoded = crt::FromUtf8("\xC0\xAF" "b\xE2\x82");
    EXPECT_EQ(decoded, std::u32string(U"\uFFFD\uFFFDb\uFFFD\uFFFD"));
}

}  // namespace
