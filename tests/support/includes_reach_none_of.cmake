# Fails when any file of one folder reaches a forbidden folder, directly or
# through another header: the layer checks of the tests (render/ sees no
# octree, simulation/ sees no presentation). The compiler lists each file's
# includes with -MM; a window library's own header is not on the include path
# here, so including one fails the listing too.
#
#   cmake -DCOMPILER=<c++> -DSOURCE_DIR=<project root> -DFOLDER=<folder>
#         -DFORBIDDEN=<folder>[|<folder>...] [-DALLOWED=<header>[;<header>...]]
#         -P includes_reach_none_of.cmake
#
# ALLOWED names headers, relative to the root, that may be reached although
# they lie in a forbidden folder.
file(GLOB files "${SOURCE_DIR}/${FOLDER}/*.h" "${SOURCE_DIR}/${FOLDER}/*.cpp")
foreach(file IN LISTS files)
  execute_process(
    COMMAND "${COMPILER}" -std=c++17 -x c++ -I "${SOURCE_DIR}" -MM "${file}"
    OUTPUT_VARIABLE depends
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not list the includes of ${file}:\n${errors}")
  endif()
  foreach(allowed IN LISTS ALLOWED)
    string(REPLACE "${SOURCE_DIR}/${allowed}" "" depends "${depends}")
  endforeach()
  if(depends MATCHES "${SOURCE_DIR}/(${FORBIDDEN})/")
    message(FATAL_ERROR "${file} reaches ${CMAKE_MATCH_1}/:\n${depends}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "${count} files of ${FOLDER}/ checked: none reaches ${FORBIDDEN}")
