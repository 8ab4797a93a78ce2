#include "bench/peers/insertion_sweep_broad_phase.h"

#include <algorithm>
#include <utility>

#include "simulation/collision_pass.h"

namespace {

// An axis is given up only for one whose variance is larger by this factor:
// in a scene spread alike on two or three axes the variances differ by a few
// percent from frame to frame, and each change costs a sort from scratch
// where the sweep on the new axis would save next to nothing.
constexpr double SWITCH_FACTOR = 1.2;

float Along(const GOR::Float3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

}  // namespace

InsertionSweepBroadPhase::InsertionSweepBroadPhase(std::vector<SPHERE> spheres)
    : m_spheres(std::move(spheres)),
      m_order(m_spheres.size()),
      m_min0(m_spheres.size()),
      m_max0(m_spheres.size()),
      m_min1(m_spheres.size()),
      m_max1(m_spheres.size()),
      m_min2(m_spheres.size()),
      m_max2(m_spheres.size()),
      m_sorted(m_spheres.size()) {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        m_order[i].sphere = static_cast<std::uint32_t>(i);
    }
}

void InsertionSweepBroadPhase::Load(const GOR::Float3* centres) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        m_spheres[i].pos = centres[i];
    }
}

// The variances are summed in double: a float sum of 10^6 squares loses the
// digits that tell two nearly equal axes apart. They only choose the axis;
// the pairs do not depend on them.
int InsertionSweepBroadPhase::ChooseAxis() const {
    double sum[3] = {0.0, 0.0, 0.0}, squares[3] = {0.0, 0.0, 0.0};
    for (const SPHERE& s : m_spheres) {
        for (int a = 0; a < 3; ++a) {
            const double v = static_cast<double>(Along(s.pos, a));
            sum[a] += v;
            squares[a] += v * v;
        }
    }
    const double n = static_cast<double>(std::max<std::size_t>(1, m_spheres.size()));
    double variance[3];
    int widest = 0;
    for (int a = 0; a < 3; ++a) {
        variance[a] = squares[a] / n - (sum[a] / n) * (sum[a] / n);
        if (variance[a] > variance[widest]) widest = a;
    }
    if (m_axis >= 0 && variance[widest] <= SWITCH_FACTOR * variance[m_axis]) return m_axis;
    return widest;
}

BroadPhaseCounts InsertionSweepBroadPhase::Step() {
    const std::size_t n = m_spheres.size();
    const int axis = ChooseAxis();
    for (Entry& e : m_order) {
        const SPHERE& s = m_spheres[e.sphere];
        e.min = Along(s.pos, axis) - s.radius;
    }
    if (axis != m_axis) {
        // Last frame's order is along another axis: no use as a start.
        std::sort(m_order.begin(), m_order.end(), [](const Entry& a, const Entry& b) { return a.min < b.min; });
        m_axis = axis;
        ++m_fullSorts;
    } else {
        for (std::size_t i = 1; i < n; ++i) {
            const Entry e = m_order[i];
            std::size_t j = i;
            for (; j > 0 && e.min < m_order[j - 1].min; --j) {
                m_order[j] = m_order[j - 1];
            }
            m_order[j] = e;
        }
    }
    const int axis1 = (axis + 1) % 3, axis2 = (axis + 2) % 3;
    for (std::size_t k = 0; k < n; ++k) {
        const SPHERE& s = m_spheres[m_order[k].sphere];
        m_min0[k] = m_order[k].min;
        m_max0[k] = Along(s.pos, axis) + s.radius;
        m_min1[k] = Along(s.pos, axis1) - s.radius;
        m_max1[k] = Along(s.pos, axis1) + s.radius;
        m_min2[k] = Along(s.pos, axis2) - s.radius;
        m_max2[k] = Along(s.pos, axis2) + s.radius;
        m_sorted[k] = &s;
    }

    BroadPhaseCounts counts;
    for (std::size_t i = 0; i < n; ++i) {
        const float max0 = m_max0[i];
        const float min1 = m_min1[i], max1 = m_max1[i];
        const float min2 = m_min2[i], max2 = m_max2[i];
        for (std::size_t j = i + 1; j < n && m_min0[j] <= max0; ++j) {
            if (m_min1[j] <= max1 && min1 <= m_max1[j] && m_min2[j] <= max2 && min2 <= m_max2[j]) {
                ++counts.candidates;
                counts.touching += BoundingSpheresTouch(*m_sorted[i], *m_sorted[j]) ? 1 : 0;
            }
        }
    }
    return counts;
}
