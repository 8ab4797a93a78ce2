#include "bench/peers/spheres_touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bench/peers/sphere_recording.h"
#include "demo/collision_pass.h"

namespace {

SPHERE At(Float3 pos, float radius) {
    SPHERE s;
    s.pos = pos;
    s.radius = radius;
    return s;
}

// The comparison's inline test must answer as the collision pass does, or the
// touching counts of the broad phases would not compare with the demo's.
TEST(SpheresTouch, AnswersAsTheCollisionPassDoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        SPHERE a, b;
        bool touching;
    };
    const Case kCases[] = {
        {"exactly the sum of the radii apart", At({0, 0, 0}, 5.0f), At({10.0f, 0, 0}, 5.0f), true},
        {"one step of a float beyond it", At({0, 0, 0}, 5.0f), At({std::nextafter(10.0f, 11.0f), 0, 0}, 5.0f), false},
        {"overlapping on a diagonal", At({1, 2, 3}, 7.0f), At({6, 8, 4}, 2.0f), true},
        {"apart on a diagonal", At({0, 0, 0}, 5.0f), At({6, 6, 6}, 5.0f), false},
        {"a centre that is not a number", At({nan, 0, 0}, 5.0f), At({0, 0, 0}, 5.0f), false},
        {"a centre at infinity", At({inf, 0, 0}, 5.0f), At({0, 0, 0}, 5.0f), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpheresTouch(c.a, c.b), c.touching);
        EXPECT_EQ(BoundingSpheresTouch(c.a, c.b), c.touching);
    }

    const SphereRecording recording = RecordDemoScene(7, 0, 30);
    std::vector<SPHERE> spheres = MakeSpheres(recording);
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        spheres[i].pos = recording.Frame(recording.FrameCount() - 1)[i];
    }
    int touching = 0;
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        for (std::size_t j = i + 1; j < spheres.size(); ++j) {
            ASSERT_EQ(SpheresTouch(spheres[i], spheres[j]), BoundingSpheresTouch(spheres[i], spheres[j]))
                << "spheres " << i << " and " << j;
            touching += SpheresTouch(spheres[i], spheres[j]) ? 1 : 0;
        }
    }
    EXPECT_GT(touching, 0);
}

}  // namespace
