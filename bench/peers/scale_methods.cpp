#include "bench/peers/scale_methods.h"

#include <algorithm>

#include "bench/peers/brute_force_lanes_broad_phase.h"
#include "bench/peers/bullet_broad_phase.h"
#include "bench/peers/fcl_broad_phase.h"
#include "bench/peers/flat_octree_broad_phase.h"
#include "bench/peers/flat_overlap_broad_phase.h"
#include "bench/peers/insertion_sweep_broad_phase.h"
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
// With Bullet's own margin nearly every leaf leaves its grown box every frame
// and is reinserted: 23 to 32 s a frame at 10^6, which three rounds cannot
// pay for; the row with the margin scaled to the scene runs there.
constexpr std::size_t DEFAULT_MARGIN_LIMIT = 100000;

// Charges each rebuild to the frames it serves: every timed frame takes the
// mean time of its period (the rebuilding step and the refits up to the next
// rebuild), so a median over frames cannot leave the rebuilds out. The timed
// frames are steps 1 on; the first period's rebuild is the untimed build of
// step 0.
void SpreadOverPeriods(std::vector<double>& ms, int period) {
    const std::size_t p = static_cast<std::size_t>(period);
    for (std::size_t start = 0; start < ms.size();) {
        const std::size_t end = std::min(ms.size(), (start + 1) / p * p + p - 1);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i) sum += ms[i];
        for (std::size_t i = start; i < end; ++i) ms[i] = sum / static_cast<double>(end - start);
        start = end;
    }
}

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
        {FCL_REFITTED, ANY, false,
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree);
             return Replay(r, m);
         }},
        {FCL_REBUILT, ANY, false,
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree, FCL_REBUILD_PERIOD);
             TimedReplay t = Replay(r, m);
             SpreadOverPeriods(t.ms, FCL_REBUILD_PERIOD);
             return t;
         }},
        {FCL_REREGISTERED, ANY, false,
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree, FCL_REBUILD_PERIOD, FclRebuild::Reregister);
             TimedReplay t = Replay(r, m);
             SpreadOverPeriods(t.ms, FCL_REBUILD_PERIOD);
             return t;
         }},
        {"Bullet btAxisSweep3", AXIS_SWEEP_LIMIT, false,
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::AxisSweep);
             return Replay(r, m);
         }},
        {"Bullet btDbvtBroadphase, margin 0.05", DEFAULT_MARGIN_LIMIT, false,
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::Dbvt);
             return Replay(r, m);
         }},
        {DBVT_SCALED, ANY, false,
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::Dbvt, DBVT_SCENE_MARGIN);
             return Replay(r, m);
         }},
        {SORT_AND_SWEEP, ANY, false,
         [](const SphereRecording& r) {
             SortAndSweepBroadPhase m(MakeSpheres(r));
             return Replay(r, m);
         }},
        {INSERTION_SWEEP, ANY, false,
         [](const SphereRecording& r) {
             InsertionSweepBroadPhase m(MakeSpheres(r));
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
