#pragma once

// The platform log's lines, taken from the log function for as long as the
// object lives; the default log function (stderr) is back afterwards.

#include <string>
#include <vector>

#include "platform/log/log.h"

class CapturedLog {
public:
    CapturedLog() {
        platform::SetLogFunction([this](const std::string& line) { lines.push_back(line); });
    }
    ~CapturedLog() { platform::SetLogFunction(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines;
};
