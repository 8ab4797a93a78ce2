// The whole program in-process: wWinMain on headless windows with a recording
// device, run from a folder that holds the meshes under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "tests/support/recording_device.h"

namespace fs = std::filesystem;

namespace {

class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("entry_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        fs::current_path(folder);
        platform::testing::ResetWindowSystem();
        platform::testing::ResetGraphics();
        platform::testing::ShowMessageBoxes(false);
        platform::testing::SetDeviceFactory([this](HWND w, const D3DPRESENT_PARAMETERS&, DWORD) {
            window = w;
            // The user presses Esc as soon as the window is there.
            platform::testing::EnqueueMessage(w, WM_KEYDOWN, VK_ESCAPE, 0);
            return static_cast<IDirect3DDevice9*>(&device);
        });
    }
    void TearDown() override {
        platform::testing::ResetGraphics();
        platform::testing::ResetWindowSystem();
        fs::current_path(home);
        fs::remove_all(folder);
    }

    void Provide(const char* mesh) { fs::copy_file(fs::path(MESH_DIR) / mesh, folder / mesh); }
    void Write(const char* name, const std::string& text) { std::ofstream(folder / name) << text; }

    // Runs the program; returns its exit status and keeps what it wrote to stderr.
    int Run() {
        ::testing::internal::CaptureStderr();
        const int status =
            wWinMain(reinterpret_cast<HINSTANCE>(std::intptr_t{1}), nullptr, const_cast<LPWSTR>(L""), SW_SHOWDEFAULT);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    bool WasEverShown() { return window != nullptr && ShowWindow(window, SW_HIDE) != 0; }

    fs::path home, folder;
    CallLog log;
    RecordingDevice device{log};
    HWND window = nullptr;
    std::string err;
};

TEST_F(Entry, EscEndsARunWithStatusZeroAndEverythingReleased) {
    Provide("Wall.x");
    Provide("Ball.x");
    EXPECT_EQ(Run(), 0) << err;
    EXPECT_EQ(err, "");
    std::size_t presents = 0;
    for (const DeviceCall& c : log) presents += c.name == "Present" ? 1 : 0;
    EXPECT_EQ(presents, 3u) << "key, character, quit message: three frames";
    EXPECT_EQ(device.refs, 0u) << "the meshes and the program let go of the device";
}

TEST_F(Entry, AStartUpFailureSaysWhatFailedAndExitsNonZero) {
    struct Case {
        const char* name;
        bool wall, ball;
        const char* malformed;  // written as Wall.x instead of the real one
        std::string expected;
    };
    const Case CASES[] = {
        {"Wall.x missing", false, true, nullptr, "\"Wall.x\" could not be loaded from "},
        {"Ball.x missing", true, false, nullptr, "\"Ball.x\" could not be loaded from "},
        {"malformed Wall.x", false, true, "xof 0303txt 0032\nMesh {\n 3;\n 0; 0; 0;;\n",
         "\"Wall.x\" could not be loaded from "},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "Wall.x");
        fs::remove(folder / "Ball.x");
        if (c.wall) Provide("Wall.x");
        if (c.ball) Provide("Ball.x");
        if (c.malformed) Write("Wall.x", c.malformed);
        log.clear();
        device.refs = 1;
        platform::testing::ResetWindowSystem();

        EXPECT_NE(Run(), 0);
        EXPECT_NE(err.find("linear-octree-demo: " + c.expected + folder.string()), std::string::npos) << err;
        if (c.malformed) {
            EXPECT_NE(err.find("Wall.x:"), std::string::npos) << "the reader's reason, with the line: " << err;
        }
        EXPECT_FALSE(WasEverShown());
        EXPECT_EQ(device.refs, 0u) << "the device is released";
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().name, "Release device");
    }
}

TEST_F(Entry, ADeviceThatCannotBeCreatedIsReported) {
    Provide("Wall.x");
    Provide("Ball.x");
    platform::testing::FailCreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_NE(Run(), 0);
    EXPECT_NE(err.find("DirectXの初期化に失敗しました"), std::string::npos) << err;
    EXPECT_NE(err.find("linear-octree-demo: the Direct3D device could not be created"), std::string::npos) << err;
}

}  // namespace
