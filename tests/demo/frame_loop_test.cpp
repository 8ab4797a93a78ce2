#include "demo/frame_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing.h"
#include "platform/win32/window_system.h"
#include "render/frame_rendering.h"
#include "tests/support/presentation_fixture.h"

namespace {

class FrameLoop : public PresentationFixture {
protected:
    void SetUp() override {
        PresentationFixture::SetUp();
        ASSERT_NE(scene, nullptr);
        SetUpRendering(p);
        log.clear();
    }

    std::size_t Count(const std::string& name) const {
        std::size_t n = 0;
        for (const DeviceCall& c : log) n += c.name == name ? 1 : 0;
        return n;
    }

    std::unique_ptr<Scene> scene = BuildScene(1);
};

TEST_F(FrameLoop, EscEndsTheLoopAfterTheFrameThatTakesTheQuitMessage) {
    // Frame 1 takes the key, frame 2 the character it makes (which posts the
    // quit message), frame 3 the quit message: frame 3 still runs whole.
    platform::testing::EnqueueMessage(p.window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(RunFrames(p, *scene), 3);
    EXPECT_EQ(Count("Present"), 3u);
    EXPECT_EQ(platform::win32::TakeQueuedText(p.window).size(), 12u);
    EXPECT_EQ(log.back().name, "Present");
}

TEST_F(FrameLoop, OtherCharactersAreHandledOnePerFrameAndChangeNothing) {
    for (wchar_t c : {L'a', L'b', L'c'}) platform::testing::EnqueueMessage(p.window, WM_CHAR, c, 0);
    platform::testing::EnqueueMessage(p.window, WM_CHAR, 27, 0);
    EXPECT_EQ(RunFrames(p, *scene), 5);  // three characters, Esc, the quit message
}

TEST_F(FrameLoop, ClosingTheWindowEndsTheLoopAfterTheQuitMessageIsTaken) {
    platform::testing::EnqueueMessage(p.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(RunFrames(p, *scene), 2);
    EXPECT_EQ(Count("Present"), 2u);
}

TEST_F(FrameLoop, EachFrameClearsBeforeAnySphereMoves) {
    std::vector<Float3> atClear;
    device.onClear = [&] { atClear.push_back(scene->spheres[0].pos); };
    const Float3 start = scene->spheres[0].pos;
    platform::testing::EnqueueMessage(p.window, WM_CHAR, 27, 0);
    ASSERT_EQ(RunFrames(p, *scene), 2);
    ASSERT_EQ(atClear.size(), 2u);
    EXPECT_EQ(atClear[0], start);
    EXPECT_NE(atClear[1], start);
    // The camera of frame 1 looks from EyeForFrame(1).
    EXPECT_EQ(log[0].name, "Clear");
    EXPECT_EQ(log[1].name, "BeginScene");
    EXPECT_EQ(log[2].name, "SetTransform");
    EXPECT_EQ(log[2].a, D3DTS_VIEW);
}

}  // namespace
