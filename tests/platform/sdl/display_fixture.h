#pragma once

// The program's window and its device on a real X display (Xvfb in
// the test runs), with helpers to look at the screen the way a person would:
// a screenshot, the X server's view of the window, keys typed into it.

#include "platform/d3d9.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

// Calls that reached the fixture's window procedure, in order.
struct ProcCall {
    UINT message;
    WPARAM wParam;
};

// An RGB screenshot of the whole screen.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates `device` on the window (the program's way: hardware vertex
    // processing).
    void MakeDevice(D3DPRESENT_PARAMETERS params);

    // The program's present parameters, with a chosen interval.
    D3DPRESENT_PARAMETERS ProgramParameters(UINT interval = D3DPRESENT_INTERVAL_DEFAULT) const;

    // Polls, translates and dispatches until `done` holds or 10 s have
    // passed; false on time-out.
    template <typename Done>
    bool PumpUntil(Done done);

    // One poll as the program's frame does it; true when a message was taken.
    // Sets quitTaken when the message is WM_QUIT.
    bool PollOnce();

    bool Saw(UINT message, WPARAM wParam) const;

    // The X window id of the fixture's window.
    unsigned long XWindow() const;

    // Runs a shell command; its standard output.
    static std::string Run(const std::string& command);

    // Takes a screenshot with ImageMagick's import, keeping a PNG copy at
    // `png` for a person to look at.
    static Screenshot TakeScreenshot(const std::string& png);

    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool quitTaken = false;
};

// What the fixture's window procedure has received since SetUp.
std::vector<ProcCall>& ProcCalls();

template <typename Done>
bool DisplayTest::PumpUntil(Done done) {
    for (int i = 0; i < 1000; ++i) {
        while (PollOnce()) {}
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace platform::testing
