# Fails when any file of simulation/ reaches the presentation, the frame loop
# or the SDL back end, directly or through another header: the simulation sits
# below them and builds without any window library. A window library's own
# header is not on the include path here, so including one fails the listing.
#
#   cmake -DCOMPILER=<c++> -DSOURCE_DIR=<project root> -P sees_no_presentation.cmake
file(GLOB files "${SOURCE_DIR}/simulation/*.h" "${SOURCE_DIR}/simulation/*.cpp")
foreach(file IN LISTS files)
  execute_process(
    COMMAND "${COMPILER}" -std=c++17 -x c++ -I "${SOURCE_DIR}" -MM "${file}"
    OUTPUT_VARIABLE depends
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not list the includes of ${file}:\n${errors}")
  endif()
  if(depends MATCHES "${SOURCE_DIR}/(render|demo|platform/sdl)/")
    message(FATAL_ERROR "${file} reaches ${CMAKE_MATCH_1}/:\n${depends}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "${count} files of simulation/ checked: none reaches render/, demo/ or platform/sdl/")
