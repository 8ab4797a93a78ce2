# The recordings (demo, sliding, pile, uniform), the project's octree, the
# flat engine's two modes, brute force and a plain sort-and-sweep as
# replayable broad phases, the checker that holds the octree to brute force,
# and the rounds and statistics the benchmarks reduce replays and checks to. Standard
# library and the simulation only: the benchmark and the tests both link it,
# with or without the peer libraries. Included from bench/peers and from
# tests/bench, whichever comes first (the tests may be built without bench/).
add_library(broad_phase_replay STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bench_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sphere_recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sliding_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sphere_pile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/octree_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_octree_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brute_force_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brute_force_lanes_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_overlap_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sort_and_sweep_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/insertion_sweep_broad_phase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uniform_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/octree_checker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comparison_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timed_rounds.cpp)
add_library(bench::broad_phase_replay ALIAS broad_phase_replay)
target_include_directories(broad_phase_replay PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(broad_phase_replay PUBLIC simulation::simulation)
