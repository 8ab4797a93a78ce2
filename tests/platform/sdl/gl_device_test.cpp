#include "platform/d3dx9.h"
#include "platform/sdl/mesh.h"
#include "platform/testing.h"
#include "render/frame_rendering.h"
#include "render/presentation.h"
#include "tests/platform/sdl/display_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform::testing {
namespace {

// A rectangle facing a camera at the origin that looks along +x: screen
// right is world -z, screen up is +y. Corners are given in screen units at
// distance 10 and scaled to the quad's own distance, so that every quad
// covers the same part of the screen whatever its depth.
struct Quad {
    float left, right, bottom, top;
    float distance;
    float normal[3];
    bool clockwise;
};

xfile::XMesh MeshOf(const std::vector<Quad>& quads) {
    xfile::XMesh mesh;
    for (const Quad& q : quads) {
        const float s = q.distance / 10.0f;
        const float corners[4][2] = {{q.left, q.top}, {q.right, q.top}, {q.right, q.bottom}, {q.left, q.bottom}};
        const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const auto& c : corners) {
            xfile::XVertex v;
            v.position[0] = q.distance;
            v.position[1] = c[1] * s;
            v.position[2] = -c[0] * s;
            std::copy(q.normal, q.normal + 3, v.normal);
            mesh.vertices.push_back(v);
        }
        const std::uint32_t cw[6] = {0, 1, 2, 0, 2, 3};
        const std::uint32_t ccw[6] = {0, 2, 1, 0, 3, 2};
        xfile::XSubset subset;
        subset.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
        subset.indexCount = 6;
        for (const std::uint32_t k : q.clockwise ? cw : ccw) {
            mesh.indices.push_back(first + k);
        }
        mesh.subsets.push_back(subset);
        mesh.materials.emplace_back();
    }
    mesh.hasNormals = true;
    return mesh;
}

D3DMATERIAL9 Material(D3DCOLORVALUE ambient, D3DCOLORVALUE diffuse, D3DCOLORVALUE emissive) {
    D3DMATERIAL9 m{};
    m.Ambient = ambient;
    m.Diffuse = diffuse;
    m.Emissive = emissive;
    return m;
}

struct Expected {
    const char* name;
    float sx, sy;  // a point inside the quad, in screen units at distance 10
    double rgb[3];
};

class GlDeviceTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        D3DXMatrixPerspectiveFovLH(&projection, 0.78539819f, 4.0f / 3.0f, 1.0f, 100.0f);
        const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f), at(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    }

    // The program's own render set-up on the device: its states, its light
    // and its projection, which the tests then draw with.
    void ProgramRenderSetUp() {
        Presentation program;
        program.device = device;
        SetUpRendering(program);
        projection = program.projection;
    }

    // Where a point at distance 10 lands on a screen that shows the back
    // buffer scaled by `scale` from the top-left corner.
    void ScreenPoint(float sx, float sy, double scale, int& x, int& y) const {
        const double p[4] = {10.0, sy, -sx, 1.0};
        double clip[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) {
                    sum += static_cast<double>(view(i, k)) * projection(k, j);
                }
                clip[j] += p[i] * sum;
            }
        }
        x = static_cast<int>(std::lround((clip[0] / clip[3] + 1.0) * 400.0 * scale));
        y = static_cast<int>(std::lround((1.0 - clip[1] / clip[3]) * 300.0 * scale));
    }

    D3DXMATRIX projection;
    D3DXMATRIX view;
};

constexpr D3DCOLOR CLEAR_COLOUR = 0xFF3C505A;
constexpr double GLOBAL_AMBIENT = 16.0 / 255.0;

// The colour the fixed function gives the rendered frame's lit material:
// ambient x global ambient + diffuse x max(N.L, 0) + emissive, clamped.
double LitColour(double nDotL, int channel) {
    const double ambient[3] = {1.0, 1.0, 0.0};
    const double diffuse[3] = {0.4, 0.25, 0.6};
    const double emissive[3] = {0.0, 0.0, 0.12};
    return 255.0 * std::min(1.0, ambient[channel] * GLOBAL_AMBIENT + diffuse[channel] * nDotL + emissive[channel]);
}

// The program's full-screen device and render set-up after two frames (the
// second shows the state the first left behind) of six quads with the
// program's text over them, as a screenshot. Each test checks one property
// of that frame.
//
// The quads' normals: towards the light (unnormalised, so NORMALIZENORMALS
// matters), straight up, away from the light, whose direction is (-3, -1,
// -2); a counter-clockwise one; and a red quad in front of a green one.
class RenderedFrameTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(RenderFrames());
        // Named after the process, so that test runs of two builds at once do not share the file.
        const std::string png =
            ::testing::TempDir() + "platform_full_screen_frame_" + std::to_string(getpid()) + ".png";
        shot = TakeScreenshot(png);
        ASSERT_GT(shot.width, 0) << "no screenshot";
        std::printf("screenshot: %s\n", png.c_str());
        ASSERT_EQ(shot.width * 3, shot.height * 4) << "the test screen is 4:3";
        scale = shot.width / 800.0;
    }

    void TearDown() override {
        if (mesh != nullptr) {
            EXPECT_EQ(mesh->Release(), 0u);
        }
        GlDeviceTest::TearDown();
    }

    void RenderFrames() {
        ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
        ShowWindow(hwnd, SW_SHOW);
        ProgramRenderSetUp();
        const std::vector<Quad> quads = {
            {-5.0f, -2.5f, -1.0f, 1.0f, 10.0f, {3.0f, 1.0f, 2.0f}, true},
            {-1.5f, 1.5f, -1.0f, 1.0f, 10.0f, {0.0f, 1.0f, 0.0f}, true},
            {2.5f, 5.0f, -1.0f, 1.0f, 10.0f, {-3.0f, -1.0f, -2.0f}, true},
            {-1.5f, 1.5f, 2.0f, 3.5f, 10.0f, {3.0f, 1.0f, 2.0f}, false},
            {-1.0f, 1.0f, -3.5f, -2.0f, 8.0f, {0.0f, 1.0f, 0.0f}, true},
            {-1.0f, 1.0f, -3.5f, -2.0f, 12.0f, {0.0f, 1.0f, 0.0f}, true},
        };
        mesh = sdl::CreateMesh(device, MeshOf(quads));
        ASSERT_NE(mesh, nullptr);
        const D3DMATERIAL9 lit =
            Material({1.0f, 1.0f, 0.0f, 1.0f}, {0.4f, 0.25f, 0.6f, 1.0f}, {0.0f, 0.0f, 0.12f, 0.0f});
        const D3DMATERIAL9 red = Material({0, 0, 0, 1}, {0, 0, 0, 1}, {1.0f, 0.0f, 0.0f, 0.0f});
        const D3DMATERIAL9 green = Material({0, 0, 0, 1}, {0, 0, 0, 1}, {0.0f, 1.0f, 0.0f, 0.0f});
        const D3DMATERIAL9 materials[] = {lit, lit, lit, lit, red, green};

        D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            device->SetTransform(D3DTS_VIEW, &view);
            device->SetTransform(D3DTS_PROJECTION, &projection);
            device->SetTransform(D3DTS_WORLD, &identity);
            for (DWORD j = 0; j < quads.size(); ++j) {
                device->SetMaterial(&materials[j]);
                ASSERT_EQ(mesh->DrawSubset(j), D3D_OK);
            }
            ASSERT_EQ(device->EndScene(), D3D_OK);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const HDC dc = GetDC(hwnd);
            EXPECT_TRUE(TextOutW(dc, 0, 22, L"Sphere Number = 500", 19));
            EXPECT_TRUE(TextOutW(dc, 0, 88, L"Counter = 1", 11));
            ReleaseDC(hwnd, dc);
            while (PollOnce()) {}
        }
    }

    // 8-bit rounding, interpolation across the triangles and the scaling to
    // the screen each move a flat colour by at most one step: 2 allowed.
    void ExpectColours(const std::vector<Expected>& pixels) const {
        for (const Expected& c : pixels) {
            SCOPED_TRACE(c.name);
            int x = 0;
            int y = 0;
            ScreenPoint(c.sx, c.sy, scale, x, y);
            ASSERT_TRUE(x >= 0 && x < shot.width && y >= 0 && y < shot.height) << x << ", " << y;
            const std::uint8_t* p = shot.At(x, y);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p[k], c.rgb[k], 2.0) << "channel " << k << " at " << x << ", " << y;
            }
        }
    }

    ID3DXMesh* mesh = nullptr;
    Screenshot shot;
    double scale = 1.0;
};

TEST_F(RenderedFrameTest, LightingFollowsTheFixedFunctionFormula) {
    const double towards = 1.0;
    const double up = 1.0 / std::sqrt(14.0);
    ExpectColours({
        {"facing the light", -3.75f, 0.0f, {LitColour(towards, 0), LitColour(towards, 1), LitColour(towards, 2)}},
        {"facing up", 0.0f, 0.0f, {LitColour(up, 0), LitColour(up, 1), LitColour(up, 2)}},
        {"facing away: ambient and emissive", 3.75f, 0.0f, {LitColour(0, 0), LitColour(0, 1), LitColour(0, 2)}},
    });
}

TEST_F(RenderedFrameTest, CounterClockwiseFacesAreCulled) {
    ExpectColours({{"counter-clockwise: culled", 0.0f, 2.75f, {60, 80, 90}}});
}

TEST_F(RenderedFrameTest, TheNearerOfTwoQuadsHidesTheFarther) {
    ExpectColours({{"nearer of two: depth test", 0.0f, -2.75f, {255, 0, 0}}});
}

TEST_F(RenderedFrameTest, TheClearColourFillsWhatNothingCovers) {
    ExpectColours({{"clear colour", 4.5f, -3.0f, {60, 80, 90}}});
}

TEST_F(RenderedFrameTest, TextIsDrawnOverTheSceneInBackBufferPixels) {
    // Black on white boxes, 16 back-buffer pixels high, as wide as 19
    // Unifont cells of 8, at y = 22 and 88.
    const auto isWhite = [](const std::uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; };
    const auto isDark = [](const std::uint8_t* p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; };
    for (const int lineTop : {22, 88}) {
        SCOPED_TRACE(lineTop);
        int first = -1;
        int last = -1;
        int dark = 0;
        for (int y = static_cast<int>((lineTop - 8) * scale); y < static_cast<int>((lineTop + 24) * scale); ++y) {
            bool any = false;
            for (int x = 0; x < static_cast<int>(88 * scale); ++x) {
                any = any || isWhite(shot.At(x, y));
                dark += isDark(shot.At(x, y)) ? 1 : 0;
            }
            if (any) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        EXPECT_NEAR((last - first + 1) / scale, 16.0, 1.5) << "rows " << first << " to " << last;
        EXPECT_NEAR(first / scale, lineTop, 1.0);
        // Only glyph strokes are dark inside the box: 11 characters' worth.
        EXPECT_GT(dark, 100) << "glyphs drawn";
    }
    int whiteRun = 0;
    const int row = static_cast<int>(23 * scale);
    while (whiteRun < shot.width && isWhite(shot.At(whiteRun, row))) {
        ++whiteRun;
    }
    EXPECT_NEAR(whiteRun / scale, 19 * 8, 2.0) << "box as wide as the advance of 19 characters";
}

TEST_F(RenderedFrameTest, TheWindowCoversTheScreenAtItsOrigin) {
    const std::string info = Run("xwininfo -id " + std::to_string(XWindow()));
    EXPECT_NE(info.find("Absolute upper-left X:  0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: " + std::to_string(shot.width) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(shot.height) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
}

TEST_F(GlDeviceTest, WindowedBackBufferIsStretchedOverTheClientAreaAndTextIsInClientPixels) {
    D3DPRESENT_PARAMETERS params = ProgramParameters();
    params.Windowed = TRUE;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(params));
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const HDC dc = GetDC(hwnd);
    TextOutW(dc, 0, 44, L"Optimaization = 2.00000 \uFF05", 25);
    while (PollOnce()) {}

    const std::string info = Run("xwininfo -id " + std::to_string(XWindow()));
    ASSERT_NE(info.find("Width: 640\n"), std::string::npos) << info;
    ASSERT_NE(info.find("Height: 480\n"), std::string::npos) << info;
    const auto field = [&info](const std::string& name) {
        const std::size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    };
    const int left = field("Absolute upper-left X:");
    const int top = field("Absolute upper-left Y:");
    ASSERT_GE(left, 0);
    const Screenshot shot = TakeScreenshot(::testing::TempDir() + "platform_windowed_frame.png");
    ASSERT_GT(shot.width, 0);

    const std::uint8_t* inside = shot.At(left + 600, top + 400);
    EXPECT_EQ(inside[0], 60);
    EXPECT_EQ(inside[1], 80);
    EXPECT_EQ(inside[2], 90);
    // Unscaled text: a white box of exactly 16 rows, 24 half-width cells of
    // 8 pixels and the fullwidth U+FF05 of 16.
    int first = -1;
    int last = -1;
    for (int y = top + 30; y < top + 70; ++y) {
        const std::uint8_t* p = shot.At(left, y);
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    EXPECT_EQ(first - top, 44);
    EXPECT_EQ(last - first + 1, 16);
    int width = 0;
    while (width < 640) {
        const std::uint8_t* p = shot.At(left + width, top + 45);
        if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) {
            break;
        }
        ++width;
    }
    EXPECT_EQ(width, 24 * 8 + 16) << "24 half-width cells and the fullwidth percent sign";
    ReleaseDC(hwnd, dc);
}

// A line list drawn unlit: each line in its vertices' diffuse colour, and in
// opaque white when the vertex format has no colour.
TEST_F(GlDeviceTest, UnlitLinesTakeTheirVertexColours) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
    ShowWindow(hwnd, SW_SHOW);
    ProgramRenderSetUp();
    struct ColouredVertex {
        float x, y, z;
        D3DCOLOR color;
    };
    // Vertical lines at distance 10, left of the centre in colour, right of it
    // without one; points are (10, sy, -sx) as ScreenPoint takes them.
    const ColouredVertex coloured[] = {{10.0f, -2.0f, 2.0f, 0xFFFF2010}, {10.0f, 2.0f, 2.0f, 0xFFFF2010}};
    const float plain[] = {10.0f, -2.0f, -2.0f, 10.0f, 2.0f, -2.0f};
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, coloured, sizeof(ColouredVertex)), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, plain, 3 * sizeof(float)), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    while (PollOnce()) {}
    const Screenshot shot = TakeScreenshot(::testing::TempDir() + "platform_lines.png");
    ASSERT_GT(shot.width, 0);
    const double scale = shot.width / 800.0;

    struct Line {
        const char* name;
        float sx;
        std::uint8_t rgb[3];
    };
    const Line LINES[] = {{"diffuse colour", -2.0f, {255, 32, 16}}, {"no colour: white", 2.0f, {255, 255, 255}}};
    for (const Line& line : LINES) {
        SCOPED_TRACE(line.name);
        int x = 0;
        int y = 0;
        ScreenPoint(line.sx, 0.0f, scale, x, y);
        // A line is one back-buffer pixel wide, and the scaling to the screen
        // blends it with the clear colour: near where it projects there is a
        // pixel that is mostly the line's colour, each channel the same blend.
        const std::uint8_t clear[3] = {60, 80, 90};
        double best = 0.0;
        for (int dx = -3; dx <= 3; ++dx) {
            const std::uint8_t* p = shot.At(x + dx, y);
            const double w = (p[0] - clear[0]) / static_cast<double>(line.rgb[0] - clear[0]);
            bool sameBlend = true;
            for (int k = 0; k < 3; ++k) {
                sameBlend = sameBlend && std::abs(p[k] - (w * line.rgb[k] + (1.0 - w) * clear[k])) <= 3.0;
            }
            best = sameBlend ? std::max(best, w) : best;
        }
        EXPECT_GE(best, 0.5) << "near " << x << ", " << y;
    }
}

TEST_F(GlDeviceTest, LineListsCheckTheirArguments) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
    const float vertices[8] = {};
    EXPECT_EQ(device->SetFVF(D3DFVF_DIFFUSE), D3DERR_INVALIDCALL) << "no position";
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 16), D3DERR_INVALIDCALL) << "outside a scene";
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, nullptr, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 12), D3DERR_INVALIDCALL)
        << "stride short of the colour";
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 16), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(GlDeviceTest, PresentWaitsForTheRefreshPeriodWhenTheSwapDoesNot) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
    ShowWindow(hwnd, SW_SHOW);
    constexpr int FRAMES = 31;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES; ++i) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR_COLOUR, 1.0f, 0);
        device->BeginScene();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        PollOnce();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Xvfb reports no refresh rate, so 60 Hz: 30 periods at least between the
    // first and the last frame, less a millisecond of clock granularity.
    EXPECT_GE(seconds, 30.0 / 60.0 - 0.001);
}

TEST_F(GlDeviceTest, DeviceCallsCheckTheirArguments) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
    const D3DRECT rect{0, 0, 10, 10};
    const RECT source{0, 0, 10, 10};
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    D3DLIGHT9 noDirection{};
    noDirection.Type = D3DLIGHT_DIRECTIONAL;
    EXPECT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->SetLight(0, &point), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetLight(0, &noDirection), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(8), 0), D3DERR_INVALIDCALL) << "a state not emulated";
    EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTransform(D3DTRANSFORMSTATETYPE(16), &projection), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(&source, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);
}

TEST_F(GlDeviceTest, ProcessEndsCleanlyWithTheWindowLeftOpen) {
    // The program releases its device and leaves the window to the end of
    // the process; static destruction must not trip over it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MakeDevice(ProgramParameters());
            ShowWindow(hwnd, SW_SHOW);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR_COLOUR, 1.0f, 0);
            device->Present(nullptr, nullptr, nullptr, nullptr);
            TextOutW(GetDC(hwnd), 0, 22, L"Counter = 1", 11);
            device->Release();
            d3d->Release();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GlDeviceTest, DrawsTheProjectsBallMeshLoadedFromItsFile) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
    ShowWindow(hwnd, SW_SHOW);
    ProgramRenderSetUp();
    const std::string file = std::string(PLATFORM_TEST_ASSETS) + "/Ball.x";
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* ball = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXW(std::wstring(file.begin(), file.end()).c_str(), D3DXMESH_MANAGED, device, nullptr,
                                 &materials, nullptr, &count, &ball),
              D3D_OK);
    ASSERT_GE(count, 1u);

    // The camera at x = 20 looks back along -x at a ball of radius 2 at
    // x = 10: the point in the middle of the screen has the normal (1, 0, 0).
    const D3DXVECTOR3 eye(20.0f, 0.0f, 0.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXMATRIX world(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &world);
    auto* records = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
    for (DWORD j = 0; j < count; ++j) {
        records[j].MatD3D.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 0.0f, 1.0f};
        records[j].MatD3D.Diffuse = D3DCOLORVALUE{1.0f, 0.3f, 0.0f, 1.0f};
        device->SetMaterial(&records[j].MatD3D);
        EXPECT_EQ(ball->DrawSubset(j), D3D_OK);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    while (PollOnce()) {}
    const Screenshot shot = TakeScreenshot(::testing::TempDir() + "platform_ball.png");
    ASSERT_GT(shot.width, 0);

    // N.L = 3 / sqrt(14) for the light (-3, -1, -2); the middle of the
    // screen is a vertex of the mesh, so its normal is exact: 2 allowed.
    const double nDotL = 3.0 / std::sqrt(14.0);
    const std::uint8_t* middle = shot.At(shot.width / 2, shot.height / 2);
    EXPECT_NEAR(middle[0], 255.0 * std::min(1.0, GLOBAL_AMBIENT + nDotL), 2.0);
    EXPECT_NEAR(middle[1], 255.0 * (GLOBAL_AMBIENT + 0.3 * nDotL), 2.0);
    EXPECT_NEAR(middle[2], 0.0, 2.0);
    // Outside the ball's outline, two radii from its centre: the clear colour.
    const std::uint8_t* beside = shot.At(shot.width / 2 + static_cast<int>(0.25 * shot.width), shot.height / 2);
    EXPECT_EQ(beside[0], 60);

    EXPECT_EQ(materials->Release(), 0u);
    EXPECT_EQ(ball->Release(), 0u);
}

}  // namespace
}  // namespace platform::testing
