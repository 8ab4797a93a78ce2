#include "bench/peers/flat_octree_broad_phase.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "demo/simulation/collision_pass.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// How many of the candidates (a, *p), p from begin to end, touch: the
// bounding-sphere test of the collision pass, four candidates per step where
// SSE2 exists (each lane the scalar test's operations in its order).
std::uint64_t CountTouching(const SPHERE* a, SPHERE* const* begin, SPHERE* const* end) {
    std::uint64_t touching = 0;
    SPHERE* const* p = begin;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert(offsetof(SPHERE, pos) + 4 * sizeof(float) <= sizeof(SPHERE), "four floats load from pos");
    const __m128 ax = _mm_set1_ps(a->pos.x), ay = _mm_set1_ps(a->pos.y), az = _mm_set1_ps(a->pos.z);
    const __m128 ar = _mm_set1_ps(a->radius);
    for (; end - p >= 4; p += 4) {
        const __m128 p0 = _mm_loadu_ps(&p[0]->pos.x);
        const __m128 p1 = _mm_loadu_ps(&p[1]->pos.x);
        const __m128 p2 = _mm_loadu_ps(&p[2]->pos.x);
        const __m128 p3 = _mm_loadu_ps(&p[3]->pos.x);
        const __m128 xy01 = _mm_unpacklo_ps(p0, p1);
        const __m128 xy23 = _mm_unpacklo_ps(p2, p3);
        const __m128 zw01 = _mm_unpackhi_ps(p0, p1);
        const __m128 zw23 = _mm_unpackhi_ps(p2, p3);
        const __m128 dx = _mm_sub_ps(ax, _mm_movelh_ps(xy01, xy23));
        const __m128 dy = _mm_sub_ps(ay, _mm_movehl_ps(xy23, xy01));
        const __m128 dz = _mm_sub_ps(az, _mm_movelh_ps(zw01, zw23));
        const __m128 reach = _mm_add_ps(ar, _mm_setr_ps(p[0]->radius, p[1]->radius, p[2]->radius, p[3]->radius));
        const __m128 rr = _mm_mul_ps(reach, reach);
        const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const int touches = _mm_movemask_ps(_mm_cmpge_ps(rr, d2));
        touching += static_cast<std::uint64_t>((touches & 1) + ((touches >> 1) & 1) + ((touches >> 2) & 1) + (touches >> 3));
    }
#endif
    for (; p != end; ++p) {
        touching += BoundingSpheresTouch(*a, **p) ? 1 : 0;
    }
    return touching;
}

}  // namespace

FlatOctreeBroadPhase::FlatOctreeBroadPhase(std::vector<SPHERE> spheres, const OctreeRegion& region)
    : m_spheres(std::move(spheres)),
      m_objects(m_spheres.size()),
      m_boxMin(m_spheres.size()),
      m_boxMax(m_spheres.size()) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        m_objects[i] = &m_spheres[i];
    }
    if (!m_space.Initialize(region.level, region.min, region.max)) {
        throw std::invalid_argument("the flat octree cannot be set up at this level");
    }
}

void FlatOctreeBroadPhase::Load(const Float3* centres) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        m_spheres[i].pos = centres[i];
    }
}

BroadPhaseCounts FlatOctreeBroadPhase::Step() {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        const SPHERE& s = m_spheres[i];
        m_boxMin[i] = Float3{s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius};
        m_boxMax[i] = Float3{s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius};
    }
    m_space.File(m_boxMin.data(), m_boxMax.data(), m_objects.data(), static_cast<std::uint32_t>(m_spheres.size()));
    BroadPhaseCounts counts;
    std::uint64_t touching = 0;
    counts.candidates = m_space.VisitPairRanges([&touching](SPHERE* a, SPHERE* const* begin, SPHERE* const* end) {
        touching += CountTouching(a, begin, end);
    });
    counts.touching = touching;
    return counts;
}
