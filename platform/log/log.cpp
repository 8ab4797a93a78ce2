#include "platform/log/log.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

void WriteToStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Never destroyed: the back end may report while static objects are being
// destroyed at exit.
LogFunction& Current() {
    static auto* current = new LogFunction(&WriteToStderr);
    return *current;
}

}  // namespace

void SetLogFunction(LogFunction log) { Current() = log ? std::move(log) : LogFunction(&WriteToStderr); }

void Log(const std::string& line) {
    // Copied: the function may replace itself.
    const LogFunction log = Current();
    log(line);
}

}  // namespace platform
