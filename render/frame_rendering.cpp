#include "render/frame_rendering.h"

#include <algorithm>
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

// Edges are compared on a grid of 64 steps a side, the finest cells of an
// octree of six levels below the root, the most that either engine takes: a
// cell of level k starts at its place times 2^(6 - k) and spans 2^(6 - k)
// steps. Grid coordinates run to 64, so they take seven bits of a key.
constexpr std::uint32_t GRID_LEVEL = 6;

// An edge's key: its level above all, then the axis it runs along, the two
// grid coordinates it keeps and the one it starts at. Sorted, the keys put
// the coarser levels first.
std::uint32_t EdgeKey(std::uint32_t level, std::uint32_t axis, std::uint32_t a, std::uint32_t b, std::uint32_t start) {
    return (level << 28) | (axis << 21) | (a << 14) | (b << 7) | start;
}

// The edges of the cell, twelve line-list vertex pairs with their keys: along
// each axis, the four that differ in the other two coordinates.
void AppendEdges(const CellOutline& cell, std::vector<Presentation::OutlineEdge>& edges) {
    const std::uint32_t level = cell.level < GRID_LEVEL ? cell.level : GRID_LEVEL;
    const std::uint32_t span = 1u << (GRID_LEVEL - level);
    const std::uint32_t grid[3] = {cell.x * span, cell.y * span, cell.z * span};
    const float lo[3] = {cell.min.x, cell.min.y, cell.min.z};
    const float hi[3] = {cell.max.x, cell.max.y, cell.max.z};
    const D3DCOLOR color = ColorOfLevel(cell.level);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        const std::uint32_t u = (axis + 1) % 3;
        const std::uint32_t v = (axis + 2) % 3;
        for (unsigned corner = 0; corner < 4; ++corner) {
            const bool atU = (corner & 1u) != 0;
            const bool atV = (corner & 2u) != 0;
            float from[3], to[3];
            from[axis] = lo[axis];
            to[axis] = hi[axis];
            from[u] = to[u] = atU ? hi[u] : lo[u];
            from[v] = to[v] = atV ? hi[v] : lo[v];
            const std::uint32_t key =
                EdgeKey(level, axis, grid[u] + (atU ? span : 0), grid[v] + (atV ? span : 0), grid[axis]);
            edges.push_back({key, {from[0], from[1], from[2], color}, {to[0], to[1], to[2], color}});
        }
    }
}

// True when an edge of a coarser level holds the edge of key `key`: on the
// grid, the coarser edge on the same line is the one that starts at the
// start rounded down to the coarser span. edges is sorted by key.
bool CoarserEdgeHolds(const std::vector<Presentation::OutlineEdge>& edges, std::uint32_t key) {
    const std::uint32_t level = key >> 28;
    const std::uint32_t line = key & 0x0FFFFF80u;  // axis and the two kept coordinates
    const std::uint32_t start = key & 0x7Fu;
    for (std::uint32_t coarser = 0; coarser < level; ++coarser) {
        const std::uint32_t span = 1u << (GRID_LEVEL - coarser);
        const std::uint32_t wanted = (coarser << 28) | line | (start & ~(span - 1u));
        const auto it = std::lower_bound(edges.begin(), edges.end(), wanted,
                                         [](const Presentation::OutlineEdge& e, std::uint32_t k) { return e.key < k; });
        if (it != edges.end() && it->key == wanted) {
            return true;
        }
    }
    return false;
}

// The outlines in world space, drawn unlit in their vertex colours; lighting
// is switched on again for the next frame's meshes. Two levels' lines on one
// segment would fight for its pixels, so each segment is drawn once, in the
// colour of the coarsest level whose edge holds it: on the grid a finer edge
// on a coarser one's line lies wholly inside it, so dropping the finer edge
// leaves the line whole.
void DrawCellOutlines(Presentation& p, const OctreeView& octree) {
    std::vector<Presentation::OutlineEdge>& edges = p.outlineEdges;
    edges.clear();
    for (const CellOutline& cell : octree.cells) {
        AppendEdges(cell, edges);
    }
    std::sort(edges.begin(), edges.end(),
              [](const Presentation::OutlineEdge& a, const Presentation::OutlineEdge& b) { return a.key < b.key; });
    p.outlineVertices.clear();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const bool again = i > 0 && edges[i - 1].key == edges[i].key;  // two cells of one level
        if (again || CoarserEdgeHolds(edges, edges[i].key)) {
            continue;
        }
        p.outlineVertices.push_back(edges[i].from);
        p.outlineVertices.push_back(edges[i].to);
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

// GDI's form of a D3DCOLOR: the same red, green and blue, alpha dropped.
COLORREF ColorRefOf(D3DCOLOR color) {
    return RGB(static_cast<BYTE>((color >> 16) & 0xFFu), static_cast<BYTE>((color >> 8) & 0xFFu),
               static_cast<BYTE>(color & 0xFFu));
}

void WriteText(Presentation& p, int x, int y, const wchar_t* text) {
    TextOutW(p.textContext, x, y, text, static_cast<int>(std::wcslen(text)));
}

void WriteLine(Presentation& p, int y, const wchar_t* text) { WriteText(p, 0, y, text); }

// The label, each level's number in its colour, and the note.
void WriteLegend(Presentation& p, int y, std::uint32_t finestLevel) {
    WriteText(p, 0, y, LEGEND_LABEL);
    const COLORREF back = SetBkColor(p.textContext, LEGEND_BACK_COLOR);
    COLORREF ink = 0;
    for (std::uint32_t level = 0; level <= finestLevel; ++level) {
        const COLORREF previous = SetTextColor(p.textContext, ColorRefOf(ColorOfLevel(level)));
        ink = level == 0 ? previous : ink;
        const wchar_t digit[] = {static_cast<wchar_t>(L'0' + level % 10), L'\0'};
        WriteText(p, LEGEND_DIGIT_X + LEGEND_DIGIT_SPACING * static_cast<int>(level), y, digit);
    }
    SetTextColor(p.textContext, ink);
    SetBkColor(p.textContext, back);
    wchar_t note[STATISTICS_TEXT_SIZE];
    FormatLegendNote(finestLevel, note);
    WriteText(p, LEGEND_NOTE_X, y, note);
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

int FormatLegendNote(std::uint32_t finestLevel, wchar_t* buffer) {
    const int finest = static_cast<int>(finestLevel);
    return FormatText(buffer, L"%d, the finest, stays empty: nothing is filed below %d", finest, finest - 1);
}

void DrawOverlay(Presentation& p, const FrameStatistics& stats, const ViewControls& controls, const OctreeView* octree,
                 const FrameTimes* times) {
    wchar_t text[STATISTICS_TEXT_SIZE];
    for (int line = 0; line < STATISTICS_LINE_COUNT; ++line) {
        FormatStatisticsLine(line, stats, text);
        WriteLine(p, OVERLAY_LINE_Y[line], text);
    }
    int y = OVERLAY_LINE_Y[STATISTICS_LINE_COUNT - 1];
    if (controls.rootSpheres) {
        FormatRootCellLine(octree->rootSphereCount, text);
        WriteLine(p, y += OVERLAY_LINE_SPACING, text);
    }
    if (controls.cells) {
        WriteLegend(p, y += OVERLAY_LINE_SPACING, octree->finestLevel);
    }
    if (controls.help) {
        WriteLine(p, y += OVERLAY_LINE_SPACING, HELP_TEXT);
    }
    if (controls.engineTime) {
        FormatEngineLine(*times, text);
        WriteLine(p, y += OVERLAY_LINE_SPACING, text);
    }
}
