#include "render/frame_rendering.h"

#include <cmath>
#include <cwchar>

#include "demo/simulation/frame_statistics.h"

namespace {

constexpr float FIELD_OF_VIEW = 0.785398163f;  // pi / 4, 0x3F490FDB
constexpr float ASPECT_RATIO = 4.0f / 3.0f;     // 0x3FAAAAAB
constexpr float NEAR_PLANE = 1.0f;
constexpr float FAR_PLANE = 10000.0f;

const D3DXVECTOR3 CAMERA_TARGET{100.0f, 0.0f, 320.0f};
const D3DXVECTOR3 CAMERA_UP{0.0f, 1.0f, 0.0f};
constexpr float CAMERA_HEIGHT = 200.0f;

// The eye sweeps along x between -700 and 700 with the cosine of f / 500 and
// along z between -100 and 100 with the sine of f / 400, for frame f: the two
// periods differ, so the path never quite repeats.
constexpr float CAMERA_Z_FRAMES_PER_RADIAN = 400.0f;
constexpr float CAMERA_X_FRAMES_PER_RADIAN = 500.0f;
constexpr float CAMERA_X_SWING = 700.0f;
constexpr float CAMERA_Z_SWING = 100.0f;

D3DXMATRIX Identity() {
    return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

D3DXMATERIAL* MaterialsOf(ID3DXBuffer* buffer) { return static_cast<D3DXMATERIAL*>(buffer->GetBufferPointer()); }

}  // namespace

void SetUpRendering(Presentation& p) {
    D3DXMatrixPerspectiveFovLH(&p.projection, FIELD_OF_VIEW, ASPECT_RATIO, NEAR_PLANE, FAR_PLANE);
    p.device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    p.device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
    light.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    light.Position = {0.0f, 0.0f, 0.0f};
    light.Direction = {-3.0f, -1.0f, -2.0f};  // not normalised
    light.Range = 1000.0f;
    p.device->SetLight(0, &light);
    p.device->LightEnable(0, TRUE);

    p.device->SetRenderState(D3DRS_LIGHTING, TRUE);
    p.device->SetRenderState(D3DRS_AMBIENT, AMBIENT_LIGHT_LEVEL);
}

void BeginFrame(Presentation& p) {
    p.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOR, 1.0f, 0);
    p.device->BeginScene();
}

D3DXVECTOR3 EyeForFrame(std::int32_t counter) {
    const auto f = static_cast<float>(counter);
    const float angleZ = f / CAMERA_Z_FRAMES_PER_RADIAN;
    const float angleX = f / CAMERA_X_FRAMES_PER_RADIAN;
    const float sinZ = std::sin(angleZ);
    const float cosX = std::cos(angleX);
    return D3DXVECTOR3(cosX * CAMERA_X_SWING, CAMERA_HEIGHT, sinZ * CAMERA_Z_SWING);
}

void DrawFrame(Presentation& p, const SPHERE* spheres, int sphereCount, std::int32_t counter) {
    const D3DXVECTOR3 eye = EyeForFrame(counter);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &CAMERA_TARGET, &CAMERA_UP);
    p.device->SetTransform(D3DTS_VIEW, &view);
    p.device->SetTransform(D3DTS_PROJECTION, &p.projection);

    D3DXMATERIAL* const ballMaterials = MaterialsOf(p.ballMaterials);
    for (int i = 0; i < sphereCount; ++i) {
        const SPHERE& s = spheres[i];
        const D3DXMATRIX world(s.scale, 0, 0, 0, 0, s.scale, 0, 0, 0, 0, s.scale, 0, s.pos.x, s.pos.y, s.pos.z, 1);
        p.device->SetTransform(D3DTS_WORLD, &world);
        // The records are rewritten in place for each sphere: only ambient and
        // diffuse change, the rest stays as the file gave it.
        for (DWORD j = 0; j < p.ballMaterialCount; ++j) {
            D3DMATERIAL9& material = ballMaterials[j].MatD3D;
            material.Ambient = MATERIAL_AMBIENT;
            material.Diffuse = (i % 2 != 0) ? ODD_SPHERE_DIFFUSE : EVEN_SPHERE_DIFFUSE;
            p.device->SetMaterial(&material);
            p.ballMesh->DrawSubset(j);
        }
    }

    const D3DXMATRIX identity = Identity();
    p.device->SetTransform(D3DTS_WORLD, &identity);
    D3DXMATERIAL* const wallMaterials = MaterialsOf(p.wallMaterials);
    for (DWORD j = 0; j < p.wallMaterialCount; ++j) {
        D3DMATERIAL9& material = wallMaterials[j].MatD3D;
        material.Ambient = MATERIAL_AMBIENT;
        p.device->SetMaterial(&material);
        p.wallMesh->DrawSubset(j);
    }

    p.device->EndScene();
    p.device->Present(nullptr, nullptr, nullptr, nullptr);
}

void DrawOverlay(Presentation& p, const FrameStatistics& stats) {
    for (int line = 0; line < STATISTICS_LINE_COUNT; ++line) {
        wchar_t text[STATISTICS_TEXT_SIZE];
        FormatStatisticsLine(line, stats, text);
        TextOutW(p.textContext, 0, OVERLAY_LINE_Y[line], text, static_cast<int>(std::wcslen(text)));
    }
}
