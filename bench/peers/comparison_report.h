#pragma once

// The comparison's results as the docs show them: the Markdown page of
// tables and the data files behind the plot.

#include <string>
#include <vector>

#include "bench/peers/comparison_runner.h"
#include "bench/peers/comparison_statistics.h"

// The whole results page: how and where it was measured, then one section
// per table. longRun is LongDemoRun over longRunFrames frames; seconds is how
// long the run took.
std::string Markdown(const std::vector<WorkloadResult>& results, const CheckTotals& longRun, int longRunFrames,
                     double seconds);

// What a plot data file holds per workload and method.
enum class PlotValue {
    MedianMs,    // median milliseconds per frame
    Candidates,  // mean candidates per frame
};

// Rows of workloads, one tab-separated column per method, for gnuplot's
// clustered bars.
std::string PlotData(const std::vector<WorkloadResult>& results, PlotValue value);
