/*
 * Turns numbers, the processor's name and the clock into report text and writes the result out,
 * through free functions that share no state and need no order of calls.
 */
#include "bench/peers/report_text.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace bench {

std::string Fixed(double v, int digits) {
    char text[64];
    // snprintf stops at the buffer's end, so a longer number is cut to 63 characters.
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string Count(double v) {
    const auto n = static_cast<long long>(std::llround(v));
    const std::string digits = std::to_string(n);
    std::string out;
    const int len = static_cast<int>(digits.size());
    for (int i = 0; i < len; ++i) {
        out += digits[static_cast<std::size_t>(i)];
        const int left = len - 1 - i;
        // left is how many digits are still to come: 1234567 gets a space after 1 (left 6) and
        // after 4 (left 3), none after the 7.
        if (left > 0 && left % 3 == 0) out += "\u2009";
    }
    return out;
}

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            // Returning at the first match leaves the entries of further processors unread; + 2
            // steps over the colon and the space after it.
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace bench
