#include "bench/peers/bullet_broad_phase.h"

#include <btBulletCollisionCommon.h>

#include <string>
#include <utility>

#include "simulation/collision_pass.h"

static_assert(sizeof(btScalar) == sizeof(float), "the comparison uses Bullet's float build");

namespace {

btVector3 BoxMin(const SPHERE& s) { return btVector3(s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius); }
btVector3 BoxMax(const SPHERE& s) { return btVector3(s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius); }

std::unique_ptr<btBroadphaseInterface> MakeBroadphase(BulletKind kind, const OctreeRegion& region, std::size_t count) {
    if (kind == BulletKind::Dbvt) {
        return std::make_unique<btDbvtBroadphase>();
    }
    // Handle 0 is the sweep's sentinel, so it needs one handle more than
    // spheres; past 16-bit handles, the same sweep with 32-bit ones.
    const btVector3 worldMin(region.min.x, region.min.y, region.min.z);
    const btVector3 worldMax(region.max.x, region.max.y, region.max.z);
    if (count + 1 <= 0xFFFFu) {
        return std::make_unique<btAxisSweep3>(worldMin, worldMax, static_cast<unsigned short>(count + 1), nullptr,
                                              true);
    }
    return std::make_unique<bt32BitAxisSweep3>(worldMin, worldMax, static_cast<unsigned int>(count + 1), nullptr, true);
}

}  // namespace

std::string BulletVersion() {
    return std::to_string(BT_BULLET_VERSION / 100) + "." + std::to_string(BT_BULLET_VERSION % 100);
}

struct BulletBroadPhase::Impl {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::vector<btBroadphaseProxy*> proxies;
};

BulletBroadPhase::BulletBroadPhase(std::vector<SPHERE> spheres, const OctreeRegion& region, BulletKind kind,
                                   float dbvtMargin)
    : m_spheres(std::move(spheres)),
      m_dbvtMargin(kind == BulletKind::Dbvt ? dbvtMargin : 0.0f),
      m_impl(std::make_unique<Impl>()) {
    m_impl->broadphase = MakeBroadphase(kind, region, m_spheres.size());
    for (SPHERE& s : m_spheres) {
        m_impl->proxies.push_back(m_impl->broadphase->createProxy(BoxMin(s), BoxMax(s), SPHERE_SHAPE_PROXYTYPE, &s,
                                                                  btBroadphaseProxy::DefaultFilter,
                                                                  btBroadphaseProxy::AllFilter, &m_impl->dispatcher));
    }
}

// The broad phase goes with its proxies and its pair cache in one: removing
// the proxies one by one first would cost the axis sweep a walk along its
// three edge arrays for each, minutes at 10^5 spheres. No pair holds a
// collision algorithm, since nothing dispatches the pairs.
BulletBroadPhase::~BulletBroadPhase() = default;

void BulletBroadPhase::Load(const GOR::Float3* centres) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        m_spheres[i].pos = centres[i];
    }
}

BroadPhaseCounts BulletBroadPhase::Step() {
    btBroadphaseInterface& broadphase = *m_impl->broadphase;
    // Only setAabb reads the margin (a leaf's move grows the box by it).
    const btScalar defaultMargin = gDbvtMargin;
    if (m_dbvtMargin > 0.0f) gDbvtMargin = m_dbvtMargin;
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        broadphase.setAabb(m_impl->proxies[i], BoxMin(m_spheres[i]), BoxMax(m_spheres[i]), &m_impl->dispatcher);
    }
    gDbvtMargin = defaultMargin;
    broadphase.calculateOverlappingPairs(&m_impl->dispatcher);

    const btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    BroadPhaseCounts counts;
    counts.candidates = static_cast<std::uint64_t>(pairs.size());
    for (int k = 0; k < pairs.size(); ++k) {
        const auto* a = static_cast<const SPHERE*>(pairs[k].m_pProxy0->m_clientObject);
        const auto* b = static_cast<const SPHERE*>(pairs[k].m_pProxy1->m_clientObject);
        counts.touching += BoundingSpheresTouch(*a, *b) ? 1 : 0;
    }
    return counts;
}
