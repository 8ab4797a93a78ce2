#pragma once

// FCL's broad-phase managers (double precision, as FCL is used) on the same
// frames: one collision object per sphere, moved every frame, the manager
// updated, and every pair its self-collision reports given the float
// bounding-sphere test. FCL builds the boxes in double from the float
// centres, so its boxes can differ from the float ones in the last bit.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench/peers/broad_phase_counts.h"
#include "dynamics/sphere.h"

enum class FclKind {
    DynamicAabbTree,  // DynamicAABBTreeCollisionManager: a dynamic AABB tree, refitted each frame
    SSaP,             // SSaPCollisionManager: sorted on three axes, swept along one
};

// How the dynamic tree is rebuilt against its decay.
enum class FclRebuild {
    // The manager's own top-down rebuild of its leaves (balanceTopdown, the
    // one its update falls back on when the tree grows too deep), forced
    // through its public max_tree_nonbalanced_level for that one update.
    TopDown,
    // Every object taken out (clear) and registered again (registerObjects,
    // setup): a tree built afresh from the objects, as at the start.
    Reregister,
};

// The version of the FCL headers built against.
std::string FclVersion();

class FclBroadPhase {
public:
    // Registers one sphere object per sphere at its frame-0 centre. With
    // rebuildEvery > 0, the dynamic tree is rebuilt in every step whose
    // number is a multiple of it (steps counted from 0, the building frame),
    // as a user does against the decay of a refitted tree, in the given way.
    FclBroadPhase(std::vector<SPHERE> spheres, FclKind kind, int rebuildEvery = 0,
                  FclRebuild rebuild = FclRebuild::TopDown);
    FclBroadPhase(const FclBroadPhase&) = delete;
    FclBroadPhase& operator=(const FclBroadPhase&) = delete;
    ~FclBroadPhase();

    // Puts sphere i at centres[i] (SphereCount() entries).
    void Load(const GOR::Float3* centres);

    // Moves every object to its sphere, updates the manager and runs its
    // self-collision; every pair it reports is a candidate.
    BroadPhaseCounts Step();

    std::size_t SphereCount() const { return m_spheres.size(); }

private:
    struct Impl;
    std::vector<SPHERE> m_spheres;
    int m_rebuildEvery;
    FclRebuild m_rebuild;
    long m_steps = 0;
    std::unique_ptr<Impl> m_impl;
};
