// The flat engine's box queries and closest-hit ray casts against the peers'
// trees at their best, on the uniform scene and a mostly-static one, at 10^4
// and 10^6 objects:
//  - the flat engine after PrepareQueries (its query tree), at a few levels,
//    and without it (the cell tree's walk), for scale;
//  - Bullet's btDbvt, built by inserting every box and then optimised either
//    top down or incrementally (every leaf once), each a row of its own;
//    boxes through collideTVNoStackAlloc with one stack reused, rays through
//    rayTestInternal with one stack reused and a closest-hit callback as a
//    user writes one (Bullet's tree cannot shorten the ray as it goes);
//  - FCL's DynamicAABBTreeCollisionManager with one query object reused,
//    boxes only (FCL has no ray cast). Its objects are boxes with the very
//    bounds of the others', which FCL's double arithmetic reproduces exactly.
//
// The uniform scene is the scale benchmark's first frame (moving spheres,
// caught at one instant); the mostly-static one is drawn here: static spheres
// of radius 5 to 9 uniformly through a cube at the uniform scene's density,
// with one in a hundred a mover placed the same way. For queries both are one
// snapshot of boxes; they differ in the draw.
//
// Each scene gets 10 000 random queries: segments of half the cube's side from
// uniform random points in uniform random directions (closest hit), and
// 50^3 boxes centred at uniform random points. Every method's hit sets are
// checked against brute force over the boxes: every query at 10^4, the first
// BRUTE_SAMPLE at 10^6. The times are ns per query, the median of the rounds,
// the methods taken in turn within each round; ratios are the fastest peer's
// time over the method's, from the same run.
//
// Usage: query_compare [--quick] [--rounds N] [--largest N]
// Prints Markdown tables. Exit status 1 when a hit set differs from brute
// force, 2 for bad usage.

#include <btBulletCollisionCommon.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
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

#include "bench/peers/sphere_recording.h"
#include "bench/peers/uniform_scene.h"
#include "dynamics/sphere.h"
#include "octree/detail/segment_box.h"
#include "octree/flat_octree.h"
#include "octree/ray_cast_scratch.h"
#include "platform/runtime/runtime.h"

static_assert(sizeof(btScalar) == sizeof(float), "the comparison uses Bullet's float build");

namespace {

using GOR::Float3;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t SEED = 2026;
constexpr int QUERIES = 10000;
constexpr std::size_t BRUTE_SAMPLE = 200;
constexpr float QUERY_BOX = 50.0f;

struct Body {
    std::uint32_t index;
};
using Flat = GOR::FlatOctree<Body>;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

struct Scene {
    std::string name;
    std::vector<Float3> lo, hi;
    std::vector<Body> bodies;
    std::vector<Body*> objects;
    Float3 regionMin, regionMax;
    std::vector<Float3> boxLo, boxHi, rayFrom, rayTo;
    std::size_t size() const { return lo.size(); }
};

float Unit(crt::Rand15& g) { return static_cast<float>(g.Next()) / static_cast<float>(crt::RAND_MAX_VALUE); }
// 0 to 1 from two draws, fine enough for a cube 25 000 units wide.
float FineUnit(crt::Rand15& g) {
    constexpr double STEPS = static_cast<double>(crt::RAND_MAX_VALUE) + 1.0;
    const double high = static_cast<double>(g.Next());
    const double low = static_cast<double>(g.Next());
    return static_cast<float>((high * STEPS + low) / (STEPS * STEPS - 1.0));
}

void AddSphere(Scene& scene, const Float3& c, float r) {
    scene.lo.push_back(Float3{c.x - r, c.y - r, c.z - r});
    scene.hi.push_back(Float3{c.x + r, c.y + r, c.z + r});
}

// The queries, from their own draw, and the engine's objects.
void FinishScene(Scene& scene, float side, std::uint32_t seed) {
    const std::size_t n = scene.size();
    scene.bodies.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        scene.bodies[i].index = static_cast<std::uint32_t>(i);
        scene.objects.push_back(&scene.bodies[i]);
    }
    const float low = -60.0f / 640.0f * side;
    const float high = 720.0f / 640.0f * side;
    scene.regionMin = Float3{low, low, low};
    scene.regionMax = Float3{high, high, high};
    crt::Rand15 g(seed);
    const float half = 0.5f * QUERY_BOX;
    const float length = 0.5f * side;
    for (int k = 0; k < QUERIES; ++k) {
        const Float3 c{FineUnit(g) * side, FineUnit(g) * side, FineUnit(g) * side};
        scene.boxLo.push_back(Float3{c.x - half, c.y - half, c.z - half});
        scene.boxHi.push_back(Float3{c.x + half, c.y + half, c.z + half});
        const Float3 p{FineUnit(g) * side, FineUnit(g) * side, FineUnit(g) * side};
        const float up = Unit(g) * 2.0f - 1.0f;
        const float angle = Unit(g) * 6.28318530718f;
        const float across = std::sqrt(std::max(0.0f, 1.0f - up * up));
        scene.rayFrom.push_back(p);
        scene.rayTo.push_back(Float3{p.x + length * across * std::cos(angle), p.y + length * up,
                                     p.z + length * across * std::sin(angle)});
    }
}

Scene UniformScene(int n) {
    Scene scene;
    scene.name = "uniform";
    const SphereRecording recording = RecordUniformScene(n, SEED, 1, 6);
    for (const SPHERE& s : MakeSpheres(recording)) AddSphere(scene, s.pos, s.radius);
    FinishScene(scene, UniformCubeSide(n), SEED + 1);
    return scene;
}

Scene MostlyStaticScene(int n) {
    Scene scene;
    scene.name = "mostly static";
    const float side = UniformCubeSide(n);
    crt::Rand15 g(SEED + 2);
    for (int i = 0; i < n; ++i) {
        const float r = Unit(g) * 4.0f + 5.0f;
        const float room = side - 2.0f * r;
        AddSphere(scene, Float3{r + FineUnit(g) * room, r + FineUnit(g) * room, r + FineUnit(g) * room}, r);
    }
    FinishScene(scene, side, SEED + 3);
    return scene;
}

// A closest hit: the object (-1 for none) and where the segment enters it.
struct Nearest {
    std::int64_t index = -1;
    float fraction = 2.0f;
};

class Method {
public:
    virtual ~Method() = default;
    virtual std::string Name() const = 0;
    virtual bool IsPeer() const { return false; }
    virtual bool HasRayCast() const { return true; }
    // Hits of box query k; with `into`, their objects too.
    virtual std::uint64_t Box(std::size_t k, std::vector<std::uint32_t>* into) = 0;
    virtual Nearest Ray(std::size_t k) = 0;
};

class FlatMethod : public Method {
public:
    FlatMethod(const Scene& scene, std::uint32_t level, bool prepared) : m_scene(scene), m_prepared(prepared) {
        if (!m_flat.Initialize(level, scene.regionMin, scene.regionMax)) {
            std::fprintf(stderr, "query_compare: the engine refused level %u\n", level);
            std::exit(1);
        }
        m_flat.File(scene.lo.data(), scene.hi.data(), scene.objects.data(), static_cast<std::uint32_t>(scene.size()));
        const Clock::time_point t0 = Clock::now();
        if (prepared) m_flat.PrepareQueries();
        m_prepareMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        m_name = std::string("flat engine, level ") + std::to_string(level) + (prepared ? "" : ", not prepared");
    }
    std::string Name() const override { return m_name; }
    double PrepareMs() const { return m_prepareMs; }
    std::uint64_t Box(std::size_t k, std::vector<std::uint32_t>* into) override {
        std::uint64_t hits = 0;
        m_flat.QueryBox(m_scene.boxLo[k], m_scene.boxHi[k], [&](Body* b) {
            ++hits;
            if (into != nullptr) into->push_back(b->index);
            return true;
        });
        return hits;
    }
    Nearest Ray(std::size_t k) override {
        Nearest nearest;
        m_flat.RayCast(m_scene.rayFrom[k], m_scene.rayTo[k], m_scratch, [&](Body* b, float t) {
            if (t < nearest.fraction) nearest = Nearest{b->index, t};
            return t;
        });
        return nearest;
    }

private:
    const Scene& m_scene;
    Flat m_flat;
    GOR::RayCastScratch m_scratch;
    bool m_prepared;
    double m_prepareMs = 0.0;
    std::string m_name;
};

class BulletMethod : public Method {
public:
    BulletMethod(const Scene& scene, bool topDown) : m_scene(scene), m_topDown(topDown) {
        for (std::size_t i = 0; i < scene.size(); ++i) {
            const btDbvtVolume volume = btDbvtVolume::FromMM(btVector3(scene.lo[i].x, scene.lo[i].y, scene.lo[i].z),
                                                             btVector3(scene.hi[i].x, scene.hi[i].y, scene.hi[i].z));
            m_tree.insert(volume, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
        }
        if (topDown) {
            m_tree.optimizeTopDown();
        } else {
            m_tree.optimizeIncremental(-1);  // every leaf taken out and put back once
        }
    }
    std::string Name() const override {
        return m_topDown ? "Bullet btDbvt, optimizeTopDown" : "Bullet btDbvt, optimizeIncremental";
    }
    bool IsPeer() const override { return true; }
    std::uint64_t Box(std::size_t k, std::vector<std::uint32_t>* into) override {
        struct Collect : btDbvt::ICollide {
            std::uint64_t hits = 0;
            std::vector<std::uint32_t>* into = nullptr;
            void Process(const btDbvtNode* leaf) override {
                ++hits;
                if (into != nullptr)
                    into->push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(leaf->data)));
            }
        } collect;
        collect.into = into;
        const Float3& lo = m_scene.boxLo[k];
        const Float3& hi = m_scene.boxHi[k];
        const btDbvtVolume volume = btDbvtVolume::FromMM(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z));
        m_tree.collideTVNoStackAlloc(m_tree.m_root, volume, m_boxStack, collect);
        return collect.hits;
    }
    // As btCollisionWorld sets a ray up for the tree: the direction's inverse
    // (a large number for a zero component) and signs; fractions along
    // q - p, so the segment ends at 1.
    Nearest Ray(std::size_t k) override {
        struct Closest : btDbvt::ICollide {
            btVector3 from, inverse;
            unsigned int signs[3];
            Nearest nearest;
            void Process(const btDbvtNode* leaf) override {
                const btVector3 bounds[2] = {leaf->volume.Mins(), leaf->volume.Maxs()};
                btScalar tmin = 0.0f;
                if (btRayAabb2(from, inverse, signs, bounds, tmin, 0.0f, 1.0f)) {
                    const float t = std::max<btScalar>(tmin, 0.0f);
                    if (t < nearest.fraction) {
                        nearest = Nearest{static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(leaf->data)), t};
                    }
                }
            }
        } closest;
        const Float3& f = m_scene.rayFrom[k];
        const Float3& t = m_scene.rayTo[k];
        closest.from = btVector3(f.x, f.y, f.z);
        const btVector3 to(t.x, t.y, t.z);
        const btVector3 d = to - closest.from;
        for (int a = 0; a < 3; ++a) {
            closest.inverse[a] = d[a] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[a];
            closest.signs[a] = closest.inverse[a] < 0.0f;
        }
        m_tree.rayTestInternal(m_tree.m_root, closest.from, to, closest.inverse, closest.signs, 1.0f,
                               btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f), m_rayStack, closest);
        return closest.nearest;
    }

private:
    const Scene& m_scene;
    bool m_topDown;
    btDbvt m_tree;
    btAlignedObjectArray<const btDbvtNode*> m_boxStack;
    btAlignedObjectArray<const btDbvtNode*> m_rayStack;
};

// The manager holds plain pointers to the objects, so it goes first.
class FclMethod : public Method {
public:
    explicit FclMethod(const Scene& scene)
        : m_scene(scene), m_query(std::make_shared<fcl::Boxd>(QUERY_BOX, QUERY_BOX, QUERY_BOX)) {
        std::vector<fcl::CollisionObjectd*> registered;
        for (std::size_t i = 0; i < scene.size(); ++i) {
            const Float3& lo = scene.lo[i];
            const Float3& hi = scene.hi[i];
            auto object = std::make_unique<fcl::CollisionObjectd>(
                std::make_shared<fcl::Boxd>(double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z));
            object->setTranslation(
                fcl::Vector3d(0.5 * (double(lo.x) + hi.x), 0.5 * (double(lo.y) + hi.y), 0.5 * (double(lo.z) + hi.z)));
            object->computeAABB();
            object->setUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
            registered.push_back(object.get());
            m_objects.push_back(std::move(object));
        }
        m_manager = std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
        m_manager->registerObjects(registered);
        m_manager->setup();
    }
    ~FclMethod() override { m_manager.reset(); }
    std::string Name() const override { return "FCL DynamicAABBTreeCollisionManager"; }
    bool IsPeer() const override { return true; }
    bool HasRayCast() const override { return false; }
    std::uint64_t Box(std::size_t k, std::vector<std::uint32_t>* into) override {
        const Float3& lo = m_scene.boxLo[k];
        const Float3& hi = m_scene.boxHi[k];
        // Every query box is QUERY_BOX wide; only its place changes.
        m_query.setTranslation(
            fcl::Vector3d(0.5 * (double(lo.x) + hi.x), 0.5 * (double(lo.y) + hi.y), 0.5 * (double(lo.z) + hi.z)));
        m_query.computeAABB();
        struct Data {
            std::uint64_t hits = 0;
            std::vector<std::uint32_t>* into = nullptr;
            const fcl::CollisionObjectd* query = nullptr;
        } data;
        data.into = into;
        data.query = &m_query;
        m_manager->collide(&m_query, &data, [](fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* raw) {
            Data& d = *static_cast<Data*>(raw);
            ++d.hits;
            if (d.into != nullptr) {
                const fcl::CollisionObjectd* other = a == d.query ? b : a;
                d.into->push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(other->getUserData())));
            }
            return false;
        });
        return data.hits;
    }
    Nearest Ray(std::size_t) override { return Nearest{}; }

private:
    const Scene& m_scene;
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> m_objects;
    fcl::CollisionObjectd m_query;
    std::unique_ptr<fcl::DynamicAABBTreeCollisionManagerd> m_manager;
};

bool Overlap(const Float3& aLo, const Float3& aHi, const Float3& bLo, const Float3& bHi) {
    return aLo.x <= bHi.x && bLo.x <= aHi.x && aLo.y <= bHi.y && bLo.y <= aHi.y && aLo.z <= bHi.z && bLo.z <= aHi.z;
}

float EntryOf(const Scene& scene, std::size_t k, std::size_t i) {
    const Float3& p = scene.rayFrom[k];
    const Float3& q = scene.rayTo[k];
    const GOR::detail::Segment s{{p.x, p.y, p.z}, {q.x - p.x, q.y - p.y, q.z - p.z}};
    const float lo[3] = {scene.lo[i].x, scene.lo[i].y, scene.lo[i].z};
    const float hi[3] = {scene.hi[i].x, scene.hi[i].y, scene.hi[i].z};
    float entry;
    return GOR::detail::SegmentEntry(s, lo, hi, 1.0f, entry) ? entry : 2.0f;
}

// Brute force's answers to the queries checked.
struct Truth {
    std::vector<std::vector<std::uint32_t>> boxes;
    std::vector<float> nearest;  // 2 for none
};

Truth BruteForce(const Scene& scene, std::size_t checked) {
    Truth truth;
    truth.boxes.resize(checked);
    truth.nearest.assign(checked, 2.0f);
    for (std::size_t k = 0; k < checked; ++k) {
        for (std::size_t i = 0; i < scene.size(); ++i) {
            if (Overlap(scene.lo[i], scene.hi[i], scene.boxLo[k], scene.boxHi[k])) {
                truth.boxes[k].push_back(static_cast<std::uint32_t>(i));
            }
            truth.nearest[k] = std::min(truth.nearest[k], EntryOf(scene, k, i));
        }
    }
    return truth;
}

// How many of the checked queries the method answers differently from brute
// force: another hit set, or a nearest hit that is not at the nearest
// fraction (exactly for the flat engine, within Bullet's rounding of 10^-5 of
// the segment for Bullet, which multiplies by 1 / d where the engine divides).
std::size_t Mismatches(Method& method, const Scene& scene, const Truth& truth) {
    std::size_t off = 0;
    std::vector<std::uint32_t> found;
    const bool exact = !method.IsPeer();
    for (std::size_t k = 0; k < truth.boxes.size(); ++k) {
        found.clear();
        method.Box(k, &found);
        std::sort(found.begin(), found.end());
        bool same = found == truth.boxes[k];
        if (method.HasRayCast()) {
            const Nearest n = method.Ray(k);
            const float want = truth.nearest[k];
            if (n.index < 0) {
                same = same && want > 1.0f;
            } else {
                const float entry = EntryOf(scene, k, static_cast<std::size_t>(n.index));
                same = same && entry <= 1.0f &&
                       (exact ? entry == want && n.fraction == want : std::fabs(entry - want) <= 1e-5f);
            }
        }
        off += same ? 0 : 1;
    }
    return off;
}

struct Timing {
    std::string name;
    bool peer = false, rays = true;
    double boxNs = 0.0, rayNs = 0.0;
    std::uint64_t boxHits = 0, rayHits = 0;
    std::size_t off = 0;
};

std::vector<Timing> Run(std::vector<std::unique_ptr<Method>>& methods, int rounds) {
    std::vector<Timing> t(methods.size());
    std::vector<std::vector<double>> boxNs(methods.size()), rayNs(methods.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            Method& method = *methods[m];
            std::uint64_t boxHits = 0, rayHits = 0;
            const Clock::time_point t0 = Clock::now();
            for (int k = 0; k < QUERIES; ++k) boxHits += method.Box(static_cast<std::size_t>(k), nullptr);
            const Clock::time_point t1 = Clock::now();
            if (method.HasRayCast()) {
                for (int k = 0; k < QUERIES; ++k) rayHits += method.Ray(static_cast<std::size_t>(k)).index >= 0 ? 1 : 0;
            }
            const Clock::time_point t2 = Clock::now();
            boxNs[m].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / QUERIES);
            rayNs[m].push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / QUERIES);
            t[m].boxHits = boxHits;
            t[m].rayHits = rayHits;
        }
    }
    for (std::size_t m = 0; m < methods.size(); ++m) {
        t[m].name = methods[m]->Name();
        t[m].peer = methods[m]->IsPeer();
        t[m].rays = methods[m]->HasRayCast();
        t[m].boxNs = Median(boxNs[m]);
        t[m].rayNs = Median(rayNs[m]);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int rounds = 5;
    long largest = 1000000;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++a]));
        } else if (std::strcmp(argv[a], "--largest") == 0 && a + 1 < argc) {
            largest = std::strtol(argv[++a], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: query_compare [--quick] [--rounds N] [--largest N]\n");
            return 2;
        }
    }
    std::vector<int> sizes = {10000, 1000000};
    if (quick) sizes = {10000};
    bool agree = true;
    std::printf(
        "| scene | objects | method | box query (ns) | peers' best / this | closest-hit ray (ns) | "
        "Bullet's best / this | box hits | rays that hit | off brute force |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const int n : sizes) {
        if (n > largest) continue;
        for (int kind = 0; kind < 2; ++kind) {
            const Scene scene = kind == 0 ? UniformScene(n) : MostlyStaticScene(n);
            std::vector<std::unique_ptr<Method>> methods;
            std::vector<double> prepareMs;
            for (std::uint32_t level = 5; level <= 8; ++level) {
                auto flat = std::make_unique<FlatMethod>(scene, level, true);
                prepareMs.push_back(flat->PrepareMs());
                methods.push_back(std::move(flat));
            }
            methods.push_back(std::make_unique<FlatMethod>(scene, 6, false));
            methods.push_back(std::make_unique<BulletMethod>(scene, true));
            methods.push_back(std::make_unique<BulletMethod>(scene, false));
            methods.push_back(std::make_unique<FclMethod>(scene));

            const std::size_t checked = n <= 10000 ? static_cast<std::size_t>(QUERIES) : BRUTE_SAMPLE;
            const Truth truth = BruteForce(scene, checked);
            std::vector<Timing> timings = Run(methods, quick ? 1 : rounds);
            double peerBox = 1e300, peerRay = 1e300;
            for (std::size_t m = 0; m < methods.size(); ++m) {
                timings[m].off = Mismatches(*methods[m], scene, truth);
                agree = agree && timings[m].off == 0;
                if (timings[m].peer) {
                    peerBox = std::min(peerBox, timings[m].boxNs);
                    if (timings[m].rays) peerRay = std::min(peerRay, timings[m].rayNs);
                }
            }
            for (const Timing& t : timings) {
                char ray[64] = "none", rayRatio[64] = "", rayHits[64] = "";
                if (t.rays) {
                    std::snprintf(ray, sizeof ray, "%.0f", t.rayNs);
                    std::snprintf(rayRatio, sizeof rayRatio, "%.2f", peerRay / t.rayNs);
                    std::snprintf(rayHits, sizeof rayHits, "%llu", static_cast<unsigned long long>(t.rayHits));
                }
                std::printf("| %s | %d | %s | %.0f | %.2f | %s | %s | %llu | %s | %zu of %zu |\n", scene.name.c_str(),
                            n, t.name.c_str(), t.boxNs, peerBox / t.boxNs, ray, rayRatio,
                            static_cast<unsigned long long>(t.boxHits), rayHits, t.off, checked);
            }
            std::fprintf(stderr, "%s %d: PrepareQueries at levels 5 to 8:", scene.name.c_str(), n);
            for (const double ms : prepareMs) std::fprintf(stderr, " %.1f ms", ms);
            std::fprintf(stderr, "\n");
            std::fflush(stdout);
        }
    }
    return agree ? 0 : 1;
}
