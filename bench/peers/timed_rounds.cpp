#include "bench/peers/timed_rounds.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "bench/peers/comparison_statistics.h"

std::vector<TimedReplay> RunInRounds(const std::vector<Runner>& runners, int rounds) {
    std::vector<TimedReplay> pooled(runners.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < runners.size(); ++i) {
            TimedReplay t = runners[i]();
            pooled[i].roundMedians.push_back(Median(t.ms));
            const std::size_t tenth = std::max<std::size_t>(1, t.ms.size() / 10);
            pooled[i].early.insert(pooled[i].early.end(), t.ms.begin(), t.ms.begin() + tenth);
            pooled[i].late.insert(pooled[i].late.end(), t.ms.end() - tenth, t.ms.end());
            pooled[i].ms.insert(pooled[i].ms.end(), t.ms.begin(), t.ms.end());
            if (r == 0) pooled[i].counts = std::move(t.counts);
        }
    }
    return pooled;
}
