/*
 * Builds a QueryTree from six coordinate columns and compares its box queries and ray casts,
 * callback by callback, with lists made by scanning all boxes. RandomBoxes supplies the columns,
 * Build takes them once, and afterwards queries need only the tree, a filter, a visitor and a
 * reusable buffer. Since order and early stops are part of the contract, the ray test replays the
 * visitor's answers over the scanned list to predict what the cast must report. The last test
 * works below the tree, feeding hand-made blocks of four boxes to SegmentLanesEnter and checking
 * each lane against SegmentEntry, the function behind BruteRay.
 */
#include "octree/detail/query_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "octree/detail/segment_box.h"
#include "platform/runtime/runtime.h"

// The query tree of PrepareQueries on its own, against brute force over every
// box: the box query in ascending entry, the ray cast in ascending fraction
// under every kind of callback, and the four-lane segment test against the
// scalar one it stands for.

namespace {

using GOR::detail::Bounds;
using GOR::detail::QueryTree;
using GOR::detail::Segment;
using GOR::detail::SegmentEntry;
using GOR::detail::SegmentLanes;
using GOR::detail::SegmentLanesEnter;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A draw of 32767 gives exactly 1, so the upper end of Between is included.
float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }
float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

struct Boxes {
    // Lower corners fill columns 0 to 2 and upper corners columns 3 to 5, one element per box, so
    // an index into any column is the entry number the tree reports.
    std::vector<float> columns[6];
    // Aimed at the columns above, so they survive a move of the object but not a copy that
    // outlives its source.
    const float* pointers[6] = {};
    std::size_t size() const { return columns[0].size(); }
    Bounds BoxAt(std::size_t i) const { return GOR::detail::BoundsAt(pointers, i); }
};

enum class Spread {
    RANDOM,  // through a cube 200 wide, some of zero size
    ODD,     // the same with NaN, infinite and empty coordinates mixed in
    SAME,    // every box the same
};

// With n = 0 the columns stay empty and their pointers must not be read; the size passed to Build
// is what says so.
Boxes RandomBoxes(crt::Rand15& rng, std::size_t n, Spread spread) {
    Boxes boxes;
    for (std::size_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            // SAME gives every box 5 to 15 on each axis and draws nothing from the generator, so
            // no split by position can tell the boxes apart and every hit is a tie.
            const float centre = spread == Spread::SAME ? 10.0f : Between(rng, -100.0f, 100.0f);
            const float half = spread == Spread::SAME ? 5.0f : rng.Next() % 8 == 0 ? 0.0f : Between(rng, 0.0f, 15.0f);
            float lo = centre - half;
            float hi = centre + half;
            if (spread == Spread::ODD) {
                // One roll decides for the whole axis, so at most one kind of damage is done to
                // it. Rolls 0 to 2 replace lo, 3 to 5 replace hi, 6 swaps them and 7 to 23 leave
                // both alone. INF as lo or -INF as hi leaves the axis empty, while -INF as lo or
                // INF as hi opens it on that side.
                const int roll = rng.Next() % 24;
                lo = roll == 0 ? NOT_A_NUMBER : roll == 1 ? -INF : roll == 2 ? INF : lo;
                hi = roll == 3 ? NOT_A_NUMBER : roll == 4 ? INF : roll == 5 ? -INF : hi;
                if (roll == 6) std::swap(lo, hi);  // empty on this axis
            }
            boxes.columns[a].push_back(lo);
            boxes.columns[3 + a].push_back(hi);
        }
    }
    // Waits until the last push_back, because a growing vector moves its elements and would strand
    // an earlier pointer.
    for (int c = 0; c < 6; ++c) boxes.pointers[c] = boxes.columns[c].data();
    return boxes;
}

std::vector<std::uint32_t> BruteQuery(const Boxes& boxes, const Bounds& query) {
    std::vector<std::uint32_t> found;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The scan goes upwards, so its result is already in the order the tree must deliver and
        // needs no sorting.
        if (GOR::detail::Overlap(boxes.BoxAt(i), query)) found.push_back(static_cast<std::uint32_t>(i));
    }
    return found;
}

struct Hit {
    std::uint32_t entry;
    float fraction;
    // Exact comparison of the fraction: a cast that is off by one rounding step fails.
    bool operator==(const Hit& o) const { return entry == o.entry && fraction == o.fraction; }
};

// Every box the segment meets, by fraction, ties in entry order.
std::vector<Hit> BruteRay(const Boxes& boxes, const Segment& s) {
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Bounds b = boxes.BoxAt(i);
        float entry;
        if (SegmentEntry(s, b.lo, b.hi, 1.0f, entry)) hits.push_back(Hit{static_cast<std::uint32_t>(i), entry});
    }
    // Stability keeps boxes with equal fractions in ascending entry order, which decides the whole
    // order when all boxes are the same.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
    return hits;
}

const auto ALL = [](std::uint32_t) { return true; };
// Refuses odd entry numbers, so a filtered run should give the unfiltered list with those taken
// out.
const auto EVEN = [](std::uint32_t i) { return i % 2 == 0; };

TEST(QueryTree, QueryFindsWhatBruteForceFindsInEntryOrder) {
    struct Case {
        const char* name;
        std::size_t boxes;
        Spread spread;
        int kind;  // 0 a random box, 1 zero size on a corner, 2 all of space, 3 a box itself
    };
    // Queries of all of space over 600 boxes find more than the stack holds.
    const Case CASES[] = {
        {"random queries", 600, Spread::RANDOM, 0},
        {"zero-size queries on corners", 600, Spread::RANDOM, 1},
        {"all of space", 600, Spread::RANDOM, 2},
        {"odd coordinates", 600, Spread::ODD, 0},
        {"odd, all of space", 600, Spread::ODD, 2},
        {"a filed box as the query", 600, Spread::ODD, 3},
        {"all the same box", 300, Spread::SAME, 3},
        {"fewer than a leaf", 3, Spread::RANDOM, 2},
        {"none", 0, Spread::RANDOM, 2},
    };
    crt::Rand15 rng(17);
    // One vector serves all queries and is never cleared here, so a query must cope with whatever
    // an earlier one left in it.
    std::vector<std::uint32_t> spilled;
    // Lends the vector by calling the body with it and passing the body's result back, so the
    // query can get at the storage only while the body runs.
    const auto spill = [&spilled](auto&& body) { return body(spilled); };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            const Boxes boxes = RandomBoxes(rng, c.boxes, c.spread);
            QueryTree tree;
            tree.Build(boxes.pointers, boxes.size());
            for (int q = 0; q < 30; ++q) {
                // All of space is the starting value, and kind 2 uses it unchanged.
                Bounds query{{-INF, -INF, -INF}, {INF, INF, INF}};
                // The test for size keeps the modulo from dividing by zero when there are no
                // boxes. That case is of kind 2, which never looks at near.
                const std::size_t near = boxes.size() > 0 ? rng.Next() % boxes.size() : 0;
                if (c.kind == 0) {
                    for (int a = 0; a < 3; ++a) {
                        const float centre = Between(rng, -110.0f, 110.0f), half = Between(rng, 0.0f, 40.0f);
                        query.lo[a] = centre - half;
                        query.hi[a] = centre + half;
                    }
                } else if (c.kind == 1) {
                    const Bounds b = boxes.BoxAt(near);
                    // Mixes upper x, lower y and upper z, so the point touches its box on three
                    // faces at once and is found only if touching counts on both sides.
                    query = Bounds{{b.hi[0], b.lo[1], b.hi[2]}, {b.hi[0], b.lo[1], b.hi[2]}};
                } else if (c.kind == 3) {
                    // A box with a NaN overlaps nothing, itself included, while in the case of
                    // equal boxes this query has to find all 300.
                    query = boxes.BoxAt(near);
                }
                const std::vector<std::uint32_t> expected = BruteQuery(boxes, query);
                std::vector<std::uint32_t> found;
                const std::uint64_t calls = tree.Query(
                    query, ALL,
                    [&](std::uint32_t i) {
                        found.push_back(i);
                        return true;
                    },
                    spill);
                // Compared without sorting, so the order is checked together with the contents.
                ASSERT_EQ(found, expected);
                EXPECT_EQ(calls, expected.size());
                // Filtered inside the walk: only the accepted, in order.
                std::vector<std::uint32_t> even, evenExpected;
                // Derived from the full answer, not from a second scan, so the filter may only
                // remove entries and must not reorder the rest.
                for (const std::uint32_t i : expected) {
                    if (EVEN(i)) evenExpected.push_back(i);
                }
                tree.Query(
                    query, EVEN,
                    [&](std::uint32_t i) {
                        even.push_back(i);
                        return true;
                    },
                    spill);
                EXPECT_EQ(even, evenExpected);
                if (expected.size() > 1) {  // stopping after the first
                    std::vector<std::uint32_t> first;
                    // The count includes the call that asked to stop, hence 1 and not 0.
                    EXPECT_EQ(tree.Query(
                                  query, ALL,
                                  [&](std::uint32_t i) {
                                      first.push_back(i);
                                      return false;
                                  },
                                  spill),
                              1u);
                    // Even when stopped at once, the query must have delivered the lowest matching
                    // entry, not just whichever match it came upon first.
                    EXPECT_EQ(first, std::vector<std::uint32_t>{expected[0]});
                }
            }
        }
    }
}

Segment SegmentOf(const float p[3], const float q[3]) {
    return Segment{{p[0], p[1], p[2]}, {q[0] - p[0], q[1] - p[1], q[2] - p[2]}};
}

Segment RandomSegment(crt::Rand15& rng, int kind, const Boxes& boxes) {
    float p[3], q[3];
    for (int a = 0; a < 3; ++a) {
        // Both ends are drawn before the kind is looked at; the cases below overwrite the parts
        // they need, and kind 0 keeps them as they are.
        p[a] = Between(rng, -130.0f, 130.0f);
        q[a] = Between(rng, -130.0f, 130.0f);
    }
    // Needs at least one box, so an empty set may not be used with ray casts.
    const Bounds near = boxes.BoxAt(rng.Next() % boxes.size());
    switch (kind) {
        case 1: {  // along an axis, on a box's face plane
            const int axis = rng.Next() % 3;
            for (int a = 0; a < 3; ++a) {
                // Places both fixed axes on the lower faces, with a direction of exactly zero
                // there, so the segment runs along an edge line of the box.
                if (a != axis) q[a] = p[a] = near.lo[a];
            }
            break;
        }
        case 2:  // from inside a box
            for (int a = 0; a < 3; ++a) p[a] = (near.lo[a] + near.hi[a]) * 0.5f;
            break;
        case 3:  // zero length, in a box
            for (int a = 0; a < 3; ++a) q[a] = p[a] = (near.lo[a] + near.hi[a]) * 0.5f;
            break;
        case 4:  // so short that 1 / d is beyond a float on every axis
            for (int a = 0; a < 3; ++a) {
                p[a] = (near.lo[a] + near.hi[a]) * 0.5f;
                q[a] = p[a];
            }
            // The direction is written out and not taken as a difference of ends: near a
            // coordinate of 50, adding 1e-38 changes nothing, and SegmentOf would return a
            // direction of zero.
            return Segment{{p[0], p[1], p[2]}, {1e-38f, -1e-38f, 1e-38f}};
        default:
            break;
    }
    return SegmentOf(p, q);
}

TEST(QueryTree, RayCastVisitsNearestFirstAndObeysTheCallback) {
    struct Case {
        const char* name;
        std::size_t boxes;
        Spread spread;
        int kind;
    };
    const Case CASES[] = {
        {"random segments", 500, Spread::RANDOM, 0},      {"odd coordinates", 500, Spread::ODD, 0},
        {"along an axis", 500, Spread::RANDOM, 1},        {"from inside a box", 500, Spread::RANDOM, 2},
        {"zero length", 500, Spread::RANDOM, 3},          {"a reciprocal beyond a float", 500, Spread::RANDOM, 4},
        {"all the same box, ties", 100, Spread::SAME, 0}, {"all the same box, from inside", 100, Spread::SAME, 2},
        {"fewer than a leaf", 3, Spread::RANDOM, 2},
    };
    crt::Rand15 rng(19);
    // Storage handed to every cast in turn, including after casts cut short, so leftovers must not
    // show up in the next answer.
    std::vector<std::uint64_t> hits;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            const Boxes boxes = RandomBoxes(rng, c.boxes, c.spread);
            QueryTree tree;
            tree.Build(boxes.pointers, boxes.size());
            for (int s = 0; s < 40; ++s) {
                const Segment segment = RandomSegment(rng, c.kind, boxes);
                const std::vector<Hit> expected = BruteRay(boxes, segment);

                // The callback's answers, the same for the cast and for the
                // brute-force list it is held to: every hit, the closest
                // (with its ties, unless at 0, which stops), and shortening
                // or stopping at random; each also with every other entry
                // refused.
                crt::Rand15 answers(static_cast<std::uint32_t>(s));
                const auto random = [&answers](float t) {
                    const int roll = answers.Next() % 10;
                    // Any answer not above zero stops the cast. Rolls 2 to 4 cut the rest in half,
                    // so a hit at 0.2 moves the end to 0.6, and 5 to 9 change nothing.
                    return roll == 0 ? 0.0f : roll == 1 ? -1.0f : roll < 5 ? t + (1.0f - t) * 0.5f : 1.0f;
                };
                for (int callback = 0; callback < 3; ++callback) {
                    for (const bool filtered : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "callback " << callback << (filtered ? ", filtered" : ""));
                        const auto answer = [&](float t) {
                            // Callback 0 asks for every hit, 1 for the closest by returning its
                            // fraction, and 2 draws its answers, which is why the seed has to be
                            // reset before each use.
                            return callback == 0 ? 1.0f : callback == 1 ? t : random(t);
                        };
                        answers.Seed(static_cast<std::uint32_t>(s));
                        std::vector<Hit> found;
                        const auto visit = [&](std::uint32_t i, float t) {
                            found.push_back(Hit{i, t});
                            return answer(t);
                        };
                        const std::uint64_t calls = filtered ? tree.RayCast(segment, hits, EVEN, visit)
                                                             : tree.RayCast(segment, hits, ALL, visit);
                        // The replay below must draw the same answers as the cast did, so the
                        // generator goes back to the same seed.
                        answers.Seed(static_cast<std::uint32_t>(s));
                        std::vector<Hit> simulated;
                        float maxFraction = 1.0f;
                        for (const Hit& h : expected) {
                            // Skipped before an answer is asked for: a refused entry neither
                            // shortens the segment nor uses up a random number. With entry 3 at
                            // 0.1 and entry 4 at 0.2, the closest-hit callback gets only 3
                            // unfiltered, but 4 when filtered.
                            if (filtered && !EVEN(h.entry)) continue;
                            // The list ascends, so the first hit past the limit ends the replay,
                            // while hits exactly at the limit stay in. This is how ties of the
                            // closest hit come through.
                            if (h.fraction > maxFraction) break;
                            simulated.push_back(h);
                            const float next = answer(h.fraction);
                            if (!(next > 0.0f)) break;
                            // The limit only ever shrinks, whatever a later answer says.
                            maxFraction = std::min(maxFraction, next);
                        }
                        ASSERT_EQ(found, simulated);
                        EXPECT_EQ(calls, found.size());
                    }
                }
            }
        }
    }
}

// Comparing bits is stricter than ==: it tells 0 from -0. Copying with memcpy avoids reading a
// float through an integer pointer.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The four-lane test, SSE2 or lane by lane, on blocks of edge boxes against
// edge segments: the exact lanes give SegmentEntry's answer and entry bit for
// bit; the rough ones meet every box SegmentEntry meets, entering no later.
TEST(SegmentLanes, EveryLaneAgreesWithSegmentEntry) {
    // Edge values for the lanes: shared faces, infinite extents, an empty axis and NaN in either
    // corner. The huge box has finite corners, but its extent on y and z, 6e38, is more than a
    // float can hold.
    const Bounds BOXES[] = {
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},   // a point, on the unit box's corner
        {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}},  // sharing a face with the unit box
        {{0.5f, -INF, -INF}, {INF, INF, INF}},      // half of space
        {{-INF, -INF, -INF}, {INF, INF, INF}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}},  // empty on x
        {{NOT_A_NUMBER, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, NOT_A_NUMBER, 1.0f}},
        {{2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f}},
        {{1e-30f, 1e-30f, 1e-30f}, {2e-30f, 2e-30f, 2e-30f}},  // tiny, near the origin
        {{-3e38f, -3e38f, -3e38f}, {-2e38f, 3e38f, 3e38f}},    // huge
        {{0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}},
    };
    struct Ray {
        const char* name;
        Segment s;
    };
    // Each ray is a start and a direction, not two ends, so tiny and denormal directions reach the
    // test unrounded. In the ray ending short of a face, 0.99999994 is the float just below 1, so
    // it stops a hair before x = 0.
    const Ray RAYS[] = {
        {"diagonal through the corners", {{-1.0f, -1.0f, -1.0f}, {4.0f, 4.0f, 4.0f}}},
        {"diagonal backwards", {{4.0f, 4.0f, 4.0f}, {-5.0f, -5.0f, -5.0f}}},
        {"along x on a face plane", {{-2.0f, 0.0f, 1.0f}, {5.0f, 0.0f, 0.0f}}},
        {"along y inside", {{0.5f, -2.0f, 0.5f}, {0.0f, 5.0f, 0.0f}}},
        {"along z, backwards, on an edge", {{1.0f, 1.0f, 5.0f}, {0.0f, 0.0f, -9.0f}}},
        {"zero length inside", {{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}}},
        {"zero length on a corner", {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}},
        {"zero length outside", {{9.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}}},
        {"ending on a face", {{-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}}},
        {"ending short of a face", {{-1.0f, 0.5f, 0.5f}, {0.99999994f, 0.0f, 0.0f}}},
        {"steep: huge slope on one axis", {{0.5f, -1.0f, 0.5f}, {1e-30f, 1e30f, -1e-30f}}},
        {"denormal direction", {{0.5f, 0.5f, 0.5f}, {1e-40f, -1e-40f, 1e-40f}}},
        {"direction near the largest float", {{-1e38f, 0.5f, 0.5f}, {3e38f, 1e-7f, 0.0f}}},
        {"from inside, outward", {{0.5f, 0.5f, 0.5f}, {0.3f, -0.7f, 0.2f}}},
        {"grazing an edge", {{-1.0f, 1.0f, 0.5f}, {2.0f, -2.0f, 0.0f}}},
    };
    // Limit 0 leaves only the starting point, so just the boxes that contain or touch it may be
    // met.
    const float LIMITS[] = {1.0f, 0.5f, 0.0f};
    constexpr std::size_t COUNT = sizeof BOXES / sizeof BOXES[0];
    // Every box in every lane: blocks of four consecutive boxes, cycling.
    for (const Ray& ray : RAYS) {
        SCOPED_TRACE(ray.name);
        // Prepared once per ray and reused for all blocks and limits.
        const SegmentLanes lanes(ray.s);
        for (std::size_t start = 0; start < COUNT; ++start) {
            QueryTree::Block block;
            for (int k = 0; k < 4; ++k) {
                const Bounds& b = BOXES[(start + static_cast<std::size_t>(k)) % COUNT];
                for (int a = 0; a < 3; ++a) {
                    // Each of the six rows holds one coordinate for four boxes, lower corners
                    // first. With start 10 the lanes hold boxes 10, 11, 0 and 1.
                    block.b[a][k] = b.lo[a];
                    block.b[3 + a][k] = b.hi[a];
                }
            }
            for (const float limit : LIMITS) {
                float exact[4], rough[4];
                const int exactBits = SegmentLanesEnter<false>(lanes, block, limit, exact);
                // The rough test may be run only if lanes.r.usable says so. Otherwise the exact
                // bits and entries stand in, so that the checks below can read rough without a
                // special case.
                const int roughBits = lanes.r.usable ? SegmentLanesEnter<true>(lanes, block, limit, rough) : exactBits;
                if (!lanes.r.usable) std::copy(exact, exact + 4, rough);
                for (int k = 0; k < 4; ++k) {
                    const Bounds& b = BOXES[(start + static_cast<std::size_t>(k)) % COUNT];
                    SCOPED_TRACE(testing::Message()
                                 << "box " << (start + static_cast<std::size_t>(k)) % COUNT << ", limit " << limit);
                    float entry = -1.0f;
                    const bool meets = SegmentEntry(ray.s, b.lo, b.hi, limit, entry);
                    // Bit k of the result belongs to lane k. This comparison works both ways, so
                    // the exact test may neither miss a box nor add one.
                    ASSERT_EQ(((exactBits >> k) & 1) != 0, meets);
                    // For a box not met there is no entry to compare, and the rough test is
                    // allowed to report it all the same.
                    if (!meets) continue;
                    EXPECT_EQ(Bits(exact[k]), Bits(entry));
                    // The rough test may err only towards meeting too much, since a box it missed
                    // could not be recovered by an exact test afterwards.
                    EXPECT_NE((roughBits >> k) & 1, 0);
                    // The rough entry has to be a lower bound: a box put off or skipped because of
                    // an entry that is too late could be the nearest hit.
                    EXPECT_LE(rough[k], entry);
                }
            }
        }
    }
}

}  // namespace
