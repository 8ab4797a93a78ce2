# Tests of the Windows build. Each GoogleTest program is one ctest test that
# runs all its cases in one start: listing the cases would start every program
# under Wine at build time, and one ctest test per case would pay Wine's start
# for each. The Wine tests share one prefix, created by the first test and
# whose wineserver the last one ends.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine ${arg_PROPERTIES})
endfunction()

if(CMAKE_CROSSCOMPILING AND NOT TEST wine_prefix_start)
  add_test(NAME wine_prefix_start COMMAND ${OCTREE_DEMO_WINE_RUN} --start)
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_prefix_stop COMMAND ${OCTREE_DEMO_WINE_RUN} --stop)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
endif()
