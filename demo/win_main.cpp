// The program entry: start-up in a fixed order, the frame loop, and the
// teardown in the reverse order of what each piece needs.
//
// A start-up failure ends the program with status 1 and one line on stderr
// saying what failed (after the message box, where there is one); Esc or
// closing the window ends it with status 0.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "demo/frame_loop.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/wide_string.h"
#include "platform/win32.h"
#include "render/frame_rendering.h"
#include "render/presentation.h"
#include "render/window_setup.h"
#include "simulation/scene.h"

namespace {

constexpr wchar_t SPACE_FAILURE_TEXT[] = L"線形8分木空間の初期化に失敗しました。";
constexpr int STARTUP_FAILED = 1;

int StartupFailed(const std::string& what) {
    std::fprintf(stderr, "linear-octree-demo: %s\n", what.c_str());
    return STARTUP_FAILED;
}

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string("the current directory") : cwd.string();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    crt::srand(static_cast<std::uint32_t>(static_cast<std::uint64_t>(_time64(nullptr)) & 0xFFFFFFFFu));

    Presentation p;
    if (!SetUpWindow(p, instance)) {
        return StartupFailed("the window could not be created");
    }
    if (!SetUpDevice(p)) {
        return StartupFailed("the Direct3D device could not be created");
    }
    const wchar_t* failedMesh = nullptr;
    if (!LoadMeshes(p, &failedMesh)) {
        return StartupFailed("\"" + crt::ToUtf8(failedMesh) + "\" could not be loaded from " + CurrentDirectory());
    }

    auto scene = std::make_unique<Scene>();
    BuildSpheres(*scene);
    if (!SetUpSpace(*scene)) {
        MessageBoxW(nullptr, SPACE_FAILURE_TEXT, nullptr, MB_OK);
        return StartupFailed("the octree could not be set up");
    }

    SetUpRendering(p);
    ShowMainWindow(p);
    scene->pairs.clear();
    TakeTextContext(p);

    RunFrames(p, *scene);

    ReleasePlatformObjects(p);
    SpherePairList().swap(scene->pairs);  // the pair list's storage goes first,
    scene.reset();                        // then the space manager, then the handles from the last
    return 0;
}
