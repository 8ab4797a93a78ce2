# Compile options of the project's own targets.
#
# Single-precision results must not depend on the compiler's appetite for
# fused multiply-add, so contraction is off and fast-math is never used: the
# same seed gives the same figures with any compiler that honours IEEE floats.
# Every target of ours gets both, with the warnings.
#
# The warnings are set on each of our targets, never on the directory: a
# project that adds this one as a subdirectory, and third-party code built
# inside it (GoogleTest from source), compiles with its own warnings.
# octree_demo_apply_target_options, called at the end of the top-level
# CMakeLists, gives them to every target the project defines, so a new target
# cannot be forgotten.
set(OCTREE_DEMO_TARGET_OPTIONS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(OCTREE_DEMO_WERROR)
  list(APPEND OCTREE_DEMO_TARGET_OPTIONS -Werror)
endif()

# The warnings and the floating-point rules on one target that compiles
# sources. An INTERFACE library compiles nothing of its own, and what it
# passes on to its users is its own business (octree::octree passes on the
# floating-point rules alone).
function(octree_demo_target_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${OCTREE_DEMO_TARGET_OPTIONS})
endfunction()

# octree_demo_target_options on every target defined in dir and in the
# directories below it that are part of this project's source tree (not
# GoogleTest's, added from its own source).
function(octree_demo_apply_target_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    octree_demo_target_options(${target})
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    if(ours)
      octree_demo_apply_target_options(${subdirectory})
    endif()
  endforeach()
endfunction()

# The sanitizers are a way of building, not a warning: they apply to the
# whole of this directory tree (and to nothing of a project that adds it).
if(OCTREE_DEMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer cannot share a program with AddressSanitizer, so it has a
# build of its own.
if(OCTREE_DEMO_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
