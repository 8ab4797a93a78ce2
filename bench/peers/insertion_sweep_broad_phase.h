#pragma once

// The sort-and-sweep most users end up with: the boxes (centre +- radius)
// kept in last frame's order along one axis and brought back into order by
// an insertion sort, which costs little more than one pass when the spheres
// move a small part of their size a frame; the axis is the one along which
// the centres are most spread out (the largest variance), so that the fewest
// boxes overlap on it alone. Each box is paired with the boxes after it whose
// minimum lies within its own extent on that axis, and of those the pairs
// whose boxes overlap on the other two axes as well are reported, each given
// the bounding-sphere test of the collision pass. Boxes are closed intervals,
// so it reports exactly the pairs whose boxes overlap, as the sort on x does.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/peers/broad_phase_counts.h"
#include "dynamics/sphere.h"

class InsertionSweepBroadPhase {
public:
    explicit InsertionSweepBroadPhase(std::vector<SPHERE> spheres);

    // Puts sphere i at centres[i] (SphereCount() entries).
    void Load(const GOR::Float3* centres);

    // Chooses the axis, sorts, sweeps and tests: one frame. Candidates are
    // the pairs whose boxes overlap.
    BroadPhaseCounts Step();

    std::size_t SphereCount() const { return m_spheres.size(); }

    // The axis of the last step (0 x, 1 y, 2 z; -1 before the first).
    int Axis() const { return m_axis; }

    // How many steps sorted from scratch: the first, and each change of axis.
    int FullSorts() const { return m_fullSorts; }

private:
    struct Entry {
        float min;
        std::uint32_t sphere;
    };
    int ChooseAxis() const;

    std::vector<SPHERE> m_spheres;
    std::vector<Entry> m_order;  // last frame's order on m_axis, the start of this frame's sort
    int m_axis = -1;
    int m_fullSorts = 0;
    // The boxes and spheres in sorted order: on the sweep axis, then on the
    // two others.
    std::vector<float> m_min0, m_max0, m_min1, m_max1, m_min2, m_max2;
    std::vector<const SPHERE*> m_sorted;
};
