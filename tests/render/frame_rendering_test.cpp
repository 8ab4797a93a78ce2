#include "render/frame_rendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "tests/support/presentation_fixture.h"

namespace {

using FrameRendering = PresentationFixture;

bool SameColour(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST_F(FrameRendering, SetUpIssuesTheStatesAndTheLightInOrder) {
    SetUpRendering(p);
    ASSERT_EQ(log.size(), 6u);
    const std::vector<std::pair<std::string, std::uint32_t>> EXPECTED = {
        {"SetRenderState", D3DRS_NORMALIZENORMALS},
        {"SetRenderState", D3DRS_SHADEMODE},
        {"SetLight", 0},
        {"LightEnable", 0},
        {"SetRenderState", D3DRS_LIGHTING},
        {"SetRenderState", D3DRS_AMBIENT},
    };
    const std::uint32_t VALUES[] = {TRUE, D3DSHADE_GOURAUD, 0, TRUE, TRUE, 0x00101010};
    for (std::size_t i = 0; i < EXPECTED.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].name, EXPECTED[i].first);
        EXPECT_EQ(log[i].a, EXPECTED[i].second);
        EXPECT_EQ(log[i].b, VALUES[i]);
    }

    const D3DLIGHT9& light = log[2].light;
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_TRUE(SameColour(light.Diffuse, {1, 1, 1, 0}));
    EXPECT_TRUE(SameColour(light.Specular, {0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(light.Ambient, {0, 0, 0, 0}));
    EXPECT_EQ(light.Direction.x, -3.0f);
    EXPECT_EQ(light.Direction.y, -1.0f);
    EXPECT_EQ(light.Direction.z, -2.0f);
    EXPECT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Falloff + light.Attenuation0 + light.Attenuation1 + light.Attenuation2 + light.Theta + light.Phi,
              0.0f);

    // pi/4 and 4/3 as floats, near 1, far 10000.
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.785398163f, 4.0f / 3.0f, 1.0f, 10000.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(p.projection.m[r][c], expected.m[r][c]) << r << "," << c;
    EXPECT_NEAR(p.projection.m[1][1], 1.0 / std::tan(M_PI / 8), 1e-5);
    EXPECT_NEAR(p.projection.m[2][2], 10000.0 / 9999.0, 1e-6);
}

TEST_F(FrameRendering, BeginFrameClearsThenBeginsTheScene) {
    BeginFrame(p);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "Clear");
    EXPECT_EQ(log[0].a, 3u);
    EXPECT_EQ(log[0].b, 0xFF3C505Au);
    EXPECT_EQ(log[0].z, 1.0f);
    EXPECT_EQ(log[1].name, "BeginScene");
}

TEST_F(FrameRendering, DrawFrameSetsCameraSpheresWallAndPresents) {
    SetUpRendering(p);
    log.clear();
    SPHERE spheres[3];
    for (int i = 0; i < 3; ++i) {
        spheres[i].id = i;
        spheres[i].scale = 5.0f + i;
        spheres[i].pos = {320.0f + i, 5.0f, 320.0f};
    }
    DrawFrame(p, spheres, 3, 1);

    std::size_t k = 0;
    ASSERT_EQ(log[k].name, "SetTransform");
    EXPECT_EQ(log[k++].a, D3DTS_VIEW);
    ASSERT_EQ(log[k].name, "SetTransform");
    EXPECT_EQ(log[k].a, D3DTS_PROJECTION);
    EXPECT_EQ(std::memcmp(&log[k++].matrix, &p.projection, sizeof(D3DMATRIX)), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(log[k].name, "SetTransform");
        EXPECT_EQ(log[k].a, D3DTS_WORLD);
        const D3DMATRIX& w = log[k++].matrix;
        const float s = spheres[i].scale;
        const float WORLD[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, spheres[i].pos.x, 5.0f, 320.0f, 1};
        EXPECT_EQ(std::memcmp(w.m, WORLD, sizeof WORLD), 0);
        for (std::uint32_t j = 0; j < 2; ++j) {
            ASSERT_EQ(log[k].name, "SetMaterial");
            const D3DMATERIAL9& m = log[k++].material;
            EXPECT_TRUE(SameColour(m.Ambient, {1, 1, 0, 1}));
            EXPECT_TRUE(SameColour(
                m.Diffuse, i % 2 ? D3DCOLORVALUE{1.0f, 0.3f, 0.0f, 1.0f} : D3DCOLORVALUE{0.0f, 0.5f, 1.0f, 1.0f}));
            EXPECT_EQ(m.Power, 8.0f);  // the rest as loaded
            EXPECT_TRUE(SameColour(m.Specular, {0.1f, 0.2f, 0.3f, 1.0f}));
            ASSERT_EQ(log[k].name, "DrawSubset ball");
            EXPECT_EQ(log[k++].a, j);
        }
    }
    ASSERT_EQ(log[k].name, "SetTransform");
    EXPECT_EQ(log[k].a, D3DTS_WORLD);
    const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(log[k++].matrix.m, IDENTITY, sizeof IDENTITY), 0);
    ASSERT_EQ(log[k].name, "SetMaterial");
    EXPECT_TRUE(SameColour(log[k].material.Ambient, {1, 1, 0, 1}));
    EXPECT_TRUE(SameColour(log[k++].material.Diffuse, {0.4f, 0.5f, 0.6f, 1.0f}));
    ASSERT_EQ(log[k].name, "DrawSubset wall");
    EXPECT_EQ(log[k++].a, 0u);
    EXPECT_EQ(log[k++].name, "EndScene");
    EXPECT_EQ(log[k++].name, "Present");
    EXPECT_EQ(k, log.size());

    // The records keep the colours of the last sphere drawn.
    EXPECT_TRUE(SameColour(ballMaterials.records[0].MatD3D.Diffuse, {0.0f, 0.5f, 1.0f, 1.0f}));
}

TEST(EyeForFrame, SweepsInFrontOfTheBox) {
    struct Case {
        std::int32_t frame;
        float x, z;
    };
    const Case CASES[] = {{1, 699.9986f, 0.25f}, {1000, -291.30f, 59.85f}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.frame);
        const D3DXVECTOR3 eye = EyeForFrame(c.frame);
        EXPECT_NEAR(eye.x, c.x, 0.01);  // the values are given to two decimals
        EXPECT_NEAR(eye.z, c.z, 0.01);
        EXPECT_EQ(eye.y, 200.0f);
    }
}

TEST_F(FrameRendering, TheOverlayWritesFourLinesAtTheLeftEdge) {
    FrameStatistics stats;
    stats.collisionChecks = 2505;
    stats.optimizationPercentage = 2.0f;
    stats.counter = 1;
    DrawOverlay(p, stats);
    const std::vector<platform::window::QueuedText> texts = platform::window::TakeQueuedText(p.window);
    ASSERT_EQ(texts.size(), 4u);
    const std::wstring LINES[] = {L"Sphere Number = 500", L"Collision Check Number = 2505",
                                  L"Optimaization = 2.00000 \uFF05", L"Counter = 1"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].x, 0);
        EXPECT_EQ(texts[i].y, 22 * (i + 1));
        EXPECT_EQ(texts[i].text, LINES[i]);  // the length passed is the text's, without the null
    }
}

}  // namespace
