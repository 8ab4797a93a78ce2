# The Windows build. The four platform headers include the system's own
# declarations; the program links Win32, GDI, Direct3D 9 and D3DX9 from the
# compiler's import libraries (platform::system). Every executable links the
# compiler's runtime statically: the folder with the .exe and the two meshes
# then runs on any Windows as it is, where a dynamically linked one would need
# the compiler's DLLs beside it (without them Wine ends it with status 53).
add_link_options(-static)
# zlib (the .x reader's compressed forms) from its static archive, not its
# import library, for the same reason.
set(ZLIB_USE_STATIC_LIBS ON)

# Cross-built programs run under Wine: ctest starts each test program through
# run_under_wine.sh, in a Wine prefix of this build folder's own.
if(CMAKE_CROSSCOMPILING)
  set(OCTREE_DEMO_WINE_RUN_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/run_under_wine.sh)
  set(OCTREE_DEMO_WINE_RUN ${OCTREE_DEMO_WINE_RUN_SCRIPT} ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OCTREE_DEMO_WINE_RUN})
endif()
