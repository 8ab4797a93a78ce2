#pragma once

// The time that filing plus the collision pass took in each of the last
// TIMED_FRAME_COUNT simulated frames, all on one engine, and their median: the
// figure that the demo's engine line and octree-sim print. A plain record that
// takes the figures it is given; the caller reads the clock.

#include <array>
#include <cstdint>

#include "simulation/collision_engine.h"

constexpr int TIMED_FRAME_COUNT = 60;

class FrameTimes {
public:
    // Forgets every figure; the next ones are engine's.
    void Restart(CollisionEngine engine);

    // Adds one frame's time in nanoseconds (negative figures count as 0).
    // Once TIMED_FRAME_COUNT are held, the oldest goes.
    void Add(std::int64_t nanoseconds);

    // The engine that ran the frames held.
    CollisionEngine Engine() const { return m_engine; }

    // How many figures are held, 0 to TIMED_FRAME_COUNT.
    int Count() const { return m_count; }

    // The median of the figures held, in nanoseconds: for an even count the
    // upper of the two middle figures. 0 when none is held.
    std::int64_t MedianNanoseconds() const;

private:
    std::array<std::int64_t, TIMED_FRAME_COUNT> m_figures{};
    int m_count = 0;
    int m_next = 0;  // where the next figure goes
    CollisionEngine m_engine = CollisionEngine::REFERENCE;
};
