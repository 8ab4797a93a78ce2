// The demo's committed meshes, read with the reader the program uses: the
// ball must be the unit sphere the drawing scales by each sphere's radius,
// the wall the box the simulation bounces off, both seen from the right side.

#include "platform/xfile/x_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

using xfile::XMesh;
using Vec3 = std::array<double, 3>;

constexpr double BOX_SIZE = 640.0;
// Coordinates are written with six decimals.
constexpr double TOLERANCE = 1e-5;

XMesh Load(const char* name) {
    XMesh mesh;
    std::string error;
    EXPECT_TRUE(xfile::ReadXFile(std::string(OCTREE_DEMO_ASSETS_DIR) + "/" + name, mesh, error)) << error;
    return mesh;
}

Vec3 Position(const XMesh& m, std::uint32_t v) {
    return {m.vertices[v].position[0], m.vertices[v].position[1], m.vertices[v].position[2]};
}

Vec3 Normal(const XMesh& m, std::uint32_t v) {
    return {m.vertices[v].normal[0], m.vertices[v].normal[1], m.vertices[v].normal[2]};
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

struct Triangle {
    std::uint32_t v[3];
    Vec3 centroid;
    Vec3 winding;  // (v1 - v0) x (v2 - v0): toward the side that sees it as a front face
    double area;
};

Triangle TriangleAt(const XMesh& m, std::size_t first) {
    Triangle t;
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) {
        t.v[k] = m.indices[first + k];
        p[k] = Position(m, t.v[k]);
    }
    const Vec3 e1 = Sub(p[1], p[0]);
    const Vec3 e2 = Sub(p[2], p[0]);
    t.winding = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    t.area = Length(t.winding) / 2.0;
    for (int i = 0; i < 3; ++i) {
        t.centroid[i] = (p[0][i] + p[1][i] + p[2][i]) / 3.0;
    }
    return t;
}

TEST(MeshAssets, BallIsAClosedUnitSphereFacingOut) {
    const XMesh ball = Load("Ball.x");
    ASSERT_FALSE(ball.vertices.empty());
    EXPECT_TRUE(ball.hasNormals);
    EXPECT_EQ(ball.materials.size(), 1u);
    ASSERT_EQ(ball.subsets.size(), ball.materials.size());
    EXPECT_EQ(ball.subsets[0].indexCount, ball.indices.size());
    // The default tessellation, 12 slices by 8 stacks.
    EXPECT_EQ(ball.vertices.size(), 2u + 7u * 12u);
    EXPECT_EQ(ball.indices.size(), 3u * 2u * 12u * 7u);

    for (std::uint32_t v = 0; v < ball.vertices.size(); ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        const Vec3 p = Position(ball, v);
        const Vec3 n = Normal(ball, v);
        EXPECT_NEAR(Length(p), 1.0, TOLERANCE);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(n[i], p[i], TOLERANCE);
        }
    }

    // Each edge appears once in each direction: no holes, and every
    // triangle wound the same way as its neighbours.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t first = 0; first < ball.indices.size(); first += 3) {
        SCOPED_TRACE("triangle " + std::to_string(first / 3));
        const Triangle t = TriangleAt(ball, first);
        EXPECT_GT(t.area, 1e-4);
        EXPECT_GT(Dot(t.winding, t.centroid), 0.0) << "faces into the ball";
        for (int k = 0; k < 3; ++k) {
            ++edges[{t.v[k], t.v[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

TEST(MeshAssets, WallIsTheFloorAndFourWallsFacingIntoTheBox) {
    const XMesh wall = Load("Wall.x");
    ASSERT_FALSE(wall.vertices.empty());
    EXPECT_TRUE(wall.hasNormals);
    ASSERT_EQ(wall.materials.size(), 2u);
    ASSERT_EQ(wall.subsets.size(), wall.materials.size());
    const auto& floorColour = wall.materials[0].diffuse;
    const auto& wallColour = wall.materials[1].diffuse;
    EXPECT_FALSE(std::equal(floorColour, floorColour + 3, wallColour)) << "floor and walls look the same";

    double height = 0.0;
    for (const auto& v : wall.vertices) {
        height = std::max(height, static_cast<double>(v.position[1]));
    }
    EXPECT_GE(height, 100.0);
    EXPECT_LE(height, 150.0);

    // Area of each side: floor, x = 0, x = 640, z = 0, z = 640.
    double area[5] = {0, 0, 0, 0, 0};
    const Vec3 centre = {BOX_SIZE / 2, height / 2, BOX_SIZE / 2};
    for (std::size_t first = 0; first < wall.indices.size(); first += 3) {
        SCOPED_TRACE("triangle " + std::to_string(first / 3));
        const Triangle t = TriangleAt(wall, first);
        // Front faces point into the box, and so do the normals.
        EXPECT_GT(Dot(t.winding, Sub(centre, t.centroid)), 0.0);
        const Vec3 unit = {t.winding[0] / (2 * t.area), t.winding[1] / (2 * t.area), t.winding[2] / (2 * t.area)};
        for (std::uint32_t v : t.v) {
            const Vec3 n = Normal(wall, v);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(n[i], unit[i], TOLERANCE);
            }
            const Vec3 p = Position(wall, v);
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(p[i], 0.0);
                EXPECT_LE(p[i], i == 1 ? height : BOX_SIZE);
            }
        }
        const std::uint32_t firstIndex = static_cast<std::uint32_t>(first);
        const bool inFloorSubset = firstIndex >= wall.subsets[0].firstIndex &&
                                   firstIndex < wall.subsets[0].firstIndex + wall.subsets[0].indexCount;
        int side = -1;
        if (unit[1] > 0.5) side = 0;
        if (unit[0] > 0.5) side = 1;
        if (unit[0] < -0.5) side = 2;
        if (unit[2] > 0.5) side = 3;
        if (unit[2] < -0.5) side = 4;
        ASSERT_NE(side, -1) << "faces neither up nor sideways";
        EXPECT_EQ(inFloorSubset, side == 0) << "floor and walls in the wrong materials";
        const double plane[5] = {t.centroid[1], t.centroid[0], BOX_SIZE - t.centroid[0], t.centroid[2],
                                 BOX_SIZE - t.centroid[2]};
        EXPECT_NEAR(plane[side], 0.0, TOLERANCE) << "off the box";
        area[side] += t.area;
    }
    // With every point inside the box, these areas mean the floor covers
    // 0..640 on x and z and each wall its whole side up to the top.
    EXPECT_NEAR(area[0], BOX_SIZE * BOX_SIZE, TOLERANCE);
    for (int side = 1; side < 5; ++side) {
        EXPECT_NEAR(area[side], BOX_SIZE * height, TOLERANCE) << "side " << side;
    }
}

}  // namespace
