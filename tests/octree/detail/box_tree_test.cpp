/*
 * Draws boxes from a seeded generator, files them in runs under octree cells, builds a BoxTree
 * over the runs and holds its answers to a linear scan. RandomFiling makes the Filing,
 * Filing::Build hands its cells to the tree, and queries and casts pass the same column pointers
 * again, so the Filing must outlive them. Box queries are compared through ExpectQueryOrder, ray
 * casts as exact lists of Hit. Another test compares trees built on several workers with one built
 * without a pool, and the last checks SegmentEntry, on which BruteRay rests, against fractions
 * worked out by hand.
 */
#include "octree/detail/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "octree/detail/segment_box.h"
#include "octree/task_system.h"
#include "octree/thread_pool.h"
#include "platform/runtime/runtime.h"

// The query tree on its own, against brute force over every box. The tree's
// answers depend only on the boxes and on which cell each run of them is
// filed in, never on whether a cell holds its boxes, so the cases file random
// boxes, odd ones included, in random cells.

namespace {

using GOR::detail::Bounds;
using GOR::detail::BoxTree;
using GOR::detail::FiledCell;
using GOR::detail::QueryCounters;
using GOR::detail::Segment;
using GOR::detail::SegmentEntry;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Dividing by 32767, the largest 15-bit value, makes 1 reachable, so Between can return both of
// its ends.
float Unit(crt::Rand15& rng) { return static_cast<float>(rng.Next()) / 32767.0f; }
float Between(crt::Rand15& rng, float low, float high) { return low + (high - low) * Unit(rng); }

// Random filled cells down to `deepest`, in pre-order, with one to six boxes
// each, as six columns.
struct Filing {
    // The runs [begin, end) follow one another without gaps through the columns, in the order of
    // the cells, so a later cell holds only higher entries.
    std::vector<FiledCell> cells;
    // Columns 0 to 2 hold the lower corner's x, y and z, columns 3 to 5 the upper corner's. All
    // six have the same length, which is why size() may ask the first alone.
    std::vector<float> columns[6];
    // These point into this object's own columns. Moving a Filing keeps them good, because a moved
    // vector hands over its buffer, but a copy would still point at the source's boxes.
    const float* pointers[6] = {};

    std::size_t size() const { return columns[0].size(); }
    Bounds BoxAt(std::size_t i) const { return GOR::detail::BoundsAt(pointers, i); }

    // The tree of these cells, on the workers of tasks.
    void Build(BoxTree& tree, std::uint32_t deepest, const GOR::TaskInterface& tasks = GOR::TaskInterface{}) const {
        // Both callbacks take a cell's index, not an entry's, and only read the filing, so they
        // give the same answers in whatever order the build asks.
        tree.Build(
            cells.size(), [this](std::size_t r) { return cells[r]; },
            [this](std::size_t r) { return BoxTree::BoundsOf(cells[r], pointers); }, deepest, tasks);
    }
};

// Three of the sixteen rolls replace the usual value. One number is drawn whichever way it goes,
// so the sequence of the generator does not depend on the outcome.
float OddOr(crt::Rand15& rng, float usual) {
    switch (rng.Next() % 16) {
        case 0:
            return NOT_A_NUMBER;
        case 1:
            return INF;
        case 2:
            return -INF;
        default:
            return usual;
    }
}

// cellCount is the number of draws, not of cells: a cell drawn twice is kept once. Every cell that
// remains gets at least one box, so with cellCount above zero the filing is never empty, which
// RandomQuery and RandomSegment need for their modulo.
Filing RandomFiling(crt::Rand15& rng, std::uint32_t deepest, std::size_t cellCount, bool odd, int mostPerCell = 6) {
    std::vector<std::pair<std::uint64_t, FiledCell>> keyed;
    for (std::size_t c = 0; c < cellCount; ++c) {
        const std::uint32_t level = static_cast<std::uint32_t>(rng.Next()) % (deepest + 1);
        // A level has 8 to the power of level cells: 1 at level 0, 64 at level 2, 2^27 at level 9.
        // One 15-bit draw could not reach them all, so the code below joins two into 30 bits.
        const std::uint64_t cells = 1ull << (3 * level);
        const std::uint32_t morton =
            static_cast<std::uint32_t>(((static_cast<std::uint64_t>(rng.Next()) << 15) | rng.Next()) % cells);
        // The key sorts cells in pre-order: the code is scaled to the deepest level, and the level
        // breaks ties in the low four bits. With deepest 2, cell 3 of level 1 gets (3 << 7) | 1 =
        // 385, its first child (24 << 4) | 2 = 386, its last child 498, and its next sibling 513.
        // The four bits hold levels up to 15.
        const std::uint64_t key = (static_cast<std::uint64_t>(morton) << (3 * (deepest - level) + 4)) | level;
        keyed.push_back({key, FiledCell{level, morton, 0, 0}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Equal keys mean the same level and the same cell. Sorting has made them neighbours, which
    // std::unique needs in order to find them.
    keyed.erase(
        std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        keyed.end());
    Filing filing;
    for (auto& entry : keyed) {
        FiledCell cell = entry.second;
        // Entries are numbered only now, after sorting, so that the runs ascend with the pre-order
        // of the cells. ExpectQueryOrder relies on this.
        cell.begin = static_cast<std::uint32_t>(filing.size());
        const int boxes = 1 + rng.Next() % mostPerCell;
        for (int b = 0; b < boxes; ++b) {
            for (int a = 0; a < 3; ++a) {
                const float centre = Between(rng, -100.0f, 100.0f);
                // One roll in eight gives a box no width on this axis, so lo equals hi. Such a box
                // still counts as touched.
                const float half = rng.Next() % 8 == 0 ? 0.0f : Between(rng, 0.0f, 15.0f);
                float lo = centre - half;
                float hi = centre + half;
                if (odd) {
                    // The two ends are replaced independently, so an axis may become unbounded,
                    // hold NaN on one side or both, or turn empty, as when lo becomes infinite and
                    // hi stays finite.
                    lo = OddOr(rng, lo);
                    hi = OddOr(rng, hi);
                    // The swap empties an axis only if lo was below hi. A zero-width axis stays as
                    // it is, and one already inverted, such as INF to 5, turns into the valid 5 to
                    // INF.
                    if (rng.Next() % 32 == 0) std::swap(lo, hi);  // empty on this axis
                }
                filing.columns[a].push_back(lo);
                filing.columns[3 + a].push_back(hi);
            }
        }
        cell.end = static_cast<std::uint32_t>(filing.size());
        filing.cells.push_back(cell);
    }
    // Taken only when the columns are complete, since any push_back before this could move a
    // buffer and leave its pointer dangling.
    for (int c = 0; c < 6; ++c) filing.pointers[c] = filing.columns[c].data();
    return filing;
}

// Which cell of the filing holds each entry.
std::vector<std::size_t> CellOfEntry(const Filing& filing) {
    // The runs cover every entry exactly once, so no element keeps its initial zero by accident.
    std::vector<std::size_t> cell(filing.size());
    for (std::size_t c = 0; c < filing.cells.size(); ++c) {
        for (std::uint32_t i = filing.cells[c].begin; i < filing.cells[c].end; ++i) cell[i] = c;
    }
    return cell;
}

// A box query's answer against brute force's (in entry order): the same
// entries, cell after cell in the walk's order, and in entry order inside
// every cell small enough to have no tree of its own.
void ExpectQueryOrder(const std::vector<std::uint32_t>& found, const std::vector<std::uint32_t>& expected,
                      const Filing& filing) {
    std::vector<std::uint32_t> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    // Comparing the whole lists also catches an entry reported twice. A failure returns here, so
    // the lookups below index the cell table only with entries known to exist.
    ASSERT_EQ(sorted, expected);
    const std::vector<std::size_t> cell = CellOfEntry(filing);
    for (std::size_t k = 1; k < found.size(); ++k) {
        const std::size_t a = cell[found[k - 1]];
        const std::size_t b = cell[found[k]];
        ASSERT_LE(a, b) << "cells out of walk order at " << k;
        // Applied to any two neighbours from one cell, crowded cells of up to 300 boxes included.
        // The strict comparison leaves no room for a repeat.
        if (a == b) {
            ASSERT_LT(found[k - 1], found[k]) << "a cell out of entry order";
        }
    }
}

bool BoxesOverlap(const Bounds& a, const Bounds& b) {
    for (int k = 0; k < 3; ++k) {
        // Written as a negated conjunction so that a NaN on either side means no overlap. Touching
        // counts. An inverted axis is not refused outright: lo 5 and hi 3 against a query from 2
        // to 6 passes, since 5 <= 6 and 2 <= 3, and the tree has to agree.
        if (!(a.lo[k] <= b.hi[k] && b.lo[k] <= a.hi[k])) return false;
    }
    return true;
}

struct Hit {
    std::uint32_t entry;
    float fraction;
    // Fractions are compared exactly, without tolerance, so the tree must arrive at the very value
    // SegmentEntry gives.
    bool operator==(const Hit& o) const { return entry == o.entry && fraction == o.fraction; }
};

std::vector<std::uint32_t> BruteQuery(const Filing& filing, const Bounds& query) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; i < filing.size(); ++i) {
        // Scanning upwards leaves the list in ascending entry order, the form ExpectQueryOrder
        // compares its sorted copy with.
        if (BoxesOverlap(filing.BoxAt(i), query)) found.push_back(i);
    }
    return found;
}

// Every box the whole segment meets, nearest first, ties in entry order.
std::vector<Hit> BruteRay(const Filing& filing, const Segment& segment) {
    std::vector<Hit> hits;
    for (std::uint32_t i = 0; i < filing.size(); ++i) {
        const Bounds box = filing.BoxAt(i);
        float entry;
        if (SegmentEntry(segment, box.lo, box.hi, 1.0f, entry)) hits.push_back(Hit{i, entry});
    }
    // The sort has to be stable: hits were gathered in entry order, and boxes entered at the same
    // fraction must keep it.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
    return hits;
}

// A Segment holds its start and the difference to its end, not the end itself, so a fraction t
// stands for the point p + t * (q - p).
Segment SegmentOf(const float p[3], const float q[3]) {
    return Segment{{p[0], p[1], p[2]}, {q[0] - p[0], q[1] - p[1], q[2] - p[2]}};
}

// Query boxes and segments of every kind the cases need, drawn near the
// filing's boxes so that many of them hit.
Bounds RandomQuery(crt::Rand15& rng, int kind, const Filing& filing) {
    // Drawn for every kind, even those that do not use it, so each call consumes this number.
    const Bounds near = filing.BoxAt(static_cast<std::size_t>(rng.Next()) % filing.size());
    switch (kind) {
        case 0: {  // around a point, up to a third of the scene wide
            Bounds b;
            for (int a = 0; a < 3; ++a) {
                const float c = Between(rng, -120.0f, 120.0f);
                const float h = Between(rng, 0.0f, 40.0f);
                b.lo[a] = c - h;
                b.hi[a] = c + h;
            }
            return b;
        }
        case 1:  // zero size, on a corner of a box
            // Both corners are the box's lower corner, so the query touches at least that box as
            // long as its coordinates are ordinary, as they are in the cases using this kind.
            return Bounds{{near.lo[0], near.lo[1], near.lo[2]}, {near.lo[0], near.lo[1], near.lo[2]}};
        case 2:  // far outside everything finite
            return Bounds{{1000.0f, -5.0f, -5.0f}, {1010.0f, 5.0f, 5.0f}};
        case 3:  // half of space
            return Bounds{{-INF, -INF, 0.0f}, {INF, INF, INF}};
        default:  // a box itself, touching faces included
            // With odd coordinates this box may hold a NaN, and then the right answer is no entry
            // at all, not even the box itself.
            return near;
    }
}

TEST(BoxTree, QueryFindsWhatBruteForceFindsInItsOrder) {
    struct Case {
        const char* name;
        std::uint32_t deepest;
        std::size_t cells;
        bool odd;
        int kind;
        int mostPerCell;
    };
    const Case CASES[] = {
        {"random boxes, shallow", 2, 40, false, 0, 6},
        {"random boxes, deep", 9, 400, false, 0, 6},
        {"odd coordinates", 6, 300, true, 0, 6},
        {"zero-size queries on corners", 6, 300, false, 1, 6},
        {"query outside everything", 6, 300, true, 2, 6},
        {"half of space", 5, 200, true, 3, 6},
        {"a filed box as the query", 9, 400, true, 4, 6},
        {"one cell", 0, 1, false, 0, 6},
        {"crowded cells", 4, 60, false, 0, 300},
        {"crowded cells, odd coordinates", 4, 60, true, 4, 300},
        {"crowded cells, zero-size queries", 3, 30, false, 1, 300},
    };
    // One generator runs through all cases, so a run repeats exactly, but adding or reordering a
    // case changes the boxes of those after it.
    crt::Rand15 rng(7);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 5; ++round) {
            const Filing filing = RandomFiling(rng, c.deepest, c.cells, c.odd, c.mostPerCell);
            BoxTree tree;
            // Level 9 covers the cells of every case, the shallow ones too. The pre-order stays
            // valid, as a greater depth scales all cell codes in the keys by the same power of
            // eight.
            filing.Build(tree, 9);
            for (int q = 0; q < 40; ++q) {
                const Bounds query = RandomQuery(rng, c.kind, filing);
                std::vector<std::uint32_t> found;
                const std::uint64_t calls = tree.Query(query, filing.pointers, [&](std::uint32_t i) {
                    found.push_back(i);
                    return true;
                });
                const std::vector<std::uint32_t> expected = BruteQuery(filing, query);
                ExpectQueryOrder(found, expected, filing);
                EXPECT_EQ(calls, expected.size());
                // With a single match, stopping and running out of boxes would look the same, so
                // the early stop is tried only when more are left to visit.
                if (expected.size() > 1) {  // stopping after the first
                    std::vector<std::uint32_t> first;
                    tree.Query(query, filing.pointers, [&](std::uint32_t i) {
                        first.push_back(i);
                        return false;
                    });
                    EXPECT_EQ(first, std::vector<std::uint32_t>{found[0]});
                }
            }
        }
    }
}

// The tree built in pieces on several workers is the tree built on one,
// node for node.
TEST(BoxTree, BuiltInPiecesIsTheSameTree) {
    crt::Rand15 rng(13);
    const std::uint32_t WORKERS[] = {2, 3, 8};
    // Shallow depths shrink the filing however many cells are drawn: depth 0 leaves one cell, and
    // depth 2 at most 1 + 8 + 64 = 73 of the 3000.
    for (const std::uint32_t deepest : {0u, 2u, 3u, 4u, 6u, 9u}) {
        for (const std::size_t cells : {std::size_t{1}, std::size_t{30}, std::size_t{3000}}) {
            SCOPED_TRACE(testing::Message() << "down to level " << deepest << ", " << cells << " cells drawn");
            const Filing filing = RandomFiling(rng, deepest, cells, true);
            BoxTree lone;
            // Built with the default TaskInterface, without a pool, as the reference for every
            // worker count.
            filing.Build(lone, deepest);
            for (const std::uint32_t workers : WORKERS) {
                SCOPED_TRACE(testing::Message() << workers << " workers");
                GOR::ThreadPool pool(workers);
                BoxTree pieces;
                filing.Build(pieces, deepest, pool.Interface());
                // Has to hold before the loop, which indexes both node lists with one counter.
                ASSERT_EQ(pieces.Nodes().size(), lone.Nodes().size());
                for (std::size_t n = 0; n < lone.Nodes().size(); ++n) {
                    const BoxTree::Node& a = pieces.Nodes()[n];
                    const BoxTree::Node& b = lone.Nodes()[n];
                    ASSERT_TRUE(a.begin == b.begin && a.end == b.end && a.skip == b.skip && a.level == b.level &&
                                a.morton == b.morton)
                        << "node " << n;
                    for (int k = 0; k < 3; ++k) {
                        // Equality fails on NaN, so this also demands that node bounds be free of
                        // it although the filed boxes are not.
                        ASSERT_TRUE(a.bounds.lo[k] == b.bounds.lo[k] && a.bounds.hi[k] == b.bounds.hi[k])
                            << "node " << n;
                    }
                }
            }
        }
    }
}

TEST(BoxTree, QueryWithNaNFindsNothing) {
    crt::Rand15 rng(3);
    const Filing filing = RandomFiling(rng, 5, 100, false);
    BoxTree tree;
    filing.Build(tree, 9);
    // Without the NaN this query would cover all of space and find every box, so the zero can come
    // only from the one bad coordinate.
    const Bounds query{{NOT_A_NUMBER, -INF, -INF}, {INF, INF, INF}};
    EXPECT_EQ(tree.Query(query, filing.pointers, [](std::uint32_t) { return true; }), 0u);
}

// The segments of one case, drawn from the filing's boxes.
Segment RandomSegment(crt::Rand15& rng, int kind, const Filing& filing) {
    const Bounds near = filing.BoxAt(static_cast<std::size_t>(rng.Next()) % filing.size());
    float p[3], q[3];
    for (int a = 0; a < 3; ++a) {
        p[a] = Between(rng, -130.0f, 130.0f);
        q[a] = Between(rng, -130.0f, 130.0f);
    }
    switch (kind) {
        case 1: {  // along an axis, through a box's face plane
            const int axis = rng.Next() % 3;
            for (int a = 0; a < 3; ++a) {
                // Assigning one value to both ends makes the direction exactly zero on the two
                // other axes. On each, half the rolls put the segment in the plane of the box's
                // lower face.
                if (a != axis) q[a] = p[a] = rng.Next() % 2 == 0 ? near.lo[a] : Between(rng, -100.0f, 100.0f);
            }
            break;
        }
        case 2:  // from inside a box
            // In a filing with odd boxes the midpoint can be NaN, for instance between -INF and
            // INF. SegmentEntry then reports no hit, and the tree is held to the same.
            for (int a = 0; a < 3; ++a) p[a] = (near.lo[a] + near.hi[a]) * 0.5f;
            break;
        case 3:  // zero length, in a box or not
            for (int a = 0; a < 3; ++a) {
                // Each axis chooses for itself, so the point is sure to be the box's centre only
                // when all three choose the midpoint.
                q[a] = p[a] = rng.Next() % 2 == 0 ? (near.lo[a] + near.hi[a]) * 0.5f : p[a];
            }
            break;
        case 4:  // ending on a box's face
            for (int a = 0; a < 3; ++a) q[a] = a == 0 ? near.lo[0] : (near.lo[a] + near.hi[a]) * 0.5f;
            // Starting 50 to the left of the lower x face makes the segment reach that face only
            // at its end, at a fraction at or next to 1, where a box is lost if the limit is taken
            // as exclusive.
            p[0] = q[0] - 50.0f;
            break;
        default:
            break;
    }
    return SegmentOf(p, q);
}

TEST(BoxTree, RayCastVisitsNearestFirstAndObeysTheCallback) {
    struct Case {
        const char* name;
        std::uint32_t deepest;
        std::size_t cells;
        bool odd;
        int kind;
        int mostPerCell;
    };
    const Case CASES[] = {
        {"random segments", 9, 400, false, 0, 6},
        {"odd coordinates", 6, 300, true, 0, 6},
        {"along an axis", 6, 300, false, 1, 6},
        {"from inside a box", 9, 400, false, 2, 6},
        {"zero length", 6, 300, false, 3, 6},
        {"ending on a face", 6, 300, false, 4, 6},
        {"one cell", 0, 1, false, 0, 6},
        {"crowded cells", 4, 60, false, 0, 300},
        {"crowded cells, from inside a box", 4, 60, true, 2, 300},
    };
    crt::Rand15 rng(11);
    // Shared by all casts, including those the callback stops early, so a cast must not depend on
    // what the one before left in it.
    std::vector<std::uint64_t> heap;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 5; ++round) {
            const Filing filing = RandomFiling(rng, c.deepest, c.cells, c.odd, c.mostPerCell);
            BoxTree tree;
            filing.Build(tree, 9);
            for (int s = 0; s < 40; ++s) {
                const Segment segment = RandomSegment(rng, c.kind, filing);
                const std::vector<Hit> expected = BruteRay(filing, segment);

                std::vector<Hit> all;
                tree.RayCast(segment, filing.pointers, heap, [&](std::uint32_t i, float t) {
                    all.push_back(Hit{i, t});
                    // An answer of 1 never shortens the segment, so every hit has to arrive.
                    return 1.0f;
                });
                ASSERT_EQ(all, expected);

                // Closest hit: the nearest box, and those entered at the same
                // fraction (unless it is 0, which stops); no node beyond it
                // is opened.
                std::vector<Hit> closest;
                QueryCounters counters;
                tree.RayCast(
                    segment, filing.pointers, heap,
                    [&](std::uint32_t i, float t) {
                        closest.push_back(Hit{i, t});
                        return t;
                    },
                    &counters);
                std::vector<Hit> ties;
                for (const Hit& h : expected) {
                    // Returning t = 0 ends the cast, so only the first of several hits at 0 is
                    // expected. Fractions 0, 0, 0.3 leave one hit, while 0.25, 0.25, 0.3 leave
                    // two.
                    const bool stopped = !ties.empty() && ties.front().fraction == 0.0f;
                    if (h.fraction == expected.front().fraction && !stopped) ties.push_back(h);
                }
                EXPECT_EQ(closest, ties);
                if (!expected.empty()) {
                    EXPECT_LE(counters.farthestNode, expected.front().fraction);
                }

                // Shortening at random, and stopping: the brute-force list
                // taken with the same answers.
                crt::Rand15 answers(static_cast<std::uint32_t>(s));
                const auto answer = [&answers](float t) {
                    const int roll = answers.Next() % 10;
                    // Two rolls in ten stop the cast, by 0 or by a negative answer. Three move the
                    // end halfway from t to 1, so 0.5 gives 0.75, and the other five leave it
                    // alone.
                    return roll == 0 ? 0.0f : roll == 1 ? -1.0f : roll < 5 ? t + (1.0f - t) * 0.5f : 1.0f;
                };
                std::vector<Hit> shortened;
                tree.RayCast(segment, filing.pointers, heap, [&](std::uint32_t i, float t) {
                    shortened.push_back(Hit{i, t});
                    return answer(t);
                });
                // Rewinding gives the simulation the same answers, provided the cast called back
                // once for each hit, in the same order.
                answers.Seed(static_cast<std::uint32_t>(s));
                std::vector<Hit> simulated;
                float maxFraction = 1.0f;
                for (const Hit& h : expected) {
                    // Strictly greater, so a hit exactly at the shortened end still counts.
                    if (h.fraction > maxFraction) break;
                    simulated.push_back(h);
                    const float next = answer(h.fraction);
                    if (!(next > 0.0f)) break;
                    // A later, larger answer cannot lengthen the segment again: after 0.75, an
                    // answer of 1 keeps 0.75.
                    maxFraction = std::min(maxFraction, next);
                }
                EXPECT_EQ(shortened, simulated);
            }
        }
    }
}

TEST(SegmentEntry, TellsWhereASegmentEntersABox) {
    const float LO[3] = {0.0f, 0.0f, 0.0f};
    const float HI[3] = {2.0f, 2.0f, 2.0f};
    struct Case {
        const char* name;
        float p[3];
        float q[3];
        bool hit;
        float entry;
    };
    // The coordinates give fractions a float holds exactly, so entries can be compared with ==.
    // Through the middle, x goes from -2 over a length of 8 and reaches 0 at 2 / 8 = 0.25.
    // Touching the edge, x enters at 0.5 just as y leaves at 0.5, which is a hit; passing the
    // corner, y leaves at 0.25 before x enters, which is not.
    const Case CASES[] = {
        {"through the middle along x", {-2.0f, 1.0f, 1.0f}, {6.0f, 1.0f, 1.0f}, true, 0.25f},
        {"backwards along x", {6.0f, 1.0f, 1.0f}, {-2.0f, 1.0f, 1.0f}, true, 0.5f},
        {"along a face plane", {-2.0f, 2.0f, 1.0f}, {6.0f, 2.0f, 1.0f}, true, 0.25f},
        {"beside a face plane", {-2.0f, 2.5f, 1.0f}, {6.0f, 2.5f, 1.0f}, false, 0.0f},
        {"starting inside", {1.0f, 1.0f, 1.0f}, {9.0f, 9.0f, 9.0f}, true, 0.0f},
        {"ending on the face", {-4.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, true, 1.0f},
        {"ending short of it", {-4.0f, 1.0f, 1.0f}, {-0.5f, 1.0f, 1.0f}, false, 0.0f},
        {"starting beyond it", {3.0f, 1.0f, 1.0f}, {9.0f, 1.0f, 1.0f}, false, 0.0f},
        {"zero length inside", {1.0f, 2.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, true, 0.0f},
        {"zero length outside", {1.0f, 2.5f, 0.0f}, {1.0f, 2.5f, 0.0f}, false, 0.0f},
        {"touching an edge diagonally", {-1.0f, 1.0f, 1.0f}, {1.0f, 3.0f, 1.0f}, true, 0.5f},
        {"passing a corner", {-1.0f, 1.5f, 1.0f}, {1.0f, 3.5f, 1.0f}, false, 0.0f},
        {"NaN start", {NOT_A_NUMBER, 1.0f, 1.0f}, {6.0f, 1.0f, 1.0f}, false, 0.0f},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        float entry = -1.0f;
        const bool hit = SegmentEntry(SegmentOf(c.p, c.q), LO, HI, 1.0f, entry);
        EXPECT_EQ(hit, c.hit);
        if (c.hit) {
            EXPECT_EQ(entry, c.entry);
        }
    }
    const float p[3] = {-2.0f, 1.0f, 1.0f};
    const float q[3] = {6.0f, 1.0f, 1.0f};
    float entry;
    // The box is entered at 0.25, past the limit of 0.2.
    EXPECT_FALSE(SegmentEntry(SegmentOf(p, q), LO, HI, 0.2f, entry)) << "shortened before the box";
    const float EMPTY_LO[3] = {0.0f, 3.0f, 0.0f};
    EXPECT_FALSE(SegmentEntry(SegmentOf(p, q), EMPTY_LO, HI, 1.0f, entry)) << "a box empty on y";
    const float NAN_HI[3] = {2.0f, NOT_A_NUMBER, 2.0f};
    EXPECT_FALSE(SegmentEntry(SegmentOf(p, q), LO, NAN_HI, 1.0f, entry)) << "a NaN corner";
}

}  // namespace
