// The process entry of a program written against the Win32 layer: gives its
// windows the SDL back end, hands control to its wWinMain and makes its
// result the exit status.

#include "platform/sdl/sdl_window.h"
#include "platform/win32.h"

namespace {

// Stands for the module the instance handle names; only its address is used.
char g_module;

wchar_t g_emptyCommandLine[1] = {L'\0'};

}  // namespace

int main() {
    platform::sdl::InstallWindowFactory();
    const auto instance = reinterpret_cast<HINSTANCE>(&g_module);
    return wWinMain(instance, nullptr, g_emptyCommandLine, SW_SHOWDEFAULT);
}
