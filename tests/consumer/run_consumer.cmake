# Builds the consumer project in project/ in WORK_DIR the way MODE says, as
# BUILD_TYPE with FLAGS, and runs its tests (the README's examples). For MODE package, first installs
# the build in TOP_BUILD_DIR into WORK_DIR/prefix and checks that each of
# INSTALLED (paths under the prefix, separated by '|') is there, and, when
# LAUNCHER names the demo's launcher under the prefix, that it starts the
# demo from another folder, directly and through symbolic links.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGV " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# The launcher started from WORK_DIR as a user would: as installed, through a
# link in another folder (~/bin, say) and through a relative link to that
# link. Without a display the demo itself ends at once with its own line on
# stderr; a launcher that lost its way ends with the shell's instead.
function(check_launcher launcher)
  set(links "${WORK_DIR}/links")
  file(MAKE_DIRECTORY "${links}/bin")
  file(CREATE_LINK "${launcher}" "${links}/bin/linear-octree-demo" SYMBOLIC)
  file(CREATE_LINK "bin/linear-octree-demo" "${links}/demo" SYMBOLIC)
  foreach(start "${launcher}" "${links}/bin/linear-octree-demo" "${links}/demo")
    execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY "${start}"
                    WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
    if(NOT err MATCHES "linear-octree-demo: the window could not be created")
      message(FATAL_ERROR "${start} did not start the demo (status ${status}): ${err}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(configure_args)
if(MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install "${TOP_BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")
  string(REPLACE "|" ";" installed "${INSTALLED}")
  foreach(path IN LISTS installed)
    if(NOT EXISTS "${prefix}/${path}")
      message(FATAL_ERROR "the install lacks ${path}")
    endif()
  endforeach()
  if(LAUNCHER)
    check_launcher("${prefix}/${LAUNCHER}")
  endif()
  list(APPEND configure_args "-DCMAKE_PREFIX_PATH=${prefix}")
else()
  list(APPEND configure_args "-DLINEAR_OCTREE_SOURCE_DIR=${SOURCE_DIR}")
endif()
if(MODE STREQUAL "subdirectory")
  # Proof that the octree alone needs no window library.
  list(APPEND configure_args -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL2_ttf=ON
       -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON)
endif()

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer/project" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DOCTREE_CONSUME=${MODE}" "-DREADME_FILE=${SOURCE_DIR}/README.md"
    ${configure_args})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build" --config "${BUILD_TYPE}")
run(${CTEST} --test-dir "${WORK_DIR}/build" -C "${BUILD_TYPE}" --output-on-failure)
