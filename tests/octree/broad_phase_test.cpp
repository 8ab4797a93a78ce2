#include "octree/broad_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "octree/assert.h"
#include "octree/detail/segment_box.h"
#include "octree/task_system.h"
#include "octree/thread_pool.h"
#include "platform/runtime/runtime.h"
#include "tests/octree/backwards_scheduler.h"

// The world broad phase against brute force over every proxy: its pairs,
// events and queries must lose nothing wherever a box lies, follow the
// filters, reuse no id early, and come out the same on any scheduler. Run
// under ThreadSanitizer too.

namespace {

using GOR::Float3;
using GOR::ProxyId;
using GOR::ProxyKind;

struct Body {
    int tag = 0;
};

using World = GOR::BroadPhase<Body>;
using Pair = GOR::ProxyPair<Body>;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }
float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

struct Box {
    Float3 min, max;
};

bool Overlap(const Box& a, const Box& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

// Where a random box goes: the places where a fixed region loses pairs.
enum class Place { ARENA, ACROSS_FACES, LARGER_THAN_WORLD, FAR, HUGE_COORDINATES, FLAT_OR_POINT };

// A box of the arena [0, 100)^3 or of the places around it.
Box RandomBox(crt::Rand15& rng, Place place) {
    float lo[3], hi[3];
    const int face = rng.Next() % 6;
    for (int a = 0; a < 3; ++a) {
        float centre = Between(rng, 0.0f, 100.0f);
        float half = Between(rng, 0.5f, 6.0f);
        switch (place) {
            case Place::ARENA:
                break;
            case Place::ACROSS_FACES:
                if (face / 2 == a) centre = (face % 2 == 0 ? 0.0f : 100.0f) + Between(rng, -3.0f, 3.0f);
                break;
            case Place::LARGER_THAN_WORLD:
                half = Between(rng, 60.0f, 400.0f);
                break;
            case Place::FAR:
                centre = (rng.Next() % 2 == 0 ? -1.0e6f : 1.0e6f) + Between(rng, -20.0f, 20.0f);
                break;
            case Place::HUGE_COORDINATES:
                centre = (rng.Next() % 2 == 0 ? -1.0e30f : 1.0e30f) * Between(rng, 0.999999f, 1.0f);
                half = centre * (rng.Next() % 2 == 0 ? 1.0e-7f : 0.0f);
                half = std::fabs(half);
                break;
            case Place::FLAT_OR_POINT:
                half = rng.Next() % 2 == 0 ? 0.0f : half;
                break;
        }
        lo[a] = centre - half;
        hi[a] = centre + half;
    }
    return Box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

// What the world should hold: every proxy as the caller last set it.
struct Model {
    struct Proxy {
        bool alive = false;
        Box box;
        ProxyKind kind = ProxyKind::MOVING;
        std::uint64_t category = 1, mask = GOR::ALL_CATEGORIES;
        Body* object = nullptr;
    };
    std::vector<Proxy> proxies;  // by id

    void Set(ProxyId id, const Proxy& p) {
        if (proxies.size() <= id) proxies.resize(id + 1);
        proxies[id] = p;
    }

    static bool Accepts(const Proxy& a, const Proxy& b) {
        return (a.category & b.mask) != 0 && (b.category & a.mask) != 0;
    }

    // Every pair of live proxies, not both static, that the filters accept
    // and whose boxes overlap, sorted by the two ids.
    std::vector<Pair> Pairs() const {
        std::vector<Pair> pairs;
        for (ProxyId a = 0; a < proxies.size(); ++a) {
            if (!proxies[a].alive) continue;
            for (ProxyId b = a + 1; b < proxies.size(); ++b) {
                const Proxy& p = proxies[a];
                const Proxy& q = proxies[b];
                if (!q.alive || (p.kind == ProxyKind::STATIC && q.kind == ProxyKind::STATIC)) continue;
                if (Accepts(p, q) && Overlap(p.box, q.box)) pairs.push_back(Pair{a, b, p.object, q.object});
            }
        }
        return pairs;
    }

    // The ids of live proxies that a query box finds.
    std::vector<ProxyId> Found(const Box& query, std::uint64_t mask) const {
        std::vector<ProxyId> ids;
        for (ProxyId id = 0; id < proxies.size(); ++id) {
            const Proxy& p = proxies[id];
            if (p.alive && (p.category & mask) != 0 && Overlap(p.box, query)) ids.push_back(id);
        }
        return ids;
    }
};

bool SamePair(const Pair& a, const Pair& b) {
    return a.idA == b.idA && a.idB == b.idB && a.objectA == b.objectA && a.objectB == b.objectB;
}

::testing::AssertionResult SamePairs(const std::vector<Pair>& got, const std::vector<Pair>& want) {
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (!SamePair(got[k], want[k])) {
            return ::testing::AssertionFailure()
                   << "entry " << k << ": (" << got[k].idA << ", " << got[k].idB << ") where (" << want[k].idA << ", "
                   << want[k].idB << ") belongs, of " << want.size();
        }
    }
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " pairs where " << want.size() << " belong";
    }
    return ::testing::AssertionSuccess();
}

// The pairs of `now` not in `then`, both sorted.
std::vector<Pair> Difference(const std::vector<Pair>& now, const std::vector<Pair>& then) {
    std::vector<Pair> out;
    std::set_difference(now.begin(), now.end(), then.begin(), then.end(), std::back_inserter(out),
                        [](const Pair& a, const Pair& b) { return std::tie(a.idA, a.idB) < std::tie(b.idA, b.idB); });
    return out;
}

std::vector<ProxyId> QueriedIds(const World& world, const Box& query, std::uint64_t mask) {
    std::vector<ProxyId> ids;
    const std::uint64_t calls = world.QueryBox(query.min, query.max, mask, [&ids](ProxyId id, Body*) {
        ids.push_back(id);
        return true;
    });
    EXPECT_EQ(calls, ids.size());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every hit of a segment, by the flat engine's own slab test.
struct Hit {
    ProxyId id;
    float fraction;
};
std::vector<Hit> ModelHits(const Model& model, const Float3& p, const Float3& q, std::uint64_t mask) {
    const GOR::detail::Segment s{{p.x, p.y, p.z}, {q.x - p.x, q.y - p.y, q.z - p.z}};
    std::vector<Hit> hits;
    for (ProxyId id = 0; id < model.proxies.size(); ++id) {
        const Model::Proxy& proxy = model.proxies[id];
        if (!proxy.alive || (proxy.category & mask) == 0) continue;
        const float lo[3] = {proxy.box.min.x, proxy.box.min.y, proxy.box.min.z};
        const float hi[3] = {proxy.box.max.x, proxy.box.max.y, proxy.box.max.z};
        float entry = 0.0f;
        if (GOR::detail::SegmentEntry(s, lo, hi, 1.0f, entry)) hits.push_back(Hit{id, entry});
    }
    return hits;
}

// The world's proxies and the model side by side.
struct Both {
    World world;
    Model model;
    std::vector<Body> bodies = std::vector<Body>(1 << 14);

    ProxyId Create(const Box& box, ProxyKind kind, std::uint64_t category = 1,
                   std::uint64_t mask = GOR::ALL_CATEGORIES) {
        Body* const body = &bodies[model.proxies.size() % bodies.size()];
        const ProxyId id = world.CreateProxy(box.min, box.max, body, kind, category, mask);
        EXPECT_NE(id, GOR::INVALID_PROXY);
        if (id != GOR::INVALID_PROXY) model.Set(id, Model::Proxy{true, box, kind, category, mask, body});
        return id;
    }
};

// Every place a box can lie, statics and movers mixed, at the chosen levels
// and at overrides: every pair, every box and sphere query hit and every ray
// hit of brute force, nothing more.
TEST(BroadPhase, LosesNoPairOrQueryHitWhereverBoxesLieAndWhateverTheirSize) {
    struct Case {
        const char* name;
        std::uint32_t movingLevel, staticLevel;  // 0: chosen
        bool hint;
    };
    const Case cases[] = {
        {"chosen levels", 0, 0, false},
        {"chosen levels, a hint of the arena", 0, 0, true},
        {"movers at 7, statics at 6", 7, 6, false},
        {"movers at 10, statics at 10", 10, 10, false},
        {"movers at 8, statics at 3, hint", 8, 3, true},
    };
    const Place places[] = {Place::ARENA, Place::ACROSS_FACES,     Place::LARGER_THAN_WORLD,
                            Place::FAR,   Place::HUGE_COORDINATES, Place::FLAT_OR_POINT};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crt::Rand15 rng(7);
        Both both;
        ASSERT_TRUE(both.world.SetMovingLevel(c.movingLevel));
        ASSERT_TRUE(both.world.SetStaticLevel(c.staticLevel));
        if (c.hint) {
            ASSERT_TRUE(both.world.SetRegionHint({0, 0, 0}, {100, 100, 100}));
        }
        // Mostly arena boxes, so the others meet many.
        for (int i = 0; i < 900; ++i) {
            const Place place = rng.Next() % 2 == 0 ? Place::ARENA : places[rng.Next() % 6];
            both.Create(RandomBox(rng, place), rng.Next() % 3 == 0 ? ProxyKind::STATIC : ProxyKind::MOVING);
        }
        // Boxes that reach to infinity, and a pair at the float range's end.
        both.Create(Box{{-INF, 40, 40}, {INF, 41, 41}}, ProxyKind::STATIC);
        both.Create(Box{{50, -INF, 50}, {51, 60, 51}}, ProxyKind::MOVING);
        both.Create(Box{{3.0e38f, 3.0e38f, 3.0e38f}, {3.4e38f, 3.4e38f, 3.4e38f}}, ProxyKind::MOVING);
        both.Create(Box{{3.3e38f, 3.3e38f, 3.3e38f}, {3.3e38f, 3.3e38f, 3.3e38f}}, ProxyKind::STATIC);
        for (int frame = 0; frame < 3; ++frame) {
            both.world.Update();
            ASSERT_TRUE(SamePairs(both.world.Pairs(), both.model.Pairs())) << "frame " << frame;
            // Move a third of the movers to any place for the next frame.
            for (ProxyId id = 0; id < both.model.proxies.size(); ++id) {
                Model::Proxy& p = both.model.proxies[id];
                if (p.kind != ProxyKind::MOVING || rng.Next() % 3 != 0) continue;
                p.box = RandomBox(rng, places[rng.Next() % 6]);
                ASSERT_TRUE(both.world.MoveProxy(id, p.box.min, p.box.max));
            }
        }
        EXPECT_GE(both.world.MovingLevel(), 7u);
        if (c.movingLevel != 0) {
            EXPECT_EQ(both.world.MovingLevel(), c.movingLevel);
        }
        // The queries see the last Update's filing: put the model back to it.
        both.world.Update();
        ASSERT_TRUE(SamePairs(both.world.Pairs(), both.model.Pairs()));
        std::vector<Box> queries = {Box{{-INF, -INF, -INF}, {INF, INF, INF}}, Box{{0, 0, 0}, {100, 100, 100}},
                                    Box{{99, 99, 99}, {101, 101, 101}},
                                    Box{{-1.0e31f, -1.0e31f, -1.0e31f}, {-1.0e29f, -1.0e29f, -1.0e29f}}};
        for (int k = 0; k < 60; ++k) queries.push_back(RandomBox(rng, places[k % 6]));
        for (const Box& query : queries) {
            EXPECT_EQ(QueriedIds(both.world, query, GOR::ALL_CATEGORIES), both.model.Found(query, GOR::ALL_CATEGORIES));
        }
        // Spheres, against the exact distance in double precision.
        for (int k = 0; k < 60; ++k) {
            const Box around = RandomBox(rng, places[k % 6]);
            const Float3 centre = around.min;
            const float radius = k % 7 == 0 ? 0.0f : Between(rng, 0.1f, 40.0f) * (k % 6 == 4 ? 1.0e25f : 1.0f);
            std::vector<ProxyId> want;
            for (ProxyId id = 0; id < both.model.proxies.size(); ++id) {
                const Box& b = both.model.proxies[id].box;
                double d2 = 0.0;
                const double c3[3] = {centre.x, centre.y, centre.z};
                const double lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
                for (int a = 0; a < 3; ++a) {
                    const double d = c3[a] < lo[a] ? lo[a] - c3[a] : c3[a] > hi[a] ? c3[a] - hi[a] : 0.0;
                    d2 += d * d;
                }
                if (d2 <= static_cast<double>(radius) * radius) want.push_back(id);
            }
            std::vector<ProxyId> got;
            both.world.QuerySphere(centre, radius, GOR::ALL_CATEGORIES, [&got](ProxyId id, Body*) {
                got.push_back(id);
                return true;
            });
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "sphere " << k;
        }
        // Rays: every hit, ascending, and the closest hit with shortening.
        for (int k = 0; k < 60; ++k) {
            const Box from = RandomBox(rng, k % 2 == 0 ? Place::ARENA : places[k % 6]);
            const Box to = RandomBox(rng, k % 3 == 0 ? Place::ARENA : places[(k + 1) % 6]);
            std::vector<Hit> want = ModelHits(both.model, from.min, to.max, GOR::ALL_CATEGORIES);
            World::RayCastScratch scratch;
            std::vector<Hit> got;
            both.world.RayCast(from.min, to.max, GOR::ALL_CATEGORIES, scratch, [&got](ProxyId id, Body*, float f) {
                got.push_back(Hit{id, f});
                return 1.0f;
            });
            for (std::size_t h = 1; h < got.size(); ++h) EXPECT_LE(got[h - 1].fraction, got[h].fraction);
            const auto byId = [](const Hit& a, const Hit& b) {
                return std::tie(a.id, a.fraction) < std::tie(b.id, b.fraction);
            };
            const float nearest = got.empty() ? 2.0f : got.front().fraction;
            std::sort(got.begin(), got.end(), byId);
            std::sort(want.begin(), want.end(), byId);
            ASSERT_EQ(got.size(), want.size()) << "ray " << k;
            for (std::size_t h = 0; h < got.size(); ++h) {
                EXPECT_EQ(got[h].id, want[h].id);
                EXPECT_EQ(got[h].fraction, want[h].fraction);
            }
            // Closest hit: the first call is the nearest, later ones only ties.
            std::vector<Hit> closest;
            both.world.RayCast(from.min, to.max, GOR::ALL_CATEGORIES, scratch, [&closest](ProxyId id, Body*, float f) {
                closest.push_back(Hit{id, f});
                return f;
            });
            if (want.empty()) {
                EXPECT_TRUE(closest.empty());
            } else {
                ASSERT_FALSE(closest.empty());
                for (const Hit& h : closest) EXPECT_EQ(h.fraction, nearest);
                const std::size_t ties = static_cast<std::size_t>(
                    std::count_if(want.begin(), want.end(), [nearest](const Hit& h) { return h.fraction == nearest; }));
                // Returning 0 stops the cast, as for the flat engine.
                EXPECT_EQ(closest.size(), nearest == 0.0f ? 1u : ties);
            }
        }
    }
}

// The moving-static pairs where the statics are many: statics on a lattice
// (so that boxes touch exactly, face to face and corner to corner, across
// the statics' cells in every direction), of sizes from a point to many times
// the others', in a flat layer, with a far cluster; movers that touch them
// exactly, span many of them or lie far out. Every pair of brute force.
TEST(BroadPhase, FindsEveryMovingStaticPairAmongManyStaticsOfAnySizeAndSpread) {
    enum class Layout { LATTICE, MIXED_SIZES, FLAT_LAYER, FAR_CLUSTER };
    const struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"a lattice of equal boxes", Layout::LATTICE},
        {"sizes from a point to fifty times the rest", Layout::MIXED_SIZES},
        {"a layer one box thick", Layout::FLAT_LAYER},
        {"a cluster and a few at 1e7 and 1e30", Layout::FAR_CLUSTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crt::Rand15 rng(31);
        Both both;
        // Statics of side 2 on a lattice of pitch 3 (ints: exact floats).
        for (int i = 0; i < 3000; ++i) {
            const float x = static_cast<float>(3 * (i % 16)), y = static_cast<float>(3 * ((i / 16) % 16));
            const float z = c.layout == Layout::FLAT_LAYER ? 0.0f : static_cast<float>(3 * (i / 256));
            float side = 2.0f;
            if (c.layout == Layout::MIXED_SIZES) side = i % 97 == 0 ? 100.0f : i % 5 == 0 ? 0.0f : 1.0f + (i % 3);
            Box box{{x, c.layout == Layout::FLAT_LAYER ? static_cast<float>(3 * (i / 16)) : y, z}, {}};
            box.max = Float3{box.min.x + side, box.min.y + side, box.min.z + side};
            if (c.layout == Layout::FAR_CLUSTER && i % 500 == 0) {
                const float far = i % 1000 == 0 ? 1.0e7f : 1.0e30f;
                box = Box{{far, far, far}, {far, far, far}};
            }
            both.Create(box, ProxyKind::STATIC);
        }
        // Movers of the statics' own size placed to touch one exactly, on a
        // face, an edge or a corner; some larger than the lattice; a few far.
        for (int i = 0; i < 600; ++i) {
            Box box;
            const Box& s = both.model.proxies[rng.Next() % 3000].box;
            if (i % 50 == 0) {
                const float a = Between(rng, -40.0f, 40.0f);
                box = Box{{a, a, a}, {a + 60.0f, a + 80.0f, a + 70.0f}};
            } else if (i % 73 == 0) {
                box = Box{{1.0e7f, 1.0e7f, 1.0e7f}, {1.0e7f, 1.0e7f, 1.0e7f}};
            } else {
                const float d[3] = {static_cast<float>(rng.Next() % 3) - 1.0f,
                                    static_cast<float>(rng.Next() % 3) - 1.0f,
                                    static_cast<float>(rng.Next() % 3) - 1.0f};
                const float side = 2.0f;
                const float lo[3] = {s.min.x, s.min.y, s.min.z}, hi[3] = {s.max.x, s.max.y, s.max.z};
                float m[3];
                for (int a = 0; a < 3; ++a) m[a] = d[a] < 0 ? lo[a] - side : d[a] > 0 ? hi[a] : lo[a];
                box = Box{{m[0], m[1], m[2]}, {m[0] + side, m[1] + side, m[2] + side}};
            }
            both.Create(box, ProxyKind::MOVING);
        }
        both.world.Update();
        const std::vector<Pair> want = both.model.Pairs();
        EXPECT_TRUE(SamePairs(both.world.Pairs(), want));
        EXPECT_GT(want.size(), 600u);
    }
}

// Box2D's rule on every pair kind and in the queries: a table of categories
// and masks, each pair of proxies overlapping.
TEST(BroadPhase, ReportsAPairOnlyWhenEachCategoryMeetsTheOthersMask) {
    struct Side {
        std::uint64_t category, mask;
        ProxyKind kind;
    };
    struct Case {
        Side a, b;
        bool paired;
    };
    const ProxyKind S = ProxyKind::STATIC, M = ProxyKind::MOVING;
    const std::uint64_t ALL = GOR::ALL_CATEGORIES;
    const Case cases[] = {
        {{1, ALL, M}, {1, ALL, M}, true},
        {{1, 2, M}, {2, 1, M}, true},
        {{1, 2, M}, {2, 2, M}, false},  // b's mask misses a's category
        {{1, 1, M}, {2, 1, M}, false},  // a's mask misses b's category
        {{0, ALL, M}, {1, ALL, M}, false},
        {{1, ALL, M}, {1, 0, S}, false},
        {{4, 8, M}, {8, 4, S}, true},
        {{4, 8, S}, {8, 4, M}, true},
        {{1ull << 63, 1ull << 62, M}, {1ull << 62, 1ull << 63, S}, true},
        {{1ull << 63, 1ull << 62, M}, {1ull << 62, 1ull << 62, S}, false},
        {{1, ALL, S}, {1, ALL, S}, false},  // never static-static
    };
    Both both;
    std::vector<Pair> want;
    for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        const float x = 10.0f * static_cast<float>(k);
        const ProxyId a = both.Create(Box{{x, 0, 0}, {x + 2, 2, 2}}, c.a.kind, c.a.category, c.a.mask);
        const ProxyId b = both.Create(Box{{x + 2, 1, 1}, {x + 3, 3, 3}}, c.b.kind, c.b.category, c.b.mask);
        if (c.paired) want.push_back(Pair{a, b, both.model.proxies[a].object, both.model.proxies[b].object});
    }
    both.world.Update();
    EXPECT_TRUE(SamePairs(both.world.Pairs(), want));
    EXPECT_TRUE(SamePairs(both.world.Pairs(), both.model.Pairs()));

    // The queries' masks against every proxy's category.
    const std::uint64_t masks[] = {0, 1, 2, 4 | 8, 1ull << 62, ALL};
    const Box everything{{-1, -1, -1}, {1000, 10, 10}};
    for (const std::uint64_t mask : masks) {
        SCOPED_TRACE(mask);
        const std::vector<ProxyId> want = both.model.Found(everything, mask);
        EXPECT_EQ(QueriedIds(both.world, everything, mask), want);
        std::vector<ProxyId> sphere;
        both.world.QuerySphere({500, 0, 0}, 1000.0f, mask, [&sphere](ProxyId id, Body*) {
            sphere.push_back(id);
            return true;
        });
        std::sort(sphere.begin(), sphere.end());
        EXPECT_EQ(sphere, want);
        std::vector<ProxyId> ray;
        World::RayCastScratch scratch;
        both.world.RayCast({-5, 1.5f, 1.5f}, {500, 1.5f, 1.5f}, mask, scratch, [&ray](ProxyId id, Body*, float) {
            ray.push_back(id);
            return 1.0f;
        });
        std::sort(ray.begin(), ray.end());
        EXPECT_EQ(ray, want);
    }

    // A changed filter, a static's among them, takes effect at the next
    // Update; the pairs it parts end there.
    const ProxyId a = want[0].idA, s = want[2].idB;  // cases 0 and 6: moving-moving, moving-static
    ASSERT_TRUE(both.world.SetFilter(a, 1, 0));
    ASSERT_TRUE(both.world.SetFilter(s, 0, 4));
    both.model.proxies[a].mask = 0;
    both.model.proxies[s].category = 0;
    EXPECT_TRUE(SamePairs(both.world.Pairs(), want));
    const std::vector<ProxyId> before = QueriedIds(both.world, everything, 8);
    EXPECT_EQ(std::count(before.begin(), before.end(), s), 1);
    both.world.Update();
    EXPECT_TRUE(SamePairs(both.world.Pairs(), both.model.Pairs()));
    EXPECT_TRUE(SamePairs(both.world.EndedPairs(), {want[0], want[2]}));
    EXPECT_TRUE(both.world.BeganPairs().empty());
    EXPECT_EQ(QueriedIds(both.world, everything, 8), both.model.Found(everything, 8));
}

// One random run of creates, moves, teleports, destroys, re-kinds and filter
// changes, checked every frame against brute force: the pairs, the began and
// ended lists as the difference of consecutive frames, and each id taken
// only when it was never used or freed by an Update that ended its pairs.
TEST(BroadPhase, EventsAreTheDifferenceOfConsecutiveFramesAndIdsWaitForTheirEnd) {
    crt::Rand15 rng(2024);
    Both both;
    std::vector<Pair> last;
    std::vector<ProxyId> live;
    std::vector<bool> freed;  // by id: destroyed and reported since
    std::vector<ProxyId> destroyedThisFrame;
    std::uint64_t began = 0, ended = 0;
    const int FRAMES = 2500;
    for (int frame = 0; frame < FRAMES; ++frame) {
        const int ops = 1 + rng.Next() % 12;
        for (int op = 0; op < ops; ++op) {
            // Creates and destroys keep between 60 and 200 proxies.
            const int what = rng.Next() % 100;
            const bool create = what < 22 ? live.size() < 200 : what < 38 && live.size() < 60;
            if (create) {
                const ProxyId id = both.Create(RandomBox(rng, Place::ARENA),
                                               rng.Next() % 4 == 0 ? ProxyKind::STATIC : ProxyKind::MOVING,
                                               1u << (rng.Next() % 3), rng.Next() % 5 == 0 ? 5u : 7u);
                EXPECT_TRUE(id >= freed.size() || freed[id])
                    << "id " << id << " taken before the Update that ended its pairs";
                if (id >= freed.size()) freed.resize(id + 1, false);
                freed[id] = false;
                live.push_back(id);
            } else if (what < 38) {
                const std::size_t k = rng.Next() % live.size();
                const ProxyId id = live[k];
                ASSERT_TRUE(both.world.DestroyProxy(id));
                both.model.proxies[id].alive = false;
                live[k] = live.back();
                live.pop_back();
                destroyedThisFrame.push_back(id);
            } else if (what < 44 && !live.empty()) {
                const ProxyId id = live[rng.Next() % live.size()];
                const ProxyKind kind = rng.Next() % 2 == 0 ? ProxyKind::STATIC : ProxyKind::MOVING;
                ASSERT_TRUE(both.world.SetKind(id, kind));
                both.model.proxies[id].kind = kind;
            } else if (what < 48 && !live.empty()) {
                const ProxyId id = live[rng.Next() % live.size()];
                Model::Proxy& p = both.model.proxies[id];
                p.category = 1u << (rng.Next() % 3);
                p.mask = rng.Next() % 3 == 0 ? 3u : 7u;
                ASSERT_TRUE(both.world.SetFilter(id, p.category, p.mask));
            } else if (!live.empty()) {
                // Movers drift, a few jump far; now and then a static moves.
                const ProxyId id = live[rng.Next() % live.size()];
                Model::Proxy& p = both.model.proxies[id];
                if (p.kind == ProxyKind::STATIC && rng.Next() % 4 != 0) continue;
                if (rng.Next() % 40 == 0) {
                    p.box = RandomBox(rng, rng.Next() % 2 == 0 ? Place::FAR : Place::LARGER_THAN_WORLD);
                } else if (rng.Next() % 10 == 0 || p.box.min.x < -1000.0f || p.box.max.x > 1000.0f) {
                    p.box = RandomBox(rng, Place::ARENA);
                } else {
                    const Float3 d{Between(rng, -2, 2), Between(rng, -2, 2), Between(rng, -2, 2)};
                    p.box.min = Float3{p.box.min.x + d.x, p.box.min.y + d.y, p.box.min.z + d.z};
                    p.box.max = Float3{p.box.max.x + d.x, p.box.max.y + d.y, p.box.max.z + d.z};
                }
                ASSERT_TRUE(both.world.MoveProxy(id, p.box.min, p.box.max));
            }
        }
        // Movers move every frame.
        for (int k = 0; k < 10 && !live.empty(); ++k) {
            const ProxyId id = live[rng.Next() % live.size()];
            Model::Proxy& p = both.model.proxies[id];
            if (p.kind != ProxyKind::MOVING) continue;
            p.box.min.y += 0.5f;
            p.box.max.y += 0.5f;
            ASSERT_TRUE(both.world.MoveProxy(id, p.box.min, p.box.max));
        }
        both.world.Update();
        const std::vector<Pair> now = both.model.Pairs();
        ASSERT_TRUE(SamePairs(both.world.Pairs(), now)) << "frame " << frame;
        ASSERT_TRUE(SamePairs(both.world.BeganPairs(), Difference(now, last))) << "frame " << frame;
        ASSERT_TRUE(SamePairs(both.world.EndedPairs(), Difference(last, now))) << "frame " << frame;
        began += both.world.BeganPairs().size();
        ended += both.world.EndedPairs().size();
        for (const ProxyId id : destroyedThisFrame) freed[id] = true;
        destroyedThisFrame.clear();
        last = now;
        EXPECT_EQ(both.world.ProxyCount(), live.size());
    }
    // The run exercised what it claims to.
    EXPECT_GT(began, 1000u);
    EXPECT_GT(ended, 1000u);
}

// The order of reuse and the objects of a destroyed proxy's ended pairs.
TEST(BroadPhase, ReusesADestroyedIdOnlyAfterTheUpdateThatEndsItsPairs) {
    World world;
    Body bodies[4];
    const ProxyId a = world.CreateProxy({0, 0, 0}, {2, 2, 2}, &bodies[0], ProxyKind::MOVING);
    const ProxyId b = world.CreateProxy({1, 1, 1}, {3, 3, 3}, &bodies[1], ProxyKind::STATIC);
    world.Update();
    ASSERT_EQ(world.BeganPairs().size(), 1u);
    ASSERT_TRUE(world.DestroyProxy(a));
    EXPECT_FALSE(world.IsProxy(a));
    const ProxyId c = world.CreateProxy({1, 1, 1}, {2, 2, 2}, &bodies[2], ProxyKind::MOVING);
    EXPECT_NE(c, a);
    // Until that Update, the queries still see a as it was filed.
    std::vector<ProxyId> seen;
    world.QueryBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}, GOR::ALL_CATEGORIES, [&seen](ProxyId id, Body*) {
        seen.push_back(id);
        return true;
    });
    EXPECT_EQ(seen, std::vector<ProxyId>{a});
    world.Update();
    ASSERT_EQ(world.EndedPairs().size(), 1u);
    EXPECT_TRUE(SamePair(world.EndedPairs()[0], Pair{std::min(a, b), std::max(a, b), a < b ? &bodies[0] : &bodies[1],
                                                     a < b ? &bodies[1] : &bodies[0]}));
    const ProxyId d = world.CreateProxy({5, 5, 5}, {6, 6, 6}, &bodies[3], ProxyKind::MOVING);
    EXPECT_EQ(d, a);
    // A proxy created and destroyed between two Updates waits all the same.
    ASSERT_TRUE(world.DestroyProxy(d));
    EXPECT_NE(world.CreateProxy({5, 5, 5}, {6, 6, 6}, &bodies[3], ProxyKind::MOVING), d);
}

struct Frames {
    std::vector<std::vector<Pair>> pairs, began, ended;
};

// The same run of frames on a scheduler: enough movers and statics that the
// filing, the walk and the moving-static queries are cut into many pieces.
Frames RunOn(const GOR::TaskInterface* tasks, std::vector<Body>& bodies) {
    crt::Rand15 rng(99);
    World world;
    std::vector<ProxyId> ids;
    std::vector<Box> boxes;
    for (int i = 0; i < 4000; ++i) {
        const Box box = RandomBox(rng, i % 50 == 0 ? Place::LARGER_THAN_WORLD : Place::ARENA);
        ids.push_back(world.CreateProxy(box.min, box.max, &bodies[i],
                                        i % 3 == 0 ? ProxyKind::STATIC : ProxyKind::MOVING, 1u << (i % 2),
                                        i % 5 == 0 ? 1u : 3u));
        boxes.push_back(box);
    }
    Frames frames;
    for (int frame = 0; frame < 4; ++frame) {
        if (tasks != nullptr) {
            world.Update(*tasks);
        } else {
            world.Update();
        }
        frames.pairs.push_back(world.Pairs());
        frames.began.push_back(world.BeganPairs());
        frames.ended.push_back(world.EndedPairs());
        for (std::size_t i = 0; i < ids.size(); i += 1 + rng.Next() % 3) {
            Box& b = boxes[i];
            const float dx = Between(rng, -3, 3);
            b.min.x += dx;
            b.max.x += dx;
            if (ids[i] != GOR::INVALID_PROXY) world.MoveProxy(ids[i], b.min, b.max);
        }
        world.DestroyProxy(ids[static_cast<std::size_t>(frame) * 7]);
        ids[static_cast<std::size_t>(frame) * 7] = GOR::INVALID_PROXY;
        world.SetKind(ids[static_cast<std::size_t>(frame) * 11 + 1], ProxyKind::STATIC);
    }
    return frames;
}

TEST(BroadPhase, ListsTheSamePairsAndEventsOnAnyNumberOfThreadsAndAnyScheduler) {
    std::vector<Body> bodies(4000);
    const Frames alone = RunOn(nullptr, bodies);
    ASSERT_GT(alone.pairs.back().size(), 1000u);
    const auto expectSame = [&alone](const Frames& other) {
        for (std::size_t f = 0; f < alone.pairs.size(); ++f) {
            EXPECT_TRUE(SamePairs(other.pairs[f], alone.pairs[f])) << "frame " << f;
            EXPECT_TRUE(SamePairs(other.began[f], alone.began[f])) << "frame " << f;
            EXPECT_TRUE(SamePairs(other.ended[f], alone.ended[f])) << "frame " << f;
        }
    };
    for (const std::uint32_t threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        GOR::ThreadPool pool(threads);
        const GOR::TaskInterface tasks = pool.Interface();
        expectSame(RunOn(&tasks, bodies));
    }
    BackwardsScheduler backwards{5};
    const GOR::TaskInterface tasks = backwards.Interface();
    expectSame(RunOn(&tasks, bodies));
}

// Box, sphere and ray queries from four threads at once on one world, each
// against the answers of one thread.
TEST(BroadPhase, QueriesFromSeveralThreadsAtOnceGiveTheSingleThreadedAnswers) {
    crt::Rand15 rng(5);
    Both both;
    for (int i = 0; i < 3000; ++i) {
        both.Create(RandomBox(rng, i % 20 == 0 ? Place::FAR : Place::ARENA),
                    i % 2 == 0 ? ProxyKind::STATIC : ProxyKind::MOVING, 1u << (i % 3));
    }
    both.world.SetPrepareMovingQueries(true);
    both.world.Update();
    struct Answers {
        std::vector<ProxyId> boxes, spheres, rays;
    };
    std::vector<Box> queries;
    for (int k = 0; k < 200; ++k) queries.push_back(RandomBox(rng, Place::ARENA));
    const World& world = both.world;
    const auto answer = [&world, &queries]() {
        Answers a;
        World::RayCastScratch scratch;
        for (const Box& q : queries) {
            const auto take = [](std::vector<ProxyId>& to) {
                return [&to](ProxyId id, Body*) {
                    to.push_back(id);
                    return true;
                };
            };
            world.QueryBox(q.min, q.max, 3, take(a.boxes));
            world.QuerySphere(q.min, 8.0f, GOR::ALL_CATEGORIES, take(a.spheres));
            world.RayCast(q.min, Float3{q.max.x + 30, q.max.y, q.min.z}, 6, scratch, [&a](ProxyId id, Body*, float f) {
                a.rays.push_back(id);
                return f;
            });
        }
        return a;
    };
    const Answers alone = answer();
    ASSERT_GT(alone.boxes.size(), 500u);
    std::vector<Answers> each(4);
    std::vector<std::thread> threads;
    for (Answers& a : each) threads.emplace_back([&a, &answer] { a = answer(); });
    for (std::thread& t : threads) t.join();
    for (const Answers& a : each) {
        EXPECT_EQ(a.boxes, alone.boxes);
        EXPECT_EQ(a.spheres, alone.spheres);
        EXPECT_EQ(a.rays, alone.rays);
    }
}

int g_failedChecks = 0;
GOR::AssertAction CountAndContinue(const char*, const char*, const char*, int) {
    ++g_failedChecks;
    return GOR::AssertAction::CONTINUE;
}

// Bad boxes are refused and nothing is filed for them; bad ids are refused
// (and asserted in debug builds); levels and hints outside their ranges are
// refused.
TEST(BroadPhase, RefusesBadBoxesIdsLevelsAndHints) {
    World world;
    Body body;
    const ProxyId good = world.CreateProxy({0, 0, 0}, {10, 10, 10}, &body, ProxyKind::MOVING);
    ASSERT_NE(good, GOR::INVALID_PROXY);
    const Box bad[] = {
        {{NOT_A_NUMBER, 0, 0}, {1, 1, 1}},
        {{0, NOT_A_NUMBER, 0}, {1, 1, 1}},
        {{0, 0, NOT_A_NUMBER}, {1, 1, 1}},
        {{0, 0, 0}, {NOT_A_NUMBER, 1, 1}},
        {{0, 0, 0}, {1, NOT_A_NUMBER, 1}},
        {{0, 0, 0}, {1, 1, NOT_A_NUMBER}},
        {{2, 0, 0}, {1, 1, 1}},
        {{0, 2, 0}, {1, 1, 1}},
        {{0, 0, 2}, {1, 1, 1}},
        {{INF, 0, 0}, {-INF, 1, 1}},
    };
    for (const Box& b : bad) {
        EXPECT_EQ(world.CreateProxy(b.min, b.max, &body, ProxyKind::MOVING), GOR::INVALID_PROXY);
        EXPECT_EQ(world.CreateProxy(b.min, b.max, &body, ProxyKind::STATIC), GOR::INVALID_PROXY);
        EXPECT_FALSE(world.MoveProxy(good, b.min, b.max));
    }
    EXPECT_EQ(world.ProxyCount(), 1u);
    const ProxyId other = world.CreateProxy({5, 5, 5}, {6, 6, 6}, &body, ProxyKind::STATIC);
    world.Update();
    // The refused moves left the good proxy's box alone.
    ASSERT_EQ(world.Pairs().size(), 1u);
    EXPECT_EQ(world.Pairs()[0].idB, other);

    const GOR::AssertHandler previous = GOR::SetAssertHandler(&CountAndContinue);
    g_failedChecks = 0;
    ASSERT_TRUE(world.DestroyProxy(other));
    const ProxyId unknown[] = {other, 12345, GOR::INVALID_PROXY};
    for (const ProxyId id : unknown) {
        EXPECT_FALSE(world.MoveProxy(id, {0, 0, 0}, {1, 1, 1}));
        EXPECT_FALSE(world.DestroyProxy(id));
        EXPECT_FALSE(world.SetKind(id, ProxyKind::STATIC));
        EXPECT_FALSE(world.SetFilter(id, 1, 1));
        EXPECT_FALSE(world.IsProxy(id));
    }
    GOR::SetAssertHandler(previous);
#if defined(NDEBUG)
    EXPECT_EQ(g_failedChecks, 0);
#else
    EXPECT_EQ(g_failedChecks, 12);
#endif

    EXPECT_FALSE(world.SetMovingLevel(6));
    EXPECT_FALSE(world.SetMovingLevel(11));
    EXPECT_FALSE(world.SetStaticLevel(11));
    EXPECT_FALSE(world.SetRegionHint({0, 0, 0}, {0, 1, 1}));
    EXPECT_FALSE(world.SetRegionHint({0, 0, 0}, {INF, 1, 1}));
    EXPECT_FALSE(world.SetRegionHint({NOT_A_NUMBER, 0, 0}, {1, 1, 1}));
    // Queries with bad shapes find nothing.
    World::RayCastScratch scratch;
    const auto none = [](ProxyId, Body*) { return true; };
    EXPECT_EQ(world.QueryBox({NOT_A_NUMBER, 0, 0}, {100, 100, 100}, GOR::ALL_CATEGORIES, none), 0u);
    EXPECT_EQ(world.QuerySphere({1, 1, 1}, -1.0f, GOR::ALL_CATEGORIES, none), 0u);
    EXPECT_EQ(world.QuerySphere({1, 1, 1}, NOT_A_NUMBER, GOR::ALL_CATEGORIES, none), 0u);
    EXPECT_EQ(world.QuerySphere({NOT_A_NUMBER, 1, 1}, 5.0f, GOR::ALL_CATEGORIES, none), 0u);
    EXPECT_EQ(
        world.RayCast({0, 0, 0}, {INF, 1, 1}, GOR::ALL_CATEGORIES, scratch, [](ProxyId, Body*, float) { return 1.0f; }),
        0u);
}

}  // namespace
