#include "platform/log/log.h"

#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlatformLog, ByDefaultEachLineGoesToStderrWithItsNewline) {
    ::testing::internal::CaptureStderr();
    platform::Log("CreateDevice: no OpenGL context: BadMatch");
    platform::Log("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateDevice: no OpenGL context: BadMatch\n\n");
}

TEST(PlatformLog, AnInstalledFunctionTakesEveryLineUntilTheDefaultIsBack) {
    std::vector<std::string> taken;
    ::testing::internal::CaptureStderr();
    {
        CapturedLog log;
        platform::Log("first");
        platform::Log("second");
        taken = log.lines;
    }
    platform::Log("third");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "third\n") << "nothing of the captured lines";
    const std::vector<std::string> expected = {"first", "second"};
    EXPECT_EQ(taken, expected);
}

TEST(PlatformLog, AFunctionMayRestoreTheDefaultWhileItRuns) {
    std::vector<std::string> taken;
    platform::SetLogFunction([&taken](const std::string& line) {
        taken.push_back(line);
        platform::SetLogFunction(nullptr);
    });
    ::testing::internal::CaptureStderr();
    platform::Log("once");
    platform::Log("then stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "then stderr\n");
    EXPECT_EQ(taken, std::vector<std::string>{"once"});
}

}  // namespace
