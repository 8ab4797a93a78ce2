// The clock and the wide-string formatter of the Windows C runtime, on the
// standard library. On Windows the runtime's own are used.

#include "platform/runtime/runtime.h"

#include <ctime>
#include <cwchar>

std::int64_t _time64(std::int64_t* t) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    if (t != nullptr) {
        *t = now;
    }
    return now;
}

int vswprintf_s(wchar_t* buffer, std::size_t sizeInWords, const wchar_t* format, std::va_list args) {
    if (buffer == nullptr || sizeInWords == 0) {
        return -1;
    }
    if (format == nullptr) {
        buffer[0] = L'\0';
        return -1;
    }
    const int written = std::vswprintf(buffer, sizeInWords, format, args);
    if (written < 0) {
        buffer[0] = L'\0';
        return -1;
    }
    return written;
}
