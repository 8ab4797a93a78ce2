// The octree view's drawing on the recording device: what each toggle adds
// to a frame, and that with every toggle off a frame is the plain one.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/window_system.h"
#include "render/frame_rendering.h"
#include "tests/support/presentation_fixture.h"

namespace {

bool SameColour(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool SameCall(const DeviceCall& x, const DeviceCall& y) {
    return x.name == y.name && x.a == y.a && x.b == y.b && std::memcmp(&x.matrix, &y.matrix, sizeof(x.matrix)) == 0 &&
           std::memcmp(&x.material, &y.material, sizeof(x.material)) == 0 && x.vertexBytes == y.vertexBytes;
}

class OctreeViewDrawing : public PresentationFixture {
protected:
    void SetUp() override {
        PresentationFixture::SetUp();
        SetUpRendering(p);
        for (int i = 0; i < SPHERES; ++i) {
            spheres[i].id = i;
            spheres[i].scale = 5.0f;
            spheres[i].pos = {100.0f + 20.0f * static_cast<float>(i), 5.0f, 320.0f};
        }
        // Two cells: the root and one cell of level 2; spheres 1 and 2 in the root.
        octree.cells.push_back({{-60, -60, -60}, {720, 1200, 720}, 0});
        octree.cells.push_back({{135, -60, -60}, {330, 255, 135}, 2});
        octree.inRootCell[1] = octree.inRootCell[2] = true;
        octree.rootSphereCount = 2;
        log.clear();
    }

    CallLog Draw(const ViewControls& controls) {
        log.clear();
        DrawFrame(p, spheres, SPHERES, 7, controls, &octree);
        CallLog drawn = log;
        log.clear();
        return drawn;
    }

    static constexpr int SPHERES = 4;
    SPHERE spheres[SPHERES];
    OctreeView octree;
};

TEST_F(OctreeViewDrawing, WithEveryToggleOffTheFrameIsThePlainOne) {
    DrawFrame(p, spheres, SPHERES, 7);
    const CallLog plain = log;
    ViewControls off;
    off.paused = true;  // pausing changes what runs, not what is drawn
    const CallLog viewed = Draw(off);
    ASSERT_EQ(viewed.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameCall(viewed[i], plain[i])) << viewed[i].name << " against " << plain[i].name;
    }
}

TEST_F(OctreeViewDrawing, CellsAreUnlitLinesInTheirLevelsColourAfterTheWall) {
    ViewControls controls;
    controls.cells = true;
    const CallLog drawn = Draw(controls);

    std::size_t k = 0;
    while (k < drawn.size() && drawn[k].name != "DrawSubset wall") ++k;
    ASSERT_LT(k + 5, drawn.size());
    const std::vector<std::string> AFTER_WALL = {"SetRenderState", "SetFVF", "DrawPrimitiveUP", "SetRenderState",
                                                 "EndScene"};
    for (std::size_t i = 0; i < AFTER_WALL.size(); ++i) EXPECT_EQ(drawn[k + 1 + i].name, AFTER_WALL[i]) << i;
    EXPECT_EQ(drawn[k + 1].a, D3DRS_LIGHTING);
    EXPECT_EQ(drawn[k + 1].b, static_cast<std::uint32_t>(FALSE));
    EXPECT_EQ(drawn[k + 2].a, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(drawn[k + 4].a, D3DRS_LIGHTING);
    EXPECT_EQ(drawn[k + 4].b, static_cast<std::uint32_t>(TRUE));

    const DeviceCall& lines = drawn[k + 3];
    EXPECT_EQ(lines.a, D3DPT_LINELIST);
    ASSERT_EQ(lines.b, 2u * 12u) << "twelve edges a cell";
    ASSERT_EQ(lines.vertexStride, sizeof(OutlineVertex));
    std::vector<OutlineVertex> vertices(lines.vertexBytes.size() / sizeof(OutlineVertex));
    std::memcpy(vertices.data(), lines.vertexBytes.data(), lines.vertexBytes.size());
    ASSERT_EQ(vertices.size(), 48u);
    for (std::size_t cell = 0; cell < 2; ++cell) {
        SCOPED_TRACE(cell);
        const CellOutline& outline = octree.cells[cell];
        for (std::size_t e = 0; e < 12; ++e) {
            const OutlineVertex& a = vertices[cell * 24 + 2 * e];
            const OutlineVertex& b = vertices[cell * 24 + 2 * e + 1];
            EXPECT_EQ(a.color, CELL_LEVEL_COLORS[outline.level]);
            EXPECT_EQ(b.color, CELL_LEVEL_COLORS[outline.level]);
            // An edge joins two corners of the box that differ along one axis.
            const int differ = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
            EXPECT_EQ(differ, 1) << "edge " << e;
            for (const OutlineVertex& v : {a, b}) {
                EXPECT_TRUE(v.x == outline.min.x || v.x == outline.max.x);
                EXPECT_TRUE(v.y == outline.min.y || v.y == outline.max.y);
                EXPECT_TRUE(v.z == outline.min.z || v.z == outline.max.z);
            }
        }
    }
}

TEST_F(OctreeViewDrawing, RootCellSpheresGlowGreenAndTheOthersKeepTheirMaterial) {
    const auto materials = [](const CallLog& drawn) {  // the material of every ball subset drawn, in order
        std::vector<D3DMATERIAL9> set;
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
            if (drawn[i].name == "SetMaterial" && drawn[i + 1].name == "DrawSubset ball") {
                set.push_back(drawn[i].material);
            }
        }
        return set;
    };
    const std::vector<D3DMATERIAL9> plain = materials(Draw(ViewControls{}));
    ViewControls controls;
    controls.rootSpheres = true;
    const std::vector<D3DMATERIAL9> viewed = materials(Draw(controls));
    EXPECT_EQ(IndexOf("DrawPrimitiveUP"), log.size()) << "no cells without their toggle";

    ASSERT_EQ(plain.size(), 2u * SPHERES);  // two subsets a sphere
    ASSERT_EQ(viewed.size(), plain.size());
    for (std::size_t k = 0; k < viewed.size(); ++k) {
        const std::size_t sphere = k / 2;
        SCOPED_TRACE("sphere " + std::to_string(sphere) + ", subset " + std::to_string(k % 2));
        D3DMATERIAL9 expected = plain[k];
        if (octree.inRootCell[sphere]) {
            expected.Diffuse = ROOT_SPHERE_DIFFUSE;
            expected.Emissive = ROOT_SPHERE_EMISSIVE;
        }
        // Sphere 3 follows two root cell spheres: it shows whether their
        // green stayed behind in the material records.
        EXPECT_EQ(std::memcmp(&viewed[k], &expected, sizeof(expected)), 0)
            << "diffuse " << viewed[k].Diffuse.r << " " << viewed[k].Diffuse.g << " " << viewed[k].Diffuse.b
            << ", emissive " << viewed[k].Emissive.r << " " << viewed[k].Emissive.g << " " << viewed[k].Emissive.b;
    }
    EXPECT_TRUE(SameColour(plain[0].Emissive, {0.05f, 0.0f, 0.0f, 1.0f})) << "the file's emissive colour";
}

TEST_F(OctreeViewDrawing, TheOverlayAddsTheRootCountAndTheHelpBelowTheFourLines) {
    struct Case {
        const char* name;
        bool rootSpheres, help;
        std::vector<std::wstring> extra;  // after the four lines, from y = 110 down
    };
    const std::wstring HELP = HELP_TEXT;
    const Case CASES[] = {
        {"neither", false, false, {}},
        {"root count", true, false, {L"Root Cell Spheres = 2"}},
        {"help", false, true, {HELP}},
        {"both", true, true, {L"Root Cell Spheres = 2", HELP}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        ViewControls controls;
        controls.rootSpheres = c.rootSpheres;
        controls.help = c.help;
        DrawOverlay(p, FrameStatistics{}, controls, octree.rootSphereCount);
        const std::vector<platform::win32::QueuedText> texts = platform::win32::TakeQueuedText(p.window);
        ASSERT_EQ(texts.size(), 4 + c.extra.size());
        EXPECT_EQ(texts[3].text, L"Counter = 0");
        for (std::size_t i = 0; i < c.extra.size(); ++i) {
            EXPECT_EQ(texts[4 + i].x, 0);
            EXPECT_EQ(texts[4 + i].y, 110 + 22 * static_cast<int>(i));
            EXPECT_EQ(texts[4 + i].text, c.extra[i]);
        }
    }
}

TEST(ViewControls, KeysToggleAndStepOnlyWhilePaused) {
    const auto press = [](ViewControls& v, WPARAM c) {
        MSG m{};
        m.message = WM_CHAR;
        m.wParam = c;
        ApplyViewKey(v, m);
    };
    ViewControls v;
    for (WPARAM c : {WPARAM{'h'}, WPARAM{'C'}, WPARAM{'r'}, WPARAM{'x'}, WPARAM{27}}) press(v, c);
    EXPECT_TRUE(v.help && v.cells && v.rootSpheres);
    press(v, 'H');
    press(v, 'c');
    EXPECT_FALSE(v.help || v.cells);

    MSG keyDown{};
    keyDown.message = WM_KEYDOWN;
    keyDown.wParam = ' ';
    ApplyViewKey(v, keyDown);
    EXPECT_FALSE(v.paused) << "only characters count";

    press(v, 'n');
    EXPECT_TRUE(TakeSimulationFrame(v)) << "running: every frame simulates, N changes nothing";
    press(v, ' ');
    EXPECT_FALSE(TakeSimulationFrame(v));
    press(v, 'N');
    EXPECT_TRUE(TakeSimulationFrame(v)) << "one step";
    EXPECT_FALSE(TakeSimulationFrame(v)) << "and paused again";
    press(v, ' ');
    EXPECT_TRUE(TakeSimulationFrame(v));
}

}  // namespace
