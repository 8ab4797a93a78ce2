// The flat engine's box query and closest-hit ray cast against Bullet's
// (btDbvtBroadphase::aabbTest and rayTest) and FCL's (the dynamic AABB tree's
// collide with one object; FCL has no ray cast), on the scale benchmark's
// sliding and uniform scenes.
//
// Each scene's first frame is set up once in every method (filing, proxies,
// the tree), which is not timed. Then, per sphere, a box query with the
// sphere's own box, and a closest-hit cast of a segment of RAY_LENGTH from its
// centre in a direction drawn for it (across the floor in the sliding scene,
// any direction in the uniform one), the sphere itself left out. Every method
// gets the same queries, in rounds that take the methods in turn; the times
// are per query, the median of the rounds. The box queries' hit totals are
// compared between the methods, and the casts' hits and nearest fractions.
//
// Usage: flat_query_bench [--quick] [--largest N] [--dat FILE]
// Prints a Markdown table. Exit status 1 when the methods disagree or the run
// could not be made or written, 2 for bad usage.

#include <btBulletCollisionCommon.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision_object.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_recording.h"
#include "bench/peers/uniform_scene.h"
#include "dynamics/sphere.h"
#include "octree/flat_octree.h"
#include "octree/ray_cast_scratch.h"
#include "platform/runtime/runtime.h"

static_assert(sizeof(btScalar) == sizeof(float), "the comparison uses Bullet's float build");

namespace {

using GOR::Float3;
using Clock = std::chrono::steady_clock;
using Flat = GOR::FlatOctree<SPHERE>;

constexpr std::uint32_t SEED = 2026;
constexpr float RAY_LENGTH = 100.0f;  // about four mean spacings in either scene

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

struct Scene {
    std::string name;
    std::vector<SPHERE> spheres;
    std::vector<Float3> boxMin, boxMax, rayFrom, rayTo;
    OctreeRegion region;
};

Scene MakeScene(const char* name, const SphereRecording& recording, bool flat) {
    Scene scene;
    scene.name = name;
    scene.spheres = MakeSpheres(recording);
    scene.region = recording.region;
    crt::Rand15 g(SEED);
    const auto unit = [&g] { return static_cast<float>(g.Next()) / 32767.0f; };
    for (const SPHERE& s : scene.spheres) {
        scene.boxMin.push_back(Float3{s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius});
        scene.boxMax.push_back(Float3{s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius});
        float dx, dy, dz;
        if (flat) {
            const float angle = unit() * 6.2831853f;
            dx = std::cos(angle), dy = 0.0f, dz = std::sin(angle);
        } else {
            dz = 2.0f * unit() - 1.0f;
            const float angle = unit() * 6.2831853f;
            const float across = std::sqrt(std::max(0.0f, 1.0f - dz * dz));
            dx = across * std::cos(angle), dy = across * std::sin(angle);
        }
        scene.rayFrom.push_back(s.pos);
        scene.rayTo.push_back(Float3{s.pos.x + RAY_LENGTH * dx, s.pos.y + RAY_LENGTH * dy, s.pos.z + RAY_LENGTH * dz});
    }
    return scene;
}

// What a method found: the box queries' hits in all, and per cast the
// nearest fraction (2 for none).
struct Found {
    std::uint64_t boxHits = 0;
    std::vector<float> nearest;
};

class Method {
public:
    virtual ~Method() = default;
    virtual const char* Name() const = 0;
    virtual bool HasRayCast() const { return true; }
    virtual std::uint64_t BoxQuery(std::size_t i) = 0;
    virtual float ClosestHit(std::size_t i) = 0;
};

class FlatMethod : public Method {
public:
    FlatMethod(const Scene& scene, std::uint32_t level) : m_scene(scene) {
        if (!m_flat.Initialize(level, scene.region.min, scene.region.max)) {
            std::fprintf(stderr, "flat_query_bench: the engine refused level %u\n", level);
            std::exit(1);
        }
        for (const SPHERE& s : scene.spheres) m_objects.push_back(const_cast<SPHERE*>(&s));
        m_flat.File(scene.boxMin.data(), scene.boxMax.data(), m_objects.data(),
                    static_cast<std::uint32_t>(m_objects.size()));
        m_flat.PrepareQueries();  // the query tree, as a user who queries much would
        m_name = "flat engine (level " + std::to_string(level) + ")";
    }
    const char* Name() const override { return m_name.c_str(); }
    std::uint64_t BoxQuery(std::size_t i) override {
        std::uint64_t hits = 0;
        m_flat.QueryBox(m_scene.boxMin[i], m_scene.boxMax[i], [&hits](SPHERE*) {
            ++hits;
            return true;
        });
        return hits;
    }
    float ClosestHit(std::size_t i) override {
        const SPHERE* const self = &m_scene.spheres[i];
        float nearest = 2.0f;
        m_flat.RayCast(m_scene.rayFrom[i], m_scene.rayTo[i], m_scratch, [&](SPHERE* s, float t) {
            if (s == self) return 1.0f;
            nearest = std::min(nearest, t);
            return t;
        });
        return nearest;
    }

private:
    const Scene& m_scene;
    Flat m_flat;
    std::vector<SPHERE*> m_objects;
    GOR::RayCastScratch m_scratch;
    std::string m_name;
};

class BulletMethod : public Method {
public:
    explicit BulletMethod(const Scene& scene) : m_scene(scene) {
        for (std::size_t i = 0; i < scene.spheres.size(); ++i) {
            const Float3& lo = scene.boxMin[i];
            const Float3& hi = scene.boxMax[i];
            m_broadphase.createProxy(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z), SPHERE_SHAPE_PROXYTYPE,
                                     const_cast<SPHERE*>(&scene.spheres[i]), btBroadphaseProxy::DefaultFilter,
                                     btBroadphaseProxy::AllFilter, &m_dispatcher);
        }
    }
    const char* Name() const override { return "Bullet btDbvtBroadphase"; }
    std::uint64_t BoxQuery(std::size_t i) override {
        struct Count : btBroadphaseAabbCallback {
            btVector3 lo, hi;
            std::uint64_t hits = 0;
            bool process(const btBroadphaseProxy* p) override {
                hits += TestAabbAgainstAabb2(p->m_aabbMin, p->m_aabbMax, lo, hi) ? 1 : 0;
                return true;
            }
        } count;
        const Float3& lo = m_scene.boxMin[i];
        const Float3& hi = m_scene.boxMax[i];
        count.lo = btVector3(lo.x, lo.y, lo.z);
        count.hi = btVector3(hi.x, hi.y, hi.z);
        m_broadphase.aabbTest(count.lo, count.hi, count);
        return count.hits;
    }
    // As btCollisionWorld sets a ray up for the broad phase: the direction's
    // inverse and signs, and the largest distance along it.
    float ClosestHit(std::size_t i) override {
        struct Nearest : btBroadphaseRayCallback {
            btVector3 from;
            const void* self = nullptr;
            float length = 0.0f;
            bool process(const btBroadphaseProxy* p) override {
                if (p->m_clientObject == self) return true;
                btVector3 bounds[2] = {p->m_aabbMin, p->m_aabbMax};
                btScalar tmin = 0.0f;
                if (btRayAabb2(from, m_rayDirectionInverse, m_signs, bounds, tmin, 0.0f, m_lambda_max)) {
                    m_lambda_max = std::max<btScalar>(tmin, 0.0f);
                }
                return true;
            }
        } nearest;
        const Float3& f = m_scene.rayFrom[i];
        const Float3& t = m_scene.rayTo[i];
        nearest.from = btVector3(f.x, f.y, f.z);
        const btVector3 to(t.x, t.y, t.z);
        const btVector3 d = to - nearest.from;
        const btVector3 dir = d.normalized();
        for (int a = 0; a < 3; ++a) {
            nearest.m_rayDirectionInverse[a] = dir[a] == 0.0f ? btScalar(1e30) : btScalar(1.0) / dir[a];
            nearest.m_signs[a] = nearest.m_rayDirectionInverse[a] < 0.0f;
        }
        nearest.length = dir.dot(d);
        nearest.m_lambda_max = nearest.length;
        nearest.self = &m_scene.spheres[i];
        m_broadphase.rayTest(nearest.from, to, nearest);
        return nearest.m_lambda_max < nearest.length ? nearest.m_lambda_max / nearest.length : 2.0f;
    }

private:
    const Scene& m_scene;
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher{&m_configuration};
    btDbvtBroadphase m_broadphase;
};

// The manager holds plain pointers to the objects, so it goes first.
class FclMethod : public Method {
public:
    explicit FclMethod(const Scene& scene) : m_scene(scene) {
        std::vector<fcl::CollisionObjectd*> registered;
        for (const SPHERE& s : scene.spheres) {
            auto object = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::Sphered>(s.radius));
            object->setTranslation(fcl::Vector3d(s.pos.x, s.pos.y, s.pos.z));
            object->computeAABB();
            registered.push_back(object.get());
            m_objects.push_back(std::move(object));
        }
        m_manager = std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
        m_manager->registerObjects(registered);
        m_manager->setup();
    }
    ~FclMethod() override { m_manager.reset(); }
    const char* Name() const override { return "FCL dynamic AABB tree"; }
    bool HasRayCast() const override { return false; }
    std::uint64_t BoxQuery(std::size_t i) override {
        const Float3& lo = m_scene.boxMin[i];
        const Float3& hi = m_scene.boxMax[i];
        fcl::CollisionObjectd query(std::make_shared<fcl::Boxd>(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z));
        query.setTranslation(fcl::Vector3d(0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)));
        query.computeAABB();
        std::uint64_t hits = 0;
        m_manager->collide(&query, &hits, [](fcl::CollisionObjectd*, fcl::CollisionObjectd*, void* data) {
            ++*static_cast<std::uint64_t*>(data);
            return false;
        });
        return hits;
    }
    float ClosestHit(std::size_t) override { return 2.0f; }

private:
    const Scene& m_scene;
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> m_objects;
    std::unique_ptr<fcl::DynamicAABBTreeCollisionManagerd> m_manager;
};

struct Result {
    std::string name;
    double boxNs = 0.0, rayNs = 0.0;
    Found found;
    bool rays = true;
};

// Every query of every method, rounds times, the methods in turn.
std::vector<Result> Run(const Scene& scene, std::vector<std::unique_ptr<Method>>& methods, int rounds) {
    const std::size_t n = scene.spheres.size();
    std::vector<Result> results(methods.size());
    std::vector<std::vector<double>> boxNs(methods.size()), rayNs(methods.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            Method& method = *methods[m];
            Found found;
            found.nearest.resize(n);
            const Clock::time_point t0 = Clock::now();
            for (std::size_t i = 0; i < n; ++i) found.boxHits += method.BoxQuery(i);
            const Clock::time_point t1 = Clock::now();
            if (method.HasRayCast()) {
                for (std::size_t i = 0; i < n; ++i) found.nearest[i] = method.ClosestHit(i);
            }
            const Clock::time_point t2 = Clock::now();
            boxNs[m].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n));
            rayNs[m].push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / static_cast<double>(n));
            results[m].name = method.Name();
            results[m].rays = method.HasRayCast();
            results[m].found = found;
        }
    }
    for (std::size_t m = 0; m < methods.size(); ++m) {
        results[m].boxNs = Median(boxNs[m]);
        results[m].rayNs = Median(rayNs[m]);
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    long largest = 1000000;
    const char* dat = nullptr;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[a], "--largest") == 0 && a + 1 < argc) {
            largest = std::strtol(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "--dat") == 0 && a + 1 < argc) {
            dat = argv[++a];
        } else {
            std::fprintf(stderr, "usage: flat_query_bench [--quick] [--largest N] [--dat FILE]\n");
            return 2;
        }
    }
    std::vector<int> sizes = {10000, 100000, 1000000};
    if (quick) sizes = {10000};
    FILE* out = nullptr;
    if (dat != nullptr && (out = std::fopen(dat, "w")) == nullptr) {
        std::fprintf(stderr, "flat_query_bench: cannot write %s\n", dat);
        return 1;
    }
    if (out != nullptr) std::fprintf(out, "# scene spheres method box_ns ray_ns\n");
    std::printf(
        "| scene | spheres | method | box query (ns) | closest-hit ray cast (ns) | box hits | rays that hit |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|\n");
    bool agree = true;
    for (const int spheres : sizes) {
        if (spheres > largest) continue;
        for (int kind = 0; kind < 2; ++kind) {
            const bool sliding = kind == 0;
            const Scene scene = sliding ? MakeScene("sliding", RecordSlidingScene(spheres, SEED, 1, 6), true)
                                        : MakeScene("uniform", RecordUniformScene(spheres, SEED, 1, 6), false);
            std::vector<std::unique_ptr<Method>> methods;
            for (std::uint32_t level = 6; level <= Flat::MAX_LEVEL; level += 2) {
                methods.push_back(std::make_unique<FlatMethod>(scene, level));
            }
            methods.push_back(std::make_unique<BulletMethod>(scene));
            methods.push_back(std::make_unique<FclMethod>(scene));
            const std::vector<Result> results = Run(scene, methods, quick ? 1 : 3);
            const Result& bullet = results[results.size() - 2];
            for (const Result& r : results) {
                std::uint64_t hit = 0;
                std::size_t differ = 0;
                for (std::size_t i = 0; i < r.found.nearest.size(); ++i) {
                    hit += r.found.nearest[i] <= 1.0f ? 1 : 0;
                    // Bullet measures along the unit direction; a relative
                    // difference of 1e-4 is its rounding, not a different box.
                    differ += r.rays && std::fabs(r.found.nearest[i] - bullet.found.nearest[i]) > 1e-4f ? 1 : 0;
                }
                // Bullet and FCL test in their own arithmetic (Bullet along
                // the unit direction, FCL in double), so a box that only
                // touches may count in one and not in another: a ten
                // thousandth of the queries may differ, no more.
                const std::uint64_t boxOff = r.found.boxHits > bullet.found.boxHits
                                                 ? r.found.boxHits - bullet.found.boxHits
                                                 : bullet.found.boxHits - r.found.boxHits;
                if (differ > 0 || boxOff > 0) {
                    std::fprintf(stderr, "%s %d, %s: %zu casts differ from Bullet's; box hits %llu against %llu\n",
                                 scene.name.c_str(), spheres, r.name.c_str(), differ,
                                 static_cast<unsigned long long>(r.found.boxHits),
                                 static_cast<unsigned long long>(bullet.found.boxHits));
                }
                agree = agree && differ * 10000 <= r.found.nearest.size() && boxOff * 10000 <= r.found.nearest.size();
                std::printf("| %s | %d | %s | %.0f | %s | %llu | %s |\n", scene.name.c_str(), spheres, r.name.c_str(),
                            r.boxNs, r.rays ? std::to_string(static_cast<long>(r.rayNs + 0.5)).c_str() : "none",
                            static_cast<unsigned long long>(r.found.boxHits),
                            r.rays ? std::to_string(hit).c_str() : "");
                if (out != nullptr) {
                    std::fprintf(out, "%s %d \"%s\" %.1f %.1f\n", scene.name.c_str(), spheres, r.name.c_str(), r.boxNs,
                                 r.rays ? r.rayNs : -1.0);
                }
            }
            std::fflush(stdout);
        }
    }
    if (out != nullptr) std::fclose(out);
    return agree ? 0 : 1;
}
