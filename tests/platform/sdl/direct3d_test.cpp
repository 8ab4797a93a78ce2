/*
 * Drives IDirect3D9::CreateDevice on a headless window and checks its argument checks, its
 * completed parameters, its forced failures and its effect on the rounding mode. A test that calls
 * UseDouble puts a factory in place of the layer's device creation; that factory records its
 * arguments and hands back the fixture's RecordingDevice, so `factoryCalls` tells whether a call
 * got that far. Without UseDouble, creation meets a window that has no display. SetUp and TearDown
 * both reset the layer's global state, so that a factory or a forced failure does not reach the
 * next test.
 */
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

namespace {

LRESULT CALLBACK DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The program's present parameters: full screen, 800 x 600, depth and
// stencil, default interval.
D3DPRESENT_PARAMETERS ProgramParameters(HWND hwnd) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 800;
    p.BackBufferHeight = 600;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    // TheFactoryGetsTheCompletedParameters expects this 0 to have become 1 both in the factory's
    // copy and in the caller's struct.
    p.BackBufferCount = 0;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = hwnd;
    p.Windowed = FALSE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return p;
}

// A headless window, a Direct3D object and a device double behind the
// factory seam.
class CreateDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come first, since the class and the window made below belong to the state
        // they clear.
        platform::testing::ResetWindowSystem();
        platform::testing::ResetGraphics();
        WNDCLASSEXW wc{};
        wc.cbSize = WNDCLASSEXW_SIZE_32BIT;
        wc.lpfnWndProc = DefaultProc;
        wc.lpszClassName = L"device test";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        hwnd = CreateWindowExW(0, L"device test", L"device test", WS_CAPTION, CW_USEDEFAULT, 0, 646, 509, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        d3d->Release();
        platform::testing::ResetGraphics();
        platform::testing::ResetWindowSystem();
    }

    // The factory keeps a pointer to this fixture, so it must not outlive it; TearDown's
    // ResetGraphics puts the layer's own device creation back.
    void UseDouble() {
        platform::testing::SetDeviceFactory(
            [this](HWND window, const D3DPRESENT_PARAMETERS& params, DWORD flags) -> IDirect3DDevice9* {
                factoryWindow = window;
                factoryParams = params;
                factoryFlags = flags;
                ++factoryCalls;
                // The address of a member: tests compare it with what CreateDevice gave out and do
                // not release it.
                return &recording;
            });
    }

    HRESULT Create(DWORD flags, D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device) {
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, flags, &params, device);
    }

    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    CallLog deviceCalls;
    RecordingDevice recording{deviceCalls};
    HWND factoryWindow = nullptr;
    D3DPRESENT_PARAMETERS factoryParams{};
    DWORD factoryFlags = 0;
    int factoryCalls = 0;
};

TEST_F(CreateDeviceTest, Direct3DCreate9NeedsTheSdkVersionAndCanBeMadeToFail) {
    // One less than Direct3D 9's SDK version of 32.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    platform::testing::FailDirect3DCreate9(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    platform::testing::FailDirect3DCreate9(false);
    IDirect3D9* second = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(second, nullptr);
    // The count starts at 1 for the new object although the fixture holds one of its own: 2 after
    // AddRef, then 1, then 0.
    EXPECT_EQ(second->AddRef(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(CreateDeviceTest, TheFactoryGetsTheCompletedParameters) {
    UseDouble();
    D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(Create(D3DCREATE_HARDWARE_VERTEXPROCESSING, params, &device), D3D_OK);
    EXPECT_EQ(device, &recording);
    EXPECT_EQ(factoryWindow, hwnd);
    EXPECT_EQ(factoryFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(factoryParams.BackBufferWidth, 800u);
    EXPECT_EQ(factoryParams.BackBufferCount, 1u) << "0 means one back buffer";
    EXPECT_EQ(params.BackBufferCount, 1u) << "written back, as Direct3D does";
}

TEST_F(CreateDeviceTest, ForcedHardwareFailureLeavesTheSoftwareFallBack) {
    UseDouble();
    // The argument is a mask of creation flags to refuse: hardware fails here while the software
    // call below goes through to the factory.
    platform::testing::FailCreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING);
    D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
    // Starts as non-null so that the null expected below proves that a failed call clears the
    // output.
    IDirect3DDevice9* device = &recording;
    EXPECT_EQ(Create(D3DCREATE_HARDWARE_VERTEXPROCESSING, params, &device), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, params, &device), D3D_OK);
    EXPECT_EQ(device, &recording);

    platform::testing::FailCreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, params, &device), D3DERR_NOTAVAILABLE);
    // Three creations but one factory call: the forced failures are returned without reaching it.
    EXPECT_EQ(factoryCalls, 1);
}

TEST_F(CreateDeviceTest, RefusesInvalidCallsBeforeMakingAnything) {
    UseDouble();
    struct Case {
        const char* name;
        // Changes a valid set of arguments in place; a plain function pointer is enough, as the
        // lambdas capture nothing.
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD&);
    };
    const Case CASES[] = {
        {"no vertex processing", [](D3DPRESENT_PARAMETERS&, DWORD& f) { f = 0; }},
        {"two vertex processings",
         [](D3DPRESENT_PARAMETERS&, DWORD& f) {
             f = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
         }},
        {"multisampling", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.MultiSampleType = D3DMULTISAMPLE_TYPE(4); }},
        {"depth format as back buffer", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_D16; }},
        {"colour format as depth",
         [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }},
        {"unknown format full screen", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_UNKNOWN; }},
        {"zero size full screen", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferWidth = 0; }},
        {"refresh rate when windowed",
         [](D3DPRESENT_PARAMETERS& p, DWORD&) {
             // The base parameters are full screen, so this case must also switch to windowed for
             // the refresh rate to be invalid.
             p.Windowed = TRUE;
             p.FullScreen_RefreshRateInHz = 60;
         }},
        {"interval two", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.PresentationInterval = 2; }},
        {"four back buffers", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferCount = 4; }},
        {"swap effect zero", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.SwapEffect = D3DSWAPEFFECT(0); }},
        {"no window", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.hDeviceWindow = reinterpret_cast<HWND>(8); }},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's change does not spoil the next.
        D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
        DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        c.change(params, flags);
        IDirect3DDevice9* device = &recording;
        EXPECT_EQ(Create(flags, params, &device), D3DERR_INVALIDCALL);
        EXPECT_EQ(device, nullptr);
    }
    // With valid parameters, what is left to refuse is the arguments themselves: an adapter other
    // than 0, no parameters, no output.
    D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(CreateDeviceTest, AWindowWithoutDisplayGetsNoDeviceOfTheLayer) {
    D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
    IDirect3DDevice9* device = &recording;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Create(D3DCREATE_HARDWARE_VERTEXPROCESSING, params, &device), D3DERR_NOTAVAILABLE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(device, nullptr);
    // No log is captured in this test, so the report ends up on stderr, with a line break after
    // it.
    EXPECT_EQ(err, "CreateDevice: the window has no display to draw on\n");
}

TEST_F(CreateDeviceTest, SetsRoundToNearestUnlessAskedToPreserveTheFpu) {
    UseDouble();
    struct Case {
        const char* name;
        DWORD flags;
        int rounding;
    };
    const Case CASES[] = {
        {"default", D3DCREATE_HARDWARE_VERTEXPROCESSING, FE_TONEAREST},
        {"FPU preserved", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, FE_UPWARD},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Upward is not the default mode, so a change to nearest shows: the default case must end
        // at FE_TONEAREST, the preserving one must still be at FE_UPWARD.
        std::fesetround(FE_UPWARD);
        D3DPRESENT_PARAMETERS params = ProgramParameters(hwnd);
        IDirect3DDevice9* device = nullptr;
        const HRESULT hr = Create(c.flags, params, &device);
        // Read and then put back before the checks, as the mode belongs to the thread and would
        // stay for later tests.
        const int rounding = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(hr, D3D_OK);
        EXPECT_EQ(rounding, c.rounding);
    }
}

}  // namespace
