# The window, the device and the text need SDL2, SDL2_ttf and OpenGL. Without
# them the simulation (octree, dynamics, driver logic), its tools, tests and
# benchmarks still build; the presentation and the demo program are skipped.
# On Windows they are the system's own Win32, GDI, Direct3D 9 and D3DX9.
if(WIN32)
  set(OCTREE_DEMO_HAVE_WINDOW ON)
  return()
endif()

find_package(SDL2 CONFIG QUIET)
find_package(SDL2_ttf CONFIG QUIET)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL QUIET)

if(SDL2_FOUND AND SDL2_ttf_FOUND AND OpenGL_FOUND)
  set(OCTREE_DEMO_HAVE_WINDOW ON)
else()
  set(OCTREE_DEMO_HAVE_WINDOW OFF)
  message(STATUS "SDL2, SDL2_ttf or OpenGL not found: building the simulation only")
endif()
