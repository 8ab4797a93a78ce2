#pragma once

// A presentation made of test doubles: a headless window from the layer's
// window system (real classes, messages and device contexts, nothing shown),
// a recording device, and two recording meshes with writable material records
// (two ball subsets, one wall subset), all logging into one call list.

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing.h"
#include "render/presentation.h"
#include "render/window_setup.h"
#include "tests/support/recording_device.h"
#include "tests/support/recording_mesh.h"

inline D3DXMATERIAL LoadedMaterial(float r, float g, float b) {
    D3DXMATERIAL m{};
    m.MatD3D.Diffuse = {r, g, b, 1.0f};
    m.MatD3D.Specular = {0.1f, 0.2f, 0.3f, 1.0f};
    m.MatD3D.Emissive = {0.05f, 0.0f, 0.0f, 1.0f};
    m.MatD3D.Power = 8.0f;
    return m;
}

class PresentationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ResetWindowSystem();
        ASSERT_TRUE(SetUpWindow(p, nullptr));
        p.device = &device;
        p.ballMesh = &ballMesh;
        p.ballMaterials = &ballMaterials;
        p.ballMaterialCount = 2;
        p.wallMesh = &wallMesh;
        p.wallMaterials = &wallMaterials;
        p.wallMaterialCount = 1;
        TakeTextContext(p);
    }
    void TearDown() override { platform::testing::ResetWindowSystem(); }

    // The log from the first call named `name` on.
    std::size_t IndexOf(const std::string& name, std::size_t from = 0) const {
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].name == name) return i;
        }
        return log.size();
    }

    CallLog log;
    RecordingDevice device{log};
    RecordingMesh ballMesh{log, "ball"};
    RecordingMesh wallMesh{log, "wall"};
    MaterialBuffer ballMaterials{log, "ball", {LoadedMaterial(0.9f, 0.9f, 0.9f), LoadedMaterial(0.8f, 0.8f, 0.8f)}};
    MaterialBuffer wallMaterials{log, "wall", {LoadedMaterial(0.4f, 0.5f, 0.6f)}};
    Presentation p;
};
