#include "bench/peers/compared_methods.h"

#include "bench/peers/brute_force_broad_phase.h"
#include "bench/peers/bullet_broad_phase.h"
#include "bench/peers/fcl_broad_phase.h"
#include "bench/peers/flat_octree_broad_phase.h"
#include "bench/peers/octree_broad_phase.h"

const std::vector<ComparedMethod>& ComparedMethods() {
    static const std::vector<ComparedMethod> methods = {
        {LINEAR_OCTREE,
         [](const SphereRecording& r) {
             OctreeBroadPhase m(MakeSpheres(r), r.region);
             return Replay(r, m);
         }},
        {"flat octree engine",
         [](const SphereRecording& r) {
             FlatOctreeBroadPhase m(MakeSpheres(r), r.region);
             return Replay(r, m);
         }},
        {BRUTE_FORCE,
         [](const SphereRecording& r) {
             BruteForceBroadPhase m(MakeSpheres(r));
             return Replay(r, m);
         }},
        {"Bullet btDbvtBroadphase",
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::Dbvt);
             return Replay(r, m);
         }},
        {"Bullet btAxisSweep3",
         [](const SphereRecording& r) {
             BulletBroadPhase m(MakeSpheres(r), r.region, BulletKind::AxisSweep);
             return Replay(r, m);
         }},
        {"FCL DynamicAABBTree",
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::DynamicAabbTree);
             return Replay(r, m);
         }},
        {"FCL SSaP",
         [](const SphereRecording& r) {
             FclBroadPhase m(MakeSpheres(r), FclKind::SSaP);
             return Replay(r, m);
         }},
    };
    return methods;
}
