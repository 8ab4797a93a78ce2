#pragma once

// Drawing of each frame and the statistics overlay: fixed-function lighting
// with one directional light, a camera sweeping in front of the box, the ball
// mesh drawn once per sphere and the wall mesh once, then four text lines
// written over the presented frame. The octree view's keys add cell outlines,
// a colour for the root cell's spheres and two more text lines; with none of
// them on, a frame is drawn exactly as without them.

#include <cstdint>

#include "dynamics/sphere.h"
#include "render/presentation.h"
#include "render/view_controls.h"
#include "simulation/frame_statistics.h"
#include "simulation/octree_view.h"

inline constexpr D3DCOLOR CLEAR_COLOR = 0xFF3C505A;
inline constexpr D3DCOLOR AMBIENT_LIGHT_LEVEL = 0x00101010;
inline constexpr D3DCOLORVALUE MATERIAL_AMBIENT{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr D3DCOLORVALUE ODD_SPHERE_DIFFUSE{1.0f, 0.3f, 0.0f, 1.0f};
inline constexpr D3DCOLORVALUE EVEN_SPHERE_DIFFUSE{0.0f, 0.5f, 1.0f, 1.0f};

// y of the four overlay lines, at x = 0. The view's extra lines follow at
// the same spacing, in this order: the root cell's count, the legend, the
// help and the engine line.
inline constexpr int OVERLAY_LINE_Y[] = {22, 44, 66, 88};
inline constexpr int OVERLAY_LINE_SPACING = 22;

// The octree view's colours: the root cell's spheres, and the cell outlines
// by level from the root (0) to the finest level. The root cell's spheres
// glow: their emissive green alone shows them where the light does not reach
// (the camera's path spends half its time on the box's unlit side), and the
// diffuse term on top keeps them round where it does.
inline constexpr D3DCOLORVALUE ROOT_SPHERE_DIFFUSE{0.1f, 0.4f, 0.1f, 1.0f};
inline constexpr D3DCOLORVALUE ROOT_SPHERE_EMISSIVE{0.0f, 0.6f, 0.0f, 1.0f};
inline constexpr D3DCOLOR CELL_LEVEL_COLORS[] = {0xFFFFFFFF, 0xFFFF3030, 0xFFFFD700, 0xFFFF40FF,
                                                 0xFF00E5FF, 0xFF9F7FFF, 0xFFB0B0B0};

// The legend of the outlines, a line while they are on: LEGEND_LABEL at x = 0,
// then each level's number from 0 to the finest, in its CELL_LEVEL_COLORS
// colour on LEGEND_BACK_COLOR, LEGEND_DIGIT_SPACING pixels apart from
// LEGEND_DIGIT_X, then at LEGEND_NOTE_X what the finest level holds (nothing:
// the octree files no box deeper than the level above it).
inline constexpr wchar_t LEGEND_LABEL[] = L"Cell levels";
inline constexpr int LEGEND_DIGIT_X = 104;
inline constexpr int LEGEND_DIGIT_SPACING = 16;
inline constexpr int LEGEND_NOTE_X = 232;
inline constexpr COLORREF LEGEND_BACK_COLOR = RGB(0, 0, 0);

inline constexpr wchar_t HELP_TEXT[] =
    L"H help  C cells  R root spheres  Space pause  N step  E engine  T time  Esc quit";

// Once at start-up: the projection, the render states and light 0.
void SetUpRendering(Presentation& p);

// Clears target and depth and begins the scene, before the spheres move.
void BeginFrame(Presentation& p);

// The camera's eye for a frame: it sweeps along x with cos(f / 500) and along
// z with sin(f / 400), at height 200.
D3DXVECTOR3 EyeForFrame(std::int32_t counter);

// Camera for frame `counter`, every sphere (the ball mesh scaled by its
// scale, moved to its position, in its parity's colour), the wall, end of
// scene, present. With controls.rootSpheres the spheres of octree's root cell
// take ROOT_SPHERE_DIFFUSE and ROOT_SPHERE_EMISSIVE, every other sphere its
// material as without the view; with controls.cells the outlines of octree's
// cells are drawn as lines after the wall, each edge once: where edges of
// cells of several levels lie on one line, the coarsest level's colour is
// drawn and the finer ones' parts of it are left out. octree may be null only
// when neither is on.
void DrawFrame(Presentation& p, const SPHERE* spheres, int sphereCount, std::int32_t counter,
               const ViewControls& controls = {}, const OctreeView* octree = nullptr);

// The four statistics lines, written after the present; then, with
// controls.rootSpheres, "Root Cell Spheres = %d" with octree's count, with
// controls.cells the legend for octree's levels, with controls.help the help
// line, and with controls.engineTime the engine line of times
// (FormatEngineLine) under all the others. The text colours are left as
// black on white. octree may be null only when neither controls.rootSpheres
// nor controls.cells is on, times only when controls.engineTime is off.
void DrawOverlay(Presentation& p, const FrameStatistics& stats, const ViewControls& controls = {},
                 const OctreeView* octree = nullptr, const FrameTimes* times = nullptr);

// The legend's note on the finest level, "6, the finest, stays empty: nothing
// is filed below 5" for finest level 6. Returns its length.
int FormatLegendNote(std::uint32_t finestLevel, wchar_t* buffer);
