#pragma once

// Drawing of each frame and the statistics overlay: fixed-function lighting
// with one directional light, a camera sweeping in front of the box, the ball
// mesh drawn once per sphere and the wall mesh once, then four text lines
// written over the presented frame.

#include <cstdint>

#include "demo/simulation/frame_statistics.h"
#include "dynamics/sphere.h"
#include "render/presentation.h"

inline constexpr D3DCOLOR CLEAR_COLOR = 0xFF3C505A;
inline constexpr D3DCOLOR AMBIENT_LIGHT_LEVEL = 0x00101010;
inline constexpr D3DCOLORVALUE MATERIAL_AMBIENT{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr D3DCOLORVALUE ODD_SPHERE_DIFFUSE{1.0f, 0.3f, 0.0f, 1.0f};
inline constexpr D3DCOLORVALUE EVEN_SPHERE_DIFFUSE{0.0f, 0.5f, 1.0f, 1.0f};

// y of the four overlay lines, at x = 0.
inline constexpr int OVERLAY_LINE_Y[] = {22, 44, 66, 88};

// Once at start-up: the projection, the render states and light 0.
void SetUpRendering(Presentation& p);

// Clears target and depth and begins the scene, before the spheres move.
void BeginFrame(Presentation& p);

// The camera's eye for a frame: it sweeps along x with cos(f / 500) and along
// z with sin(f / 400), at height 200.
D3DXVECTOR3 EyeForFrame(std::int32_t counter);

// Camera, every sphere (the ball mesh scaled by its scale, moved to its
// position, in its parity's colour), the wall, end of scene, present.
void DrawFrame(Presentation& p, const SPHERE* spheres, int sphereCount, std::int32_t counter);

// The four statistics lines, written after the present.
void DrawOverlay(Presentation& p, const FrameStatistics& stats);
