#pragma once

// Bullet's broad phases (the float build) on the same frames: one proxy per
// sphere, its box set again every frame, then the overlapping pairs computed
// and each pair of the pair cache given the bounding-sphere test.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench/peers/broad_phase_counts.h"
#include "bench/peers/sphere_recording.h"

enum class BulletKind {
    Dbvt,       // btDbvtBroadphase: two dynamic AABB trees and a hashed pair cache
    AxisSweep,  // btAxisSweep3 over the region, without its ray-cast accelerator
                // (bt32BitAxisSweep3 beyond 65 534 spheres)
};

// The version of the Bullet headers built against, as "3.24".
std::string BulletVersion();

class BulletBroadPhase {
public:
    // Creates one proxy per sphere at its frame-0 box. The sweep's world box
    // is the recording's octree region; boxes beyond it are clamped to it.
    // dbvtMargin > 0 is the DBVT's margin (Bullet's gDbvtMargin, 0.05 by
    // default, sized for its metre scale): a leaf is moved in its tree only
    // when the new box leaves the old box grown by it. The global is set for
    // this broad phase's updates only and put back after each.
    BulletBroadPhase(std::vector<SPHERE> spheres, const OctreeRegion& region, BulletKind kind, float dbvtMargin = 0.0f);
    BulletBroadPhase(const BulletBroadPhase&) = delete;
    BulletBroadPhase& operator=(const BulletBroadPhase&) = delete;
    ~BulletBroadPhase();

    // Puts sphere i at centres[i] (SphereCount() entries).
    void Load(const GOR::Float3* centres);

    // Sets every proxy's box, computes the overlapping pairs and tests each
    // pair of the cache. The cache may hold pairs whose boxes no longer
    // overlap (btDbvtBroadphase removes them a few at a time), so the
    // candidates are what the cache holds, not the overlaps.
    BroadPhaseCounts Step();

    std::size_t SphereCount() const { return m_spheres.size(); }

private:
    struct Impl;
    std::vector<SPHERE> m_spheres;
    float m_dbvtMargin;
    std::unique_ptr<Impl> m_impl;
};
