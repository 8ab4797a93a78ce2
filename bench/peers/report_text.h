#pragma once

// The pieces of text that the benchmarks' Markdown reports share: numbers as
// the docs write them, the machine and time a run is stamped with, and the
// writing of a report to its file.

#include <string>

namespace bench {

// v with the given number of decimals.
std::string Fixed(double v, int digits);

// v rounded to a whole number, thousands separated by a thin space.
std::string Count(double v);

// The processor's model name from /proc/cpuinfo, or "unknown processor".
std::string CpuName();

// The time now, as "2026-12-25 09:30 UTC".
std::string UtcNow();

// Writes text to the file at path, replacing it; false when that fails.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace bench
