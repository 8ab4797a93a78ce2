// Linked into the Windows demo, a GUI-subsystem program: Windows starts it
// without a console of its own, so no console window opens beside the full
// screen, and without a standard error unless the caller passed one. Before
// wWinMain, when standard error goes nowhere, this attaches the process to
// its parent's console, when the parent has one, and reopens stderr there:
// a start-up failure line then reaches the terminal the demo was started
// from. Started from Explorer or a shortcut there is no console to attach
// to, and the line goes nowhere, as from any Windows program. A standard
// error the caller redirected to a file or a pipe is kept as it is.

#include <windows.h>

#include <cstdio>

namespace {

bool HasStandardError() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// ERROR_ACCESS_DENIED says the process has a console already: Wine, for one,
// gives a GUI program the console of a parent that has one.
bool HasConsole() { return AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED; }

struct ParentConsole {
    ParentConsole() {
        if (!HasStandardError() && HasConsole()) {
            if (std::freopen("CONOUT$", "w", stderr) != nullptr) {
                std::setvbuf(stderr, nullptr, _IONBF, 0);
            }
        }
    }
};

const ParentConsole g_parentConsole;

}  // namespace
