#include "bench/peers/scale_methods.h"

#include "bench/peers/brute_force_lanes_broad_phase.h"
#include "bench/peers/bullet_broad_phase.h"
#include "bench/peers/fcl_broad_phase.h"
#include "bench/peers/flat_octree_broad_phase.h"
#include "bench/peers/flat_overlap_broad_phase.h"
#include "bench/peers/octree_broad_phase.h"
#include "bench/peers/sort_and_sweep_broad_phase.h"

namespace {

constexpr std::size_t ANY = static_cast<std::size_t>(-1);
// Brute force and the reference pay for every pair or every candidate one at
// a time: seconds a frame at 10^5 spheres.
constexpr std::size_t PAIR_BY_PAIR_LIMIT = 10000;
// btAxisSweep3 inserts each new proxy by sorting it down three edge arrays,
// so its set-up grows as N^2: a replay of 10^4 sliding spheres takes 1.1 s,
// nearly all of it set-up, one of 10^5 minutes, which one run cannot pay for
// every round.
constexpr std::size_t AXIS_SWEEP_LIMIT = 10000;

}  // namespace

TimedReplay ReplayOverlapMode(const SphereRecording& recording, std::uint32_t level) {
    OctreeRegion region = recording.region;
    region.level = level;
    FlatOverlapBroadPhase m(MakeSpheres(recording), region);
    return Replay(recording, m);
}

const std::vector<ScaleMethod>& ScaleMethods() {
    static const std::vector<ScaleMethod> methods = {
        {OVERLAP_MODE, ANY, true, [](const SphereRecording& r) { return ReplayOverlapMode(r, r.region.level); }},
        {CANDIDATE_MODE, ANY, true,
         [](const SphereRecording& r) {
             FlatOctreeBroadPhase m(MakeSpheres(r), r.region);
             return Replay(r, m);
         }},
        {REFERENCE_OCTREE, PAIR_BY_PAIR_LIMIT, true,
         [](const SphereRecording& r) {
             OctreeBroadPhase m(MakeSpheres(r), r.region);
             return Replay(r, m);
         }},
        {"FCL DynamicAABBTree", ANY, false,
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree);
             return Replay(r, m);
         }},
        {"Bullet btAxisSweep3", AXIS_SWEEP_LIMIT, false,
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::AxisSweep);
             return Replay(r, m);
         }},
        {"Bullet btDbvtBroadphase", ANY, false,
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::Dbvt);
             return Replay(r, m);
         }},
        {SORT_AND_SWEEP, ANY, false,
         [](const SphereRecording& r) {
             SortAndSweepBroadPhase m(MakeSpheres(r));
             return Replay(r, m);
         }},
        {BRUTE_FORCE_LANES, PAIR_BY_PAIR_LIMIT, false,
         [](const SphereRecording& r) {
             BruteForceLanesBroadPhase m(MakeSpheres(r));
             return Replay(r, m);
         }},
    };
    return methods;
}
