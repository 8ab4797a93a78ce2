// The world broad phase (octree/broad_phase.h) against what a user of the flat
// engine must do today and against Bullet's DBVT, measured in one run.
//
// Mostly static: S static spheres with M moving among them, the uniform
// scene's spheres (radii 5 to 9, one per 16 000 cubic units), the first S of
// its spheres held at their first places and the last M moving as recorded.
// A frame is: moving the M, the method's update, its pairs (and, for the
// world, its events), and the bounding-sphere test of every pair it reports.
// The methods:
//  - the world broad phase, statics STATIC and movers MOVING;
//  - the flat engine as a user must use it today: everything filed every
//    frame at the scene's level, static-static pairs dropped in the visitor;
//  - the best workaround of the flat engine's API: the statics filed once at
//    level 1 (and at 6) with their query trees, the movers filed every frame
//    at the scene's level and walked in the overlap mode, and one QueryBox a
//    mover against the statics;
//  - Bullet's btDbvtBroadphase with the statics in its fixed set (a static
//    filter group whose mask leaves out its own group; they are never moved,
//    so the broad phase moves them to its fixed tree), that tree optimised
//    once and its incremental optimisation off, the margin scaled to the
//    scene (0.5: the scene is ten times Bullet's metre scale).
// All moving: the scale benchmark's sliding and uniform scenes, the world
// broad phase (every proxy MOVING) with and without its events, against the
// flat engine's overlap mode at every level from 5 to 10.
// Threads: the world's Update on 1 and 8 workers, checked list for list; the
// frame timed, and Update alone.
// Memory: the peak resident size a proxy adds, in a child process of its own.
//
// Every method replays the same frames in rounds that take the methods in
// turn; each frame's counts are held to another method's: the box-overlap
// pairs of ours to one another, the touching pairs of all to the world's.
//
// Usage: world_broad_phase_scale [--out DIR] [--quick] [--threads N]
//   --out DIR     where the result files go (default: docs)
//   --quick       small sizes and few frames, to see that it all runs
//   --threads N   workers of the threaded rows (default 8)
// Exit status 1 when a count differed from its check or the results could not
// be written, 2 for bad usage.

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peers/comparison_statistics.h"
#include "bench/peers/report_text.h"
#include "bench/peers/scale_methods.h"
#include "bench/peers/sliding_scene.h"
#include "bench/peers/sphere_recording.h"
#include "bench/peers/timed_rounds.h"
#include "bench/peers/uniform_scene.h"
#include "octree/broad_phase.h"
#include "octree/flat_octree.h"
#include "octree/thread_pool.h"
#include "simulation/collision_pass.h"

static_assert(sizeof(btScalar) == sizeof(float), "the comparison uses Bullet's float build");

namespace {

using bench::Fixed;
using GOR::Float3;

constexpr std::uint32_t SEED = 2026;
constexpr std::uint32_t SCENE_LEVEL = 6;
// The scene is ten times Bullet's metre scale: its default margin of 0.05
// becomes 0.5.
constexpr float BULLET_MARGIN = 0.5f;

const Clock::time_point START = Clock::now();
double Seconds() { return std::chrono::duration<double>(Clock::now() - START).count(); }

Float3 BoxMin(const SPHERE& s) { return Float3{s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius}; }
Float3 BoxMax(const SPHERE& s) { return Float3{s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius}; }

// ---------------------------------------------------------------- scenes

// S statics at rest and the recorded frames of M movers.
struct MostlyStatic {
    std::vector<SPHERE> statics;
    SphereRecording movers;
    OctreeRegion region;
};

MostlyStatic RecordMostlyStatic(int statics, int movers, int frames) {
    const SphereRecording all = RecordUniformScene(statics + movers, SEED, frames, SCENE_LEVEL);
    MostlyStatic scene;
    scene.region = all.region;
    scene.statics = MakeSpheres(all);
    scene.statics.resize(static_cast<std::size_t>(statics));
    SphereRecording& m = scene.movers;
    m.name = "mostly static " + std::to_string(statics) + " + " + std::to_string(movers);
    m.region = all.region;
    m.radii.assign(all.radii.begin() + statics, all.radii.end());
    for (std::size_t f = 0; f < all.FrameCount(); ++f) {
        const Float3* c = all.Frame(f) + statics;
        m.centres.insert(m.centres.end(), c, c + movers);
    }
    return scene;
}

// ---------------------------------------------------------------- methods
// Each has Load(centres of the movers) and Step(), for Replay.

// The statics (if any) and then the movers, as one array whose addresses stay.
std::vector<SPHERE> Together(const std::vector<SPHERE>& statics, const SphereRecording& movers) {
    std::vector<SPHERE> all = statics;
    const std::vector<SPHERE> moving = MakeSpheres(movers);
    all.insert(all.end(), moving.begin(), moving.end());
    return all;
}

class WorldMethod {
public:
    WorldMethod(const std::vector<SPHERE>& statics, const SphereRecording& movers, const GOR::TaskInterface& tasks,
                bool events)
        : m_spheres(Together(statics, movers)), m_first(statics.size()), m_tasks(tasks) {
        m_world.SetListEvents(events);
        for (std::size_t i = 0; i < m_spheres.size(); ++i) {
            SPHERE& s = m_spheres[i];
            m_ids.push_back(m_world.CreateProxy(BoxMin(s), BoxMax(s), &s,
                                                i < m_first ? GOR::ProxyKind::STATIC : GOR::ProxyKind::MOVING));
        }
    }
    void Load(const Float3* centres) {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) m_spheres[i].pos = centres[i - m_first];
    }
    BroadPhaseCounts Step() {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) {
            m_world.MoveProxy(m_ids[i], BoxMin(m_spheres[i]), BoxMax(m_spheres[i]));
        }
        const Clock::time_point start = Clock::now();
        m_world.Update(m_tasks);
        if (m_updateMs != nullptr && m_steps > 0)
            m_updateMs->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++m_steps;
        BroadPhaseCounts counts;
        counts.candidates = m_world.Pairs().size();
        std::uint64_t touching = 0;
        for (const GOR::ProxyPair<SPHERE>& p : m_world.Pairs())
            touching += BoundingSpheresTouch(*p.objectA, *p.objectB);
        counts.touching = touching;
        m_events += m_world.BeganPairs().size() + m_world.EndedPairs().size();
        return counts;
    }
    const GOR::BroadPhase<SPHERE>& World() const { return m_world; }
    std::uint64_t Events() const { return m_events; }
    // Appends the time of each Update but the first (Replay's untimed frame
    // 0) to out: the frame less the caller's moves and tests.
    void TimeUpdates(std::vector<double>* out) { m_updateMs = out; }

private:
    std::vector<SPHERE> m_spheres;
    std::size_t m_first;
    GOR::TaskInterface m_tasks;
    GOR::BroadPhase<SPHERE> m_world;
    std::vector<GOR::ProxyId> m_ids;
    std::uint64_t m_events = 0;
    std::vector<double>* m_updateMs = nullptr;
    std::size_t m_steps = 0;
};

// Everything filed every frame; the pairs of two statics dropped in the
// visitor.
class FlatEverything {
public:
    FlatEverything(const std::vector<SPHERE>& statics, const SphereRecording& movers, const OctreeRegion& region)
        : m_spheres(Together(statics, movers)), m_first(statics.size()) {
        const std::size_t n = m_spheres.size();
        m_objects.resize(n);
        m_min.resize(n);
        m_max.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            m_objects[i] = &m_spheres[i];
            m_min[i] = BoxMin(m_spheres[i]);
            m_max[i] = BoxMax(m_spheres[i]);
        }
        m_tree.Initialize(region.level, region.min, region.max);
    }
    void Load(const Float3* centres) {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) m_spheres[i].pos = centres[i - m_first];
    }
    BroadPhaseCounts Step() {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) {
            m_min[i] = BoxMin(m_spheres[i]);
            m_max[i] = BoxMax(m_spheres[i]);
        }
        m_tree.File(m_min.data(), m_max.data(), m_objects.data(), static_cast<std::uint32_t>(m_spheres.size()));
        const SPHERE* const moversBegin = m_spheres.data() + m_first;
        BroadPhaseCounts counts;
        m_tree.VisitOverlappingPairs([&](const SPHERE* a, const SPHERE* b) {
            if (a < moversBegin && b < moversBegin) return;
            ++counts.candidates;
            counts.touching += BoundingSpheresTouch(*a, *b);
        });
        return counts;
    }

private:
    std::vector<SPHERE> m_spheres;
    std::size_t m_first;
    std::vector<SPHERE*> m_objects;
    std::vector<Float3> m_min, m_max;
    GOR::FlatOctree<SPHERE> m_tree;
};

// The statics filed once at staticLevel with their query trees; the movers
// in the overlap mode, and a box query a mover against the statics.
class FlatWorkaround {
public:
    FlatWorkaround(const std::vector<SPHERE>& statics, const SphereRecording& movers, const OctreeRegion& region,
                   std::uint32_t staticLevel)
        : m_statics(statics), m_movers(MakeSpheres(movers)) {
        std::vector<Float3> lo, hi;
        for (SPHERE& s : m_statics) {
            m_staticObjects.push_back(&s);
            lo.push_back(BoxMin(s));
            hi.push_back(BoxMax(s));
        }
        m_staticTree.Initialize(staticLevel, region.min, region.max);
        m_staticTree.File(lo.data(), hi.data(), m_staticObjects.data(), static_cast<std::uint32_t>(lo.size()));
        m_staticTree.PrepareQueries();
        for (SPHERE& s : m_movers) m_moverObjects.push_back(&s);
        m_min.resize(m_movers.size());
        m_max.resize(m_movers.size());
        m_moverTree.Initialize(region.level, region.min, region.max);
    }
    void Load(const Float3* centres) {
        for (std::size_t i = 0; i < m_movers.size(); ++i) m_movers[i].pos = centres[i];
    }
    BroadPhaseCounts Step() {
        for (std::size_t i = 0; i < m_movers.size(); ++i) {
            m_min[i] = BoxMin(m_movers[i]);
            m_max[i] = BoxMax(m_movers[i]);
        }
        m_moverTree.File(m_min.data(), m_max.data(), m_moverObjects.data(),
                         static_cast<std::uint32_t>(m_movers.size()));
        BroadPhaseCounts counts;
        m_moverTree.VisitOverlappingPairs([&](const SPHERE* a, const SPHERE* b) {
            ++counts.candidates;
            counts.touching += BoundingSpheresTouch(*a, *b);
        });
        for (std::size_t i = 0; i < m_movers.size(); ++i) {
            const SPHERE& mover = m_movers[i];
            m_staticTree.QueryBox(m_min[i], m_max[i], [&](const SPHERE* s) {
                ++counts.candidates;
                counts.touching += BoundingSpheresTouch(mover, *s);
                return true;
            });
        }
        return counts;
    }

private:
    std::vector<SPHERE> m_statics, m_movers;
    std::vector<SPHERE*> m_staticObjects, m_moverObjects;
    std::vector<Float3> m_min, m_max;
    GOR::FlatOctree<SPHERE> m_staticTree, m_moverTree;
};

// btDbvtBroadphase with the statics in its fixed tree.
class BulletFixedSet {
public:
    BulletFixedSet(const std::vector<SPHERE>& statics, const SphereRecording& movers)
        : m_spheres(Together(statics, movers)), m_first(statics.size()) {
        for (std::size_t i = 0; i < m_spheres.size(); ++i) {
            SPHERE& s = m_spheres[i];
            const bool still = i < m_first;
            const int group = still ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
            const int mask =
                still ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter : btBroadphaseProxy::AllFilter;
            m_proxies.push_back(
                m_broadphase.createProxy(Min(s), Max(s), SPHERE_SHAPE_PROXYTYPE, &s, group, mask, &m_dispatcher));
        }
        // Proxies left alone for two collides go to the fixed tree; then it
        // is built once from the top, and nothing reshapes it frame by frame.
        for (int i = 0; i < 3; ++i) m_broadphase.calculateOverlappingPairs(&m_dispatcher);
        m_broadphase.optimize();
        m_broadphase.m_fupdates = 0;
    }
    void Load(const Float3* centres) {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) m_spheres[i].pos = centres[i - m_first];
    }
    BroadPhaseCounts Step() {
        for (std::size_t i = m_first; i < m_spheres.size(); ++i) {
            m_broadphase.setAabb(m_proxies[i], Min(m_spheres[i]), Max(m_spheres[i]), &m_dispatcher);
        }
        m_broadphase.calculateOverlappingPairs(&m_dispatcher);
        const btBroadphasePairArray& pairs = m_broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        BroadPhaseCounts counts;
        counts.candidates = static_cast<std::uint64_t>(pairs.size());
        for (int k = 0; k < pairs.size(); ++k) {
            const auto* a = static_cast<const SPHERE*>(pairs[k].m_pProxy0->m_clientObject);
            const auto* b = static_cast<const SPHERE*>(pairs[k].m_pProxy1->m_clientObject);
            counts.touching += BoundingSpheresTouch(*a, *b) ? 1 : 0;
        }
        return counts;
    }

private:
    static btVector3 Min(const SPHERE& s) {
        return btVector3(s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius);
    }
    static btVector3 Max(const SPHERE& s) {
        return btVector3(s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius);
    }
    std::vector<SPHERE> m_spheres;
    std::size_t m_first;
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher{&m_configuration};
    btDbvtBroadphase m_broadphase;
    std::vector<btBroadphaseProxy*> m_proxies;
};

// ---------------------------------------------------------------- checks

// Frames whose counts differ (candidates or touching).
int FramesOff(const TimedReplay& a, const TimedReplay& b, bool candidates) {
    int off = a.counts.size() == b.counts.size() ? 0 : 1;
    for (std::size_t f = 0; f < a.counts.size() && f < b.counts.size(); ++f) {
        off += (candidates ? a.counts[f].candidates != b.counts[f].candidates
                           : a.counts[f].touching != b.counts[f].touching)
                   ? 1
                   : 0;
    }
    return off;
}

int g_framesOff = 0;

void Check(const std::string& what, const TimedReplay& a, const TimedReplay& b, bool candidates) {
    const int off = FramesOff(a, b, candidates);
    if (off != 0) std::fprintf(stderr, "CHECK FAILED: %s: %d frames off\n", what.c_str(), off);
    g_framesOff += off;
}

// ---------------------------------------------------------------- mostly static

struct StaticRow {
    int statics = 0, movers = 0, frames = 0, rounds = 0;
    std::vector<MethodResult> methods;  // in the order of STATIC_METHODS
    double pairs = 0.0;
};

const char* const STATIC_METHODS[] = {"world broad phase", "flat engine, all filed", "workaround, statics at 1",
                                      "workaround, statics at 6", "Bullet DBVT, fixed set"};

StaticRow MeasureMostlyStatic(int statics, int movers, int frames, int rounds) {
    std::fprintf(stderr, "[%6.1f s] mostly static %d + %d\n", Seconds(), statics, movers);
    const MostlyStatic scene = RecordMostlyStatic(statics, movers, frames);
    const SphereRecording& r = scene.movers;
    const std::vector<Runner> runners = {
        [&] {
            WorldMethod m(scene.statics, r, GOR::TaskInterface{}, true);
            return Replay(r, m);
        },
        [&] {
            FlatEverything m(scene.statics, r, scene.region);
            return Replay(r, m);
        },
        [&] {
            FlatWorkaround m(scene.statics, r, scene.region, 1);
            return Replay(r, m);
        },
        [&] {
            FlatWorkaround m(scene.statics, r, scene.region, 6);
            return Replay(r, m);
        },
        [&] {
            BulletFixedSet m(scene.statics, r);
            return Replay(r, m);
        },
    };
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    StaticRow row{statics, movers, frames - 1, rounds, {}, 0.0};
    for (std::size_t i = 0; i < timed.size(); ++i) {
        row.methods.push_back(Summarise(STATIC_METHODS[i], timed[i]));
        const std::string what = r.name + ", " + STATIC_METHODS[i];
        if (i > 0 && i < 4) Check(what + " pairs", timed[i], timed[0], true);
        if (i > 0) Check(what + " touching", timed[i], timed[0], false);
    }
    row.pairs = row.methods[0].candidates;
    return row;
}

// ---------------------------------------------------------------- all moving

struct MovingRow {
    std::string scene;
    int spheres = 0, frames = 0, rounds = 0;
    MethodResult world, pairsOnly;
    std::vector<MethodResult> levels;  // 5 to 10
    std::size_t best = 0;              // in levels
    std::uint32_t worldLevel = 0;
};

constexpr std::uint32_t LOWEST_LEVEL = 5;

MovingRow MeasureAllMoving(const std::string& name, const SphereRecording& r, int rounds) {
    std::fprintf(stderr, "[%6.1f s] all moving, %s %zu\n", Seconds(), name.c_str(), r.SphereCount());
    std::uint32_t worldLevel = 0;
    std::vector<Runner> runners = {
        [&] {
            WorldMethod m({}, r, GOR::TaskInterface{}, true);
            TimedReplay t = Replay(r, m);
            worldLevel = m.World().MovingLevel();
            return t;
        },
        [&] {
            WorldMethod m({}, r, GOR::TaskInterface{}, false);
            return Replay(r, m);
        },
    };
    for (std::uint32_t level = LOWEST_LEVEL; level <= GOR::FlatOctree<SPHERE>::MAX_LEVEL; ++level) {
        runners.push_back([&r, level] { return ReplayOverlapMode(r, level); });
    }
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    MovingRow row;
    row.scene = name;
    row.spheres = static_cast<int>(r.SphereCount());
    row.frames = static_cast<int>(r.FrameCount()) - 1;
    row.rounds = rounds;
    row.worldLevel = worldLevel;
    row.world = Summarise("world", timed[0]);
    row.pairsOnly = Summarise("world, no events", timed[1]);
    for (std::size_t i = 2; i < timed.size(); ++i) {
        const std::string what = r.name + ", level " + std::to_string(LOWEST_LEVEL + i - 2);
        Check(what + " pairs", timed[i], timed[0], true);
        Check(what + " touching", timed[i], timed[0], false);
        row.levels.push_back(Summarise(what, timed[i]));
        if (row.levels.back().medianMs < row.levels[row.best].medianMs) row.best = row.levels.size() - 1;
    }
    Check(r.name + ", no events", timed[1], timed[0], true);
    return row;
}

// ---------------------------------------------------------------- threads

struct ThreadRow {
    std::string scene;
    int spheres = 0;
    double one = 0.0, many = 0.0;              // the frame
    double updateOne = 0.0, updateMany = 0.0;  // Update alone
    bool same = true;
};

// The world's lists on one worker and on tasks, frame by frame.
bool SameOnThreads(const SphereRecording& r, const GOR::TaskInterface& tasks) {
    WorldMethod one({}, r, GOR::TaskInterface{}, true);
    WorldMethod many({}, r, tasks, true);
    auto same = [](const std::vector<GOR::ProxyPair<SPHERE>>& a, const std::vector<GOR::ProxyPair<SPHERE>>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x.idA == y.idA && x.idB == y.idB;
               });
    };
    bool ok = true;
    for (std::size_t f = 0; f < r.FrameCount(); ++f) {
        one.Load(r.Frame(f));
        many.Load(r.Frame(f));
        one.Step();
        many.Step();
        const auto& a = one.World();
        const auto& b = many.World();
        ok = ok && same(a.Pairs(), b.Pairs()) && same(a.BeganPairs(), b.BeganPairs()) &&
             same(a.EndedPairs(), b.EndedPairs());
    }
    return ok;
}

ThreadRow MeasureThreads(const std::string& name, const SphereRecording& r, int rounds, std::uint32_t threads) {
    std::fprintf(stderr, "[%6.1f s] threads, %s %zu\n", Seconds(), name.c_str(), r.SphereCount());
    GOR::ThreadPool pool(threads);
    const GOR::TaskInterface tasks = pool.Interface();
    std::vector<double> updates[2];
    const std::vector<Runner> runners = {
        [&] {
            WorldMethod m({}, r, GOR::TaskInterface{}, true);
            m.TimeUpdates(&updates[0]);
            return Replay(r, m);
        },
        [&] {
            WorldMethod m({}, r, tasks, true);
            m.TimeUpdates(&updates[1]);
            return Replay(r, m);
        },
    };
    const std::vector<TimedReplay> timed = RunInRounds(runners, rounds);
    Check(r.name + ", threads", timed[1], timed[0], true);
    ThreadRow row{name,
                  static_cast<int>(r.SphereCount()),
                  Median(timed[0].ms),
                  Median(timed[1].ms),
                  Median(updates[0]),
                  Median(updates[1]),
                  SameOnThreads(r, tasks)};
    if (!row.same) {
        std::fprintf(stderr, "CHECK FAILED: %s lists differ on %u threads\n", r.name.c_str(), threads);
        ++g_framesOff;
    }
    return row;
}

// ---------------------------------------------------------------- memory

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
    }
    return -1;
}

// In a process of its own: the resident size before the world, and its peak
// after three Updates of statics + movers (the movers moved between them).
int MemoryChild(int statics, int movers) {
    const MostlyStatic scene = RecordMostlyStatic(statics, movers, 4);
    const long before = StatusKb("VmRSS:");
    std::uint64_t pairs = 0;
    {
        WorldMethod m(scene.statics, scene.movers, GOR::TaskInterface{}, true);
        for (std::size_t f = 0; f < scene.movers.FrameCount(); ++f) {
            m.Load(scene.movers.Frame(f));
            pairs = m.Step().candidates;
        }
        const long peak = StatusKb("VmHWM:");
        std::printf("%ld %llu\n", peak - before, static_cast<unsigned long long>(pairs));
    }
    return 0;
}

struct MemoryRow {
    int statics = 0, movers = 0;
    double kb = -1.0;
    double pairs = 0.0;
};

MemoryRow MeasureMemory(const char* self, int statics, int movers) {
    std::fprintf(stderr, "[%6.1f s] memory %d + %d\n", Seconds(), statics, movers);
    MemoryRow row{statics, movers, -1.0, 0.0};
    const std::string command =
        std::string("'") + self + "' --memory " + std::to_string(statics) + " " + std::to_string(movers);
    FILE* const child = popen(command.c_str(), "r");
    if (child == nullptr) return row;
    long kb = -1;
    unsigned long long pairs = 0;
    if (std::fscanf(child, "%ld %llu", &kb, &pairs) == 2) {
        row.kb = static_cast<double>(kb);
        row.pairs = static_cast<double>(pairs);
    }
    if (pclose(child) != 0) row.kb = -1.0;
    return row;
}

// ---------------------------------------------------------------- report

std::string Ms(double ms) { return Fixed(ms, ms < 10.0 ? 3 : ms < 100.0 ? 2 : 1); }
std::string Ratio(double a, double b) { return b > 0.0 ? Fixed(a / b, 2) : "-"; }

std::string Report(const std::vector<StaticRow>& statics, const std::vector<MovingRow>& moving,
                   const std::vector<ThreadRow>& threads, const std::vector<MemoryRow>& memory,
                   std::uint32_t threadCount, double seconds) {
    std::ostringstream o;
    o << "# World broad phase: measured results\n\n";
    o << "One run of `world_broad_phase_scale` on " << bench::CpuName() << ", " << bench::UtcNow() << ", "
      << Fixed(seconds, 0) << " s. Median time per frame in ms (the methods replayed the same frames in "
      << "interleaved rounds). Bullet is Debian's prebuilt library; ours is built here (release preset).\n\n";

    o << "## Mostly static\n\n";
    o << "| statics S | movers M | frames x rounds | pairs |";
    for (const char* m : STATIC_METHODS) o << ' ' << m << " |";
    o << " world / workaround at 1 |\n|---:|---:|---:|---:|";
    for (std::size_t i = 0; i < std::size(STATIC_METHODS) + 1; ++i) o << "---:|";
    o << '\n';
    for (const StaticRow& r : statics) {
        o << "| " << bench::Count(r.statics) << " | " << bench::Count(r.movers) << " | " << r.frames << " x "
          << r.rounds << " | " << bench::Count(r.pairs) << " |";
        for (const MethodResult& m : r.methods) o << ' ' << Ms(m.medianMs) << " |";
        o << ' ' << Ratio(r.methods[0].medianMs, r.methods[2].medianMs) << " |\n";
    }
    o << "\nGrowth with S for the same M (the frame at the larger S over the frame at the smaller):\n\n";
    o << "| M | S | ";
    for (const char* m : STATIC_METHODS) o << m << " | ";
    o << "\n|---:|---|";
    for (std::size_t i = 0; i < std::size(STATIC_METHODS); ++i) o << "---:|";
    o << '\n';
    for (std::size_t i = 0; i < statics.size(); ++i) {
        for (std::size_t j = i + 1; j < statics.size(); ++j) {
            if (statics[j].movers != statics[i].movers) continue;
            // Only the smallest against the largest S of each M.
            bool largest = true;
            for (std::size_t k = j + 1; k < statics.size(); ++k)
                largest = largest && statics[k].movers != statics[i].movers;
            bool smallest = true;
            for (std::size_t k = 0; k < i; ++k) smallest = smallest && statics[k].movers != statics[i].movers;
            if (!largest || !smallest) continue;
            o << "| " << bench::Count(statics[i].movers) << " | " << bench::Count(statics[i].statics) << " to "
              << bench::Count(statics[j].statics) << " |";
            for (std::size_t m = 0; m < statics[i].methods.size(); ++m) {
                o << ' ' << Ratio(statics[j].methods[m].medianMs, statics[i].methods[m].medianMs) << " |";
            }
            o << '\n';
        }
    }

    o << "\n## All moving\n\n";
    o << "| scene | spheres | frames x rounds | world (level) | world, no events | overlap mode, best level | "
         "world / best | events' cost | levels 5 to 10 |\n|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const MovingRow& r : moving) {
        const MethodResult& best = r.levels[r.best];
        o << "| " << r.scene << " | " << bench::Count(r.spheres) << " | " << r.frames << " x " << r.rounds << " | "
          << Ms(r.world.medianMs) << " (" << r.worldLevel << ") | " << Ms(r.pairsOnly.medianMs) << " | "
          << Ms(best.medianMs) << " (" << LOWEST_LEVEL + r.best << ") | " << Ratio(r.world.medianMs, best.medianMs)
          << " | " << Ratio(r.world.medianMs, r.pairsOnly.medianMs) << " |";
        for (std::size_t l = 0; l < r.levels.size(); ++l) o << (l > 0 ? ", " : " ") << Ms(r.levels[l].medianMs);
        o << " |\n";
    }
    o << "\nEvents' cost is the frame with the begin and end lists over the frame without them.\n";

    o << "\n## Threads\n\nThe frame (the caller's moves and tests on one thread in both) and Update alone:\n\n"
      << "| scene | spheres | frame, 1 thread | frame, " << threadCount
      << " threads | speed-up | Update, 1 thread | Update, " << threadCount
      << " threads | speed-up | lists the same |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const ThreadRow& r : threads) {
        o << "| " << r.scene << " | " << bench::Count(r.spheres) << " | " << Ms(r.one) << " | " << Ms(r.many) << " | "
          << Ratio(r.one, r.many) << " | " << Ms(r.updateOne) << " | " << Ms(r.updateMany) << " | "
          << Ratio(r.updateOne, r.updateMany) << " | " << (r.same ? "yes" : "NO") << " |\n";
    }

    o << "\n## Memory\n\nPeak resident size the world adds (its own process; after three Updates), per proxy:\n\n"
      << "| statics | movers | pairs | MB | bytes a proxy |\n|---:|---:|---:|---:|---:|\n";
    for (const MemoryRow& r : memory) {
        const double proxies = static_cast<double>(r.statics) + static_cast<double>(r.movers);
        o << "| " << bench::Count(r.statics) << " | " << bench::Count(r.movers) << " | " << bench::Count(r.pairs)
          << " | " << (r.kb < 0 ? "-" : Fixed(r.kb / 1024.0, 1)) << " | "
          << (r.kb < 0 ? "-" : Fixed(r.kb * 1024.0 / proxies, 0)) << " |\n";
    }
    return o.str();
}

// S, then each method's median, for the rows of movers M.
std::string PlotData(const std::vector<StaticRow>& rows, int movers) {
    std::ostringstream o;
    o << "statics";
    for (const char* m : STATIC_METHODS) o << '\t' << m;
    o << '\n';
    for (const StaticRow& r : rows) {
        if (r.movers != movers) continue;
        o << r.statics;
        for (const MethodResult& m : r.methods) o << '\t' << m.medianMs;
        o << '\n';
    }
    return o.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = "docs";
    bool quick = false;
    std::uint32_t threadCount = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0 && i + 2 < argc) {
            return MemoryChild(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threadCount = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: world_broad_phase_scale [--out DIR] [--quick] [--threads N]\n");
            return 2;
        }
    }
    gDbvtMargin = BULLET_MARGIN;

    struct StaticSize {
        int statics, movers, frames, rounds;
    };
    struct MovingSize {
        int spheres, frames, rounds;
    };
    std::vector<StaticSize> staticSizes = {{100000, 1000, 11, 3},
                                           {300000, 1000, 11, 3},
                                           {1000000, 1000, 8, 3},
                                           {100000, 10000, 11, 3},
                                           {1000000, 10000, 8, 3}};
    std::vector<MovingSize> movingSizes = {{1000, 201, 5}, {10000, 51, 3}, {100000, 11, 3}, {1000000, 5, 3}};
    std::vector<MovingSize> threadSizes = {{100000, 11, 3}, {1000000, 5, 3}};
    std::vector<StaticSize> memorySizes = {{1000000, 1000, 0, 0}, {0, 1000000, 0, 0}};
    if (quick) {
        staticSizes = {{20000, 200, 3, 1}, {60000, 200, 3, 1}};
        movingSizes = {{1000, 3, 1}, {10000, 3, 1}};
        threadSizes = {{10000, 3, 1}};
        memorySizes = {{20000, 200, 0, 0}};
    }

    std::vector<MemoryRow> memory;
    for (const StaticSize& s : memorySizes) memory.push_back(MeasureMemory(argv[0], s.statics, s.movers));
    std::vector<StaticRow> statics;
    for (const StaticSize& s : staticSizes)
        statics.push_back(MeasureMostlyStatic(s.statics, s.movers, s.frames, s.rounds));
    std::vector<MovingRow> moving;
    for (const MovingSize& s : movingSizes) {
        moving.push_back(
            MeasureAllMoving("sliding", RecordSlidingScene(s.spheres, SEED, s.frames, SCENE_LEVEL), s.rounds));
        moving.push_back(
            MeasureAllMoving("uniform", RecordUniformScene(s.spheres, SEED, s.frames, SCENE_LEVEL), s.rounds));
    }
    std::vector<ThreadRow> threads;
    for (const MovingSize& s : threadSizes) {
        threads.push_back(MeasureThreads("sliding", RecordSlidingScene(s.spheres, SEED, s.frames, SCENE_LEVEL),
                                         s.rounds, threadCount));
        threads.push_back(MeasureThreads("uniform", RecordUniformScene(s.spheres, SEED, s.frames, SCENE_LEVEL),
                                         s.rounds, threadCount));
    }

    const std::string md = Report(statics, moving, threads, memory, threadCount, Seconds());
    std::fputs(md.c_str(), stdout);
    const std::string dir = outDir + "/";
    const int fewMovers = statics.empty() ? 0 : statics.front().movers;
    int manyMovers = fewMovers;
    for (const StaticRow& r : statics) manyMovers = std::max(manyMovers, r.movers);
    if (!bench::WriteFile(dir + "world-broad-phase-results.md", md) ||
        !bench::WriteFile(dir + "world-broad-phase-static-few.dat", PlotData(statics, fewMovers)) ||
        !bench::WriteFile(dir + "world-broad-phase-static-many.dat", PlotData(statics, manyMovers))) {
        std::fprintf(stderr, "world_broad_phase_scale: cannot write the results to %s\n", outDir.c_str());
        return 1;
    }
    for (const MemoryRow& r : memory) g_framesOff += r.kb < 0 ? 1 : 0;
    std::fprintf(stderr, "frames off their check: %d (expected 0)\n", g_framesOff);
    return g_framesOff == 0 ? 0 : 1;
}
