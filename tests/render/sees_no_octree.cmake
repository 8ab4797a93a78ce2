# Fails when any file of render/ reaches an octree header, directly or through
# another header: the presentation reads the simulation's figures and the
# spheres, never the octree that filed them. The one exception is Float3, the
# vector type that the sphere record is made of.
#
#   cmake -DCOMPILER=<c++> -DSOURCE_DIR=<project root> -P sees_no_octree.cmake
file(GLOB files "${SOURCE_DIR}/render/*.h" "${SOURCE_DIR}/render/*.cpp")
foreach(file IN LISTS files)
  execute_process(
    COMMAND "${COMPILER}" -std=c++17 -x c++ -I "${SOURCE_DIR}" -MM "${file}"
    OUTPUT_VARIABLE depends
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not list the includes of ${file}:\n${errors}")
  endif()
  string(REPLACE "${SOURCE_DIR}/octree/float3.h" "" depends "${depends}")
  if(depends MATCHES "/octree/")
    message(FATAL_ERROR "${file} reaches the octree:\n${depends}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "${count} files of render/ checked: none reaches octree/ beyond Float3")
