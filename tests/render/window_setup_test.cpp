#include "render/window_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/support/presentation_fixture.h"

namespace {

using WindowSetup = PresentationFixture;

// Everything queued, taken one message per call.
std::vector<UINT> DrainQueue() {
    std::vector<UINT> messages;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) messages.push_back(msg.message);
    return messages;
}

TEST_F(WindowSetup, EscPostsTheQuitMessageAndOtherCharactersAreSwallowed) {
    EXPECT_EQ(MainWndProc(p.window, WM_CHAR, 'a', 0), 0);
    EXPECT_TRUE(DrainQueue().empty());
    EXPECT_EQ(MainWndProc(p.window, WM_CHAR, 0x10000 | 27, 0), 0);  // only the low 16 bits are the character
    EXPECT_EQ(DrainQueue(), std::vector<UINT>{WM_QUIT});
}

TEST_F(WindowSetup, ClosingTheWindowEndsInTheQuitMessage) {
    MainWndProc(p.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(DrainQueue(), std::vector<UINT>{WM_QUIT});
    EXPECT_EQ(GetDC(p.window), nullptr) << "the window is gone";
}

TEST_F(WindowSetup, ThePollTakesOneMessageAndKeepsTheLastWhenNoneCame) {
    platform::testing::EnqueueMessage(p.window, WM_CHAR, 'x', 0);
    platform::testing::EnqueueMessage(p.window, WM_CHAR, 'y', 0);
    PollOneMessage(p);
    EXPECT_EQ(p.lastMessage.wParam, WPARAM{'x'});
    PollOneMessage(p);
    EXPECT_EQ(p.lastMessage.wParam, WPARAM{'y'});
    PollOneMessage(p);
    EXPECT_EQ(p.lastMessage.wParam, WPARAM{'y'});
    EXPECT_FALSE(LastMessageIsQuit(p));
}

TEST_F(WindowSetup, TeardownReleasesInOrder) {
    ReleasePlatformObjects(p);
    const std::vector<std::string> ORDER = {"Release wall materials", "Release wall mesh", "Release ball materials",
                                            "Release ball mesh", "Release device"};
    ASSERT_EQ(log.size(), ORDER.size());
    for (std::size_t i = 0; i < ORDER.size(); ++i) EXPECT_EQ(log[i].name, ORDER[i]);
    EXPECT_EQ(p.textContext, nullptr);
}

class DeviceSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ResetWindowSystem();
        platform::testing::ResetGraphics();
        platform::testing::ShowMessageBoxes(false);
        ASSERT_TRUE(SetUpWindow(p, nullptr));
        platform::testing::SetDeviceFactory([this](HWND, const D3DPRESENT_PARAMETERS& params, DWORD flags) {
            seen = params;
            flagsSeen.push_back(flags);
            return static_cast<IDirect3DDevice9*>(&device);
        });
    }
    void TearDown() override {
        platform::testing::ResetGraphics();
        platform::testing::ResetWindowSystem();
    }
    CallLog log;
    RecordingDevice device{log};
    Presentation p;
    D3DPRESENT_PARAMETERS seen{};
    std::vector<DWORD> flagsSeen;
};

TEST_F(DeviceSetUp, AsksForAFullScreenDeviceWithHardwareVertexProcessing) {
    ASSERT_TRUE(SetUpDevice(p));
    EXPECT_EQ(p.device, &device);
    EXPECT_EQ(flagsSeen, std::vector<DWORD>{D3DCREATE_HARDWARE_VERTEXPROCESSING});
    EXPECT_EQ(seen.BackBufferWidth, 800u);
    EXPECT_EQ(seen.BackBufferHeight, 600u);
    EXPECT_EQ(seen.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(seen.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(seen.hDeviceWindow, p.window);
    EXPECT_EQ(seen.Windowed, FALSE);
    EXPECT_EQ(seen.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(seen.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(seen.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    p.direct3D->Release();
}

TEST_F(DeviceSetUp, FallsBackToSoftwareVertexProcessing) {
    platform::testing::FailCreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_TRUE(SetUpDevice(p));
    EXPECT_EQ(flagsSeen, std::vector<DWORD>{D3DCREATE_SOFTWARE_VERTEXPROCESSING});
    p.direct3D->Release();
}

TEST_F(DeviceSetUp, WhenBothAttemptsFailItSaysSoAndReleasesTheDirect3DObject) {
    platform::testing::FailCreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetUpDevice(p));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DirectXの初期化に失敗しました"), std::string::npos) << err;
    EXPECT_EQ(p.device, nullptr);
    EXPECT_EQ(p.direct3D, nullptr);
}

TEST_F(DeviceSetUp, NoDirect3DMeansNoMessage) {
    platform::testing::FailDirect3DCreate9(true);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetUpDevice(p));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
