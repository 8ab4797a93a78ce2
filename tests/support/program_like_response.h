#pragma once

// How the program's window procedure answers, for test procedures that
// record what they are given and then answer the same way: Esc and
// WM_DESTROY post the quit message, other characters are swallowed,
// everything else goes to the default handling.

#include "platform/win32.h"

namespace platform::testing {

inline LRESULT RespondLikeTheProgram(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_CHAR:
            if ((wParam & 0xFFFF) == 27) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace platform::testing
