#pragma once

// The one way the platform layer reports what went wrong beyond its return
// values: a failed window or device creation, a mesh that could not be read,
// a missing font, a message box's text. Each report is one line; the default
// writes it to stderr, where the program's user and the end-to-end tests read
// it, and a test can take the lines instead.

#include <functional>
#include <string>

namespace platform {

// Receives one line of diagnostics, without its newline.
using LogFunction = std::function<void(const std::string& line)>;

// Sends every later line to log; an empty function restores the default,
// which writes the line and a newline to stderr and flushes it.
void SetLogFunction(LogFunction log);

// Hands one line to the current log function.
void Log(const std::string& line);

}  // namespace platform
