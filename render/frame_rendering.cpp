#include "render/frame_rendering.h"

#include <cmath>
#include <cwchar>
#include <vector>

#include "simulation/frame_statistics.h"

namespace {

constexpr float FIELD_OF_VIEW = 0.785398163f;  // pi / 4, 0x3F490FDB
constexpr float ASPECT_RATIO = 4.0f / 3.0f;    // 0x3FAAAAAB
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

D3DXMATRIX Identity() { return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

D3DXMATERIAL* MaterialsOf(ID3DXBuffer* buffer) { return static_cast<D3DXMATERIAL*>(buffer->GetBufferPointer()); }

D3DCOLOR ColorOfLevel(std::uint32_t level) {
    constexpr std::uint32_t colors = sizeof(CELL_LEVEL_COLORS) / sizeof(CELL_LEVEL_COLORS[0]);
    return CELL_LEVEL_COLORS[level < colors ? level : colors - 1];
}

// The twelve edges of the box as line-list vertex pairs: each corner with
// the corners that differ from it along one axis, the corner's bits 0, 1 and
// 2 choosing max over min in x, y and z.
void AppendEdges(const CellOutline& cell, std::vector<OutlineVertex>& vertices) {
    const D3DCOLOR color = ColorOfLevel(cell.level);
    const auto corner = [&](unsigned bits) {
        return OutlineVertex{(bits & 1u) ? cell.max.x : cell.min.x, (bits & 2u) ? cell.max.y : cell.min.y,
                             (bits & 4u) ? cell.max.z : cell.min.z, color};
    };
    for (unsigned from = 0; from < 8; ++from) {
        for (unsigned axis = 1; axis < 8; axis <<= 1) {
            if ((from & axis) == 0) {
                vertices.push_back(corner(from));
                vertices.push_back(corner(from | axis));
            }
        }
    }
}

// The outlines in world space, drawn unlit in their vertex colours; lighting
// is switched on again for the next frame's meshes.
void DrawCellOutlines(Presentation& p, const OctreeView& octree) {
    p.outlineVertices.clear();
    for (const CellOutline& cell : octree.cells) {
        AppendEdges(cell, p.outlineVertices);
    }
    if (p.outlineVertices.empty()) {
        return;
    }
    p.device->SetRenderState(D3DRS_LIGHTING, FALSE);
    p.device->SetFVF(OUTLINE_FVF);
    p.device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(p.outlineVertices.size() / 2), p.outlineVertices.data(),
                              sizeof(OutlineVertex));
    p.device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void WriteLine(Presentation& p, int y, const wchar_t* text) {
    TextOutW(p.textContext, 0, y, text, static_cast<int>(std::wcslen(text)));
}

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

void DrawFrame(Presentation& p, const SPHERE* spheres, int sphereCount, std::int32_t counter,
               const ViewControls& controls, const OctreeView* octree) {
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
        // diffuse change, the rest stays as the file gave it. A root cell
        // sphere is drawn from a copy, so the file's emissive colour is still
        // there for the spheres after it.
        const bool inRootCell = controls.rootSpheres && octree->inRootCell[static_cast<std::size_t>(i)];
        for (DWORD j = 0; j < p.ballMaterialCount; ++j) {
            D3DMATERIAL9& material = ballMaterials[j].MatD3D;
            material.Ambient = MATERIAL_AMBIENT;
            material.Diffuse = (i % 2 != 0) ? ODD_SPHERE_DIFFUSE : EVEN_SPHERE_DIFFUSE;
            if (inRootCell) {
                D3DMATERIAL9 glowing = material;
                glowing.Diffuse = ROOT_SPHERE_DIFFUSE;
                glowing.Emissive = ROOT_SPHERE_EMISSIVE;
                p.device->SetMaterial(&glowing);
            } else {
                p.device->SetMaterial(&material);
            }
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
    if (controls.cells) {
        DrawCellOutlines(p, *octree);
    }

    p.device->EndScene();
    p.device->Present(nullptr, nullptr, nullptr, nullptr);
}

void DrawOverlay(Presentation& p, const FrameStatistics& stats, const ViewControls& controls, int rootSphereCount) {
    wchar_t text[STATISTICS_TEXT_SIZE];
    for (int line = 0; line < STATISTICS_LINE_COUNT; ++line) {
        FormatStatisticsLine(line, stats, text);
        WriteLine(p, OVERLAY_LINE_Y[line], text);
    }
    int y = OVERLAY_LINE_Y[STATISTICS_LINE_COUNT - 1];
    if (controls.rootSpheres) {
        FormatRootCellLine(rootSphereCount, text);
        WriteLine(p, y += OVERLAY_LINE_SPACING, text);
    }
    if (controls.help) {
        WriteLine(p, y += OVERLAY_LINE_SPACING, HELP_TEXT);
    }
}
