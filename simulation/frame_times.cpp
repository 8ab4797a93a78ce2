#include "simulation/frame_times.h"

#include <algorithm>

void FrameTimes::Restart(CollisionEngine engine) {
    m_engine = engine;
    m_count = 0;
    m_next = 0;
}

void FrameTimes::Add(std::int64_t nanoseconds) {
    m_figures[static_cast<std::size_t>(m_next)] = nanoseconds > 0 ? nanoseconds : 0;
    m_next = (m_next + 1) % TIMED_FRAME_COUNT;
    m_count = std::min(m_count + 1, TIMED_FRAME_COUNT);
}

std::int64_t FrameTimes::MedianNanoseconds() const {
    if (m_count == 0) {
        return 0;
    }
    // Until the ring is full the figures are entries 0 to count - 1.
    std::array<std::int64_t, TIMED_FRAME_COUNT> sorted = m_figures;
    const auto begin = sorted.begin();
    const auto middle = begin + m_count / 2;
    std::nth_element(begin, middle, begin + m_count);
    return *middle;
}
