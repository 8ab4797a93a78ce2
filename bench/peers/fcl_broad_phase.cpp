#include "bench/peers/fcl_broad_phase.h"

#include <fcl/broadphase/broadphase_SSaP.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/config.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision_object.h>

#include <climits>
#include <string>
#include <utility>

#include "simulation/collision_pass.h"

static_assert(__cplusplus >= 201703L, "FCL's flags must not take the target off C++17");

namespace {

fcl::Vector3d Centre(const SPHERE& s) { return fcl::Vector3d(s.pos.x, s.pos.y, s.pos.z); }

bool CountPair(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    auto& counts = *static_cast<BroadPhaseCounts*>(data);
    ++counts.candidates;
    counts.touching += BoundingSpheresTouch(*static_cast<const SPHERE*>(a->getUserData()),
                                            *static_cast<const SPHERE*>(b->getUserData()))
                           ? 1
                           : 0;
    return false;  // go on
}

std::unique_ptr<fcl::BroadPhaseCollisionManagerd> MakeManager(FclKind kind) {
    if (kind == FclKind::DynamicAabbTree) {
        return std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
    }
    return std::make_unique<fcl::SSaPCollisionManagerd>();
}

}  // namespace

std::string FclVersion() { return FCL_VERSION; }

// The manager holds plain pointers to the objects, so it is declared after
// them and goes first.
struct FclBroadPhase::Impl {
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> objects;
    std::vector<fcl::CollisionObjectd*> registered;
    std::unique_ptr<fcl::BroadPhaseCollisionManagerd> manager;
};

FclBroadPhase::FclBroadPhase(std::vector<SPHERE> spheres, FclKind kind, int rebuildEvery, FclRebuild rebuild)
    : m_spheres(std::move(spheres)),
      m_rebuildEvery(kind == FclKind::DynamicAabbTree ? rebuildEvery : 0),
      m_rebuild(rebuild),
      m_impl(std::make_unique<Impl>()) {
    std::vector<fcl::CollisionObjectd*> registered;
    for (SPHERE& s : m_spheres) {
        auto object = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::Sphered>(s.radius));
        object->setTranslation(Centre(s));
        object->computeAABB();
        object->setUserData(&s);
        registered.push_back(object.get());
        m_impl->objects.push_back(std::move(object));
    }
    m_impl->manager = MakeManager(kind);
    m_impl->manager->registerObjects(registered);
    m_impl->registered = std::move(registered);
    m_impl->manager->setup();
}

FclBroadPhase::~FclBroadPhase() = default;

void FclBroadPhase::Load(const GOR::Float3* centres) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        m_spheres[i].pos = centres[i];
    }
}

BroadPhaseCounts FclBroadPhase::Step() {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        fcl::CollisionObjectd& object = *m_impl->objects[i];
        object.setTranslation(Centre(m_spheres[i]));
        object.computeAABB();
    }
    const bool rebuild = m_rebuildEvery > 0 && m_steps % m_rebuildEvery == 0;
    ++m_steps;
    if (rebuild && m_rebuild == FclRebuild::Reregister) {
        m_impl->manager->clear();
        m_impl->manager->registerObjects(m_impl->registered);
        m_impl->manager->setup();
    } else if (rebuild) {
        // update() refits, then rebuilds top-down when the tree's height
        // exceeds log2(n) by max_tree_nonbalanced_level; a refit never
        // changes the height, so a level below any height forces it.
        auto& tree = static_cast<fcl::DynamicAABBTreeCollisionManagerd&>(*m_impl->manager);
        const int nonbalanced = tree.max_tree_nonbalanced_level;
        tree.max_tree_nonbalanced_level = INT_MIN;
        tree.update();
        tree.max_tree_nonbalanced_level = nonbalanced;
    } else {
        m_impl->manager->update();
    }
    BroadPhaseCounts counts;
    m_impl->manager->collide(&counts, CountPair);
    return counts;
}
