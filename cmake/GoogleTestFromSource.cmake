# GoogleTest for a build that has no installed copy for its compiler (the
# Windows cross build): compiled from the source that Debian's googletest
# package installs, with this build's compiler. Only GoogleTest itself; the
# project's warning flags do not apply to it.
set(OCTREE_DEMO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian package googletest)")
if(NOT EXISTS ${OCTREE_DEMO_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is not in ${OCTREE_DEMO_GOOGLETEST_SOURCE}: "
                      "install the googletest package (scripts/install-deps.sh windows)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
get_property(project_compile_options DIRECTORY PROPERTY COMPILE_OPTIONS)
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
add_subdirectory(${OCTREE_DEMO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${project_compile_options})
