#pragma once

// Replays in rounds: every runner once per round, one after the other, so that
// a passing load on the machine falls on all of them alike.

#include <functional>
#include <vector>

#include "bench/peers/timed_replay.h"

// Builds a fresh method and replays a recording through it.
using Runner = std::function<TimedReplay()>;

// Runs every runner once per round, rounds times. The times of all rounds are
// pooled (with each round's median, and the first and last tenth of each
// round's frames); the counts are those of the first round, since every round
// finds the same.
std::vector<TimedReplay> RunInRounds(const std::vector<Runner>& runners, int rounds);
